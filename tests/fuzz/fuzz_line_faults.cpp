// Fuzz target for the promise a firmware updater must keep above all: a run ends "completed"
// only if the device accepted everything the run sent. The four managers, driven the way the
// run sequencer drives them, play a script against the simulated device, in the same process,
// over a line that the fuzzer disturbs: it chooses when the device's answers arrive and in what
// pieces, slips in extra bytes (a ".", an "X", an "R", the boot loader's call, anything) and
// repeats pieces, and it chooses where the device itself refuses (an erase, a line, a sum, a
// record, a version) and which lines it asks for again. Whenever a run completes, the device must
// have refused nothing, must have been sent again every line it asked for again, and must have
// received exactly the script's commands (never a HEX line taken for commands). And a run whose
// line was not disturbed, and whose device refused nothing and asked for nothing again, must
// complete, however its answers were cut into pieces.
//
// The disturbance has one limit, the protocol's own: its answers are single characters that
// number nothing, so a stray "." that arrives on its own, before the device's answer to the same
// text, is that answer as far as any program can tell. What a program can and does catch is the
// device's own answer behind it. So a slipped-in byte arrives together with the device's bytes
// already on their way behind it (at least the first); when the device has said nothing yet, it
// arrives alone.
//
// Input: FuzzedDataProvider picks the script, Slow, the device's refusals and resend requests,
// then one event after another.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "managers/gestionnaire.h"
#include "managers/instcrt.h"
#include "managers/progboot.h"
#include "managers/progjtag.h"
#include "managers/progpsd.h"
#include "managers/scriptline.h"
#include "sim/demofiles.h"
#include "sim/device.h"
#include "support/temp_folder.h"

