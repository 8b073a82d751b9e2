// Faults on the line, end to end: the run sequencer with its four managers, through the real
// link and a pseudo-terminal, against a simulated device that misbehaves on purpose.

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hex/hex.h"
#include "link/qtserialport.h"
#include "sequencer_fixture.h"
#include "sim/demofiles.h"
#include "support/descriptors.h"
#include "support/threadcpu.h"
#include "support/time_limit.h"

namespace {

using namespace std::chrono_literals;
using sim::ReplyPoint;

// The managers' pauses (the 1000 ms after "P4") pass a hundred times faster.
constexpr uint32_t kClockRate = 100;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the calling thread's event loop for `duration`, as a modal box does while it is shown.
void ShowFor(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

// A serial port whose speed switches take a while, as on a loaded machine: the worker is still
// busy with the switch when the GUI thread steps on.
class SlowSwitchPort final : public SerialPort {
 public:
  SlowSwitchPort() {
    port_.OnReadable = [this] {
      if (OnReadable) OnReadable();
    };
    port_.OnLost = [this] {
      if (OnLost) OnLost();
    };
  }
  bool Open(const std::string& device, int32_t speed, std::string& reason) override {
    return port_.Open(device, speed, reason);
  }
  void Close() override { port_.Close(); }
  bool IsOpen() const override { return port_.IsOpen(); }
  void Send(std::string_view text) override { port_.Send(text); }
  size_t Read(char* buffer, size_t max) override { return port_.Read(buffer, max); }
  void SetSpeed(int32_t speed) override {
    std::this_thread::sleep_for(60ms);  // several of the sequencer's ticks
    port_.SetSpeed(speed);
  }

 private:
  QtSerialPort port_;
};

class LineFaultsTest : public SequencerFixture {
 protected:
  // The device's bytes from the program once it has received the closing "FI" of its
  // `runs`-th whole run (the server publishes its counts just after it answers, so the program
  // may hear the answer first).
  uint64_t BytesInAfterFinish(size_t runs = 1) {
    const auto finishes = [&] {
      const std::vector<std::string> commands = device_->Record().commands;
      return static_cast<size_t>(std::count(commands.begin(), commands.end(), "FI"));
    };
    EXPECT_TRUE(RunUntil([&] { return finishes() >= runs; })) << finishes() << " FI received";
    return device_->Record().bytesIn;
  }

  // Lets the event loop run until `done` holds or the sequencer's timer has had `ticks` more
  // chances to step; gives `done`. Counted in ticks, the wait stretches with a loaded machine.
  bool RunForTicks(const std::function<bool()>& done, int ticks) {
    int ticked = 0;
    QTimer timer;
    timer.setInterval(RunSequencer::kTickMs);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticked; });
    timer.start();
    RunUntil([&] { return done() || ticked >= ticks; }, std::chrono::minutes(1));
    return done();
  }

  // A script that plays one effect file at the slow speed; its pause passes fast.
  void SlowEffectFileRun() {
    folder_.Write("prom1.svf", EffectFile("PROM 1", 8, 5));
    Script({"P4 prom1.svf"});
    clock_ = FasterMilliseconds(kClockRate);
    panel_.slow = true;
  }
};

