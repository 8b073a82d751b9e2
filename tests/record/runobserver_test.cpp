// The account of runs against the simulated device: the facts gathered, the record written as
// the run goes, the trace compared with what the device read and wrote.

#include "record/runobserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "hex/hex.h"
#include "observer_fixture.h"
#include "record/recordtext.h"
#include "record/runreport.h"
#include "sim/demofiles.h"
#include "support/wire_match.h"

namespace {

using namespace std::chrono_literals;

// An empty subclass that only names these tests.
class RunObserverTest : public ObserverFixture {};

// The report of the observer's last run as a reader of the JSON finds it.
QJsonObject ReadBack(const RunFacts& facts, int status) {
  // Serializes RunReport to JSON text and parses it back, so checks see what a JSON reader sees,
  // including null against missing keys.
  QJsonParseError error;
  const QJsonDocument document =
      QJsonDocument::fromJson(QJsonDocument(RunReport(facts, status)).toJson(), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError);
  return document.object();
}

// The first log line after `prefix`'s line that begins with it, without the prefix.
std::string LoggedAfter(const std::vector<std::string>& log, const std::string& prefix,
                        size_t skip = 0) {
  // skip counts matching lines to pass over: with skip 1 the first match only decrements it and
  // the second is returned.
  for (const std::string& line : log) {
    if (line.starts_with(prefix) && skip-- == 0) return line.substr(prefix.size());
  }
  return "(not logged)";
}

TEST_F(RunObserverTest, ACompletedRunKeepsItsIdentifiersFilesVersionsAndSkips) {
  folder_.Write("boot.hex", {MakeHexRecord(kRecordData, 0x4000, "01020304"), ":00000001FF"});
  folder_.Write("keyb0.hex", {MakeHexRecord(kRecordData, 0x0000, "1122"), ":00000001FF"});
  folder_.Write("p.svf", {"STATE RESET IDLE;"});
  Script({"rem the facts", "PB boot.hex", "D0", "P0 keyb0.hex", "V0 0105", "T5 0102", "P5 p.svf",
          "V5 0102", "T4 0200", "D4", "UV 0417", "P0 keyb0.hex"});
  sim::DeviceOptions device;
  device.identifier = 0x1234;
  device.bootChecksum = 0x1111;  // shown plus A000
  device.keyboardId = "7C";
  // Selector 5 holds 0102, as "T5 0102" expects, so Auto skips prom2. Selector 4 holds 0100 while
  // the script has 0200, so prom1's version differs.
  device.versions = {{'5', "0102"}, {'4', "0100"}};
  ASSERT_NO_FATAL_FAILURE(StartWiredDevice(device));
  panel_.autoMode = true;
  MakeObserved();
  Start();
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(panel_.ended, std::vector<bool>{true});
  // Finish is called before the facts and files are read. The last test shows that every warning
  // has been posted once it returns.
  observer_->Finish();

  const RunFacts& facts = observer_->LastRun();
  EXPECT_TRUE(facts.ended);
  EXPECT_EQ(facts.outcome, RunOutcome::Completed);
  EXPECT_EQ(facts.port, "COM1");
  EXPECT_EQ(facts.device, device_->SlavePath());
  EXPECT_EQ(facts.script, folder_.Path() + "script.ini");
  EXPECT_EQ(facts.deviceId, "1234");
  EXPECT_EQ(facts.bootChecksum, "B111");
  EXPECT_EQ(facts.keyboardId, "7C");
  // The PROM IDs are the text of the second "ID Number : " log line.
  EXPECT_EQ(facts.promIds, LoggedAfter(panel_.log, "ID Number : ", 1));
  EXPECT_EQ(facts.error, "");
  EXPECT_GT(facts.seconds, 0);

  // Each file the script names, once, read and checked before the first command: the effect
  // file of PROM 2 too, whose lines Auto left out later.
  ASSERT_EQ(facts.files.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Files appear in the order first named. keyb0.hex is named twice yet listed once, since the
    // size is 3.
    const std::string path = folder_.Path() + std::array{"boot.hex", "keyb0.hex", "p.svf"}[i];
    EXPECT_EQ(facts.files[i].path, path);
    const FileDigest& digest = facts.files[i].digest.get();
    EXPECT_TRUE(digest.read);
    EXPECT_EQ(digest.size, static_cast<int64_t>(std::filesystem::file_size(path)));
    EXPECT_EQ(digest.sha256, Sha256(path));
  }

  // What the device was told and asked, as its own transcript has it.
  const std::vector<std::string> commands = device_->Record().commands;
  const auto sent = [&](const std::string& command) {
    return std::count(commands.begin(), commands.end(), command);
  };
  // Auto left out P5 and V5 entirely, while each version read was sent once.
  EXPECT_EQ(sent("P5"), 0);
  EXPECT_EQ(sent("V5"), 0);
  EXPECT_EQ(sent("T5"), 1);
  EXPECT_EQ(sent("T4"), 1);
  // Components appear in order of first mention: boot, keyb0, prom2 (T5 comes before T4), prom1,
  // general.
  ASSERT_EQ(facts.components.size(), 5u);
  const ComponentFacts& boot = facts.components[0];
  EXPECT_EQ(boot.component, "boot");
  EXPECT_EQ(boot.state, ComponentState::Written);
  const ComponentFacts& keyb0 = facts.components[1];
  EXPECT_EQ(keyb0.component, "keyb0");
  EXPECT_EQ(keyb0.state, ComponentState::Written);  // its version too
  EXPECT_EQ(keyb0.versionWritten, "0105");
  const ComponentFacts& prom2 = facts.components[2];
  EXPECT_EQ(prom2.component, "prom2");
  EXPECT_EQ(prom2.state, ComponentState::Skipped);
  EXPECT_EQ(prom2.skipped, SkipReason::Auto);
  EXPECT_EQ(prom2.versionRead, "0102");
  const ComponentFacts& prom1 = facts.components[3];
  EXPECT_EQ(prom1.component, "prom1");
  EXPECT_EQ(prom1.state, ComponentState::Untouched);  // read, and not the script's
  EXPECT_EQ(prom1.versionRead, "0100");
  const ComponentFacts& general = facts.components[4];
  EXPECT_EQ(general.component, "general");
  EXPECT_EQ(general.state, ComponentState::VersionWritten);
  EXPECT_EQ(general.versionWritten, "0417");
  for (const ComponentFacts& c : facts.components) EXPECT_GT(c.seconds, 0) << c.component;

  // The record: the setting, every status line in order with its time, the files, the summary.
  const std::string record = OnlyRecord();
  EXPECT_EQ(Field(record, "version"), facts.version);
  EXPECT_EQ(Field(record, "port"), "COM1");
  EXPECT_EQ(Field(record, "mode"), "Auto");
  EXPECT_EQ(Field(record, "speed"), "Fast");
  EXPECT_EQ(Field(record, "folder"), folder_.Path());
  EXPECT_EQ(Field(record, "script"), facts.script);
  EXPECT_EQ(Tagged(record, "log"), RunLog());
  std::vector<std::string> fileLines;
  for (const LoadedFile& file : facts.files) {
    fileLines.push_back(FileText(file.path, file.digest.get()) + " (found in the data folder)");
  }
  EXPECT_EQ(Tagged(record, "file"), fileLines);
  // The two lines left out are P5 and V5.
  EXPECT_EQ(Tagged(record, "skip"),
            std::vector<std::string>{"prom2 (Auto: version matched), 2 lines left out"});
  EXPECT_EQ(
      Tagged(record, "version"),
      (std::vector<std::string>{"keyb0 written 0105", "prom2 read 0102, as the script has it",
                                "prom1 read 0100, the script has 0200", "general written 0417"}));
  // The boot area's way, step by step as the device confirmed it.
  std::vector<std::string> bootStates;
  for (const std::string& line : Tagged(record, "state")) {
    if (line.starts_with("boot ")) bootStates.push_back(line);
  }
  EXPECT_EQ(bootStates, (std::vector<std::string>{"boot partial", "boot erased", "boot partial",
                                                  "boot written"}));
  EXPECT_EQ(Tagged(record, "port"),
            std::vector<std::string>{"opened " + device_->SlavePath() + " at 57600 bit/s"});
  // Lines without " ms  " are header or summary lines and are skipped. Timed lines must never go
  // back in time.
  int64_t previous = -1;
  for (const std::string& line : Lines(record)) {
    const size_t ms = line.find(" ms  ");
    if (ms == std::string::npos) continue;
    const int64_t time = std::stoll(line.substr(0, ms));
    EXPECT_GE(time, previous) << line;
    previous = time;
  }
  EXPECT_EQ(Field(record, "device ID"), "1234");
  EXPECT_EQ(Field(record, "boot checksum"), "B111");
  EXPECT_EQ(Field(record, "keyboard ID"), "7C");
  EXPECT_EQ(Field(record, "PROM IDs"), facts.promIds);
  EXPECT_EQ(Field(record, "holds"),
            "boot written, keyb0 written, prom2 skipped (version matched), prom1 untouched, general "
            "version-written");
  EXPECT_EQ(Field(record, "verdict"), "PASSED");
  EXPECT_EQ(Field(record, "outcome"), "completed");
  EXPECT_EQ(Field(record, "error"), "-");

  // The report holds the same facts.
  const QJsonObject report = ReadBack(facts, 0);
  EXPECT_EQ(report["outcome"].toString(), "completed");
  EXPECT_EQ(report["exit_status"].toInt(), 0);
  EXPECT_EQ(report["device_id"].toString(), "1234");
  EXPECT_EQ(report["boot_checksum"].toString(), "B111");
  EXPECT_EQ(report["keyboard_id"].toString(), "7C");
  EXPECT_EQ(report["mode"].toString(), "auto");
  EXPECT_EQ(report["speed"].toString(), "fast");
  EXPECT_TRUE(report["error"].isNull());
  EXPECT_EQ(report["verdict"].toString(), "passed");
  // Eleven of the script's twelve lines count; the rem line does not.
  EXPECT_EQ(report["script_commands"].toInt(), 11);
  EXPECT_TRUE(report["error_line"].isNull());
  const QJsonArray files = report["files"].toArray();
  ASSERT_EQ(files.size(), 3);
  EXPECT_EQ(files[1].toObject()["sha256"].toString().toStdString(),
            facts.files[1].digest.get().sha256);
  EXPECT_EQ(files[1].toObject()["size"].toInteger(), facts.files[1].digest.get().size);
  const QJsonArray components = report["components"].toArray();
  ASSERT_EQ(components.size(), 5);
  EXPECT_EQ(components[2].toObject()["state"].toString(), "skipped");
  EXPECT_EQ(components[2].toObject()["reason"].toString(), "auto");
  EXPECT_EQ(components[2].toObject()["version_read"].toString(), "0102");
  EXPECT_TRUE(components[2].toObject()["version_written"].isNull());
  // Absent and null differ: boot's entry has no reason key at all, while prom2 carries
  // version_written as null.
  EXPECT_FALSE(components[0].toObject().contains("reason"));
}

// The trace holds every byte the program sent and received, in order, as the device itself read
// and wrote them; both speeds of a slow transfer included.
TEST_F(RunObserverTest, TheTraceHoldsTheWireByteForByte) {
  folder_.Write("boot.hex", {MakeHexRecord(kRecordData, 0x4000, "1B000D0A"), ":00000001FF"});
  folder_.Write("p.svf", EffectFile("PROM 1", 8, 5));
  Script({"PB boot.hex", "P4 p.svf", "T3 0105", "RS"});
  sim::DeviceOptions device;
  device.versions = {{'3', "0105"}};
  ASSERT_NO_FATAL_FAILURE(StartWiredDevice(device));
  // A slow transfer switches the port speed, which the trace's events show below.
  panel_.slow = true;
  MakeObserved();
  Start();
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(panel_.ended, std::vector<bool>{true}) << panel_.log.back();
  // The port closes on the idle step after the run: the trace's last event.
  ASSERT_TRUE(RunUntil([&] {
    observer_->Finish();
    return Read(TracePath()).ends_with(" * close\n");
  }));
  const sim::LinkRecord wire = device_->Record();
  ASSERT_FALSE(wire.received.empty());
  const std::string trace = Read(TracePath());
  // The received side must match exactly; the sent side is compared through ReceivedAsWritten
  // instead of equality.
  EXPECT_EQ(TraceBytes(trace, '>'), Escaped(wire.received));
  EXPECT_TRUE(ReceivedAsWritten(TraceBytes(trace, '<'), Escaped(wire.sent)));
  std::vector<std::string> events;
  for (const std::string& line : Lines(trace)) {
    // Event lines carry '*' in column 13, where data lines carry '>' or '<'.
    if (line.size() > 15 && line[13] == '*') events.push_back(line.substr(15));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"open " + device_->SlavePath() + " 57600",
                                              "speed 19200", "speed 57600", "close"}));
  EXPECT_NE(trace.find("\\r\\n"), std::string::npos);  // the HEX lines' ends, escaped
  EXPECT_NE(trace.find("\\e"), std::string::npos);     // the data blocks' go-ahead
}