namespace {

// Small files of the kinds the demo has: each exchange is cheap, so the fuzzer can go far.
const std::string& ProgramFolder() {
  static const TempFolder folder;
  static const bool written = [] {
    const std::string path = folder.Path();
    return WriteTextLines(path + "boot.hex", HexImage(0x4000, 48, 1)) &&
           WriteTextLines(path + "keyb0.hex", HexImage(0x0000, 48, 2)) &&
           WriteTextLines(path + "keyb1.hex", HexImage(0x8000, 64, 3, 32)) &&
           WriteTextLines(path + "prom.svf", EffectFile("fuzz", 1, 4));
  }();
  static const std::string path = written ? folder.Path() : std::string();
  return path;
}

struct ScriptCommand {
  const char* line;
  std::vector<std::string> words;  // what the device must receive for it, in order
};
const ScriptCommand kCommands[] = {
    {"PB boot.hex", {"PB"}}, {"RS", {"RS"}},         {"D0", {"D0"}},
    {"P0 keyb0.hex", {"P0"}}, {"P1 keyb1.hex", {"P1"}}, {"F1", {"F1"}},
    {"V0 0105", {"V0"}},     {"T5 0000", {"T5"}},     {"P5 prom.svf", {"P5"}},
    {"D4", {"D4"}},          {"UV 0417", {"UV"}},     {"NP", {"NP"}},
};
constexpr size_t kMaxLines = 5;
constexpr int kMaxEvents = 4000;
constexpr int kMaxSteps = 20000;
// What the fuzzer may slip into the line: every reply token, the call, ESC, and one byte of its
// own choosing.
constexpr std::string_view kStrays = ".XRI%\x1b";

// The run sequencer's part, reduced to what decides an outcome: lines offered in order to the
// four managers, busy ones stepped on every arrival and tick, "FI" after the last line, and
// after "FI"'s answer the last check (the first thing the device says next must be no reply).
class Run {
 public:
  Run(sim::DeviceOptions options, std::vector<std::string> lines, bool slow)
      : device_(std::move(options)), lines_(std::move(lines)) {
    for (TGestionnaire* m : Managers()) {
      m->SetSlow(slow);
      m->OnSend = [this](TGestionnaire& s) { pending_ += device_.FeedAll(s.OutText()); };
      m->OnReceive = [this](TGestionnaire& s) { s.SetBufIn(rx_); };
      m->OnChangeBufIn = [this](TGestionnaire& s) { rx_ = s.BufIn(); };
      m->OnError = [this](TGestionnaire&) { outcome_ = Outcome::Failed; };
    }
    pending_ = device_.Call();
    Offer("SYN", &boot_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  enum class Outcome { Running, Completed, Failed };
  Outcome Result() const { return outcome_; }
  bool Spent() const { return steps_ >= kMaxSteps; }
  bool Quiet() const { return pending_.empty(); }
  const sim::Device& Device() const { return device_; }

  // Up to `count` bytes of what the device said arrive.
  void Deliver(size_t count) {
    count = std::min(count, pending_.size());
    Arrive(pending_.substr(0, count));
    pending_.erase(0, count);
  }
  // Bytes the device did not say arrive.
  void Arrive(const std::string& piece) {
    if (piece.empty() || outcome_ != Outcome::Running) return;
    rx_ += piece;
    last_ = piece;
    Step();
  }
  // Bytes the device did not say slip into the line in front of what it has said and not yet
  // delivered: they arrive in one read with at least the first `with` bytes of it, as an adapter
  // hands over together what it received within its latency window.
  void Slip(const std::string& piece, size_t with) {
    const size_t count = pending_.empty() ? 0 : std::clamp<size_t>(with, 1, pending_.size());
    const std::string behind = pending_.substr(0, count);
    pending_.erase(0, count);
    Arrive(piece + behind);
  }
  void Repeat(size_t with) { Slip(last_, with); }
  // A timer tick; the device ends a version text once the line has been idle.
  void Tick() {
    if (pending_.empty() && device_.CollectingText()) pending_ += device_.EndText();
    Step();
  }

 private:
  std::vector<TGestionnaire*> Managers() { return {&boot_, &inst_, &psd_, &jtag_}; }

  void Offer(const std::string& line, TGestionnaire* only = nullptr) {
    for (TGestionnaire* m : Managers()) {
      if (only != nullptr && m != only) continue;
      m->SetCommand(line);
      m->Step();
    }
    Require(outcome_ != Outcome::Running || AnyBusy(), "every line of the script is taken");
  }

  void Step() {
    if (outcome_ != Outcome::Running) return;
    ++steps_;
    for (TGestionnaire* m : Managers()) {
      if (m->Busy()) m->Step();
    }
    if (outcome_ != Outcome::Running || AnyBusy()) return;
    if (finishAnswered_) return LastCheck();
    if (next_ < lines_.size()) return Offer(lines_[next_++]);
    if (!finishOffered_) {
      finishOffered_ = true;
      return Offer("FI", &inst_);
    }
    finishAnswered_ = true;
    LastCheck();
  }

  // Judged once the device has said all it had to say: in the program, a quiet period.
  void LastCheck() {
    if (!pending_.empty()) {
      rx_ += pending_;
      pending_.clear();
    }
    const bool reply = !rx_.empty() && std::string_view(".XIR").find(rx_[0]) != std::string_view::npos;
    outcome_ = reply ? Outcome::Failed : Outcome::Completed;
  }

  bool AnyBusy() {
    for (TGestionnaire* m : Managers()) {
      if (m->Busy()) return true;
    }
    return false;
  }

  uint32_t now_ = 0;
  MillisecondClock clock_ = [this] { return now_ += 400; };  // pauses pass in a few steps
  TProgBoot boot_{ProgramFolder()};
  TInstCrt inst_{clock_};
  TProgPsd psd_{ProgramFolder()};
  TProgJtag jtag_{ProgramFolder(), clock_};
  sim::Device device_;
  std::vector<std::string> lines_;
  size_t next_ = 0;
  bool finishOffered_ = false;
  bool finishAnswered_ = false;
  std::string rx_;       // received and not yet consumed, as the sequencer's buffer
  std::string pending_;  // said by the device, not yet arrived
  std::string last_;     // the piece that arrived last
  int steps_ = 0;
  Outcome outcome_ = Outcome::Running;
};

sim::FailRule ChooseRefusal(FuzzedDataProvider& in) {
  constexpr sim::FailPoint kPoints[] = {
      sim::FailPoint::DeviceType,   sim::FailPoint::Erase,       sim::FailPoint::Line,
      sim::FailPoint::Checksum,     sim::FailPoint::WriteVersion, sim::FailPoint::ReadVersion,
      sim::FailPoint::Record,
  };
  sim::FailRule rule;
  rule.point = kPoints[in.ConsumeIntegralInRange<size_t>(0, std::size(kPoints) - 1)];
  rule.line = in.ConsumeIntegralInRange(1, 12);
  return rule;
}

std::string Describe(const std::vector<std::string>& lines, const sim::Device& device) {
  std::string text = "script:";
  for (const std::string& line : lines) text += " [" + line + "]";
  text += "; the device received:";
  for (const std::string& word : device.Commands()) text += " " + word;
  text += "; refusals " + std::to_string(device.Refusals()) + ", lost resends " +
          std::to_string(device.LostResends());
  return text;
}

void LineFaults(FuzzedDataProvider& in) {
  std::vector<std::string> lines;
  std::vector<std::string> words;
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, kMaxLines);
  for (size_t k = 0; k < count; ++k) {
    const ScriptCommand& command =
        kCommands[in.ConsumeIntegralInRange<size_t>(0, std::size(kCommands) - 1)];
    lines.push_back(command.line);
    words.insert(words.end(), command.words.begin(), command.words.end());
  }
  const bool slow = in.ConsumeBool();
  sim::DeviceOptions options;
  const int refusals = in.ConsumeIntegralInRange(0, 2);
  for (int k = 0; k < refusals; ++k) options.failures.push_back(ChooseRefusal(in));
  // Lines the device asks for again: every one must come again before another.
  const int resends = in.ConsumeIntegralInRange(0, 2);
  for (int k = 0; k < resends; ++k) options.resendLines.insert(in.ConsumeIntegralInRange(1, 12));

  Run run(options, lines, slow);
  bool disturbed = false;
  for (int n = 0; n < kMaxEvents && in.remaining_bytes() > 0 && !run.Spent() &&
                  run.Result() == Run::Outcome::Running;
       ++n) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
      case 0:
      case 1:
      case 2: run.Deliver(in.ConsumeIntegralInRange<size_t>(1, 64)); break;
      case 3: run.Tick(); break;
      case 4: {
        const char stray = kStrays[in.ConsumeIntegralInRange<size_t>(0, kStrays.size() - 1)];
        run.Slip(std::string(1, stray), in.ConsumeIntegralInRange<size_t>(1, 64));
        disturbed = true;
        break;
      }
      case 5:
        run.Slip(std::string(1, in.ConsumeIntegral<char>()), in.ConsumeIntegralInRange<size_t>(1, 64));
        disturbed = true;
        break;
      case 6:
        run.Repeat(in.ConsumeIntegralInRange<size_t>(1, 64));
        disturbed = true;
        break;
      case 7: run.Deliver(SIZE_MAX); break;
    }
  }
  // The line goes quiet: everything the device says arrives, whole, with ticks in between.
  for (int n = 0; n < kMaxEvents && !run.Spent() && run.Result() == Run::Outcome::Running; ++n) {
    if (run.Quiet()) {
      run.Tick();
    } else {
      run.Deliver(SIZE_MAX);
    }
  }

  const sim::Device& device = run.Device();
  std::vector<std::string> expected;
  for (const std::string& word : words) {
    // A slow transfer: the device hears "S" and the component first.
    if (slow && (word == "P4" || word == "P5")) expected.push_back("S" + word.substr(1));
    expected.push_back(word);
  }
  expected.push_back("FI");
  if (run.Result() == Run::Outcome::Completed) {
    if (device.Refusals() != 0 || device.LostResends() != 0 || device.Commands() != expected) {
      Fail("a run ends \"completed\" only if the device accepted everything it was sent",
           Describe(lines, device));
    }
  } else if (!disturbed && options.failures.empty() && options.resendLines.empty() &&
             !run.Spent()) {
    // (A resend request can fall where the protocol has none, such as the boot area's sum.)
    Fail("a run on an undisturbed line with a device that refuses nothing completes",
         Describe(lines, device));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ProgramFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunClosingEveryFile(data, size, LineFaults, "a run on a disturbed line");
}
