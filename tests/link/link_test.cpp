// The serial link on real pseudo-terminals (the LinkOnPty fixture).

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "link_on_pty.h"
#include "support/threadcpu.h"
#include "support/time_limit.h"

namespace {

using namespace std::chrono_literals;

// Does this process still hold a descriptor on `path`?
bool HoldsDescriptorOn(const std::string& path) {
  DIR* fds = ::opendir("/proc/self/fd");
  bool held = false;
  while (dirent* entry = fds ? ::readdir(fds) : nullptr) {
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && path == std::string(target, static_cast<size_t>(n))) held = true;
  }
  if (fds) ::closedir(fds);
  return held;
}

TEST_F(LinkOnPty, ATextPostedBeforeTheOpenGoesOutAfterItAndOnlyTheLastOfTwo) {
  StartLink();
  link_->PostTx("first");
  link_->PostTx("second");
  link_->SetLinkActive(true);
  EXPECT_EQ(pty_.ReadExactly(6, 5s), "second");
  EXPECT_EQ(pty_.ReadFor(100ms), "");  // "first" was replaced, and nothing is sent twice
}

TEST_F(LinkOnPty, SendsEveryByteOfEachPostUnchanged) {
  StartLink();
  ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  for (const std::string& text :
       {std::string(":10010000214601360121470136007EFE09D2190140\r\n"), std::string("PB"), all}) {
    link_->PostTx(text);
    EXPECT_EQ(pty_.ReadExactly(text.size(), 5s), text);
  }
}

TEST_F(LinkOnPty, ASendThatMakesNoProgressFor500MsLosesTheRestAndTheLinkGoesOn) {
  StartLink();
  ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());
  const std::string huge(1 << 20, 'x');
  link_->PostTx(huge);  // the device reads nothing: the pty fills up and the send stalls
  std::this_thread::sleep_for(1500ms);
  link_->PostTx("end");
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!got.ends_with("end") && std::chrono::steady_clock::now() < deadline) {
    got += pty_.ReadExactly(huge.size(), 20ms);
  }
  ASSERT_GE(got.size(), 3u);
  EXPECT_LT(got.size(), huge.size());
  EXPECT_EQ(got.substr(got.size() - 3), "end");
}

TEST_F(LinkOnPty, HandsOn150BytesAs100Then50AndReadsTheSecondOnlyAfterTheFirstIsTaken) {
  StartLink();
  ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());
  ASSERT_NO_FATAL_FAILURE(HoldPiece());
  std::string bytes;
  for (int i = 0; i < 150; ++i) bytes += static_cast<char>('A' + i % 26);
  ASSERT_TRUE(pty_.Write(bytes));
  ASSERT_TRUE(pty_.DeliverToSlave());  // all 150 bytes wait for the link together
  EXPECT_EQ(link_->TakeRx(), "h");

  ASSERT_TRUE(WaitArrivals(2));
  gui_.RunUntil([] { return false; }, 200ms);  // nothing more may arrive while a piece waits
  EXPECT_EQ(arrivals_, 2);
  EXPECT_EQ(link_->TakeRx(), bytes.substr(0, 100));

  ASSERT_TRUE(WaitArrivals(3));
  EXPECT_EQ(link_->TakeRx(), bytes.substr(100));
  gui_.RunUntil([] { return false; }, 100ms);
  EXPECT_EQ(arrivals_, 3);
  EXPECT_EQ(link_->TakeRx(), "");
}

TEST_F(LinkOnPty, ANulEndsThePieceAndDropsTheRestOfItsRead) {
  struct Case {
    std::string read;
    std::string piece;
  };
  const Case cases[] = {
      {std::string("ab\0cd", 5), "ab"},
      {std::string("\0xy", 3), ""},  // still notified, with nothing to take
      {std::string("abc\0", 4), "abc"},
      {std::string("a\0\0b", 4), "a"},
  };
  StartLink();
  ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.read));
    ASSERT_NO_FATAL_FAILURE(HoldPiece());
    ASSERT_TRUE(pty_.Write(c.read));
    ASSERT_TRUE(pty_.DeliverToSlave());  // the whole case is then one read
    const int before = arrivals_;
    EXPECT_EQ(link_->TakeRx(), "h");
    ASSERT_TRUE(WaitArrivals(before + 1));
    EXPECT_EQ(link_->TakeRx(), c.piece);
    // What followed the NUL is gone: the next bytes are the next piece.
    ASSERT_TRUE(pty_.Write("z"));
    ASSERT_TRUE(WaitArrivals(before + 2));
    EXPECT_EQ(link_->TakeRx(), "z");
  }
}

bool WaitSpeed(PseudoTerminal& pty, speed_t speed) {
  for (int i = 0; i < 5000 && pty.Speed() != speed; ++i) std::this_thread::sleep_for(1ms);
  return pty.Speed() == speed;
}

