// updater-pack run as a maker and a field technician would: create, sign (with its own --key or
// with the minisign program), verify, list and extract, and what it refuses.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "pack/packagearchive.h"
#include "sim/demofiles.h"

namespace {

// Each child process gets 60 s; after that Run kills it and reports status -1.
constexpr int kLimitMs = 60000;

struct Ran {
  int status = -1;  // -1: did not end in time
  std::string out;
  std::string err;
};

// Gives an empty array for a file that cannot be opened, so a comparison fails instead of the test
// stopping.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT here returns only from this helper, not from the test that called it.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// Each test gets a new temporary folder with the demo sources in src, an empty config folder and a
// fresh key pair made by minisign.
class PackTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.isValid());
    dir_ = QDir(work_.path());
    dir_.mkpath("src");
    dir_.mkpath("config");
    ASSERT_TRUE(WriteDemo(Path("src").toStdString()));
    minisign_ = QStandardPaths::findExecutable("minisign");
    // tools/setup.sh installs it: its absence is a fault of the machine, not a reason to skip.
    ASSERT_FALSE(minisign_.isEmpty()) << "minisign is not on PATH";
    // `-W` makes the key without a password, so the later `minisign -S` calls need no input.
    const Ran made = Run(minisign_, {"-G", "-W", "-p", Path("k.pub"), "-s", Path("k.key")});
    ASSERT_EQ(made.status, 0) << made.err;
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  Ran Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The user's own trusted keys stay out of the tests.
    environment.insert("XDG_CONFIG_HOME", Path("config"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Closing stdin means a program that asks for input reads end of file and does not wait out
    // the limit.
    process.closeWriteChannel();
    Ran ran;
    // The exit code is kept only on a normal exit; a crash or a timeout leaves -1.
    if (process.waitForFinished(kLimitMs) && process.exitStatus() == QProcess::NormalExit) {
      ran.status = process.exitCode();
    } else {
      // Waits again after kill so the process is gone before its output is read.
      process.kill();
      process.waitForFinished(5000);
    }
    ran.out = process.readAllStandardOutput().toStdString();
    ran.err = process.readAllStandardError().toStdString();
    return ran;
  }
  // Runs the updater-pack program at UPDATER_PACK_PATH, in the same folder and environment as Run.
  Ran Pack(const QStringList& arguments) { return Run(UPDATER_PACK_PATH, arguments); }

  // The demo script and every file it names: what a package of the demo folder holds.
  std::vector<std::string> DemoPackageFiles() const {
    // Listed in no particular order; the extract check sorts a copy before comparing it with the
    // folder listing.
    return {"script.ini", "boot.hex",  "keyb0.hex", "keyb1.hex",
            "keyb2.hex",  "keyb3.hex", "prom1.svf", "prom2.svf"};
  }

  QTemporaryDir work_;
  QDir dir_;
  QString minisign_;
};

