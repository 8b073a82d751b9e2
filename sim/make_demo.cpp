// updater-make-demo [--force] FOLDER: writes the demo script, "readid.ini" and the HEX and SVF
// files they name, consistent with the simulated device. The files in examples/ are its output.

#include <cstdio>
#include <filesystem>
#include <string>

#include "cmdline/programcommandline.h"
#include "sim/demofiles.h"

namespace {

constexpr int kExitWritten = 0;
constexpr int kExitNotWritten = 1;

ProgramUsage Usage() {
  return {"updater-make-demo",
          {"[--force] FOLDER"},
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

int Complain(const std::string& text) {
  std::fprintf(stderr, "updater-make-demo: %s\n", text.c_str());
  return kExitNotWritten;
}

}  // namespace

int main(int argc, char* argv[]) {
  ProgramCommandLine commandLine(Usage());
  QCommandLineParser& parser = commandLine.Parser();
  const QCommandLineOption force("force", "Overwrite the demo's files where FOLDER has them.");
  parser.addOption(force);
  parser.addPositionalArgument("FOLDER", "The folder to write the demo into.");
  if (const auto status = commandLine.Parse(ArgumentList(argc, argv))) return *status;
  const QStringList positional = parser.positionalArguments();
  if (positional.size() != 1) return commandLine.BadUsage("needs one FOLDER");

  const std::filesystem::path folder(positional.front().toLocal8Bit().toStdString());
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) {
    if (!std::filesystem::create_directory(folder, error)) {
      return Complain("cannot create " + folder.string() + ": " + error.message());
    }
  } else if (!std::filesystem::is_directory(folder, error)) {
    return Complain(folder.string() + " is not a folder");
  }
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
  if (!WriteDemo(folder)) {
    return Complain("cannot write into " + folder.string());
  }
  return kExitWritten;
}
