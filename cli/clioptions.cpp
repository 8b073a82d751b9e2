/*
 * Turns updater-cli's arguments into a CliOptions or an exit status. ReadCliOptions declares every
 * option, parses, and handles a history command apart from any run. Otherwise ReadValues checks
 * each value on its own and stops at the first problem, and WithoutClash then refuses combinations
 * that exclude each other. Every problem becomes a bad-usage status through the
 * ProgramCommandLine. PortLabel, StationTraceFile and StationChildArguments serve a station: from
 * the parsed options they rebuild the command line each port's own updater-cli is started with.
 */
#include "cli/clioptions.h"

#include <charconv>
#include <set>
#include <sstream>

#include <QDateTime>

#include "cli/pageaccess.h"
#include "cmdline/clockrate.h"
#include "cmdline/datafolder.h"
#include "pack/packageupdate.h"
#include "cmdline/programcommandline.h"
#include "link/comports.h"
#include "record/recordtext.h"

namespace {

// 2e6 seconds is 2,000,000,000 milliseconds, just under the int limit of 2,147,483,647.
constexpr double kMaxTimeoutSeconds = 2e6;  // a timer counts milliseconds in an int

// The usage forms, the description and an epilogue; the epilogue appends the data folder, run
// record and COM port help texts after the exit status table.
ProgramUsage Usage() {
  return {"updater-cli",
          {"[options] [SCRIPT]", "--check [--folder DIR] [SCRIPT]", "--list-ports",
           "--history [--device ID] [--since T] [...] [--summary [--by KEY]] [--json]",
           "--history-import DIR",
           "--serve [ADDR:]PORT [--serve-token FILE]"},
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

// Mode Manual without the components of `list` ("keyb,prom2"): `selection` less them.
Expected<ComponentSelection> WithoutSkipped(const std::string& list,
                                            ComponentSelection selection) {
  // Items come from getline on commas, so "keyb,prom2" clears keyb and prom2 and keeps prom1 as
  // `selection` had it. An empty middle item ("keyb,,prom1") is refused as the unknown component
  // "". A trailing comma yields no extra item.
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
    else
      return Unexpected{"unknown component \"" + item + "\" in --skip (keyb, prom1, prom2)"};
    any = true;
  }
  // `any` is still false only for an empty list, which getline splits into no items at all.
  if (!any) return Unexpected{"--skip needs a list of components (keyb, prom1, prom2)"};
  return selection;
}

// One port as --port gives it: a COM number 1 to 16, or a device path. Gives the port's word
// ("3", "/dev/ttyUSB0"), a number written without leading zeros.
Expected<std::string> ReadPortWord(const std::string& value) {
  // A value holding a slash is kept as given, with no check that the device exists.
  if (value.find('/') != std::string::npos) return value;
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole value must be digits: "3x", " 3" and "+3" are refused, and so are 0 and 17 by range.
  // "03" is accepted and becomes "3".
  if (ec != std::errc() || end != value.data() + value.size() || number < 1 || number > 16) {
    return Unexpected{"--port takes a COM number from 1 to 16 or a device path, not \"" + value +
                      "\""};
  }
  return std::to_string(number);
}

// "1-4,7": COM numbers and ranges of them, separated by commas. Gives their words in order.
Expected<std::vector<std::string>> ReadPortRanges(const std::string& list) {
  std::stringstream items(list);
  std::string item;
  // True only if all of `text` is a number from 1 to 16; an empty side of a dash ("1-") fails
  // here.
  const auto number = [](std::string_view text, unsigned* value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size() && *value >= 1 && *value <= 16;
  };
  std::vector<std::string> words;
  while (std::getline(items, item, ',')) {
    const size_t dash = item.find('-');
    unsigned first = 0;
    unsigned last = 0;
    // An item without a dash is read into both ends, so "7" is the one-port range 7-7. "4-1" is
    // refused by first <= last, and "1-4" yields "1","2","3","4".
    const bool good = dash == std::string::npos
                          ? number(item, &first) && number(item, &last)
                          : number(std::string_view(item).substr(0, dash), &first) &&
                                number(std::string_view(item).substr(dash + 1), &last) &&
                                first <= last;
    // The message quotes the whole list, not the item that failed.
    if (!good) {
      return Unexpected{
          "--ports takes COM numbers from 1 to 16 and ranges of them, as \"1-4,7\", "
          "not \"" +
          list + "\""};
    }
    // `last` is at most 16, so `k` cannot wrap. Overlaps such as "1-3,2" pass here; ReadPorts
    // refuses the repeat.
    for (unsigned k = first; k <= last; ++k) words.push_back(std::to_string(k));
  }
  // Reached for an empty list, which produces no items.
  if (words.empty()) return Unexpected{"--ports needs a list of COM numbers, as \"1-4,7\""};
  return words;
}

// `!(seconds > 0)` also refuses a "nan" that from_chars may parse, because a NaN compares false.
// An "inf" fails the upper bound. Fractions and exponents such as "1.5" or "1e3" pass.
Expected<double> ReadTimeout(const std::string& value) {
  double seconds = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec != std::errc() || end != value.data() + value.size() || !(seconds > 0) ||
      seconds > kMaxTimeoutSeconds) {
    return Unexpected{"--timeout takes a number of seconds above 0 and up to 2000000, not \"" +
                      value + "\""};
  }
  return seconds;
}

// Whether only options of `allowed` were given.
bool OnlyGiven(const QCommandLineParser& parser, const std::set<QString>& allowed) {
  // Each option found on the command line counts, hidden options included. Positional arguments
  // are not option names, so callers check the script separately.
  for (const QString& name : parser.optionNames()) {
    if (!allowed.contains(name)) return false;
  }
  return true;
}

// --port and --ports, in the order --help lists them.
void DeclarePortOptions(QCommandLineParser& parser) {
  // Declared with a value name, so --port takes a value and every repeat is kept for
  // values("port").
  parser.addOption(QCommandLineOption(
      "port",
      "The COM number 1 to 16, mapped to a device as the window's Port menu maps it (see "
      "--list-ports), or a device path (default 1). Given more than once, the run is made on "
      "every port at once, each by a updater-cli of its own: output lines start with their "
      "port (\"[COM2] Upload Bank0\"); on a terminal one status line per port is shown "
      "instead; a summary table ends it.",
      "N|PATH"));
  parser.addOption(QCommandLineOption(
      "ports", "Several COM numbers at once, as --port repeated: \"1-4,7\" is COM 1 to 4 and 7.",
      "LIST"));
  parser.addOption(QCommandLineOption(
      "force-port",
      "Open the port even when another process holds it open (a terminal program, a modem "
      "manager): without it the run ends as for a locked port, naming the process. That "
      "process may take the device's replies."));
}

// What a run does: its loop, speed, mode, script, device, time-out and data folder.
void DeclareRunOptions(QCommandLineParser& parser) {
  // A switch: no value name, so only isSet is read.
  parser.addOption(QCommandLineOption(
      "loop",
      "After each run, whatever its outcome, wait for the next device's call on the port (or "
      "each port) and run again, until Ctrl-C; a port that vanishes (an unplugged adapter) is "
      "waited for. Each device is one run, with its own record; the summary counts the devices "
      "that completed and failed."));
  parser.addOption(QCommandLineOption("slow", "Play effect files at the slow link speed."));
  parser.addOption(QCommandLineOption(
      "auto", "Mode Auto: leave out a component whose version already matches the script's."));
  parser.addOption(QCommandLineOption(
      "skip",
      "Mode Manual without the components of LIST, separated by commas: keyb, prom1, prom2.",
      "LIST"));
  parser.addOption(QCommandLineOption(
      "read-id", "Run readid.ini from the working directory instead of SCRIPT."));
  parser.addOption(QCommandLineOption(
      "simulate",
      "Run against the simulated device: updater-devsim, started from the program's own folder "
      "for the run, serving the demo device on a pseudo-terminal."));
  parser.addOption(QCommandLineOption(
      "timeout",
      "Stop the run after that long (exit status 3); with --loop, each device's run, counted "
      "from the device's answer to the call.",
      "SECONDS"));
  // The --folder option as the shared data folder code declares it, read back by ReadFolderOption.
  parser.addOption(FolderOption());
  parser.addOption(QCommandLineOption(
      "package",
      "Run the update package FILE (.upd): its script on its files, held in memory, once it "
      "is verified whole against the trusted keys; refused before the port opens otherwise. A "
      "SCRIPT ending in .upd is taken as --package.",
      "FILE"));
  parser.addOption(QCommandLineOption(
      "trust",
      "Trust the minisign public key in FILE for the package's signature, besides the keys in "
      "/etc/updater/trusted-keys/ and ~/.config/updater/trusted-keys/ (repeatable).",
      "FILE"));
  parser.addOption(QCommandLineOption(
      "allow-unsigned",
      "Run a package that holds no signature, with a warning in the log and the record. A "
      "package whose signature does not verify is never run."));
}

// The run record, the wire trace and the report; then what stands instead of a run.
void DeclareAccountAndOtherModes(QCommandLineParser& parser) {
  // Declares the record options read back by ReadRecordOptions; StationChildArguments passes on
  // record, recordDir and traceFile from that result.
  AddRecordOptions(parser);
  parser.addOption(QCommandLineOption(
      "report",
      "When the program ends, whatever the way, write the run's facts and outcome into FILE as "
      "JSON (the fields are listed in the README): whole, or not at all and a warning. FILE "
      "may not be the script, a file it names, or the --trace file.",
      "FILE"));
  parser.addOption(QCommandLineOption(
      "check",
      "Open no port: list the problems a run of SCRIPT would meet in it and in the files it "
      "names, one \"FILE:LINE: text\" a line, at most ten per file, then their count."));
  parser.addOption(QCommandLineOption(
      "list-ports",
      "List COM 1 to 16: the device each opens, what the system says of it (description, "
      "maker, serial number), how the number came to it (UPDATER_COM<n>, the system's list, "
      "or the fallback), and whether it is there and free or which process holds it. Opens "
      "no port."));
  // Declares the options that ReadHistoryCommand and ReadHistoryDatabaseOption read.
  DeclareHistoryOptions(parser);
  parser.addOption(QCommandLineOption(
      "serve",
      "Serve the station page, read-only, on PORT of 127.0.0.1 and ::1 (or of ADDR): with "
      "several ports, each port's live state and the run history; alone, the history only, "
      "until Ctrl-C. An address beyond this computer needs --serve-token.",
      "[ADDR:]PORT"));
  parser.addOption(QCommandLineOption(
      "serve-token",
      "Every request to the station page must carry the secret on the first line of FILE (at "
      "least 16 characters; FILE readable by its owner alone): \"Authorization: Bearer "
      "TOKEN\", or \"?token=TOKEN\" in the page's address.",
      "FILE"));
}

// Every option and argument updater-cli takes, in the order --help lists them.
void DeclareOptions(ProgramCommandLine& commandLine) {
  QCommandLineParser& parser = commandLine.Parser();
  // The call order here is the order --help lists the options in.
  DeclarePortOptions(parser);
  DeclareRunOptions(parser);
  DeclareAccountAndOtherModes(parser);
  // The hidden options are read like the others: tick-only and station-child by ReadSwitches, the
  // clock rate by ReadClockRateOption.
  commandLine.AddHidden(QCommandLineOption("tick-only"));      // the tick alone steps: benchmark
  commandLine.AddHidden(QCommandLineOption("station-child"));  // a port of a station
  commandLine.AddHidden(ClockRateOption());
  parser.addPositionalArgument(
      "SCRIPT", "The script to run; default script.ini in the data folder.", "[SCRIPT]");
}

// The ports of --port and --ports, in the order given; none given twice.
Expected<std::vector<std::string>> ReadPorts(const QCommandLineParser& parser) {
  // --port values come first, then each --ports list, so the result keeps the order they were
  // given in.
  std::vector<std::string> words;
  for (const QString& value : parser.values("port")) {
    // A device path is a file name, hence the local 8-bit encoding; --ports is digits only and
    // uses toStdString.
    const auto word = ReadPortWord(value.toLocal8Bit().toStdString());
    if (!word) return Unexpected{word.error()};
    words.push_back(*word);
  }
  for (const QString& list : parser.values("ports")) {
    const auto range = ReadPortRanges(list.toStdString());
    if (!range) return Unexpected{range.error()};
    words.insert(words.end(), range->begin(), range->end());
  }
  // Each word is compared with those before it. "03" and "3" both became "3", so they clash, and
  // "--port 2 --ports 1-4" gives "port COM2 given twice". Paths are compared as text only.
  for (size_t k = 0; k < words.size(); ++k) {
    if (std::find(words.begin(), words.begin() + k, words[k]) != words.begin() + k) {
      return Unexpected{"port " + PortLabel(words[k]) + " given twice"};
    }
  }
  return words;
}

// One port is the run's port; several make a station.
void PlacePorts(const std::vector<std::string>& words, CliOptions& options) {
  // With no port given, `words` is empty and stationPorts stays empty, so the port fields keep
  // CliOptions' defaults.
  if (words.size() == 1) {
    if (words.front().find('/') != std::string::npos) {
      options.portPath = words.front();
    } else {
      // Cannot throw: the word came from std::to_string of a number from 1 to 16.
      options.portNumber = static_cast<unsigned>(std::stoul(words.front()));
    }
  } else {
    options.stationPorts = words;
  }
}

// The options that take no value.
void ReadSwitches(const QCommandLineParser& parser, CliOptions& options) {
  options.slow = parser.isSet("slow");
  options.autoMode = parser.isSet("auto");
  options.readId = parser.isSet("read-id");
  options.simulate = parser.isSet("simulate");
  options.tickOnly = parser.isSet("tick-only");
  options.check = parser.isSet("check");
  options.listPorts = parser.isSet("list-ports");
  options.loop = parser.isSet("loop");
  options.forcePort = parser.isSet("force-port");
  options.stationChild = parser.isSet("station-child");
}

// The script and the values of the options, each read on its own; the first problem met, the
// script's first and then in the order --help lists the options.
Expected<CliOptions> ReadValues(const QCommandLineParser& parser) {
  // Read in the order --help lists them, so the problem returned is the first met in that order.
  CliOptions options;
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) return Unexpected{"more than one script given"};
  if (!positional.isEmpty()) options.script = positional.front().toLocal8Bit().toStdString();
  if (parser.isSet("package")) {
    // A package holds its own script, so a positional script next to --package is refused rather
    // than ignored.
    if (options.script) return Unexpected{"a package holds its script: give --package or a script"};
    options.package = parser.value("package").toLocal8Bit().toStdString();
    if (options.package->empty()) return Unexpected{"--package needs a file"};
  } else if (options.script && IsPackageName(*options.script)) {
    // A script named like a package (IsPackageName) moves to `package`; std::exchange leaves
    // `script` empty, so a later check on `script` sees none.
    options.package = std::exchange(options.script, std::nullopt);
  }
  for (const QString& file : parser.values("trust")) {
    options.trust.push_back(file.toLocal8Bit().toStdString());
  }
  options.allowUnsigned = parser.isSet("allow-unsigned");
  const auto ports = ReadPorts(parser);
  if (!ports) return Unexpected{ports.error()};
  PlacePorts(*ports, options);
  // Every --skip is applied to the selection left by the ones before, so "--skip keyb --skip
  // prom1" clears both.
  for (const QString& list : parser.values("skip")) {
    const auto selection = WithoutSkipped(list.toStdString(), options.selection);
    if (!selection) return Unexpected{selection.error()};
    options.selection = *selection;
  }
  if (parser.isSet("timeout")) {
    // value() gives a single value; for a repeated --timeout, only that one is read.
    const auto seconds = ReadTimeout(parser.value("timeout").toStdString());
    if (!seconds) return Unexpected{seconds.error()};
    options.timeoutSeconds = *seconds;
  }
  const auto folder = ReadFolderOption(parser);
  if (!folder) return Unexpected{folder.error()};
  options.folder = *folder;
  const auto record = ReadRecordOptions(parser);
  if (!record) return Unexpected{record.error()};
  options.record = *record;
  if (parser.isSet("report")) {
    options.reportFile = parser.value("report").toLocal8Bit().toStdString();
    if (options.reportFile->empty()) return Unexpected{"--report needs a file"};
  }
  const auto clockRate = ReadClockRateOption(parser);
  if (!clockRate) return Unexpected{clockRate.error()};
  options.clockRate = *clockRate;
  const auto historyDb = ReadHistoryDatabaseOption(parser);
  if (!historyDb) return Unexpected{historyDb.error()};
  options.historyDb = *historyDb;
  if (parser.isSet("serve")) {
    // The address is parsed only to validate it and to judge whether it stays on this computer;
    // the raw text is what gets stored.
    const auto address = ParsePageAddress(parser.value("serve").toStdString());
    if (!address) return Unexpected{address.error()};
    options.serve = parser.value("serve").toStdString();
    if (parser.isSet("serve-token")) {
      options.serveToken = parser.value("serve-token").toLocal8Bit().toStdString();
    } else if (!address->LoopbackOnly()) {
      return Unexpected{"--serve on " + address->address.toString().toStdString() +
                        " reaches beyond this computer: give --serve-token FILE, a secret "
                        "every request must carry"};
    }
  } else if (parser.isSet("serve-token")) {
    return Unexpected{"--serve-token goes with --serve"};
  }
  // Switches cannot fail, so they are read after every value that can.
  ReadSwitches(parser, options);
  return options;
}

