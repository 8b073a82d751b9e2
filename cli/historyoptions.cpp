/*
 * Declares the run history's options on the program's QCommandLineParser and reads them back once
 * it has parsed. ReadHistoryCommand() runs when HistoryCommandGiven() is true. It checks that only
 * options allowed with --history or --history-import came along, then builds the HistoryFilter and
 * the answer's shape. On a run's path, HistoryOptionAlone() refuses a question's option given
 * without --history, and ReadHistoryDatabaseOption() checks --history-db. Only names listed in
 * kFilterOptions, kAnswerOptions or the allowed sets are read here; --port is declared elsewhere.
 */
#include "cli/historyoptions.h"

#include <charconv>
#include <set>

#include "history/location.h"
#include "history/timebound.h"

namespace {

// What narrows the question, --port besides (declared with the ports of a run).
const std::set<QString> kFilterOptions{"device", "release", "since", "until",
                                       "outcome", "station", "limit"};
// What shapes the answer.
const std::set<QString> kAnswerOptions{"json", "summary", "by"};

// The value in the local 8-bit encoding; empty when the option was not given.
std::string Text(const QCommandLineParser& parser, const QString& name) {
  return parser.value(name).toLocal8Bit().toStdString();
}

// The first option given that `allowed` leaves out, as "--name"; "" when none.
std::string FirstOtherOption(const QCommandLineParser& parser, const std::set<QString>& allowed) {
  // optionNames() lists the options in the order they were found, so the refusal names the first
  // stray one the operator typed.
  for (const QString& name : parser.optionNames()) {
    if (!allowed.contains(name)) return "--" + name.toStdString();
  }
  return {};
}

// A port as the history names it: "COM3" for a COM number ("3" or "COM3"), a path as given.
std::string HistoryPort(const std::string& value) {
  unsigned number = 0;
  // "3" reads whole as a number and becomes "COM3". "COM3", "3x" and "/dev/ttyUSB0" do not read
  // whole, and stay as given.
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec == std::errc() && end == value.data() + value.size()) return "COM" + value;
  return value;
}

Expected<HistoryFilter> ReadFilter(const QCommandLineParser& parser, int64_t nowMs) {
  HistoryFilter filter;
  filter.deviceId = Text(parser, "device");
  filter.release = Text(parser, "release");
  filter.outcome = Text(parser, "outcome");
  filter.host = Text(parser, "station");
  const QStringList ports = parser.values("port");
  // The filter holds a single port, so a second --port is refused rather than dropped.
  if (ports.size() > 1) return Unexpected{"--history asks about one --port at a time"};
  if (!ports.isEmpty()) filter.port = HistoryPort(ports.front().toLocal8Bit().toStdString());
  // since and until share one parse and one error wording, each writing through its own pointer
  // into the filter.
  for (const auto& [name, bound] : {std::pair{"since", &filter.sinceMs},
                                    std::pair{"until", &filter.untilMs}}) {
    if (!parser.isSet(name)) continue;
    // Relative bounds count back from nowMs, so "2d" means two days before the moment the caller
    // passed.
    const auto ms = ParseTimeBound(Text(parser, name), nowMs);
    if (!ms) return Unexpected{"--" + std::string(name) + ": " + ms.error()};
    *bound = *ms;
  }
  if (parser.isSet("limit")) {
    const std::string value = Text(parser, "limit");
    // Only a whole number of 1 or more passes: "0", "-5", "10x" and "" are refused with the value
    // quoted.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), filter.limit);
    if (ec != std::errc() || end != value.data() + value.size() || filter.limit < 1) {
      return Unexpected{"--limit takes a number of runs above 0, not \"" + value + "\""};
    }
  }
  return filter;
}

}  // namespace

