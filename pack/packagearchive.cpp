/*
 * Reads a package's tar archive through libarchive from a Source that hashes and counts every byte
 * it hands over, so one pass gives the entries, the package's SHA-256 and its size.
 * ReadArchiveFile and ReadArchiveBytes wrap a file descriptor or a byte array in a FileSource or
 * MemorySource and give it to ArchiveReader. ArchiveReader::Read pulls the headers in order,
 * refuses the first entry that breaks the package rules, and then drains what is left so that the
 * hash covers the whole file. When reading fails, the source's own problem text is shown in place
 * of libarchive's message. WriteArchive builds an archive in memory through AppendCallback.
 */
#include "pack/packagearchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

namespace {

// The size of each read from a file or from memory, and of ReadData's stack buffer.
constexpr size_t kChunk = 64 * 1024;

// Where the package's bytes come from: a file or memory. Every byte libarchive is given is
// hashed and counted here, so the package's SHA-256 comes with reading it once, and reading
// stops at the package limit.
class Source {
 public:
  explicit Source(uint64_t limit) : limit_(limit), hash_(QCryptographicHash::Sha256) {}
  virtual ~Source() = default;

  // The next bytes; an empty view at the end; nothing on a failure (Problem says which).
  std::optional<std::string_view> Next() {
    // The chunk is counted before the limit is checked and hashed only after it passes. With a
    // limit of 100 and chunks of 64 and 64, the total reaches 128 and the second chunk is refused
    // unhashed.
    const std::optional<std::string_view> bytes = Read();
    if (!bytes) return std::nullopt;
    total_ += bytes->size();
    if (total_ > limit_) {
      problem_ = "the package is larger than a package may be (" + std::to_string(limit_) +
                 " bytes)";
      return std::nullopt;
    }
    hash_.addData(QByteArrayView(bytes->data(), static_cast<qsizetype>(bytes->size())));
    return bytes;
  }

  // Reads what libarchive left after the archive's end (the tar padding), for the hash.
  bool Drain() {
    while (true) {
      const auto bytes = Next();
      if (!bytes) return false;
      if (bytes->empty()) return true;
    }
  }

  const std::string& Problem() const { return problem_; }
  std::string Sha256() const { return hash_.result().toHex().toStdString(); }
  uint64_t Total() const { return total_; }

 protected:
  virtual std::optional<std::string_view> Read() = 0;
  std::string problem_;

 private:
  uint64_t limit_;
  uint64_t total_ = 0;
  QCryptographicHash hash_;
};

class MemorySource : public Source {
 public:
  MemorySource(const QByteArray& bytes, uint64_t limit) : Source(limit), bytes_(bytes) {}

 protected:
  // Once offset_ reaches the end, left is 0 and the empty view marks the end. For example, 100 KiB
  // comes back as 64 KiB, then 36 KiB, then empty.
  std::optional<std::string_view> Read() override {
    const size_t left = static_cast<size_t>(bytes_.size()) - offset_;
    const size_t count = std::min(left, kChunk);
    const std::string_view chunk(bytes_.constData() + offset_, count);
    offset_ += count;
    return chunk;
  }

 private:
  // Only a reference: the caller's array must outlive the source.
  const QByteArray& bytes_;
  size_t offset_ = 0;
};

class FileSource : public Source {
 public:
  // The source owns fd from here on and closes it when destroyed.
  FileSource(int fd, uint64_t limit) : Source(limit), fd_(fd), buffer_(kChunk, '\0') {}
  ~FileSource() override { ::close(fd_); }

