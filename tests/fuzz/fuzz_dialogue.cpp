// Fuzz target for the device dialogue: one manager, or the four in the order the run sequencer
// offers them a line, get a script line and then an arbitrary stream of replies, cut into
// pieces at arbitrary points, with timer ticks, clock jumps, STOP, Reset and further lines in
// between. Throughout, the managers must keep the rules every owner relies on; afterwards, once
// STOP has reset them, a known-good command must run to success with exactly the expected bytes
// on the wire, and no file handle may be left open.
//
// Input: the numbers (which managers, Slow, the clock's tick, then one event after another) are
// taken from the end; the texts (script lines written out, pieces of reply) from the front, each
// ended by a backslash and another character (a doubled backslash stands for one).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_files.h"
#include "managers/gestionnaire.h"
#include "managers/instcrt.h"
#include "managers/progboot.h"
#include "managers/progjtag.h"
#include "managers/progpsd.h"
#include "managers/scriptline.h"
#include "managers/text.h"
#include "managers/upload_dialogue.h"
#include "managers/wire_device.h"
#include "support/temp_folder.h"

namespace {

// --- The program folder and its files -------------------------------------------------------

// The files of the known-good commands: the unit tests' HEX files (upload_dialogue.h) and this
// effect file.
const Lines kEffectFile = {"// known good", "ENDIR IDLE;", "SIR 8 TDI (FE) TDO (01);",
                           "SDR 16 TDI (A5C3) TDO (0102);", "RUNTEST 1000 TCK;"};

const std::string& ProgramFolder() {
  static const TempFolder folder;
  static const bool written = [] {
    folder.Write("boot.hex", kBootFile);
    folder.Write("keyb0.hex", kKeybFile);
    folder.Write("p.svf", kEffectFile);
    WriteOddFiles(folder.Path());
    return true;
  }();
  static const std::string path = written ? folder.Path() : std::string();
  return path;
}

constexpr size_t kMaxLine = 80;
constexpr size_t kMaxPiece = 48;
constexpr int kMaxEvents = 3000;
// Keep one input well inside the time and memory limits.
constexpr int kMaxSteps = 8000;
constexpr size_t kMaxArrived = 8 * 1024;

// --- The managers and their clock -----------------------------------------------------------

class Rig {
 public:
  Rig() {
    inst.OnVersionSame = [](TGestionnaire&, int32_t component) {
      Require(component >= 0 && component <= 9, "an equal version names component 0 to 9");
    };
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // The managers in the order the sequencer offers them a line.
  std::vector<TGestionnaire*> All() { return {&boot, &inst, &psd, &jtag}; }

  uint32_t now = 0;
  uint32_t tick = 10;  // each read of the clock comes this much later
  MillisecondClock clock = [this] { return now += tick; };
  TProgBoot boot{ProgramFolder()};
  TInstCrt inst{clock};
  TProgPsd psd{ProgramFolder()};
  TProgJtag jtag{ProgramFolder(), clock};
};

// --- The owner under fuzzing ----------------------------------------------------------------

// Stands where the sequencer stands: one reply buffer for all its managers, lines offered only
// when none is busy, busy managers stepped on every tick and arrival. With several managers it
// also follows the sequencer on an error or a line nobody takes: buffer emptied, all reset. It
// checks on the way what every owner relies on.
class FuzzedOwner {
 public:
  FuzzedOwner(std::vector<TGestionnaire*> managers, bool slow)
      : device_(managers),
        managers_(std::move(managers)),
        parked_(managers_.size(), false),
        announcedBusy_(managers_.size(), false),
        slow_(slow) {
    for (size_t k = 0; k < managers_.size(); ++k) Watch(k);
    for (TGestionnaire* manager : managers_) manager->SetSlow(slow_);
  }

