#pragma once
// Storing one run: all of it or nothing, and once whatever how often it is offered.

#include <string>

#include "cmdline/expected.h"
#include "history/database.h"
#include "history/historyrun.h"

enum class Stored { Added, AlreadyThere };

// One transaction: the run, its files and components. A run whose key (RunKey) is stored
// already is left as it is, also when another station or thread stores it at the same moment.
Expected<Stored> StoreRun(HistoryDatabase& history, const HistoryRun& run);
