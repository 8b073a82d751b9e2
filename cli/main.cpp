// updater-cli: the run sequencer without a window, for production lines and scripts;
// cli/clioptions.h describes its command line.

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <variant>

#include "app/datafolder.h"
#include "app/runsequencer.h"
#include "app/simulateddevice.h"
#include "check/scriptcheck.h"
#include "cli/clioptions.h"
#include "cli/clipanel.h"
#include "cli/stopsignals.h"
#include "cmdline/programcommandline.h"
#include "link/comports.h"
#include "record/runobserver.h"
#include "record/runreport.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitError = 1;
constexpr int kExitProblemsFound = 1;
constexpr int kExitTimeout = 3;
constexpr int kExitInterrupted = 130;

constexpr unsigned kListedPorts = 16;

// An effect file straight from a vendor tool has a problem on nearly every line: the first few
// show what is wrong, the rest would bury the other files' problems.
constexpr int kProblemsListedPerFile = 10;

// --check: one "FILE:LINE: text" line per problem ("FILE: text" for a file as a whole), at
// most kProblemsListedPerFile per file and a line for those left out, then the count. Opens no
// port.
int CheckOnly(const std::string& dataFolder, const std::string& scriptPath) {
  const std::vector<ScriptProblem> problems = CheckScript(dataFolder, scriptPath);
  std::map<std::string, int> seen;
  std::vector<std::string> cutFiles;  // in the order they come up
  for (const ScriptProblem& problem : problems) {
    const int count = ++seen[problem.file];
    if (count > kProblemsListedPerFile) {
      if (count == kProblemsListedPerFile + 1) cutFiles.push_back(problem.file);
    } else if (problem.line > 0) {
      std::printf("%s:%d: %s\n", problem.file.c_str(), problem.line, problem.text.c_str());
    } else {
      std::printf("%s: %s\n", problem.file.c_str(), problem.text.c_str());
    }
  }
  for (const std::string& file : cutFiles) {
    const int more = seen[file] - kProblemsListedPerFile;
    std::printf("%s: %d more problem%s not listed\n", file.c_str(), more, more == 1 ? "" : "s");
  }
  if (problems.empty()) {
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

// How a run that updater-cli stops itself ends in the records.
RunOutcome StopOutcome(int status) {
  switch (status) {
    case kExitTimeout: return RunOutcome::Timeout;
    case kExitInterrupted: return RunOutcome::Interrupted;
    default: return RunOutcome::Error;  // the port could not be opened
  }
}

// --report: the facts of the run and the exit status. `failure` is the error of a program that
// ended before its run could start.
void WriteReport(const std::string& path, const RunObserver& observer, int status,
                 const std::string& failure = {}) {
  RunFacts facts = observer.LastRun();
  if (!facts.started) {  // ended before its run began: a failure at start, or a signal
    facts.version = ProjectVersion();
    facts.outcome = StopOutcome(status);
    facts.error = failure;
    facts.startedAt = std::chrono::system_clock::now();
  }
  QString problem;
  if (!SaveReport(QString::fromLocal8Bit(path), RunReport(facts, status), &problem)) {
    std::fprintf(stderr, "updater-cli: warning: cannot write the report %s: %s\n", path.c_str(),
                 problem.toLocal8Bit().constData());
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const auto read = ReadCliOptions(app.arguments());
  if (const int* status = std::get_if<int>(&read)) return *status;
  const CliOptions& options = std::get<CliOptions>(read);
  if (options.listPorts) return ListPorts();

  SequencerSetup setup;
  setup.programFolder = options.folder.empty() ? ProgramFolder() : options.folder;
  if (options.check) {
    return CheckOnly(setup.programFolder,
                     options.script.value_or(setup.programFolder + "script.ini"));
  }
  setup.scriptArgument = options.script;

  // The account of the run: its record, the trace, the facts of the report.
  CliPanel* shownPanel = nullptr;
  RunObserver observer(options.record, [&shownPanel](const std::string& problem) {
    if (shownPanel) shownPanel->ClearProgress();
    std::fprintf(stderr, "updater-cli: warning: %s\n", problem.c_str());
  });
  if (options.portPath) observer.SetPortName(*options.portPath);
  const auto exitEarly = [&](int status, const std::string& failure) {
    std::fprintf(stderr, "error: %s\n", failure.c_str());
    if (options.reportFile) WriteReport(*options.reportFile, observer, status, failure);
    return status;
  };

  std::unique_ptr<SimulatedDevice> device;
  if (options.simulate) {
    std::string error;
    device = SimulatedDevice::Start(ProgramFolder(), &error);
    if (!device) return exitEarly(kExitError, error);
    setup.resolvePort = [path = device->Path()](unsigned) { return path; };
  } else if (options.portPath) {
    setup.resolvePort = [path = *options.portPath](unsigned) { return path; };
  }

  int status = kExitCompleted;
  bool ended = false;
  std::unique_ptr<RunSequencer> sequencer;
  auto endRun = [&](int code) {
    if (ended) return;
    ended = true;
    status = code;
    if (sequencer->RunState() != RunSequencer::Idle) {
      observer.StopCause(StopOutcome(code),
                         code == kExitInterrupted ? "" : shownPanel->LastError());
      sequencer->StartClick();  // as STOP does
    }
    sequencer->Shutdown();  // the port is closed before the program exits
    app.exit(code);
  };
  CliPanel panel(options, endRun);
  shownPanel = &panel;
  sequencer = std::make_unique<RunSequencer>(panel, setup);
  sequencer->SetListener(&observer);
  sequencer->SetStepOnArrival(!options.tickOnly);
  sequencer->Link().LogOpenFailures = false;  // the panel reports the reason as the error line

  // Ctrl-C and termination stop the run as STOP does.
  StopSignals stopSignals([&](int) {
    panel.ClearProgress();
    endRun(kExitInterrupted);
  });
  if (!stopSignals.Active()) {
    std::fprintf(stderr, "updater-cli: %s\n", stopSignals.Error().c_str());
    if (options.reportFile) {
      WriteReport(*options.reportFile, observer, kExitError, stopSignals.Error());
    }
    return kExitError;
  }
  if (options.timeoutSeconds) {
    QTimer::singleShot(static_cast<int>(*options.timeoutSeconds * 1000), [&] {
      char message[64];
      std::snprintf(message, sizeof message, "time-out after %g s", *options.timeoutSeconds);
      panel.ShowError(message);
      endRun(kExitTimeout);
    });
  }

  sequencer->RunStep();  // the idle look, as the window's first tick
  if (options.readId) {
    sequencer->ReadIdClick();
  } else {
    sequencer->StartClick();
  }
  sequencer->Start();
  app.exec();
  sequencer.reset();
  if (device) device->Stop();
  observer.Finish();  // the record written out, the data files hashed
  if (options.reportFile) WriteReport(*options.reportFile, observer, status);
  return status;
}
