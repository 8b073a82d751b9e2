// updater [--option ...] [SCRIPT]: the operator window. START runs SCRIPT, or "script.ini" from
// the program's folder when none is given. Options begin with "--"; unknown ones are ignored.

#include <QApplication>
#include <QTimer>

#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/mainwindow.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);  // takes Qt's own options (-platform ...) out of argv

  std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine commandLine = ParseCommandLine(args);

  SequencerSetup setup;
  setup.programFolder = QCoreApplication::applicationDirPath().toLocal8Bit().toStdString() + "/";
  setup.scriptArgument = commandLine.script;

  TMainFich window(std::move(setup));
  window.show();

  // --screenshot=FILE: saves a picture of the window once it is up, then closes it (for docs).
  if (const auto file = OptionValue(commandLine, "screenshot")) {
    QTimer::singleShot(500, &window, [&window, path = QString::fromLocal8Bit(*file)] {
      window.grab().save(path);
      window.close();
    });
  }
  return app.exec();
}
