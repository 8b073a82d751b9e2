// Update packages through updater-cli against the simulated device: a package that is not
// exactly what its signer made, or whose signer is not trusted, is refused before the port opens
// and nothing reaches the device; a good one, signed by the minisign program itself, plays to
// its end from memory.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "pack/package_fixture.h"
#include "sim/demofiles.h"

namespace {

// The simulator writes each command it receives to this file, one per line, so reading it back
// after a run shows what reached the device.
constexpr const char* kTranscript = "transcript.txt";

// Each line ends in CRLF, the last one too, and an empty vector gives an empty array: {"RS"}
// becomes the four bytes "RS\r\n".
QByteArray Text(const std::vector<std::string>& lines) {
  QByteArray text;
  for (const std::string& line : lines) text += QByteArray::fromStdString(line) + "\r\n";
  return text;
}

class PackageRunTest : public CliTest {
 protected:
  // Every test starts from this three-file package: script.ini loads keyb0.hex under P0 and p.svf
  // under P4, then sends RS. key.pub holds the public half of package_.key as one trimmed line, so
  // --trust key.pub trusts exactly this package's signer.
  void SetUp() override {
    CliTest::SetUp();
    package_.files = {{"script.ini", Text({"rem release 4.2", "P0 keyb0.hex", "P4 p.svf", "RS"})},
                      {"keyb0.hex", Text(HexImage(0x0000, 0x100, 1))},
                      {"p.svf", Text({"STATE RESET IDLE;", "RUNTEST 10 TCK;"})}};
    // The release reappears in the "Release 4.2 from ..." line and in the report's
    // package.release; the altered-manifest case below rewrites these bytes to 4.3.
    package_.release = "4.2";
    package_.trustedComment = "release: 4.2";
    folder_.Write("key.pub", {PublicKeyFile(package_.key.PublicKey()).trimmed().toStdString()});
  }

  // The file is flushed and closed when it goes out of scope, before any run reads it. An ASSERT
  // inside this void helper returns only from the helper, so the calling test goes on.
  void WritePackage(const QByteArray& bytes) {
    QFile file(Folder() + "release.upd");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // A run of release.upd against a device that keeps its transcript.
  CliOutcome RunPackage(const QStringList& extra) {
    // The simulator lives only for this run and is stopped before returning, so the transcript is
    // complete when the caller reads it.
    DevSim device({"--transcript", Folder() + kTranscript});
    CliOutcome outcome = Run(QStringList{"--package", "release.upd"} + extra, device.Path());
    device.Stop();
    return outcome;
  }

  // SetUp fills it; the tests serialise it with Bytes or copy it to change the key.
  SmallPackage package_;
};

// Each tampering is refused before the port opens, naming what did not match.
TEST_F(PackageRunTest, APackageNotAsItsSignerMadeItIsRefusedBeforeThePortOpens) {
  // The manifest is built once from the untouched package, so its signature always covers the
  // original contents and any later edit shows up as a mismatch.
  const QByteArray manifest = ManifestJson(package_.MakeManifest());
  // Each case gets a fresh entry list to change. As the cases index it, entry 0 is the manifest,
  // entries 1 to 3 are the files in SetUp's order, and the last entry is what the bad-signature
  // case flips. Insertions go before end() - 1 so that entry stays last.
  const auto entries = [&](auto change) {
    std::vector<RawEntry> all = package_.Entries(manifest);
    change(all);
    return RawArchive(all);
  };
  // The package stays well formed and signed, but by a freshly generated key that key.pub does not
  // hold, so only trust can fail.
  SmallPackage stranger = package_;
  stranger.key = GenerateSecretKey();
  struct Case {
    const char* name;
    QByteArray bytes;
    QStringList extra;
    std::string reason;  // found in the error line
  } cases[] = {
      {"altered script", entries([](auto& all) { all[1].bytes[3] = 'X'; }), {}, "script.ini"},
      {"altered HEX file", entries([](auto& all) { all[2].bytes[5] ^= 1; }), {}, "keyb0.hex"},
      {"altered effect file", entries([](auto& all) { all[3].bytes[0] = 'T'; }), {}, "p.svf"},
      {"altered manifest", entries([](auto& all) { all[0].bytes.replace("4.2", "4.3"); }), {},
       "signature"},
      {"file missing", entries([](auto& all) { all.erase(all.begin() + 3); }), {}, "p.svf"},
      {"extra file", entries([](auto& all) { all.insert(all.end() - 1, {"extra.hex", "x"}); }),
       {}, "extra.hex"},
      {"name out of the folder",
       entries([](auto& all) { all.insert(all.end() - 1, {"../escape.hex", "x"}); }), {},
       "../escape.hex"},
      {"symbolic link",
       entries([](auto& all) {
         // AE_IFLNK is libarchive's symbolic-link file type; the entry points outside the folder
         // and is refused by its name.
         all.insert(all.end() - 1, RawEntry("link.hex", {}, AE_IFLNK, {}, "/etc/passwd"));
       }),
       {}, "link.hex"},
      {"untrusted key", stranger.Bytes(), {}, "trusted"},
      {"unsigned", package_.Bytes(false), {}, "not signed"},
      {"bad signature, unsigned allowed",
       entries([](auto& all) { all.back().bytes[all.back().bytes.size() - 5] ^= 1; }),
       {"--allow-unsigned"}, "signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the transcript keeps a file left by the previous case from standing in for this
    // one.
    QFile::remove(Folder() + kTranscript);
    WritePackage(c.bytes);
    // The last case adds --allow-unsigned to show that permission to run unsigned packages does
    // not excuse a signature that is present but wrong.
    const CliOutcome outcome = RunPackage(QStringList{"--trust", "key.pub"} + c.extra);
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    const std::string line = LastErrorLine(outcome);
    EXPECT_TRUE(line.starts_with("error: the update package release.upd is refused: ")) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    // gtest evaluates the streamed message only when the expectation fails, that is when out is
    // not empty, so front() is never called on an empty vector.
    EXPECT_TRUE(outcome.out.empty()) << outcome.out.front();  // no port line, no log
    EXPECT_EQ(FileLines(Folder() + kTranscript), std::vector<std::string>{});
  }
}

// Signed by the minisign program with updater-pack making the package: it plays to its end, and
// the record and the report name the package.
TEST_F(PackageRunTest, APackageSignedByMinisignPlaysToItsEnd) {
  std::filesystem::create_directory(folder_.Path() + "src");
  // The same three files as in SetUp, written as plain text into src so that updater-pack can
  // build the package itself.
  for (const auto& [name, lines] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"script.ini", {"rem release 4.2", "P0 keyb0.hex", "P4 p.svf", "RS"}},
           {"keyb0.hex", HexImage(0x0000, 0x100, 1)},
           {"p.svf", {"STATE RESET IDLE;", "RUNTEST 10 TCK;"}}}) {
    ASSERT_TRUE(WriteTextLines(folder_.Path() + "src/" + name, lines));
  }
  // A failing tool is reported but does not stop the test, so later expectations show what the
  // failure led to.
  const auto tool = [&](const QString& program, const QStringList& args) {
    const ProcessOutcome outcome = RunProcess(program, args, Folder(), 60000);
    EXPECT_EQ(outcome.status, 0) << program.toStdString() << " " << outcome.err.toStdString();
  };
  // -W makes a key pair whose secret key has no password, so the step needs no input.
  tool("minisign", {"-G", "-W", "-p", "signer.pub", "-s", "signer.key"});
  tool(UPDATER_PACK_PATH, {"create", "--folder", "src", "--release", "4.2", "-o", "release.upd"});
  // The trusted comment matches SetUp's, "release: 4.2". This signs release.manifest, so the
  // create step above must leave that file in the folder.
  tool("minisign", {"-S", "-s", "signer.key", "-m", "release.manifest", "-t", "release: 4.2"});
  // Joins the detached signature to the package, checking it against signer.pub.
  tool(UPDATER_PACK_PATH,
       {"sign", "release.upd", "--signature", "release.manifest.minisig", "--trust", "signer.pub"});

