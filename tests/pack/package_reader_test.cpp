// Reading a package: what a good one gives, and each way a package is refused, named.

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <functional>
#include <string>
#include <vector>

#include "package_fixture.h"
#include "pack/packagereader.h"

namespace {

// Turns a read into "accepted" or its error text, so each expectation is a plain string comparison
// or substring search.
std::string Verdict(const Expected<Package>& read) {
  return read ? std::string("accepted") : read.error();
}

TEST(PackageReader, GoodPackageGivesWhatARunRecordNeeds) {
  const SmallPackage source;
  const QByteArray bytes = source.Bytes();
  const auto read = ReadPackageBytes(bytes, source.Trusting());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->Release(), "2.4.1");
  EXPECT_EQ(read->SignerText(), KeyIdText(source.key.id));
  EXPECT_EQ(read->trustedComment, "release: 2.4.1");
  // The package digest covers the whole archive bytes, as lower-case hex.
  EXPECT_EQ(read->sha256,
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
  // The manifest digest covers the manifest JSON exactly as ManifestJson serialized it.
  EXPECT_EQ(read->manifestSha256, Sha256Hex(ManifestJson(source.MakeManifest())));
  EXPECT_TRUE(read->warnings.empty());
  ASSERT_EQ(read->files.size(), source.files.size());
  // files maps each name to its extracted bytes.
  for (const RawEntry& file : source.files) EXPECT_EQ(read->files.at(file.name), file.bytes);
}

// One byte changed in each entry of a signed package: the entry is named, or the signature
// that covers it fails.
TEST(PackageReader, OneAlteredByteInAnyEntryIsRefusedNamingIt) {
  const SmallPackage source;
  const std::vector<RawEntry> good = source.Entries();
  for (size_t index = 0; index < good.size(); ++index) {
    // Three positions per entry: the first byte, the middle and the one before last. For "SIR 8
    // TDI (FE);\r\n", which is 17 bytes, these are 0, 8 and 15.
    for (const qsizetype at : {qsizetype{0}, good[index].bytes.size() / 2,
                               good[index].bytes.size() - 2}) {
      std::vector<RawEntry> entries = good;
      // XOR with 0x01 always changes the byte and keeps the length, so the archive layout stays
      // the same and only the content differs.
      entries[index].bytes[at] = static_cast<char>(entries[index].bytes[at] ^ 0x01);
      const std::string verdict = Verdict(ReadPackageBytes(RawArchive(entries), source.Trusting()));
      const std::string& name = entries[index].name;
      SCOPED_TRACE(name + " byte " + std::to_string(at) + ": " + verdict);
      if (name == "manifest.json") {
        // Either the JSON breaks or its signature no longer matches it.
        EXPECT_TRUE(verdict.find("manifest") != std::string::npos) << verdict;
        EXPECT_NE(verdict, "accepted");
      } else if (name == "manifest.json.minisig") {
        EXPECT_NE(verdict.find("signature"), std::string::npos);
      } else {
        // The entries other than the manifest and its signature are data files, and each one is
        // refused by comparing it with the manifest, which names it.
        EXPECT_NE(verdict.find("\"" + name + "\" differs from the manifest"), std::string::npos);
      }
    }
  }
}

// what names the case in the trace, entries builds the archive list from the fixture, and expected
// is a substring the verdict must contain.
struct ShapeCase {
  const char* what;
  std::function<std::vector<RawEntry>(const SmallPackage&)> entries;
  const char* expected;
};

TEST(PackageReader, EntriesAPackageMayNotHoldAreRefusedNamed) {
  // Indices in these cases follow Entries' layout: 0 manifest, 1 script.ini, 2 boot.hex, 3
  // fw/prom1.svf, 4 signature.
  const std::vector<ShapeCase> cases = {
      {"a file missing",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         e.erase(e.begin() + 2);  // boot.hex
         return e;
       },
       "the package lacks \"boot.hex\", which its manifest lists"},
      {"an extra file",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         e.insert(e.begin() + 1, RawEntry{"extra.hex", "x"});
         return e;
       },
       "the package holds \"extra.hex\", which its manifest does not list"},
      {"a name leading out",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         e.insert(e.begin() + 1, RawEntry{"../x", "x"});
         return e;
       },
       "a name leading out of the folder \"../x\""},
      {"a name leading out inside",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         e.insert(e.begin() + 1, RawEntry{"fw/../../x", "x"});
         return e;
       },
       "a name leading out of the folder \"fw/../../x\""},
      {"an absolute name",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         e.insert(e.begin() + 1, RawEntry{"/etc/x", "x"});
         return e;
       },
       "an absolute name \"/etc/x\""},
      {"a symbolic link",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         e.insert(e.begin() + 1, RawEntry{"link.hex", "", AE_IFLNK, "", "/etc/passwd"});
         return e;
       },
       "a symbolic link \"link.hex\""},
      {"a hard link",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         // Placed right after script.ini, so the link's target comes earlier in the archive than
         // the link.
         e.insert(e.begin() + 2, RawEntry{"again.hex", "", AE_IFREG, "script.ini"});
         return e;
       },
       "a hard link \"again.hex\""},
      {"a FIFO",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         e.insert(e.begin() + 1, RawEntry{"pipe", "", AE_IFIFO});
         return e;
       },
       "a FIFO \"pipe\""},
      {"a device",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         e.insert(e.begin() + 1, RawEntry{"null", "", AE_IFCHR});
         return e;
       },
       "a character device \"null\""},
      {"a folder",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         // The entry is written as "fw", yet the expected message shows it as "fw/".
         e.insert(e.begin() + 1, RawEntry{"fw", "", AE_IFDIR});
         return e;
       },
       "a folder \"fw/\""},
      {"manifest not first",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         // The swap puts script.ini first and the manifest second.
         std::swap(e[0], e[1]);
         return e;
       },
       "the package does not begin with manifest.json (its first file is \"script.ini\")"},
      {"a name twice",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         // A copy of script.ini at index 2 puts the same name twice in a row.
         e.insert(e.begin() + 2, e[1]);
         return e;
       },
       "the package holds \"script.ini\" twice"},
      {"a file after the signature",
       [](const SmallPackage& p) {
         auto e = p.Entries();
         // Swaps the signature with fw/prom1.svf, so a data file comes after the signature.
         std::swap(e[e.size() - 1], e[e.size() - 2]);
         return e;
       },
       "after manifest.json.minisig, which must come last"},
      {"no manifest at all", [](const SmallPackage&) { return std::vector<RawEntry>{}; },
       "the package is empty"},
  };
  const SmallPackage source;
  for (const ShapeCase& test : cases) {
    SCOPED_TRACE(test.what);
    const std::string verdict =
        Verdict(ReadPackageBytes(RawArchive(test.entries(source)), source.Trusting()));
    // A substring match, so expected may be the start or any middle part of the message.
    EXPECT_NE(verdict.find(test.expected), std::string::npos) << verdict;
  }
}