TEST_F(RunObserverTest, AnErrorKeepsItsTextAndTheScriptLineItCameFrom) {
  folder_.Write("boot.hex", {MakeHexRecord(kRecordData, 0x4000, "01020304"), ":00000001FF"});
  struct Case {
    std::vector<std::string> script;
    sim::FailRule failure;
    bool fail;
    std::string message;
    int line;
    std::string text;
  } cases[] = {
      {{"RS", "rem", "PB boot.hex"},
       {sim::FailPoint::Checksum, 0},
       true,
       "Checksum Error",
       3,
       "PB boot.hex"},
      {{"RS", "", "bogus"}, {}, false, "Syntax Error in script file line : 3", 3, "bogus"},
      {{"V3 0105"},
       {sim::FailPoint::WriteVersion, 0},
       true,
       "Error while writing version number !!!",
       1,
       "V3 0105"},
      {{"RS"}, {sim::FailPoint::DeviceType, 0}, true, "Bad type of device !!!", 0, "SYN"},
  };
  for (const Case& c : cases) {
    // The panel is reset so each case's log and end flags start empty.
    panel_ = RecordingPanel();
    Script(c.script);
    sim::DeviceOptions device;
    if (c.fail) device.failures = {c.failure};
    ASSERT_NO_FATAL_FAILURE(StartWiredDevice(device));
    MakeObserved();
    Start();
    ASSERT_TRUE(RunToEnd()) << c.message;
    observer_->Finish();
    const RunFacts& facts = observer_->LastRun();
    EXPECT_EQ(facts.outcome, RunOutcome::Error) << c.message;
    EXPECT_EQ(facts.error, c.message);
    EXPECT_EQ(facts.errorLine, c.line) << c.message;
    EXPECT_EQ(facts.errorText, c.text) << c.message;
    const QJsonObject report = ReadBack(facts, 1);
    EXPECT_EQ(report["outcome"].toString(), "error");
    EXPECT_EQ(report["error"].toString().toStdString(), c.message);
    // A line number of 0 becomes null in the report.
    if (c.line > 0) {
      EXPECT_EQ(report["error_line"].toInt(), c.line);
    } else {
      EXPECT_TRUE(report["error_line"].isNull());
    }
    EXPECT_EQ(report["exit_status"].toInt(), 1);
    const std::string record = NewRecord();
    EXPECT_EQ(Field(record, "outcome"), "error");
    EXPECT_EQ(Field(record, "error"), c.message);
    // With no line number, the record's "error line" holds the text alone.
    EXPECT_EQ(Field(record, "error line"),
              c.line > 0 ? std::to_string(c.line) + ": " + c.text : c.text);
    // The sequencer goes before its observer, and the device last, as in TearDown.
    sequencer_.reset();
    observer_.reset();
    device_.reset();
  }
  // Four runs, four distinct files, although runs in one second share the start of their names.
  EXPECT_EQ(RecordFiles().size(), std::size(cases));  // a record each, none overwritten
}