 protected:
  // A count of 0 is the end of the file. Each view points into buffer_, which the next Read
  // overwrites.
  std::optional<std::string_view> Read() override {
    while (true) {
      const ssize_t count = ::read(fd_, buffer_.data(), buffer_.size());
      if (count >= 0) return std::string_view(buffer_.data(), static_cast<size_t>(count));
      if (errno == EINTR) continue;
      problem_ = std::string("the package cannot be read (") + std::strerror(errno) + ")";
      return std::nullopt;
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// The bridge from libarchive to a Source. On failure it puts the source's problem into the
// archive's error and returns -1, and Refusal then prefers that problem.
la_ssize_t ReadCallback(struct archive* archive, void* data, const void** buffer) {
  auto* source = static_cast<Source*>(data);
  const auto bytes = source->Next();
  if (!bytes) {
    archive_set_error(archive, EIO, "%s", source->Problem().c_str());
    return -1;
  }
  *buffer = bytes->data();
  return static_cast<la_ssize_t>(bytes->size());
}

struct ArchiveFree {
  void operator()(struct archive* archive) const { archive_read_free(archive); }
};
struct WriteFree {
  void operator()(struct archive* archive) const { archive_write_free(archive); }
};

// What a non-regular entry is, in the operator's words.
std::string KindOf(struct archive_entry* entry) {
  // The hard link is checked before the file type, so it is named as a hard link whatever type its
  // entry carries.
  if (archive_entry_hardlink(entry) != nullptr) return "a hard link";
  switch (archive_entry_filetype(entry)) {
    case AE_IFLNK: return "a symbolic link";
    case AE_IFDIR: return "a folder";
    case AE_IFIFO: return "a FIFO";
    case AE_IFCHR: return "a character device";
    case AE_IFBLK: return "a block device";
    case AE_IFSOCK: return "a socket";
    default: return "an entry that is not a regular file";
  }
}

// The manifest and the signature have their own limits; every other name gets the per-file limit.
uint64_t LimitFor(std::string_view name, const PackageLimits& limits) {
  if (name == kManifestName) return limits.manifest;
  if (name == kSignatureName) return limits.signature;
  return limits.file;
}

class ArchiveReader {
 public:
  ArchiveReader(Source& source, const PackageLimits& limits) : source_(source), limits_(limits) {}

  Expected<ArchiveContents> Read() {
    std::unique_ptr<struct archive, ArchiveFree> archive(archive_read_new());
    // Only uncompressed tar is accepted: no compression filter is enabled, so a compressed package
    // fails to open.
    archive_read_support_format_tar(archive.get());
    archive_read_support_filter_none(archive.get());
    if (archive_read_open(archive.get(), &source_, nullptr, ReadCallback, nullptr) != ARCHIVE_OK) {
      return Refusal(archive.get());
    }
    ArchiveContents contents;
    std::set<std::string> names;
    bool signatureSeen = false;
    while (true) {
      struct archive_entry* entry = nullptr;
      const int status = archive_read_next_header(archive.get(), &entry);
      if (status == ARCHIVE_EOF) break;
      // ARCHIVE_WARN and ARCHIVE_OK pass; only worse statuses refuse the package.
      if (status < ARCHIVE_WARN) return Refusal(archive.get());
      const char* utf8 = archive_entry_pathname_utf8(entry);
      // The UTF-8 name is preferred and the raw name is the fallback. A missing name becomes
      // empty, which EntryNameProblem refuses.
      const char* raw = utf8 != nullptr ? utf8 : archive_entry_pathname(entry);
      const std::string name = raw != nullptr ? raw : "";
      if (archive_entry_hardlink(entry) != nullptr || archive_entry_filetype(entry) != AE_IFREG) {
        return Unexpected{"the package holds " + KindOf(entry) + " " + QuotedName(name) +
                          "; a package holds only files"};
      }
      if (const auto problem = EntryNameProblem(name)) {
        return Unexpected{"the package holds " + *problem};
      }
      // Because names are unique, a second manifest.json is refused here and Find can stop at the
      // first match.
      if (!names.insert(name).second) {
        return Unexpected{"the package holds " + QuotedName(name) + " twice"};
      }
      // Only the first entry is tested, so every package that is read has the manifest at the
      // front of its entries; callers rely on this.
      if (contents.entries.empty() && name != kManifestName) {
        return Unexpected{"the package does not begin with " + std::string(kManifestName) +
                          " (its first file is " + QuotedName(name) + ")"};
      }
      // signatureSeen holds whether the previous entry was the signature. With manifest,
      // signature, script, the script is refused.
      if (signatureSeen) {
        return Unexpected{"the package holds " + QuotedName(name) + " after " +
                          std::string(kSignatureName) + ", which must come last"};
      }
      signatureSeen = name == kSignatureName;
      auto bytes = ReadData(archive.get(), entry, name);
      if (!bytes) return Unexpected{bytes.error()};
      contents.entries.push_back({name, std::move(*bytes)});
    }
    // This is reached only when the archive has no entries at all.
    if (contents.entries.empty()) {
      return Unexpected{"the package is empty: it holds no " + std::string(kManifestName)};
    }
    // The bytes after the archive's end are read too, so that sha256 and size describe the whole
    // file and the package limit still holds.
    if (!source_.Drain()) return Unexpected{source_.Problem()};
    contents.sha256 = source_.Sha256();
    contents.size = source_.Total();
    return contents;
  }

 private:
  // The source's problem, such as the size limit or a read error, is more precise than
  // libarchive's message about the failed read.
  Unexpected<std::string> Refusal(struct archive* archive) const {
    if (!source_.Problem().empty()) return Unexpected{source_.Problem()};
    const char* why = archive_error_string(archive);
    return Unexpected{"the file is not a whole update package: " +
                      std::string(why != nullptr ? why : "not a tar archive")};
  }

  Expected<QByteArray> ReadData(struct archive* archive, struct archive_entry* entry,
                                const std::string& name) const {
    const uint64_t limit = LimitFor(name, limits_);
    const std::string tooLarge = QuotedName(name) + " is larger than a package's " +
                                 (name == kManifestName   ? "manifest"
                                  : name == kSignatureName ? "signature"
                                                           : "file") +
                                 " may be (" + std::to_string(limit) + " bytes)";
    // The size in the header is checked first, so an oversized entry is refused before its data is
    // read. For example, a signature whose header says 5000 bytes, against a limit of 4096, is
    // refused here.
    if (archive_entry_size_is_set(entry) && static_cast<uint64_t>(archive_entry_size(entry)) > limit) {
      return Unexpected{tooLarge};
    }
    QByteArray bytes;
    char buffer[kChunk];
    while (true) {
      const la_ssize_t count = archive_read_data(archive, buffer, sizeof buffer);
      if (count == 0) break;
      if (count < 0) return Refusal(archive);
      // The running total is checked before each append, which also catches data beyond a missing
      // or wrong header size.
      if (static_cast<uint64_t>(bytes.size()) + static_cast<uint64_t>(count) > limit) {
        return Unexpected{tooLarge};
      }
      bytes.append(buffer, static_cast<qsizetype>(count));
    }
    return bytes;
  }

  Source& source_;
  const PackageLimits& limits_;
};

// Appends everything and reports all of it written, so writing into memory never fails here.
la_ssize_t AppendCallback(struct archive*, void* data, const void* buffer, size_t length) {
  static_cast<QByteArray*>(data)->append(static_cast<const char*>(buffer),
                                         static_cast<qsizetype>(length));
  return static_cast<la_ssize_t>(length);
}

}  // namespace

// A linear search that returns the first match; names are unique in what the reader returns.
const ArchiveEntry* ArchiveContents::Find(std::string_view name) const {
  for (const ArchiveEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

Expected<ArchiveContents> ReadArchiveFile(const std::string& path, const PackageLimits& limits) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the fstat on the opened descriptor
  // then refuses as not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return Unexpected{path + ": cannot be opened (" + std::strerror(errno) + ")"};
  }
  struct stat status{};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return Unexpected{path + ": not a file"};
  }
  // The stated size refuses an oversized file early; FileSource still enforces the limit while
  // reading, in case the file grows.
  if (static_cast<uint64_t>(status.st_size) > limits.package) {
    ::close(fd);
    return Unexpected{path + ": larger than a package may be (" + std::to_string(limits.package) +
                      " bytes)"};
  }
  // Each earlier return closes fd itself; from here FileSource owns it.
  FileSource source(fd, limits.package);
  return ArchiveReader(source, limits).Read();
}

Expected<ArchiveContents> ReadArchiveBytes(const QByteArray& bytes, const PackageLimits& limits) {
  MemorySource source(bytes, limits.package);
  return ArchiveReader(source, limits).Read();
}

// The permissions and mtime are fixed and the owner fields are left unset, so the output depends
// only on the entries and mtime.
Expected<QByteArray> WriteArchive(const std::vector<ArchiveEntry>& entries, int64_t mtime) {
  QByteArray out;
  std::unique_ptr<struct archive, WriteFree> archive(archive_write_new());
  archive_write_set_format_pax_restricted(archive.get());
  archive_write_set_bytes_in_last_block(archive.get(), 1);  // no padding past the archive's end
  if (archive_write_open2(archive.get(), &out, nullptr, AppendCallback, nullptr, nullptr) !=
      ARCHIVE_OK) {
    return Unexpected{"the archive cannot be made: " +
                      std::string(archive_error_string(archive.get()))};
  }
  for (const ArchiveEntry& file : entries) {
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(
        archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), file.name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), file.bytes.size());
    archive_entry_set_mtime(entry.get(), mtime, 0);
    // A short write is treated as a failure just like an error.
    if (archive_write_header(archive.get(), entry.get()) != ARCHIVE_OK ||
        archive_write_data(archive.get(), file.bytes.constData(),
                           static_cast<size_t>(file.bytes.size())) != file.bytes.size()) {
      return Unexpected{"the archive cannot be made: " +
                        std::string(archive_error_string(archive.get()))};
    }
  }
  // Closing writes the archive's end blocks into out, so out is complete only after this call.
  if (archive_write_close(archive.get()) != ARCHIVE_OK) {
    return Unexpected{"the archive cannot be made: " +
                      std::string(archive_error_string(archive.get()))};
  }
  return out;
}
