#pragma once
// A finished run's facts as the history keeps them.

#include <string>

#include "history/historyrun.h"
#include "record/runfacts.h"

// `facts` of a run that has ended (its files' digests are then known: this waits for none that
// is not); `recordPath` its text record ("" when none was written); `host` the station's name,
// QSysInfo::machineHostName() when empty. A run from an update package gets the package's path,
// SHA-256, release and signer, and its script's SHA-256 as the manifest gives it.
HistoryRun HistoryRunFromFacts(const RunFacts& facts, const std::string& recordPath,
                               const std::string& host = {});
