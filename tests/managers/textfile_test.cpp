#include "managers/textfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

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

// What the lines of a file are, for every file a run reads (the effect file's line count, which
// the operation bar and the line numbers of its messages rest on, included).
TEST(TextFile, CountsTheLinesOfAFileAsItsLineEndsSay) {
  TempFolder folder;
  const std::pair<std::string, size_t> cases[] = {
      {"", 0},       {"a", 1},    {"a\n", 1},          {"a\r\nb", 2},
      {"a\rb\r", 2}, {"\n\n", 2}, {"a\r\n\r\nb\n", 3}, {std::string("a\0b\n", 4), 1},
  };
  for (const auto& [text, count] : cases) {
    std::ofstream(folder.Path() + "f.svf", std::ios::binary) << text;
    std::vector<std::string> lines;
    ASSERT_EQ(ReadTextFile(folder.Path() + "f.svf", lines), TextFileRead::Read);
    EXPECT_EQ(lines.size(), count) << '"' << text << '"';
  }
  std::vector<std::string> lines{"stale"};
  EXPECT_EQ(ReadTextFile(folder.Path() + "absent.svf", lines), TextFileRead::Missing);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(ReadTextFile(folder.Path(), lines), TextFileRead::Missing);  // a folder is no file
}

// A file that opens but fails when read (this process's memory, read from its start, fails
// whoever runs the test).
TEST(TextFile, AFileThatFailsWhenReadIsUnreadable) {
  TempFolder folder;
  const std::string path = folder.Path() + "failing.svf";
  std::filesystem::create_symlink("/proc/self/mem", path);
  std::vector<std::string> lines{"stale"};
  EXPECT_EQ(ReadTextFile(path, lines), TextFileRead::Unreadable);
  EXPECT_TRUE(lines.empty());
}

// Files that a read would block on, never finish, or run out of memory with are judged by a look
// at them and never opened: each case would hang or abort this test if it were read.
TEST(TextFile, RefusesWhatIsNoRegularFileOrTooLargeWithoutReadingIt) {
  TempFolder folder;
  const std::string fifo = folder.Path() + "fifo.hex";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = folder.Path() + "zero.hex";
  std::filesystem::create_symlink("/dev/zero", zero);
  // Sparse: four gigabytes that take no room on the disk.
  const std::string huge = folder.Path() + "huge.svf";
  std::ofstream(huge, std::ios::binary).close();
  std::filesystem::resize_file(huge, uint64_t{4} << 30);
  const std::string limit = folder.Path() + "limit.ini";
  std::ofstream(limit, std::ios::binary) << std::string(1024, '\n');

  const struct {
    std::string path;
    uint64_t limit;
    TextFileRead verdict;
    std::string why;
  } cases[] = {
      {fifo, kHexFileLimit, TextFileRead::NotAFile, "a FIFO, not a regular file"},
      {zero, kHexFileLimit, TextFileRead::NotAFile, "a character device, not a regular file"},
      {huge, kEffectFileLimit, TextFileRead::TooLarge,
       "4294967296 bytes, more than the 256 MB such a file may hold"},
      {limit, 1024, TextFileRead::Read, ""},
      {limit, 1023, TextFileRead::TooLarge, "1024 bytes, more than the 1023 bytes such a file may hold"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines{"stale"};
    EXPECT_EQ(ReadTextFile(c.path, lines, c.limit), c.verdict) << c.path;
    EXPECT_EQ(LookAtFile(c.path, c.limit).why, c.why) << c.path;
    EXPECT_EQ(lines.empty(), c.verdict != TextFileRead::Read) << c.path;
  }
}

}  // namespace
