#include "sim/options.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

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
                                           "--fail",
                                           "record:12",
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
                                           "--versions",
                                           "0=0105,4=0200",
                                           "--user-bits",
                                           "64",
                                           "--silent",
                                           "--split",
                                           "--nul",
                                           "--pace"},
                                          &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->noise, "ab c");
  EXPECT_TRUE(options->resendTypeOffer);
  EXPECT_EQ(options->resendLines, (std::set<int>{3, 7}));
  ASSERT_EQ(options->failures.size(), 2u);
  EXPECT_EQ(options->failures[0].point, FailPoint::Erase);
  EXPECT_EQ(options->failures[1].point, FailPoint::Record);
  EXPECT_EQ(options->failures[1].line, 12);
  EXPECT_EQ(options->unknownCommands, (std::set<std::string>{"PB"}));
  EXPECT_EQ(options->damagedScanReplies, (std::set<int>{2}));
  EXPECT_FALSE(options->escapeScanReplies);
  EXPECT_EQ(options->bootChecksum, 0x0A1B);
  EXPECT_EQ(options->identifier, 0xBEEF);
  EXPECT_EQ(options->keyboardId, "7Q");
  EXPECT_EQ(options->versions, (std::map<char, std::string>{{'0', "0105"}, {'4', "0200"}}));
  EXPECT_EQ(options->userRegisterBits, 64);
  EXPECT_TRUE(options->silent && options->split && options->nul && options->pace);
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

TEST(DeviceOptionsTest, NoWordsGiveAPlainDevice) {
  const auto options = ParseDeviceOptions({}, nullptr);
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->failures.empty());
  EXPECT_FALSE(options->pace || options->silent || options->split || options->nul);
}

}  // namespace
}  // namespace sim
