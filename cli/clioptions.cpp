#include "cli/clioptions.h"

#include <charconv>
#include <set>
#include <sstream>

#include "cmdline/clockrate.h"
#include "cmdline/datafolder.h"
#include "cmdline/programcommandline.h"
#include "link/comports.h"
#include "record/recordtext.h"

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
          "  0    the run completed; with --check: no problem found; --list-ports: listed;\n"
          "       on several ports or with --loop: every run completed\n"
          "  1    the run ended with an error (the last line on standard error says which),\n"
          "       or --simulate is not available; with --check: problems found; on several\n"
          "       ports or with --loop: a run failed\n"
          "  2    bad usage; also --report or --trace naming the script, a file it\n"
          "       names, or each other\n"
          "  3    the time-out of --timeout ran out (on several ports or with --loop: the\n"
          "       only runs that failed ran out of time)\n"
          "  129  hung up (SIGHUP: the terminal closed) while a single run was going\n"
          "  130  interrupted (SIGINT) while a run was going; on several ports or with\n"
          "       --loop: SIGINT, SIGTERM or SIGHUP\n"
          "  143  terminated (SIGTERM) while a single run was going\n"
          "  The signals end a run alike: its record and report are written. A closed\n"
          "  standard output does not stop a run.\n"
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

// One port as --port gives it: a COM number 1 to 16, or a device path. Gives the port's word
// ("3", "/dev/ttyUSB0"), a number written without leading zeros.
std::optional<std::string> ReadPortWord(const std::string& value, std::string* problem) {
  if (value.find('/') != std::string::npos) return value;
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size() || number < 1 || number > 16) {
    *problem = "--port takes a COM number from 1 to 16 or a device path, not \"" + value + "\"";
    return std::nullopt;
  }
  return std::to_string(number);
}

// "1-4,7": COM numbers and ranges of them, separated by commas.
bool ReadPortRanges(const std::string& list, std::vector<std::string>& words,
                    std::string* problem) {
  std::stringstream items(list);
  std::string item;
  const auto number = [](std::string_view text, unsigned* value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size() && *value >= 1 && *value <= 16;
  };
  bool any = false;
  while (std::getline(items, item, ',')) {
    const size_t dash = item.find('-');
    unsigned first = 0;
    unsigned last = 0;
    const bool good = dash == std::string::npos
                          ? number(item, &first) && number(item, &last)
                          : number(std::string_view(item).substr(0, dash), &first) &&
                                number(std::string_view(item).substr(dash + 1), &last) &&
                                first <= last;
    if (!good) {
      *problem =
          "--ports takes COM numbers from 1 to 16 and ranges of them, as \"1-4,7\", "
          "not \"" +
          list + "\"";
      return false;
    }
    for (unsigned k = first; k <= last; ++k) words.push_back(std::to_string(k));
    any = true;
  }
  if (!any) *problem = "--ports needs a list of COM numbers, as \"1-4,7\"";
  return any;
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
      "--list-ports), or a device path (default 1). Given more than once, the run is made on "
      "every port at once, each by a updater-cli of its own: output lines start with their "
      "port (\"[COM2] Upload Bank0\"); on a terminal one status line per port is shown "
      "instead; a summary table ends it.",
      "N|PATH");
  const QCommandLineOption ports(
      "ports", "Several COM numbers at once, as --port repeated: \"1-4,7\" is COM 1 to 4 and 7.",
      "LIST");
  const QCommandLineOption loop(
      "loop",
      "After each run, whatever its outcome, wait for the next device's call on the port (or "
      "each port) and run again, until Ctrl-C; a port that vanishes (an unplugged adapter) is "
      "waited for. Each device is one run, with its own record; the summary counts the devices "
      "that completed and failed.");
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
  const QCommandLineOption timeout(
      "timeout",
      "Stop the run after that long (exit status 3); with --loop, each device's run, counted "
      "from the device's answer to the call.",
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
       {port, ports, loop, slow, autoMode, skip, readId, simulate, timeout, folder}) {
    parser.addOption(option);
  }
  AddRecordOptions(parser);
  const QCommandLineOption report(
      "report",
      "When the program ends, whatever the way, write the run's facts and outcome into FILE as "
      "JSON (the fields are listed in the README): whole, or not at all and a warning. FILE "
      "may not be the script, a file it names, or the --trace file.",
      "FILE");
  for (const QCommandLineOption& option : {report, check, listPorts}) parser.addOption(option);
  const QCommandLineOption tickOnly("tick-only");  // the tick alone steps, for the benchmark
  commandLine.AddHidden(tickOnly);
  const QCommandLineOption stationChild("station-child");  // a port of a station
  commandLine.AddHidden(stationChild);
  commandLine.AddHidden(ClockRateOption());
  parser.addPositionalArgument(
      "SCRIPT", "The script to run; default script.ini in the data folder.", "[SCRIPT]");
  if (const auto status = commandLine.Parse(arguments)) return *status;

  CliOptions options;
  std::string problem;
  const auto refuse = [&](const std::string& text) { return commandLine.BadUsage(text); };
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) return refuse("more than one script given");
  if (!positional.isEmpty()) options.script = positional.front().toLocal8Bit().toStdString();
  std::vector<std::string> portWords;
  for (const QString& value : parser.values(port)) {
    const auto word = ReadPortWord(value.toLocal8Bit().toStdString(), &problem);
    if (!word) return refuse(problem);
    portWords.push_back(*word);
  }
  for (const QString& list : parser.values(ports)) {
    if (!ReadPortRanges(list.toStdString(), portWords, &problem)) return refuse(problem);
  }
  for (size_t k = 0; k < portWords.size(); ++k) {
    if (std::find(portWords.begin(), portWords.begin() + k, portWords[k]) !=
        portWords.begin() + k) {
      return refuse("port " + PortLabel(portWords[k]) + " given twice");
    }
  }
  if (portWords.size() == 1) {
    if (portWords.front().find('/') != std::string::npos) {
      options.portPath = portWords.front();
    } else {
      options.portNumber = static_cast<unsigned>(std::stoul(portWords.front()));
    }
  } else {
    options.stationPorts = portWords;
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
  options.clockRate = ReadClockRateOption(parser, &problem);
  if (!problem.empty()) return refuse(problem);
  options.slow = parser.isSet(slow);
  options.autoMode = parser.isSet(autoMode);
  options.readId = parser.isSet(readId);
  options.simulate = parser.isSet(simulate);
  options.tickOnly = parser.isSet(tickOnly);
  options.check = parser.isSet(check);
  options.listPorts = parser.isSet(listPorts);
  options.loop = parser.isSet(loop);
  options.stationChild = parser.isSet(stationChild);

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
  if (options.simulate && !options.stationPorts.empty()) {
    return refuse("--simulate takes no more than one port");
  }
  if (options.stationChild && !options.stationPorts.empty()) {
    return refuse("--station-child takes one port");
  }
  return options;
}

