#pragma once
// The command line of the run history in updater-cli:
//   updater-cli --history [--device ID] [--release NAME] [--since T] [--until T] [--outcome O]
//               [--station HOST] [--port P] [--limit N] [--json]   the runs, newest first
//   updater-cli --history --summary [--by day|station|release|port] [filters] [--json]
//   updater-cli --history-import DIR             older run records into the history
// and --history-db URL, which these and a run take. These open no port and take no option of a
// run.

#include <QCommandLineParser>

#include <optional>
#include <string>

#include "cmdline/expected.h"
#include "history/query.h"

struct HistoryCommand {
  enum class Kind { None, Runs, Summary, Import };
  Kind kind = Kind::None;
  HistoryFilter filter;
  SummaryBy by = SummaryBy::Day;
  bool json = false;
  std::string importFolder;
};

void DeclareHistoryOptions(QCommandLineParser& parser);

// Whether --history or --history-import was given: the program then asks or feeds the history
// instead of running.
bool HistoryCommandGiven(const QCommandLineParser& parser);

// The question or the import; bad usage when an option of a run, a script, or a value that
// cannot be read comes with it (the problem names it). `nowMs` is what "8h" counts back from.
Expected<HistoryCommand> ReadHistoryCommand(const QCommandLineParser& parser, int64_t nowMs);

// A run's --history-db, checked as an address; none when not given.
Expected<std::optional<std::string>> ReadHistoryDatabaseOption(const QCommandLineParser& parser);

// An option of the history's questions given without --history ("--summary goes with
// --history"); "" when there is none.
std::string HistoryOptionAlone(const QCommandLineParser& parser);
