// Fuzz target for the whole run: the real run sequencer, its link and the four managers behind
// it, talking to a port that gives back whatever the fuzzer chooses. A fuzzed script runs, with
// reply bytes in fuzzed pieces, steps, clock jumps, STOP and START, and ports that will not open
// in between. Throughout, each run must end exactly once and the log must stay bounded;
// afterwards, once STOP has brought the sequencer back to idle, a known-good script against a
// well-behaved simulated device must complete, and no file handle may be left open.
//
// Input: FuzzedDataProvider picks the script lines (from a list, or arbitrary text), then one
// event after another until the input or the step budget runs out.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_files.h"
#include "hex/hex.h"
#include "sequencer/recording_panel.h"
#include "sequencer/runsequencer.h"
#include "sim/demofiles.h"
#include "sim/device.h"
#include "support/memory_port.h"
#include "support/temp_folder.h"

namespace {


constexpr const char* kIdleMessage = "Click on button START to begin program operation";
constexpr const char* kCompletedMessage = "Program operation completed";

// --- The program folder ---------------------------------------------------------------------

const TempFolder& Folder() {
  static const TempFolder folder;
  return folder;
}

void WriteProgramFolder() {
  const TempFolder& folder = Folder();
  folder.Write("boot.hex", {MakeHexRecord(kRecordData, 0x4000, "01020304"), ":00000001FF"});
  folder.Write("keyb0.hex", {MakeHexRecord(kRecordData, 0x0000, "1122"), ":00000001FF"});
  folder.Write("prom1.svf", EffectFile("PROM 1", 2, 5));
  WriteOddFiles(folder.Path());
}

// Script lines the fuzzer picks by number besides every command (kCommandLines): what only a
// script holds, and lines naming this folder's files.
constexpr const char* kScriptOnlyLines[] = {"rem a comment", "", "bogus", "P1 junk.hex",
                                            "P4 prom1.svf"};
// The known-good script of the final check.
const std::vector<std::string> kGoodScript = {"rem known good", "PB boot.hex", "P0 keyb0.hex",
                                              "V3 0105",        "T3 0105",     "P4 prom1.svf"};

constexpr size_t kMaxScriptLines = 6;
constexpr size_t kMaxLine = 80;
constexpr size_t kMaxPiece = 64;
constexpr int kMaxEvents = 400;
constexpr int kMaxSteps = 2000;
constexpr size_t kMaxLogLine = 1024;
constexpr size_t kMaxLogLinesPerRun = 64;

// --- The harness ----------------------------------------------------------------------------

class Harness {
 public:
  Harness() {
    SequencerSetup setup;
    setup.programFolder = Folder().Path();
    setup.scriptArgument = Folder().Path() + "script.ini";
    setup.clock = [this] { return now_ += tick_; };
    setup.resolvePort = [](unsigned) { return std::string("fake"); };
    setup.makePort = [this] { return std::make_unique<MemoryPort>(line_); };
    sequencer_ = std::make_unique<RunSequencer>(panel_, setup);
    sequencer_->RunStep();  // the idle look
  }

  RecordingPanel& Panel() { return panel_; }
  RunSequencer& Sequencer() { return *sequencer_; }
  bool Spent() const { return steps_ >= kMaxSteps; }

  void Arrive(const std::string& bytes) {
    std::lock_guard held(line_.lock);
    if (!line_.open || line_.port == nullptr) return;  // a closed port hears nothing
    line_.port->Deliver(bytes);
  }
  void Steps(int count) {
    for (int n = 0; n < count && !Spent(); ++n) {
      ++steps_;
      sequencer_->RunStep();
      Pump();
      CheckLog();
    }
  }
  // START when idle, STOP otherwise.
  void Click() {
    if (sequencer_->RunState() == RunSequencer::Idle) ++runs_;
    sequencer_->StartClick();
    CheckLog();
  }
  void Advance(uint32_t milliseconds) { now_ += milliseconds; }
  void SetTick(uint32_t tick) { tick_ = tick; }
  void SetOpenFails(bool fails) {
    std::lock_guard held(line_.lock);
    line_.refuseOpen = fails;
  }
  std::string TakeSent() {
    std::lock_guard held(line_.lock);
    return std::exchange(line_.sent, {});
  }
  bool PortOpen() {
    std::lock_guard held(line_.lock);
    return line_.open;
  }
  // Lets the worker read what is queued and the sequencer hear of it, briefly.
  void Pump() {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      QCoreApplication::processEvents();
      bool drained = false;
      {
        std::lock_guard held(line_.lock);
        drained = line_.toProgram.empty() || !line_.open;
      }
      if (drained || waited.elapsed() > 20) break;
    }
    QCoreApplication::processEvents();
  }

  // STOP, then steps until the idle step has run and the worker has closed the port.
  void BackToIdle() {
    if (sequencer_->RunState() != RunSequencer::Idle) Click();
    sequencer_->RunStep();
    QElapsedTimer waited;
    waited.start();
    while (PortOpen() && waited.elapsed() < 2000) Pump();
    if (PortOpen()) {
      // Whether the link was still asked to be active or its worker had not come to it tells a
      // fault of the sequencer from a slow machine.
      Fail("the idle sequencer closes the port",
           "state " + std::to_string(sequencer_->RunState()) +
               (sequencer_->Link().IsLinkActive() ? ", link active" : ", link inactive") +
               ", waited " + std::to_string(waited.elapsed()) + " ms\n" + Describe());
    }
    Require(sequencer_->RunState() == RunSequencer::Idle, "STOP brings the sequencer to idle");
    Require(!panel_.log.empty() && panel_.log.back() == kIdleMessage, "idle shows the idle text");
    Require(panel_.ended.size() == runs_, "every run that started ends exactly once");
  }

