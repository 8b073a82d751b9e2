// The link under load: megabytes both ways in pieces of random sizes at random moments, with
// speed switches at random moments in between. A switch discards what waits in the port's queues
// at that moment; nothing else may go missing, and nothing may be repeated or reordered.
//
// The random choices come from one seed, printed at the start; UPDATER_LINK_STRESS_SEED=<n>
// replays them (the threads' timing still varies from run to run).

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hex/hex.h"
#include "link/comthreaddrv.h"
#include "link/queuedispatcher.h"
#include "link/serialport.h"
#include "link_on_pty.h"
#include "support/time_limit.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kReceiveBytes = 4 * 1024 * 1024;  // device to program
constexpr size_t kFinalReceiveBytes = 256 * 1024;  // written only once the switching has ended
constexpr size_t kSendBytes = 1536 * 1024;         // program to device, in numbered texts
constexpr size_t kFinalSendBytes = 64 * 1024;      // posted once the switching has ended
// Text bodies: mostly short like the device's commands and records, now and then longer than
// the 4 KiB a pseudo-terminal's reader side buffers, so that part of a text can wait in a queue.
constexpr size_t kShortBody = 4000;
constexpr size_t kMaxBody = 16000;
constexpr size_t kMeanSwitchSpacing = 32 * 1024;  // received bytes between two switches
constexpr size_t kWriterPhaseBytes = 128 * 1024;  // the device floods or trickles this long
constexpr size_t kPieceBytes = 100;
// Received bytes that pin down where the stream goes on after a gap: 16 random bytes recur by
// chance within a few megabytes with a probability below 1e-30.
constexpr size_t kResyncBytes = 16;
constexpr auto kStallLimit = 10s;  // nothing moved for this long: the link is wedged

uint64_t StressSeed() {
  if (const char* text = std::getenv("UPDATER_LINK_STRESS_SEED"); text != nullptr && *text) {
    return std::strtoull(text, nullptr, 0);
  }
  std::random_device entropy;
  return (static_cast<uint64_t>(entropy()) << 32) | entropy();
}

// The device's stream: random bytes without NUL, since a NUL ends a piece by design.
std::string MakeStream(size_t size, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> byte(1, 255);
  std::string stream(size, '\0');
  for (char& c : stream) c = static_cast<char>(byte(random));
  return stream;
}

// Text `number` for the device: "<", the number and the body size as eight hex digits each, then
// the body: random bytes of every value but "<", NUL included (sending is 8-bit clean).
std::string MakeText(uint32_t number, size_t bodySize, std::mt19937_64& random) {
  std::string text = "<" + LongToHex(number) + LongToHex(static_cast<uint32_t>(bodySize));
  std::uniform_int_distribution<int> byte(0, 254);
  for (size_t i = 0; i < bodySize; ++i) {
    const int value = byte(random);
    text += static_cast<char>(value >= '<' ? value + 1 : value);
  }
  return text;
}

uint32_t ReadHex8(std::string_view digits) {
  return (static_cast<uint32_t>(HexToWord(digits.substr(0, 4))) << 16) |
         HexToWord(digits.substr(4, 4));
}

