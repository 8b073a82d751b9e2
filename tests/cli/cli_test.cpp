// updater-cli end to end: the real executable, the real link, and the simulated device in a
// process of its own on a pseudo-terminal.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>

#include "cli_fixture.h"
#include "hex/hex.h"
#include "sim/demofiles.h"
#include "support/temp_folder.h"

namespace {

constexpr const char* kCompleted = "Program operation completed";

TEST_F(CliTest, RunsTheScriptBesideItByDefault) {
  folder_.Write("script.ini", {"rem a short update", "RS", "V3 0105", "T3 0105"});
  DevSim device({});
  ASSERT_FALSE(device.Path().isEmpty());
  const CliOutcome outcome = Run({}, device.Path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            (std::vector<std::string>{"port " + device.Path().toStdString(),
                                      "Start the device while pushing the ENTER button",
                                      "Verify Device Type", "Boot Checksum : 0A1B",
                                      "Device ID : 0417", "Reset", kCompleted}));
  // No terminal: no progress bars; where the record went, on standard error, keeps standard
  // output the status log.
  ASSERT_FALSE(RecordLine().empty());
  EXPECT_EQ(outcome.err, RecordLine());
}

// A COM number opens the device the Port menu's mapping gives it, the number written as a
// separate argument or after "=". A number read wrongly would open another device (the run
// waits there until the time-out) or be refused (status 2).
TEST_F(CliTest, ACOMNumberOpensTheDeviceItMapsTo) {
  folder_.Write("script.ini", {"RS"});
  DevSim device({});
  ASSERT_FALSE(device.Path().isEmpty());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("UPDATER_COM3", device.Path());
  for (const QStringList& port : {QStringList{"--port", "3"}, QStringList{"--port=3"}}) {
    const ProcessOutcome run =
        RunProcess(Folder() + "updater-cli", port + QStringList{"--timeout", "20"}, Folder(),
                   kRunLimitMs, environment);
    EXPECT_EQ(run.status, 0) << port.join(' ').toStdString() << "\n" << run.err.toStdString();
    const std::vector<std::string> log = SplitOutput(run.out);
    ASSERT_FALSE(log.empty()) << port.join(' ').toStdString();
    EXPECT_EQ(log.back(), kCompleted) << port.join(' ').toStdString();
  }
}

TEST(Demo, TheFilesInExamplesAreWhatMakeDemoWrites) {
  TempFolder folder;
  ASSERT_TRUE(WriteDemo(folder.Path()));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    QFile written(QString::fromStdString(entry.path().string()));
    QFile committed(QString(EXAMPLES_DIR) + "/" + QString::fromStdString(entry.path().filename()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(committed.open(QIODevice::ReadOnly)) << "missing in examples/: " << entry.path();
    EXPECT_EQ(written.readAll(), committed.readAll()) << entry.path().filename();
    ++files;
  }
  EXPECT_EQ(files, 9);
}

// The lines of a text file, whatever their ends; empty when it cannot be read.
std::vector<std::string> TextFileLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  std::vector<std::string> lines = SplitOutput(file.readAll());
  for (std::string& line : lines) {
    if (line.ends_with('\r')) line.pop_back();
  }
  return lines;
}

// The lines of the first fenced block after the first line that begins with `marker`.
std::vector<std::string> BlockAfter(const std::vector<std::string>& lines,
                                    const std::string& marker) {
  auto at = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.starts_with(marker); });
  at = std::find(at, lines.end(), "```");
  if (at == lines.end()) return {};
  return {at + 1, std::find(at + 1, lines.end(), "```")};
}