  void Offer(const std::string& rawLine) {
    const std::string line = Trim(rawLine);
    if (IsComment(line) || device_.AnyBusy()) return;
    for (size_t k = 0; k < managers_.size(); ++k) {
      managers_[k]->SetCommand(line);
      StepOne(k);
    }
    if (SequencerRules() && !device_.AnyBusy() && errors_ == device_.errors.size()) {
      EndRun();  // "Syntax Error in script file line : "
    }
    AfterStep();
  }
  void Arrive(const std::string& piece) {
    device_.rx += piece;
    arrived_ += piece.size();
    StepBusy();
  }
  void StepBusy() {
    for (size_t k = 0; k < managers_.size(); ++k) {
      if (managers_[k]->Busy()) StepOne(k);
    }
    AfterStep();
  }
  // The parked ones too, which must not stir. (Idle ones are left alone: the sequencer steps a
  // manager that is not busy only to offer it a fresh line.)
  void StepParkedToo() {
    for (size_t k = 0; k < managers_.size(); ++k) {
      if (managers_[k]->Busy() || parked_[k]) StepOne(k);
    }
    AfterStep();
  }
  // STOP: the next idle step resets every manager; the next run empties the buffer.
  void Stop() {
    for (size_t k = 0; k < managers_.size(); ++k) ResetOne(k);
    device_.rx.clear();
  }
  void ResetOne(size_t k) {
    managers_[k]->Reset();
    Require(!managers_[k]->Busy() && managers_[k]->BufIn().empty(),
            "Reset brings a manager back to its defaults");
    parked_[k] = false;
    announcedBusy_[k] = false;
    managers_[k]->SetSlow(slow_);  // as the next run's start does
  }
  size_t Count() const { return managers_.size(); }
  // Whether this input has used up its budget of steps and received bytes.
  bool Spent() const { return steps_ >= kMaxSteps || arrived_ >= kMaxArrived; }
  bool Parked(const TGestionnaire& manager) const {
    for (size_t k = 0; k < managers_.size(); ++k) {
      if (managers_[k] == &manager) return parked_[k];
    }
    return false;
  }

 private:
  bool SequencerRules() const { return managers_.size() > 1; }

  // Wraps the device's handlers with the checks.
  void Watch(size_t k) {
    TGestionnaire& manager = *managers_[k];
    manager.OnSend = [send = manager.OnSend](TGestionnaire& m) {
      Require(m.Busy(), "a manager sends only while it is busy");
      send(m);
    };
    manager.OnChangeBufIn = [this, change = manager.OnChangeBufIn](TGestionnaire& m) {
      Require(device_.rx.ends_with(m.BufIn()),
              "a manager only takes text off the front of what it received");
      change(m);
    };
    manager.OnChangeBusy = [this, k, change = manager.OnChangeBusy](TGestionnaire& m) {
      announcedBusy_[k] = m.Busy();
      change(m);
    };
    manager.OnError = [this, k, error = manager.OnError](TGestionnaire& m) {
      Require(!parked_[k], "a manager reports one error per command");
      Require(!m.ErrorText().empty(), "an error tells the operator what was wrong");
      parked_[k] = true;
      error(m);
    };
  }

  void StepOne(size_t k) {
    ++steps_;
    const size_t sent = device_.sent.size();
    const size_t events = device_.events.size();
    const bool wasParked = parked_[k];
    managers_[k]->Step();
    if (wasParked) {
      Require(device_.sent.size() == sent && device_.events.size() == events,
              "a manager that reported an error ignores Step until Reset");
    }
    Require(managers_[k]->Busy() == announcedBusy_[k], "a manager announces every change of Busy");
  }

  void AfterStep() {
    if (errors_ == device_.errors.size()) return;
    errors_ = device_.errors.size();
    if (SequencerRules()) EndRun();
  }

  // The error path of the sequencer: buffer emptied, then every manager reset.
  void EndRun() {
    device_.rx.clear();
    for (size_t k = 0; k < managers_.size(); ++k) ResetOne(k);
  }