// Whether `got` is `text` with one stretch missing in the middle or at the end: what a switch may
// leave of a text that was in the port's output queue.
bool IsCutOf(std::string_view got, std::string_view text) {
  if (got.size() >= text.size()) return false;
  size_t prefix = 0;
  while (prefix < got.size() && got[prefix] == text[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < got.size() && got[got.size() - 1 - suffix] == text[text.size() - 1 - suffix]) {
    ++suffix;
  }
  return prefix + suffix >= got.size();
}

// The device on the pty's master side. One thread writes the stream in chunks of random sizes
// with random pauses: first all but its last kFinalReceiveBytes, the rest once released. Another
// reads whatever the program sends, with random pauses, and follows the texts as they come.
class StressDevice {
 public:
  StressDevice(int masterFd, const std::string& stream, uint64_t seed)
      : fd_(masterFd), stream_(stream), writerRandom_(seed), readerRandom_(seed + 1) {
    writer_ = std::thread([this] { WriterMain(); });
    reader_ = std::thread([this] { ReaderMain(); });
  }
  ~StressDevice() { Stop(); }
  StressDevice(const StressDevice&) = delete;
  StressDevice& operator=(const StressDevice&) = delete;

  // Every stream byte received so far was written before this position: the end of the chunk
  // being written, published before the write starts.
  size_t WritingEnd() const { return writingEnd_.load(); }
  bool MainWritten() const { return mainWritten_.load(); }
  void ReleaseFinal() { finalReleased_.store(true); }

  // WritingEnd() read just after the first byte of text `number` had arrived: every stream byte
  // from there on was written after the program had sent that text.
  std::optional<size_t> TextStart(uint32_t number) {
    std::lock_guard lock(lock_);
    const auto found = starts_.find(number);
    if (found == starts_.end()) return std::nullopt;
    return found->second;
  }
  // The number of the last text that arrived whole; -1 before the first.
  int64_t LastWhole() {
    std::lock_guard lock(lock_);
    return lastWhole_;
  }
  std::string Fault() {
    std::lock_guard lock(lock_);
    return fault_;
  }

  // Ends both threads; afterwards Received() holds everything the program sent.
  void Stop() {
    stop_.store(true);
    if (writer_.joinable()) writer_.join();
    if (reader_.joinable()) reader_.join();
  }
  const std::string& Received() const { return received_; }

 private:
  void SetFault(std::string what) {
    std::lock_guard lock(lock_);
    if (fault_.empty()) fault_ = std::move(what);
  }

  void WriterMain() {
    const size_t mainEnd = stream_.size() - kFinalReceiveBytes;
    if (!WriteStream(0, mainEnd)) return;
    mainWritten_.store(true);
    while (!finalReleased_.load() && !stop_.load()) std::this_thread::sleep_for(1ms);
    WriteStream(mainEnd, stream_.size());
  }

  // Mostly floods the program, which then lags behind with full queues; now and then trickles,
  // slower than the program takes, so that a switch finds little or nothing to discard.
  bool WriteStream(size_t from, size_t to) {
    std::uniform_int_distribution<size_t> smallChunk(1, 3000);
    std::uniform_int_distribution<size_t> largeChunk(3000, 30000);
    std::uniform_int_distribution<size_t> trickleChunk(1, 1000);
    std::uniform_int_distribution<int> pause(0, 1500);
    std::uniform_int_distribution<int> longPause(2, 20);
    std::uniform_int_distribution<int> tricklePause(200, 1000);
    size_t phaseEnd = from;
    bool trickle = false;
    for (size_t at = from; at < to;) {
      if (at >= phaseEnd) {
        phaseEnd = at + kWriterPhaseBytes;
        trickle = writerRandom_() % 4 == 0;
      }
      const size_t want = trickle                    ? trickleChunk(writerRandom_)
                          : writerRandom_() % 8 == 0 ? largeChunk(writerRandom_)
                                                     : smallChunk(writerRandom_);
      const size_t n = std::min(want, to - at);
      writingEnd_.store(at + n);
      if (!WriteAll(std::string_view(stream_).substr(at, n))) return false;
      at += n;
      const uint64_t roll = writerRandom_() % 64;
      if (trickle) {
        std::this_thread::sleep_for(std::chrono::microseconds(tricklePause(writerRandom_)));
      } else if (roll < 4) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(writerRandom_)));
      } else if (roll == 4) {
        // The queues run empty: a switch may then find nothing to discard.
        std::this_thread::sleep_for(std::chrono::milliseconds(longPause(writerRandom_)));
      }
    }
    return true;
  }

  bool WriteAll(std::string_view bytes) {
    auto lastProgress = Clock::now();
    while (!bytes.empty()) {
      if (stop_.load()) return false;
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        lastProgress = Clock::now();
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        SetFault("the device cannot write: errno " + std::to_string(errno));
        return false;
      }
      if (Clock::now() - lastProgress > kStallLimit) {
        SetFault("the program took no byte for 10 s");
        return false;
      }
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 20);
    }
    return true;
  }

  void ReaderMain() {
    std::uniform_int_distribution<int> pause(0, 2000);
    char buffer[65536];
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, 20);
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) continue;  // nothing yet (EAGAIN), or no slave open for a moment (EIO)
      const size_t writingEnd = writingEnd_.load();  // after the bytes arrived
      const std::string_view bytes(buffer, static_cast<size_t>(n));
      received_.append(bytes);
      Follow(bytes, writingEnd);
      if (readerRandom_() % 32 == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(readerRandom_)));
      }
    }
  }

  // Follows the texts: "<" starts one, sixteen digits name it and its size, the body ends it.
  // Only for the program's pacing; the check after the run reads Received() itself.
  void Follow(std::string_view bytes, size_t writingEnd) {
    for (const char c : bytes) {
      if (c == '<') {
        header_.clear();
        bodyLeft_ = 0;
        startEnd_ = writingEnd;
        inHeader_ = true;
      } else if (inHeader_) {
        header_ += c;
        if (header_.size() < 16) continue;
        inHeader_ = false;
        number_ = ReadHex8(header_);
        bodyLeft_ = ReadHex8(std::string_view(header_).substr(8));
        std::lock_guard lock(lock_);
        starts_.emplace(number_, startEnd_);
      } else if (bodyLeft_ > 0 && --bodyLeft_ == 0) {
        std::lock_guard lock(lock_);
        lastWhole_ = number_;
      }
    }
  }

  const int fd_;
  const std::string& stream_;
  std::mt19937_64 writerRandom_;  // writer thread only
  std::mt19937_64 readerRandom_;  // reader thread only
  std::atomic<size_t> writingEnd_{0};
  std::atomic<bool> mainWritten_{false};
  std::atomic<bool> finalReleased_{false};
  std::atomic<bool> stop_{false};

  // Reader thread only.
  std::string received_;
  std::string header_;
  bool inHeader_ = false;
  uint32_t number_ = 0;
  uint32_t bodyLeft_ = 0;
  size_t startEnd_ = 0;

  std::mutex lock_;  // guards the three below
  std::map<uint32_t, size_t> starts_;
  int64_t lastWhole_ = -1;
  std::string fault_;

  std::thread writer_;  // last: they start once everything above exists
  std::thread reader_;
};

