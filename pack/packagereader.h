#pragma once
// Reading an update package and judging it whole before anything of it is used: the archive's
// shape (packagearchive.h), the manifest (manifest.h), the signature against the trusted keys,
// and every file against the manifest's size and SHA-256. One verdict: the package, or the first
// thing that did not match.

#include <QByteArray>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cmdline/expected.h"
#include "pack/manifest.h"
#include "pack/minisign.h"
#include "pack/packageformat.h"

struct TrustPolicy {
  std::vector<MinisignPublicKey> keys;
  // An unsigned package is taken, with a warning; a signature that does not verify never is.
  bool allowUnsigned = false;
  PackageLimits limits;
};

inline constexpr std::string_view kUnsignedWarning = "the package is not signed";

struct Package {
  std::string path;            // as given; empty for one read from memory
  std::string sha256;          // of the package file
  uint64_t size = 0;           // of the package file
  Manifest manifest;
  QByteArray manifestBytes;    // manifest.json as the package holds it
  std::string manifestSha256;
  std::optional<KeyId> signer;         // nothing for an unsigned package
  std::string trustedComment;          // the signature's; empty when unsigned
  std::map<std::string, QByteArray> files;  // every file the manifest lists, by name
  std::vector<std::string> warnings;

  const std::string& Release() const { return manifest.release; }
  // The signer's key ID as minisign shows it, or "unsigned".
  std::string SignerText() const;
};

// The package at `path`, or from memory, if it passes every check.
Expected<Package> ReadPackage(const std::string& path, const TrustPolicy& policy);
Expected<Package> ReadPackageBytes(const QByteArray& bytes, const TrustPolicy& policy);

// What a package holds by its own account, nothing verified (updater-pack list): the
// manifest if it reads, and the signature's key ID and trusted comment if it has one.
struct PackageListing {
  Manifest manifest;
  std::optional<MinisignSignature> signature;
  std::string signatureProblem;  // why the signature file does not read, if it does not
};
Expected<PackageListing> ListPackage(const std::string& path, const PackageLimits& limits = {});
