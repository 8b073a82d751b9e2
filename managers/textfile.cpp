/*
 * Reads a text file whole into lines after deciding from its stat whether it may be opened at all.
 * LookAtFile stats the path and Judge turns the mode and size into a FileLook. ReadTextFile
 * repeats Judge on the opened descriptor, then reads in 64 KiB chunks while holding the total to
 * the limit, and hands the text to SplitLines. Descriptor closes the file on every return path,
 * and TooLargeReason phrases the size refusal.
 */
#include "managers/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace {

std::string WhatItIs(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

FileLook Judge(const struct stat& status, uint64_t limit) {
  FileLook look;
  if (S_ISDIR(status.st_mode)) return look;  // Missing, as a name without a file behind it
  if (!S_ISREG(status.st_mode)) {
    look.verdict = TextFileRead::NotAFile;
    look.why = WhatItIs(status.st_mode) + ", not a regular file";
    return look;
  }
  look.size = static_cast<uint64_t>(status.st_size);
  // A size equal to the limit is still read; only a larger one is refused.
  if (look.size > limit) {
    look.verdict = TextFileRead::TooLarge;
    look.why = TooLargeReason(look.size, limit);
    return look;
  }
  look.verdict = TextFileRead::Read;
  return look;
}

// Closes the descriptor when the read ends, however it ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    // A failed open leaves a negative descriptor, which is not closed.
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::vector<std::string> SplitLines(const std::string& text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::vector<std::string> lines;
  size_t start = std::string_view(text).starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  // Example: "a\r\nb\rc\n" gives "a", "b", "c": the CR of CR LF ends the line and its LF is
  // stepped over, and the last LF leaves start at the end, so no empty line follows.
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text, start, i - start);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Only text after the last line end; empty input gives no lines, and "\n\n" gives two empty
  // ones.
  if (start < text.size()) lines.emplace_back(text, start);
  return lines;
}

FileLook LookAtFile(const std::string& path, uint64_t limit) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    FileLook look;
    // Any other stat failure, such as a name with nothing behind it, stays Missing.
    if (errno == EACCES) look.verdict = TextFileRead::Unreadable;
    return look;
  }
  return Judge(status, limit);
}

TextFileRead ReadTextFile(const std::string& path, std::vector<std::string>& lines,
                          uint64_t limit) {
  lines.clear();
  const FileLook look = LookAtFile(path, limit);
  if (look.verdict != TextFileRead::Read) return look.verdict;
  // Without blocking, and judged again by what was opened: the path may name a FIFO by now.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.Get() < 0) return TextFileRead::Unreadable;
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) return TextFileRead::Unreadable;
  const FileLook opened = Judge(status, limit);
  if (opened.verdict != TextFileRead::Read) return opened.verdict;
  std::string text;
  // Reserved for the size fstat saw; a file that grows only makes the string reallocate, within
  // the limit checked below.
  text.reserve(opened.size);
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.Get(), chunk, sizeof chunk);
    // A read interrupted by a signal is retried rather than taken as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return TextFileRead::Unreadable;
    if (n == 0) break;
    // Checked before appending, so no more than `limit` bytes are ever held.
    if (text.size() + static_cast<size_t>(n) > limit) return TextFileRead::TooLarge;
    text.append(chunk, static_cast<size_t>(n));
  }
  lines = SplitLines(text);
  return TextFileRead::Read;
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines, uint64_t limit) {
  return ReadTextFile(path, lines, limit) == TextFileRead::Read;
}

std::string TooLargeReason(uint64_t size, uint64_t limit) {
  // Example: a limit of 16 << 20 is a whole number of MiB and reads "16 MB"; a limit of 1000 is
  // not and reads "1000 bytes".
  const bool megabytes = limit % (uint64_t{1} << 20) == 0;
  return std::to_string(size) + " bytes, more than the " +
         (megabytes ? std::to_string(limit >> 20) + " MB" : std::to_string(limit) + " bytes") +
         " such a file may hold";
}