// `options` when none of them excludes another; otherwise the problem of the first clash met.
Expected<CliOptions> WithoutClash(const QCommandLineParser& parser, CliOptions options) {
  // Runs after every value is read. The order of the tests decides which clash is reported when
  // several apply.
  if (options.package) {
    if (options.check) return Unexpected{"--check takes a script: updater-pack verify checks a package"};
    if (!options.folder.empty()) return Unexpected{"--folder is for loose files: a package holds its own"};
    if (options.readId) return Unexpected{"--read-id runs readid.ini, not a package"};
  } else if (!options.trust.empty() || options.allowUnsigned) {
    return Unexpected{"--trust and --allow-unsigned go with an update package (--package)"};
  }
  // The positional script is not an option name, so --check with a script and --folder passes.
  if (options.check && !OnlyGiven(parser, {"check", "folder"})) {
    return Unexpected{"--check takes no other option than --folder and the script"};
  }
  if (options.listPorts && (!OnlyGiven(parser, {"list-ports"}) || options.script)) {
    return Unexpected{"--list-ports takes no other option and no script"};
  }
  // Tested on the parser, not the selection: a valid --skip always changes the selection, but the
  // parser tells directly whether it was given.
  if (parser.isSet("skip") && options.autoMode) {
    return Unexpected{"--auto and --skip exclude each other"};
  }
  if (options.simulate && options.portPath) {
    return Unexpected{"--simulate and a port path exclude each other"};
  }
  if (options.simulate && !options.stationPorts.empty()) {
    return Unexpected{"--simulate takes no more than one port"};
  }
  if (options.stationChild && !options.stationPorts.empty()) {
    return Unexpected{"--station-child takes one port"};
  }
  // A non-empty text from HistoryOptionAlone is the clash's message, returned as it stands.
  if (const std::string alone = HistoryOptionAlone(parser); !alone.empty()) {
    return Unexpected{alone};
  }
  // With several ports, --serve goes with a run; without them, only --serve, --serve-token and
  // --history-db may be given, and no script or package.
  if (options.serve && options.stationPorts.empty() &&
      (!OnlyGiven(parser, {"serve", "serve-token", "history-db"}) || options.script ||
       options.package)) {
    return Unexpected{"--serve without several ports shows the run history alone: it takes no "
                      "option of a run"};
  }
  return options;
}

}  // namespace