// What a switch may do to the stream the program receives: discard one stretch of it, which
// begins no earlier than the first byte taken after the switch (a piece held in RxText during
// the switch is not in the port's queues) and ends no later than the stream position the
// device had reached when the text posted right after the switch began to arrive.
struct SwitchWindow {
  size_t firstGapIndex = 0;              // received bytes before this index are not the switch's
  uint32_t confirmText = 0;              // posted right after the switch
  std::optional<size_t> latestEnd;       // known once the confirmation text begins to arrive
  std::optional<size_t> gapFrom, gapTo;  // the stretch found missing, if any
};

struct PostedText {
  std::string text;
  bool mayBeReplaced = false;  // the next one was posted before this one had arrived whole
  bool mayBeCut = false;       // it was on its way during a switch
};

struct TextOutcome {
  size_t whole = 0, cut = 0, vanished = 0;
  std::string fault;
};

// Where a due switch is made: inside the arrival handler before TakeRx (a piece is held) or
// after it, between two arrivals, or while a text is on its way to the device.
enum class SwitchMoment : uint8_t { HoldingPiece, AfterTake, BetweenPieces, TextInFlight };

class LinkUnderStress : public LinkOnPty {
 protected:
  LinkUnderStress() : LinkOnPty(170s) {}

  void Fault(const std::string& what) {
    if (!fault_.empty()) return;
    fault_ = what + " (stream position " + std::to_string(expected_) + ", " +
             std::to_string(taken_) + " bytes taken, " + std::to_string(switches_) + " switches, " +
             std::to_string(texts_.size()) + " texts posted)";
  }

