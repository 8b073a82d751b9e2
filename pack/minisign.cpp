/*
 * Reads and writes minisign's key and signature files with libsodium: base64 lines between comment
 * lines, each holding an algorithm tag, an 8-byte key ID and the key or signature bytes.
 * ParseSecretKey checks the layout, decrypts the scrypt-protected part when the KDF tag is set,
 * then checks the BLAKE2b checksum and that the seed rebuilds the stored key. VerifySignature and
 * Sign share one scheme: an Ed25519 signature over the message or its BLAKE2b-512 hash, plus a
 * global signature over that signature followed by the trusted comment.
 */
#include "pack/minisign.h"

#include <sodium.h>

#include <QList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char kUntrusted[] = "untrusted comment: ";
constexpr char kTrusted[] = "trusted comment: ";
// The signature, KDF and checksum algorithm tags, then the 32-byte salt and the two 8-byte scrypt
// costs: 54 bytes, so the salt starts at 6, the operations at 38 and the memory limit at 46.
constexpr size_t kSecretHeader = 2 + 2 + 2 + 32 + 8 + 8;  // up to the encrypted part
// 104 bytes, the part XORed with the scrypt output when the key is encrypted; the whole decoded
// key is 158 bytes.
constexpr size_t kSecretKeyed = 8 + 64 + 32;              // key ID, secret key, checksum
// minisign's own scrypt costs are 33554432 operations and 1 GiB; a key file asking far more
// would only keep the machine busy.
constexpr uint64_t kMostScryptOperations = uint64_t{1} << 32;
constexpr uint64_t kMostScryptMemory = uint64_t{4} << 30;

bool SodiumReady() {
  // Initialised once, on the first call; sodium_init returns 0 or 1 on success and -1 on failure,
  // and that result is returned to every later call.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a small text file, without their CR LF or LF ends.
QList<QByteArray> Lines(const QByteArray& file) {
  QList<QByteArray> lines = file.split('\n');
  // Only the empty element after a final LF is dropped; an empty line before it stays and counts
  // as a line.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  for (QByteArray& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
  }
  return lines;
}

