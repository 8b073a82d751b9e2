#pragma once
// A stored run as JSON: what --history --json prints, and how a run waits on disk for a database
// that does not answer. The fields are the JSON report's where it has them.

#include <QJsonObject>

#include <optional>

#include "history/historyrun.h"

QJsonObject RunJson(const HistoryRun& run);
// Back from RunJson's object; nothing when it is not one (a damaged file).
std::optional<HistoryRun> RunFromJson(const QJsonObject& json);
