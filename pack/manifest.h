#pragma once
// manifest.json, the list a package's signature covers: the release, when it was made, which
// file is the script, and every file of the package with its size and SHA-256 (the manifest and
// its signature aside). Written indented with Qt's JSON; read strictly, since a reader trusts
// the files only through it.
//
//   {"format": 1, "release": "2.4.1", "created": "2026-12-18T09:30:00Z", "script": "script.ini",
//    "files": [{"name": "script.ini", "size": 210, "sha256": "9f86d0..."}, ...]}

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

#include "cmdline/expected.h"
#include "pack/packageformat.h"

struct ManifestFile {
  std::string name;
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

struct Manifest {
  int format = kPackageFormat;
  std::string release;
  std::string created;  // ISO 8601, UTC: "2026-12-18T09:30:00Z"
  std::string script;   // one of the files' names
  std::vector<ManifestFile> files;

  const ManifestFile* Find(std::string_view name) const;
};

// Refused, saying why, when it is not JSON, its format is not kPackageFormat, a field is
// missing or of the wrong type, a name is not a package's (EntryNameProblem) or is listed twice,
// a file is larger than `limits.file`, or the script is not among the files.
Expected<Manifest> ParseManifest(const QByteArray& json, const PackageLimits& limits = {});

QByteArray ManifestJson(const Manifest& manifest);

// The entry of a file, its SHA-256 computed.
ManifestFile DescribeFile(const std::string& name, const QByteArray& bytes);
std::string Sha256Hex(const QByteArray& bytes);
