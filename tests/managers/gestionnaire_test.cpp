#include "managers/gestionnaire.h"

#include <gtest/gtest.h>

#include "managers/showntext.h"
#include "managers/text.h"
#include "scripted_device.h"

namespace {

// Opens the base's protected operations to the test.
class BareManager : public TGestionnaire {
 public:
  void Step() override {}
  void Park() override { ++parked; }
  int parked = 0;
  using TGestionnaire::ClearBufIn;
  using TGestionnaire::ConsumeBufIn;
  using TGestionnaire::Info;
  using TGestionnaire::Receive;
  using TGestionnaire::SendText;
  using TGestionnaire::SetDeviceID;
  using TGestionnaire::SetMaxProgress;
  using TGestionnaire::StartBusy;
  using TGestionnaire::StopBusy;
};

TEST(Gestionnaire, StartsWithItsDefaults) {
  BareManager m;
  EXPECT_EQ(m.MaxProgress(), 100);
  EXPECT_FALSE(m.Busy());
  EXPECT_EQ(m.DeviceID(), 0u);
  EXPECT_FALSE(m.Slow());
  EXPECT_TRUE(m.BufIn().empty());
}

TEST(Gestionnaire, EventsFireAfterTheFieldIsUpdatedEveryTime) {
  BareManager m;
  std::vector<std::string> seen;
  m.OnChangeBusy = [&](TGestionnaire& s) { seen.push_back(s.Busy() ? "busy" : "idle"); };
  m.OnInfo = [&](TGestionnaire& s) { seen.push_back("info " + s.InfoText()); };
  m.OnError = [&](TGestionnaire& s) { seen.push_back("error " + s.ErrorText()); };
  m.OnSend = [&](TGestionnaire& s) { seen.push_back("send " + s.OutText()); };
  m.OnChangeMaxProgress = [&](TGestionnaire& s) {
    seen.push_back("max " + std::to_string(s.MaxProgress()));
  };
  m.OnChangeDeviceID = [&](TGestionnaire& s) {
    seen.push_back("id " + std::to_string(s.DeviceID()));
  };

  m.StartBusy();
  m.StartBusy();  // again, although nothing changes
  m.Info("hello");
  m.SendText("PB");
  m.SetMaxProgress(7);
  m.SetDeviceID(0x0102);
  m.StopBusy();
  m.StopBusy();
  EXPECT_EQ(seen, (std::vector<std::string>{"busy", "busy", "info hello", "send PB", "max 7",
                                            "id 258", "idle", "idle"}));
}

// The one error contract of every manager: parked, then no longer busy, then the report, which
// thus finds the manager idle.
TEST(Gestionnaire, ErrorParksStopsBeingBusyAndThenReports) {
  BareManager m;
  std::vector<std::string> seen;
  m.OnChangeBusy = [&](TGestionnaire& s) {
    seen.push_back(std::string(s.Busy() ? "busy" : "idle") + " parked " + std::to_string(m.parked));
  };
  m.OnError = [&](TGestionnaire& s) {
    seen.push_back("error " + s.ErrorText() + (s.Busy() ? " while busy" : " while idle"));
  };
  m.StartBusy();
  m.Error("boom");
  EXPECT_EQ(seen,
            (std::vector<std::string>{"busy parked 0", "idle parked 1", "error boom while idle"}));
  EXPECT_EQ(m.ErrorText(), "boom");
}

TEST(Gestionnaire, UnassignedEventsAreSkippedButFieldsStillChange) {
  BareManager m;
  m.Info("text");
  m.SendText("NP");
  m.SetDeviceID(5);
  EXPECT_EQ(m.InfoText(), "text");
  EXPECT_EQ(m.OutText(), "NP");
  EXPECT_EQ(m.DeviceID(), 5u);
}

TEST(Gestionnaire, ConsumeBufInCountsOnlyTheTokensLength) {
  struct Case {
    const char* bufIn;
    const char* token;
    const char* left;
  } cases[] = {
      {"I.", ".", "."},    // one character, whatever it is
      {"abc", "xy", "c"},  // the content of the token does not matter
      {"a", "xyz", ""},    // shorter than the token: all of it
      {"", ".", ""},       // empty: nothing, but the event still fires
  };
  for (const Case& c : cases) {
    BareManager m;
    int fired = 0;
    std::string ownerBuffer = "stale";
    m.OnChangeBufIn = [&](TGestionnaire& s) {
      ++fired;
      ownerBuffer = s.BufIn();
    };
    m.SetBufIn(c.bufIn);
    m.ConsumeBufIn(c.token);
    EXPECT_EQ(m.BufIn(), c.left) << c.bufIn;
    EXPECT_EQ(ownerBuffer, c.left) << c.bufIn;
    EXPECT_EQ(fired, 1) << c.bufIn;
  }
}

TEST(Gestionnaire, ReceiveLetsTheOwnerFillBufIn) {
  BareManager m;
  ScriptedDevice dev(m);
  dev.rx = "6A1B";
  m.Receive();
  EXPECT_EQ(m.BufIn(), "6A1B");
  m.ClearBufIn();
  EXPECT_EQ(dev.rx, "");
}

TEST(Gestionnaire, ResetRestoresDefaultsSilently) {
  BareManager m;
  int busyEvents = 0;
  m.OnChangeBusy = [&](TGestionnaire&) { ++busyEvents; };
  m.StartBusy();
  m.SetSlow(true);
  m.SetBufIn("..");
  m.SetMaxProgress(3);
  m.SetDeviceID(9);
  m.Info("i");
  m.Error("e");
  m.SendText("t");
  busyEvents = 0;

  m.Reset();
  EXPECT_EQ(busyEvents, 0);  // the owner's record of Busy keeps its old value
  EXPECT_FALSE(m.Busy());
  EXPECT_FALSE(m.Slow());
  EXPECT_EQ(m.MaxProgress(), 100);
  EXPECT_EQ(m.DeviceID(), 0u);
  EXPECT_EQ(m.BufIn() + m.InfoText() + m.ErrorText() + m.OutText(), "");
}

TEST(Trim, RemovesControlCharactersAndBlanksAtBothEnds) {
  EXPECT_EQ(Trim("\t\r PB boot.hex \x01\n"), "PB boot.hex");
  EXPECT_EQ(Trim(" \t "), "");
  EXPECT_EQ(TrimLeft("  a b "), "a b ");
}

// Lines and characters from files and from the device reach the operator's terminal: shown with
// their control characters escaped, never acting on it.
TEST(Quoting, EscapesEveryControlCharacterAndNamesTheNul) {
  EXPECT_EQ(QuotedLine("rem \x1b[31mred\a"), "\"rem \\e[31mred\\x07\"");
  EXPECT_EQ(QuotedLine(std::string_view("a\0b\r\n\t\x7f\x9b\xc2\x9b\xe9", 11)),
            "\"a\\0b\\r\\n\\t\\x7F\\x9B\\xC2\\x9B\xe9\"");
  EXPECT_EQ(QuotedLine(std::string(70, '\x1b')), "\"" + [] {
    std::string shown;
    for (int i = 0; i < 60; ++i) shown += "\\e";
    return shown;
  }() + "...\"");
  EXPECT_EQ(ShownCharacter('\0'), "a NUL");
  EXPECT_EQ(ShownCharacter(' '), "a blank");
  EXPECT_EQ(ShownCharacter('\x1b'), "\"\\e\"");
  EXPECT_EQ(ShownCharacter('G'), "\"G\"");
  // Shown once, shown unchanged again: a message may pass more than one showing.
  const std::string shown = ShownText("C:\\x \x1b[0m");
  EXPECT_EQ(shown, "C:\\x \\e[0m");
  EXPECT_EQ(ShownText(shown), shown);
}

// Errors and information texts carry what they quote shown.
TEST(Quoting, ErrorAndInfoTextsAreShown) {
  BareManager m;
  m.Error("bad \x1b[2J", "line \a");
  EXPECT_EQ(m.ErrorText(), "bad \\e[2J");
  EXPECT_EQ(m.ErrorDetail(), "line \\x07");
  m.Info("prompt \x1b]0;title\a");
  EXPECT_EQ(m.InfoText(), "prompt \\e]0;title\\x07");
}

}  // namespace