  WireDevice device_;
  std::vector<TGestionnaire*> managers_;
  std::vector<bool> parked_;
  std::vector<bool> announcedBusy_;  // the latest OnChangeBusy of each manager
  size_t errors_ = 0;
  int steps_ = 0;
  size_t arrived_ = 0;
  const bool slow_;
};

// --- The known-good commands ----------------------------------------------------------------

enum Mode : int { Boot = 0, Inst = 1, Psd = 2, Jtag = 3, AllFour = 4 };

// Scripts the device's side of each command and gives the script lines, in order.
Lines ExpectKnownGood(WireDevice& device, Mode mode, bool slow) {
  Lines lines;
  if (mode == Boot || mode == AllFour) {
    device.Reply("%");  // the boot loader calls unasked
    device.Expect("%").Reply(".");
    device.Expect("19").Reply(".6A1B0102.");
    ExpectUpload(device, "PB", kBootFile);
    device.Expect(kBootSumRecord + kCrLf).Reply(".");
    lines.insert(lines.end(), {"SYN", "PB boot.hex"});
  }
  if (mode == Inst || mode == AllFour) {
    device.Expect("V3").Reply(".");
    device.Expect("0105").Reply(".");
    lines.push_back("V3 0105");
  }
  if (mode == Psd || mode == AllFour) {
    ExpectUpload(device, "P0", kKeybFile);
    device.Expect(kLowerSumRecord + kCrLf).Reply(".");
    lines.push_back("P0 keyb0.hex");
  }
  if (mode == Jtag || mode == AllFour) {
    const std::string goAhead = "\x1b.";
    if (slow) {
      device.Expect("S4").Reply(".");
      device.Expect("P4");  // the "." that accepted "S4" accepts it too
    } else {
      device.Expect("P4").Reply(".");
    }
    device.Expect(":0100000601F8" + kCrLf).Reply(".");               // ENDIR IDLE;
    device.Expect(":01000872FE87" + kCrLf).Reply("0101" + goAhead);  // SIR with TDO 01
    device.Expect(".").Reply(".");
    device.Expect(":010010730676" + kCrLf).Reply(goAhead);  // SDR with a data block
    device.Expect("C3A568").Reply("020103" + goAhead);
    device.Expect(".").Reply(".");
    device.Expect(":04000004000003E80D" + kCrLf).Reply(".");  // RUNTEST 1000 TCK;
    device.Expect(":00000001FF" + kCrLf).Reply(".");
    lines.push_back("P4 p.svf");
  }
  if (mode == AllFour) {
    device.Expect("FI").Reply(".");
    lines.push_back("FI");
  }
  return lines;
}

[[noreturn]] void FailKnownGood(const WireDevice& device) {
  std::string detail = "sent:";
  for (const std::string& text : device.sent) detail += " [" + WireDevice::Printable(text) + "]";
  for (const std::string& error : device.errors) detail += "\n  error: " + error;
  Fail("after STOP a known-good command runs to success with exactly the expected bytes", detail);
}

void Dialogue(FuzzedDataProvider& in) {
  Rig rig;
  const auto mode = static_cast<Mode>(in.ConsumeIntegralInRange(0, 4));
  const bool slow = in.ConsumeBool();
  rig.tick = in.ConsumeIntegralInRange<uint32_t>(0, 1500);
  std::vector<TGestionnaire*> managers = rig.All();
  if (mode != AllFour) managers = {managers[mode]};

  FuzzedOwner owner(managers, slow);
  owner.Offer(ChooseLine(in, kMaxLine));
  for (int n = 0; n < kMaxEvents && in.remaining_bytes() > 0 && !owner.Spent(); ++n) {
    switch (in.ConsumeIntegralInRange(0, 10)) {
      case 0:
      case 1:
      case 2:
      case 3: owner.Arrive(in.ConsumeRandomLengthString(kMaxPiece)); break;
      case 4: owner.StepBusy(); break;  // a timer tick
      case 5: rig.now += in.ConsumeIntegral<uint32_t>(); break;
      case 6: owner.StepParkedToo(); break;
      case 7: owner.Stop(); break;
      case 8: owner.ResetOne(in.ConsumeIntegralInRange<size_t>(0, owner.Count() - 1)); break;
      case 9: owner.Offer(ChooseLine(in, kMaxLine)); break;
      case 10: {  // a device that says the same thing again and again (runs out resend budgets)
        const std::string piece = in.ConsumeRandomLengthString(kMaxPiece);
        for (int times = in.ConsumeIntegralInRange(1, 320); times > 0 && !owner.Spent(); --times) {
          owner.Arrive(piece);
        }
        break;
      }
    }
    if (owner.Parked(rig.jtag)) {
      Require(rig.jtag.EffectLines().empty(), "a failed effect-file transfer drops its file");
    }
  }

  // STOP, then a new run with a well-behaved device.
  owner.Stop();
  rig.tick = 10;
  WireDevice device(managers);
  for (const std::string& line : ExpectKnownGood(device, mode, slow)) device.Run(line);
  if (!device.Done() || !device.errors.empty() || device.AnyBusy()) FailKnownGood(device);
  if ((mode == Boot || mode == AllFour) && device.deviceIds != std::vector<uint32_t>{0x0102}) {
    FailKnownGood(device);
  }
  Require(rig.jtag.EffectLines().empty(), "a finished effect-file transfer drops its file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ProgramFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunClosingEveryFile(data, size, Dialogue, "the managers");
}
