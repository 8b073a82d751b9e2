#pragma once
// Making a package: the script of a folder and every file it names, checked as updater-cli
// --check checks them, listed in a manifest, put in a tar archive, signed or not, and written
// atomically (a temporary file renamed into place, so that no half package ever bears the name).

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

#include "cmdline/expected.h"
#include "pack/manifest.h"
#include "pack/minisign.h"

struct PackageSourceFile {
  std::string name;
  QByteArray bytes;
};

struct PackageDraft {
  Manifest manifest;
  std::vector<PackageSourceFile> files;  // the script first, then each file in the order named
};

// The script `scriptName` of `folder` and the files its lines name, once each, if the pre-flight
// check finds no problem in them and every name is one a package may hold; otherwise every
// problem, one line each. `created` is the manifest's time (ISO 8601, UTC).
Expected<PackageDraft, std::vector<std::string>> CollectPackage(const std::string& folder,
                                                                 const std::string& scriptName,
                                                                 const std::string& release,
                                                                 const std::string& created);

// Why `release` cannot name a release: empty, or holding a control character (it goes into a
// one-line trusted comment).
std::optional<std::string> ReleaseNameProblem(const std::string& release);

// The trusted comment updater-pack signs with:
// "release: NAME<TAB>timestamp:SECONDS<TAB>file:manifest.json<TAB>hashed", minisign's own fields
// after the release.
std::string PackageTrustedComment(const std::string& release, int64_t timestamp);

// The package's bytes: the manifest, the files, then `signature` if there is one.
Expected<QByteArray> PackageBytes(const QByteArray& manifestJson,
                                  const std::vector<PackageSourceFile>& files,
                                  const std::optional<QByteArray>& signature,
                                  const std::string& created);

// The package at `path` with manifest.json.minisig added or replaced by `signature`, after
// checking that the package itself is whole (ReadPackage, unsigned allowed, its old signature
// left aside). The signature is not checked here.
Expected<QByteArray> WithSignature(const std::string& path, const QByteArray& signature);
// The manifest of the package at `path`, as it holds it, once the package reads whole.
Expected<QByteArray> PackageManifestBytes(const std::string& path);

// Writes `bytes` to `path` through a temporary file beside it, renamed into place.
std::optional<std::string> WriteFileAtomically(const std::string& path, const QByteArray& bytes);