// Decodes one base64 line whole, or nothing.
std::optional<std::vector<uint8_t>> Base64(const QByteArray& text) {
  if (text.isEmpty()) return std::nullopt;  // no key or signature is empty; libsodium wants a buffer
  // Base64 decodes to fewer bytes than its text has characters, so the text's length is room
  // enough.
  std::vector<uint8_t> bytes(static_cast<size_t>(text.size()));
  size_t length = 0;
  const char* end = nullptr;
  // With an end pointer given, decoding stops at the first character that is not base64 instead of
  // failing, so comparing end with the text's end refuses trailing characters.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.constData(),
                        static_cast<size_t>(text.size()), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.constData() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

QByteArray ToBase64(const uint8_t* bytes, size_t length) {
  // The encoded length includes the terminating NUL that sodium_bin2base64 writes, and QByteArray
  // reads up to that NUL.
  std::vector<char> text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
  return QByteArray(text.data());
}

uint64_t Little64(const uint8_t* bytes) {
  uint64_t value = 0;
  // Built from the last byte down, so bytes[0] ends up least significant: 01 followed by seven
  // zero bytes reads as 1.
  for (int k = 7; k >= 0; --k) value = (value << 8) | bytes[k];
  return value;
}

bool AllZero(const uint8_t* bytes, size_t length) {
  return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

// The first two lines of a key file, the second decoded; what is wrong otherwise.
Expected<std::vector<uint8_t>> KeyFileBytes(const QByteArray& file, const char* what) {
  if (file.size() > kMinisignFileLimit) return Unexpected{std::string(what) + " is too large"};
  const QList<QByteArray> lines = Lines(file);
  if (lines.size() < 2 || !lines[0].startsWith(kUntrusted)) {
    return Unexpected{std::string(what) + " does not begin with an untrusted comment line"};
  }
  auto bytes = Base64(lines[1]);
  if (!bytes) return Unexpected{std::string(what) + " holds no base64 key on its second line"};
  return std::move(*bytes);
}

}  // namespace

std::string KeyIdText(const KeyId& id) {
  char text[17];
  // The ID's bytes, read little-endian, are printed as 16 upper-case hex digits; the 17th char
  // holds the NUL.
  std::snprintf(text, sizeof text, "%016llX",
                static_cast<unsigned long long>(Little64(id.data())));
  return text;
}

MinisignPublicKey MinisignSecretKey::PublicKey() const {
  MinisignPublicKey publicKey;
  publicKey.id = id;
  crypto_sign_ed25519_sk_to_pk(publicKey.key.data(), key.data());
  return publicKey;
}

Expected<MinisignPublicKey> ParsePublicKey(const QByteArray& file) {
  auto bytes = KeyFileBytes(file, "the public key file");
  if (!bytes) return Unexpected{bytes.error()};
  // 42 bytes: the "Ed" tag, the 8-byte key ID at offset 2 and the 32-byte key at offset 10.
  if (bytes->size() != 2 + 8 + 32 || std::memcmp(bytes->data(), "Ed", 2) != 0) {
    return Unexpected{"the public key file does not hold an Ed25519 public key"};
  }
  MinisignPublicKey key;
  std::copy_n(bytes->data() + 2, 8, key.id.begin());
  std::copy_n(bytes->data() + 10, 32, key.key.begin());
  return key;
}

Expected<MinisignSecretKey> ParseSecretKey(const QByteArray& file,
                                           const PasswordSource& password) {
  if (!SodiumReady()) return Unexpected{"the cryptography library cannot start"};
  auto read = KeyFileBytes(file, "the secret key file");
  if (!read) return Unexpected{read.error()};
  std::vector<uint8_t>& bytes = *read;
  if (bytes.size() != kSecretHeader + kSecretKeyed || std::memcmp(bytes.data(), "Ed", 2) != 0 ||
      std::memcmp(bytes.data() + 4, "B2", 2) != 0) {
    return Unexpected{"the secret key file does not hold an Ed25519 secret key"};
  }
  uint8_t* keyed = bytes.data() + kSecretHeader;
  // The KDF tag at offset 2 is zero for a key stored without a password; any other value means the
  // keyed part is encrypted.
  const bool encrypted = !AllZero(bytes.data() + 2, 2);
  if (encrypted) {
    if (std::memcmp(bytes.data() + 2, "Sc", 2) != 0) {
      return Unexpected{"the secret key file is encrypted in a way minisign does not use"};
    }
    const uint64_t operations = Little64(bytes.data() + 38);
    const uint64_t memory = Little64(bytes.data() + 46);
    // Checked before the password source is called, so a key file with excessive costs is refused
    // without asking for a password.
    if (operations > kMostScryptOperations || memory > kMostScryptMemory) {
      return Unexpected{"the secret key file asks too much work to decrypt"};
    }
    // An empty PasswordSource counts as no password, as does one that returns nothing.
    const std::optional<std::string> given = password ? password() : std::nullopt;
    if (!given) return Unexpected{"the secret key is encrypted and no password was given"};
    std::array<uint8_t, kSecretKeyed> stream{};
    // The derived stream is as long as the keyed part, and the salt is the 32 bytes at offset 6;
    // the memory cost is narrowed to size_t here.
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), given->data(),
                                           given->size(), bytes.data() + 6, operations,
                                           static_cast<size_t>(memory)) != 0) {
      return Unexpected{"the secret key cannot be decrypted (not enough memory)"};
    }
    // XOR undoes the encryption, and a wrong password only yields wrong bytes rather than an
    // error; the checksum and the consistency check below are what catch it.
    for (size_t k = 0; k < kSecretKeyed; ++k) keyed[k] ^= stream[k];
    sodium_memzero(stream.data(), stream.size());
  }
  MinisignSecretKey key;
  std::copy_n(keyed, 8, key.id.begin());
  std::copy_n(keyed + 8, 64, key.key.begin());
  const uint8_t* checksum = keyed + 72;
  // minisign 0.11 leaves the checksum of a key without a password zero; any other is checked.
  bool intact = true;
  // The expected checksum is BLAKE2b-256 over the signature algorithm tag and the 72 bytes of key
  // ID and secret key.
  if (encrypted || !AllZero(checksum, 32)) {
    std::array<uint8_t, 32> expected{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, expected.size());
    crypto_generichash_update(&state, bytes.data(), 2);
    crypto_generichash_update(&state, keyed, 72);
    crypto_generichash_final(&state, expected.data(), expected.size());
    intact = sodium_memcmp(expected.data(), checksum, 32) == 0;
  }
  // The secret key's second half is its public key: the seed must give it.
  std::array<uint8_t, 32> derived{};
  std::array<uint8_t, 64> rebuilt{};
  // The first 32 bytes of the secret key are the seed; rebuilding the 64-byte key from it and
  // comparing refuses a key whose halves do not belong together.
  crypto_sign_seed_keypair(derived.data(), rebuilt.data(), key.key.data());
  const bool consistent = sodium_memcmp(rebuilt.data(), key.key.data(), 64) == 0;
  sodium_memzero(rebuilt.data(), rebuilt.size());
  sodium_memzero(bytes.data(), bytes.size());
  if (!intact || !consistent) {
    sodium_memzero(key.key.data(), key.key.size());
    // For an encrypted key any failure here is reported as a wrong password; for a plain key, as
    // damage.
    return Unexpected{encrypted ? "wrong password for the secret key"
                                : "the secret key file is damaged"};
  }
  return key;
}

