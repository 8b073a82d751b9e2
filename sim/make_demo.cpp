// updater-make-demo [--force] [--package FILE] FOLDER: writes the demo script, "readid.ini" and
// the HEX and SVF files they name, consistent with the simulated device, and the demo as a
// signed update package. The files in examples/ are its output.

#include <cstdio>
#include <filesystem>
#include <string>

#include <QDateTime>

#include "cmdline/programcommandline.h"
#include "pack/manifest.h"
#include "pack/minisign.h"
#include "pack/packagewriter.h"
#include "sim/demofiles.h"

namespace {

// Exit statuses as Usage lists them; 2, bad usage, comes from ProgramCommandLine.
constexpr int kExitWritten = 0;
constexpr int kExitNotWritten = 1;

ProgramUsage Usage() {
  return {"updater-make-demo",
          {"[--force] [--package FILE.upd] FOLDER"},
          "Writes the demo update into FOLDER: script.ini, readid.ini and the HEX and SVF files "
          "they name, made for the simulated device (updater-devsim --demo). FOLDER is created "
          "when the folder it is in exists; missing parent folders are not created. Files of the "
          "demo's names already in FOLDER are left alone unless --force is given.",
          "Exit status:\n"
          "  0  the demo was written\n"
          "  1  nothing or not everything was written: a demo file is already there (without\n"
          "     --force), FOLDER cannot be created, or a file cannot be written\n"
          "  2  bad usage\n"};
}

// Prints to stderr and gives the status for the caller to return, so each failure is a single
// return.
int Complain(const std::string& text) {
  std::fprintf(stderr, "updater-make-demo: %s\n", text.c_str());
  return kExitNotWritten;
}

// The demo of `folder` as a signed update package at `path`, and the key that verifies it beside
// it: the signed path is the one a newcomer sees first. Gives what went wrong, or nothing.
std::string WriteDemoPackage(const std::filesystem::path& folder, const std::string& path) {
  const std::string created =
      QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  // The package is collected from the files already written into folder, starting from script.ini,
  // so WriteDemo must run first.
  const auto draft = CollectPackage(folder.string() + "/", "script.ini", "demo", created);
  if (!draft) return "the demo cannot be packed: " + draft.error().front();
  const QByteArray manifest = ManifestJson(draft->manifest);
  // A new key each run; only its public half leaves this function, in the .pub file.
  const MinisignSecretKey key = GenerateSecretKey();
  const QByteArray signature = SignatureFile(
      Sign(key, manifest, PackageTrustedComment("demo", QDateTime::currentSecsSinceEpoch())));
  // The manifest bytes that were signed are the ones packed, so they are built once and reused.
  const auto bytes = PackageBytes(manifest, draft->files, signature, created);
  if (!bytes) return "the demo cannot be packed: " + bytes.error();
  // The package is written before the key, so a failure at the key leaves a package without its
  // .pub.
  if (const auto problem = WriteFileAtomically(path, *bytes)) return *problem;
  // demo.upd gives demo.pub; a name without .upd, such as demo.pkg, gives demo.pkg.pub.
  const std::string keyPath =
      (path.ends_with(".upd") ? path.substr(0, path.size() - 4) : path) + ".pub";
  if (const auto problem = WriteFileAtomically(keyPath, PublicKeyFile(key.PublicKey()))) {
    return *problem;
  }
  return {};
}

}  // namespace

int main(int argc, char* argv[]) {
  ProgramCommandLine commandLine(Usage());
  QCommandLineParser& parser = commandLine.Parser();
  const QCommandLineOption force("force", "Overwrite the demo's files where FOLDER has them.");
  parser.addOption(force);
  const QCommandLineOption package(
      "package",
      "Also write the demo as an update package FILE (.upd), signed with a demo key made for it, "
      "whose public key goes beside the package (FILE with .pub for .upd); the secret key is "
      "not kept.",
      "FILE");
  parser.addOption(package);
  parser.addPositionalArgument("FOLDER", "The folder to write the demo into.");
  // When Parse gives an exit status, the program ends with it.
  if (const auto status = commandLine.Parse(ArgumentList(argc, argv))) return *status;
  const QStringList positional = parser.positionalArguments();
  // Zero or several positional arguments are bad usage, which exits 2.
  if (positional.size() != 1) return commandLine.BadUsage("needs one FOLDER");

  // The folder name goes through the local 8-bit encoding, as the package path does.
  const std::filesystem::path folder(positional.front().toLocal8Bit().toStdString());
  std::error_code error;
  // Only the last folder is created: create_directory fails when its parent is missing.
  if (!std::filesystem::exists(folder, error)) {
    if (!std::filesystem::create_directory(folder, error)) {
      return Complain("cannot create " + folder.string() + ": " + error.message());
    }
  } else if (!std::filesystem::is_directory(folder, error)) {
    return Complain(folder.string() + " is not a folder");
  }
  // All clashing names are gathered so one message lists them, and nothing is written while any
  // exists.
  if (!parser.isSet(force)) {
    std::string present;
    for (const NamedFile& file : DemoFiles()) {
      if (std::filesystem::exists(folder / file.name, error)) {
        present += (present.empty() ? "" : ", ") + file.name;
      }
    }
    if (!present.empty()) {
      return Complain(folder.string() + " already holds " + present + " (--force overwrites)");
    }
  }
  // The loose files come first; the package, if asked for, is built from them.
  if (!WriteDemo(folder)) {
    return Complain("cannot write into " + folder.string());
  }
  // A package failure still exits 1, though the loose demo files are already written.
  if (parser.isSet(package)) {
    const std::string problem = WriteDemoPackage(folder, parser.value(package).toLocal8Bit().toStdString());
    if (!problem.empty()) return Complain(problem);
  }
  return kExitWritten;
}
