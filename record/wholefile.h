#pragma once
// Writing a file whole or not at all. A regular file (or a new one) is written into a temporary
// file in the same folder, every write, the flush to the disk and the close checked, and only
// then renamed over it: a reader, or the next run, finds the old contents or the new ones whole,
// never a part, even on a full disk. A symbolic link is followed: the file it names is replaced
// and the link stays. A device (/dev/null, a terminal) is written into as it stands, never
// replaced by a regular file; a named pipe is written into only when a process reads it, since
// opening it would otherwise wait for a reader forever. Anything else there (a folder, a
// socket) is refused.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

// The system calls the writing goes through once the file is open, so that a test can make
// them fail as a full disk does. Each is called as the POSIX function of its name.
struct WriteCalls {
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;

  static WriteCalls System();
};

// Writes `bytes` into the file at `path`. False, with what went wrong in `error` ("No space
// left on device"), when it could not; the file is then as it was.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error,
                    const WriteCalls& calls = WriteCalls::System());