  // Runs the known-good script against a well-behaved device; true once it completed.
  bool RunKnownGood() {
    SetOpenFails(false);
    tick_ = 5;
    Folder().Write("script.ini", kGoodScript);
    TakeSent();
    const size_t ended = panel_.ended.size();
    const size_t logged = panel_.log.size();
    const size_t boxes = panel_.errorBoxes.size();
    sim::Device device;
    std::string heard;  // what the device received, for the report
    Click();
    QElapsedTimer waited;
    waited.start();
    for (int n = 0; panel_.ended.size() == ended && waited.elapsed() < 3000; ++n) {
      if (PortOpen()) {
        const std::string sent = TakeSent();
        heard += sent;
        std::string answer = device.FeedAll(sent);
        if (device.Calling() && n % 8 == 0) answer += device.Call();
        if (!answer.empty()) Arrive(answer);
      }
      sequencer_->RunStep();
      Pump();
    }
    knownGoodState_ = "state " + std::to_string(sequencer_->RunState()) +
                      (PortOpen() ? ", port open" : ", port closed") +
                      (sequencer_->Link().IsLinkActive() ? ", link active" : ", link inactive") +
                      (sequencer_->Link().TxPending() ? ", text pending" : "") + ", " +
                      std::to_string(panel_.linkErrors.size()) + " open errors; device heard";
    knownGoodState_ += " [" + heard.substr(0, 64) + "]";
    knownGoodState_ += device.Calling() ? ", device calling" : ", device past its call";
    // (The sequencer's own timer may have run an idle step since.)
    const auto runLog = panel_.log.begin() + static_cast<std::ptrdiff_t>(logged);
    return panel_.ended.size() == ended + 1 && panel_.ended.back() &&
           std::find(runLog, panel_.log.end(), kCompletedMessage) != panel_.log.end() &&
           panel_.errorBoxes.size() == boxes;
  }

  std::string Describe() const {
    std::string text = knownGoodState_ + "\n  log:";
    for (const std::string& line : panel_.log) text += "\n    " + line;
    for (const std::string& box : panel_.errorBoxes) text += "\n  box: " + box;
    return text;
  }

 private:
  void CheckLog() {
    // A run logs a few lines per script line; repeats are dropped, and idle logs one line.
    Require(panel_.log.size() <= kMaxLogLinesPerRun * (runs_ + 1),
            "the log grows only a few lines per run");
    Require(panel_.log.empty() || panel_.log.back().size() <= kMaxLogLine,
            "a log line stays of reasonable length");
  }

  uint32_t now_ = 0;
  uint32_t tick_ = 10;
  int steps_ = 0;
  std::string knownGoodState_;  // where the known-good run stood when it ended or gave up
  size_t runs_ = 0;
  MemoryLine line_;  // the link's port, in memory
  RecordingPanel panel_;
  std::unique_ptr<RunSequencer> sequencer_;
};

std::vector<std::string> ChooseScript(FuzzedDataProvider& in) {
  std::vector<std::string> script;
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, kMaxScriptLines);
  for (size_t k = 0; k < count; ++k) {
    script.push_back(ChooseLine(in, kMaxLine, kScriptOnlyLines));
  }
  return script;
}

void Run(FuzzedDataProvider& in) {
  Harness harness;
  harness.Panel().slow = in.ConsumeBool();
  harness.Panel().autoMode = in.ConsumeBool();
  harness.SetTick(in.ConsumeIntegralInRange<uint32_t>(0, 1500));
  Folder().Write("script.ini", ChooseScript(in));
  harness.Click();  // START
  for (int n = 0; n < kMaxEvents && in.remaining_bytes() > 0 && !harness.Spent(); ++n) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1:
      case 2:
      case 3: harness.Arrive(in.ConsumeRandomLengthString(kMaxPiece)); break;
      case 4:
      case 5: harness.Steps(in.ConsumeIntegralInRange(1, 16)); break;
      case 6: harness.Advance(in.ConsumeIntegral<uint32_t>()); break;
      case 7: harness.Click(); break;  // STOP, or START again
      case 8: harness.SetOpenFails(in.ConsumeBool()); break;
      case 9: {  // a device that says the same thing again and again
        const std::string piece = in.ConsumeRandomLengthString(kMaxPiece);
        for (int times = in.ConsumeIntegralInRange(1, 64); times > 0; --times) {
          harness.Arrive(piece);
          harness.Steps(1);
        }
        break;
      }
    }
  }
  harness.BackToIdle();
  harness.Panel().slow = false;
  harness.Panel().autoMode = false;
  if (!harness.RunKnownGood()) {
    Fail("after STOP a known-good script completes against a well-behaved device",
         harness.Describe());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  WriteProgramFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunClosingEveryFile(data, size, Run, "the sequencer");
}
