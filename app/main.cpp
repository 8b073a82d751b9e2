// updater [--option ...] [SCRIPT]: the operator window. START runs SCRIPT, or "script.ini" from
// the program's folder when none is given. Options begin with "--"; unknown ones are ignored.
// Hidden options for the benchmark: --tick-only (steps on the 10 ms tick only) and
// --exit-after-first-tick (prints "first tick" on standard output once the first tick has put
// the idle message into the log, then quits: the window's start-up time).

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/mainwindow.h"
#include "link/comports.h"
#include "sim/demo.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);  // takes Qt's own options (-platform ...) out of argv

  std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine commandLine = ParseCommandLine(args);

  SequencerSetup setup;
  setup.programFolder = QCoreApplication::applicationDirPath().toLocal8Bit().toStdString() + "/";
  setup.scriptArgument = commandLine.script;

  // --simulate: Com 1 is the simulated device, on a line paced like a real one.
  std::unique_ptr<sim::PtyServer> device;
  if (HasOption(commandLine, "simulate")) {
    std::string error;
    device = sim::StartDemoDevice(&error);
    if (!device) {
      std::fprintf(stderr, "updater: simulated device: %s\n", error.c_str());
      return 1;
    }
    setup.resolvePort = [path = device->SlavePath()](unsigned index) {
      return index == 0 ? path : ComPortDevice(index + 1);
    };
  }

  TMainFich window(std::move(setup));
  // --tick-only (hidden): steps on the 10 ms tick only, for the benchmark's comparison.
  if (HasOption(commandLine, "tick-only")) window.Sequencer().SetStepOnArrival(false);
  window.show();

  // --start: presses START once the window is up, as the demo does.
  if (HasOption(commandLine, "start")) {
    QTimer::singleShot(100, &window, [&window] { window.Sequencer().StartClick(); });
  }
  // --screenshot=FILE [--screenshot-delay=MS]: saves a picture of the window after the delay
  // (500 ms by default), then closes it (for the documentation).
  if (const auto file = OptionValue(commandLine, "screenshot")) {
    const int delay =
        std::atoi(OptionValue(commandLine, "screenshot-delay").value_or("500").c_str());
    QTimer::singleShot(delay, &window, [&window, path = QString::fromLocal8Bit(*file)] {
      window.grab().save(path);
      window.close();
    });
  }
  // --exit-after-first-tick (hidden): the first tick is the first text in the status log.
  if (HasOption(commandLine, "exit-after-first-tick")) {
    if (auto* log = window.findChild<QPlainTextEdit*>()) {
      QObject::connect(log, &QPlainTextEdit::textChanged, &window, [log] {
        if (log->document()->isEmpty()) return;
        std::fputs("first tick\n", stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    }
  }
  return app.exec();
}
