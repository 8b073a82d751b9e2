// What the device holds after a run, end to end: every way a run can end gives each component
// the state that the device's own transcript proves, in the report, in the run record and in
// the line after the error.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "background_cli.h"
#include "cli_fixture.h"
#include "sim/demofiles.h"
#include "support/temp_folder.h"

namespace {

constexpr const char* kReport = "report.json";
constexpr const char* kTranscript = "transcript.txt";

// The command word that starts changing each component.
const std::map<std::string, std::string> kWriteCommand = {
    {"boot", "PB"}, {"keyb0", "P0"}, {"keyb1", "P1"}, {"prom1", "P4"}};

class ComponentStatesTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    WriteFiles();
  }

  void WriteFiles() {
    ASSERT_TRUE(WriteTextLines(folder_.Path() + "keyb0.hex", HexImage(0x0000, 0x400, 1)));
    ASSERT_TRUE(WriteTextLines(folder_.Path() + "boot.hex", HexImage(0x4000, 0x100, 2)));
    ASSERT_TRUE(WriteTextLines(folder_.Path() + "keyb1.hex", HexImage(0x8000, 0x100, 3)));
    folder_.Write("p.svf", {"STATE RESET IDLE;", "RUNTEST 10 TCK;", "RUNTEST 10 TCK;"});
    folder_.Write("script.ini",
                  {"P0 keyb0.hex", "PB boot.hex", "P1 keyb1.hex", "P4 p.svf", "V4 0200"});
  }

  QJsonObject Report() const {
    QFile file(Folder() + kReport);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  std::string RecordField(const std::string& name) const {
    const std::string record = FileContents(RecordLine().substr(12, RecordLine().size() - 13));
    const std::string key = "\n" + name + " ";
    const size_t at = record.rfind(key);
    if (at == std::string::npos) return "(no " + name + ")";
    const size_t start = record.find_first_not_of(' ', at + key.size());
    return record.substr(start, record.find('\n', start) - start);
  }

  // Each component's state against what the device received and answered: one that is
  // untouched never got its command word, or refused it with "I"; any other got it.
  void ExpectTheTranscriptProves(const QJsonObject& report,
                                 const std::vector<std::string>& refused = {}) {
    const std::vector<std::string> commands = FileLines(Folder() + kTranscript);
    const auto got = [&](const std::string& word) {
      return std::find(commands.begin(), commands.end(), word) != commands.end();
    };
    for (const QJsonValue& value : report["components"].toArray()) {
      const std::string name = value.toObject()["component"].toString().toStdString();
      const std::string state = value.toObject()["state"].toString().toStdString();
      if (!kWriteCommand.contains(name)) continue;
      const std::string& word = kWriteCommand.at(name);
      const bool wasRefused = std::find(refused.begin(), refused.end(), word) != refused.end();
      EXPECT_EQ(state == "untouched", !got(word) || wasRefused) << name << " " << state;
    }
  }
};

