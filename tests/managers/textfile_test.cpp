#include "managers/textfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

TEST(TextFile, SplitsAtEveryKindOfLineEnd) {
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitLines("\r\n"), (std::vector<std::string>{""}));
  EXPECT_TRUE(SplitLines("").empty());
}

TEST(TextFile, ReadsAFileAndRefusesWhatCannotBeRead) {
  const auto dir = std::filesystem::temp_directory_path() / "updater_textfile_test";
  std::filesystem::create_directories(dir);
  const auto path = (dir / "script.ini").string();
  std::ofstream(path, std::ios::binary) << "SYN\r\nrem x\r\nFI";
  std::vector<std::string> lines{"stale"};
  ASSERT_TRUE(ReadTextLines(path, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"SYN", "rem x", "FI"}));

  EXPECT_FALSE(ReadTextLines((dir / "missing.ini").string(), lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(ReadTextLines(dir.string(), lines));  // a folder is no file
  std::filesystem::remove_all(dir);
}

}  // namespace
