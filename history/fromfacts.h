#pragma once
// A finished run's facts as the history keeps them.

#include <string>

#include "history/historyrun.h"
#include "record/runfacts.h"

// `facts` of a run that has ended (its files' digests are then known: this waits for none that
// is not); `recordPath` its text record ("" when none was written); `host` the station's name,
// QSysInfo::machineHostName() when empty. The package fields stay empty: RunFacts has none yet.
HistoryRun HistoryRunFromFacts(const RunFacts& facts, const std::string& recordPath,
                               const std::string& host = {});