TEST_F(LinkOnPty, SpeedSwitchesActOnTheOpenPortDiscardQueuesAndOutliveReopening) {
  StartLink();
  ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());
  EXPECT_EQ(pty_.Speed(), static_cast<speed_t>(B57600));

  // Bytes waiting when the speed changes are discarded.
  ASSERT_NO_FATAL_FAILURE(HoldPiece());
  ASSERT_TRUE(pty_.Write("stale"));
  ASSERT_TRUE(pty_.DeliverToSlave());
  link_->UseSlowSpeed();
  ASSERT_TRUE(WaitSpeed(pty_, B19200));
  ASSERT_TRUE(pty_.Write("fresh"));
  ASSERT_TRUE(pty_.DeliverToSlave());
  const int before = arrivals_;
  EXPECT_EQ(link_->TakeRx(), "h");
  ASSERT_TRUE(WaitArrivals(before + 1));
  EXPECT_EQ(link_->TakeRx(), "fresh");

  // The slow speed survives closing and reopening.
  ASSERT_NO_FATAL_FAILURE(CloseAndWait());
  ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());
  EXPECT_EQ(pty_.Speed(), static_cast<speed_t>(B19200));

  // On a closed port the switch waits for the next open.
  ASSERT_NO_FATAL_FAILURE(CloseAndWait());
  link_->UseFastSpeed();
  ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());
  EXPECT_EQ(pty_.Speed(), static_cast<speed_t>(B57600));
}

TEST_F(LinkOnPty, SelectPortChoosesTheIndexOfTheNextOpen) {
  struct Case {
    unsigned number;
    unsigned index;
  };
  const Case cases[] = {{1, 0}, {9, 8}, {16, 15}, {2, 1}, {0, 0}, {17, 0}, {4000000000u, 0}};
  StartLink();
  std::vector<unsigned> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    link_->SelectPort(c.number);
    ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());
    link_->SelectPort(5);  // while open: no effect until the port is opened again
    link_->PostTx("!");
    EXPECT_EQ(pty_.ReadExactly(1, 5s), "!");
    ASSERT_NO_FATAL_FAILURE(CloseAndWait());
    expected.push_back(c.index);
  }
  EXPECT_EQ(Resolved(), expected);
}

TEST_F(LinkOnPty, TheDefaultMappingOpensTheDeviceNamedInTheEnvironment) {
  ::setenv("UPDATER_COM9", pty_.SlavePath().c_str(), 1);
  link_ = std::make_unique<ComThread>(gui_);
  link_->SelectPort(9);
  ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());
  link_.reset();
  ::unsetenv("UPDATER_COM9");
}

// Records each box; the test decides what the operator does while it is shown.
struct BoxRecorder {
  std::vector<std::string> messages;
  std::vector<std::string> reasons;
};

TEST_F(LinkOnPty, AFailedOpenShowsTheBoxAndTriesAgainAfterItKeepingThePostedText) {
  const std::string missing = "/nonexistent/updater-test-port";
  SetDevice(missing);
  StartLink();
  BoxRecorder boxes;
  link_->OnOpenError = [&](const std::string& message, const std::string& reason) {
    boxes.messages.push_back(message);
    boxes.reasons.push_back(reason);
    if (boxes.messages.size() == 3) SetDevice(pty_.SlavePath());  // the operator plugs it in
  };
  link_->PostTx("waiting");
  link_->SetLinkActive(true);
  ASSERT_TRUE(gui_.RunUntil([&] { return boxes.messages.size() >= 3; }, 5s));
  EXPECT_EQ(pty_.ReadExactly(7, 5s), "waiting");
  for (const std::string& message : boxes.messages) EXPECT_EQ(message, "Error while opening ");
  for (const std::string& reason : boxes.reasons)
    EXPECT_NE(reason.find(missing), std::string::npos);
  EXPECT_EQ(boxes.messages.size(), 3u);
}

TEST_F(LinkOnPty, LoweringTheLinkWhileTheBoxIsShownEndsTheAttempts) {
  SetDevice("/nonexistent/updater-test-port");
  StartLink();
  int boxes = 0;
  link_->OnOpenError = [&](const std::string&, const std::string&) {
    ++boxes;
    link_->SetLinkActive(false);  // the operator stops the run before pressing OK
  };
  link_->SetLinkActive(true);
  ASSERT_TRUE(gui_.RunUntil([&] { return boxes == 1; }, 5s));
  gui_.RunUntil([] { return false; }, 300ms);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(Resolved().size(), 1u);
}

TEST_F(LinkOnPty, WithoutABoxHandlerTheAttemptsArePaced) {
  SetDevice("/nonexistent/updater-test-port");
  StartLink();
  link_->SetLinkActive(true);
  ASSERT_TRUE(gui_.RunUntil([&] { return Resolved().size() >= 2; }, 5s));
  gui_.RunUntil([] { return false; }, 300ms);
  EXPECT_LE(Resolved().size(), 4u);  // one attempt per half second, not a spinning loop
}

