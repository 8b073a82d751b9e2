// The account of a run takes the device's identifiers from the sequencer's typed calls alone:
// status lines that read like them, whatever they say, change nothing in the facts, the record
// or the report.

#include <gtest/gtest.h>

#include "observer_fixture.h"
#include "record/runreport.h"

namespace {

class TypedFactsTest : public ObserverFixture {
 protected:
  void SetUp() override {
    observer_ = std::make_unique<RunObserver>(
        DefaultOptions(), [this](const std::string& problem) { warnings_.push_back(problem); });
    Script({"RS"});
  }
  RunSetup FolderSetup() const {
    RunSetup setup;
    setup.scriptPath = folder_.Path() + "script.ini";
    setup.programFolder = folder_.Path();
    return setup;
  }
};

TEST_F(TypedFactsTest, IdentifiersComeFromTheTypedCallsNotFromTheLog) {
  RunObserver& observer = *observer_;
  observer.DeviceIdentified("1111", "2222");  // before the run: no run's fact
  observer.RunStarted(FolderSetup());
  // Lines worded as the managers word their identifiers, with other values.
  for (const char* line : {"Verify Device Type", "Boot Checksum : FFFF", "Device ID : EEEE",
                           "ID Number : 99", "ID Number : 0123456789ABCDEF"}) {
    observer.StatusLine(line);
  }
  observer.DeviceAnswered();
  observer.DeviceIdentified("0417", "0A1B");
  observer.KeyboardIdentified("5A");
  observer.PromsIdentified("F5046093F5057093");
  observer.ComponentReached('0', ComponentStep::Verified, {});
  observer.RunEnded(RunEndKind::Completed);
  observer.DeviceIdentified("3333", "4444");  // after the run: no longer its fact
  observer.KeyboardIdentified("77");
  observer.Finish();

  const RunFacts& facts = observer.LastRun();
  EXPECT_EQ(facts.deviceId, "0417");
  EXPECT_EQ(facts.bootChecksum, "0A1B");
  EXPECT_EQ(facts.keyboardId, "5A");
  EXPECT_EQ(facts.promIds, "F5046093F5057093");

  const std::string record = OnlyRecord();
  EXPECT_EQ(Field(record, "device ID"), "0417");
  EXPECT_EQ(Field(record, "boot checksum"), "0A1B");
  EXPECT_EQ(Field(record, "keyboard ID"), "5A");
  EXPECT_EQ(Field(record, "PROM IDs"), "F5046093F5057093");
  // The status lines are kept as the operator saw them.
  EXPECT_EQ(
      Tagged(record, "log"),
      (std::vector<std::string>{"Verify Device Type", "Boot Checksum : FFFF", "Device ID : EEEE",
                                "ID Number : 99", "ID Number : 0123456789ABCDEF"}));

  const QJsonObject report = RunReport(facts, 0);
  EXPECT_EQ(report["device_id"].toString(), "0417");
  EXPECT_EQ(report["boot_checksum"].toString(), "0A1B");
  EXPECT_EQ(report["keyboard_id"].toString(), "5A");
  EXPECT_EQ(report["prom_ids"].toString(), "F5046093F5057093");
  EXPECT_TRUE(warnings_.empty());
}

}  // namespace
