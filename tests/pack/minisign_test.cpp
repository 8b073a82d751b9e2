// minisign's files: keys and signatures made by minisign 0.11 itself read and verify; what we
// sign, minisign's format; encrypted secret keys; the trusted-key folders.

#include <sodium.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "pack/minisign.h"
#include "pack/trustedkeys.h"

namespace {

// Made with `minisign -G -W`, then `minisign -Sm hello -t "release: X"` and `minisign -Sm
// hello -l` over a file holding "hello\n". A throwaway key, for these tests only.
const QByteArray kPublicKey =
    "untrusted comment: minisign public key 8E85E799F041099\n"
    "RWSZEASfeV7oCL7rhPNtBYEkTD5hjBCOtHoCQXZfMpyAbE+ObpPkyxoX\n";
// The same key pair as kPublicKey; ParseSecretKey opens it with NoPassword, and the encryption
// test expects it to ask for no password.
const QByteArray kSecretKey =
    "untrusted comment: minisign encrypted secret key\n"
    "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAmRAEn3le6AgxMdtI0V/"
    "N4xo+CzDH+0B9wgM8E/cUS9RJj6zrHkQqcL7rhPNtBYEkTD5hjBCOtHoCQXZfMpyAbE+ObpPkyxoXAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";
// Made by the plain `-Sm`; the first test expects `prehashed` set for this file only, and its
// trusted comment reads back as "release: X".
const QByteArray kPrehashedSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUSZEASfeV7oCBgqcghlgoA2kdTkS+7D6NyYOQVyLmo3yN9cw4CmjF3V+gCwUdfXhUFyTkSTSd0ukZfavmKsawjGeur4v"
    "GadKgU=\n"
    "trusted comment: release: X\n"
    "LLDKwJEFQlZ4CKhN7ultL891ADkh7h7uw9VP4zMqyNHGHad/5jIBXys8/nvW3N2Bo4M2TB5hNd595m2LcTbrDg==\n";
// Made with `-l`, so `prehashed` must come out false.
const QByteArray kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWSZEASfeV7oCO+pvp3Qx3NnbQ4I+OUIEUKEEL9CrxGTc+fJNC+GwAPyJGKCh6fc5UoyHHJVQDhU25enxXJmiViEYwmnh"
    "Fxq0QI=\n"
    "trusted comment: timestamp:1797552643\tfile:f\n"
    "EG17B4Ja4EgqiyrzZ865j+lg0HAh8fKvJb3Ix0UlXifZHx0vFIHFlToKdbLAPOjZrvJ23dI8beSs1hWN8qtABQ==\n";
// The signed file's exact bytes; a one-character change must fail verification.
const QByteArray kMessage = "hello\n";

// A PasswordSource that always yields no password; with an encrypted key this ends in the "no
// password was given" error.
PasswordSource NoPassword() {
  return [] { return std::nullopt; };
}

// Reads minisign's own files, checks both signature kinds against the right and a changed message,
// then round-trips a signature made by Sign.
TEST(Minisign, KeysAndSignaturesMadeByMinisignVerify) {
  const auto key = ParsePublicKey(kPublicKey);
  ASSERT_TRUE(key) << key.error();
  // minisign 0.11 prints the ID without its leading zero.
  EXPECT_EQ(KeyIdText(key->id), "08E85E799F041099");
  // The same checks for both signature kinds, so only `prehashed` is expected to differ between
  // them.
  for (const QByteArray& file : {kPrehashedSignature, kLegacySignature}) {
    const auto signature = ParseSignature(file);
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_EQ(signature->prehashed, file == kPrehashedSignature);
    EXPECT_EQ(VerifySignature(*signature, *key, kMessage), std::nullopt);
    // VerifySignature returns nullopt on success and an error text otherwise.
    EXPECT_EQ(VerifySignature(*signature, *key, "hello!\n"),
              "the signature does not match the manifest");
  }
  // The trusted comment is the third line's text after "trusted comment: ".
  EXPECT_EQ(ParseSignature(kPrehashedSignature)->trustedComment, "release: X");
  // The secret key is the public key's, and what it signs minisign's files read back.
  const auto secret = ParseSecretKey(kSecretKey, NoPassword());
  ASSERT_TRUE(secret) << secret.error();
  // Only the second line, the base64 key, is compared, because the first line is a comment.
  EXPECT_EQ(PublicKeyFile(secret->PublicKey()).split('\n')[1], kPublicKey.split('\n')[1]);
  // Sign, SignatureFile and ParseSignature must agree, and minisign's key must verify the result.
  const MinisignSignature ours = Sign(*secret, kMessage, "release: Y");
  const auto reread = ParseSignature(SignatureFile(ours));
  ASSERT_TRUE(reread);
  EXPECT_EQ(VerifySignature(*reread, *key, kMessage), std::nullopt);
  EXPECT_EQ(reread->trustedComment, "release: Y");
}

// Damaged or malformed files are refused, each with an error naming what is wrong.
TEST(Minisign, DamagedFilesAreRefusedSayingWhat) {
  // Each entry pairs a bad file with a fragment its error must contain, for example a file cut
  // before its trusted comment or one of 5000 bytes.
  const struct {
    QByteArray file;
    const char* expected;
  } signatures[] = {
      {"", "four lines"},
      {kPrehashedSignature.left(kPrehashedSignature.indexOf("trusted comment")), "four lines"},
      {QByteArray(kPrehashedSignature).replace("untrusted comment", "comment"),
       "does not begin with an untrusted comment"},
      {QByteArray(kPrehashedSignature).replace("RUSZ", "RUS!"), "not a minisign signature"},
      {QByteArray(kPrehashedSignature).replace("RUSZ", "RXSZ"), "algorithm"},
      {QByteArray(kPrehashedSignature).replace("trusted comment: release", "comment: release"),
       "third line is not its trusted comment"},
      {QByteArray(kPrehashedSignature).replace("LLDK", "LLD"), "not a global signature"},
      {QByteArray(5000, 'A'), "too large"},
      {"untrusted comment: x\n\ntrusted comment: y\n\n", "not a minisign signature"},
  };
  // Only the fragment must appear somewhere in the error, so the wording around it may change.
  for (const auto& test : signatures) {
    const auto parsed = ParseSignature(test.file);
    ASSERT_FALSE(parsed) << test.file.toStdString();
    EXPECT_NE(parsed.error().find(test.expected), std::string::npos) << parsed.error();
  }
  // A public key is refused when its algorithm bytes are changed, when it is cut to 60 bytes, or
  // when its key line is empty.
  EXPECT_FALSE(ParsePublicKey(QByteArray(kPublicKey).replace("RWSZ", "RXSZ")));
  EXPECT_FALSE(ParsePublicKey(kPublicKey.left(60)));
  EXPECT_FALSE(ParsePublicKey("untrusted comment: x\n\n"));
  // Works on the raw bytes of the secret key's base64 line, then wraps them again with a new
  // comment line.
  QByteArray keyBytes = QByteArray::fromBase64(kSecretKey.split('\n')[1]);
  keyBytes[70] = static_cast<char>(keyBytes[70] ^ 0x01);  // a byte of the secret key itself
  const QByteArray damaged = "untrusted comment: x\n" + keyBytes.toBase64() + "\n";
  const auto secret = ParseSecretKey(damaged, NoPassword());
  ASSERT_FALSE(secret);
  // Only "damaged" is checked, so the rest of the message can change.
  EXPECT_NE(secret.error().find("damaged"), std::string::npos) << secret.error();
}

// An encrypted key as minisign writes one, with scrypt's least costs so that the test is quick.
QByteArray EncryptedKeyFile(const MinisignSecretKey& key, const std::string& password) {
  // The file is built byte by byte: six header bytes, a 32-byte random salt, the two scrypt
  // limits, then the encrypted key ID, key and checksum.
  std::vector<uint8_t> bytes{'E', 'd', 'S', 'c', 'B', '2'};
  std::array<uint8_t, 32> salt{};
  randombytes_buf(salt.data(), salt.size());
  bytes.insert(bytes.end(), salt.begin(), salt.end());
  const uint64_t operations = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_MIN;
  const uint64_t memory = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MIN;
  // Each limit is written as 8 bytes, lowest first; for example, 0x0102 gives 02 01 00 00 00 00 00
  // 00.
  for (const uint64_t value : {operations, memory}) {
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<uint8_t>(value >> (8 * k)));
  }
  // The plaintext is the key ID followed by the key, with the checksum appended after it at the
  // next step.
  std::vector<uint8_t> keyed(key.id.begin(), key.id.end());
  keyed.insert(keyed.end(), key.key.begin(), key.key.end());
  std::array<uint8_t, 32> checksum{};
  crypto_generichash_state state;
  // An unkeyed BLAKE2b of 32 bytes over the header's first two bytes, the ID and the key.
  crypto_generichash_init(&state, nullptr, 0, checksum.size());
  crypto_generichash_update(&state, bytes.data(), 2);
  crypto_generichash_update(&state, keyed.data(), keyed.size());
  crypto_generichash_final(&state, checksum.data(), checksum.size());
  keyed.insert(keyed.end(), checksum.begin(), checksum.end());
  // scrypt stretches the password and salt into a keystream as long as the plaintext; XOR with it
  // both encrypts and decrypts.
  std::vector<uint8_t> stream(keyed.size());
  // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that yields
  // a value.
  EXPECT_EQ(crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(),
                                               password.size(), salt.data(), operations, memory),
            0);
  for (size_t k = 0; k < keyed.size(); ++k) keyed[k] ^= stream[k];
  bytes.insert(bytes.end(), keyed.begin(), keyed.end());
  return "untrusted comment: minisign encrypted secret key\n" +
         QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
             .toBase64() +
         "\n";
}

