#pragma once
// Reading the program's 8-bit text files (scripts, HEX files, effect files) whole: the one reader
// of every file a run reads, and of the files updater-svfprep checks for a run.
//
// A file is looked at (its type and size) before it is opened, and opened only when it is a
// regular file within the size its kind may have: a FIFO would block the reader, a device such as
// /dev/zero never ends, and a file of gigabytes would exhaust the memory it is read into.

#include <cstdint>
#include <string>
#include <vector>

enum class TextFileRead : uint8_t {
  Read,        // the lines are there
  Missing,     // nothing at the path, or no file (a folder)
  Unreadable,  // a file that cannot be opened or read (no permission, a read error)
  NotAFile,    // a FIFO, a device or a socket: never opened
  TooLarge,    // a regular file larger than its kind may be: never opened
};

// The most bytes each kind of file may hold. A HEX file fills at most the device's 64 KiB image,
// some 180 KB of records; the largest PROM's effect file, its TDO values included, stays well
// below 256 MB; a script is a few dozen lines, and a megabyte is tens of thousands of them.
constexpr uint64_t kScriptFileLimit = uint64_t{1} << 20;
constexpr uint64_t kHexFileLimit = uint64_t{16} << 20;
constexpr uint64_t kEffectFileLimit = uint64_t{256} << 20;

// What a look at the path (stat, following links) finds, without opening it.
struct FileLook {
  TextFileRead verdict = TextFileRead::Missing;  // Read: a regular file that may be read
  uint64_t size = 0;                             // bytes, for a regular file
  std::string why;  // for NotAFile and TooLarge: what the file is, in the operator's words
};
FileLook LookAtFile(const std::string& path, uint64_t limit);

// Replaces `lines` by the lines of the file at `path`, split as SplitLines splits them. `lines`
// is left empty unless the file was read. A file that grows past `limit` while it is read is
// TooLarge.
TextFileRead ReadTextFile(const std::string& path, std::vector<std::string>& lines,
                          uint64_t limit = kEffectFileLimit);

// The same, for callers to whom every failure is one: false unless read.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines,
                   uint64_t limit = kEffectFileLimit);

// What a file of `size` bytes is when its kind may hold `limit`: "20000000 bytes, more than the
// 16 MB such a file may hold".
std::string TooLargeReason(uint64_t size, uint64_t limit);

// Splits text at CR LF, LF or a lone CR; a last line without a line end is a line too, and text
// that ends with a line end has no empty line after it. A UTF-8 byte-order mark (EF BB BF) at the
// very start is dropped: editors on Windows write one in front of a file saved as UTF-8, and it
// would otherwise stand before the first line's command word or record mark and fail the line.
// Anywhere else those bytes are text like any other (the files are 8-bit text, not UTF-8).
std::vector<std::string> SplitLines(const std::string& text);
