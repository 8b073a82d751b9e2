// What the boot loader's and the keyboard's managers do alike when they upload a HEX file: each
// behaviour once, for both (Uploader<M> says how each is asked and what it answers).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "managers/progboot.h"
#include "managers/progpsd.h"
#include "upload_rig.h"

namespace {

template <class M>
struct Uploader;

template <>
struct Uploader<TProgBoot> {
  static inline const std::string kFileName = "boot.hex";
  static inline const Lines kFile = kBootFile;
  static inline const std::string kWord = "PB";
  static inline const std::string kLine = "PB boot.hex";
  static inline const std::string kSumRecord = kBootSumRecord;
  static inline const std::string kEmptyFile = "Boot File Empty !!!";
  static inline const std::string kVerifying = "Verify Checksum";
  // The device asks again for the texts of "PB" (line 0, line 0 again, lines 1 and 2, the sum
  // record) as often as this; one more at kRefusedAt is one too many.
  static inline const std::vector<int> kResends = {100, 100, 0, 100, 0};
  static constexpr size_t kRefusedAt = 3;
  static constexpr bool kSumMayBeAskedAgain = false;  // an "R" to the sum record is no answer
  // A refused line is reported before its reply is consumed.
  static inline const Lines kWriteRefusedTail = {
      "OnChangeBusy(false)", "OnError(Error while writing!!!)", "OnChangeBufIn"};

  // A missing file is named with everything the line gives after the command word; a blank
  // ends the name, since the checksum text may follow it.
  static inline const std::vector<std::string> kMissingNames = {"missing.hex", "dir.hex"};
  static std::string MissingLine(const std::string& name) { return "PB  " + name + "  1234 "; }
  static std::string Missing(const std::string& name) { return name + "  1234"; }

  // Another command that goes through, to show the manager ready again.
  static std::string ExpectAnotherCommand(ScriptedDevice& dev) {
    dev.Reply("%");
    dev.Expect("%").Reply(".");
    dev.Expect("19").Reply(".6A1B0102.");
    return "SYN";
  }
};

template <>
struct Uploader<TProgPsd> {
  static inline const std::string kFileName = "keyb.hex";
  static inline const Lines kFile = kKeybFile;
  static inline const std::string kWord = "P0";
  static inline const std::string kLine = "P0 keyb.hex";
  static inline const std::string kSumRecord = kLowerSumRecord;
  static inline const std::string kEmptyFile = "Keyb File Empty !!!";
  static inline const std::string kVerifying = "Verify Bank0";
  static inline const std::vector<int> kResends = {100, 0, 100, 0, 100};
  static constexpr size_t kRefusedAt = 4;
  static constexpr bool kSumMayBeAskedAgain = true;
  static inline const Lines kWriteRefusedTail = {"OnChangeBufIn", "OnChangeBusy(false)",
                                                 "OnError(Error while writing!!!)"};

  static inline const std::vector<std::string> kMissingNames = {"missing.hex", "my missing.hex",
                                                                "dir.hex"};
  static std::string MissingLine(const std::string& name) { return "P1  " + name + " "; }
  static std::string Missing(const std::string& name) { return name; }

  static std::string ExpectAnotherCommand(ScriptedDevice& dev) {
    dev.Expect("F2").Reply(".");
    return "F2";
  }
};

template <class M>
class UploaderTest : public ::testing::Test {
 protected:
  using U = Uploader<M>;

  static std::string Sent(const std::string& text) { return text + kCrLf; }

  // What goes out after the command word is accepted: line 0 right after the erase, line 0
  // again, the other lines, the sum record.
  static Lines Sendings() {
    Lines texts = {Sent(U::kFile[0])};
    for (const std::string& line : U::kFile) texts.push_back(Sent(line));
    texts.push_back(Sent(U::kSumRecord));
    return texts;
  }