// The run ends from the device or the files: the report's summary, the record's and the line
// after the error say the same, and the transcript proves it.
TEST_F(ComponentStatesTest, EachEndingLeavesTheStatesTheDeviceSaw) {
  struct Case {
    const char* name;
    QStringList device;
    std::string holds;
    std::string outcome = "error";
    const char* removed = nullptr;  // a data file the run cannot find
  } cases[] = {
      {"completed", {}, "keyb0 written, boot written, keyb1 written, prom1 written", "completed"},
      // Every file is read and checked before the first command: nothing is written.
      {"file refused",
       {},
       "keyb0 untouched, boot untouched, keyb1 untouched, prom1 untouched",
       "error",
       "keyb1.hex"},
      {"command refused", {"--unknown", "P1"},
       "keyb0 written, boot written, keyb1 untouched, prom1 untouched"},
      {"erase failed", {"--fail", "erase"},
       "keyb0 partial, boot untouched, keyb1 untouched, prom1 untouched"},
      {"line failed", {"--fail", "line:3"},
       "keyb0 partial, boot untouched, keyb1 untouched, prom1 untouched"},
      {"checksum failed", {"--fail", "checksum"},
       "keyb0 partial, boot untouched, keyb1 untouched, prom1 untouched"},
      {"record failed", {"--fail", "record:2"},
       "keyb0 written, boot written, keyb1 written, prom1 partial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFiles();  // afresh
    if (c.removed) std::filesystem::remove(folder_.Path() + c.removed);
    std::filesystem::remove_all(RecordFolder());
    DevSim device(QStringList{"--transcript", Folder() + kTranscript} + c.device);
    const CliOutcome outcome = Run({"--report", kReport}, device.Path());
    device.Stop();
    const QJsonObject report = Report();
    EXPECT_EQ(report["outcome"].toString().toStdString(), c.outcome) << outcome.err;
    EXPECT_EQ(report["components_summary"].toString().toStdString(), c.holds);
    EXPECT_EQ(RecordField("holds"), c.holds);
    if (c.outcome != "completed") {  // the line after the error says the same
      EXPECT_TRUE(outcome.err.ends_with("\nthe device now holds: " + c.holds + "\n")) << outcome.err;
    }
    ExpectTheTranscriptProves(report, c.device.contains("--unknown") ? std::vector<std::string>{"P1"}
                                                                     : std::vector<std::string>{});
    EXPECT_EQ(report["verdict"].toString(), c.outcome == "completed" ? "passed" : "failed");
  }
}

// A script whose last file is corrupt writes nothing: the run ends at that file's line, with
// the message a run gives for it, before the first command went out.
TEST_F(ComponentStatesTest, ACorruptLastFileStopsTheRunBeforeAnythingIsWritten) {
  folder_.Write("p.svf", {"STATE RESET IDLE;", "RUNTEST 10 TCK;", "BOGUS;"});
  DevSim device({"--transcript", Folder() + kTranscript});
  const CliOutcome outcome = Run({"--report", kReport}, device.Path());
  device.Stop();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out.back(), "Error in Effect file line : 3");
  EXPECT_EQ(Report()["error_line"].toInt(), 4);
  EXPECT_EQ(Report()["components_summary"].toString().toStdString(),
            "keyb0 untouched, boot untouched, keyb1 untouched, prom1 untouched");
  EXPECT_EQ(FileLines(Folder() + kTranscript), std::vector<std::string>{});
  // Every problem, as --check lists them, before the record's line and the error line.
  const std::vector<std::string> err = SplitOutput(QByteArray::fromStdString(outcome.err));
  ASSERT_GE(err.size(), 3u);
  EXPECT_EQ(err[0], Folder().toStdString() + "p.svf:3: Error in Effect file line : 3: \"BOGUS;\"")
      << outcome.err;
  EXPECT_TRUE(err[1].starts_with("run record: ")) << err[1];
}

// What a run writes is what it read before its first command: a file changed on disk during the
// run does not change it, and the record says the file changed.
TEST_F(ComponentStatesTest, AFileChangedDuringTheRunIsWrittenAsItWasRead) {
  ASSERT_TRUE(WriteTextLines(folder_.Path() + "keyb0.hex", HexImage(0x0000, 0x2000, 1)));
  const std::vector<std::string> read = HexImage(0x8000, 0x100, 3);
  DevSim device({"--pace", "--wire", Folder() + "wire.txt"});
  BackgroundCli cli(Folder(), {"--port", device.Path(), "--report", kReport});
  ASSERT_TRUE(cli.WaitForOutput("Upload Bank0"));
  ASSERT_TRUE(WriteTextLines(folder_.Path() + "keyb1.hex", HexImage(0x8000, 0x100, 9)));
  EXPECT_EQ(cli.Finish(), 0) << cli.LastErrorLine();
  device.Stop();
  const std::string wire =
      QByteArray::fromStdString(FileContents(folder_.Path() + "wire.txt")).toUpper().toStdString();
  const auto hexOf = [](const std::string& text) {
    return QByteArray::fromStdString(text).toHex().toUpper().toStdString();
  };
  EXPECT_NE(wire.find(hexOf(read[3])), std::string::npos) << "the line as read at the start";
  EXPECT_EQ(wire.find(hexOf(HexImage(0x8000, 0x100, 9)[3])), std::string::npos);
  const std::string record = FileContents(RecordLine().substr(12, RecordLine().size() - 13));
  EXPECT_NE(record.find(Folder().toStdString() + "keyb1.hex changed on disk during the run"),
            std::string::npos)
      << record;
}

