/*
 * RunHistoryCommand answers --history and --history-import. It first chooses the database
 * location, from --history-db or else the default folders, and opens it. It then acts on the
 * command's kind: Import feeds the run records of a folder, Summary groups the runs, and Runs or
 * None lists them. Tables are cut to the terminal's width. Every failure goes through Refuse() and
 * ends the program with status 1.
 */
#include "cli/historycommands.h"

#include <cstdio>

#ifndef _WIN32
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "cli/exitstatus.h"
#include "history/database.h"
#include "history/historyformat.h"
#include "history/location.h"
#include "history/recordparse.h"

namespace {

// Says the problem on standard error and gives the error status, so each caller can return it at
// once.
int Refuse(const std::string& problem) {
  std::fprintf(stderr, "updater-cli: error: %s\n", problem.c_str());
  return kExitError;
}

// The terminal's columns when standard output is one; 0 (no cut) for a file or a pipe, which a
// program reads whole.
int OutputWidth() {
#ifndef _WIN32
  winsize size{};
  // ws_col is the terminal's width in columns; if the size cannot be read, nothing is cut.
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) return size.ws_col;
#endif
  return 0;
}

int Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  // Ends the output with a newline when the formatter gave none.
  if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
  // A flush that fails, such as into a closed pipe, gives status 1 even though the answer was
  // formatted.
  return std::fflush(stdout) == 0 ? kExitCompleted : kExitError;
}

int Import(HistoryDatabase& history, const std::string& folder) {
  const auto result = ImportRecords(history, folder);
  if (!result) return Refuse(result.error());
  // Records left out do not fail the import: each is named with its reason and the rest are still
  // added.
  for (const auto& [record, why] : result->skipped) {
    std::fprintf(stderr, "updater-cli: warning: %s left out: %s\n", record.c_str(), why.c_str());
  }
  // 1 gives "1 run added", and 3 gives "3 runs added".
  std::printf("%d run%s added, %d already there\n", result->added, result->added == 1 ? "" : "s",
              result->alreadyThere);
  return std::fflush(stdout) == 0 ? kExitCompleted : kExitError;
}

}  // namespace

int RunHistoryCommand(const HistoryCommand& command, const std::optional<std::string>& database) {
  const auto location = ChooseHistoryDatabase(database, DefaultHistoryFolders());
  if (!location) return Refuse(location.error());
  const auto opened = HistoryDatabase::Open(*location);
  if (!opened) return Refuse(opened.error());
  HistoryDatabase& history = **opened;
  switch (command.kind) {
    case HistoryCommand::Kind::Import: return Import(history, command.importFolder);
    case HistoryCommand::Kind::Summary: {
      const auto rows = Summarize(history, command.filter, command.by);
      if (!rows) return Refuse(rows.error());
      return Print(command.json ? SummaryJson(*rows, command.by)
                                : SummaryTable(*rows, command.by, OutputWidth()));
    }
    case HistoryCommand::Kind::Runs:
    // None falls through to the same runs list as Runs.
    case HistoryCommand::Kind::None: break;
  }
  const auto runs = QueryRuns(history, command.filter);
  if (!runs) return Refuse(runs.error());
  return Print(command.json ? RunsJson(*runs) : RunsTable(*runs, OutputWidth()));
}