  // --- receiving ---

  void OnArrival() {
    const bool holding = SwitchDue(SwitchMoment::HoldingPiece);
    if (random_() % 64 == 0) {
      // The program is slow to take: more waits in the queues for a switch to discard.
      std::this_thread::sleep_for(std::chrono::microseconds(random_() % 1500));
    }
    if (holding) Switch();
    const std::string piece = link_->TakeRx();
    if (piece.empty() || piece.size() > kPieceBytes) {
      Fault("a piece of " + std::to_string(piece.size()) + " bytes");
    }
    taken_ += piece.size();
    ++pieces_;
    if (holding) window_->firstGapIndex = taken_;
    unplaced_ += piece;
    Place();
    if (SwitchDue(SwitchMoment::AfterTake)) Switch();
  }

  // Matches the bytes taken against the stream. A byte that is not the one expected begins a
  // gap, which only an open switch window allows, once, and which must end inside the stream.
  void Place() {
    while (!unplaced_.empty() && fault_.empty()) {
      size_t i = 0;
      while (i < unplaced_.size() && expected_ < stream_.size() &&
             unplaced_[i] == stream_[expected_]) {
        ++i;
        ++expected_;
      }
      unplaced_.erase(0, i);
      if (unplaced_.empty()) return;
      const size_t index = taken_ - unplaced_.size();
      if (!window_ || window_->gapFrom || index < window_->firstGapIndex) {
        Fault("received byte " + std::to_string(index) +
              " is not the next one of the stream, and no switch may have discarded it");
        return;
      }
      if (unplaced_.size() < kResyncBytes) return;  // more is on its way
      const size_t limit = std::min(device_->WritingEnd(), stream_.size());
      const std::string_view rest =
          std::string_view(stream_).substr(expected_ + 1, limit - std::min(limit, expected_ + 1));
      const std::string_view needle = std::string_view(unplaced_).substr(0, kResyncBytes);
      const auto found =
          std::search(rest.begin(), rest.end(),
                      std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
      if (found == rest.end()) {
        Fault("received bytes from index " + std::to_string(index) +
              " are no later part of the stream: repeated, reordered or changed");
        return;
      }
      const size_t resumeAt = expected_ + 1 + static_cast<size_t>(found - rest.begin());
      // The last bytes placed before the mismatch may belong after the gap just as well (by
      // chance, one in 255 per byte): the gap is placed as early as the bytes allow.
      size_t back = 0;
      while (back < index - window_->firstGapIndex &&
             stream_[expected_ - 1 - back] == stream_[resumeAt - 1 - back]) {
        ++back;
      }
      window_->gapFrom = expected_ - back;
      window_->gapTo = resumeAt - back;
      ++gaps_;
      lostBytes_ += resumeAt - expected_;
      largestGap_ = std::max(largestGap_, resumeAt - expected_);
      expected_ = resumeAt;
    }
  }

  // --- switching ---

  bool SwitchDue(SwitchMoment moment) {
    if (stopSwitching_ || window_ || expected_ < nextSwitchAt_) return false;
    if (moment != nextMoment_) return false;
    if (moment != SwitchMoment::TextInFlight) return true;
    // A text the device has begun to receive but not yet whole; after a while, any moment.
    const auto last = static_cast<int64_t>(texts_.size()) - 1;
    return (last >= 0 && device_->LastWhole() < last &&
            device_->TextStart(static_cast<uint32_t>(last))) ||
           expected_ >= nextSwitchAt_ + 16 * 1024;
  }

  void Switch() {
    const bool slow = random_() % 2 == 0;
    if (slow) {
      link_->UseSlowSpeed();
    } else {
      link_->UseFastSpeed();
    }
    lastAskedSlow_ = slow;
    ++switches_;
    // Every text not yet whole at the device may be in the port's output queue now.
    for (int64_t k = device_->LastWhole() + 1; k < static_cast<int64_t>(texts_.size()); ++k) {
      texts_[static_cast<size_t>(k)].mayBeCut = true;
    }
    window_ = SwitchWindow{taken_, 0, {}, {}, {}};
    // Sent only after the switch has acted: when it begins to arrive, the device's position
    // bounds what the switch can have discarded.
    PostText();
    window_->confirmText = static_cast<uint32_t>(texts_.size() - 1);
  }

  // Closes the open window once the device saw the confirmation text whole and the stream has
  // been received up to where the switch could reach.
  void FollowWindow() {
    if (!window_) return;
    if (!window_->latestEnd) window_->latestEnd = device_->TextStart(window_->confirmText);
    if (!window_->latestEnd) return;
    if (window_->gapTo && *window_->gapTo > *window_->latestEnd) {
      Fault("a switch discarded stream bytes up to " + std::to_string(*window_->gapTo) +
            ", written after the text posted after it had begun to arrive (from " +
            std::to_string(*window_->latestEnd) + " on)");
      return;
    }
    if (expected_ < *window_->latestEnd) return;
    if (device_->LastWhole() < static_cast<int64_t>(window_->confirmText)) return;
    window_.reset();
    std::uniform_int_distribution<size_t> spacing(0, 2 * kMeanSwitchSpacing);
    nextSwitchAt_ = expected_ + spacing(random_);
    nextMoment_ = static_cast<SwitchMoment>(random_() % 4);
  }

  // --- sending ---

  void PostText() {
    if (!texts_.empty() && device_->LastWhole() < static_cast<int64_t>(texts_.size()) - 1) {
      texts_.back().mayBeReplaced = true;  // it may still wait in TxText
    }
    std::uniform_int_distribution<size_t> shortSize(1, kShortBody);
    std::uniform_int_distribution<size_t> longSize(kShortBody, kMaxBody);
    const size_t body = random_() % 8 == 0 ? longSize(random_) : shortSize(random_);
    texts_.push_back({MakeText(static_cast<uint32_t>(texts_.size()), body, random_)});
    link_->PostTx(texts_.back().text);
    posted_ += body;
    if (stopSwitching_ && !window_) postedAfterSwitching_ += body;
  }

  bool SendingDone() const {
    return posted_ >= kSendBytes && postedAfterSwitching_ >= kFinalSendBytes;
  }
  bool LastTextWhole() { return device_->LastWhole() == static_cast<int64_t>(texts_.size()) - 1; }

  // Posts the next text at a random moment once the last one has arrived whole, keeping pace
  // with the receiving while the switching goes on; now and then two at once.
  void FollowSending() {
    if (SendingDone() || !LastTextWhole()) return;
    if (!stopSwitching_ && posted_ > expected_ * kSendBytes / kReceiveBytes + kMaxBody) return;
    if (!sendAt_) {
      sendAt_ = Clock::now() + std::chrono::microseconds(random_() % 2 ? 0 : random_() % 2000);
    }
    if (Clock::now() < *sendAt_) return;
    sendAt_.reset();
    PostText();
    if (random_() % 16 == 0) PostText();
  }

  bool Finished() {
    return expected_ == stream_.size() && unplaced_.empty() && !window_ && SendingDone() &&
           LastTextWhole();
  }

  // Every text the device received, in order: whole, or cut by a switch; a text missing
  // altogether was replaced by the next post or discarded whole by a switch.
  TextOutcome CheckTexts(const std::string& got) const {
    TextOutcome outcome;
    if (!got.empty() && got[0] != '<') {
      outcome.fault = "the device received bytes before the first text";
      return outcome;
    }
    size_t next = 0;
    size_t at = 0;
    for (size_t segment = 0; at < got.size(); ++segment) {
      const size_t end = std::min(got.find('<', at + 1), got.size());
      const std::string_view received = std::string_view(got).substr(at + 1, end - at - 1);
      at = end;
      bool placed = false;
      for (size_t k = next; k < texts_.size() && !placed; ++k) {
        const std::string_view text = std::string_view(texts_[k].text).substr(1);
        if (received == text) {
          ++outcome.whole;
          placed = true;
        } else if (texts_[k].mayBeCut && IsCutOf(received, text)) {
          ++outcome.cut;
          placed = true;
        } else if (!texts_[k].mayBeReplaced && !texts_[k].mayBeCut) {
          break;
        } else {
          ++outcome.vanished;
          continue;
        }
        next = k + 1;
      }
      if (!placed) {
        outcome.fault = "the device's text #" + std::to_string(segment) + " (" +
                        std::to_string(received.size()) + " bytes) is not text " +
                        std::to_string(next) +
                        " nor one that may follow it: lost, repeated, reordered or changed";
        return outcome;
      }
    }
    for (size_t k = next; k < texts_.size(); ++k) {
      if (!texts_[k].mayBeReplaced && !texts_[k].mayBeCut) {
        outcome.fault = "text " + std::to_string(k) + " never arrived";
        return outcome;
      }
      ++outcome.vanished;
    }
    return outcome;
  }

  std::mt19937_64 random_;
  std::string stream_;
  std::unique_ptr<StressDevice> device_;
  std::string fault_;

  size_t expected_ = 0;   // stream position of the next byte expected
  size_t taken_ = 0;      // bytes taken with TakeRx
  std::string unplaced_;  // taken, after a gap, not yet placed in the stream
  size_t pieces_ = 0;

  std::optional<SwitchWindow> window_;
  size_t nextSwitchAt_ = 0;
  SwitchMoment nextMoment_ = SwitchMoment::BetweenPieces;
  bool stopSwitching_ = false;
  bool finalReleased_ = false;
  std::optional<bool> lastAskedSlow_;
  size_t switches_ = 0, gaps_ = 0, lostBytes_ = 0, largestGap_ = 0;

  std::vector<PostedText> texts_;
  size_t posted_ = 0, postedAfterSwitching_ = 0;
  std::optional<Clock::time_point> sendAt_;
};

TEST_F(LinkUnderStress, MegabytesBothWaysLoseOnlyWhatTheSpeedSwitchesDiscard) {
  const uint64_t seed = StressSeed();
  std::cout << "seed " << seed << " (UPDATER_LINK_STRESS_SEED=" << seed << " replays it)"
            << std::endl;
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("seed " + std::to_string(seed));
  random_.seed(seed);
  stream_ = MakeStream(kReceiveBytes, seed ^ 0x5eed);
  nextSwitchAt_ = random_() % (2 * kMeanSwitchSpacing);
  nextMoment_ = static_cast<SwitchMoment>(random_() % 4);

  StartLink();
  link_->OnDataArrived = [this] { OnArrival(); };
  ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());
  const auto start = Clock::now();
  device_ = std::make_unique<StressDevice>(pty_.MasterFd(), stream_, seed ^ 0xdea1);