Expected<MinisignSignature> ParseSignature(const QByteArray& file) {
  if (file.size() > kMinisignFileLimit) return Unexpected{"the signature is too large"};
  const QList<QByteArray> lines = Lines(file);
  // Exactly four lines: untrusted comment, signature, trusted comment and global signature; a
  // fifth line, even an empty one, refuses the file.
  if (lines.size() != 4) return Unexpected{"the signature does not have minisign's four lines"};
  if (!lines[0].startsWith(kUntrusted)) {
    return Unexpected{"the signature does not begin with an untrusted comment line"};
  }
  if (!lines[2].startsWith(kTrusted)) {
    return Unexpected{"the signature's third line is not its trusted comment"};
  }
  const auto signature = Base64(lines[1]);
  // 74 bytes: the two-byte algorithm tag, the 8-byte key ID and the 64-byte Ed25519 signature.
  if (!signature || signature->size() != 2 + 8 + 64) {
    return Unexpected{"the signature's second line is not a minisign signature"};
  }
  MinisignSignature parsed;
  if (std::memcmp(signature->data(), "ED", 2) == 0) {
    parsed.prehashed = true;
  } else if (std::memcmp(signature->data(), "Ed", 2) == 0) {
    parsed.prehashed = false;
  } else {
    return Unexpected{"the signature's algorithm is neither Ed25519 nor prehashed Ed25519"};
  }
  std::copy_n(signature->data() + 2, 8, parsed.id.begin());
  std::copy_n(signature->data() + 10, 64, parsed.signature.begin());
  // The rest of the third line after its prefix, byte for byte, since the global signature covers
  // exactly these bytes.
  parsed.trustedComment = lines[2].mid(static_cast<qsizetype>(std::strlen(kTrusted))).toStdString();
  const auto global = Base64(lines[3]);
  if (!global || global->size() != 64) {
    return Unexpected{"the signature's fourth line is not a global signature"};
  }
  std::copy_n(global->data(), 64, parsed.globalSignature.begin());
  return parsed;
}

