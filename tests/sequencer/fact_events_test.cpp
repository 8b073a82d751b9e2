// What the device confirmed reaches the sequencer's listener as typed calls, each once the device
// has answered, never when a command merely went out: against the simulated device, whole runs
// and runs that the device cuts short at each step.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "hex/hex.h"
#include "sequencer_fixture.h"
#include "sim/jtagchain.h"
#include "support/time_limit.h"

namespace {

using namespace std::chrono_literals;

// Keeps the typed facts as short texts, in order, with the lines they came with.
class FactListener final : public RunListener {
 public:
  std::vector<std::string> facts;

  void DeviceAnswered() override { facts.push_back("answered"); }
  void DeviceIdentified(const std::string& id, const std::string& bootChecksum) override {
    facts.push_back("device " + id + " " + bootChecksum);
  }
  void KeyboardIdentified(const std::string& id) override { facts.push_back("keyboard " + id); }
  void PromsIdentified(const std::string& ids) override { facts.push_back("proms " + ids); }
  void ComponentReached(char component, ComponentStep step, const std::string& text) override {
    const std::string name = component == kNoComponent ? "general" : std::string(1, component);
    facts.push_back(name + " " + StepName(step) + (text.empty() ? "" : " " + text));
  }
  void LineOffered(int, const std::string& line) override { facts.push_back("| " + line); }

  void RunStarted(const RunSetup&) override {}
  void StatusLine(const std::string&) override {}
  void ScriptLoaded(const std::vector<std::string>&, int) override {}
  void DataFileRead(const std::string&, FileSource) override {}
  void LineTaken() override {}
  void LineDone(const std::string&) override {}
  void ComponentSkipped(int32_t, SkipReason, int) override {}
  void ErrorReported(const std::string&) override {}
  void RunEnded(RunEndKind) override {}
  void TextSent(const std::string&, std::chrono::steady_clock::time_point) override {}
  void TextReceived(const std::string&, std::chrono::steady_clock::time_point) override {}
  void PortEvent(const LinkEvent&) override {}

 private:
  static std::string StepName(ComponentStep step) {
    switch (step) {
      case ComponentStep::WriteAsked: return "asked";
      case ComponentStep::WriteRefused: return "refused";
      case ComponentStep::EraseBegun: return "erase";
      case ComponentStep::Erased: return "erased";
      case ComponentStep::UploadBegun: return "begun";
      case ComponentStep::UploadDone: return "uploaded";
      case ComponentStep::Verified: return "verified";
      case ComponentStep::VersionRead: return "read";
      case ComponentStep::VersionWritten: return "written";
    }
    return "?";
  }
};

class FactEventsTest : public SequencerFixture {
 protected:
  // The pause after a PROM's command need not take its real second here.
  void SetUp() override { clock_ = FasterMilliseconds(100); }
  void WriteFiles() {
    folder_.Write("boot.hex", {MakeHexRecord(kRecordData, 0x4000, "01020304"), ":00000001FF"});
    folder_.Write("keyb0.hex", {MakeHexRecord(kRecordData, 0x0000, "1122"), ":00000001FF"});
    folder_.Write("p.svf", {"STATE RESET IDLE;"});
  }
  // Runs the script to its end against a device with `options`; gives the facts.
  std::vector<std::string> FactsOfRun(const std::vector<std::string>& script,
                                      sim::DeviceOptions options) {
    WriteFiles();
    Script(script);
    options.callIntervalMs = 10;  // the run need not wait long for the call
    StartDevice(options);
    if (HasFatalFailure()) return {};
    MakeSequencer();
    listener_ = FactListener();
    sequencer_->SetListener(&listener_);
    Start();
    EXPECT_TRUE(RunToEnd());
    sequencer_->SetListener(nullptr);
    return listener_.facts;
  }

  // The PROM identifiers as the log shows them: the chain's two IDCODEs, high byte first.
  static std::string PromIds() {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIX64, sim::JtagChain::ChainIdCode());
    return text;
  }

  TimeLimit limit_{60s};
  FactListener listener_;
};

