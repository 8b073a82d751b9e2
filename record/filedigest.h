#pragma once
// The size and SHA-256 of a data file, as the run records list the files a run loads.

#include <cstdint>
#include <string>

struct FileDigest {
  bool read = false;   // false: `error` says why
  int64_t size = 0;    // bytes
  std::string sha256;  // 64 lower-case hex digits
  std::string error;
};

// Reads the file at `path` to its end, in pieces. It may wait for the disk: never call it on the
// GUI thread. Only a regular file of at most the largest size a data file may have is read;
// anything else (a FIFO, a device, a huge file) is not even opened, and `error` says what it is.
FileDigest DigestFile(const std::string& path);
