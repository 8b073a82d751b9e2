/*
 * Judges a package that has been read: it parses the manifest, checks the signature over the
 * manifest bytes against the policy's trusted keys, and then matches every other entry to the
 * manifest by size and SHA-256. The signature covers only the manifest, so the files are bound to
 * it through their listed hashes. ListPackage reads and parses the package without judging trust
 * or files.
 */
#include "pack/packagereader.h"

#include "pack/packagearchive.h"

namespace {

// Whether the signature is a trusted key's and verifies; what is wrong otherwise.
std::optional<std::string> SignatureProblem(const ArchiveEntry* signatureEntry,
                                            const QByteArray& manifestBytes,
                                            const TrustPolicy& policy, Package& package) {
  // Without a signature, the package is refused unless the policy allows it, and then it carries a
  // warning.
  if (signatureEntry == nullptr) {
    if (!policy.allowUnsigned) return std::string(kUnsignedWarning);
    package.warnings.emplace_back(kUnsignedWarning);
    return std::nullopt;
  }
  auto signature = ParseSignature(signatureEntry->bytes);
  if (!signature) return "the package's signature cannot be read: " + signature.error();
  const MinisignPublicKey* key = nullptr;
  // There is no break, so when several trusted keys share an ID, the last one is used.
  for (const MinisignPublicKey& trusted : policy.keys) {
    if (trusted.id == signature->id) key = &trusted;
  }
  // An unknown key is refused before any verification.
  if (key == nullptr) {
    return "the package is signed by key " + KeyIdText(signature->id) +
           ", which is not a trusted key";
  }
  if (const auto problem = VerifySignature(*signature, *key, manifestBytes)) {
    return "the package's signature does not verify: " + *problem + " (key " +
           KeyIdText(key->id) + ")";
  }
  package.signer = signature->id;
  package.trustedComment = signature->trustedComment;
  return std::nullopt;
}

// Whether the archive holds exactly the manifest's files, each as the manifest describes it.
std::optional<std::string> FilesProblem(const ArchiveContents& contents, Package& package) {
  for (const ArchiveEntry& entry : contents.entries) {
    if (entry.name == kManifestName || entry.name == kSignatureName) continue;
    const ManifestFile* listed = package.manifest.Find(entry.name);
    if (listed == nullptr) {
      return "the package holds " + QuotedName(entry.name) + ", which its manifest does not list";
    }
    // The size is compared before the hash, so a size mismatch is reported without hashing.
    if (static_cast<uint64_t>(entry.bytes.size()) != listed->size) {
      return QuotedName(entry.name) + " holds " + std::to_string(entry.bytes.size()) +
             " bytes; the manifest says " + std::to_string(listed->size);
    }
    if (Sha256Hex(entry.bytes) != listed->sha256) {
      return QuotedName(entry.name) + " differs from the manifest: its SHA-256 is " +
             Sha256Hex(entry.bytes) + ", the manifest says " + listed->sha256;
    }
    package.files.emplace(entry.name, entry.bytes);
  }
  // The second pass catches files the manifest lists but the archive lacks.
  for (const ManifestFile& listed : package.manifest.files) {
    if (package.files.count(listed.name) == 0) {
      return "the package lacks " + QuotedName(listed.name) + ", which its manifest lists";
    }
  }
  return std::nullopt;
}

Expected<Package> Judge(Expected<ArchiveContents> read, const std::string& path,
                        const TrustPolicy& policy) {
  if (!read) return Unexpected{read.error()};
  const ArchiveContents& contents = *read;
  Package package;
  package.path = path;
  package.sha256 = contents.sha256;
  package.size = contents.size;
  package.manifestBytes = contents.entries.front().bytes;  // the reader put the manifest first
  package.manifestSha256 = Sha256Hex(package.manifestBytes);
  auto manifest = ParseManifest(package.manifestBytes, policy.limits);
  if (!manifest) return Unexpected{manifest.error()};
  package.manifest = std::move(*manifest);
  // The signature is judged before the files, so an untrusted package is refused before its files
  // are hashed.
  if (const auto problem = SignatureProblem(contents.Find(kSignatureName), package.manifestBytes,
                                            policy, package)) {
    return Unexpected{*problem};
  }
  if (const auto problem = FilesProblem(contents, package)) return Unexpected{*problem};
  return package;
}

}  // namespace

std::string Package::SignerText() const {
  return signer ? KeyIdText(*signer) : std::string("unsigned");
}

Expected<Package> ReadPackage(const std::string& path, const TrustPolicy& policy) {
  return Judge(ReadArchiveFile(path, policy.limits), path, policy);
}

Expected<Package> ReadPackageBytes(const QByteArray& bytes, const TrustPolicy& policy) {
  // Bytes from memory have no path, so the package's path is empty.
  return Judge(ReadArchiveBytes(bytes, policy.limits), std::string(), policy);
}

// Needs no trust policy: a signature that cannot be read is recorded in the listing rather than
// refused, and the files are not checked against the manifest.
Expected<PackageListing> ListPackage(const std::string& path, const PackageLimits& limits) {
  auto contents = ReadArchiveFile(path, limits);
  if (!contents) return Unexpected{contents.error()};
  auto manifest = ParseManifest(contents->entries.front().bytes, limits);
  if (!manifest) return Unexpected{manifest.error()};
  PackageListing listing;
  listing.manifest = std::move(*manifest);
  if (const ArchiveEntry* entry = contents->Find(kSignatureName)) {
    auto signature = ParseSignature(entry->bytes);
    if (signature) {
      listing.signature = std::move(*signature);
    } else {
      listing.signatureProblem = signature.error();
    }
  }
  return listing;
}