// Manifests that are signed, yet wrong.
TEST(PackageReader, MalformedManifestsAreRefusedSayingWhy) {
  const SmallPackage source;
  const std::string good = ManifestJson(source.MakeManifest()).toStdString();
  // Replaces the first occurrence of from in the serialized manifest. The EXPECT flags a pattern
  // that ManifestJson's spacing does not produce.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const Manifest manifest = source.MakeManifest();
  // Matches the name field of boot.hex, the manifest's second file.
  const std::string bootEntry = "\"name\": \"boot.hex\"";
  const struct {
    std::string json;
    const char* expected;
  } cases[] = {
      {replaced("\"format\": 1", "\"format\": 2"), "the manifest's format 2 is not one this"},
      {replaced("\"format\": 1,", ""), "the manifest has no format number"},
      {replaced("\"release\": \"2.4.1\",", ""), "the manifest has no \"release\""},
      {replaced("\"script\": \"script.ini\"", "\"script\": \"main.ini\""),
       "the manifest's script \"main.ini\" is not among its files"},
      {replaced(bootEntry, "\"name\": \"script.ini\""), "the manifest lists \"script.ini\" twice"},
      {replaced(bootEntry, "\"name\": \"../boot.hex\""), "a name leading out of the folder"},
      {replaced("\"sha256\": \"" + manifest.files[1].sha256 + "\"", "\"sha256\": \"00\""),
       "has no SHA-256"},
      {replaced("\"size\": " + std::to_string(manifest.files[1].size), "\"size\": -3"),
       "has no size in bytes"},
      {"[1, 2]", "the manifest is not a JSON object"},
      {"{\"format\": 1,", "the manifest is not JSON"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.json);
    const QByteArray manifestBytes = QByteArray::fromStdString(test.json);
    const std::string verdict =
        Verdict(ReadPackageBytes(RawArchive(source.Entries(manifestBytes)), source.Trusting()));
    EXPECT_NE(verdict.find(test.expected), std::string::npos) << verdict;
  }
}