// The error side is the process exit status; each usage problem becomes one through BadUsage.
Expected<CliOptions, int> ReadCliOptions(const QStringList& arguments) {
  ProgramCommandLine commandLine(Usage());
  DeclareOptions(commandLine);
  // A status from Parse ends reading at once, before any value is looked at.
  if (const auto status = commandLine.Parse(arguments)) return Unexpected{*status};
  const QCommandLineParser& parser = commandLine.Parser();
  // A history command returns here, so none of a run's checks or clashes apply to it.
  if (HistoryCommandGiven(parser)) {
    // Before the run's values: --port is then a question's port, "COM3" as well as "3".
    const auto history = ReadHistoryCommand(parser, QDateTime::currentMSecsSinceEpoch());
    if (!history) return Unexpected{commandLine.BadUsage(history.error())};
    CliOptions options;
    options.history = *history;
    options.historyDb = *ReadHistoryDatabaseOption(parser);  // checked by ReadHistoryCommand
    return options;
  }
  auto values = ReadValues(parser);
  if (!values) return Unexpected{commandLine.BadUsage(values.error())};
  // The values are moved into WithoutClash, which gives them back whole when nothing clashes.
  auto options = WithoutClash(parser, *std::move(values));
  if (!options) return Unexpected{commandLine.BadUsage(options.error())};
  return *std::move(options);
}

