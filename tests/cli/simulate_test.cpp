// --simulate of both programs end to end, as ./run starts them: each starts updater-devsim from
// its own folder, runs the demo against it and ends it. The programs themselves hold no
// simulator code.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "sim/demofiles.h"
#include "support/temp_folder.h"
#include "support/time_limit.h"

namespace {

constexpr int kRunLimitMs = 60000;
// The demo's pauses after "P4" and "P5" pass this many times faster.
constexpr const char* kClockRate = "100";
constexpr const char* kCompleted = "Program operation completed";

// A program folder of its own: copies of the programs and, when asked, the demo's files.
class SimulateTest : public ::testing::Test {
 protected:
  void Install(const char* path) {
    const std::filesystem::path from(path);
    std::filesystem::copy_file(from, folder_.Path() + from.filename().string());
  }
  QString Folder() const { return QString::fromStdString(folder_.Path()); }
  ProcessOutcome Run(const QString& program, const QStringList& args) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Not the user's own settings: the window would open the update it remembers.
    environment.insert("XDG_CONFIG_HOME", Folder() + "config");
    return RunProcess(Folder() + program, args, Folder(), kRunLimitMs, environment);
  }

  // The processes still running the updater-devsim of this folder.
  std::vector<std::string> DevsimsLeft() const {
    std::vector<std::string> left;
    const std::filesystem::path devsim = folder_.Path() + "updater-devsim";
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::error_code error;
      const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
      if (!error && exe == devsim) left.push_back(entry.path().filename().string());
    }
    return left;
  }

  TimeLimit limit_{std::chrono::seconds(150)};
  TempFolder folder_;
};

TEST_F(SimulateTest, TheCliRunsTheDemoAgainstAChildDevice) {
  Install(UPDATER_CLI_PATH);
  Install(UPDATER_DEVSIM_PATH);
  ASSERT_TRUE(WriteDemo(folder_.Path()));
  const ProcessOutcome run = Run("updater-cli", {"--simulate", "--clock-rate", kClockRate});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  const std::vector<std::string> log = SplitOutput(run.out);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), kCompleted);
  EXPECT_TRUE(DevsimsLeft().empty());
}

// ./run's way: updater-make-demo packs the demo and signs it with a key of its own, whose public
// half it leaves beside the package; the demo then runs from the package.
TEST_F(SimulateTest, TheCliRunsTheDemoFromItsSignedPackage) {
  Install(UPDATER_CLI_PATH);
  Install(UPDATER_DEVSIM_PATH);
  const ProcessOutcome made = RunProcess(UPDATER_MAKE_DEMO_PATH,
                                         {"--package", "demo.upd", "files"}, Folder(), kRunLimitMs);
  ASSERT_EQ(made.status, 0) << made.err.toStdString();
  const ProcessOutcome run = Run("updater-cli", {"--simulate", "--clock-rate", kClockRate,
                                                 "--package", "demo.upd", "--trust", "demo.pub"});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  const std::vector<std::string> log = SplitOutput(run.out);
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(log[1].starts_with("Release demo from " + folder_.Path() + "demo.upd, signed by key "))
      << log[1];
  EXPECT_EQ(log.back(), kCompleted);
  // Without the demo's key it is a package like any other from an unknown signer.
  const ProcessOutcome untrusted =
      Run("updater-cli", {"--simulate", "--clock-rate", kClockRate, "demo.upd"});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_NE(untrusted.err.indexOf("which is not a trusted key"), -1) << untrusted.err.toStdString();
}

TEST_F(SimulateTest, TheWindowRunsTheDemoOnComOne) {
  Install(UPDATER_PATH);
  Install(UPDATER_DEVSIM_PATH);
  ASSERT_TRUE(WriteDemo(folder_.Path()));
  // --exit-after-run echoes the status log and ends the program once the run has completed.
  const ProcessOutcome run =
      Run("updater", {"--simulate", "--start", "--exit-after-run", "--clock-rate", kClockRate});
  EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
  const std::vector<std::string> log = SplitOutput(run.out);
  ASSERT_FALSE(log.empty()) << run.err.toStdString();
  EXPECT_TRUE(QRegularExpression("^Com 1 is the simulated device \\(/dev/pts/\\d+\\)$")
                  .match(QString::fromStdString(log.front()))
                  .hasMatch())
      << log.front();
  EXPECT_EQ(log.back(), kCompleted);
  EXPECT_TRUE(DevsimsLeft().empty());
}

