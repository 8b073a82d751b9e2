/*
 * Writes a package's files in two passes. First, InTheWay walks each name without creating
 * anything and refuses if the file exists or a folder on its way is not a real folder. Only when
 * no name is refused does ParentOf make folders and openat create each file. Every path is
 * resolved from a root descriptor with O_NOFOLLOW, one part at a time. Descriptor owns each
 * descriptor and closes it.
 */
#include "pack/packageextract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The move assignment swaps, so current = std::move(next) hands current's old descriptor to
  // next, which closes it when it leaves scope.
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string Failure(const std::string& what) {
  return what + " (" + std::strerror(errno) + ")";
}

// The folder holding `name`'s file, under `root`, made as needed; never through a link.
std::optional<Descriptor> ParentOf(int root, const std::string& name) {
  // The root is duplicated, so the caller's root descriptor stays open when current is closed or
  // replaced.
  Descriptor current(::dup(root));
  size_t begin = 0;
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', begin)) {
    const std::string part = name.substr(begin, slash - begin);
    ::mkdirat(current.get(), part.c_str(), 0700);
    Descriptor next(::openat(current.get(), part.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return std::nullopt;
    current = std::move(next);
    begin = slash + 1;
  }
  return current;
}

// Why `name` cannot be written under `root` as it stands: the file exists, or a folder on its
// way is something else (a link, a file). Nothing when it can.
std::optional<std::string> InTheWay(int root, const std::string& name) {
  Descriptor current(::dup(root));
  size_t begin = 0;
  while (true) {
    const size_t slash = name.find('/', begin);
    const std::string part = name.substr(begin, slash == std::string::npos ? slash : slash - begin);
    struct stat status{};
    // AT_SYMLINK_NOFOLLOW makes a link report as itself, so a link in the middle of a path is "not
    // a folder" and a link as the last part "exists already".
    if (::fstatat(current.get(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::nullopt;  // missing: it will be made
    }
    if (slash == std::string::npos) return std::string("exists already");
    if (!S_ISDIR(status.st_mode)) {
      return "its folder " + name.substr(0, slash) + " is not a folder";
    }
    Descriptor next(::openat(current.get(), part.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return "its folder " + name.substr(0, slash) + " cannot be opened";
    current = std::move(next);
    begin = slash + 1;
  }
}

std::string LastPart(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::optional<std::string> ExtractPackage(const Package& package, const std::string& folder) {
  // An existing folder is used as it is; if the path is a file, the open with O_DIRECTORY below
  // fails.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Failure(folder + ": cannot be made");
  }
  Descriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return Failure(folder + ": cannot be opened as a folder");
  for (const auto& [name, bytes] : package.files) {
    if (const auto problem = InTheWay(root.get(), name)) {
      return folder + "/" + name + ": " + *problem + "; nothing was extracted";
    }
  }
  for (const auto& [name, bytes] : package.files) {
    const auto parent = ParentOf(root.get(), name);
    if (!parent) return Failure(folder + "/" + name + ": its folder cannot be made");
    // O_EXCL makes creation fail if the file appeared after the first pass checked it.
    Descriptor file(::openat(parent->get(), LastPart(name).c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) return Failure(folder + "/" + name + ": cannot be written");
    qsizetype done = 0;
    // Writes in a loop because write may write only part of the bytes; EINTR is retried and a zero
    // count is treated as a failure.
    while (done < bytes.size()) {
      const ssize_t count = ::write(file.get(), bytes.constData() + done,
                                    static_cast<size_t>(bytes.size() - done));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return Failure(folder + "/" + name + ": cannot be written");
      done += count;
    }
  }
  return std::nullopt;
}
