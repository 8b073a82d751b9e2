// Fuzz target for the update-package reader: arbitrary bytes are read as a package from memory
// (unsigned packages refused, then allowed), and as a minisign signature, a public key and a
// manifest. Nothing may crash, and whatever is accepted is checked here against libsodium and
// Qt directly, not through the reader's own code:
//   - every file of an accepted package has the size and SHA-256 its manifest lists, and the
//     package holds exactly the manifest's files;
//   - a package accepted as signed carries a signature that libsodium verifies with the trusted
//     key, over BLAKE2b-512 of the manifest (or the manifest itself, for a legacy signature), and
//     a global signature over the signature and the trusted comment;
//   - an unsigned package is accepted only when allowed, and then with its warning;
//   - a manifest that reads writes back into one that reads the same.
//
// The trusted key is the throwaway key of tests/pack/minisign_test.cpp (ID 08E85E799F041099);
// the seeds were made with updater-pack create --key, with its secret key, from a two-file
// folder, and broken by hand.

#include <sodium.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "pack/manifest.h"
#include "pack/minisign.h"
#include "pack/packagearchive.h"
#include "pack/packagereader.h"

namespace {

const QByteArray kTrustedKey =
    "untrusted comment: minisign public key 8E85E799F041099\n"
    "RWSZEASfeV7oCL7rhPNtBYEkTD5hjBCOtHoCQXZfMpyAbE+ObpPkyxoX\n";

// Small limits: the fuzzer's inputs are small, and the limits' edges are reached.
PackageLimits FuzzLimits() {
  PackageLimits limits;
  limits.manifest = 4096;
  limits.signature = 1024;
  limits.file = 16384;
  limits.package = 65536;
  return limits;
}

void CheckFilesMatchManifest(const Package& package) {
  Require(package.files.size() == package.manifest.files.size(),
          "an accepted package holds exactly its manifest's files");
  for (const ManifestFile& listed : package.manifest.files) {
    const auto file = package.files.find(listed.name);
    Require(file != package.files.end(), "every listed file is in an accepted package");
    Require(static_cast<uint64_t>(file->second.size()) == listed.size,
            "an accepted file has its listed size");
    Require(QCryptographicHash::hash(file->second, QCryptographicHash::Sha256).toHex() ==
                QByteArray::fromStdString(listed.sha256),
            "an accepted file has its listed SHA-256");
  }
  Require(package.manifest.Find(package.manifest.script) != nullptr,
          "an accepted package's script is among its files");
}

// libsodium's own verdict on the signature the package carries.
void CheckSignatureVerifies(const QByteArray& input, const Package& package,
                            const MinisignPublicKey& key) {
  const auto contents = ReadArchiveBytes(input, FuzzLimits());
  Require(bool(contents), "an accepted package reads as an archive");
  const ArchiveEntry* entry = contents->Find("manifest.json.minisig");
  Require(entry != nullptr, "a package accepted as signed holds a signature");
  const QList<QByteArray> lines = entry->bytes.split('\n');
  Require(lines.size() >= 4, "an accepted signature has four lines");
  const QByteArray signature = QByteArray::fromBase64(lines[1].trimmed());
  const QByteArray global = QByteArray::fromBase64(lines[3].trimmed());
  Require(signature.size() == 74 && global.size() == 64, "an accepted signature has its sizes");
  Require(std::memcmp(signature.constData() + 2, key.id.data(), 8) == 0,
          "an accepted signature is the trusted key's");
  const auto* sig = reinterpret_cast<const unsigned char*>(signature.constData() + 10);
  const QByteArray& manifest = package.manifestBytes;
  int verified;
  if (signature.startsWith("ED")) {
    unsigned char hash[64];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(manifest.data()),
                       static_cast<size_t>(manifest.size()), nullptr, 0);
    verified = crypto_sign_verify_detached(sig, hash, sizeof hash, key.key.data());
  } else {
    Require(signature.startsWith("Ed"), "an accepted signature has a known algorithm");
    verified = crypto_sign_verify_detached(sig,
                                           reinterpret_cast<const unsigned char*>(manifest.data()),
                                           static_cast<size_t>(manifest.size()), key.key.data());
  }
  Require(verified == 0, "libsodium verifies an accepted signature");
  QByteArray comment = lines[2];
  if (comment.endsWith('\r')) comment.chop(1);
  comment = comment.mid(static_cast<qsizetype>(std::strlen("trusted comment: ")));
  Require(comment.toStdString() == package.trustedComment, "the trusted comment is the signed one");
  const QByteArray signedComment = signature.mid(10) + comment;
  Require(crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.constData()),
                                      reinterpret_cast<const unsigned char*>(signedComment.data()),
                                      static_cast<size_t>(signedComment.size()),
                                      key.key.data()) == 0,
          "libsodium verifies an accepted global signature");
}

void ReadAsPackage(const QByteArray& input, const MinisignPublicKey& key) {
  for (const bool allowUnsigned : {false, true}) {
    TrustPolicy policy;
    policy.keys = {key};
    policy.allowUnsigned = allowUnsigned;
    policy.limits = FuzzLimits();
    const auto package = ReadPackageBytes(input, policy);
    if (!package) {
      Require(!package.error().empty(), "a refusal says why");
      continue;
    }
    CheckFilesMatchManifest(*package);
    if (package->signer) {
      Require(*package->signer == key.id, "an accepted signer is the trusted key");
      CheckSignatureVerifies(input, *package, key);
    } else {
      Require(allowUnsigned, "an unsigned package is accepted only when allowed");
      Require(package->warnings.size() == 1 && package->warnings[0] == kUnsignedWarning,
              "an accepted unsigned package carries its warning");
    }
  }
}

void ReadAsParts(const QByteArray& input, const MinisignPublicKey& key) {
  if (const auto signature = ParseSignature(input)) {
    // A signature that verifies over the empty manifest would have to be the key's.
    if (!VerifySignature(*signature, key, QByteArray())) {
      Fail("a fuzzed signature verifies over an empty manifest");
    }
    Require(bool(ParseSignature(SignatureFile(*signature))), "a signature read writes back");
  }
  if (const auto publicKey = ParsePublicKey(input)) {
    const auto again = ParsePublicKey(PublicKeyFile(*publicKey));
    Require(again && again->key == publicKey->key && again->id == publicKey->id,
            "a public key read writes back the same");
  }
  if (const auto manifest = ParseManifest(input, FuzzLimits())) {
    const auto again = ParseManifest(ManifestJson(*manifest), FuzzLimits());
    Require(bool(again), "a manifest read writes back into one that reads");
    Require(again->release == manifest->release && again->script == manifest->script &&
                again->files.size() == manifest->files.size(),
            "a manifest read writes back the same");
    for (size_t k = 0; k < manifest->files.size(); ++k) {
      Require(again->files[k].name == manifest->files[k].name &&
                  again->files[k].size == manifest->files[k].size &&
                  again->files[k].sha256 == manifest->files[k].sha256,
              "a manifest's files write back the same");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MinisignPublicKey key = [] {
    const auto parsed = ParsePublicKey(kTrustedKey);
    if (!parsed) Fail("the trusted key does not read", parsed.error());
    return *parsed;
  }();
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  ReadAsPackage(input, key);
  ReadAsParts(input, key);
  return 0;
}