// "3" becomes "COM3"; a path such as "/dev/ttyUSB0" is left unchanged.
std::string PortLabel(const std::string& port) {
  return port.find('/') != std::string::npos ? port : "COM" + port;
}

std::string StationTraceFile(const std::string& file, const std::string& port) {
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  // The cut falls before the last dot only when that dot lies in the file name after its first
  // character. "run/trace.log" with port "2" gives "run/trace-" plus PortFilePart("COM2") plus
  // ".log". "a.b/trace" and "dir/.trace" have no extension, so the part is appended at the end.
  const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                         ? dot
                         : file.size();
  return file.substr(0, cut) + "-" + PortFilePart(PortLabel(port)) + file.substr(cut);
}

// Rebuilds one port's command line from the parsed options. It always starts with --station-child,
// and --port with this port comes last before the script. Check, list-ports, report, serve,
// simulate and history values are not passed on.
QStringList StationChildArguments(const CliOptions& options, const std::string& port) {
  const auto local = [](const std::string& text) { return QString::fromLocal8Bit(text); };
  QStringList args{"--station-child"};
  if (options.slow) args << "--slow";
  if (options.autoMode) args << "--auto";
  const ComponentSelection& ticked = options.selection;
  QStringList left;
  // The unticked components are rebuilt as one --skip list, in the order keyb, prom1, prom2.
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
    // Each port gets its own trace file name, so the children never share a trace file.
    args << "--trace" << local(StationTraceFile(options.record.traceFile, port));
  }
  if (options.tickOnly) args << "--tick-only";
  // Passed only when it differs from the default rate of 1.
  if (options.clockRate != 1) args << "--clock-rate" << QString::number(options.clockRate);
  if (options.loop) args << "--loop";
  if (options.forcePort) args << "--force-port";
  // Each port's run verifies the package itself and plays the bytes it verified.
  if (options.package) args << "--package" << local(*options.package);
  for (const std::string& file : options.trust) args << "--trust" << local(file);
  if (options.allowUnsigned) args << "--allow-unsigned";
  if (options.historyDb) args << "--history-db" << local(*options.historyDb);
  args << "--port" << local(port);
  // The "--" ends the options, so a script name starting with a dash is still read as the script.
  if (options.script) args << "--" << local(*options.script);
  return args;
}
