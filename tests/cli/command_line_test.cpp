// The command lines of the five programs as a shell meets them: help, version and bad usage the
// same way in each, without a display; updater-make-demo's rules for its folder; updater-cli
// --list-ports.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "support/pseudoterminal.h"
#include "support/temp_folder.h"
#include "support/time_limit.h"

namespace {

// Passed to RunProcess as each program run's limit in milliseconds, so 30000 is 30 seconds.
constexpr int kRunLimitMs = 30000;

struct Program {
  std::string name;
  QString path;
};

// The help and version tests loop over every entry here; Named looks a program up by the name
// given in a case.
const Program kPrograms[] = {
    {"updater", UPDATER_PATH},
    {"updater-cli", UPDATER_CLI_PATH},
    {"updater-devsim", UPDATER_DEVSIM_PATH},
    {"updater-svfprep", UPDATER_SVFPREP_PATH},
    {"updater-make-demo", UPDATER_MAKE_DEMO_PATH},
};

// Searches the five entries in order. An unknown name throws instead of returning, so a misspelt
// program in a case table makes the test fail rather than run something else.
const Program& Named(const std::string& name) {
  for (const Program& program : kPrograms) {
    if (program.name == name) return program;
  }
  throw std::logic_error("no program " + name);
}

// As on a server or in CI: no display at all, so a program that needed one would fail here.
QProcessEnvironment WithoutDisplay() {
  // Starts from the test's own environment so PATH and the rest carry over; only the three
  // display-related variables are dropped.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(name);
  }
  return environment;
}

class CommandLineTest : public ::testing::Test {
 protected:
  // The default builds a fresh display-less environment on each call; ListPorts passes its own so
  // it can add UPDATER_COM variables on top.
  ProcessOutcome Run(const Program& program, const QStringList& args,
                     const QProcessEnvironment& environment = WithoutDisplay()) {
    return RunProcess(program.path, args, QString::fromStdString(folder_.Path()), kRunLimitMs,
                      environment);
  }
  // Callers append names directly, as in Folder() + "demo", which relies on the path ending in a
  // separator.
  std::string Folder() const { return folder_.Path(); }

  // Declared before folder_, so it is constructed first and destroyed after the folder is gone.
  TimeLimit limit_{std::chrono::seconds(120)};
  TempFolder folder_;
};

TEST_F(CommandLineTest, HelpIsTheUsageOnStandardOutput) {
  for (const Program& program : kPrograms) {
    const ProcessOutcome help = Run(program, {"--help"});
    EXPECT_EQ(help.status, 0) << program.name << "\n" << help.err.toStdString();
    const std::string text = help.out.toStdString();
    // rfind with start position 0 can only match at the front, so equality with 0 means the text
    // begins with "Usage: updater-cli ", the trailing space included.
    EXPECT_EQ(text.rfind("Usage: " + program.name + " ", 0), 0u) << text;
    for (const char* part :
         {"\nOptions:\n", "  -h, --help ", "  -v, --version ", "\nExit status:\n"}) {
      EXPECT_NE(text.find(part), std::string::npos) << program.name << " lacks " << part;
    }
    EXPECT_TRUE(help.err.isEmpty()) << program.name << ": " << help.err.toStdString();
    // The short form must print byte for byte what --help printed.
    EXPECT_EQ(Run(program, {"-h"}).out, help.out) << program.name;
  }
}