// A script named with its path finds a file the data folder lacks beside itself, and the
// record says which rule found each file.
TEST_F(ComponentStatesTest, AScriptsFilesAreFoundBesideItWhenTheDataFolderLacksThem) {
  std::filesystem::create_directory(folder_.Path() + "stick");
  std::filesystem::rename(folder_.Path() + "keyb1.hex", folder_.Path() + "stick/keyb1.hex");
  std::filesystem::rename(folder_.Path() + "script.ini", folder_.Path() + "stick/script.ini");
  DevSim device({"--transcript", Folder() + kTranscript});
  const CliOutcome outcome = Run({"stick/script.ini"}, device.Path());
  device.Stop();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::string record = FileContents(RecordLine().substr(12, RecordLine().size() - 13));
  EXPECT_NE(record.find(Folder().toStdString() + "stick/keyb1.hex  "), std::string::npos) << record;
  EXPECT_NE(record.find("(found beside the script)"), std::string::npos) << record;
  EXPECT_NE(record.find(Folder().toStdString() + "keyb0.hex  "), std::string::npos) << record;
  EXPECT_NE(record.find("(found in the data folder)"), std::string::npos) << record;
}

// The run ends from outside: a time-out, a signal, a device that went away, each in the middle
// of the keyboard's upload (at the line's real pace).
TEST_F(ComponentStatesTest, ARunCutOffInAnUploadLeavesItPartial) {
  ASSERT_TRUE(WriteTextLines(folder_.Path() + "keyb0.hex", HexImage(0x0000, 0x8000, 1)));
  const std::string holds = "keyb0 partial, boot untouched, keyb1 untouched, prom1 untouched";
  {
    SCOPED_TRACE("time-out");
    DevSim device({"--pace", "--transcript", Folder() + kTranscript});
    const CliOutcome outcome = Run({"--report", kReport, "--timeout", "1"}, device.Path());
    device.Stop();
    EXPECT_EQ(outcome.status, 3) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\nthe device now holds: " + holds + "\n")) << outcome.err;
    EXPECT_EQ(Report()["components_summary"].toString().toStdString(), holds);
    ExpectTheTranscriptProves(Report());
  }
  {
    SCOPED_TRACE("signal");
    std::filesystem::remove_all(RecordFolder());
    DevSim device({"--pace", "--transcript", Folder() + kTranscript});
    BackgroundCli cli(Folder(), {"--port", device.Path(), "--report", kReport});
    ASSERT_TRUE(cli.WaitForOutput("Upload Bank0"));
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Finish(), 130);
    device.Stop();
    EXPECT_EQ(cli.Err().back(), "the device now holds: " + holds);
    EXPECT_EQ(Report()["outcome"].toString(), "interrupted");
    EXPECT_EQ(Report()["components_summary"].toString().toStdString(), holds);
    EXPECT_EQ(RecordField("holds"), holds);
    ExpectTheTranscriptProves(Report());
  }
  {
    SCOPED_TRACE("device lost");
    std::filesystem::remove_all(RecordFolder());
    DevSim device({"--hang-up", "20", "--transcript", Folder() + kTranscript});
    const CliOutcome outcome = Run({"--report", kReport, "--timeout", "20"}, device.Path());
    device.Stop();
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(Report()["components_summary"].toString().toStdString(), holds);
    ExpectTheTranscriptProves(Report());
  }
}

// A script with nothing in it still calls and identifies the device, and says that is all.
TEST_F(ComponentStatesTest, AnEmptyScriptCompletesSayingNothingWasWritten) {
  for (const std::vector<std::string>& script :
       {std::vector<std::string>{}, std::vector<std::string>{"rem nothing", "", "   "}}) {
    folder_.Write("script.ini", script);
    std::filesystem::remove_all(RecordFolder());
    DevSim device({"--transcript", Folder() + kTranscript});
    const CliOutcome outcome = Run({"--report", kReport}, device.Path());
    device.Stop();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    ASSERT_GE(outcome.out.size(), 2u);
    EXPECT_EQ(outcome.out[outcome.out.size() - 2],
              "the script holds no command: the device was identified, nothing was written");
    EXPECT_EQ(outcome.out.back(), "Program operation completed");
    const QJsonObject report = Report();
    EXPECT_EQ(report["verdict"].toString(), "nothing-written");
    EXPECT_EQ(report["script_commands"].toInt(-1), 0);
    EXPECT_EQ(report["device_id"].toString(), "0417");
    EXPECT_EQ(RecordField("verdict"),
              "NOTHING WRITTEN: the script holds no command: the device was identified, nothing "
              "was written");
    EXPECT_EQ(FileLines(Folder() + kTranscript), std::vector<std::string>{"FI"});
  }
}

}  // namespace