std::optional<std::string> VerifySignature(const MinisignSignature& signature,
                                           const MinisignPublicKey& key,
                                           const QByteArray& message) {
  if (!SodiumReady()) return "the cryptography library cannot start";
  // Key IDs are compared first, so a signature by another key is refused with both IDs named and
  // no verification is run.
  if (signature.id != key.id) {
    return "the signature is by key " + KeyIdText(signature.id) + ", not by key " +
           KeyIdText(key.id);
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.constData());
  int verified;
  if (signature.prehashed) {
    // crypto_generichash_BYTES_MAX is 64, so a prehashed signature covers the BLAKE2b-512 hash of
    // the message rather than the message.
    std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes, static_cast<size_t>(message.size()),
                       nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                           key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), bytes,
                                           static_cast<size_t>(message.size()), key.key.data());
  }
  if (verified != 0) return "the signature does not match the manifest";
  // The global signature covers the 64 signature bytes followed by the trusted comment, so an
  // altered comment fails even when the message verifies.
  std::vector<uint8_t> signedComment(signature.signature.begin(), signature.signature.end());
  signedComment.insert(signedComment.end(), signature.trustedComment.begin(),
                       signature.trustedComment.end());
  if (crypto_sign_verify_detached(signature.globalSignature.data(), signedComment.data(),
                                  signedComment.size(), key.key.data()) != 0) {
    return "the global signature does not match the trusted comment";
  }
  return std::nullopt;
}

MinisignSecretKey GenerateSecretKey() {
  SodiumReady();
  MinisignSecretKey key;
  std::array<uint8_t, 32> publicKey{};
  // crypto_sign_keypair writes the 64-byte secret key, seed followed by public key; the public key
  // written here is dropped, and PublicKey derives it again.
  crypto_sign_keypair(publicKey.data(), key.key.data());
  randombytes_buf(key.id.data(), key.id.size());
  return key;
}

MinisignSignature Sign(const MinisignSecretKey& key, const QByteArray& message,
                       const std::string& trustedComment) {
  SodiumReady();
  MinisignSignature signature;
  // Always prehashed, so the files written from it carry the "ED" tag.
  signature.prehashed = true;
  signature.id = key.id;
  signature.trustedComment = trustedComment;
  std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(),
                     reinterpret_cast<const uint8_t*>(message.constData()),
                     static_cast<size_t>(message.size()), nullptr, 0);
  crypto_sign_detached(signature.signature.data(), nullptr, hash.data(), hash.size(),
                       key.key.data());
  std::vector<uint8_t> signedComment(signature.signature.begin(), signature.signature.end());
  signedComment.insert(signedComment.end(), trustedComment.begin(), trustedComment.end());
  crypto_sign_detached(signature.globalSignature.data(), nullptr, signedComment.data(),
                       signedComment.size(), key.key.data());
  return signature;
}

QByteArray SignatureFile(const MinisignSignature& signature) {
  // The same 74-byte layout ParseSignature reads: tag, key ID and signature.
  std::vector<uint8_t> bytes(signature.prehashed ? std::initializer_list<uint8_t>{'E', 'D'}
                                                 : std::initializer_list<uint8_t>{'E', 'd'});
  bytes.insert(bytes.end(), signature.id.begin(), signature.id.end());
  bytes.insert(bytes.end(), signature.signature.begin(), signature.signature.end());
  // Four lines, each ending in LF, in the order ParseSignature expects.
  return QByteArray(kUntrusted) + "signature from minisign secret key\n" +
         ToBase64(bytes.data(), bytes.size()) + "\n" + kTrusted +
         QByteArray::fromStdString(signature.trustedComment) + "\n" +
         ToBase64(signature.globalSignature.data(), signature.globalSignature.size()) + "\n";
}

QByteArray PublicKeyFile(const MinisignPublicKey& key) {
  std::vector<uint8_t> bytes{'E', 'd'};
  bytes.insert(bytes.end(), key.id.begin(), key.id.end());
  bytes.insert(bytes.end(), key.key.begin(), key.key.end());
  return QByteArray(kUntrusted) + "minisign public key " +
         QByteArray::fromStdString(KeyIdText(key.id)) + "\n" +
         ToBase64(bytes.data(), bytes.size()) + "\n";
}