// These are substring searches, so a hidden name must not appear even inside another word of the
// help; "-style" would also be caught inside any longer option containing it.
TEST_F(CommandLineTest, HiddenOptionsStayOutOfTheHelp) {
  const std::string window = Run(Named("updater"), {"--help"}).out.toStdString();
  const std::string cli = Run(Named("updater-cli"), {"--help"}).out.toStdString();
  for (const char* hidden : {"--tick-only", "--exit-after-first-tick", "--exit-after-run",
                             "--clock-rate", "-platform", "-style"}) {
    EXPECT_EQ(window.find(hidden), std::string::npos) << hidden;
  }
  for (const char* hidden : {"--tick-only", "--station-child", "--clock-rate"}) {
    EXPECT_EQ(cli.find(hidden), std::string::npos) << hidden;
  }
  for (const char* shown : {"--folder", "--simulate", "--start", "--screenshot", "--record-dir",
                            "--no-record", "--trace", "updater/runs"}) {
    EXPECT_NE(window.find(shown), std::string::npos) << shown;
  }
  for (const char* shown :
       {"--port", "--ports", "--loop", "--slow", "--auto", "--skip", "--read-id", "--simulate",
        "--timeout", "--folder", "--check", "--list-ports", "UPDATER_COM", "--record-dir",
        "--no-record", "--trace", "--report", "updater/runs"}) {
    EXPECT_NE(cli.find(shown), std::string::npos) << shown;
  }
}

TEST_F(CommandLineTest, VersionIsTheNameAndTheProjectVersion) {
  for (const Program& program : kPrograms) {
    for (const char* option : {"--version", "-v"}) {
      const ProcessOutcome version = Run(program, {option});
      EXPECT_EQ(version.status, 0) << program.name << " " << option;
      // The whole of standard output is compared, so any extra line or a missing newline fails, as
      // in "updater 1.2.3" plus a newline.
      EXPECT_EQ(version.out.toStdString(), program.name + " " + EXPECTED_VERSION + "\n");
      EXPECT_TRUE(version.err.isEmpty()) << version.err.toStdString();
    }
  }
}