// An encrypted key opens only with its password, and the password source is called once for it and
// never for a key without one.
TEST(Minisign, EncryptedSecretKeysNeedTheirPassword) {
  const MinisignSecretKey key = GenerateSecretKey();
  const QByteArray file = EncryptedKeyFile(key, "correct horse");
  int asked = 0;
  // Makes a PasswordSource that returns a fixed answer; every source it makes counts its calls in
  // the same `asked`.
  const auto given = [&asked](std::optional<std::string> password) {
    return [&asked, password] {
      ++asked;
      return password;
    };
  };
  const auto opened = ParseSecretKey(file, given("correct horse"));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->key, key.key);
  EXPECT_EQ(opened->id, key.id);
  // Asked exactly once, even though the key had to be decrypted and checked.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ParseSecretKey(file, given("wrong horse")).error(),
            "wrong password for the secret key");
  EXPECT_EQ(ParseSecretKey(file, given(std::nullopt)).error(),
            "the secret key is encrypted and no password was given");
  asked = 0;
  ASSERT_TRUE(ParseSecretKey(kSecretKey, given("unused")));
  EXPECT_EQ(asked, 0);  // a key without a password asks for none
}

// Keys are gathered from folders in order and then from named files, and one broken key file fails
// the whole load.
TEST(TrustedKeys, FoldersAndNamedFilesGiveTheKeys) {
  QTemporaryDir temporary;
  const QDir root(temporary.path());
  root.mkpath("machine");
  root.mkpath("user");
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(root.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  const MinisignPublicKey second = GenerateSecretKey().PublicKey();
  const MinisignPublicKey third = GenerateSecretKey().PublicKey();
  // notes.txt sits beside a key in the same folder; the expected count of three shows it is not
  // taken as a key.
  write("machine/vendor.pub", kPublicKey);
  write("machine/notes.txt", "not a key");
  write("user/mine.pub", PublicKeyFile(second));
  write("extra.key.pub", PublicKeyFile(third));
  const std::string machine = root.filePath("machine").toStdString();
  const std::string user = root.filePath("user").toStdString();
  const std::string missing = root.filePath("absent").toStdString();
  // The absent folder is listed on purpose: a folder that does not exist must not make the load
  // fail.
  const auto keys =
      LoadTrustedKeys({machine, user, missing}, {root.filePath("extra.key.pub").toStdString()});
  ASSERT_TRUE(keys) << keys.error();
  // The keys come in order: machine folder, user folder, then the named file.
  ASSERT_EQ(keys->size(), 3u);
  EXPECT_EQ(KeyIdText((*keys)[0].key.id), "08E85E799F041099");
  EXPECT_EQ((*keys)[1].key.key, second.key);
  EXPECT_EQ((*keys)[2].key.key, third.key);

  // Added after the first load, so only the second load sees it; the error must name the file.
  write("user/broken.pub", "untrusted comment: x\n!!!\n");
  const auto refused = LoadTrustedKeys({machine, user}, {});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("broken.pub"), std::string::npos) << refused.error();
}

// The user's folder sits under XDG_CONFIG_HOME when that is set, and under ~/.config when it is
// not.
TEST(TrustedKeys, TheUsersFolderFollowsXdgConfigHome) {
  // Copied into `restore` at once, because setenv may invalidate the pointer getenv returned.
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string restore = saved != nullptr ? saved : "";
  ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
  EXPECT_EQ(DefaultTrustedKeyFolders(),
            (std::vector<std::string>{"/etc/updater/trusted-keys",
                                      "/srv/config/updater/trusted-keys"}));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultTrustedKeyFolders()[1],
            QDir::homePath().toStdString() + "/.config/updater/trusted-keys");
  // If the variable was unset at the start, it is left unset.
  if (saved != nullptr) ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
}

}  // namespace