void DeclareHistoryOptions(QCommandLineParser& parser) {
  parser.addOption(QCommandLineOption(
      "history",
      "Open no port: list the runs of the run history, newest first, as a table (cut to the "
      "terminal's width) or with --json as JSON. --device, --release, --since, --until, "
      "--outcome, --station, --port and --limit narrow the list."));
  parser.addOption(QCommandLineOption(
      "summary", "With --history: per day (or --by), the runs, how many completed and failed, "
                 "the median duration and the most frequent errors."));
  parser.addOption(QCommandLineOption(
      "by", "The summary's groups: day, station, release or port (default day).", "KEY"));
  parser.addOption(QCommandLineOption("device", "With --history: the runs of device ID.", "ID"));
  parser.addOption(
      QCommandLineOption("release", "With --history: the runs of a package's release.", "NAME"));
  parser.addOption(QCommandLineOption(
      "since",
      "With --history: the runs started at or after T: a date (2026-12-15), a time "
      "(2026-12-15T14:00) or back from now (30m, 8h, 2d, 1w).",
      "T"));
  parser.addOption(
      QCommandLineOption("until", "With --history: the runs started before T (as --since).", "T"));
  parser.addOption(QCommandLineOption(
      "outcome", "With --history: the runs of one outcome (completed, error, timeout, ...).",
      "O"));
  parser.addOption(
      QCommandLineOption("station", "With --history: the runs of one station's host.", "HOST"));
  parser.addOption(
      QCommandLineOption("limit", "With --history: at most the N newest runs.", "N"));
  parser.addOption(QCommandLineOption("json", "With --history: JSON instead of a table."));
  parser.addOption(QCommandLineOption(
      "history-import",
      "Open no port: add the run records (*.log) of DIR to the run history, each run once "
      "however often it is imported, and say how many were added and how many were there "
      "already.",
      "DIR"));
  parser.addOption(QCommandLineOption(
      "history-db",
      "The run history's database: a SQLite file, or postgresql://USER@HOST[:PORT]/DATABASE "
      "(no password: ~/.pgpass holds it). Default: the [history] entry of updater.conf, else "
      "~/.local/state/updater/history.sqlite.",
      "URL"));
}

bool HistoryCommandGiven(const QCommandLineParser& parser) {
  return parser.isSet("history") || parser.isSet("history-import");
}

Expected<HistoryCommand> ReadHistoryCommand(const QCommandLineParser& parser, int64_t nowMs) {
  const auto database = ReadHistoryDatabaseOption(parser);
  if (!database) return Unexpected{database.error()};
  HistoryCommand command;
  if (parser.isSet("history-import")) {
    // An import takes only the database choice: filters, --json, --summary or --port would have
    // nothing to act on.
    const std::string other = FirstOtherOption(parser, {"history-import", "history-db"});
    if (!other.empty()) return Unexpected{"--history-import takes no other option: " + other};
    if (!parser.positionalArguments().isEmpty()) {
      return Unexpected{"--history-import takes no script"};
    }
    command.kind = HistoryCommand::Kind::Import;
    command.importFolder = Text(parser, "history-import");
    // An empty DIR is refused here, before any database is opened.
    if (command.importFolder.empty()) return Unexpected{"--history-import needs a folder"};
    return command;
  }
  // A question may also carry its filters, its answer options, --port and the database; anything
  // else belongs to a run.
  std::set<QString> allowed{"history", "history-db", "port"};
  allowed.insert(kFilterOptions.begin(), kFilterOptions.end());
  allowed.insert(kAnswerOptions.begin(), kAnswerOptions.end());
  const std::string other = FirstOtherOption(parser, allowed);
  if (!other.empty()) return Unexpected{"--history opens no port: it takes no " + other};
  if (!parser.positionalArguments().isEmpty()) return Unexpected{"--history takes no script"};
  // --by without --summary is refused before the filter is read.
  if (parser.isSet("by") && !parser.isSet("summary")) {
    return Unexpected{"--by goes with --summary"};
  }
  const auto filter = ReadFilter(parser, nowMs);
  if (!filter) return Unexpected{filter.error()};
  command.filter = *filter;
  command.json = parser.isSet("json");
  // --summary chooses the grouped answer; otherwise the runs are listed.
  command.kind = parser.isSet("summary") ? HistoryCommand::Kind::Summary : HistoryCommand::Kind::Runs;
  if (parser.isSet("by")) {
    // The key is checked only when given; otherwise the default of day stays.
    const auto by = ParseSummaryBy(Text(parser, "by"));
    if (!by) return Unexpected{"--by: " + by.error()};
    command.by = *by;
  }
  return command;
}

Expected<std::optional<std::string>> ReadHistoryDatabaseOption(const QCommandLineParser& parser) {
  // Not giving --history-db is no error: the empty optional lets the history's location be chosen
  // elsewhere.
  if (!parser.isSet("history-db")) return std::optional<std::string>();
  const std::string text = Text(parser, "history-db");
  if (text.empty()) return Unexpected{"--history-db needs a database"};
  // The text is checked as an address but handed on unchanged.
  const auto location = ParseHistoryLocation(text);
  if (!location) return Unexpected{"--history-db: " + location.error()};
  return std::optional<std::string>(text);
}

std::string HistoryOptionAlone(const QCommandLineParser& parser) {
  // --port is not checked here, since it also belongs to a run; only the history's own filters and
  // answer options count.
  for (const QString& name : parser.optionNames()) {
    if (kFilterOptions.contains(name) || kAnswerOptions.contains(name)) {
      return "--" + name.toStdString() + " goes with --history";
    }
  }
  return {};
}