TEST_F(RunObserverTest, AMissingScriptIsARecordedError) {
  MakeObserved();
  Start();  // script.ini was never written
  ASSERT_TRUE(RunToEnd());
  observer_->Finish();
  const RunFacts& facts = observer_->LastRun();
  EXPECT_EQ(facts.outcome, RunOutcome::Error);
  // The message is the script's full path followed by the text.
  EXPECT_EQ(facts.error, folder_.Path() + "script.ini File not found !!!");
  EXPECT_EQ(facts.errorLine, 0);
  EXPECT_EQ(facts.device, "");  // the port was never opened
  EXPECT_EQ(Field(OnlyRecord(), "outcome"), "error");
}

// A stop is a stop, unless its owner names a reason; an error reported before the stop stays
// the outcome.
TEST_F(RunObserverTest, AStopEndsTheRunWithTheOutcomeItsOwnerNames) {
  struct Case {
    std::optional<RunOutcome> cause;
    std::string message;
    RunOutcome outcome;
    std::string name;
    int status;
  } cases[] = {
      {std::nullopt, "", RunOutcome::Stopped, "stopped", 1},
      {RunOutcome::Timeout, "time-out after 0.5 s", RunOutcome::Timeout, "timeout", 3},
      {RunOutcome::Interrupted, "", RunOutcome::Interrupted, "interrupted", 130},
  };
  // The script is written once and serves every case.
  Script({"RS"});
  for (const Case& c : cases) {
    panel_ = RecordingPanel();
    sim::DeviceOptions silent;
    // A silent device never answers, so the run waits at the handshake until STOP.
    silent.silent = true;
    ASSERT_NO_FATAL_FAILURE(StartWiredDevice(silent));
    MakeObserved();
    Start();
    // STOP once the port's opening has reached the GUI thread: the report names the device.
    ASSERT_TRUE(
        RunUntil([&] { return Logged(kHandshake) && !observer_->LastRun().device.empty(); }));
    // The cause is set before STOP; without one the outcome is plain Stopped.
    if (c.cause) observer_->StopCause(*c.cause, c.message);
    sequencer_->StartClick();  // STOP
    observer_->Finish();
    const RunFacts& facts = observer_->LastRun();
    EXPECT_TRUE(facts.ended) << c.name;
    EXPECT_EQ(facts.outcome, c.outcome) << c.name;
    EXPECT_EQ(facts.error, c.message) << c.name;
    const QJsonObject report = ReadBack(facts, c.status);
    EXPECT_EQ(report["outcome"].toString().toStdString(), c.name);
    EXPECT_EQ(report["exit_status"].toInt(), c.status);
    EXPECT_EQ(report["device"].toString().toStdString(), device_->SlavePath());
    // The device never answered, so no device ID was gathered.
    EXPECT_TRUE(report["device_id"].isNull());
    if (c.message.empty()) {
      EXPECT_TRUE(report["error"].isNull()) << c.name;
    } else {
      EXPECT_EQ(report["error"].toString().toStdString(), c.message);
    }
    const std::string record = NewRecord();
    EXPECT_EQ(Field(record, "outcome"), c.name);
    sequencer_.reset();
    observer_.reset();
    device_.reset();
  }
}

