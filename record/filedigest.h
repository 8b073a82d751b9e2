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
// GUI thread.
FileDigest DigestFile(const std::string& path);