  const CliOutcome outcome =
      RunPackage({"--trust", "signer.pub", "--report", "report.json"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  ASSERT_FALSE(outcome.out.empty());
  EXPECT_EQ(outcome.out.back(), "Program operation completed");
  // Only the prefix is checked; the key identifier after it changes with every generated key.
  const std::string signedBy =
      "Release 4.2 from " + Folder().toStdString() + "release.upd, signed by key ";
  EXPECT_TRUE(std::any_of(outcome.out.begin(), outcome.out.end(),
                          [&](const std::string& line) { return line.starts_with(signedBy); }))
      << outcome.out[1];
  const std::vector<std::string> commands = FileLines(Folder() + kTranscript);
  // The script's three commands, then FI, just as the package built in SetUp produces in the
  // unsigned test.
  EXPECT_EQ(commands, (std::vector<std::string>{"P0", "P4", "RS", "FI"}));
  QFile report(Folder() + "report.json");
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  const QJsonObject package = QJsonDocument::fromJson(report.readAll()).object()["package"].toObject();
  EXPECT_EQ(package["release"].toString(), "4.2");
  EXPECT_EQ(package["path"].toString(), Folder() + "release.upd");
  // The signer is a fresh key on every run, so only the length of its 16-character form can be
  // checked.
  EXPECT_EQ(package["signer"].toString().size(), 16);
}

// Unsigned, it runs only when the operator says so, and then says it is not signed.
TEST_F(PackageRunTest, AnUnsignedPackageRunsOnlyWhenAllowed) {
  WritePackage(package_.Bytes(false));
  // No --trust is given: only --allow-unsigned lets this package run.
  const CliOutcome outcome = RunPackage({"--allow-unsigned"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(Has(outcome.out,
                  "Release 4.2 from " + Folder().toStdString() + "release.upd, NOT SIGNED"));
  // The warning goes to standard error, while the NOT SIGNED line is part of standard output.
  EXPECT_NE(outcome.err.find("warning: release.upd is not signed"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(FileLines(Folder() + kTranscript), (std::vector<std::string>{"P0", "P4", "RS", "FI"}));
}

}  // namespace
