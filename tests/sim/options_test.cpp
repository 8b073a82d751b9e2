/*
 * Checks ParseDeviceOptions, which turns the devsim's argument words into one options value or,
 * when a word is wrong, gives nothing and writes a reason into the error string. A value may
 * follow as the next word or after '='. Repeated --resend-line, --fail, --unknown and --inject
 * words accumulate, the failures and injections in the order given. Injections name a reply point,
 * sometimes with a command or line number, and a burst written with backslash escapes. With no
 * words the result has no failures and every flag off.
 */
#include "sim/options.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// Gives every option once or twice, in both spellings, and checks that each field it sets landed;
// the noise value keeps its space.
TEST(DeviceOptionsTest, ReadsEveryOption) {
  std::string error;
  const auto options = ParseDeviceOptions({"--noise",
                                           "ab c",
                                           "--resend-offer",
                                           "--resend-line",
                                           "3",
                                           "--resend-line",
                                           "7",
                                           "--fail",
                                           "erase",
                                           "--fail=record:12",  // either spelling, repeated
                                           "--unknown",
                                           "PB",
                                           "--damage-scan",
                                           "2",
                                           "--no-escape",
                                           "--boot-checksum",
                                           "0A1B",
                                           "--id",
                                           "BEEF",
                                           "--keyboard-id",
                                           "7Q",
                                           "--versions=0=0105,4=0200",  // "=" in the value too
                                           "--user-bits",
                                           "64",
                                           "--silent",
                                           "--split",
                                           "--nul",
                                           "--pace",
                                           "--strict-speed"},
                                          &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->noise, "ab c");
  EXPECT_TRUE(options->resendTypeOffer);
  EXPECT_EQ(options->resendLines, (std::set<int>{3, 7}));
  // --fail entries keep their order, and the record form carries its line number after the colon.
  ASSERT_EQ(options->failures.size(), 2u);
  EXPECT_EQ(options->failures[0].point, FailPoint::Erase);
  EXPECT_EQ(options->failures[1].point, FailPoint::Record);
  EXPECT_EQ(options->failures[1].line, 12);
  EXPECT_EQ(options->unknownCommands, (std::set<std::string>{"PB"}));
  EXPECT_EQ(options->damagedScanReplies, (std::set<int>{2}));
  EXPECT_FALSE(options->escapeScanReplies);
  // --boot-checksum and --id take four hex digits, here 0A1B and BEEF.
  EXPECT_EQ(options->bootChecksum, 0x0A1B);
  EXPECT_EQ(options->identifier, 0xBEEF);
  EXPECT_EQ(options->keyboardId, "7Q");
  // --versions holds comma-separated pairs of a one-character key and its value.
  EXPECT_EQ(options->versions, (std::map<char, std::string>{{'0', "0105"}, {'4', "0200"}}));
  EXPECT_EQ(options->userRegisterBits, 64);
  EXPECT_TRUE(options->silent && options->split && options->nul && options->pace);
  EXPECT_TRUE(options->strictSpeed);
}

TEST(DeviceOptionsTest, RejectsWhatItDoesNotUnderstand) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--noise"},
      {"--fail", "line"},
      {"--fail", "line:0"},
      {"--fail", "type:3"},
      {"--fail", "nothing"},
      {"--resend-line", "x"},
      {"--id", "12345"},
      {"--id", "12G4"},
      {"--keyboard-id", "5"},
      {"--versions", "0105"},
      {"--user-bits", "0"},
      {"--resend-line", "-2"},
  };
  for (const auto& args : cases) {
    std::string error;
    EXPECT_FALSE(ParseDeviceOptions(args, &error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(DeviceOptionsTest, ReadsInjectionsWithEscapesAndTheHangUp) {
  std::string error;
  // Each --inject value is a point, an optional ':' argument, '=' and the burst.
  const auto options = ParseDeviceOptions(
      {"--inject", "call=ab", "--inject", "command:PB=\\0\\e\\r\\n\\\\x", "--inject", "command=R",
       "--inject", "record:12=\\x1b.\\x00", "--inject", "scan-accepted:3=X", "--hang-up", "40"},
      &error);
  ASSERT_TRUE(options) << error;
  ASSERT_EQ(options->injections.size(), 5u);
  const Injection& call = options->injections[0];
  EXPECT_EQ(call.point, ReplyPoint::Call);
  EXPECT_EQ(call.burst, "ab");
  const Injection& pb = options->injections[1];
  EXPECT_EQ(pb.point, ReplyPoint::Command);
  EXPECT_EQ(pb.command, "PB");
  EXPECT_EQ(pb.burst, std::string("\0\x1B\r\n\\x", 6));
  // command without a name leaves the command empty.
  EXPECT_TRUE(options->injections[2].command.empty());
  const Injection& record = options->injections[3];
  EXPECT_EQ(record.point, ReplyPoint::Record);
  EXPECT_EQ(record.line, 12);
  // \x takes two hex digits: 1b gives ESC and 00 a NUL inside the burst.
  EXPECT_EQ(record.burst, std::string("\x1B.\0", 3));
  EXPECT_EQ(options->injections[4].point, ReplyPoint::ScanAccepted);
  EXPECT_EQ(options->injections[4].line, 3);
  EXPECT_EQ(options->hangUpAtLine, 40);

  const std::vector<std::string> bad[] = {
      {"--inject", "call"},      {"--inject", "call="},      {"--inject", "line=X"},
      {"--inject", "line:0=X"},  {"--inject", "type:3=X"},   {"--inject", "command:=X"},
      {"--inject", "nowhere=X"}, {"--inject", "call=\\"},    {"--inject", "call=\\q"},
      {"--inject", "call=\\x4"}, {"--inject", "call=\\xZZ"}, {"--hang-up", "0"},
      {"--hang-up", "x"},
  };
  // error is reused across these cases; only the refusal is checked here.
  for (const auto& args : bad) {
    EXPECT_FALSE(ParseDeviceOptions(args, &error)) << args[1];
  }
}

TEST(DeviceOptionsTest, NoWordsGiveAPlainDevice) {
  // Passing no error string is accepted when the words parse.
  const auto options = ParseDeviceOptions({}, nullptr);
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->failures.empty());
  EXPECT_FALSE(options->pace || options->silent || options->split || options->nul ||
               options->strictSpeed);
}

}  // namespace
}  // namespace sim
