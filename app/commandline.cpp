/*
 * Builds the updater's parser, parses the arguments and turns them into a CommandLine, or into the
 * status to exit with. ReadCommandLine registers the visible options, the record options, the
 * history option, the hidden test options and Qt's own options, and then parses. Afterwards it
 * checks the combinations in a fixed order. Each refusal goes through BadUsage, whose result
 * becomes the exit status, so the first problem found is the only one reported.
 */
#include "app/commandline.h"

#include <charconv>
#include <utility>

#include "cmdline/clockrate.h"
#include "cmdline/datafolder.h"
#include "cmdline/programcommandline.h"
#include "history/location.h"
#include "link/comports.h"
#include "pack/packageupdate.h"

namespace {

ProgramUsage Usage() {
  return {"updater",
          {"[options] [SCRIPT]",
           "--package FILE.upd [--trust KEY.pub]... [--allow-unsigned] [options]"},
          "The operator window of Corvane Velmora Updater: brings the firmware of the device up "
          "to date over a serial line. Pick the port (Com 1 to 9), the mode (Auto or Manual) and "
          "the speed (Fast or Slow) in the menus and press START; the device is started with "
          "its ENTER button held down. The tooltips of the Port menu's items say which device "
          "each opens and whether it is there and free.",
          "Exit status:\n"
          "  0  the window was closed\n"
          "  1  --simulate is not available (updater-devsim missing, or no pseudo-terminals)\n"
          "  2  bad usage\n"
          "\n"
          "Files:\n" +
              std::string(kDataFolderHelp) + kRunRecordsHelp + "\nEnvironment:\n" + kComPortsHelp};
}

// The options QApplication takes: let through here, taken out by QApplication.
void AllowQtOptions(ProgramCommandLine& commandLine) {
  // Qt's options that take a value. They are declared with a value name so that the parser
  // consumes the next word; otherwise "-platform offscreen" would leave "offscreen" as a SCRIPT.
  for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin",
                           "qmljsdebugger", "qwindowgeometry", "geometry", "qwindowicon", "icon",
                           "qwindowtitle", "title", "session", "display", "style", "stylesheet"}) {
    commandLine.AddHidden(QCommandLineOption(name, QString(), "value"));
  }
  // Qt's flag options, which take no value.
  for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
    commandLine.AddHidden(QCommandLineOption(name, QString()));
  }
}

Expected<int> ReadScreenshotDelay(const std::string& value) {
  int delay = -1;
  // from_chars reads the whole string as a decimal int. An empty string, a non-digit start or a
  // value out of int's range all set an error.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), delay);
  // Trailing text is refused too: for "250ms" end stops at 'm'. So is a negative number: "-5"
  // parses but fails delay < 0. "250" gives 250.
  if (error != std::errc() || end != value.data() + value.size() || delay < 0) {
    return Unexpected{"--screenshot-delay takes a number of milliseconds, not \"" + value + "\""};
  }
  return delay;
}

}  // namespace

