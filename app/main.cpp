// updater: the operator window; app/commandline.h describes its command line.

#include <QApplication>
#include <QIcon>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "app/commandline.h"
#include "app/mainwindow.h"
#include "cmdline/datafolder.h"
#include "cmdline/programcommandline.h"
#include "launch/simulateddevice.h"
#include "link/comports.h"
#include "managers/clock.h"

namespace {

constexpr int kExitNoSimulator = 1;
constexpr int kStartDelayMs = 100;

// Calls `onLine` with each line the status log gains, as it gains it.
template <class OnLine>
void WatchLog(TMainFich& window, OnLine onLine) {
  auto* log = window.findChild<QPlainTextEdit*>("MemoStatus");
  if (log == nullptr) return;
  auto seen = std::make_shared<int>(log->document()->isEmpty() ? 0 : log->blockCount());
  QObject::connect(log, &QPlainTextEdit::textChanged, &window, [log, seen, onLine] {
    if (log->document()->isEmpty()) return;
    for (; *seen < log->blockCount(); ++*seen) {
      onLine(log->document()->findBlockByNumber(*seen).text().toLocal8Bit().toStdString());
    }
  });
}

}  // namespace

int main(int argc, char* argv[]) {
  // Read before QApplication exists: --help, --version and bad usage need no display.
  const auto read = ReadCommandLine(ArgumentList(argc, argv));
  if (!read) return read.error();
  const CommandLine& commandLine = *read;

  QApplication app(argc, argv);
  // The installed icon, from the icon theme, for the window and the About box; the desktop entry
  // of the same name lets a desktop match the window to its launcher.
  QGuiApplication::setDesktopFileName("updater");
  QApplication::setWindowIcon(QIcon::fromTheme("updater"));
  SequencerSetup setup;
  setup.programFolder = commandLine.folder.empty() ? ProgramFolder() : commandLine.folder;
  setup.scriptArgument = commandLine.script;
  setup.clock = FasterMilliseconds(commandLine.clockRate);

  // --simulate: Com 1 is the simulated device; the other items open what they always do.
  std::unique_ptr<SimulatedDevice> device;
  if (commandLine.simulate) {
    std::string error;
    device = SimulatedDevice::Start(ProgramFolder(), &error);
    if (!device) {
      std::fprintf(stderr, "updater: %s\n", error.c_str());
      return kExitNoSimulator;
    }
    setup.resolvePort = [path = device->Path()](unsigned index) {
      return index == 0 ? path : ComPortDevice(index + 1);
    };
  }

  TMainFich window(std::move(setup), commandLine.record);
  window.SetUpdateTrust({commandLine.trust, {}});
  window.KeepRunHistory(commandLine.historyDb);
  std::optional<UpdateChoice> package;
  if (commandLine.package)
    package = UpdateChoice{*commandLine.package, true, commandLine.allowUnsigned};
  window.OpenStartUpdate(package, commandLine.script || !commandLine.folder.empty());
  if (commandLine.tickOnly) window.Sequencer().SetStepOnArrival(false);
  if (commandLine.exitAfterRun) {
    WatchLog(window, [](const std::string& line) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      if (line == "Program operation completed") QCoreApplication::exit(0);
    });
  }
  if (commandLine.exitAfterFirstTick) {
    WatchLog(window, [](const std::string&) {
      std::fputs("first tick\n", stdout);
      std::fflush(stdout);
      QCoreApplication::exit(0);
    });
  }
  if (device) {
    window.SetPortDescriber([path = device->Path()](unsigned number) {
      return number == 1 ? BarePort(number, path, PortSource::Simulated) : DescribeComPort(number);
    });
    // The title is the device's; the log says what Com 1 is.
    window.AppendLog("Com 1 is the simulated device (" + device->Path() + ")");
  }
  window.show();

  if (commandLine.start) {
    QTimer::singleShot(kStartDelayMs, &window, [&window] { window.Sequencer().StartClick(); });
  }
  if (commandLine.screenshot) {
    QTimer::singleShot(commandLine.screenshotDelayMs, &window,
                       [&window, path = QString::fromLocal8Bit(*commandLine.screenshot)] {
                         window.grab().save(path);
                         window.close();
                       });
  }
  return app.exec();
}