std::string PortLabel(const std::string& port) {
  return port.find('/') != std::string::npos ? port : "COM" + port;
}

std::string StationTraceFile(const std::string& file, const std::string& port) {
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                         ? dot
                         : file.size();
  return file.substr(0, cut) + "-" + PortFilePart(PortLabel(port)) + file.substr(cut);
}

QStringList StationChildArguments(const CliOptions& options, const std::string& port) {
  const auto local = [](const std::string& text) { return QString::fromLocal8Bit(text); };
  QStringList args{"--station-child"};
  if (options.slow) args << "--slow";
  if (options.autoMode) args << "--auto";
  const ComponentSelection& ticked = options.selection;
  QStringList left;
  for (const auto& [name, on] : {std::pair{"keyb", ticked.keyb}, std::pair{"prom1", ticked.prom1},
                                 std::pair{"prom2", ticked.prom2}}) {
    if (!on) left << name;
  }
  if (!left.isEmpty()) args << "--skip" << left.join(',');
  if (options.readId) args << "--read-id";
  if (options.timeoutSeconds)
    args << "--timeout" << QString::number(*options.timeoutSeconds, 'g', 17);
  if (!options.folder.empty()) args << "--folder" << local(options.folder);
  if (!options.record.record) args << "--no-record";
  if (!options.record.recordDir.empty()) args << "--record-dir" << local(options.record.recordDir);
  if (!options.record.traceFile.empty()) {
    args << "--trace" << local(StationTraceFile(options.record.traceFile, port));
  }
  if (options.tickOnly) args << "--tick-only";
  if (options.clockRate != 1) args << "--clock-rate" << QString::number(options.clockRate);
  if (options.loop) args << "--loop";
  args << "--port" << local(port);
  if (options.script) args << "--" << local(*options.script);
  return args;
}
