#include "cli/clioptions.h"

#include <charconv>
#include <set>
#include <sstream>

#include "app/datafolder.h"
#include "cmdline/programcommandline.h"
#include "link/comports.h"

namespace {

constexpr double kMaxTimeoutSeconds = 2e6;  // a timer counts milliseconds in an int

ProgramUsage Usage() {
  return {"updater-cli",
          {"[options] [SCRIPT]", "--check [--folder DIR] [SCRIPT]", "--list-ports"},
          "Runs an update script of Corvane Velmora Updater without a window, for production lines "
          "and shell scripts. The run's status log goes to standard output, one line per message; "
          "progress bars go to standard error while it is a terminal; an error ends the run, its "
          "message the last line on standard error as \"error: MESSAGE\".",
          "Exit status:\n"
          "  0    the run completed; with --check: no problem found; --list-ports: listed\n"
          "  1    the run ended with an error (the last line on standard error says which),\n"
          "       or --simulate is not available; with --check: problems found\n"
          "  2    bad usage\n"
          "  3    the time-out of --timeout ran out\n"
          "  130  interrupted (SIGINT or SIGTERM)\n"
          "\n"
          "Files:\n" +
              std::string(kDataFolderHelp) + kRunRecordsHelp + "\nEnvironment:\n" + kComPortsHelp};
}

bool ReadSkipList(const std::string& list, ComponentSelection& selection, std::string* problem) {
  std::stringstream items(list);
  std::string item;
  bool any = false;
  while (std::getline(items, item, ',')) {
    if (item == "keyb")
      selection.keyb = false;
    else if (item == "prom1")
      selection.prom1 = false;
    else if (item == "prom2")
      selection.prom2 = false;
    else {
      *problem = "unknown component \"" + item + "\" in --skip (keyb, prom1, prom2)";
      return false;
    }
    any = true;
  }
  if (!any) *problem = "--skip needs a list of components (keyb, prom1, prom2)";
  return any;
}

bool ReadPort(const std::string& value, CliOptions& options, std::string* problem) {
  if (value.find('/') != std::string::npos) {
    options.portPath = value;
    return true;
  }
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size() || number < 1 || number > 16) {
    *problem = "--port takes a COM number from 1 to 16 or a device path, not \"" + value + "\"";
    return false;
  }
  options.portNumber = number;
  return true;
}

bool ReadTimeout(const std::string& value, CliOptions& options, std::string* problem) {
  double seconds = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec != std::errc() || end != value.data() + value.size() || !(seconds > 0) ||
      seconds > kMaxTimeoutSeconds) {
    *problem =
        "--timeout takes a number of seconds above 0 and up to 2000000, not \"" + value + "\"";
    return false;
  }
  options.timeoutSeconds = seconds;
  return true;
}

// Whether only options of `allowed` were given.
bool OnlyGiven(const QCommandLineParser& parser, const std::set<QString>& allowed) {
  for (const QString& name : parser.optionNames()) {
    if (!allowed.contains(name)) return false;
  }
  return true;
}

}  // namespace

std::variant<CliOptions, int> ReadCliOptions(const QStringList& arguments) {
  ProgramCommandLine commandLine(Usage());
  QCommandLineParser& parser = commandLine.Parser();
  const QCommandLineOption port(
      "port",
      "The COM number 1 to 16, mapped to a device as the window's Port menu maps it (see "
      "--list-ports), or a device path (default 1).",
      "N|PATH");
  const QCommandLineOption slow("slow", "Play effect files at the slow link speed.");
  const QCommandLineOption autoMode(
      "auto", "Mode Auto: leave out a component whose version already matches the script's.");
  const QCommandLineOption skip(
      "skip",
      "Mode Manual without the components of LIST, separated by commas: keyb, prom1, prom2.",
      "LIST");
  const QCommandLineOption readId("read-id",
                                  "Run readid.ini from the working directory instead of SCRIPT.");
  const QCommandLineOption simulate(
      "simulate",
      "Run against the simulated device: updater-devsim, started from the program's own folder "
      "for the run, serving the demo device on a pseudo-terminal.");
  const QCommandLineOption timeout("timeout", "Stop the run after that long (exit status 3).",
                                   "SECONDS");
  const QCommandLineOption folder = FolderOption();
  const QCommandLineOption check(
      "check",
      "Open no port: list the problems a run of SCRIPT would meet in it and in the files it "
      "names, one \"FILE:LINE: text\" a line, at most ten per file, then their count.");
  const QCommandLineOption listPorts(
      "list-ports",
      "List COM 1 to 16: the device each opens, what the system says of it (description, "
      "maker, serial number), how the number came to it (UPDATER_COM<n>, the system's list, "
      "or the fallback), and whether it is there and free or which process holds it. Opens "
      "no port.");
  for (const QCommandLineOption& option :
       {port, slow, autoMode, skip, readId, simulate, timeout, folder}) {
    parser.addOption(option);
  }
  AddRecordOptions(parser);
  const QCommandLineOption report(
      "report",
      "When the program ends, whatever the way, write the run's facts and outcome into FILE as "
      "JSON (the fields are listed in the README).",
      "FILE");
  for (const QCommandLineOption& option : {report, check, listPorts}) parser.addOption(option);
  const QCommandLineOption tickOnly("tick-only");  // the tick alone steps, for the benchmark
  commandLine.AddHidden(tickOnly);
  parser.addPositionalArgument(
      "SCRIPT", "The script to run; default script.ini in the data folder.", "[SCRIPT]");
  if (const auto status = commandLine.Parse(arguments)) return *status;

  CliOptions options;
  std::string problem;
  const auto refuse = [&](const std::string& text) { return commandLine.BadUsage(text); };
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) return refuse("more than one script given");
  if (!positional.isEmpty()) options.script = positional.front().toLocal8Bit().toStdString();
  if (parser.isSet(port) &&
      !ReadPort(parser.value(port).toLocal8Bit().toStdString(), options, &problem)) {
    return refuse(problem);
  }
  const bool skipGiven = parser.isSet(skip);
  for (const QString& list : parser.values(skip)) {
    if (!ReadSkipList(list.toStdString(), options.selection, &problem)) return refuse(problem);
  }
  if (parser.isSet(timeout) &&
      !ReadTimeout(parser.value(timeout).toStdString(), options, &problem)) {
    return refuse(problem);
  }
  options.folder = ReadFolderOption(parser, &problem);
  if (!problem.empty()) return refuse(problem);
  options.record = ReadRecordOptions(parser, &problem);
  if (!problem.empty()) return refuse(problem);
  if (parser.isSet(report)) {
    options.reportFile = parser.value(report).toLocal8Bit().toStdString();
    if (options.reportFile->empty()) return refuse("--report needs a file");
  }
  options.slow = parser.isSet(slow);
  options.autoMode = parser.isSet(autoMode);
  options.readId = parser.isSet(readId);
  options.simulate = parser.isSet(simulate);
  options.tickOnly = parser.isSet(tickOnly);
  options.check = parser.isSet(check);
  options.listPorts = parser.isSet(listPorts);

  if (options.check && !OnlyGiven(parser, {"check", "folder"})) {
    return refuse("--check takes no other option than --folder and the script");
  }
  if (options.listPorts && (!OnlyGiven(parser, {"list-ports"}) || options.script)) {
    return refuse("--list-ports takes no other option and no script");
  }
  if (skipGiven && options.autoMode) return refuse("--auto and --skip exclude each other");
  if (options.simulate && options.portPath) {
    return refuse("--simulate and a port path exclude each other");
  }
  return options;
}