TEST_F(FactEventsTest, AWholeRunReportsEachFactWithTheLineItCameFrom) {
  sim::DeviceOptions device;
  device.identifier = 0x0417;
  device.bootChecksum = 0x6A1B;  // shown plus A000
  device.keyboardId = "7C";
  const std::vector<std::string> facts = FactsOfRun({"PB boot.hex", "D0", "P0 keyb0.hex", "V0 0105",
                                                     "T0 0105", "P4 p.svf", "D5", "UV 0417", "RS"},
                                                    device);
  EXPECT_EQ(panel_.ended, std::vector<bool>{true});
  // Each line with what the device confirmed while it was carried out.
  const std::vector<std::vector<std::string>> byLine = {
      {"| SYN", "answered", "device 0417 0A1B"},
      {"| PB boot.hex", "B asked", "B erase", "B erased", "B begun", "B uploaded", "B verified"},
      {"| D0", "keyboard 7C"},
      {"| P0 keyb0.hex", "0 asked", "0 erase", "0 erased", "0 begun", "0 uploaded", "0 verified"},
      {"| V0 0105", "0 written 0105"},
      {"| T0 0105", "0 read 0105"},
      {"| P4 p.svf", "4 asked", "4 erase", "4 uploaded", "4 verified"},
      {"| D5", "proms " + PromIds()},
      {"| UV 0417", "general written 0417"},
      {"| RS"},
      {"| FI"},
  };
  std::vector<std::string> expected;
  for (const auto& line : byLine) expected.insert(expected.end(), line.begin(), line.end());
  EXPECT_EQ(facts, expected);
  // The operator's texts say the same in words, and stay as they were.
  for (const char* line :
       {"Verify Device Type", "Boot Checksum : 0A1B", "Device ID : 0417", "ID Number : 7C"}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  EXPECT_TRUE(Logged("ID Number : " + PromIds()));
}

// A step is reported once the device has confirmed it (or, for the command that changes the
// component, once it went out): a refusal or a failure at any point leaves that step and every
// later one of the component unreported, and an "I" to the command says it did nothing.
TEST_F(FactEventsTest, AStepTheDeviceDidNotConfirmIsNotReported) {
  using sim::FailPoint;
  struct Case {
    const char* name;
    std::string line;
    sim::DeviceOptions device;
    std::vector<std::string> facts;  // after the handshake's, up to the error
  };
  const auto failing = [](FailPoint point, int line = 0) {
    sim::DeviceOptions options;
    options.failures.push_back({point, line});
    return options;
  };
  const auto refusing = [](const std::string& command) {
    sim::DeviceOptions options;
    options.unknownCommands.insert(command);
    return options;
  };
  const std::vector<Case> cases = {
      {"command refused", "P0 keyb0.hex", refusing("P0"), {"0 asked", "0 refused"}},
      {"erase failed", "P0 keyb0.hex", failing(FailPoint::Erase), {"0 asked", "0 erase"}},
      {"line not written", "PB boot.hex", failing(FailPoint::Line, 2),
       {"B asked", "B erase", "B erased", "B begun"}},
      {"wrong sum", "P0 keyb0.hex", failing(FailPoint::Checksum),
       {"0 asked", "0 erase", "0 erased", "0 begun", "0 uploaded"}},
      {"PROM refused", "P5 p.svf", refusing("P5"), {"5 asked", "5 refused"}},
      {"statement failed", "P5 p.svf", failing(FailPoint::Record, 1), {"5 asked", "5 erase"}},
      {"end record failed", "P5 p.svf", failing(FailPoint::Record, 2),
       {"5 asked", "5 erase", "5 uploaded"}},
      {"version not written", "V3 0105", failing(FailPoint::WriteVersion), {}},
      {"version not read", "T3 0105", failing(FailPoint::ReadVersion), {}},
      {"identification refused", "D1", refusing("D1"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel_ = RecordingPanel();
    std::vector<std::string> expected = {"| SYN", "answered", "device 0417 0A1B", "| " + c.line};
    expected.insert(expected.end(), c.facts.begin(), c.facts.end());
    EXPECT_EQ(FactsOfRun({c.line}, c.device), expected);
    EXPECT_EQ(panel_.ended, std::vector<bool>{false});
    sequencer_.reset();
  }

  // A device that turns down every type offer answered the call but was never identified.
  panel_ = RecordingPanel();
  EXPECT_EQ(FactsOfRun({"RS"}, failing(FailPoint::DeviceType)),
            (std::vector<std::string>{"| SYN", "answered"}));
  EXPECT_EQ(panel_.ended, std::vector<bool>{false});
}

}  // namespace
