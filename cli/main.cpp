// updater-cli: the run sequencer without a window, for production lines and scripts;
// cli/clioptions.h describes its command line.

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <map>

#include "check/scriptcheck.h"
#include "cli/clioptions.h"
#include "cli/exitstatus.h"
#include "cli/historycommands.h"
#include "cli/outputclash.h"
#include "cli/pageserve.h"
#include "cli/portrun.h"
#include "cli/problemlist.h"
#include "cli/station.h"
#include "cmdline/datafolder.h"
#include "cmdline/programcommandline.h"
#include "link/comports.h"
#include "managers/scriptline.h"
#include "managers/textfile.h"
#include "pack/packageupdate.h"

namespace {

constexpr int kExitProblemsFound = kExitError;

constexpr unsigned kListedPorts = 16;

// --check: the problems as problemlist.h lists them, then their count. Opens no port.
int CheckOnly(const std::string& dataFolder, const std::string& scriptPath) {
  const std::vector<ScriptProblem> problems = CheckScript(dataFolder, scriptPath);
  PrintProblems(problems, stdout);
  if (problems.empty()) {
    // Not a problem: people run such a script to read a device's identifiers. But it must not
    // pass for an update.
    std::vector<std::string> lines;
    if (ReadTextLines(scriptPath, lines, kScriptFileLimit) && CountCommands(lines) == 0) {
      std::printf("%s: warning: the script holds no command: a run calls and identifies the "
                  "device and writes nothing\n",
                  scriptPath.c_str());
    }
    std::printf("No problems found\n");
    return kExitCompleted;
  }
  std::printf("%zu problem%s found\n", problems.size(), problems.size() == 1 ? "" : "s");
  return kExitProblemsFound;
}

// --list-ports: "COM1   /dev/ttyUSB0 — ... — free", one line per COM number. Opens no port.
int ListPorts() {
  const std::vector<ComPortInfo> ports = ListComPorts(kListedPorts);
  const std::vector<std::string> summaries = PortSummaries(ports);
  for (size_t k = 0; k < ports.size(); ++k) {
    const std::string label = "COM" + std::to_string(ports[k].number);
    std::printf("%-6s %s\n", label.c_str(), summaries[k].c_str());
  }
  return kExitCompleted;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifndef _WIN32
  // A closed standard output (`updater-cli | head -1`) is a failed write, not the end of an
  // update in the middle; the station's children inherit it.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  QCoreApplication app(argc, argv);
  const auto read = ReadCliOptions(app.arguments());
  if (!read) return read.error();
  const CliOptions& options = *read;
  if (options.listPorts) return ListPorts();
  if (options.history.kind != HistoryCommand::Kind::None) {
    return RunHistoryCommand(options.history, options.historyDb);
  }

  if (options.check) {
    const std::string folder = options.folder.empty() ? ProgramFolder() : options.folder;
    return CheckOnly(folder, options.script.value_or(folder + "script.ini"));
  }
  // Before any port is opened: an output over a file the run reads would destroy it.
  const std::string clash =
      OutputClash(options, options.folder.empty() ? ProgramFolder() : options.folder);
  if (!clash.empty()) {
    std::fprintf(stderr, "error: %s\n", clash.c_str());
    return kExitUsage;
  }
  if (!options.stationPorts.empty()) {
    // One refusal for the station rather than one a port; each port's run verifies it again.
    if (options.package) {
      const auto update =
          OpenUpdatePackage({*options.package, options.trust, options.allowUnsigned, {}});
      if (!update) {
        std::fprintf(stderr, "error: %s\n", update.error().c_str());
        return kExitError;
      }
    }
    return options.serve ? ServePage(options) : Station(options).Exec();
  }
  if (options.serve) return ServePage(options);  // the run history alone
  return PortRun(options).Exec();
}