// The script reference shows the demo script, readid.ini and the log of a demo run: they must
// stay what updater-make-demo writes and what a run of it logs.
TEST_F(CliTest, TheScriptReferenceShowsTheDemoAsItIs) {
  ASSERT_TRUE(WriteDemo(folder_.Path()));
  const std::vector<std::string> doc = TextFileLines(SCRIPT_DOC);
  ASSERT_FALSE(doc.empty()) << SCRIPT_DOC;
  EXPECT_EQ(BlockAfter(doc, "## A complete script: the demo"),
            TextFileLines(Folder() + "script.ini"));
  EXPECT_EQ(BlockAfter(doc, "`readid.ini` reads"), TextFileLines(Folder() + "readid.ini"));
  DevSim device({"--versions", "5=0102"});  // the demo device, unpaced
  const CliOutcome run = Run({}, device.Path());
  EXPECT_EQ(run.status, 0) << run.err;
  // After the line that names the device the run opened, which the reference shows apart.
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.front(), "port " + device.Path().toStdString());
  EXPECT_EQ(BlockAfter(doc, "The status log of the demo"),
            std::vector<std::string>(run.out.begin() + 1, run.out.end()));
}

// The demo in each mode, as the device sees it: skipped lines arrive as "NP".
TEST_F(CliTest, RunsTheDemoInEveryMode) {
  ASSERT_TRUE(WriteDemo(folder_.Path()));
  const auto count = [](const std::vector<std::string>& commands, const std::string& command) {
    return std::count(commands.begin(), commands.end(), command);
  };
  struct Case {
    QStringList args;
    std::vector<std::string> absent;  // commands the device must not see
    long skipped;                     // "NP" besides the script's own
  } cases[] = {
      {{}, {"S4", "S5"}, 0},
      {{"--auto"}, {"P5", "V5"}, 2},
      {{"--skip", "keyb,prom1"}, {"P0", "P1", "P2", "P3", "F1", "V0", "P4", "V4"}, 8},
      {{"--skip", "prom2"}, {"P5", "V5"}, 2},
  };
  for (const Case& c : cases) {
    const std::string label = c.args.join(' ').toStdString();
    const QString transcript = Folder() + "transcript.txt";
    DevSim device({"--versions", "5=0102", "--transcript", transcript});
    const CliOutcome outcome = Run(c.args, device.Path());
    device.Stop();
    EXPECT_EQ(outcome.status, 0) << label << "\n" << outcome.err;
    EXPECT_EQ(outcome.out.back(), kCompleted) << label;
    QFile file(transcript);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << label;
    const std::vector<std::string> commands = SplitOutput(file.readAll());
    for (const std::string& command : c.absent)
      EXPECT_EQ(count(commands, command), 0) << label << " " << command;
    EXPECT_EQ(count(commands, "NP"), 1 + c.skipped) << label;
    EXPECT_EQ(count(commands, "D0") + count(commands, "D4") + count(commands, "T5"), 3) << label;
    EXPECT_EQ(commands.back(), "FI") << label;
  }
}

TEST_F(CliTest, SlowPlaysEffectFilesAfterTheSpeedSwitch) {
  folder_.Write("p.svf", {"STATE RESET IDLE;", "RUNTEST 100 TCK;"});
  folder_.Write("script.ini", {"P4 p.svf", "P5 p.svf", "RS"});
  const QString transcript = Folder() + "transcript.txt";
  DevSim device({"--transcript", transcript});
  const CliOutcome outcome = Run({"--slow"}, device.Path());
  device.Stop();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  QFile file(transcript);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(SplitOutput(file.readAll()),
            (std::vector<std::string>{"S4", "P4", "S5", "P5", "RS", "FI"}));
}

// The one run on the real clock: the device gets a whole second after each play command before
// the program looks at its replies (the other tests pass the pause a hundred times faster).
TEST_F(CliTest, EachPlayCommandIsFollowedByASecondsPause) {
  clockRate_ = 1;
  folder_.Write("p.svf", {"STATE RESET IDLE;"});
  folder_.Write("script.ini", {"P4 p.svf", "P5 p.svf"});
  DevSim device({});
  QElapsedTimer clock;
  clock.start();
  const CliOutcome outcome = Run({}, device.Path());
  const qint64 elapsedMs = clock.elapsed();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_GE(elapsedMs, 2000);
}

