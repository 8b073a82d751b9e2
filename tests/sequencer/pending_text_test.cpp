// A text the link could not send before the run was stopped must not go out at the start of
// the next run: the device has started afresh and would take it for the first thing said.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "sequencer_fixture.h"
#include "support/memory_port.h"
#include "support/time_limit.h"

namespace {

using namespace std::chrono_literals;

class PendingTextTest : public SequencerFixture {
 protected:
  TimeLimit limit_{30s};
  MemoryLine wire_;

  bool WireOpen() {
    std::lock_guard held(wire_.lock);
    return wire_.open;
  }
};

TEST_F(PendingTextTest, ATextLeftUnsentWhenTheRunStoppedIsNotSentByTheNextRun) {
  Script({"RS"});
  resolvePort_ = [](unsigned) { return std::string("wire"); };
  makePort_ = [this] { return std::make_unique<MemoryPort>(wire_); };
  MakeSequencer();
  Start();
  ASSERT_TRUE(RunUntil([&] { return WireOpen() && Logged(kHandshake); }));

  // The device calls and the adapter is pulled at once: the program's answer cannot go out.
  {
    std::lock_guard held(wire_.lock);
    wire_.pullAfterRead = true;
    wire_.port->Deliver("%");
  }
  ASSERT_TRUE(
      RunUntil([&] { return !panel_.linkErrors.empty() && sequencer_->Link().TxPending(); }));
  sequencer_->StartClick();  // STOP
  ASSERT_TRUE(BackToIdle());

  // Plugged in again, START: the device has not called yet, so the program says nothing.
  {
    std::lock_guard held(wire_.lock);
    wire_.refuseOpen = false;
    wire_.sent.clear();
  }
  sequencer_->StartClick();
  ASSERT_TRUE(RunUntil([&] { return WireOpen(); }));
  RunUntil([] { return false; }, 200ms);
  std::lock_guard held(wire_.lock);
  EXPECT_EQ(wire_.sent, "");
}

}  // namespace
