/*
 * Tests TProgPsd, which runs the "P", "D" and "F" command lines, by letting a ScriptedDevice play
 * the device side of the wire dialogue. Each test scripts the expected sends and replies, runs a
 * line, and then checks the events, infos, errors, state and whatever is left unread in rx. The
 * fixture writes hex files into a temporary folder whose path the manager is built with; table
 * tests use one UploadRig per case, which gives a manager and a device with the file written and
 * the dialogue scripted. A failure leaves the manager Parked until Reset returns it to Idle.
 */
#include "managers/progpsd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "upload_rig.h"

namespace {

// kKeybFile's upper half, which the other banks check, sums to 0x8000 - 0xFF + 0x02 = 0x7F03.
const std::string kUpperSumRecord = ":0200000C7F0370";
// Every bank expects this record when the file holds only its end record, because the checked half
// then keeps its erased contents.
const std::string kUntouchedSumRecord = ":0200000C800072";  // 0x8000 bytes of 0xFF

// Members are built in declaration order, and that order is needed: psd takes folder's path and
// dev wraps psd.
class ProgPsdTest : public ::testing::Test {
 protected:
  TempFolder folder;
  TProgPsd psd{folder.Path()};
  ScriptedDevice dev{psd};
};

// --- "P": programming a bank ---------------------------------------------------------------

TEST_F(ProgPsdTest, ProgramsABankSendingTheFirstLineTwice) {
  // "P0" reads the file by name from folder.Path(), so it must be written before Run.
  folder.Write("keyb0.hex", kKeybFile);
  ExpectUpload(dev, "P0", kKeybFile);
  // After the last line, bank 0 is verified with the sum record of its half, and a single "." ends
  // the command.
  dev.Expect(kLowerSumRecord + kCrLf).Reply(".");
  dev.Run("P0 keyb0.hex");

  EXPECT_TRUE(dev.Done());
  const std::string l0 = kKeybFile[0] + kCrLf, l1 = kKeybFile[1] + kCrLf, l2 = kKeybFile[2] + kCrLf;
  // Each inner list holds the events of one exchange. The first line goes out twice, but the
  // progress maximum counts only the file's three lines.
  EXPECT_EQ(
      dev.events,
      Flatten({
          {"OnChangeBusy(true)"},  // takes the line
          {"OnSend(P0)"},          // loads the file
          {"OnChangeBufIn", "OnInfo(Erase Bank0)"},
          {"OnChangeBufIn", "OnChangeMaxProgress(3)", "OnInfo(Upload Bank0)", "OnSend(" + l0 + ")"},
          {"OnChangeBufIn", "OnStepProgress", "OnSend(" + l0 + ")"},  // again
          {"OnChangeBufIn", "OnStepProgress", "OnSend(" + l1 + ")"},
          {"OnChangeBufIn", "OnStepProgress", "OnSend(" + l2 + ")"},
          {"OnChangeBufIn", "OnStepProgress"},  // all written
          {"OnInfo(Verify Bank0)", "OnSend(" + kLowerSumRecord + kCrLf + ")"},
          {"OnChangeBufIn"},  // the "."; nothing may follow it
          {"OnChangeBusy(false)"},
      }));
  EXPECT_EQ(dev.maxProgress, 3);
  // There are four steps against a maximum of three because the repeated first line also steps the
  // progress.
  EXPECT_EQ(dev.progressSteps, 4);
  EXPECT_EQ(psd.State(), TProgPsd::Idle);
  // An empty rx shows that every reply character was consumed and none was left for the next
  // command.
  EXPECT_TRUE(dev.rx.empty());
}

// Each case gets a fresh rig. Only the verify record changes with the bank and with the file
// contents.
TEST(ProgPsd, ChecksBank0OverTheLowerHalfAndTheOtherBanksOverTheUpperHalf) {
  // A file that writes nothing, so the checked half stays erased.
  const Lines untouched = {":00000001FF"};
  struct Case {
    const char* line;
    Lines file;
    const char* word;
    std::string record;
  } cases[] = {
      {"P0 keyb.hex", kKeybFile, "P0", kLowerSumRecord},
      {"P1 keyb.hex", kKeybFile, "P1", kUpperSumRecord},
      {"P2 keyb.hex", kKeybFile, "P2", kUpperSumRecord},
      {"P3 keyb.hex", kKeybFile, "P3", kUpperSumRecord},
      {"P0 keyb.hex", untouched, "P0", kUntouchedSumRecord},
      {"P3 keyb.hex", untouched, "P3", kUntouchedSumRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    UploadRig<TProgPsd> rig("keyb.hex", c.file, {});
    ScriptedDevice& dev = rig.dev;
    ExpectUpload(dev, c.word, c.file);
    dev.Expect(c.record + kCrLf).Reply(".");
    dev.Run(c.line);
    EXPECT_TRUE(dev.Done());
    EXPECT_TRUE(dev.errors.empty());
    // The second character of the word is the bank digit. For example, "P2" gives '2', so the
    // infos read "Erase Bank2", "Upload Bank2" and "Verify Bank2".
    const char digit = c.word[1];
    EXPECT_EQ(dev.infos,
              (Lines{std::string("Erase Bank") + digit, std::string("Upload Bank") + digit,
                     std::string("Verify Bank") + digit}));
  }
}

// A line is accepted when it has an uppercase letter and then a digit from 0 to 3, blanks allowed
// between them. For "P", the rest is the file name, which may hold inner blanks; the trailing
// blank in "P3  keyb0.hex " still finds keyb0.hex. For "D" and "F", the rest is ignored.
TEST_F(ProgPsdTest, TakesItsLettersWithABankDigitFrom0To3Only) {
  folder.Write("keyb0.hex", kKeybFile);
  folder.Write("my keyb.hex", kKeybFile);
  struct Case {
    const char* line;
    const char* word;  // first text sent
    int32_t bank;
  } taken[] = {
      {"P0 keyb0.hex", "P0", 0},
      {"P 0 keyb0.hex", "P0", 0},
      {"P0keyb0.hex", "P0", 0},
      {"P3  keyb0.hex ", "P3", 3},
      {"P0 my keyb.hex", "P0", 0},  // the name holds a blank
      {"D2", "D2", 2},
      {"D 1 anything", "D1", 1},
      {"F3x", "F3", 3},
      {"F\t0", "F0", 0},
  };
  for (const Case& c : taken) {
    SCOPED_TRACE(c.line);
    // Reset and the cleared sends make each case start from Idle with nothing already sent.
    psd.Reset();
    dev.sent.clear();
    psd.SetCommand(c.line);
    // The first step only takes the line and sets busy. The word goes out on the following step.
    dev.Step();  // takes it, sends nothing yet
    EXPECT_TRUE(dev.busy);
    EXPECT_TRUE(dev.sent.empty());
    EXPECT_EQ(psd.Bank(), c.bank);
    dev.Expect(c.word);
    dev.Step();
    EXPECT_TRUE(dev.Done());
    EXPECT_TRUE(dev.errors.empty());
  }
  // These lines are rejected: a bank of 4 or 9, a lowercase letter, a missing digit, a doubled or
  // unknown letter. The manager stays Idle and raises no event at all within three steps, not even
  // busy.
  for (const char* line : {"P4 keyb0.hex", "PB boot.hex", "D9", "p0 keyb0.hex", "d0", "F", "FB",
                           "PD1", "PP0 keyb0.hex", "P", "X0", "NP"}) {
    SCOPED_TRACE(line);
    psd.Reset();
    dev.events.clear();
    psd.SetCommand(line);
    dev.Step(3);
    EXPECT_EQ(psd.State(), TProgPsd::Idle);
    EXPECT_TRUE(dev.events.empty());
  }
}

// In each case the device answers "I". The error comes only after the reply is consumed and busy
// is cleared, the manager parks, and a silent Reset lets a following "F2" run normally.
TEST(ProgPsd, EachFailureOfTheDeviceEndsTheCommandWithItsMessage) {
  struct Case {
    const char* message;
    const char* line;
    Lines file;
    Exchanges dialogue;  // what the program sends, what the device answers
    Lines tail;          // the last events: consumed before the report in every state here
    // Even when it is empty, the detail is expected as exactly one entry.
    std::string detail = {};
  } cases[] = {
      {"Instruction unknown",
       "D0",
       kKeybFile,
       {{"D0", "I"}},
       {"OnChangeBufIn", "OnChangeBusy(false)", "OnError(Instruction unknown)"},
       "the device does not know the command \"D0\""},
      {"Instruction unknown",
       "F1",
       kKeybFile,
       {{"F1", "I"}},
       {"OnChangeBufIn", "OnChangeBusy(false)", "OnError(Instruction unknown)"},
       "the device does not know the command \"F1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + ": " + c.message);
    UploadRig<TProgPsd> rig("keyb.hex", c.file, c.dialogue);
    TProgPsd& psd = rig.manager;
    ScriptedDevice& dev = rig.dev;
    dev.Run(c.line);
    EXPECT_TRUE(dev.Done());
    EXPECT_EQ(dev.errors, (Lines{c.message}));
    EXPECT_EQ(dev.details, (Lines{c.detail}));
    EXPECT_EQ(Tail(dev.events, c.tail.size()), c.tail);
    EXPECT_EQ(psd.State(), TProgPsd::Parked);
    EXPECT_TRUE(dev.rx.empty());
    // Any send while parked would fail the test through onUnexpected.
    dev.Step(3);  // parked: nothing more goes out
    EXPECT_EQ(psd.State(), TProgPsd::Parked);

    const size_t eventsBefore = dev.events.size();
    psd.Reset();  // back to idle without a word, ready for the next line
    EXPECT_EQ(dev.events.size(), eventsBefore);
    dev.Expect("F2").Reply(".");
    dev.Run("F2");
    EXPECT_TRUE(dev.Done());
    EXPECT_EQ(psd.State(), TProgPsd::Idle);
  }
}

// Each "R" asks for the pending line again. Once kMaxResends resends have been sent, the next "R"
// ends the command with the error and nothing more is sent.
TEST_F(ProgPsdTest, TheLimitAlsoHoldsForResendsOfLinesAlone) {
  folder.Write("keyb0.hex", kKeybFile);
  const std::string l0 = kKeybFile[0] + kCrLf;
  dev.Expect("P0").Reply("..").Expect(l0);
  for (int r = 1; r <= kMaxResends; ++r) dev.Reply("R").Expect(l0);
  dev.Reply("R");
  dev.Run("P0 keyb0.hex");
  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(dev.errors, (Lines{"Too Many Transmission Error !!!"}));
  EXPECT_EQ(dev.sent.size(), 1u + 1u + kMaxResends);  // "P0", line 0, its 300 resends
}

// --- "D" and "F" --------------------------------------------------------------------------

TEST_F(ProgPsdTest, ReadsTheIdentificationNumber) {
  // The first "." answers "D1", and "5A." is the identification, with its dot as the third
  // character.
  dev.Expect("D1").Reply(".5A.");
  dev.Run("D1");
  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(dev.events,
            (Lines{"OnChangeBusy(true)", "OnSend(D1)", "OnInfo(Extract ID Keyb)", "OnChangeBufIn",
                   "OnInfo(ID Number : 5A)", "OnChangeBufIn", "OnChangeBusy(false)"}));
  EXPECT_EQ(psd.State(), TProgPsd::Idle);
  EXPECT_TRUE(dev.rx.empty());
}

// Complete when its first "." is its third character; fewer characters are waited for, anything
// else is no identification and ends the command.
TEST(ProgPsd, TakesAnIdentificationReplyOnlyWhenItsFirstDotIsItsThirdCharacter) {
  const struct {
    const char* reply;
    bool waits;
  } cases[] = {{"5A", true}, {"5", true}, {"5.A.", false}, {"5AB.", false}, {".5A", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // "D" reads no file, so the folder path is never used.
    TProgPsd psd("/nowhere/");
    ScriptedDevice dev(psd);
    dev.Expect("D0").Reply(".");
    // Four steps are enough to send "D0", consume its "." and reach WaitId. The candidate reply is
    // then put straight into rx.
    dev.Run("D0", 4);
    ASSERT_EQ(psd.State(), TProgPsd::WaitId);
    dev.rx = c.reply;
    dev.Step(5);
    EXPECT_EQ(psd.State(), c.waits ? TProgPsd::WaitId : TProgPsd::Parked);
    // In both outcomes the identification characters stay unread. A reply of two characters or
    // fewer with no dot keeps waiting; every other case parks with kUnexpectedReply.
    EXPECT_EQ(dev.rx, c.reply);
    EXPECT_EQ(dev.infos, (Lines{"Extract ID Keyb"}));
    EXPECT_EQ(dev.errors, c.waits ? Lines{} : Lines{std::string(kUnexpectedReply)});
  }
}

// Unlike "D", the "F" command posts no info, only the busy changes around its single ".".
TEST_F(ProgPsdTest, FEndsWithoutAnyMessage) {
  dev.Expect("F2").Reply(".");
  dev.Run("F2");
  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(dev.events,
            (Lines{"OnChangeBusy(true)", "OnSend(F2)", "OnChangeBufIn", "OnChangeBusy(false)"}));
}

// --- Reply tokens -------------------------------------------------------------------------

// "D" and "F" as the uploads (uploader_test.cpp): only the first character is a reply and only
// the state's own tokens answer it; a reply after the answer is one nobody asked for. Either ends
// the command where it stands.
TEST(ProgPsd, ACharacterThatIsNoAnswerOfTheStateEndsTheCommand) {
  struct Case {
    const char* name;
    const char* line;
    Exchanges dialogue;
    // The offending characters stay in rx. For ".." the first dot answers "F0" and the second is
    // the one left.
    const char* left;  // what stays in BufIn: never dropped
  } cases[] = {
      {"X is no answer to D", "D0", {{"D0", "X."}}, "X."},
      {"R is no answer to F", "F0", {{"F0", "R."}}, "R."},
      {"a second answer to F", "F0", {{"F0", ".."}}, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadRig<TProgPsd> rig("keyb.hex", kKeybFile, c.dialogue);
    TProgPsd& psd = rig.manager;
    ScriptedDevice& dev = rig.dev;
    // The 20-step bound keeps a broken manager from looping forever.
    dev.Run(c.line, 20);
    EXPECT_TRUE(dev.Done());
    EXPECT_EQ(psd.State(), TProgPsd::Parked);
    EXPECT_EQ(dev.rx, c.left);
    EXPECT_EQ(dev.errors, Lines{std::string(kUnexpectedReply)});
    EXPECT_FALSE(dev.busy);
  }
}

// Only the "I" is consumed and the "." after it is left in rx. Both rx and the parked state are
// cleared between lines, because either would carry over into the next command.
TEST_F(ProgPsdTest, AnUnknownCommandConsumesOnlyItsI) {
  for (const char* line : {"D2", "F2"}) {
    SCOPED_TRACE(line);
    psd.Reset();
    dev.errors.clear();
    dev.rx.clear();
    dev.Expect(std::string(line, 2)).Reply("I.");
    dev.Run(line);
    EXPECT_TRUE(dev.Done());
    EXPECT_EQ(dev.errors, (Lines{"Instruction unknown"}));
    EXPECT_EQ(dev.rx, ".");
  }
}

}  // namespace