// A pulled adapter: the port goes away mid-transfer, the next opening fails, the operator stops.
TEST_F(RunObserverTest, APulledAdapterIsInTheRecordAndTheTrace) {
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i) lines.push_back(MakeHexRecord(kRecordData, 0x4000 + 4 * i, "0102"));
  folder_.Write("boot.hex", lines);
  Script({"PB boot.hex"});
  sim::DeviceOptions device;
  // The device hangs up part way through the boot file's lines.
  device.hangUpAtLine = 5;
  ASSERT_NO_FATAL_FAILURE(StartWiredDevice(device));
  const std::string gone = folder_.Path() + "ttyUSB0";
  // Once the device has hung up, the port resolves to a path that does not exist, so reopening
  // fails.
  resolvePort_ = [device = device_.get(), path = device_->SlavePath(), gone](unsigned) {
    return device->HungUp() ? gone : path;
  };
  MakeObserved();
  panel_.whileLinkErrorShown = [&] { sequencer_->StartClick(); };  // STOP at the box
  Start();
  ASSERT_TRUE(RunUntil([&] { return !panel_.ended.empty(); }, 15s)) << panel_.log.back();
  observer_->Finish();
  EXPECT_EQ(observer_->LastRun().outcome, RunOutcome::Stopped);
  const std::string record = OnlyRecord();
  const std::vector<std::string> port = Tagged(record, "port");
  // Three port events: the opening, the loss and the failed reopening.
  ASSERT_EQ(port.size(), 3u) << record;
  EXPECT_EQ(port[0], "opened " + device_->SlavePath() + " at 57600 bit/s");
  EXPECT_EQ(port[1], device_->SlavePath() + " went away");
  EXPECT_TRUE(port[2].starts_with("cannot open " + gone + ": ")) << port[2];
  const std::string trace = Read(TracePath());
  EXPECT_NE(trace.find(" * lost\n"), std::string::npos);
  EXPECT_NE(trace.find(" * open failed " + gone + ": "), std::string::npos);
}

