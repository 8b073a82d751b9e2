#include "record/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// One temporary name per attempt, even for two threads of one process.
std::atomic<unsigned> attempts{0};

// The system's reason for the last failed call.
bool Failed(std::string* error) {
  if (error) *error = std::strerror(errno);
  return false;
}

bool WriteAll(int fd, std::string_view bytes, const WriteCalls& calls) {
  while (!bytes.empty()) {
    const ssize_t written = calls.write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Into a device or a named pipe as it stands: nothing created, nothing renamed.
bool WriteInPlace(const std::string& path, bool pipe, std::string_view bytes, std::string* error,
                  const WriteCalls& calls) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (pipe ? O_NONBLOCK : 0));
  if (fd < 0) {
    if (pipe && errno == ENXIO) {
      if (error) *error = "no process reads the named pipe";
      return false;
    }
    return Failed(error);
  }
  // A reader is there: from now on the pipe is written as any pipe, waiting while it is full.
  if (pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!WriteAll(fd, bytes, calls)) {
    const int saved = errno;
    calls.close(fd);
    errno = saved;
    return Failed(error);
  }
  return calls.close(fd) == 0 || Failed(error);
}

}  // namespace

WriteCalls WriteCalls::System() {
  return {[](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
          [](int fd) { return ::fsync(fd); }, [](int fd) { return ::close(fd); }};
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error,
                    const WriteCalls& calls) {
  std::string target = path;
  struct stat facts {};
  const bool exists = ::stat(path.c_str(), &facts) == 0;
  if (exists) {
    if (S_ISCHR(facts.st_mode)) return WriteInPlace(path, false, bytes, error, calls);
    if (S_ISFIFO(facts.st_mode)) return WriteInPlace(path, true, bytes, error, calls);
    if (!S_ISREG(facts.st_mode)) {
      if (error) *error = "not a regular file";
      return false;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
  }
  const size_t slash = target.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string temporary =
      folder + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempts++);
  // A new file gets what the user's umask allows; a replaced one keeps its permissions.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Failed(error);  // the folder's fault: the caller names the file
  const auto abandon = [&] {
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    return Failed(error);
  };
  const bool written = (!exists || ::fchmod(fd, facts.st_mode & 07777) == 0) &&
                       WriteAll(fd, bytes, calls) && calls.fsync(fd) == 0;
  if (!written) {
    const int saved = errno;
    calls.close(fd);
    errno = saved;
    return abandon();
  }
  if (calls.close(fd) != 0) return abandon();
  if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon();
  return true;
}
