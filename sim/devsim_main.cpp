// updater-devsim: the simulated device as a process of its own. It prints the path of the
// pseudo-terminal it serves on a line of its own and serves it until SIGINT, SIGTERM or SIGHUP,
// or until its standard input is closed when that is a pipe or a terminal (so a parent can end
// it by closing the pipe, while `updater-devsim --pace < /dev/null &` keeps serving).
// With --transcript FILE it writes, when it ends, the commands it received, one per line.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/ptyserver.h"

namespace {

bool StdinCanClose() {
  struct stat info {};
  return isatty(STDIN_FILENO) || (fstat(STDIN_FILENO, &info) == 0 && S_ISFIFO(info.st_mode));
}

// Waits for a stop signal or, when it may close, the end of standard input.
void ServeUntilStopped(int signals) {
  const bool watchStdin = StdinCanClose();
  for (;;) {
    pollfd fds[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, watchStdin ? 2 : 1, -1) < 0) continue;
    if (fds[0].revents & POLLIN) return;
    if (watchStdin && (fds[1].revents & (POLLIN | POLLHUP))) {
      char buffer[256];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string transcript;
  for (auto word = args.begin(); word != args.end(); ++word) {
    if (*word == "--transcript" && word + 1 != args.end()) {
      transcript = *(word + 1);
      args.erase(word, word + 2);
      break;
    }
  }
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: updater-devsim [--transcript FILE] [options]\n%s",
                  sim::kDeviceOptionsUsage);
      return 0;
    }
  }
  std::string error;
  const auto options = sim::ParseDeviceOptions(args, &error);
  if (!options) {
    std::fprintf(stderr, "updater-devsim: %s\n%s", error.c_str(), sim::kDeviceOptionsUsage);
    return 2;
  }

  // Signals are taken through a descriptor; blocked before the server's thread starts so that
  // the thread inherits the mask and never takes them itself.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, s);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("updater-devsim: signalfd");
    return 1;
  }

  sim::PtyServer server(*options);
  if (!server.Start(&error)) {
    std::fprintf(stderr, "updater-devsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", server.SlavePath().c_str());
  std::fflush(stdout);
  ServeUntilStopped(signals);
  server.Stop();
  if (!transcript.empty()) {
    std::FILE* file = std::fopen(transcript.c_str(), "w");
    if (file == nullptr) {
      std::perror("updater-devsim: transcript");
      return 1;
    }
    for (const std::string& command : server.Record().commands) {
      std::fprintf(file, "%s\n", command.c_str());
    }
    std::fclose(file);
  }
  close(signals);
  return 0;
}