TEST_F(RunObserverTest, ManualSkipsAreKeptForComponentsTheScriptHas) {
  folder_.Write("p.svf", {"STATE RESET IDLE;"});
  Script({"P4 p.svf", "V4 0200", "RS"});
  ASSERT_NO_FATAL_FAILURE(StartWiredDevice());
  // Only prom2 is ticked, while the script's P4 and V4 lines belong to prom1, so prom1 is skipped
  // by hand.
  panel_.selection = {.keyb = false, .prom1 = false, .prom2 = true};
  MakeObserved();
  Start();
  ASSERT_TRUE(RunToEnd());
  observer_->Finish();
  const RunFacts& facts = observer_->LastRun();
  ASSERT_EQ(facts.components.size(), 1u);  // no line of the keyboard: nothing to say of it
  EXPECT_EQ(facts.components[0].component, "prom1");
  EXPECT_EQ(facts.components[0].skipped, SkipReason::Manual);
  // Unlike the Auto skip above, whose file was still read, the manually skipped line's file is not
  // among the files.
  EXPECT_TRUE(facts.files.empty());
  const std::string record = OnlyRecord();
  EXPECT_EQ(Field(record, "mode"), "Manual: prom2 ticked");
  EXPECT_EQ(Tagged(record, "skip"),
            std::vector<std::string>{"prom1 (Manual: not ticked), 2 lines left out"});
  EXPECT_EQ(ReadBack(facts, 0)["components"].toArray()[0].toObject()["reason"].toString(),
            "manual");
}

