#include "managers/instcrt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scripted_device.h"

namespace {

using Events = std::vector<std::string>;
using Exchanges = std::vector<std::pair<std::string, std::string>>;  // sent, then replied

// One instruction manager on a fake clock, wired to a scripted device. OnVersionSame is logged
// among the other events so its place in the order is checked too.
struct Bench {
  uint32_t now = 0;
  TInstCrt inst{[this] { return now; }};
  ScriptedDevice dev{inst};
  std::vector<int32_t> versionSame;

  Bench() {
    inst.OnVersionSame = [this](TGestionnaire& sender, int32_t component) {
      EXPECT_EQ(&sender, &inst);
      versionSame.push_back(component);
      dev.events.push_back("OnVersionSame(" + std::to_string(component) + ")");
    };
  }

  void Script(const Exchanges& exchanges) {
    for (const auto& [sent, reply] : exchanges) {
      dev.Expect(sent);
      if (!reply.empty()) dev.Reply(reply);
    }
  }

  // Offers the line and steps until the manager is no longer busy; gives the number of steps,
  // the accepting one included.
  int RunCounting(const std::string& line, int maxSteps = 50) {
    inst.SetCommand(line);
    int steps = 0;
    do {
      inst.Step();
      ++steps;
    } while (inst.Busy() && steps < maxSteps);
    return steps;
  }