TEST_F(SimulateTest, TheWindowTakesItsScriptFromTheDataFolder) {
  Install(UPDATER_PATH);
  Install(UPDATER_DEVSIM_PATH);
  ASSERT_TRUE(QDir(Folder()).mkdir("data"));
  folder_.Write("script.ini", {"prompt from the program folder", "RS"});
  folder_.Write("data/script.ini", {"prompt from the data folder", "RS"});
  const ProcessOutcome run =
      Run("updater", {"--simulate", "--start", "--exit-after-run", "--folder", "data"});
  EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
  const std::vector<std::string> log = SplitOutput(run.out);
  EXPECT_NE(std::find(log.begin(), log.end(), "from the data folder"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "from the program folder"), log.end());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), kCompleted);
}

TEST_F(SimulateTest, WithoutTheSimulatorBesideThemTheProgramsSaySo) {
  Install(UPDATER_CLI_PATH);
  Install(UPDATER_PATH);
  const std::string expected =
      "--simulate is not available here: updater-devsim is not in " + folder_.Path();
  const ProcessOutcome cli = Run("updater-cli", {"--simulate"});
  EXPECT_EQ(cli.status, 1);
  EXPECT_EQ(SplitOutput(cli.err), std::vector<std::string>{"error: " + expected});
  const ProcessOutcome window = Run("updater", {"--simulate"});
  EXPECT_EQ(window.status, 1);
  const std::vector<std::string> said = SplitOutput(window.err);  // Qt may say more first
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "updater: " + expected);
}

TEST_F(SimulateTest, ASimulatorThatCannotServeAPseudoTerminalIsReported) {
  Install(UPDATER_CLI_PATH);
  // What updater-devsim does on a system without pseudo-terminals.
  {
    QFile stand(Folder() + "updater-devsim");
    ASSERT_TRUE(stand.open(QIODevice::WriteOnly));
    stand.write("#!/bin/sh\necho 'updater-devsim: posix_openpt: No such device' >&2\nexit 1\n");
  }
  std::filesystem::permissions(folder_.Path() + "updater-devsim",
                               std::filesystem::perms::owner_all);
  const ProcessOutcome cli = Run("updater-cli", {"--simulate"});
  EXPECT_EQ(cli.status, 1);
  EXPECT_EQ(SplitOutput(cli.err),
            std::vector<std::string>{
                "error: --simulate is not available here: updater-devsim: posix_openpt: No such "
                "device"});
}

// The product's programs must build where the simulator (pseudo-terminals, inotify) cannot.
TEST(Product, HoldsNoSimulatorCode) {
  TimeLimit limit(std::chrono::seconds(60));
  const QRegularExpression simulator("\\bsim::");
  const auto symbols = [](const char* program) {
    const ProcessOutcome nm = RunProcess("nm", {"-C", program}, QDir::currentPath(), 30000);
    EXPECT_EQ(nm.status, 0) << nm.err.toStdString();
    return QString::fromLocal8Bit(nm.out);
  };
  // The check sees the simulator where it is ...
  EXPECT_TRUE(simulator.match(symbols(UPDATER_DEVSIM_PATH)).hasMatch());
  // ... and finds none in the product, whose own symbols it does see.
  for (const char* program : {UPDATER_PATH, UPDATER_CLI_PATH}) {
    const QString listed = symbols(program);
    EXPECT_TRUE(listed.contains("RunSequencer::RunStep")) << program;
    const QRegularExpressionMatch found = simulator.match(listed);
    EXPECT_FALSE(found.hasMatch())
        << program << ": "
        << listed.mid(std::max<qsizetype>(found.capturedStart() - 60, 0), 160).toStdString();
  }
}

}  // namespace