// A run that waits is on disk already, line by line: a program killed now leaves its record.
TEST_F(RunObserverTest, TheRecordIsWrittenAsTheRunGoes) {
  Script({"RS"});
  sim::DeviceOptions silent;
  silent.silent = true;
  ASSERT_NO_FATAL_FAILURE(StartWiredDevice(silent));
  MakeObserved();
  Start();
  ASSERT_TRUE(RunUntil([&] {
    const std::vector<std::string> files = RecordFiles();
    return files.size() == 1 && Tagged(Read(folder_.Path() + "runs/" + files[0]), "log") ==
                                    std::vector<std::string>{kHandshake};
  }));
  EXPECT_EQ(sequencer_->RunState(), RunSequencer::Working);  // still waiting for the device
  // The summary is not written yet, so there is no outcome line.
  EXPECT_EQ(Field(OnlyRecord(), "outcome"), "(none)");
}

TEST_F(RunObserverTest, FoldersThatCannotBeWrittenCostOneWarningEachAndNoRun) {
  // A plain file where a folder is needed blocks both the record folder and the trace's folder.
  folder_.Write("plain-file", {"not a folder"});
  RecordOptions options;
  options.recordDir = folder_.Path() + "plain-file/runs";
  options.traceFile = folder_.Path() + "plain-file/trace.txt";
  Script({"RS"});
  ASSERT_NO_FATAL_FAILURE(StartWiredDevice());
  MakeObserved(options);
  // Two runs yet two warnings in all: each folder warns once, not once per run.
  for (int run = 0; run < 2; ++run) {
    panel_.ended.clear();
    sequencer_->StartClick();
    if (run == 0) sequencer_->Start();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(panel_.ended, std::vector<bool>{true});
    ASSERT_TRUE(RunUntil([&] { return sequencer_->RunState() == RunSequencer::Idle; }));
  }
  // Every failure has been met and its warning posted to this thread once the writer is done.
  observer_->Finish();
  // Delivers the warnings posted to this thread, so warnings_ is complete.
  QCoreApplication::processEvents();
  ASSERT_EQ(warnings_.size(), 2u);
  const std::string both = warnings_[0] + "\n" + warnings_[1];
  EXPECT_NE(both.find("cannot create the folder " + folder_.Path() + "plain-file/runs"),
            std::string::npos)
      << both;
  // The newline pins the end of the path, so this matches the plain-file folder itself and not the
  // start of plain-file/runs; only the first warning can end that way.
  EXPECT_NE(both.find("cannot create the folder " + folder_.Path() + "plain-file\n"),
            std::string::npos)
      << both;
  // The run itself completes even though nothing could be recorded.
  EXPECT_EQ(observer_->LastRun().outcome, RunOutcome::Completed);
}

}  // namespace
