#pragma once
// minisign's key and signature files, read and written in minisign's own formats, so that keys
// made with `minisign -G` sign packages and `minisign -V` checks what updater-pack signs. The
// cryptography is libsodium's (Ed25519, BLAKE2b, scrypt); this is only the files around it.
//
//   public key   "untrusted comment: ..." / base64("Ed" key-ID(8) public-key(32))
//   secret key   "untrusted comment: ..." / base64("Ed" kdf(2) "B2" salt(32) opslimit(8)
//                memlimit(8) then, scrypt-encrypted unless kdf is two zero bytes:
//                key-ID(8) secret-key(64) checksum(32))
//   signature    "untrusted comment: ..." / base64(algorithm(2) key-ID(8) signature(64))
//                / "trusted comment: TEXT" / base64(global signature(64))
// The algorithm "ED" signs BLAKE2b-512 of the file (minisign's default); legacy "Ed" signs the
// file itself. The global signature signs the signature followed by TEXT, so the trusted comment
// cannot be changed without the key.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cmdline/expected.h"

using KeyId = std::array<uint8_t, 8>;

// As minisign shows a key ID: the 64-bit little-endian number in 16 upper-case hex digits.
std::string KeyIdText(const KeyId& id);

struct MinisignPublicKey {
  KeyId id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSecretKey {
  KeyId id{};
  std::array<uint8_t, 64> key{};  // libsodium's Ed25519 secret key: seed then public key

  MinisignPublicKey PublicKey() const;
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for legacy "Ed"
  KeyId id{};
  std::array<uint8_t, 64> signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> globalSignature{};
};

// The longest key or signature file read; each is a few hundred bytes.
constexpr qsizetype kMinisignFileLimit = 4096;

Expected<MinisignPublicKey> ParsePublicKey(const QByteArray& file);
// `password` is asked for only when the key is encrypted; it gives nothing when the operator
// gives none. A wrong password is refused (the key's checksum and its public half disagree).
using PasswordSource = std::function<std::optional<std::string>()>;
Expected<MinisignSecretKey> ParseSecretKey(const QByteArray& file, const PasswordSource& password);
Expected<MinisignSignature> ParseSignature(const QByteArray& file);

// Nothing when `signature` is `key`'s signature of `message` and of its trusted comment;
// otherwise what does not match.
std::optional<std::string> VerifySignature(const MinisignSignature& signature,
                                           const MinisignPublicKey& key,
                                           const QByteArray& message);

// A fresh key pair with a random key ID, as `minisign -G` makes one.
MinisignSecretKey GenerateSecretKey();

// A prehashed signature of `message`; `trustedComment` must be one line.
MinisignSignature Sign(const MinisignSecretKey& key, const QByteArray& message,
                       const std::string& trustedComment);

// The files, as minisign writes them.
QByteArray SignatureFile(const MinisignSignature& signature);
QByteArray PublicKeyFile(const MinisignPublicKey& key);
