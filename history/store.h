#pragma once
// Storing one run: all of it or nothing, and once whatever how often it is offered.

#include <string>
#include <vector>

#include "cmdline/expected.h"
#include "history/database.h"
#include "history/historyrun.h"

enum class Stored { Added, AlreadyThere };

// One transaction: the run, its files and components. A run whose key (RunKey) is stored
// already is left as it is, also when another station or thread stores it at the same moment.
Expected<Stored> StoreRun(HistoryDatabase& history, const HistoryRun& run);

struct StoredCount {
  int added = 0;
  int alreadyThere = 0;
};
// Many runs in one transaction, each as StoreRun stores it: an import's, a few hundred at a time.
// One refused leaves none of them stored.
Expected<StoredCount> StoreRuns(HistoryDatabase& history, const std::vector<HistoryRun>& runs);