// The adapter is pulled in the middle of an upload: the device's end of the pseudo-terminal
// closes and its node goes. The link closes the port and tries to open it again, showing the
// open error each time, at the operator's pace and without spinning; STOP ends the run.
TEST_F(LineFaultsTest, APulledAdapterShowsTheOpenErrorWithoutSpinningAndStopEndsTheRun) {
  TimeLimit limit(30s);
  folder_.Write("keyb0.hex", HexImage(0x0000, 0x1000, 3));  // 4 KiB in 256 records
  Script({"P0 keyb0.hex"});
  sim::DeviceOptions options;
  options.hangUpAtLine = 100;
  ASSERT_NO_FATAL_FAILURE(StartDevice(options));
  // Once pulled, the port's name leads nowhere (and never to a pseudo-terminal that another
  // program has been given since).
  resolvePort_ = [device = device_.get(), path = device_->SlavePath(),
                  gone = folder_.Path() + "ttyUSB0"](unsigned) {
    return device->HungUp() ? gone : path;
  };
  MakeSequencer();
  const size_t descriptorsBefore = OpenDescriptors();  // the device's end among them

  double workerCpu = -1;
  double processCpu = -1;
  double shownSeconds = 0;
  int boxesClosed = 0;
  panel_.whileLinkErrorShown = [&] {
    if (panel_.linkErrors.size() == 1) {
      // The operator reads the first box for a second; the worker waits for it meanwhile.
      const double worker = ThreadCpuSeconds("ComThread");
      const double process = ProcessCpuSeconds();
      QElapsedTimer shown;
      shown.start();
      ShowFor(1000ms);
      shownSeconds = shown.elapsed() / 1000.0;
      workerCpu = ThreadCpuSeconds("ComThread") - worker;
      processCpu = ProcessCpuSeconds() - process;
    } else {
      sequencer_->StartClick();  // STOP, with the second box still up
      ShowFor(200ms);
    }
    ++boxesClosed;
  };
  Start();
  ASSERT_TRUE(RunUntil([&] { return boxesClosed == 2; }, 15s))
      << "boxes: " << panel_.linkErrors.size() << ", log: " << panel_.log.back();
  ASSERT_TRUE(BackToIdle());
  RunUntil([] { return false; }, 500ms);  // no further attempt: no further box

  EXPECT_TRUE(device_->HungUp());
  EXPECT_TRUE(Logged("Upload Bank0"));
  EXPECT_EQ(panel_.linkErrors,
            (std::vector<std::string>{"Error while opening ", "Error while opening "}));
  // The first box follows the loss, and comes with where the run stood: in the middle of the
  // upload, the bank part-written. The second is a plain attempt to open.
  ASSERT_EQ(panel_.linksLostDuring.size(), 2u);
  ASSERT_TRUE(panel_.linksLostDuring[0].has_value());
  EXPECT_EQ(panel_.linksLostDuring[0]->status, "Upload Bank0");
  EXPECT_EQ(panel_.linksLostDuring[0]->scriptLine, 1);
  EXPECT_EQ(panel_.linksLostDuring[0]->command, "P0 keyb0.hex");
  EXPECT_TRUE(panel_.linksLostDuring[0]->deviceWriting);
  EXPECT_FALSE(panel_.linksLostDuring[1].has_value());
  EXPECT_TRUE(panel_.errorBoxes.empty());
  EXPECT_EQ(panel_.ended, std::vector<bool>{false});
  EXPECT_EQ(panel_.log.back(), kIdle);
  EXPECT_FALSE(sequencer_->Link().IsLinkActive());
  std::cout << "[ figures  ] with the port gone and the box up for " << shownSeconds
            << " s: worker CPU " << workerCpu << " s, process CPU " << processCpu << " s\n";
  ASSERT_GE(workerCpu, 0);
  // Shares of the time the box was up, which a loaded machine stretches (with more ticks in it):
  // a worker retrying without pause would use all of it.
  EXPECT_LT(workerCpu, 0.05 * shownSeconds);
  EXPECT_LT(processCpu, 0.25 * shownSeconds);  // the 10 ms ticks of the sequencer cost far less
  // The device's end went with the adapter; the link holds no descriptor on the lost port.
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore - 1);
}