  auto lastMove = Clock::now();
  size_t lastMark = 0;
  while (fault_.empty() && !Finished()) {
    gui_.RunOne(1ms);
    if (const std::string fault = device_->Fault(); !fault.empty()) Fault(fault);
    FollowWindow();
    if (SwitchDue(SwitchMoment::BetweenPieces) || SwitchDue(SwitchMoment::TextInFlight)) {
      Switch();
    }
    if (!stopSwitching_ && device_->MainWritten()) stopSwitching_ = true;
    if (stopSwitching_ && !finalReleased_ && (!window_ || window_->latestEnd)) {
      device_->ReleaseFinal();  // the final stretch is written after the last switch acted
      finalReleased_ = true;
    }
    FollowSending();
    const size_t mark =
        expected_ + taken_ + texts_.size() + static_cast<size_t>(device_->LastWhole() + 1);
    if (mark != lastMark) {
      lastMark = mark;
      lastMove = Clock::now();
    } else if (Clock::now() - lastMove > kStallLimit) {
      Fault("nothing moved for 10 s: the link is wedged");
    }
  }
  // Nothing more may come either way.
  gui_.RunUntil([] { return false; }, 100ms);
  const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
  device_->Stop();
  ASSERT_EQ(fault_, "");

  const TextOutcome texts = CheckTexts(device_->Received());
  EXPECT_EQ(texts.fault, "");
  std::cout << seconds << " s; received " << taken_ << " of " << stream_.size() << " bytes in "
            << pieces_ << " pieces; " << switches_ << " switches, " << gaps_ << " with a gap, "
            << lostBytes_ << " bytes discarded (largest gap " << largestGap_ << "); "
            << texts_.size() << " texts (" << posted_ << " bytes) posted: " << texts.whole
            << " whole, " << texts.cut << " cut, " << texts.vanished << " missing" << std::endl;