TEST_F(CommandLineTest, BadUsageIsOneLineOnStandardErrorAndStatusTwo) {
  // Never created, so it names a folder that does not exist.
  const std::string missing = Folder() + "missing";
  // The temporary QFile is destroyed at the end of this statement, which closes it and leaves an
  // empty file behind; "--folder=" + file then names something that exists but is not a folder.
  QFile(QString::fromStdString(Folder() + "file")).open(QIODevice::WriteOnly);
  const QString file = QString::fromStdString(Folder() + "file");
  const struct {
    std::string program;
    QStringList args;
    std::string problem;  // a part of the line
  } cases[] = {
      {"updater", {"--bogus"}, "Unknown option 'bogus'"},
      {"updater", {"a.ini", "b.ini"}, "more than one script given"},
      {"updater", {"--screenshot"}, "Missing value after '--screenshot'"},
      {"updater", {"--screenshot-delay=soon"}, "--screenshot-delay takes a number"},
      {"updater", {"--folder", QString::fromStdString(missing)}, "is not one"},
      {"updater", {"--folder=" + file}, "is not one"},
      {"updater", {"--clock-rate", "0"}, "--clock-rate takes a whole number from 1 to 1000"},
      {"updater-cli", {"--bogus=1"}, "Unknown option 'bogus'"},
      {"updater-cli", {"--slow=yes"}, "Unexpected value after '--slow'"},
      {"updater-cli", {"--port", "17"}, "--port takes a COM number from 1 to 16"},
      {"updater-cli", {"--port=0"}, "--port takes a COM number from 1 to 16"},
      {"updater-cli", {"--skip", "keyb,cpu"}, "unknown component \"cpu\""},
      {"updater-cli", {"--auto", "--skip=keyb"}, "--auto and --skip exclude each other"},
      {"updater-cli", {"a.ini", "b.ini"}, "more than one script given"},
      {"updater-cli", {"--timeout"}, "Missing value after '--timeout'"},
      {"updater-cli", {"--timeout=1e9"}, "--timeout takes a number of seconds"},
      {"updater-cli", {"--clock-rate=1001"}, "--clock-rate takes a whole number from 1 to 1000"},
      {"updater-cli", {"--clock-rate", "fast"}, "--clock-rate takes a whole number"},
      {"updater-cli", {"--folder", QString::fromStdString(missing)}, "is not one"},
      {"updater-cli", {"--simulate", "--port", "/dev/null"}, "exclude each other"},
      {"updater-cli", {"--list-ports", "--slow"}, "--list-ports takes no other option"},
      {"updater-cli", {"--list-ports", "a.ini"}, "--list-ports takes no other option"},
      {"updater-cli", {"--no-record", "--record-dir", "runs"}, "exclude each other"},
      {"updater-cli", {"--report="}, "--report needs a file"},
      {"updater-cli", {"--trace"}, "Missing value after '--trace'"},
      {"updater-cli", {"--check", "--report", "r.json"}, "--check takes no other option"},
      {"updater", {"--record-dir=runs", "--no-record"}, "exclude each other"},
      {"updater", {"--trace="}, "--trace needs a file"},
      {"updater-devsim", {"--fail", "sometimes"}, "bad value for --fail: sometimes"},
      {"updater-devsim", {"--id=12345"}, "bad value for --id: 12345"},
      {"updater-devsim", {"--noise"}, "Missing value after '--noise'"},
      {"updater-devsim", {"extra"}, "takes no arguments"},
      {"updater-svfprep", {}, "needs the input and the output file"},
      {"updater-svfprep", {"--bogus", "a", "b"}, "Unknown option 'bogus'"},
      {"updater-make-demo", {}, "needs one FOLDER"},
      {"updater-make-demo", {"a", "b"}, "needs one FOLDER"},
      {"updater-make-demo", {"--force=yes", "a"}, "Unexpected value after '--force'"},
  };
  for (const auto& c : cases) {
    const std::string label = c.program + " " + c.args.join(' ').toStdString();
    const ProcessOutcome outcome = Run(Named(c.program), c.args);
    EXPECT_EQ(outcome.status, 2) << label;
    EXPECT_TRUE(outcome.out.isEmpty()) << label << ": " << outcome.out.toStdString();
    const std::vector<std::string> lines = SplitOutput(outcome.err);
    // An ASSERT ends the whole test body, so the first case that prints no line or several lines
    // stops the later cases from running.
    ASSERT_EQ(lines.size(), 1u) << label << ":\n" << outcome.err.toStdString();
    // Together with the two checks below, the one line must look like "updater-cli: --port takes a
    // COM number from 1 to 16 (try updater-cli --help)": the program's prefix, the problem
    // somewhere, the hint at the end.
    EXPECT_EQ(lines[0].rfind(c.program + ": ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.problem), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("(try " + c.program + " --help)")) << lines[0];
  }
}

TEST_F(CommandLineTest, MakeDemoWritesAFolderButNeverOverTheOperatorsFiles) {
  const Program& makeDemo = Named("updater-make-demo");
  const std::string demo = Folder() + "demo";
  ASSERT_EQ(Run(makeDemo, {QString::fromStdString(demo)}).status, 0);
  int files = 0;
  // Counts every entry directly inside the folder, files and subfolders alike, without descending
  // into them.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(demo)) ++files;
  EXPECT_EQ(files, 9);

  // The operator's own script is kept unless --force says otherwise.
  const QString script = QString::fromStdString(demo + "/script.ini");
  {
    // The enclosing block closes the file when it ends, so the edit is on disk before
    // updater-make-demo runs again.
    QFile edited(script);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    // Four bytes that differ from what updater-make-demo writes, which is what lets the check
    // after --force tell the two apart.
    edited.write("RS\r\n");
  }
  const ProcessOutcome refused = Run(makeDemo, {QString::fromStdString(demo)});
  // Status 1, not the 2 of bad usage: the command line is valid and the run itself refuses.
  EXPECT_EQ(refused.status, 1);
  // A single substring match, so the three names must appear in exactly this order and with these
  // separators.
  EXPECT_NE(refused.err.toStdString().find("already holds script.ini, readid.ini, boot.hex"),
            std::string::npos)
      << refused.err.toStdString();
  QFile kept(script);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "RS\r\n");
  // QFile refuses to open a file that is already open, so it is closed here before the reopen
  // after --force.
  kept.close();
  EXPECT_EQ(Run(makeDemo, {"--force", QString::fromStdString(demo)}).status, 0);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_NE(kept.readAll(), "RS\r\n");

  // Only the last folder of the path is made.
  const ProcessOutcome deep = Run(makeDemo, {QString::fromStdString(Folder() + "no/such/dir")});
  EXPECT_EQ(deep.status, 1);
  EXPECT_NE(deep.err.toStdString().find("cannot create"), std::string::npos)
      << deep.err.toStdString();
  // Checks that the failed attempt left no intermediate folder behind.
  EXPECT_FALSE(std::filesystem::exists(Folder() + "no"));
  // script.ini exists and is a file, which gives the "is not a folder" case.
  const ProcessOutcome onFile = Run(makeDemo, {script});
  EXPECT_EQ(onFile.status, 1);
  EXPECT_NE(onFile.err.toStdString().find("is not a folder"), std::string::npos);
}

TEST_F(CommandLineTest, ListPortsSaysWhichDeviceEachNumberOpensAndWhetherItIsFree) {
  PseudoTerminal free;
  PseudoTerminal busy;
  ASSERT_TRUE(free.Ok() && busy.Ok());
  QProcess holder;  // another program that has the port open
  // sleep keeps the busy terminal open as its standard input for as long as the listing runs, and
  // its pid and name are expected in that port's line.
  holder.setStandardInputFile(QString::fromStdString(busy.SlavePath()));
  holder.start("sleep", {"60"});
  ASSERT_TRUE(holder.waitForStarted(10000));
  const std::string holderPid = std::to_string(holder.processId());

  QProcessEnvironment environment = WithoutDisplay();
  const std::string missing = Folder() + "unplugged";
  // COM1 gets a terminal that nobody holds, COM2 a path that is never created, and COM16 the held
  // terminal; every other number is left unset.
  environment.insert("UPDATER_COM1", QString::fromStdString(free.SlavePath()));
  environment.insert("UPDATER_COM2", QString::fromStdString(missing));
  environment.insert("UPDATER_COM16", QString::fromStdString(busy.SlavePath()));
  const ProcessOutcome listed = Run(Named("updater-cli"), {"--list-ports"}, environment);
  // Stopped as soon as the listing is taken, with a wait of up to ten seconds, so no sleep
  // outlives the test.
  holder.kill();
  holder.waitForFinished(10000);

  EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
  const std::vector<std::string> lines = SplitOutput(listed.out);
  // One line for each number from COM1 to COM16, including the thirteen not set here, so COM16 is
  // at index 15.
  ASSERT_EQ(lines.size(), 16u) << listed.out.toStdString();
  // Fields are separated by an em dash with a space on each side.
  const std::string dash = " \u2014 ";
  // Port names are padded to seven columns: "COM1" plus three spaces here, "COM16" plus two below.
  EXPECT_EQ(lines[0], "COM1   " + free.SlavePath() + dash + "set by UPDATER_COM1" + dash + "free");
  EXPECT_EQ(lines[1], "COM2   " + missing + dash + "set by UPDATER_COM2" + dash + "absent");
  EXPECT_EQ(lines[15], "COM16  " + busy.SlavePath() + dash + "set by UPDATER_COM16" + dash +
                           "in use by process " + holderPid + " (sleep)");
  // The thirteen unset ports are only checked against this shape: a device with no spaces, a
  // source, and one of the three states.
  const QRegularExpression line("^COM\\d+ +\\S+ \u2014 .+ \u2014 (free|absent|in use by .+)$");
  for (const std::string& text : lines) {
    EXPECT_TRUE(line.match(QString::fromStdString(text)).hasMatch()) << text;
  }
  EXPECT_TRUE(listed.err.isEmpty()) << listed.err.toStdString();
}

}  // namespace
