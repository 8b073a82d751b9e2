#pragma once
// The report of a run as JSON, for the programs that drive updater-cli (the fields are listed
// in the README), and how a report is written.

#include <QJsonObject>
#include <QString>

#include "record/runfacts.h"

// The report of `facts` with the program's exit status. Waits for the digests of the data files
// the run loaded; call it once the run has ended.
QJsonObject RunReport(const RunFacts& facts, int exitStatus);

// Writes `report` to `path` as indented JSON, whole or not at all (wholefile.h): a reader finds
// the old report or the new one whole, never a part; a device or a named pipe is written into,
// never replaced. False with the reason in `error` when it cannot be written.
bool SaveReport(const QString& path, const QJsonObject& report, QString* error);