// A slow JTAG transfer that ends early (stopped, or failed) leaves the link at 19200 bit/s; the
// next run must still meet the boot loader at 57600, where it calls.
TEST_F(LineFaultsTest, ARunAfterASlowTransferEndedEarlyMeetsTheBootLoaderAtItsSpeed) {
  TimeLimit limit(40s);
  SlowEffectFileRun();
  struct Case {
    const char* how;
    std::vector<sim::FailRule> failures;  // none: the operator stops the transfer
  };
  const Case cases[] = {{"STOP", {}}, {"X to record 6", {{sim::FailPoint::Record, 6}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    sequencer_.reset();
    device_.reset();
    sim::DeviceOptions options;
    options.strictSpeed = true;  // a byte at the wrong speed does not get through
    options.callIntervalMs = 20;
    options.failures = c.failures;
    ASSERT_NO_FATAL_FAILURE(StartDevice(options));
    MakeSequencer();
    panel_.ended.clear();
    Start();
    ASSERT_TRUE(RunUntil([&] { return Logged("Updating Prom Devices"); }));
    if (c.failures.empty()) {
      ASSERT_TRUE(RunUntil([&] { return device_->Record().bytesIn > 200; }));  // a few records
      sequencer_->StartClick();                                                // STOP
    }
    ASSERT_TRUE(BackToIdle());
    ASSERT_EQ(panel_.ended, std::vector<bool>{false});

    // The next run, slow again: the handshake at 57600, the transfer at 19200, back to 57600.
    panel_.ended.clear();
    panel_.log.clear();
    sequencer_->StartClick();
    ASSERT_TRUE(RunUntil([&] { return Logged("Device ID : 0417") || !panel_.ended.empty(); }, 3s))
        << "no handshake: " << testing::PrintToString(panel_.log);
    if (c.failures.empty()) {
      ASSERT_TRUE(RunToEnd());
      EXPECT_EQ(panel_.ended, std::vector<bool>{true});
      EXPECT_TRUE(Logged(kCompleted));
    }
    sequencer_->StartClick();  // STOP, if still running
    ASSERT_TRUE(BackToIdle());
  }
}

// What the run comes to when the device slips a burst in front of one of its replies.
struct Outcome {
  enum Kind : uint8_t { Completed, Failed, Waits } kind;
  std::string message;  // Failed: the error box
  std::string resent;   // Completed: what the program sent again because of the burst
};
Outcome Completes(std::string resent = "") {
  return {Outcome::Completed, "", std::move(resent)};
}
Outcome Fails(std::string message) {
  return {Outcome::Failed, std::move(message), ""};
}
const Outcome kWaits{Outcome::Waits, "", ""};

struct BurstCase {
  std::string script;  // one line, or none: the handshake and the closing "FI" only
  sim::Injection injection;
  Outcome outcome;
};

sim::Injection At(ReplyPoint point, std::string burst, int line = 0) {
  return {point, "", line, std::move(burst)};
}
sim::Injection AtCommand(std::string command, std::string burst) {
  return {ReplyPoint::Command, std::move(command), 0, std::move(burst)};
}

std::string PointName(const sim::Injection& injection) {
  std::string name(sim::ReplyPointName(injection.point));
  if (!injection.command.empty()) name += ":" + injection.command;
  if (injection.line != 0) name += ":" + std::to_string(injection.line);
  return name;
}

std::string Text(const char* bytes, size_t size) {
  return std::string(bytes, size);
}

// Ticks a state that waits for the device is watched for, without moving, before STOP.
constexpr int kWaitingTicks = 40;

// Garbage, NUL bytes and stray "R", "X", "I" at each state that waits for the device. A state
// ends the run on a character that is no answer of its own, and on a reply after the answer it
// took ("R." is a resend request and an acknowledgement at once); the boot loader's call and
// answer states drop one character per step; a NUL ends what the link hands on from one read, so
// the reply behind it is lost and the run waits (until STOP).
TEST_F(LineFaultsTest, BurstsAtEveryWaitingStateEndAsEachStateDefines) {
  TimeLimit limit(100s);
  const std::vector<std::string> boot = HexImage(0x4000, 32, 1);  // two records, then the end
  const std::vector<std::string> keyb = HexImage(0x0000, 32, 2);
  folder_.Write("boot.hex", boot);
  folder_.Write("keyb0.hex", keyb);
  // Records 1-3 ENDIR, ENDDR, STATE; 4 and 5 read back (file lines 7 and 8); 8 and 10 announce
  // data blocks (file lines 12 and 14), 10 reads back too; 17 is the end record.
  const std::vector<std::string> effect = EffectFile("PROM 1", 2, 5);
  folder_.Write("prom1.svf", effect);
  ASSERT_EQ(effect[2], "ENDIR IDLE;");

  const std::string kUnknown = "Instruction unknown";
  const std::string kUnexpected = "Unexpected reply from the device !!!";
  const std::string kPB = "PB boot.hex";
  const std::string kP0 = "P0 keyb0.hex";
  const std::string kP4 = "P4 prom1.svf";
  const std::vector<BurstCase> cases = {
      // The handshake: the boot loader's call, its answer, the type offer, the identifier.
      {"", At(ReplyPoint::Call, "xy.RXI\x1b"), Completes()},
      {"", At(ReplyPoint::Call, Text("\0%", 2)), Completes()},  // lost; the device calls again
      {"", At(ReplyPoint::Answer, "RXI%ab"), Completes()},
      {"", At(ReplyPoint::Answer, Text("R\0", 2)), kWaits},
      {"", At(ReplyPoint::Type, "X"), Fails("Bad type of device !!!")},
      {"", At(ReplyPoint::Type, "I"), Fails(kUnexpected)},
      {"", At(ReplyPoint::Ident, "R"), Fails(kUnexpected)},
      {"", AtCommand("FI", "I"), Fails(kUnknown)},
      {"", AtCommand("FI", "ab"), Fails(kUnexpected)},
      // The extended boot area.
      {kPB, AtCommand("PB", "I"), Fails(kUnknown)},
      {kPB, AtCommand("PB", "X"), Fails(kUnexpected)},
      {kPB, At(ReplyPoint::Erase, "X"), Fails("Error while erasing !!!")},
      {kPB, At(ReplyPoint::Erase, "R"), Fails(kUnexpected)},
      {kPB, At(ReplyPoint::Line, "R", 2), Fails(kUnexpected)},
      {kPB, At(ReplyPoint::Line, "X", 3), Fails("Error while writing!!!")},
      {kPB, At(ReplyPoint::Line, Text("ab\0", 3), 1), Fails(kUnexpected)},
      {kPB, At(ReplyPoint::Checksum, "R"), Fails(kUnexpected)},
      {kPB, At(ReplyPoint::Checksum, "X"), Fails("Checksum Error")},
      // A keyboard bank, its identification and its F command.
      {kP0, AtCommand("P0", "I"), Fails(kUnknown)},
      {kP0, At(ReplyPoint::Erase, "X"), Fails("Error while erasing !!!")},
      {kP0, At(ReplyPoint::Erase, "ab"), Fails(kUnexpected)},
      {kP0, At(ReplyPoint::Line, "R", 2), Fails(kUnexpected)},
      {kP0, At(ReplyPoint::Line, "X", 3), Fails("Error while writing!!!")},
      {kP0, At(ReplyPoint::Checksum, "X"), Fails("Checksum Error")},
      {kP0, At(ReplyPoint::Checksum, "ab"), Fails(kUnexpected)},
      {"D0", AtCommand("D0", "I"), Fails(kUnknown)},
      {"D0", At(ReplyPoint::KeyboardId, "x"), Fails(kUnexpected)},
      {"F1", AtCommand("F1", "X"), Fails(kUnexpected)},
      // Reset, no operation, versions.
      {"RS", AtCommand("RS", "I"), Fails(kUnknown)},
      {"NP", AtCommand("NP", "R"), Fails(kUnexpected)},
      {"V3 0105", AtCommand("V3", "X"), Fails(kUnexpected)},
      {"V3 0105", At(ReplyPoint::Text, "X"), Fails("Error while writing version number !!!")},
      {"V3 0105", At(ReplyPoint::Text, "I"), Fails(kUnexpected)},
      {"T3 0105", AtCommand("T3", "I"), Fails(kUnknown)},
      {"T3 0105", At(ReplyPoint::Version, "X"), Fails("Error while reading version number !!!")},
      {"T3 0105", At(ReplyPoint::Version, "ab"), Fails(kUnexpected)},
      {"UV 0417", At(ReplyPoint::Text, "X"), Fails("Error while writing version number !!!")},
      {"UV 0417", AtCommand("UV", Text("\0", 1)), kWaits},
      // An effect file, its PROM identifiers and the F command.
      {kP4, AtCommand("P4", "I"), Fails(kUnknown)},
      {kP4, AtCommand("P4", "X"), Fails(kUnexpected)},
      {kP4, At(ReplyPoint::Record, "abR", 1), Fails(kUnexpected)},
      {kP4, At(ReplyPoint::Record, "ab\x01X", 2), Fails(kUnexpected)},
      {kP4, At(ReplyPoint::Record, Text("\0", 1), 3), kWaits},
      // ESC ESC in front of a scan reply reads as the digits 1B: a bad sum, asked for again.
      {kP4, At(ReplyPoint::Record, "\x1b\x1b", 4), Completes("R")},
      {kP4, At(ReplyPoint::ScanAccepted, "X", 4),
       Fails("Error while executing Effect file line : 7")},
      {kP4, At(ReplyPoint::Record, "X", 8), Fails("Error while executing Effect file line : 12")},
      {kP4, At(ReplyPoint::Block, "X", 8), Fails("Error while executing Effect file line : 12")},
      {kP4, At(ReplyPoint::Record, "X", 17), Fails(kUnknown)},
      {kP4, At(ReplyPoint::Record, "R", 17), Fails("Too Many Transmission Error !!!")},
      {"D4", AtCommand("D4", "I"), Fails(kUnknown)},
      {"D4", At(ReplyPoint::PromIds, "x"), Fails(kUnexpected)},
      {"F5", AtCommand("F5", "X"), Fails(kUnexpected)},
  };

  clock_ = FasterMilliseconds(kClockRate);
  std::map<std::string, uint64_t> cleanBytes;  // what each script sends without a burst
  auto run = [&](const std::string& script, std::vector<sim::Injection> injections) {
    sequencer_.reset();
    device_.reset();
    panel_ = RecordingPanel();
    Script(script.empty() ? std::vector<std::string>{} : std::vector<std::string>{script});
    sim::DeviceOptions options;
    options.callIntervalMs = 20;
    options.injections = std::move(injections);
    ASSERT_NO_FATAL_FAILURE(StartDevice(options));
    MakeSequencer();
    Start();
  };
  for (const BurstCase& c : cases) {
    SCOPED_TRACE("script \"" + c.script + "\", burst " + testing::PrintToString(c.injection.burst) +
                 " in front of the reply at " + PointName(c.injection));
    if (!c.outcome.resent.empty() && !cleanBytes.count(c.script)) {
      run(c.script, {});
      ASSERT_TRUE(RunToEnd());
      ASSERT_TRUE(Logged(kCompleted));
      cleanBytes[c.script] = BytesInAfterFinish();
    }
    run(c.script, {c.injection});
    switch (c.outcome.kind) {
      case Outcome::Completed:
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(panel_.ended, std::vector<bool>{true});
        EXPECT_TRUE(Logged(kCompleted));
        EXPECT_TRUE(panel_.errorBoxes.empty());
        if (!c.outcome.resent.empty()) {
          EXPECT_EQ(BytesInAfterFinish(), cleanBytes[c.script] + c.outcome.resent.size());
        }
        break;
      case Outcome::Failed:
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(panel_.errorBoxes, std::vector<std::string>{c.outcome.message});
        EXPECT_EQ(panel_.ended, std::vector<bool>{false});
        break;
      case Outcome::Waits:
        // A clean run of any of these scripts takes a fraction of this: the waiting manager is
        // stepped on every tick and never moves.
        EXPECT_FALSE(RunForTicks([&] { return !panel_.ended.empty(); }, kWaitingTicks));
        EXPECT_EQ(sequencer_->RunState(),
                  c.injection.command == "FI" ? RunSequencer::Finishing : RunSequencer::Working);
        sequencer_->StartClick();  // STOP
        ASSERT_TRUE(BackToIdle());
        EXPECT_EQ(panel_.ended, std::vector<bool>{false});
        EXPECT_TRUE(panel_.errorBoxes.empty());
        break;
    }
    EXPECT_TRUE(panel_.linkErrors.empty());
  }
}

// With Slow, the play command and the first record go out back to back. A worker slow to switch
// the speed must not let the record take the command's place in the link.
TEST_F(LineFaultsTest, ASlowSpeedSwitchLosesNoCommand) {
  TimeLimit limit(30s);
  SlowEffectFileRun();
  makePort_ = [] { return std::make_unique<SlowSwitchPort>(); };
  sim::DeviceOptions options;
  options.strictSpeed = true;
  ASSERT_NO_FATAL_FAILURE(StartDevice(options));
  MakeSequencer();
  Start();
  ASSERT_TRUE(RunToEnd()) << testing::PrintToString(device_->Record().commands);
  EXPECT_EQ(panel_.ended, std::vector<bool>{true});
  const std::vector<std::string> commands = device_->Record().commands;
  EXPECT_NE(std::find(commands.begin(), commands.end(), "P4"), commands.end());
}

// STOP at random points of a long run, each time followed by a whole run that must complete;
// the process holds as many descriptors afterwards as before. UPDATER_TEST_SEED replays a seed.
TEST_F(LineFaultsTest, StopAtRandomPointsLeavesNothingBehind) {
  TimeLimit limit(150s);
  constexpr int kStops = 100;
  const char* seedText = std::getenv("UPDATER_TEST_SEED");
  const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10))
                                 : std::random_device{}();
  const std::string replay = "seed " + std::to_string(seed) +
                             " (UPDATER_TEST_SEED=" + std::to_string(seed) + " replays it)";
  std::cout << "[ seed     ] " << replay << std::endl;  // flushed: a time-limit abort keeps it
  SCOPED_TRACE(replay);                                 // in every failure's message
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);

  // HEX uploads of the boot area and a keyboard bank, then an effect file played at the slow
  // speed: every manager's states, each upload long enough to be stopped between its records;
  // the pause after "P4" passes fast, and the script has no "wait".
  folder_.Write("boot.hex", HexImage(0x4000, 0x400, 3, 64));
  folder_.Write("keyb1.hex", HexImage(0x8000, 0x200, 4, 64));
  folder_.Write("prom1.svf", EffectFile("PROM 1", 8, 5));
  Script({"PB boot.hex", "P1 keyb1.hex", "P4 prom1.svf"});
  sim::DeviceOptions options;
  options.callIntervalMs = 10;
  options.strictSpeed = true;  // the effect file plays at the slow speed, and must end there
  ASSERT_NO_FATAL_FAILURE(StartDevice(options));
  clock_ = FasterMilliseconds(kClockRate);
  panel_.slow = true;
  MakeSequencer();
  sequencer_->Start();
  ASSERT_TRUE(BackToIdle());

  auto fullRun = [&] {
    panel_.ended.clear();
    panel_.errorBoxes.clear();
    const size_t logged = panel_.log.size();
    sequencer_->StartClick();
    return RunToEnd() && panel_.ended == std::vector<bool>{true} && panel_.errorBoxes.empty() &&
           std::find(panel_.log.begin() + logged, panel_.log.end(), kCompleted) != panel_.log.end();
  };
  // The first run opens what the link and the sequencer keep from then on.
  QElapsedTimer clock;
  clock.start();
  uint64_t bytes = device_->Record().bytesIn;
  ASSERT_TRUE(fullRun()) << testing::PrintToString(panel_.log);
  const qint64 runMs = clock.elapsed();
  const uint64_t runBytes = BytesInAfterFinish() - bytes;
  ASSERT_TRUE(BackToIdle());
  // The link's worker closes the port a moment after the idle step: count once it has.
  ASSERT_TRUE(RunUntil([&] { return DescriptorsOn(device_->SlavePath()) == 0; }));
  const size_t descriptorsBefore = OpenDescriptors();

  std::uniform_int_distribution<uint64_t> stopAfter(0, runBytes);
  int stopped = 0;
  clock.restart();
  for (int i = 0; i < kStops; ++i) {
    SCOPED_TRACE("stop " + std::to_string(i));
    panel_.ended.clear();
    const uint64_t threshold = stopAfter(random);
    bytes = device_->Record().bytesIn;
    sequencer_->StartClick();  // START
    RunUntil(
        [&] { return device_->Record().bytesIn - bytes >= threshold || !panel_.ended.empty(); });
    if (sequencer_->RunState() != RunSequencer::Idle) {
      sequencer_->StartClick();  // STOP
      ++stopped;
      ASSERT_EQ(panel_.ended, std::vector<bool>{false});
    }
    ASSERT_TRUE(BackToIdle());
    ASSERT_TRUE(panel_.errorBoxes.empty()) << panel_.errorBoxes.front();
    const bool completed = fullRun();
    const std::vector<std::string> received = device_->Record().commands;
    auto lastOf = [](const std::vector<std::string>& lines) {
      return testing::PrintToString(
          std::vector<std::string>(lines.end() - std::min<size_t>(lines.size(), 12), lines.end()));
    };
    ASSERT_TRUE(completed) << "after stopping past " << threshold
                           << " bytes: " << testing::PrintToString(panel_.ended) << " "
                           << testing::PrintToString(panel_.errorBoxes) << " state "
                           << int(sequencer_->RunState()) << " log " << lastOf(panel_.log)
                           << " device received " << lastOf(received);
    ASSERT_TRUE(BackToIdle());
  }
  const qint64 loopMs = clock.elapsed();
  // A descriptor lost for good stays; one the worker is about to close goes within this.
  RunUntil([&] { return OpenDescriptors() <= descriptorsBefore; }, 2s);
  const size_t descriptorsAfter = OpenDescriptors();
  std::cout << "[ figures  ] a whole run: " << runBytes << " bytes to the device in " << runMs
            << " ms; " << stopped << " of " << kStops << " runs stopped, all followed by a whole "
            << "run, in " << loopMs << " ms; descriptors " << descriptorsBefore << " before, "
            << descriptorsAfter << " after\n";
  EXPECT_GT(stopped, kStops / 2);  // most thresholds fall inside the run
  // One lost shows as one more; one fewer is a descriptor that was about to close at the count
  // before (seen under load).
  EXPECT_LE(descriptorsAfter, descriptorsBefore);
  EXPECT_TRUE(panel_.linkErrors.empty());
}

}  // namespace
