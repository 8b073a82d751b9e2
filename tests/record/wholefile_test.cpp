#include "record/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

size_t FilesIn(const std::string& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// The system's calls, but the one named fails as a full disk makes it fail, after `goodBytes`
// bytes for a write.
WriteCalls FullDisk(const std::string& failing, size_t goodBytes = 0) {
  WriteCalls calls = WriteCalls::System();
  if (failing == "write") {
    calls.write = [left = goodBytes](int fd, const void* data, size_t size) mutable -> ssize_t {
      if (left == 0) {
        errno = ENOSPC;
        return -1;
      }
      const size_t taken = std::min(left, size);
      left -= taken;
      return ::write(fd, data, taken);
    };
  } else if (failing == "fsync") {
    calls.fsync = [](int) {
      errno = ENOSPC;
      return -1;
    };
  } else if (failing == "close") {
    calls.close = [](int fd) {
      ::close(fd);
      errno = EDQUOT;
      return -1;
    };
  }
  return calls;
}

// On a full disk, wherever the failure shows (at once, after a part was written, only at the
// flush to the disk or at the close), the previous file stays whole, the reason is given and no
// temporary file is left behind.
TEST(WholeFile, AFullDiskKeepsThePreviousFile) {
  TempFolder folder;
  const std::string path = folder.Path() + "report.json";
  const struct {
    std::string failing;
    size_t goodBytes;
    std::string reason;
  } cases[] = {
      {"write", 0, "No space left on device"},
      {"write", 5, "No space left on device"},
      {"fsync", 0, "No space left on device"},
      {"close", 0, "Disk quota exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing + " after " + std::to_string(c.goodBytes));
    ASSERT_TRUE(WriteWholeFile(path, "the previous report", nullptr));
    std::string error;
    EXPECT_FALSE(
        WriteWholeFile(path, "the new report, longer", &error, FullDisk(c.failing, c.goodBytes)));
    EXPECT_EQ(error, c.reason);
    EXPECT_EQ(FileContents(path), "the previous report");
    EXPECT_EQ(FilesIn(folder.Path()), 1u);
  }
}

// A file replaced keeps its permissions, a link to it stays a link, and the file it names is
// the one replaced.
TEST(WholeFile, AReplacedFileKeepsItsPermissionsAndItsLinks) {
  TempFolder folder;
  const std::string path = folder.Path() + "report.json";
  const std::string link = folder.Path() + "latest.json";
  ASSERT_TRUE(WriteWholeFile(path, "first", nullptr));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  fs::create_symlink(path, link);
  std::string error;
  ASSERT_TRUE(WriteWholeFile(link, "second", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(FileContents(path), "second");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FilesIn(folder.Path()), 2u);
}

// A device is written into as it stands; a named pipe only while a process reads it, and
// never waited for; a folder is refused.
TEST(WholeFile, DevicesAndPipesAreWrittenIntoNeverReplaced) {
  TempFolder folder;
  std::string error;
  EXPECT_TRUE(WriteWholeFile("/dev/null", "nothing", &error)) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const std::string pipe = folder.Path() + "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(WriteWholeFile(pipe, "report", &error));
  EXPECT_EQ(error, "no process reads the named pipe");
  const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(WriteWholeFile(pipe, "report", &error)) << error;
  char got[16] = {};
  EXPECT_EQ(::read(fd, got, sizeof got), 6);
  EXPECT_EQ(std::string(got), "report");
  ::close(fd);
  EXPECT_TRUE(fs::is_fifo(pipe));

  EXPECT_FALSE(WriteWholeFile(folder.Path(), "report", &error));
  EXPECT_EQ(error, "not a regular file");
}

}  // namespace
