#pragma once
// The tar archive of a package, read and written with libarchive, never extracted to disk. The
// reader keeps to what a package may hold and stops at the first thing it may not: only regular
// files (no folders, links, devices, FIFOs or sockets), names a package may have
// (EntryNameProblem), no name twice, manifest.json first and its signature, if any, last, and
// the size limits, checked as the bytes come so that an oversized package is not read to its end.

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

#include "cmdline/expected.h"
#include "pack/packageformat.h"

struct ArchiveEntry {
  std::string name;
  QByteArray bytes;
};

struct ArchiveContents {
  std::vector<ArchiveEntry> entries;  // in the archive's order; the manifest first
  std::string sha256;                 // of the whole package file, every byte of it
  uint64_t size = 0;                  // the package file's bytes

  const ArchiveEntry* Find(std::string_view name) const;
};

// Reads the package file at `path`, or the same bytes from memory.
Expected<ArchiveContents> ReadArchiveFile(const std::string& path, const PackageLimits& limits);
Expected<ArchiveContents> ReadArchiveBytes(const QByteArray& bytes, const PackageLimits& limits);

// A tar archive (POSIX pax) of the entries in order, as regular files; `mtime` for each entry
// (seconds since 1970), so that the same files make the same archive.
Expected<QByteArray> WriteArchive(const std::vector<ArchiveEntry>& entries, int64_t mtime);
