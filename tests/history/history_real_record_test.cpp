// Records the record writer made of real runs (the sequencer, the link and the simulated
// device), imported: each gives the run its own facts give, whatever lines the run added.

#include "hex/hex.h"
#include "history/fromfacts.h"
#include "history/recordparse.h"
#include "history/runjson.h"
#include "history_fixture.h"
#include "record/observer_fixture.h"

namespace {

// Each case runs the sequencer against a simulated device until it ends, then parses the record
// the observer wrote and compares it through RunJson with the run built straight from the
// observer's last facts. The file and component counts make sure the two sides are not simply both
// empty.
class RealRecordTest : public ObserverFixture {};

TEST_F(RealRecordTest, GivesTheRunItsFactsGiveForEachWayItEnds) {
  folder_.Write("boot.hex", {MakeHexRecord(kRecordData, 0x4000, "01020304"), ":00000001FF"});
  folder_.Write("keyb0.hex", {MakeHexRecord(kRecordData, 0x0000, "1122"), ":00000001FF"});
  folder_.Write("p.svf", {"STATE RESET IDLE;"});
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<sim::FailRule> failures;
    bool autoMode;
    size_t files;  // loaded, as the record lists them
    size_t components;
  } cases[] = {
      {"completed, a PROM skipped",
       {"rem the facts", "PB boot.hex", "D0", "P0 keyb0.hex", "V0 0105", "T5 0102", "P5 p.svf",
        "V5 0102", "T4 0200", "D4", "UV 0417"},
       {},
       true,
       3,
       5},
      {"an upload refused",
       {"RS", "rem", "PB boot.hex", "P0 keyb0.hex"},
       {{sim::FailPoint::Checksum, 0}},
       false,
       2,
       2},
      {"the wrong device", {"RS"}, {{sim::FailPoint::DeviceType, 0}}, false, 0, 0},
      {"nothing written", {"rem only a comment"}, {}, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh panel, and the sequencer, observer and device are reset at the
    // end of the loop, so no state from one case reaches the next.
    panel_ = RecordingPanel();
    panel_.autoMode = c.autoMode;
    Script(c.script);
    sim::DeviceOptions device;
    // The simulated device gives version 0102 for '5', the value that the first script's T5 and V5
    // lines name.
    device.versions = {{'5', "0102"}};
    device.failures = c.failures;
    ASSERT_NO_FATAL_FAILURE(StartWiredDevice(device));
    MakeObserved();
    Start();
    ASSERT_TRUE(RunToEnd()) << c.name;
    observer_->Finish();
    const std::string record = NewRecord();
    // Both sides get the host station9, so any difference in RunJson comes from the record's
    // content.
    const Expected<HistoryRun> parsed = ParseRunRecord(record, "station9");
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
    const HistoryRun live = HistoryRunFromFacts(observer_->LastRun(), "", "station9");
    EXPECT_EQ(RunJson(*parsed), RunJson(live)) << c.name << "\n" << record;
    EXPECT_EQ(parsed->files.size(), c.files) << c.name;
    EXPECT_EQ(parsed->components.size(), c.components) << c.name;
    sequencer_.reset();
    observer_.reset();
    device_.reset();
  }
}

}  // namespace