  // Offers the line and steps until the manager reaches `state` (at most 20 steps).
  void RunUntil(const std::string& line, TInstCrt::StateNumber state) {
    inst.SetCommand(line);
    for (int i = 0; i < 20 && inst.State() != state; ++i) inst.Step();
    ASSERT_EQ(inst.State(), state) << line;
  }
};

// Each command's whole dialogue, one state per step, and every event in its order.
TEST(InstCrt, CommandDialogues) {
  struct Case {
    std::string line;
    Exchanges wire;
    int steps;
    Events events;
  } cases[] = {
      {"RS",
       {{"RS", "."}},
       4,
       {"OnChangeBusy(true)", "OnInfo(Reset)", "OnSend(RS)", "OnChangeBufIn",
        "OnChangeBusy(false)"}},
      {"NP",
       {{"NP", "."}},
       4,
       {"OnChangeBusy(true)", "OnSend(NP)", "OnChangeBufIn", "OnChangeBusy(false)"}},
      {"FI",
       {{"FI", "."}},
       4,
       {"OnChangeBusy(true)", "OnSend(FI)", "OnChangeBufIn", "OnChangeBusy(false)"}},
      {"V3 0105",
       {{"V3", "."}, {"0105", "."}},
       5,
       {"OnChangeBusy(true)", "OnSend(V3)", "OnChangeBufIn", "OnChangeMaxProgress(2)",
        "OnStepProgress", "OnSend(0105)", "OnChangeBufIn", "OnStepProgress",
        "OnChangeBusy(false)"}},
      // Blanks between the letter and the component, and around the version, do not count.
      {"V 3  01 5 ",
       {{"V3", "."}, {"01 5", "."}},
       5,
       {"OnChangeBusy(true)", "OnSend(V3)", "OnChangeBufIn", "OnChangeMaxProgress(2)",
        "OnStepProgress", "OnSend(01 5)", "OnChangeBufIn", "OnStepProgress",
        "OnChangeBusy(false)"}},
      {"T3 0105",
       {{"T3", ".9999."}},
       5,
       {"OnChangeBusy(true)", "OnSend(T3)", "OnChangeBufIn", "OnChangeMaxProgress(2)",
        "OnStepProgress", "OnChangeBufIn", "OnStepProgress", "OnChangeBusy(false)"}},
      {"UV 2.10b",
       {{"UV", "."}, {"2.10b", "."}},
       5,
       {"OnChangeBusy(true)", "OnSend(UV)", "OnChangeBufIn", "OnChangeMaxProgress(2)",
        "OnStepProgress", "OnSend(2.10b)", "OnChangeBufIn", "OnStepProgress",
        "OnChangeBusy(false)"}},
      // A "V" line's component may be any character, sent as it stands.
      {"Vx0001", {{"Vx", "."}, {"0001", "."}}, 5, {}},
      // Any line beginning with "T" is a version read: "Test" reads component "e".
      {"Test", {{"Te", ".9999."}}, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Bench b;
    b.Script(c.wire);
    const int steps = b.RunCounting(c.line);
    EXPECT_EQ(steps, c.steps);
    EXPECT_TRUE(b.dev.Done());
    EXPECT_FALSE(b.inst.Busy());
    EXPECT_EQ(b.inst.State(), TInstCrt::Idle);
    EXPECT_TRUE(b.dev.errors.empty());
    EXPECT_EQ(b.dev.rx, "");
    if (!c.events.empty()) {
      EXPECT_EQ(b.dev.events, c.events);
    }
  }
}

TEST(InstCrt, PromptShowsItsTextAndSendsNothing) {
  struct Case {
    std::string line;
    std::string shown;
  } cases[] = {
      {"prompt Switch the device off", "Switch the device off"},
      {"prompt", ""},        // no text: an empty information text
      {"prompt \t ", ""},    // blanks only
      {"promptNow", "Now"},  // the word needs no blank after it
      {"prompt  a  b ", "a  b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Bench b;
    EXPECT_EQ(b.RunCounting(c.line), 3);
    EXPECT_EQ(b.dev.events,
              (Events{"OnChangeBusy(true)", "OnInfo(" + c.shown + ")", "OnChangeBusy(false)"}));
    EXPECT_TRUE(b.dev.sent.empty());
    EXPECT_EQ(b.inst.InfoText(), c.shown);
  }
}

// The command words are tested case-sensitively at the first character, in a fixed order.
TEST(InstCrt, WhichLinesAreAccepted) {
  struct Case {
    std::string line;
    bool accepted;
    std::string firstSent;  // empty: nothing sent in the step after acceptance
  } cases[] = {
      {"RS", true, "RS"},
      {"RSX", true, "RS"},  // a prefix is enough
      {"NP", true, "NP"},
      {"FI", true, "FI"},
      {"UV 1", true, "UV"},
      {"V5 0100", true, "V5"},
      {"T4 0100", true, "T4"},
      {"prompt x", true, ""},
      {"wait 5", true, ""},
      {"rs", false, ""},
      {"U 1", false, ""},
      {"R", false, ""},
      {"N", false, ""},
      {"F", false, ""},
      {"wai 5", false, ""},
      {"promp x", false, ""},
      {"Prompt x", false, ""},
      {"WAIT 5", false, ""},
      {" RS", false, ""},  // the word must stand at the first character
      {"PB boot.hex", false, ""},
      {"P4 prom1.svf", false, ""},
      {"SYN", false, ""},
      {"D0", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Bench b;
    b.inst.SetCommand(c.line);
    b.inst.Step();
    EXPECT_EQ(b.inst.Busy(), c.accepted);
    EXPECT_TRUE(b.dev.sent.empty()) << "nothing goes out in the accepting step";
    if (!c.accepted) {
      EXPECT_TRUE(b.dev.events.empty());
      EXPECT_EQ(b.inst.State(), TInstCrt::Idle);
      continue;
    }
    EXPECT_EQ(b.dev.events, Events{"OnChangeBusy(true)"});
    if (!c.firstSent.empty()) b.dev.Expect(c.firstSent);
    b.inst.Step();
    EXPECT_TRUE(b.dev.Done());
  }
}

// Which tokens each waiting state takes: only the first character counts, and a token the
// state does not accept is left in place while the manager waits.
TEST(InstCrt, ReplyTokens) {
  using S = TInstCrt::StateNumber;
  struct Case {
    std::string line;
    Exchanges before;  // brings the manager into the tested state
    S state;
    std::string reply;
    S after;
    std::string left;  // in the owner's reply buffer
    std::string error;
  } cases[] = {
      // "I" consumes one character only: the "." stays in the owner's buffer.
      {"RS", {{"RS", ""}}, S::WaitResetReply, "I.", S::Failed, ".", "Instruction unknown"},
      {"NP", {{"NP", ""}}, S::WaitNoOperationReply, "I", S::Failed, "", "Instruction unknown"},
      {"FI", {{"FI", ""}}, S::WaitFinishReply, "I", S::Failed, "", "Instruction unknown"},
      {"V3 0105",
       {{"V3", ""}},
       S::WaitVersionWriteSelected,
       "I",
       S::Failed,
       "",
       "Instruction unknown"},
      {"T3 0105",
       {{"T3", ""}},
       S::WaitVersionReadSelected,
       "I",
       S::Failed,
       "",
       "Instruction unknown"},
      {"UV 1",
       {{"UV", ""}},
       S::WaitGeneralVersionSelected,
       "I",
       S::Failed,
       "",
       "Instruction unknown"},
      {"V3 0105",
       {{"V3", "."}, {"0105", ""}},
       S::WaitVersionWritten,
       "X..",
       S::Failed,
       "..",
       "Error while writing version number !!!"},
      {"UV 1",
       {{"UV", "."}, {"1", ""}},
       S::WaitGeneralVersionWritten,
       "X",
       S::Failed,
       "",
       "Error while writing version number !!!"},
      {"T3 0105",
       {{"T3", "."}},
       S::WaitVersion,
       "X.",
       S::Failed,
       ".",
       "Error while reading version number !!!"},
      // More than the command asked for: the answer is taken, what follows it ends the command.
      {"RS", {{"RS", ""}}, S::WaitResetReply, ".I", S::Failed, "I", "Unexpected reply from the device !!!"},
      // A character that is no answer to what went out ends the command, left where it stands.
      {"V3 0105", {{"V3", ""}}, S::WaitVersionWriteSelected, "X", S::Failed, "X", "Unexpected reply from the device !!!"},
      {"V3 0105", {{"V3", "."}, {"0105", ""}}, S::WaitVersionWritten, "I.", S::Failed, "I.", "Unexpected reply from the device !!!"},
      {"UV 1", {{"UV", "."}, {"1", ""}}, S::WaitGeneralVersionWritten, "I", S::Failed, "I", "Unexpected reply from the device !!!"},
      {"RS", {{"RS", ""}}, S::WaitResetReply, "X", S::Failed, "X", "Unexpected reply from the device !!!"},
      {"NP", {{"NP", ""}}, S::WaitNoOperationReply, "R.", S::Failed, "R.", "Unexpected reply from the device !!!"},
      {"NP", {{"NP", ""}}, S::WaitNoOperationReply, "xI", S::Failed, "xI", "Unexpected reply from the device !!!"},
      {"V3 0105", {{"V3", "."}, {"0105", ""}}, S::WaitVersionWritten, "0X", S::Failed, "0X", "Unexpected reply from the device !!!"},
      {"FI", {{"FI", ""}}, S::WaitFinishReply, " .", S::Failed, " .", "Unexpected reply from the device !!!"},
      // The version reply needs its first "." as fifth character: a "." sooner, or a fifth
      // character that is not ".", is no version; fewer characters are waited for.
      {"T3 0105", {{"T3", "."}}, S::WaitVersion, "01.05", S::Failed, "01.05", "Unexpected reply from the device !!!"},
      {"T3 0105", {{"T3", "."}}, S::WaitVersion, "010", S::WaitVersion, "010", ""},
      {"T3 0105", {{"T3", "."}}, S::WaitVersion, "01050.", S::Failed, "01050.", "Unexpected reply from the device !!!"},
      {"T3 0105", {{"T3", "."}}, S::WaitVersion, ".0105.", S::Failed, ".0105.", "Unexpected reply from the device !!!"},
      {"T3 0105", {{"T3", "."}}, S::WaitVersion, "I", S::WaitVersion, "I", ""},
      {"T3 0105", {{"T3", "."}}, S::WaitVersion, "0X", S::WaitVersion, "0X", ""},
      // A complete version is taken before "X" is looked at; what follows it is more than "T"
      // asked for.
      {"T3 0105", {{"T3", "."}}, S::WaitVersion, "X123.", S::Done, "", ""},
      {"T3 0105", {{"T3", "."}}, S::WaitVersion, "X123.X", S::Failed, "X", "Unexpected reply from the device !!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " in state " + std::to_string(c.state) + " with \"" + c.reply + "\"");
    Bench b;
    b.Script(c.before);
    ASSERT_NO_FATAL_FAILURE(b.RunUntil(c.line, c.state));
    b.dev.rx = c.reply;
    b.inst.Step();
    b.inst.Step();  // a manager that waits keeps waiting
    EXPECT_EQ(b.inst.State(), c.after == S::Done ? S::Idle : c.after);
    EXPECT_EQ(b.dev.rx, c.left);
    EXPECT_EQ(b.dev.errors, c.error.empty() ? Events{} : Events{c.error});
    EXPECT_EQ(b.inst.Busy(), c.after != S::Failed && c.after != S::Done);
    EXPECT_TRUE(b.dev.Done());
  }
}

// The token is removed, then Busy falls, then the owner hears of the error; after it the
// manager does nothing until it is reset.
TEST(InstCrt, ErrorStopsParksAndReportsInThatOrder) {
  Bench b;
  b.dev.Expect("RS").Reply("I.");
  bool busyWhenReported = true;
  TInstCrt::StateNumber stateWhenReported = TInstCrt::Idle;
  auto logError = b.inst.OnError;
  b.inst.OnError = [&](TGestionnaire& m) {
    busyWhenReported = m.Busy();
    stateWhenReported = b.inst.State();
    logError(m);
  };
  b.RunCounting("RS");
  EXPECT_EQ(b.dev.events,
            (Events{"OnChangeBusy(true)", "OnInfo(Reset)", "OnSend(RS)", "OnChangeBufIn",
                    "OnChangeBusy(false)", "OnError(Instruction unknown)"}));
  EXPECT_FALSE(busyWhenReported);
  EXPECT_EQ(stateWhenReported, TInstCrt::Failed);
  EXPECT_EQ(b.inst.ErrorText(), "Instruction unknown");

  // Parked: neither the "." left behind nor a new line moves it.
  b.dev.events.clear();
  b.inst.SetCommand("NP");
  b.dev.Step(5);
  EXPECT_EQ(b.inst.State(), TInstCrt::Failed);
  EXPECT_TRUE(b.dev.events.empty());
  EXPECT_EQ(b.dev.rx, ".");

  b.inst.Reset();
  b.dev.rx.clear();
  b.dev.Expect("NP").Reply(".");
  b.dev.Run("NP");
  EXPECT_TRUE(b.dev.Done());
  EXPECT_EQ(b.dev.errors, Events{"Instruction unknown"});
}

// "T": OnVersionSame fires only on an exact match of four characters, with the component's
// digit value (0 for another character); progress and the emptied buffer in every case.
TEST(InstCrt, VersionReadComparesAndReportsTheComponent) {
  struct Case {
    std::string line;
    std::string selected;  // "T" and the component as sent
    std::string reply;     // the device's version, ".", and whatever follows
    std::vector<int32_t> fired;
  } cases[] = {
      {"T3 0105", "T3", "0105.", {3}},
      {"T3 0105", "T3", "0106.", {}},
      {"T 3 0105", "T3", "0105.", {3}},
      {"T9 0105", "T9", "0105.", {9}},
      {"T0 0105", "T0", "0105.", {0}},
      {"Ta 0105", "Ta", "0105.", {0}},  // a letter reports component 0
      {"T# 0105", "T#", "0105.", {0}},
      {"T3 abcd", "T3", "ABCD.", {}},  // case-sensitive
      {"T3 010", "T3", "0100.", {}},   // a version text of three characters never matches
      {"T3 010", "T3", "010 .", {}},
      {"T3 01050", "T3", "0105.", {}},     // nor one of five
      {"T3", "T3", "0105.", {}},           // nor none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " / " + c.reply);
    Bench b;
    b.dev.Expect(c.selected).Reply(".");
    ASSERT_NO_FATAL_FAILURE(b.RunUntil(c.line, TInstCrt::WaitVersion));
    b.dev.rx += c.reply;
    b.dev.Step(2);
    EXPECT_EQ(b.versionSame, c.fired);
    EXPECT_EQ(b.inst.State(), TInstCrt::Idle);
    EXPECT_FALSE(b.inst.Busy());
    EXPECT_TRUE(b.dev.errors.empty());
    EXPECT_EQ(b.dev.rx, "");
    EXPECT_EQ(b.inst.BufIn(), "");
    EXPECT_EQ(b.dev.maxProgress, 2);
    EXPECT_EQ(b.dev.progressSteps, 2);
    EXPECT_TRUE(b.dev.Done());
  }
}

TEST(InstCrt, VersionSameFiresBeforeTheBufferIsEmptied) {
  Bench b;
  b.dev.Expect("T5").Reply(".").Reply("A1B2.");
  b.dev.Run("T5 A1B2");
  EXPECT_EQ(b.dev.events, (Events{"OnChangeBusy(true)", "OnSend(T5)", "OnChangeBufIn",
                                  "OnChangeMaxProgress(2)", "OnStepProgress", "OnVersionSame(5)",
                                  "OnChangeBufIn", "OnStepProgress", "OnChangeBusy(false)"}));
  EXPECT_EQ(b.inst.ComponentNumber(), 5);
}

TEST(InstCrt, VersionReadWithoutHandlerStillEnds) {
  Bench b;
  b.inst.OnVersionSame = nullptr;
  b.dev.Expect("T2").Reply(".0105.");
  b.dev.Run("T2 0105");
  EXPECT_TRUE(b.dev.Done());
  EXPECT_FALSE(b.inst.Busy());
  EXPECT_EQ(b.dev.progressSteps, 2);
  EXPECT_TRUE(b.versionSame.empty());
}

// The pause ends in the first step in which strictly more than the duration has passed since
// the step that began it, the difference taken modulo 2^32.
TEST(InstCrt, WaitTiming) {
  struct Case {
    std::string line;
    uint32_t start;  // the clock when the pause begins
    uint32_t duration;
  } cases[] = {
      {"wait 1000", 5000, 1000},
      {"wait 0", 7, 0},                // ends as soon as the clock has moved
      {"wait 500", 0xFFFFFF00u, 500},  // the counter wraps during the pause
      {"wait 300", 0xFFFFFFFFu, 300},
      {"wait 2147483647", 0x90000000u, 2147483647u},
      {"wait 007", 0, 7},
      {"wait \t 20 ", 100, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Bench b;
    b.now = c.start - 12345;  // the accepting step's time does not count
    b.inst.SetCommand(c.line);
    b.inst.Step();
    b.now = c.start;
    b.inst.Step();
    EXPECT_EQ(b.inst.WaitDuration(), c.duration);
    EXPECT_EQ(b.inst.WaitStart(), c.start);
    ASSERT_EQ(b.inst.State(), TInstCrt::Waiting);
    b.inst.Step();  // no time has passed
    EXPECT_EQ(b.inst.State(), TInstCrt::Waiting);
    b.now = c.start + c.duration;  // exactly the duration: not yet
    b.inst.Step();
    EXPECT_EQ(b.inst.State(), TInstCrt::Waiting);
    b.now = c.start + c.duration + 1;
    b.inst.Step();
    EXPECT_EQ(b.inst.State(), TInstCrt::Done);
    b.inst.Step();
    EXPECT_FALSE(b.inst.Busy());
    EXPECT_EQ(b.inst.State(), TInstCrt::Idle);
    EXPECT_TRUE(b.dev.sent.empty());
    EXPECT_EQ(b.dev.events, (Events{"OnChangeBusy(true)", "OnChangeBusy(false)"}));
  }
}

// Arguments the commands cannot use end the run with a message quoting them; nothing is sent.
TEST(InstCrt, MalformedArgumentsEndThroughError) {
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {"wait abc", "Bad wait time in script : \"abc\""},
      {"wait", "Bad wait time in script : \"\""},
      {"wait  ", "Bad wait time in script : \"\""},
      {"wait -5", "Bad wait time in script : \"-5\""},
      {"wait +5", "Bad wait time in script : \"+5\""},
      {"wait 1.5", "Bad wait time in script : \"1.5\""},
      {"wait 10 ms", "Bad wait time in script : \"10 ms\""},
      {"wait 0x10", "Bad wait time in script : \"0x10\""},
      {"wait 2147483648", "Bad wait time in script : \"2147483648\""},
      {"wait 99999999999999999999", "Bad wait time in script : \"99999999999999999999\""},
      {"waiting 5", "Bad wait time in script : \"ing 5\""},
      {"V", "Missing component in script line : \"V\""},
      {"V \t", "Missing component in script line : \"V\""},
      {"T", "Missing component in script line : \"T\""},
      // An empty version text would put nothing on the line and the device would never answer.
      {"V3", "Missing version in script line : \"V3\""},
      {"V 3 ", "Missing version in script line : \"V3\""},
      {"UV", "Missing version in script line : \"UV\""},
      {"UV \t", "Missing version in script line : \"UV\""},
      // A version the device would wait for the rest of, or take control characters into.
      {"V0 999", "Bad version in script line : \"V0\""},
      {"V0 01050", "Bad version in script line : \"V0\""},
      {"V0 0\a05", "Bad version in script line : \"V0\""},
      {"UV 4\x1b[31m", "Bad version in script line : \"UV\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Bench b;
    b.inst.SetCommand(c.line);
    b.dev.Step(4);
    EXPECT_EQ(b.dev.events,
              (Events{"OnChangeBusy(true)", "OnChangeBusy(false)", "OnError(" + c.message + ")"}));
    EXPECT_TRUE(b.dev.sent.empty());
    EXPECT_EQ(b.inst.State(), TInstCrt::Failed);
    EXPECT_FALSE(b.inst.Busy());
  }
}

// What a version text must be, and the detail that says why it is not.
TEST(VersionTextProblem, TakesWhatTheDeviceStoresAndReadsBack) {
  const struct {
    std::string_view text;
    bool component;
    std::optional<std::string> problem;
  } cases[] = {
      {"0105", true, std::nullopt},
      {"01 5", true, std::nullopt},
      {"2.10b", false, std::nullopt},
      {"999", true, "\"999\" has 3 characters, the device takes 4"},
      {"01050", true, "\"01050\" has 5 characters, the device takes 4"},
      {"1.00", true, "\"1.00\" holds a \".\", which would end the device's reply when T reads it back"},
      {"0\a05", true, "\"0\\x0705\" holds a control character"},
      {"4\x1b[31m", false, "\"4\\e[31m\" holds a control character"},
      {std::string_view("01\0" "5", 4), true, "\"01\\05\" holds a control character"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionTextProblem(c.text, c.component), c.problem) << c.text;
  }
}

TEST(InstCrt, ResetReturnsToIdleSilentlyAndKeepsItsOwnFields) {
  Bench b;
  b.now = 40;
  b.RunCounting("wait 250", 3);  // accepted, begun, one waiting step
  b.dev.Expect("T7").Reply(".");
  b.now = 1000;
  b.dev.Step(2);
  ASSERT_FALSE(b.inst.Busy());
  ASSERT_NO_FATAL_FAILURE(b.RunUntil("T7 0105", TInstCrt::WaitVersion));
  b.dev.rx = "01";
  b.inst.Step();
  ASSERT_EQ(b.inst.MaxProgress(), 2);
  b.dev.events.clear();

  b.inst.Reset();
  EXPECT_TRUE(b.dev.events.empty());  // not even OnChangeBusy
  EXPECT_EQ(b.inst.State(), TInstCrt::Idle);
  EXPECT_FALSE(b.inst.Busy());
  EXPECT_EQ(b.inst.BufIn(), "");
  EXPECT_EQ(b.inst.OutText(), "");
  EXPECT_EQ(b.inst.MaxProgress(), 100);
  EXPECT_EQ(b.inst.WaitDuration(), 250u);
  EXPECT_EQ(b.inst.WaitStart(), 40u);
  EXPECT_EQ(b.inst.ComponentNumber(), 7);

  // A version reply arriving now is no longer taken for the old "T".
  b.dev.rx = "0105.";
  b.dev.Step(3);
  EXPECT_TRUE(b.versionSame.empty());
  b.dev.rx.clear();
  b.dev.Expect("FI").Reply(".");
  b.dev.Run("FI");
  EXPECT_TRUE(b.dev.Done());
  EXPECT_TRUE(b.dev.errors.empty());
}

}  // namespace