Expected<CommandLine, int> ReadCommandLine(const QStringList& arguments) {
  ProgramCommandLine commandLine(Usage());
  QCommandLineParser& parser = commandLine.Parser();
  // Qt's options have one dash ("-platform offscreen"); ours work with one or two.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption folder = FolderOption();
  const QCommandLineOption simulate(
      "simulate",
      "Make Com 1 the simulated device: updater-devsim, started from the program's own folder, "
      "serving the demo device on a pseudo-terminal for as long as the program runs.");
  const QCommandLineOption start("start", "Press START as soon as the window is up.");
  const QCommandLineOption package(
      "package",
      "Open the update package FILE (.upd) at start, verified against the trusted keys, as "
      "File > Open update... does.",
      "FILE");
  const QCommandLineOption trust(
      "trust",
      "Trust the minisign public key in KEY.pub too, for every package the window opens (may "
      "be given more than once).",
      "KEY.pub");
  const QCommandLineOption allowUnsigned(
      "allow-unsigned", "Let the --package through when it is not signed (with a warning).");
  const QCommandLineOption screenshot(
      "screenshot", "Save a picture of the window into FILE after the delay, then close it.",
      "FILE");
  const QCommandLineOption screenshotDelay(
      "screenshot-delay", "Milliseconds between the start and --screenshot (default 500).", "MS");
  const QCommandLineOption historyDb(
      "history-db",
      "Keep the run history in this database: a SQLite file, or "
      "postgresql://USER@HOST[:PORT]/DATABASE (no password: ~/.pgpass holds it). Default: the "
      "[history] entry of updater.conf, else ~/.local/state/updater/history.sqlite.",
      "URL");
  const QCommandLineOption tickOnly("tick-only");
  const QCommandLineOption exitAfterFirstTick("exit-after-first-tick");
  const QCommandLineOption exitAfterRun("exit-after-run");
  // The options are added in this order, which is the order the help lists them in.
  for (const QCommandLineOption& option :
       {folder, package, trust, allowUnsigned, simulate, start, screenshot, screenshotDelay}) {
    parser.addOption(option);
  }
  AddRecordOptions(parser);
  parser.addOption(historyDb);
  // --tick-only: steps on the 10 ms tick only, for the benchmark's comparison.
  // --exit-after-first-tick: prints "first tick" once the first tick has filled the log, then
  // quits (the window's start-up time).
  // --exit-after-run: echoes the status log on standard output and quits once a run has
  // completed (status 0).
  // --clock-rate N: the pauses of a run pass N times sooner, for the tests.
  for (const QCommandLineOption& option :
       {tickOnly, exitAfterFirstTick, exitAfterRun, ClockRateOption()}) {
    // Registered so that they parse; as hidden options they stay out of the help text.
    commandLine.AddHidden(option);
  }
  AllowQtOptions(commandLine);
  parser.addPositionalArgument("SCRIPT", "The script START runs.", "[SCRIPT]");
  // A status here means the program ends now: help or version was printed, or the usage was bad.
  if (const auto status = commandLine.Parse(arguments)) return Unexpected{*status};

  const auto refuse = [&](const std::string& problem) {
    return Unexpected{commandLine.BadUsage(problem)};
  };
  CommandLine result;
  const QStringList positional = parser.positionalArguments();
  // Qt's options are already taken by the parser, so only the words left over count as scripts.
  if (positional.size() > 1) return refuse("more than one script given");
  if (!positional.isEmpty()) result.script = positional.front().toLocal8Bit().toStdString();
  if (parser.isSet(package)) {
    // A package carries its own script, so a SCRIPT and --package together are refused rather than
    // one silently winning.
    if (result.script) return refuse("a package holds its script: give --package or a script");
    result.package = parser.value(package).toLocal8Bit().toStdString();
    // Catches "--package=" with an empty value.
    if (result.package->empty()) return refuse("--package needs a file");
  } else if (result.script && IsPackageName(*result.script)) {
    // A lone SCRIPT that IsPackageName accepts becomes the package, and script is left empty. For
    // example, "updater fw.upd --allow-unsigned" passes the check below.
    result.package = std::exchange(result.script, std::nullopt);
  }
  for (const QString& file : parser.values(trust)) {
    result.trust.push_back(file.toLocal8Bit().toStdString());
  }
  result.allowUnsigned = parser.isSet(allowUnsigned);
  // This check comes after the move above, so a package given as the positional argument also
  // allows --allow-unsigned.
  if (result.allowUnsigned && !result.package) {
    return refuse("--allow-unsigned goes with an update package (--package)");
  }
  const auto folderRead = ReadFolderOption(parser);
  if (!folderRead) return refuse(folderRead.error());
  result.folder = *folderRead;
  const auto record = ReadRecordOptions(parser);
  if (!record) return refuse(record.error());
  result.record = *record;
  if (parser.isSet(historyDb)) {
    const std::string text = parser.value(historyDb).toLocal8Bit().toStdString();
    const auto location = ParseHistoryLocation(text);
    // The empty text is tested first, so the message says a database is needed instead of whatever
    // ParseHistoryLocation reports.
    if (text.empty() || !location) {
      return refuse("--history-db: " + (text.empty() ? "needs a database" : location.error()));
    }
    // The parse only validates the text; the raw text is what is kept, not the parsed location.
    result.historyDb = text;
  }
  const auto clockRate = ReadClockRateOption(parser);
  if (!clockRate) return refuse(clockRate.error());
  result.clockRate = *clockRate;
  result.simulate = parser.isSet(simulate);
  result.start = parser.isSet(start);
  // Without --screenshot-delay, the struct's default of 500 ms applies.
  if (parser.isSet(screenshot))
    result.screenshot = parser.value(screenshot).toLocal8Bit().toStdString();
  if (parser.isSet(screenshotDelay)) {
    // Digits read the same in any encoding, so the UTF-8 conversion is enough here.
    const auto delay = ReadScreenshotDelay(parser.value(screenshotDelay).toStdString());
    if (!delay) return refuse(delay.error());
    result.screenshotDelayMs = *delay;
  }
  result.tickOnly = parser.isSet(tickOnly);
  result.exitAfterFirstTick = parser.isSet(exitAfterFirstTick);
  result.exitAfterRun = parser.isSet(exitAfterRun);
  return result;
}