TEST_F(LinkOnPty, StoppingNeverWaitsForABoxStillShown) {
  SetDevice("/nonexistent/updater-test-port");
  StartLink();
  bool stoppedInsideBox = false;
  link_->OnOpenError = [&](const std::string&, const std::string&) {
    link_->Stop();  // the window closes while the box is up
    stoppedInsideBox = true;
  };
  link_->SetLinkActive(true);
  ASSERT_TRUE(gui_.RunUntil([&] { return stoppedInsideBox; }, 5s));
  link_->Stop();  // idempotent
}

TEST_F(LinkOnPty, CallsPostedToTheGuiAfterTheLinkIsGoneDoNothing) {
  SetDevice("/nonexistent/updater-test-port");
  StartLink();
  int boxes = 0;
  link_->OnOpenError = [&](const std::string&, const std::string&) { ++boxes; };
  link_->SetLinkActive(true);
  ASSERT_TRUE(gui_.WaitForCall(5s));
  link_.reset();  // the box call is still queued
  EXPECT_EQ(gui_.RunPending(), 1u);
  EXPECT_EQ(boxes, 0);
}

TEST_F(LinkOnPty, APortThatVanishesIsClosedWithoutSpinningAndReportedOnTheNextAttempt) {
  // The device node is reached through a link the test removes, as a pulled adapter's node goes.
  const std::filesystem::path node =
      std::filesystem::temp_directory_path() / ("updater-link-test-" + std::to_string(::getpid()));
  std::filesystem::remove(node);
  std::filesystem::create_symlink(pty_.SlavePath(), node);
  SetDevice(node.string());
  StartLink();
  int boxes = 0;
  int lost = 0;
  link_->OnOpenError = [&](const std::string& message, const std::string&) {
    EXPECT_EQ(message, "Error while opening ");
    EXPECT_EQ(lost, 1) << "the loss is told before the failed attempt after it";
    ++boxes;
  };
  link_->OnPortLost = [&] { ++lost; };
  ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());

  const double cpuBefore = ThreadCpuSeconds("ComThread");
  ASSERT_GE(cpuBefore, 0);
  std::filesystem::remove(node);
  pty_.CloseMaster();
  // The box is not answered yet: the worker closes the port, fails to open it again, and waits.
  ASSERT_TRUE(gui_.WaitForCall(5s));
  std::this_thread::sleep_for(500ms);
  // A worker spinning on the dead port would have used most of that time.
  EXPECT_LT(ThreadCpuSeconds("ComThread") - cpuBefore, 0.1);
  EXPECT_FALSE(HoldsDescriptorOn(pty_.SlavePath()));

  EXPECT_EQ(gui_.RunPending(), 2u);  // the loss, then the box
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(boxes, 1);
  link_->SetLinkActive(false);  // the run keeps its control: the attempts end
  gui_.RunUntil([] { return false; }, 200ms);
  EXPECT_LE(boxes, 2);
  EXPECT_LE(Resolved().size(), 3u);
}

// A few megabytes of random bytes without NUL, written in pieces of random size, come out of
// TakeRx whole, in order, none twice, in pieces of 1 to 100 bytes.
TEST_F(LinkOnPty, NoByteIsLostOrRepeatedBetweenThePortAndTakeRx) {
  constexpr size_t kTotal = 4 * 1024 * 1024;
  std::mt19937 random(20240611);
  std::string sent(kTotal, '\0');
  std::uniform_int_distribution<int> byte(1, 255);
  for (char& c : sent) c = static_cast<char>(byte(random));

  StartLink();
  std::string received;
  size_t badPieces = 0;
  link_->OnDataArrived = [&] {
    const std::string piece = link_->TakeRx();
    if (piece.empty() || piece.size() > 100) ++badPieces;
    received += piece;
  };
  link_->SetLinkActive(true);
  link_->PostTx("?");
  ASSERT_EQ(pty_.ReadExactly(1, 5s), "?");

  std::atomic<bool> writerOk{true};
  std::thread writer([&] {
    std::mt19937 sizes(7);
    std::uniform_int_distribution<size_t> size(1, 3000);
    for (size_t at = 0; at < kTotal && writerOk;) {
      const size_t n = std::min(size(sizes), kTotal - at);
      if (!pty_.Write(std::string_view(sent).substr(at, n), 10s)) writerOk = false;
      at += n;
    }
  });
  const bool done = gui_.RunUntil([&] { return received.size() >= kTotal; }, 45s);
  writer.join();
  ASSERT_TRUE(writerOk);
  ASSERT_TRUE(done) << "received " << received.size() << " of " << kTotal;
  EXPECT_EQ(badPieces, 0u);
  EXPECT_TRUE(received == sent) << "the bytes differ";
}

TEST(QtGuiDispatcher, RunsCallsInTheTargetsThreadInTheOrderPosted) {
  TimeLimit watchdog(30s);
  QObject target;
  QtGuiDispatcher gui(&target);
  std::vector<int> order;
  std::atomic<bool> allOnTargetThread{true};
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      gui.Post([&, i] {
        if (QThread::currentThread() != target.thread()) allOnTargetThread = false;
        order.push_back(i);
      });
    }
  });
  poster.join();
  for (int i = 0; i < 1000 && order.size() < 3; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(allOnTargetThread);
}

}  // namespace
