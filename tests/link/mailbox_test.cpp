// The mailbox alone, without a worker: what each routine leaves behind and when it wakes.

#include "link/mailbox.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh mailbox whose wake callback only counts its calls, so wakes_ shows how
// many wake-ups a sequence of calls produced.
class MailboxTest : public ::testing::Test {
 protected:
  int wakes_ = 0;
  // Declared after wakes_ so the counter is initialised before the mailbox can call the lambda.
  LinkMailbox mailbox_{[this] { ++wakes_; }};
};

TEST_F(MailboxTest, SelectPortMapsComNumbersToIndexesAndEverythingElseToCom1) {
  // COM 1 to 16 map to index 0 to 15, so 9 gives 8; 0, 17, 259 and ~0u are outside that range and
  // give index 0.
  const struct {
    unsigned number;
    uint8_t index;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {9, 8}, {16, 15}, {17, 0}, {256 + 3, 0}, {~0u, 0}};
  for (const auto& c : cases) {
    // Selecting 7 first (index 6) means an expected 0 cannot come from a leftover default.
    mailbox_.SelectPort(7);
    mailbox_.SelectPort(c.number);
    EXPECT_EQ(mailbox_.PortIndexForOpen(), c.index) << "COM number " << c.number;
  }
}

TEST_F(MailboxTest, APostReplacesATextStillPendingAndTheTakeEmptiesIt) {
  mailbox_.PostTx("first");
  mailbox_.PostTx("second");
  EXPECT_EQ(mailbox_.TakeTx(), "second");
  EXPECT_EQ(mailbox_.TakeTx(), "");
}

TEST_F(MailboxTest, RxTextIsFilledOnlyWhileEmptyAndTakenWhole) {
  EXPECT_TRUE(mailbox_.RxEmpty());
  mailbox_.StoreRx("abc");
  mailbox_.StoreRx("def");  // a second piece never overwrites one not yet taken
  EXPECT_FALSE(mailbox_.RxEmpty());
  EXPECT_EQ(mailbox_.TakeRx(), "abc");
  EXPECT_TRUE(mailbox_.RxEmpty());
  EXPECT_EQ(mailbox_.TakeRx(), "");
}

TEST_F(MailboxTest, RequestsAreTakenOnce) {
  EXPECT_FALSE(mailbox_.TakeSpeedRequest());
  mailbox_.RequestSpeed(19200);
  mailbox_.RequestSpeed(57600);
  // Of two requests not yet taken, the later speed is the one returned.
  EXPECT_EQ(mailbox_.TakeSpeedRequest(), 57600);
  EXPECT_FALSE(mailbox_.TakeSpeedRequest());

  mailbox_.ReportBoxClosed(false);
  EXPECT_EQ(mailbox_.TakeBoxClosed(), false);
  // Taken once: the second take finds nothing pending.
  EXPECT_FALSE(mailbox_.TakeBoxClosed());

  EXPECT_FALSE(mailbox_.StopRequested());
  mailbox_.RequestStop();
  EXPECT_TRUE(mailbox_.StopRequested());
}

// One wake-up is on its way until the worker begins its passes; a change after that begins
// needs, and gets, a new one.
TEST_F(MailboxTest, WakeUpsAreCoalescedButNeverLost) {
  mailbox_.SetLinkActive(true);
  mailbox_.PostTx("a");
  mailbox_.TakeRx();
  mailbox_.RequestSpeed(19200);
  // Four changes before BeginPasses still produce a single wake-up.
  EXPECT_EQ(wakes_, 1);
  mailbox_.BeginPasses();
  mailbox_.PostTx("b");
  EXPECT_EQ(wakes_, 2);
  mailbox_.BeginPasses();
  mailbox_.ReportBoxClosed(true);
  EXPECT_EQ(wakes_, 3);
  mailbox_.BeginPasses();
  // A stop request after the passes began adds no wake-up here.
  mailbox_.RequestStop();
  EXPECT_EQ(wakes_, 3);
}

TEST_F(MailboxTest, SettingTheLinkToWhatItIsWakesNoOne) {
  mailbox_.SetLinkActive(false);
  EXPECT_EQ(wakes_, 0);
  mailbox_.SetLinkActive(true);
  mailbox_.BeginPasses();
  // Still true after BeginPasses: no change, so no new wake-up.
  mailbox_.SetLinkActive(true);
  EXPECT_EQ(wakes_, 1);
  mailbox_.SetLinkActive(false);
  EXPECT_EQ(wakes_, 2);
}

TEST_F(MailboxTest, SelectingAPortWakesNoOneAndIsReadAtTheNextOpen) {
  mailbox_.SelectPort(3);
  EXPECT_EQ(wakes_, 0);
  EXPECT_FALSE(mailbox_.IsLinkActive());
  mailbox_.SetLinkActive(true);
  EXPECT_TRUE(mailbox_.IsLinkActive());
  // COM 3 becomes index 2 at the next open.
  EXPECT_EQ(mailbox_.PortIndexForOpen(), 2);
}

}  // namespace