// A signature that does not verify is refused whatever allowUnsigned says.
TEST(PackageReader, ASignatureThatDoesNotVerifyIsNeverTaken) {
  const SmallPackage source;
  const QByteArray manifest = ManifestJson(source.MakeManifest());
  // Signed once; each case spoils a copy of it.
  const MinisignSignature good = Sign(source.key, manifest, source.trustedComment);
  const struct {
    const char* what;
    std::function<void(MinisignSignature&)> spoil;
    const char* expected;
  } cases[] = {
      {"signature", [](MinisignSignature& s) { s.signature[5] ^= 0x10; },
       "the signature does not match the manifest"},
      {"global signature", [](MinisignSignature& s) { s.globalSignature[60] ^= 0x01; },
       "the global signature does not match the trusted comment"},
      {"trusted comment", [](MinisignSignature& s) { s.trustedComment[9] = '5'; },
       "the global signature does not match the trusted comment"},
      {"algorithm", [](MinisignSignature& s) { s.prehashed = false; },
       "the signature does not match the manifest"},
  };
  for (const auto& test : cases) {
    // Both settings of allowUnsigned must give the same refusal, since a signature is present but
    // wrong.
    for (const bool allowUnsigned : {false, true}) {
      SCOPED_TRACE(std::string(test.what) + (allowUnsigned ? ", unsigned allowed" : ""));
      MinisignSignature spoilt = good;
      test.spoil(spoilt);
      // The unsigned entry list with the spoilt signature appended keeps the signature last, as
      // the reader requires.
      std::vector<RawEntry> entries = source.Entries(manifest, false);
      entries.push_back({"manifest.json.minisig", SignatureFile(spoilt)});
      TrustPolicy policy = source.Trusting();
      policy.allowUnsigned = allowUnsigned;
      const std::string verdict = Verdict(ReadPackageBytes(RawArchive(entries), policy));
      EXPECT_NE(verdict.find("the package's signature does not verify: " +
                             std::string(test.expected)),
                std::string::npos)
          << verdict;
    }
  }
  // A signature file that cannot be parsed is refused even when unsigned packages are allowed.
  std::vector<RawEntry> entries = source.Entries(manifest, false);
  entries.push_back({"manifest.json.minisig", "untrusted comment: x\nnot base64\n"});
  TrustPolicy policy = source.Trusting();
  policy.allowUnsigned = true;
  EXPECT_NE(Verdict(ReadPackageBytes(RawArchive(entries), policy))
                .find("the package's signature cannot be read"),
            std::string::npos);
}

