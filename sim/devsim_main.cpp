// updater-devsim: the simulated device as a process of its own. It prints the path of the
// pseudo-terminal it serves on a line of its own and serves it until SIGINT, SIGTERM or SIGHUP,
// or until its standard input is closed when that is a pipe or a terminal (so a parent can end
// it by closing the pipe, while `updater-devsim --pace < /dev/null &` keeps serving).
// With --transcript FILE it writes, when it ends, the commands it received, one per line; with
// --wire FILE every byte it read from the line and every byte it wrote, as two lines
// "received HEX" and "sent HEX" (two hex digits a byte); with --demo it is the demo device that
// --simulate of updater and updater-cli starts.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cmdline/programcommandline.h"
#include "sim/options.h"
#include "sim/ptyserver.h"

namespace {

ProgramUsage Usage() {
  return {"updater-devsim",
          {"[options]"},
          "Serves the simulated device on a pseudo-terminal: prints the terminal's path on a line "
          "of its own, then answers the program that opens that path as its serial port as the "
          "device would, restarting whenever the path is opened anew. It serves until SIGINT, "
          "SIGTERM or SIGHUP, or until its standard input is closed when that is a pipe or a "
          "terminal (so `updater-devsim --pace < /dev/null &` serves until it is killed). "
          "The options below make it faulty, slow or quirky for tests.",
          "Exit status:\n"
          "  0  served until stopped\n"
          "  1  no pseudo-terminal could be made, or the transcript or wire file cannot be\n"
          "     written\n"
          "  2  bad usage\n"
          "Example:\n"
          "  updater-devsim --demo < /dev/null &     # prints, say, /dev/pts/3\n"
          "  UPDATER_COM1=/dev/pts/3 updater     # or: updater-cli --port /dev/pts/3\n"};
}

bool StdinCanClose() {
  struct stat info {};
  return isatty(STDIN_FILENO) || (fstat(STDIN_FILENO, &info) == 0 && S_ISFIFO(info.st_mode));
}

// Waits for a stop signal or, when it may close, the end of standard input.
void ServeUntilStopped(int signalFd) {
  const bool watchStdin = StdinCanClose();
  for (;;) {
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, watchStdin ? 2 : 1, -1) < 0) continue;
    if (fds[0].revents & POLLIN) return;
    if (watchStdin && (fds[1].revents & (POLLIN | POLLHUP))) {
      char buffer[256];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return;
    }
  }
}

bool WriteWire(const std::string& path, const sim::LinkRecord& record) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  for (const auto& [name, bytes] :
       {std::pair{"received", &record.received}, std::pair{"sent", &record.sent}}) {
    std::fprintf(file, "%s ", name);
    for (const char byte : *bytes) std::fprintf(file, "%02X", static_cast<unsigned char>(byte));
    std::fputc('\n', file);
  }
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  ProgramCommandLine commandLine(Usage());
  QCommandLineParser& parser = commandLine.Parser();
  const QCommandLineOption transcriptOption(
      "transcript", "When it ends, write the commands it received into FILE, one per line.",
      "FILE");
  parser.addOption(transcriptOption);
  const QCommandLineOption wireOption(
      "wire",
      "When it ends, write every byte it read and every byte it wrote into FILE: a line "
      "\"received HEX\", a line \"sent HEX\".",
      "FILE");
  parser.addOption(wireOption);
  sim::AddDeviceOptions(parser);
  if (const auto status = commandLine.Parse(ArgumentList(argc, argv))) return *status;
  if (!parser.positionalArguments().isEmpty()) {
    return commandLine.BadUsage("takes no arguments, only options: " +
                                parser.positionalArguments().front().toStdString());
  }
  std::string error;
  auto options = sim::ReadDeviceOptions(parser, &error);
  if (!options) return commandLine.BadUsage(error);
  const std::string transcript = parser.value(transcriptOption).toLocal8Bit().toStdString();
  const std::string wire = parser.value(wireOption).toLocal8Bit().toStdString();
  options->recordWire = !wire.empty();

  // Signals are taken through a descriptor; blocked before the server's thread starts so that
  // the thread inherits the mask and never takes them itself.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, s);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signalFd < 0) {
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
  ServeUntilStopped(signalFd);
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
  if (!wire.empty() && !WriteWire(wire, server.Record())) {
    std::perror("updater-devsim: wire");
    return 1;
  }
  close(signalFd);
  return 0;
}