// Create with --key, then verify, list, extract, refuse to overwrite, and let minisign check the
// signature.
TEST_F(PackTool, RoundTripSignedWithItsOwnKey) {
  const Ran created = Pack({"create", "--folder", Path("src"), "--release", "2.4.1", "-o",
                            Path("demo.upd"), "--key", Path("k.key")});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_FALSE(QFile::exists(Path("demo.manifest")));  // signed: nothing to sign by hand

  const Ran verified = Pack({"verify", Path("demo.upd"), "--trust", Path("k.pub")});
  ASSERT_EQ(verified.status, 0) << verified.err;
  EXPECT_NE(verified.out.find("good: release 2.4.1, signer "), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("trusted comment: release: 2.4.1\ttimestamp:"), std::string::npos)
      << verified.out;
  // The key ID shown is the one minisign wrote in the public key's comment (0.11 drops a
  // leading zero).
  const QByteArray comment = ReadAll(Path("k.pub")).split('\n')[0];
  // The ID is the last word of the comment line; it is padded to 16 digits, so a 15-digit ID gains
  // one '0'.
  const std::string shownId = comment.mid(comment.lastIndexOf(' ') + 1).toStdString();
  EXPECT_NE(verified.out.find(std::string(16 - shownId.size(), '0') + shownId), std::string::npos)
      << verified.out << " / " << shownId;

  const Ran listed = Pack({"list", Path("demo.upd"), "--trust", Path("k.pub")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // list pads its labels to a fixed width, so the spaces are part of the match.
  EXPECT_NE(listed.out.find("release          2.4.1\n"), std::string::npos) << listed.out;
  for (const std::string& name : DemoPackageFiles()) {
    EXPECT_NE(listed.out.find("  " + name + "\n"), std::string::npos) << name;
  }
  EXPECT_NE(listed.out.find("\nverified\n"), std::string::npos) << listed.out;
  // Without --trust, list still exits 0 and reports the package as not verified.
  const Ran untrusted = Pack({"list", Path("demo.upd")});
  ASSERT_EQ(untrusted.status, 0) << untrusted.err;
  EXPECT_NE(untrusted.out.find("not verified: the package is signed by key"), std::string::npos)
      << untrusted.out;

  const Ran extracted = Pack({"extract", Path("demo.upd"), Path("out"), "--trust", Path("k.pub")});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(QFile(Path("out")).permissions() & QFileDevice::ReadOther, 0);  // made 0700
  QStringList names = QDir(Path("out")).entryList(QDir::Files, QDir::Name);
  std::vector<std::string> expected = DemoPackageFiles();
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> got;
  for (const QString& name : names) got.push_back(name.toStdString());
  EXPECT_EQ(got, expected);
  for (const std::string& name : expected) {
    const QString file = QString::fromStdString(name);
    EXPECT_EQ(ReadAll(Path("out/" + file)), ReadAll(Path("src/" + file))) << name;
  }
  // Extracting again overwrites nothing.
  WriteAll(Path("out/boot.hex"), "mine");
  const Ran again = Pack({"extract", Path("demo.upd"), Path("out"), "--trust", Path("k.pub")});
  // Status 1 means refused; usage errors give 2, as the last test shows.
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("boot.hex: exists already; nothing was extracted"), std::string::npos)
      << again.err;
  // The refusal happens before any file is written, so the user's own file is unchanged.
  EXPECT_EQ(ReadAll(Path("out/boot.hex")), "mine");

  // minisign itself verifies the manifest with the signature updater-pack wrote.
  const auto contents = ReadArchiveFile(Path("demo.upd").toStdString(), {});
  ASSERT_TRUE(contents) << contents.error();
  WriteAll(Path("manifest.json"), contents->Find("manifest.json")->bytes);
  WriteAll(Path("manifest.json.minisig"), contents->Find("manifest.json.minisig")->bytes);
  // minisign checks the signature on its own, so updater-pack's signature format is checked by the
  // program that defines it.
  const Ran checked = Run(minisign_, {"-V", "-m", Path("manifest.json"), "-p", Path("k.pub")});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("Trusted comment: release: 2.4.1"), std::string::npos) << checked.out;
}