TEST_F(CliTest, EndsWithTheErrorMessageAndStatusOne) {
  const std::string boot = MakeHexRecord(kRecordData, 0x4000, "00112233");
  folder_.Write("boot.hex", {boot, boot, boot});
  folder_.Write("empty.hex", {});
  folder_.Write("keyb.hex", {MakeHexRecord(kRecordData, 0x0000, "0011")});
  folder_.Write("empty.svf", {});
  folder_.Write("bad.svf", {"ENDIR IDLE;", "BOGUS;"});
  folder_.Write("ok.svf", {"ENDIR IDLE;", "ENDDR IDLE;", "STATE RESET IDLE;"});
  folder_.Write("mismatch.svf", {"STATE RESET IDLE;", "SIR 16 TDI (FEFE) TDO (0202);"});
  const std::string folder = folder_.Path();
  // The log ends with the message as the window shows it; the error line adds the detail.
  struct Case {
    QStringList device;
    std::vector<std::string> script;
    std::string message;
    std::string detail = {};
  } cases[] = {
      {{"--fail", "type"}, {"RS"}, "Bad type of device !!!"},
      {{"--unknown", "PB"},
       {"PB boot.hex"},
       "Instruction unknown",
       "the device does not know the command \"PB\""},
      {{"--fail", "erase"}, {"PB boot.hex"}, "Error while erasing !!!"},
      {{}, {"PB empty.hex"}, "Boot File Empty !!!"},
      {{"--fail", "line:3"}, {"PB boot.hex"}, "Error while writing!!!"},
      {{"--fail", "checksum"}, {"PB boot.hex"}, "Checksum Error"},
      {{}, {"PB missing.hex"}, folder + "missing.hex File not found !!!"},
      {{}, {"P0 empty.hex"}, "Keyb File Empty !!!"},
      {{"--fail", "checksum"}, {"P2 keyb.hex"}, "Checksum Error"},
      {{"--unknown", "D1"},
       {"D1"},
       "Instruction unknown",
       "the device does not know the command \"D1\""},
      {{"--fail", "write-version"}, {"V3 0105"}, "Error while writing version number !!!"},
      {{"--fail", "read-version"}, {"T3 0105"}, "Error while reading version number !!!"},
      {{}, {"wait soon"}, "Bad wait time in script : \"soon\""},
      {{}, {"P4 missing.svf"}, folder + "missing.svf File not found !!!"},
      {{}, {"P4 empty.svf"}, "Effect File Empty !!!"},
      {{}, {"P5 bad.svf"}, "Error in Effect file line : 2", "\"BOGUS;\""},
      {{"--fail", "record:2"},
       {"P4 ok.svf"},
       "Error while executing Effect file line : 2",
       "the device answered \"X\" to \"ENDDR IDLE;\""},
      // The PROMs' instruction registers capture 01 01.
      {{},
       {"P4 mismatch.svf"},
       "Error while executing Effect file line : 2",
       "TDO expected 0202, read 0101, no MASK: bits 0, 1, 8, 9 differ"},
      {{}, {"RS", "rem", "Reset"}, "Syntax Error in script file line : 3", "\"Reset\""},
  };
  for (const Case& c : cases) {
    folder_.Write("script.ini", c.script);
    DevSim device(c.device);
    const CliOutcome outcome = Run({}, device.Path());
    EXPECT_EQ(outcome.status, 1) << c.message << "\n" << outcome.err;
    EXPECT_EQ(LastErrorLine(outcome),
              "error: " + c.message + (c.detail.empty() ? "" : ": " + c.detail));
    ASSERT_FALSE(outcome.out.empty());
    EXPECT_EQ(outcome.out.back(), c.message);
  }
}

