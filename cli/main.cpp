// updater-cli: the run sequencer without a window, for production lines and scripts.

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>

#include "app/runsequencer.h"
#include "check/scriptcheck.h"
#include "cli/clioptions.h"
#include "cli/clipanel.h"
#include "sim/demo.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitProblemsFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTimeout = 3;
constexpr int kExitInterrupted = 130;

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = write(signalPipe[1], &byte, 1);
}

// An effect file straight from a vendor tool has a problem on nearly every line: the first few
// show what is wrong, the rest would bury the other files' problems.
constexpr int kProblemsListedPerFile = 10;

// --check: one "FILE:LINE: text" line per problem ("FILE: text" for a file as a whole), at
// most kProblemsListedPerFile per file and a line for those left out, then the count. Opens no
// port.
int CheckOnly(const std::string& programFolder, const std::string& scriptPath) {
  const std::vector<ScriptProblem> problems = CheckScript(programFolder, scriptPath);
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

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string usageError;
  const auto options = ParseCliOptions(args, &usageError);
  if (!options) {
    std::fprintf(stderr, "updater-cli: %s\n%s", usageError.c_str(), kCliUsage);
    return kExitUsage;
  }

  std::unique_ptr<sim::PtyServer> device;
  SequencerSetup setup;
  setup.programFolder = QCoreApplication::applicationDirPath().toStdString() + "/";
  if (options->check) {
    return CheckOnly(setup.programFolder,
                     options->script.value_or(setup.programFolder + "script.ini"));
  }
  setup.scriptArgument = options->script;
  if (options->simulate) {
    std::string error;
    device = sim::StartDemoDevice(&error);
    if (!device) {
      std::fprintf(stderr, "error: simulated device: %s\n", error.c_str());
      return 1;
    }
    setup.resolvePort = [path = device->SlavePath()](unsigned) { return path; };
  } else if (options->portPath) {
    setup.resolvePort = [path = *options->portPath](unsigned) { return path; };
  }

  int status = kExitCompleted;
  bool ended = false;
  std::unique_ptr<RunSequencer> sequencer;
  auto endRun = [&](int code) {
    if (ended) return;
    ended = true;
    status = code;
    if (sequencer->RunState() != RunSequencer::Idle) sequencer->StartClick();  // as STOP does
    sequencer->Shutdown();  // the port is closed before the program exits
    app.exit(code);
  };
  CliPanel panel(*options, endRun);
  sequencer = std::make_unique<RunSequencer>(panel, setup);
  sequencer->SetStepOnArrival(!options->tickOnly);
  sequencer->Link().LogOpenFailures = false;  // the panel reports the reason as the error line

  // Ctrl-C and termination stop the run as STOP does.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
    std::perror("updater-cli: socketpair");
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  QSocketNotifier interrupted(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&interrupted, &QSocketNotifier::activated, [&] {
    panel.ClearProgress();
    endRun(kExitInterrupted);
  });
  if (options->timeoutSeconds) {
    QTimer::singleShot(static_cast<int>(*options->timeoutSeconds * 1000), [&] {
      char message[64];
      std::snprintf(message, sizeof message, "time-out after %g s", *options->timeoutSeconds);
      panel.ShowError(message);
      endRun(kExitTimeout);
    });
  }

  sequencer->RunStep();  // the idle look, as the window's first tick
  if (options->readId) {
    sequencer->ReadIdClick();
  } else {
    sequencer->StartClick();
  }
  sequencer->Start();
  app.exec();
  sequencer.reset();
  if (device) device->Stop();
  return status;
}