// The maker's other way: an unsigned package, its manifest signed with minisign, the
// signature added; prehashed and, as minisign -l writes it, legacy.
TEST_F(PackTool, ManifestSignedByMinisignIsAdded) {
  // Without --key the package is unsigned and its manifest is written beside it, to be signed
  // elsewhere.
  const Ran created = Pack({"create", "--folder", Path("src"), "--release", "2.4.1", "-o",
                            Path("demo.upd")});
  ASSERT_EQ(created.status, 0) << created.err;
  const auto contents = ReadArchiveFile(Path("demo.upd").toStdString(), {});
  ASSERT_TRUE(contents) << contents.error();
  EXPECT_EQ(ReadAll(Path("demo.manifest")), contents->Find("manifest.json")->bytes);
  EXPECT_EQ(contents->Find("manifest.json.minisig"), nullptr);
  // An unsigned package fails verify with status 1.
  EXPECT_EQ(Pack({"verify", Path("demo.upd"), "--trust", Path("k.pub")}).status, 1);

  // The second pass adds a legacy signature over the package that already holds the prehashed one,
  // and it must verify too.
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    QStringList sign{"-S", "-m", Path("demo.manifest"), "-s", Path("k.key"), "-t",
                     legacy ? "release: 2.4.1 legacy" : "release: 2.4.1"};
    if (legacy) sign << "-l";
    const Ran signedByMinisign = Run(minisign_, sign);
    ASSERT_EQ(signedByMinisign.status, 0) << signedByMinisign.err;
    const Ran added = Pack({"sign", Path("demo.upd"), "--signature",
                            Path("demo.manifest.minisig"), "--trust", Path("k.pub")});
    ASSERT_EQ(added.status, 0) << added.err;
    const Ran verified = Pack({"verify", Path("demo.upd"), "--trust", Path("k.pub")});
    ASSERT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find(legacy ? "trusted comment: release: 2.4.1 legacy\n"
                                       : "trusted comment: release: 2.4.1\n"),
              std::string::npos)
        << verified.out;
  }

  // A signature by a key not trusted, or of another manifest, is not added.
  const QByteArray before = ReadAll(Path("demo.upd"));
  // No --trust, and the config folder is empty, so the signer's key is known to nothing.
  const Ran untrusted = Pack({"sign", Path("demo.upd"), "--signature", Path("demo.manifest.minisig")});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_NE(untrusted.err.find("which is not a trusted key"), std::string::npos) << untrusted.err;
  WriteAll(Path("other.txt"), "another manifest");
  // A good signature by the trusted key, but over other bytes.
  ASSERT_EQ(Run(minisign_, {"-S", "-m", Path("other.txt"), "-s", Path("k.key")}).status, 0);
  const Ran other = Pack({"sign", Path("demo.upd"), "--signature", Path("other.txt.minisig"),
                          "--trust", Path("k.pub")});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("the signature does not match the manifest"), std::string::npos)
      << other.err;
  EXPECT_EQ(ReadAll(Path("demo.upd")), before);
}

TEST_F(PackTool, AFolderWithProblemsMakesNoPackage) {
  QByteArray hex = ReadAll(Path("src/keyb1.hex"));
  hex[5] = 'G';  // not a hex digit, on line 1
  WriteAll(Path("src/keyb1.hex"), hex);
  // The demo script names this file, so its absence is a second problem reported in the same run.
  QFile::remove(Path("src/prom2.svf"));
  // Hidden entries are included, so a temporary file left behind would show.
  const QStringList before = QDir(Path("src")).entryList(QDir::AllEntries | QDir::Hidden);
  const Ran created = Pack({"create", "--folder", Path("src"), "--release", "2.4.1", "-o",
                            Path("src/demo.upd"), "--key", Path("k.key")});
  EXPECT_EQ(created.status, 1);
  // Both problems must appear in one run's error output, not just the first one found.
  EXPECT_NE(created.err.find("keyb1.hex line 1: "), std::string::npos) << created.err;
  EXPECT_NE(created.err.find("prom2.svf"), std::string::npos) << created.err;
  EXPECT_NE(created.err.find("no package was written"), std::string::npos) << created.err;
  // Neither the package nor a temporary file is left.
  EXPECT_EQ(QDir(Path("src")).entryList(QDir::AllEntries | QDir::Hidden), before);
}

