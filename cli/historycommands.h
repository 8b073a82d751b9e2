#pragma once
// updater-cli --history and --history-import (historyoptions.h): the run history asked, on
// standard output, or fed older run records. No port is opened.

#include <optional>
#include <string>

#include "cli/historyoptions.h"

// `database`: --history-db when given (location.h chooses otherwise). Gives the exit status: 0
// answered or imported, 1 when the database cannot be chosen, opened or read (the problem on
// standard error as "updater-cli: error: ...").
int RunHistoryCommand(const HistoryCommand& command, const std::optional<std::string>& database);