  EXPECT_GE(switches_, 10u);  // the run did switch, many times
  // Never reopened: that would discard the queues too, and drop and raise DTR under the device.
  EXPECT_EQ(Resolved().size(), 1u);
  ASSERT_TRUE(lastAskedSlow_.has_value());
  EXPECT_EQ(pty_.Speed(), static_cast<speed_t>(*lastAskedSlow_ ? B19200 : B57600));
}

// A port that records what the worker does with it, and can hold the worker inside IsOpen() so
// that the test acts between two of the worker's steps.
class RecordingPort final : public SerialPort {
 public:
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> log;
    bool holdNext = false;
    bool holding = false;
    bool release = false;

    bool WaitFor(const std::function<bool()>& done) {
      std::unique_lock held(lock);
      return changed.wait_for(held, 5s, done);
    }
  };

  explicit RecordingPort(Shared& shared) : shared_(shared) {}

  bool Open(const std::string&, int32_t speed, std::string&) override {
    open_ = true;
    Log("open " + std::to_string(speed));
    return true;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override {
    std::unique_lock held(shared_.lock);
    if (shared_.holdNext) {
      shared_.holdNext = false;
      shared_.holding = true;
      shared_.changed.notify_all();
      shared_.changed.wait_for(held, 5s, [this] { return shared_.release; });
    }
    return open_;
  }
  void Send(std::string_view text) override { Log("send " + std::string(text)); }
  size_t Read(char*, size_t) override { return 0; }
  void SetSpeed(int32_t speed) override {
    if (open_) Log("speed " + std::to_string(speed));
  }

 private:
  void Log(std::string entry) {
    std::lock_guard held(shared_.lock);
    shared_.log.push_back(std::move(entry));
    shared_.changed.notify_all();
  }

  Shared& shared_;
  bool open_ = false;  // the worker's thread only
};