TEST_F(CliTest, AMissingScriptOrPortEndsWithStatusOne) {
  const CliOutcome noScript = Run({"nothing.ini"}, "/dev/null");
  EXPECT_EQ(noScript.status, 1);
  EXPECT_EQ(LastErrorLine(noScript), "error: nothing.ini File not found !!!");

  folder_.Write("script.ini", {"RS"});
  const CliOutcome noPort = Run({}, Folder() + "no-such-port");
  EXPECT_EQ(noPort.status, 1);
  EXPECT_TRUE(LastErrorLine(noPort).starts_with("error: Error while opening ")) << noPort.err;
  // The reason once, in the error line; before it only where the run's record went.
  const std::vector<std::string> said = SplitOutput(QByteArray::fromStdString(noPort.err));
  ASSERT_EQ(said.size(), 2u) << noPort.err;
  EXPECT_TRUE(said.front().starts_with("run record: " + RecordFolder())) << said.front();
  EXPECT_GT(LastErrorLine(noPort).size(), std::string("error: Error while opening ").size());
}

// The data folder holds the script and the files it names: an edited copy there is the one sent,
// not the file of the same name beside the program. The two differ in length, and the device
// fails the eighth line of a transfer, which only the longer one has.
TEST_F(CliTest, TheDataFolderHoldsTheScriptAndTheFilesItNames) {
  const TextLines programCopy = HexImage(0x0000, 16 * 8, 1);
  const TextLines editedCopy = HexImage(0x0000, 16, 2);
  ASSERT_TRUE(WriteTextLines(folder_.Path() + "keyb0.hex", programCopy));
  folder_.Write("script.ini", {"P0 keyb0.hex"});
  ASSERT_TRUE(std::filesystem::create_directory(folder_.Path() + "data"));
  ASSERT_TRUE(WriteTextLines(folder_.Path() + "data/keyb0.hex", editedCopy));
  folder_.Write("data/script.ini", {"rem the operator's edited copy", "P0 keyb0.hex"});

  const QStringList failsLongTransfers = {"--fail", "line:8"};
  {
    DevSim device(failsLongTransfers);
    const CliOutcome beside = Run({}, device.Path());
    EXPECT_EQ(beside.status, 1) << beside.err;
    EXPECT_EQ(LastErrorLine(beside), "error: Error while writing!!!");
  }
  for (const QStringList& folder :
       {QStringList{"--folder", "data"}, QStringList{"--folder=" + Folder() + "data/"}}) {
    const QString transcript = Folder() + "transcript.txt";
    DevSim device(failsLongTransfers + QStringList{"--transcript", transcript});
    const CliOutcome edited = Run(folder, device.Path());
    device.Stop();
    EXPECT_EQ(edited.status, 0) << folder.join(' ').toStdString() << "\n" << edited.err;
    ASSERT_FALSE(edited.out.empty());
    EXPECT_EQ(edited.out.back(), kCompleted);
    EXPECT_EQ(FileLines(transcript), (std::vector<std::string>{"P0", "FI"}));
  }
}

TEST_F(CliTest, MessagesAndTheCheckNameTheDataFolder) {
  ASSERT_TRUE(std::filesystem::create_directory(folder_.Path() + "data"));
  folder_.Write("data/script.ini", {"P1 keyb1.hex"});
  const std::string data = folder_.Path() + "data/";
  DevSim device({});
  const CliOutcome run = Run({"--folder", "data"}, device.Path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastErrorLine(run), "error: " + data + "keyb1.hex File not found !!!");

  const CliOutcome check = Run({"--check", "--folder", "data"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, (std::vector<std::string>{
                           data + "script.ini:1: " + data + "keyb1.hex File not found !!!",
                           "1 problem found"}));
  folder_.Write("data/keyb1.hex", {MakeHexRecord(kRecordData, 0x8000, "0011"),
                                   MakeHexRecord(kRecordEndOfFile, 0, "")});
  EXPECT_EQ(Run({"--folder=data", "--check"}).out, std::vector<std::string>{"No problems found"});
}

TEST_F(CliTest, ReadIdRunsReadIdIniFromTheWorkingDirectory) {
  folder_.Write("readid.ini", {"D0", "D4"});
  DevSim device({"--keyboard-id", "7C"});
  const CliOutcome outcome = Run({"--read-id"}, device.Path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(Has(outcome.out, "ID Number : 7C"));
  EXPECT_TRUE(Has(outcome.out, "Extract Prom Devices ID"));
  EXPECT_EQ(outcome.out.back(), kCompleted);
}

}  // namespace