TEST(PackageReader, TrustDecidesWhoseSignatureCounts) {
  const SmallPackage source;
  TrustPolicy stranger;
  // A trusted key set without the signer's key gives the exact untrusted-key message.
  stranger.keys = {GenerateSecretKey().PublicKey()};
  EXPECT_EQ(Verdict(ReadPackageBytes(source.Bytes(), stranger)),
            "the package is signed by key " + KeyIdText(source.key.id) +
                ", which is not a trusted key");

  // A key with the signer's ID but another public key is no help.
  TrustPolicy impostor;
  MinisignPublicKey other = GenerateSecretKey().PublicKey();
  // The impostor shares the signer's ID. The lookup by ID succeeds, and verification then fails
  // against the manifest.
  other.id = source.key.id;
  impostor.keys = {other};
  EXPECT_NE(Verdict(ReadPackageBytes(source.Bytes(), impostor))
                .find("the signature does not match the manifest"),
            std::string::npos);

  // With the fixture's default policy, a package without a signature entry is refused outright.
  EXPECT_EQ(Verdict(ReadPackageBytes(source.Bytes(false), source.Trusting())),
            "the package is not signed");
  TrustPolicy lenient = source.Trusting();
  lenient.allowUnsigned = true;
  const auto read = ReadPackageBytes(source.Bytes(false), lenient);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->SignerText(), "unsigned");
  // An allowed unsigned package is read, and the lack of a signature is its only warning.
  EXPECT_EQ(read->warnings, std::vector<std::string>{"the package is not signed"});
  // A file that differs is still refused in an unsigned package.
  SmallPackage altered = source;
  std::vector<RawEntry> entries = altered.Entries(false);
  // entries[2] is boot.hex; a changed byte there is still caught against the unsigned manifest.
  entries[2].bytes[3] = 'X';
  EXPECT_NE(Verdict(ReadPackageBytes(RawArchive(entries), lenient)).find("\"boot.hex\" differs"),
            std::string::npos);
}

TEST(PackageReader, SizeLimitsStopTheReading) {
  const SmallPackage source;
  // One archive serves every case; each case lowers a single limit and leaves the others at their
  // defaults.
  const QByteArray bytes = source.Bytes();
  const struct {
    const char* what;
    std::function<void(PackageLimits&)> shrink;
    const char* expected;
  } cases[] = {
      {"manifest", [](PackageLimits& l) { l.manifest = 100; },
       "\"manifest.json\" is larger than a package's manifest may be (100 bytes)"},
      {"signature", [](PackageLimits& l) { l.signature = 100; },
       "\"manifest.json.minisig\" is larger than a package's signature may be (100 bytes)"},
      {"file", [](PackageLimits& l) { l.file = 30; },
       "\"script.ini\" is larger than a package's file may be (30 bytes)"},
      {"package", [](PackageLimits& l) { l.package = 2048; },
       "the package is larger than a package may be (2048 bytes)"},
  };
  // The file limit of 30 bytes names script.ini because it is the first data file and already 39
  // bytes long.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    TrustPolicy policy = source.Trusting();
    test.shrink(policy.limits);
    // The streamed message is built only when the expectation fails, so the second read costs
    // nothing on success.
    EXPECT_NE(Verdict(ReadPackageBytes(bytes, policy)).find(test.expected), std::string::npos)
        << Verdict(ReadPackageBytes(bytes, policy));
  }
}

TEST(PackageReader, WhatIsNoWholeArchiveIsRefused) {
  const SmallPackage source;
  const QByteArray bytes = source.Bytes();
  // The uncut archive is accepted, so every refusal below is caused by the cut.
  ASSERT_TRUE(ReadPackageBytes(bytes, source.Trusting()));
  // Cut inside the manifest's header, its data, a later file, and the signature's data.
  for (const qsizetype cut : {qsizetype{100}, qsizetype{700}, bytes.size() / 2,
                              bytes.size() - 1024 - 300}) {
    SCOPED_TRACE(cut);
    // Tar headers are 512 bytes, so 100 falls inside the first header and 700 inside the
    // manifest's data. size - 1024 - 300 steps back over the two 512-byte end blocks, then 300
    // bytes further.
    const std::string verdict = Verdict(ReadPackageBytes(bytes.left(cut), source.Trusting()));
    EXPECT_NE(verdict, "accepted");
  }
  // An empty input and 4096 zero bytes hold no entry at all. That is why either opening of the
  // message is accepted below.
  for (const QByteArray& junk : {QByteArray("SYN\r\nPB boot.hex\r\n"), QByteArray(),
                                 QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8),
                                 QByteArray(4096, '\0')}) {
    SCOPED_TRACE(junk.left(10).toHex().toStdString());
    const std::string verdict = Verdict(ReadPackageBytes(junk, source.Trusting()));
    EXPECT_TRUE(verdict.starts_with("the file is not a whole update package") ||
                verdict.starts_with("the package is empty"))
        << verdict;
  }
}

}  // namespace