// The JTAG manager switches to the slow speed and posts its command at once: the command must
// leave after the switch, at the new speed, and not be discarded by it. The worker is held in
// the middle of a pass while the two calls are made.
TEST(SpeedSwitchOrder, ATextPostedAfterASwitchLeavesAfterTheSwitchHasActed) {
  TimeLimit watchdog(30s);
  QueueDispatcher gui;
  RecordingPort::Shared shared;
  ComThread link(
      gui, [](unsigned) { return std::string("recording"); },
      [&] { return std::make_unique<RecordingPort>(shared); });
  link.SetLinkActive(true);
  link.PostTx("S4");
  ASSERT_TRUE(shared.WaitFor([&] { return shared.log.size() == 2; }));

  {
    std::lock_guard held(shared.lock);
    shared.holdNext = true;
  }
  link.PostTx("");  // wakes the worker, whose next pass waits in IsOpen()
  ASSERT_TRUE(shared.WaitFor([&] { return shared.holding; }));
  link.UseSlowSpeed();
  link.PostTx("P4");
  {
    std::lock_guard held(shared.lock);
    shared.release = true;
  }
  shared.changed.notify_all();
  ASSERT_TRUE(shared.WaitFor([&] { return shared.log.size() >= 4; }));
  std::this_thread::sleep_for(50ms);  // nothing else may follow
  link.Stop();
  std::lock_guard held(shared.lock);
  EXPECT_EQ(shared.log,
            (std::vector<std::string>{"open 57600", "send S4", "speed 19200", "send P4"}));
}

}  // namespace