// Changing one character of boot.hex makes verify and extract refuse and extract nothing; list
// still shows the package and says why it is not verified.
TEST_F(PackTool, ATamperedPackageIsRefusedAndNothingExtracted) {
  ASSERT_EQ(Pack({"create", "--folder", Path("src"), "--release", "2.4.1", "-o",
                  Path("demo.upd"), "--key", Path("k.key")})
                .status,
            0);
  QByteArray bytes = ReadAll(Path("demo.upd"));
  // boot.hex's entry: its name opens a tar header, on a 512-byte boundary (the manifest before it
  // names the file too, and its creation time may hold ":10" as well).
  qsizetype header = bytes.indexOf("boot.hex");
  while (header > 0 && header % 512 != 0) header = bytes.indexOf("boot.hex", header + 1);
  ASSERT_GT(header, 0);
  // The search starts past the 512-byte header, in boot.hex's own data.
  const qsizetype at = bytes.indexOf(":10", header + 512);  // its first record
  ASSERT_GT(at, 0);
  // The fourth character becomes '1' if it was '0' and '0' otherwise, so it always changes and
  // stays a hex digit, while the package keeps its length.
  bytes[at + 3] = bytes[at + 3] == '0' ? '1' : '0';
  WriteAll(Path("tampered.upd"), bytes);
  for (const QString& command : {QString("verify"), QString("extract")}) {
    QStringList arguments{command, Path("tampered.upd")};
    if (command == "extract") arguments << Path("out");
    // Even with --allow-unsigned, a file that differs from the manifest must be refused.
    arguments << "--trust" << Path("k.pub") << "--allow-unsigned";
    const Ran refused = Pack(arguments);
    EXPECT_EQ(refused.status, 1) << command.toStdString();
    EXPECT_NE(refused.err.find("\"boot.hex\" differs from the manifest"), std::string::npos)
        << refused.err;
  }
  // extract refused before making its output folder.
  EXPECT_FALSE(QFile::exists(Path("out")));

  // list still shows what a spoilt package says of itself, and that it is not verified.
  const Ran listed = Pack({"list", Path("tampered.upd"), "--trust", Path("k.pub")});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("release          2.4.1\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("not verified: \"boot.hex\" differs"), std::string::npos)
      << listed.out;
  // Rebuilds a good package with its last entry replaced by text that is not a signature.
  auto contents = ReadArchiveFile(Path("demo.upd").toStdString(), {});
  ASSERT_TRUE(contents) << contents.error();
  contents->entries.back().bytes = "not a signature";
  WriteAll(Path("garbled.upd"), *WriteArchive(contents->entries, 0));
  const Ran garbled = Pack({"list", Path("garbled.upd"), "--trust", Path("k.pub")});
  // list exits 0 even when the signature is unreadable; only its report changes.
  EXPECT_EQ(garbled.status, 0) << garbled.err;
  EXPECT_NE(garbled.out.find("signer           unreadable signature: "), std::string::npos)
      << garbled.out;
  EXPECT_NE(garbled.out.find("not verified: the package's signature cannot be read"),
            std::string::npos)
      << garbled.out;
}

// Each misuse must end with status 2 and a message starting with the program's name.
TEST_F(PackTool, BadUsageEndsWithStatusTwo) {
  // No command, an unknown command, a missing or extra package, an option the command does not
  // take, no release, a release with a tab, sign with neither or both of --key and --signature,
  // and extract without a folder.
  const std::vector<QStringList> cases = {
      {},
      {"pack", "x.upd"},
      {"verify"},
      {"verify", "a.upd", "b.upd"},
      {"verify", "a.upd", "--key", "k.key"},
      {"list", "a.upd", "--allow-unsigned"},
      {"create", "--folder", "src", "-o", "x.upd"},
      {"create", "--folder", "src", "--release", "bad\tname", "-o", "x.upd"},
      {"sign", "a.upd"},
      {"sign", "a.upd", "--key", "k.key", "--signature", "s.minisig"},
      {"extract", "a.upd"},
  };
  for (const QStringList& arguments : cases) {
    const Ran ran = Pack(arguments);
    EXPECT_EQ(ran.status, 2) << arguments.join(' ').toStdString() << ": " << ran.err;
    EXPECT_TRUE(ran.err.starts_with("updater-pack: ")) << ran.err;
  }
}

}  // namespace