  // The whole upload, every text acknowledged, and then `sumReply` to the sum record.
  static Exchanges UploadAnsweringTheSum(const std::string& sumReply) {
    Exchanges dialogue = {{U::kWord, ".."}};
    const Lines texts = Sendings();
    for (size_t k = 0; k + 1 < texts.size(); ++k) dialogue.push_back({texts[k], "."});
    dialogue.push_back({texts.back(), sumReply});
    return dialogue;
  }
};

using Uploaders = ::testing::Types<TProgBoot, TProgPsd>;
TYPED_TEST_SUITE(UploaderTest, Uploaders);

TYPED_TEST(UploaderTest, AFileThatCannotBeLoadedIsNamedWithTheFolderAndNothingIsSent) {
  using U = Uploader<TypeParam>;
  UploadRig<TypeParam> rig(U::kFileName, U::kFile, {});
  std::filesystem::create_directory(rig.folder.Path() + "dir.hex");  // a folder is no file
  for (const std::string& name : U::kMissingNames) {
    SCOPED_TRACE(name);
    rig.manager.Reset();
    rig.dev.events.clear();
    rig.dev.Run(U::MissingLine(name));
    const std::string message = rig.folder.Path() + U::Missing(name) + " File not found !!!";
    EXPECT_EQ(rig.dev.events,
              (Lines{"OnChangeBusy(true)", "OnChangeBusy(false)", "OnError(" + message + ")"}));
    EXPECT_EQ(rig.manager.State(), TypeParam::Parked);
  }
  EXPECT_TRUE(rig.dev.sent.empty());
}

TYPED_TEST(UploaderTest, EachFailureOfTheDeviceEndsTheCommandWithItsMessageUntilReset) {
  using U = Uploader<TypeParam>;
  const std::string l0 = this->Sent(U::kFile[0]);
  struct Case {
    std::string message;
    Lines file;
    Exchanges dialogue;  // what the program sends, what the device answers
    Lines tail;          // the last events
    std::string detail = {};
  } cases[] = {
      {"Instruction unknown",
       U::kFile,
       {{U::kWord, "I"}},
       {"OnChangeBufIn", "OnChangeBusy(false)", "OnError(Instruction unknown)"},
       "the device does not know the command \"" + U::kWord + "\""},
      {"Error while erasing !!!",
       U::kFile,
       {{U::kWord, ".X"}},
       {"OnChangeBufIn", "OnChangeBusy(false)", "OnError(Error while erasing !!!)"}},
      // Found before the command word goes out: nothing is erased for a file with nothing to
      // write.
      {U::kEmptyFile,
       {},
       {},
       {"OnChangeBusy(true)", "OnChangeBusy(false)", "OnError(" + U::kEmptyFile + ")"}},
      {"Error while writing!!!",
       U::kFile,
       {{U::kWord, ".."}, {l0, "."}, {l0, "X"}},
       U::kWriteRefusedTail},
      {"Checksum Error",
       U::kFile,
       this->UploadAnsweringTheSum("X"),
       {"OnChangeBufIn", "OnChangeBusy(false)", "OnError(Checksum Error)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    UploadRig<TypeParam> rig(U::kFileName, c.file, c.dialogue);
    TypeParam& manager = rig.manager;
    ScriptedDevice& dev = rig.dev;
    dev.Run(U::kLine);
    EXPECT_TRUE(dev.Done());
    EXPECT_EQ(dev.errors, (Lines{c.message}));
    EXPECT_EQ(dev.details, (Lines{c.detail}));
    EXPECT_EQ(Tail(dev.events, c.tail.size()), c.tail);
    EXPECT_EQ(manager.State(), TypeParam::Parked);
    EXPECT_TRUE(dev.rx.empty());
    dev.Step(3);  // parked: nothing more goes out
    EXPECT_EQ(manager.State(), TypeParam::Parked);

    const size_t eventsBefore = dev.events.size();
    manager.Reset();  // back to idle without a word, ready for the next line
    EXPECT_EQ(dev.events.size(), eventsBefore);
    const std::string next = U::ExpectAnotherCommand(dev);
    dev.Run(next);
    EXPECT_TRUE(dev.Done());
    EXPECT_EQ(manager.State(), TypeParam::Idle);
  }
}

TYPED_TEST(UploaderTest, ServesThreeHundredResendsPerCommandAndRefusesTheNext) {
  using U = Uploader<TypeParam>;
  UploadRig<TypeParam> rig(U::kFileName, U::kFile, {});
  ScriptedDevice& dev = rig.dev;
  const Lines sendings = this->Sendings();
  for (int run = 0; run < 2; ++run) {  // the budget is per command: the next has its own
    SCOPED_TRACE(run);
    dev.infos.clear();
    ExpectUploadWithResends(dev, U::kWord, sendings, U::kResends);
    dev.Run(U::kLine);
    EXPECT_TRUE(dev.Done());
    EXPECT_TRUE(dev.errors.empty());
    EXPECT_EQ(rig.manager.State(), TypeParam::Idle);
    EXPECT_EQ(std::count(dev.infos.begin(), dev.infos.end(), U::kVerifying),
              U::kResends.back() + 1);  // said again with each sum record
  }
  dev.sent.clear();
  std::vector<int> oneTooMany = U::kResends;
  ++oneTooMany[U::kRefusedAt];
  ExpectUploadWithResends(dev, U::kWord, sendings, oneTooMany);
  dev.Run(U::kLine);
  EXPECT_TRUE(dev.Done());
  EXPECT_EQ(dev.errors, (Lines{"Too Many Transmission Error !!!"}));
  ASSERT_FALSE(dev.sent.empty());
  EXPECT_EQ(dev.sent.back(), sendings[U::kRefusedAt]);
  EXPECT_EQ(rig.manager.State(), TypeParam::Parked);
}

// Only the first character is a reply, and only the state's own tokens answer it: anything else
// ends the command where it stands, naming what the device was answering, instead of being taken
// for the next step's answer; what it sent stays in BufIn, and a refused sum never disappears
// behind the "." that came before it.
TYPED_TEST(UploaderTest, ACharacterThatIsNoAnswerOfTheStateEndsTheCommand) {
  using U = Uploader<TypeParam>;
  const std::string l0 = this->Sent(U::kFile[0]);
  const std::string toWord = " to \"" + U::kWord + "\"";
  struct Case {
    const char* name;
    Exchanges dialogue;
    const char* left;    // what stays in BufIn
    std::string detail;  // the start of the error's detail
  };
  std::vector<Case> cases = {
      {"dot behind noise", {{U::kWord, "a."}}, "a.", "the device answered \"a.\"" + toWord},
      {"X is no answer to the word", {{U::kWord, "X."}}, "X.", "the device answered \"X.\"" + toWord},
      {"R is no answer to the erase",
       {{U::kWord, ".R."}},
       "R.",
       "the device answered \"R.\"" + toWord},
      {"I is no answer to a line",
       {{U::kWord, ".."}, {l0, "I."}},
       "I.",
       "the device answered \"I.\" to line 1 of "},
      {"a second answer to a line",
       {{U::kWord, ".."}, {l0, ".."}},
       ".",
       "the device sent \".\" after its answer to line 1 of "},
      {"I is no answer to the sum",
       this->UploadAnsweringTheSum("I."),
       "I.",
       "the device answered \"I.\" to the checksum record"},
      {"the sum refused after a surplus dot",
       this->UploadAnsweringTheSum(".X"),
       "X",
       "the device sent \"X\" after its answer to the checksum record"},
  };
  if (!U::kSumMayBeAskedAgain) {
    cases.push_back({"R is no answer to the sum", this->UploadAnsweringTheSum("R"), "R",
                     "the device answered \"R\" to the checksum record"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadRig<TypeParam> rig(U::kFileName, U::kFile, c.dialogue);
    ScriptedDevice& dev = rig.dev;
    dev.Run(U::kLine, 20);
    EXPECT_TRUE(dev.Done());
    EXPECT_EQ(rig.manager.State(), TypeParam::Parked);
    EXPECT_EQ(dev.rx, c.left);
    EXPECT_EQ(dev.errors, Lines{std::string(kUnexpectedReply)});
    ASSERT_EQ(dev.details.size(), 1u);
    EXPECT_TRUE(dev.details[0].starts_with(c.detail)) << dev.details[0];
    EXPECT_TRUE(dev.details[0].ends_with("line noise?")) << dev.details[0];
    EXPECT_FALSE(dev.busy);
  }
}

TYPED_TEST(UploaderTest, AnUnknownCommandConsumesOnlyItsI) {
  using U = Uploader<TypeParam>;
  UploadRig<TypeParam> rig(U::kFileName, U::kFile, {{U::kWord, "I."}});
  rig.dev.Run(U::kLine);
  EXPECT_TRUE(rig.dev.Done());
  EXPECT_EQ(rig.dev.errors, (Lines{"Instruction unknown"}));
  EXPECT_EQ(rig.dev.rx, ".");
}

}  // namespace
