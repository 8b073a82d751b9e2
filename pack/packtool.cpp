// updater-pack: makes update packages from a folder, signs them, and verifies, lists and
// extracts them.

#include <termios.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cmdline/programcommandline.h"
#include "managers/showntext.h"
#include "pack/manifest.h"
#include "pack/minisign.h"
#include "pack/packageextract.h"
#include "pack/packagereader.h"
#include "pack/packagewriter.h"
#include "pack/trustedkeys.h"

namespace {

// Status 2 for bad usage is the one ProgramCommandLine's BadUsage returns; the statuses here are
// for refusal and success.
constexpr const char* kTool = "updater-pack";
constexpr int kExitGood = 0;
constexpr int kExitRefused = 1;

enum class Command { Create, Sign, Verify, List, Extract };

// Filled by ParseArguments; which fields are set depends on the command, and for create the
// package path comes from -o rather than from a positional word.
struct Arguments {
  Command command = Command::Verify;
  std::string package;  // the .upd file
  std::string folder;   // create: the source folder; extract: the target folder
  std::string script = "script.ini";
  std::string release;
  std::string key;        // a minisign secret key
  std::string signature;  // a minisign signature of the manifest
  std::vector<std::string> trust;
  bool allowUnsigned = false;
};

ProgramUsage Usage() {
  return {kTool,
          {"create --folder DIR [--script NAME] --release NAME -o FILE.upd [--key KEY]",
           "sign FILE.upd (--key KEY | --signature FILE.manifest.minisig [--trust KEY.pub])",
           "verify FILE.upd [--trust KEY.pub]... [--allow-unsigned]",
           "list FILE.upd [--trust KEY.pub]...",
           "extract FILE.upd DIR [--trust KEY.pub]... [--allow-unsigned]"},
          "Makes and checks update packages: one file (a tar archive) holding manifest.json, the "
          "update script, the HEX and SVF files it names and a minisign signature of the "
          "manifest. create checks the script and its files as updater-cli --check does, then "
          "writes the package; without --key it is unsigned and FILE.manifest is written beside "
          "it, for signing with minisign -Sm FILE.manifest -t \"release: NAME\" and adding the "
          "signature with sign --signature. verify checks the signature against the trusted "
          "keys and every file against the manifest; extract verifies, then writes the files "
          "into DIR (made with mode 0700 if missing; no file is overwritten).",
          "Trusted keys: every .pub file (a minisign public key) in\n"
          "/etc/updater/trusted-keys/ and in $XDG_CONFIG_HOME/updater/trusted-keys/ (by\n"
          "default ~/.config/updater/trusted-keys/), and each file given with --trust.\n"
          "\n"
          "A secret key made with minisign -G -W has no password; the password of any other\n"
          "is read from the terminal without echo (or, with no terminal, one line from\n"
          "standard input).\n"
          "\n"
          "Exit status:\n"
          "  0  done: the package is written, signed, good, listed or extracted\n"
          "  1  refused: a problem in the folder, the package, a key or a signature, or a\n"
          "     file that cannot be written; no package is left half written\n"
          "  2  bad usage\n"};
}

// Paths and shown names use the local 8-bit encoding, the same one QFile is given back through
// fromLocal8Bit.
std::string Local(const QString& text) {
  return text.toLocal8Bit().toStdString();
}

// The arguments, or the status to end with at once (help, version, bad usage).
std::variant<Arguments, int> ParseArguments(int argc, char** argv) {
  ProgramCommandLine commandLine(Usage());
  QCommandLineParser& parser = commandLine.Parser();
  const QCommandLineOption folder("folder", "create: the folder holding the script and its files.",
                                  "DIR");
  const QCommandLineOption script(
      "script", "create: the script's name in the folder (default script.ini).", "NAME");
  const QCommandLineOption release("release", "create: the release the package carries.", "NAME");
  const QCommandLineOption output({"o", "output"}, "create: the package file to write.",
                                  "FILE.upd");
  const QCommandLineOption key("key", "create, sign: sign with this minisign secret key.", "KEY");
  const QCommandLineOption signature(
      "signature", "sign: add this minisign signature of the package's manifest.", "FILE");
  const QCommandLineOption trust(
      "trust", "sign, verify, list, extract: trust this minisign public key too (repeatable).",
      "KEY.pub");
  const QCommandLineOption allowUnsigned(
      "allow-unsigned", "verify, extract: take an unsigned package, with a warning.");
  for (const QCommandLineOption& option :
       {folder, script, release, output, key, signature, trust, allowUnsigned}) {
    parser.addOption(option);
  }
  parser.addPositionalArgument("COMMAND", "create, sign, verify, list or extract.");
  parser.addPositionalArgument("FILE.upd", "The package (all commands but create).");
  parser.addPositionalArgument("DIR", "extract: where the files go.");
  // Parse returns a status only when the program must end at once, as for help, version or a parse
  // error.
  if (const auto status = commandLine.Parse(ArgumentList(argc, argv))) return *status;

  QStringList words = parser.positionalArguments();
  if (words.isEmpty()) return commandLine.BadUsage("needs a command: create, sign, verify, list or extract");
  const QString name = words.takeFirst();
  Arguments arguments;
  QList<const QCommandLineOption*> allowed;
  // The number of positional words expected after the command: 0 for create, 1 for sign, verify
  // and list, 2 for extract.
  qsizetype files = 1;
  if (name == "create") {
    arguments.command = Command::Create;
    allowed = {&folder, &script, &release, &output, &key};
    files = 0;
  } else if (name == "sign") {
    arguments.command = Command::Sign;
    allowed = {&key, &signature, &trust};
  } else if (name == "verify") {
    arguments.command = Command::Verify;
    allowed = {&trust, &allowUnsigned};
  } else if (name == "list") {
    arguments.command = Command::List;
    allowed = {&trust};
  } else if (name == "extract") {
    arguments.command = Command::Extract;
    allowed = {&trust, &allowUnsigned};
    files = 2;
  } else {
    return commandLine.BadUsage("unknown command \"" + Local(name) +
                                "\": create, sign, verify, list or extract");
  }
  for (const QCommandLineOption& option :
       {folder, script, release, output, key, signature, trust, allowUnsigned}) {
    // Options are compared by their names, so the test does not depend on object identity.
    const bool isAllowed = std::any_of(allowed.begin(), allowed.end(), [&](const auto* a) {
      return a->names() == option.names();
    });
    if (parser.isSet(option) && !isAllowed) {
      // The message uses the last name: -o set with verify reads "--output does not go with
      // verify".
      return commandLine.BadUsage("--" + Local(option.names().back()) + " does not go with " +
                                  Local(name));
    }
  }
  // `words` no longer holds the command, since takeFirst removed it.
  if (words.size() != files) {
    return commandLine.BadUsage(
        Local(name) + (files == 0   ? " takes no file name (the package is given with -o)"
                       : files == 1 ? " needs the package file, and only it"
                                    : " needs the package file and the folder"));
  }
  if (files >= 1) arguments.package = Local(words[0]);
  if (files == 2) arguments.folder = Local(words[1]);
  if (arguments.command == Command::Create) {
    if (!parser.isSet(folder) || !parser.isSet(release) || !parser.isSet(output)) {
      return commandLine.BadUsage("create needs --folder, --release and -o");
    }
    arguments.folder = Local(parser.value(folder));
    // The release is kept as UTF-8 rather than in the local encoding, since it goes into the
    // manifest and the trusted comment.
    arguments.release = parser.value(release).toStdString();
    arguments.package = Local(parser.value(output));
    if (parser.isSet(script)) arguments.script = Local(parser.value(script));
    // A bad release name is caught here as bad usage, before any file is read.
    if (const auto problem = ReleaseNameProblem(arguments.release)) {
      return commandLine.BadUsage(*problem);
    }
  }
  // Equal answers mean both or neither were given; sign needs exactly one.
  if (arguments.command == Command::Sign && parser.isSet(key) == parser.isSet(signature)) {
    return commandLine.BadUsage("sign needs either --key or --signature");
  }
  // --trust serves only to find the signer of a separate signature; a signature made with --key is
  // checked against that key's own public half.
  if (arguments.command == Command::Sign && parser.isSet(key) && parser.isSet(trust)) {
    return commandLine.BadUsage("--trust goes with --signature, not with --key");
  }
  // Read whatever the command; an unset option gives an empty string, which Create and SignPackage
  // test with empty().
  arguments.key = Local(parser.value(key));
  arguments.signature = Local(parser.value(signature));
  for (const QString& file : parser.values(trust)) arguments.trust.push_back(Local(file));
  arguments.allowUnsigned = parser.isSet(allowUnsigned);
  return arguments;
}

void Complain(const std::string& text) {
  std::cerr << kTool << ": " << text << '\n';
}

// A trusted comment shown on a terminal: its tabs stay, its other control characters escaped.
std::string ShownComment(const std::string& comment) {
  std::string shown;
  size_t begin = 0;
  while (true) {
    // When no tab is left, find returns npos and substr takes the rest. "a\tb" gives
    // ShownText("a"), a tab, then ShownText("b").
    const size_t tab = comment.find('\t', begin);
    shown += ShownText(std::string_view(comment).substr(begin, tab - begin));
    if (tab == std::string::npos) return shown;
    shown += '\t';
    begin = tab + 1;
  }
}

// One line from the terminal with its echo off, or from standard input when there is no
// terminal; nothing at the end of input.
std::optional<std::string> AskPassword() {
  // /dev/tty is used so that the prompt and the password bypass redirected standard streams; when
  // it cannot be opened there is no prompt and standard input is read.
  FILE* terminal = std::fopen("/dev/tty", "r+");
  FILE* in = terminal != nullptr ? terminal : stdin;
  termios saved{};
  // Echo is switched off, and later restored, only when the terminal's settings could be read.
  const bool quiet = terminal != nullptr && ::tcgetattr(::fileno(terminal), &saved) == 0;
  if (terminal != nullptr) {
    std::fputs("Password: ", terminal);
    std::fflush(terminal);
  }
  if (quiet) {
    termios silent = saved;
    // TCSAFLUSH also discards input typed before the prompt.
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(::fileno(terminal), TCSAFLUSH, &silent);
  }
  std::string line;
  // `ended` stays true only when input ends before any character, so an empty line returns "" and
  // not nothing.
  bool ended = true;
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
    ended = false;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (quiet) {
    ::tcsetattr(::fileno(terminal), TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so a newline is written to keep the next output on its own
    // line.
    std::fputs("\n", terminal);
  }
  if (terminal != nullptr) std::fclose(terminal);
  // A trailing carriage return from CRLF input is dropped.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (ended) return std::nullopt;
  return line;
}

Expected<QByteArray> ReadSmallFile(const std::string& path) {
  QFile file(QString::fromLocal8Bit(path));
  if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
    return Unexpected{path + ": cannot be read"};
  }
  // One byte over the limit is read so that an oversized file still shows as over it rather than
  // being cut to fit.
  return file.read(kMinisignFileLimit + 1);
}

Expected<MinisignSecretKey> ReadSecretKey(const std::string& path) {
  auto file = ReadSmallFile(path);
  if (!file) return Unexpected{file.error()};
  // AskPassword is passed as a callback; ParseSecretKey decides whether to call it.
  auto key = ParseSecretKey(*file, AskPassword);
  if (!key) return Unexpected{path + ": " + key.error()};
  return key;
}

// The signature of `manifest` by the key at `keyPath`, checked against the key's public half.
Expected<QByteArray> SignManifest(const std::string& keyPath, const QByteArray& manifest,
                                  const std::string& release) {
  auto key = ReadSecretKey(keyPath);
  if (!key) return Unexpected{key.error()};
  const MinisignSignature signature =
      Sign(*key, manifest, PackageTrustedComment(release, QDateTime::currentSecsSinceEpoch()));
  // The fresh signature is verified against the key's public half before it is returned, so one
  // that does not verify is never written.
  if (const auto problem = VerifySignature(signature, key->PublicKey(), manifest)) {
    return Unexpected{keyPath + ": " + *problem};
  }
  return SignatureFile(signature);
}

// FILE.upd's companion FILE.manifest (FILE.upd.manifest when it does not end in .upd).
std::string ManifestPathFor(const std::string& package) {
  const std::string suffix = ".upd";
  // "a.upd" gives "a.manifest", "a.zip" gives "a.zip.manifest", and ".upd" alone gives
  // ".upd.manifest" because of the length test.
  if (package.size() > suffix.size() && package.ends_with(suffix)) {
    return package.substr(0, package.size() - suffix.size()) + ".manifest";
  }
  return package + ".manifest";
}

int Create(const Arguments& arguments) {
  // One UTC creation string serves both the manifest and the archive's entry times.
  const std::string created =
      QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  auto draft = CollectPackage(arguments.folder, arguments.script, arguments.release, created);
  if (!draft) {
    for (const std::string& problem : draft.error()) Complain(problem);
    Complain("no package was written");
    return kExitRefused;
  }
  const QByteArray manifest = ManifestJson(draft->manifest);
  std::optional<QByteArray> signature;
  if (!arguments.key.empty()) {
    auto signed_ = SignManifest(arguments.key, manifest, arguments.release);
    if (!signed_) {
      Complain(signed_.error());
      return kExitRefused;
    }
    signature = *signed_;
  }
  auto bytes = PackageBytes(manifest, draft->files, signature, created);
  if (!bytes) {
    Complain(bytes.error());
    return kExitRefused;
  }
  if (!signature) {
    // The companion manifest is written before the package, so a failure here leaves no new
    // package behind.
    if (const auto problem = WriteFileAtomically(ManifestPathFor(arguments.package), manifest)) {
      Complain(*problem);
      return kExitRefused;
    }
  }
  if (const auto problem = WriteFileAtomically(arguments.package, *bytes)) {
    Complain(*problem);
    return kExitRefused;
  }
  std::cout << arguments.package << ": release " << ShownText(arguments.release) << ", "
            << draft->files.size() << " files, ";
  if (signature) {
    std::cout << "signed\n";
  } else {
    std::cout << "unsigned; its manifest is " << ManifestPathFor(arguments.package) << '\n';
  }
  return kExitGood;
}

Expected<std::vector<MinisignPublicKey>> TrustedKeys(const Arguments& arguments) {
  // The default folders plus each --trust file; only the keys are kept for the policy.
  auto trusted = LoadTrustedKeys(DefaultTrustedKeyFolders(), arguments.trust);
  if (!trusted) return Unexpected{trusted.error()};
  std::vector<MinisignPublicKey> keys;
  for (const TrustedKey& key : *trusted) keys.push_back(key.key);
  return keys;
}

int SignPackage(const Arguments& arguments) {
  // Read before any key or signature is touched, so an unreadable package is refused first.
  auto manifest = PackageManifestBytes(arguments.package);
  if (!manifest) {
    Complain(arguments.package + ": " + manifest.error());
    return kExitRefused;
  }
  QByteArray signature;
  if (!arguments.key.empty()) {
    auto parsed = ParseManifest(*manifest);
    if (!parsed) {
      Complain(arguments.package + ": " + parsed.error());
      return kExitRefused;
    }
    // The release for the trusted comment is taken from the package's own manifest.
    auto signed_ = SignManifest(arguments.key, *manifest, parsed->release);
    if (!signed_) {
      Complain(signed_.error());
      return kExitRefused;
    }
    signature = *signed_;
  } else {
    auto file = ReadSmallFile(arguments.signature);
    // A read failure is turned into the same Expected type, so both failures take the one path
    // below.
    auto parsed = file ? ParseSignature(*file) : Expected<MinisignSignature>(Unexpected{file.error()});
    if (!parsed) {
      Complain(arguments.signature + ": " + parsed.error());
      return kExitRefused;
    }
    auto keys = TrustedKeys(arguments);
    if (!keys) {
      Complain(keys.error());
      return kExitRefused;
    }
    const auto key = std::find_if(keys->begin(), keys->end(),
                                  [&](const MinisignPublicKey& k) { return k.id == parsed->id; });
    if (key == keys->end()) {
      Complain(arguments.signature + ": signed by key " + KeyIdText(parsed->id) +
               ", which is not a trusted key (give its public key with --trust)");
      return kExitRefused;
    }
    if (const auto problem = VerifySignature(*parsed, *key, *manifest)) {
      Complain(arguments.signature + ": " + *problem);
      return kExitRefused;
    }
    // The signature file's bytes are stored as read.
    signature = *file;
  }
  // WithSignature checks the package whole before the signed bytes replace the file in place.
  auto bytes = WithSignature(arguments.package, signature);
  if (!bytes) {
    Complain(arguments.package + ": " + bytes.error());
    return kExitRefused;
  }
  if (const auto problem = WriteFileAtomically(arguments.package, *bytes)) {
    Complain(*problem);
    return kExitRefused;
  }
  std::cout << arguments.package << ": signed\n";
  return kExitGood;
}

// The package if it passes; the reason printed otherwise.
std::optional<Package> Verified(const Arguments& arguments) {
  auto keys = TrustedKeys(arguments);
  if (!keys) {
    Complain(keys.error());
    return std::nullopt;
  }
  TrustPolicy policy;
  policy.keys = std::move(*keys);
  policy.allowUnsigned = arguments.allowUnsigned;
  auto package = ReadPackage(arguments.package, policy);
  if (!package) {
    Complain(arguments.package + ": " + package.error());
    return std::nullopt;
  }
  // Warnings, such as the one for an unsigned package, go to standard error and do not stop the
  // package.
  for (const std::string& warning : package->warnings) Complain("warning: " + warning);
  return std::move(*package);
}

int Verify(const Arguments& arguments) {
  const auto package = Verified(arguments);
  if (!package) return kExitRefused;
  std::cout << arguments.package << ": good: release " << ShownText(package->Release())
            << ", signer " << package->SignerText();
  // A trusted comment is shown only for a signed package.
  if (package->signer) std::cout << ", trusted comment: " << ShownComment(package->trustedComment);
  std::cout << '\n';
  return kExitGood;
}

int List(const Arguments& arguments) {
  // The listing uses default limits and is printed whatever verification says below.
  const auto listing = ListPackage(arguments.package);
  if (!listing) {
    Complain(arguments.package + ": " + listing.error());
    return kExitRefused;
  }
  const Manifest& manifest = listing->manifest;
  std::cout << "release          " << ShownText(manifest.release) << '\n'
            << "created          " << ShownText(manifest.created) << '\n'
            << "signer           "
            << (listing->signature           ? KeyIdText(listing->signature->id)
                : listing->signatureProblem.empty() ? std::string("unsigned")
                                                    : "unreadable signature: " +
                                                          listing->signatureProblem)
            << '\n';
  if (listing->signature) {
    std::cout << "trusted comment  " << ShownComment(listing->signature->trustedComment) << '\n';
  }
  std::cout << "script           " << ShownText(manifest.script) << '\n';
  for (const ManifestFile& file : manifest.files) {
    std::cout << "  " << file.sha256 << "  " << file.size << "  " << ShownText(file.name) << '\n';
  }
  auto keys = TrustedKeys(arguments);
  TrustPolicy policy;
  if (keys) policy.keys = std::move(*keys);
  // The policy keeps allowUnsigned false, so an unsigned package prints "not verified"; the exit
  // status is good either way.
  const auto package = ReadPackage(arguments.package, policy);
  // When the keys fail to load, the package has still been read, but only the key error is shown.
  if (!keys) {
    std::cout << "not verified: " << keys.error() << '\n';
  } else if (package) {
    std::cout << "verified\n";
  } else {
    std::cout << "not verified: " << package.error() << '\n';
  }
  return kExitGood;
}

int Extract(const Arguments& arguments) {
  const auto package = Verified(arguments);
  if (!package) return kExitRefused;
  // Only a package that passed Verified, under the same policy as verify, reaches extraction.
  if (const auto problem = ExtractPackage(*package, arguments.folder)) {
    Complain(*problem);
    return kExitRefused;
  }
  std::cout << arguments.package << ": " << package->files.size() << " files extracted into "
            << arguments.folder << " (release " << ShownText(package->Release()) << ", signer "
            << package->SignerText() << ")\n";
  return kExitGood;
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = ParseArguments(argc, argv);
  // An int in the variant means help, version or bad usage, which end at once with that status.
  if (const int* status = std::get_if<int>(&arguments)) return *status;
  const Arguments& given = std::get<Arguments>(arguments);
  switch (given.command) {
    case Command::Create: return Create(given);
    case Command::Sign: return SignPackage(given);
    case Command::Verify: return Verify(given);
    case Command::List: return List(given);
    case Command::Extract: return Extract(given);
  }
  // Reached only if the command holds a value outside the enum.
  return kExitRefused;
}
