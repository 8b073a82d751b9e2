#pragma once
// The command line of updater, the operator window:
//   updater [options] [SCRIPT]
//   updater --package FILE.upd [--trust KEY.pub]... [--allow-unsigned] [options]
// START runs SCRIPT, or "script.ini" from the data folder (the program's own folder, or the
// one --folder names); with --package (or a SCRIPT named *.upd), the update package, verified
// as the window opens. Qt's own options (-platform NAME, -style NAME, ...) are let through for
// QApplication, which takes them out of the arguments it is given.

#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cmdline/expected.h"
#include "record/recordoptions.h"

struct CommandLine {
  // The first argument that is no option, unchanged (a relative path is taken against the
  // working directory when the run loads it).
  std::optional<std::string> script;
  std::string folder;  // --folder, absolute with its trailing separator; empty when not given
  std::optional<std::string> package;  // --package, or a SCRIPT named *.upd
  std::vector<std::string> trust;      // --trust: key files trusted besides the key folders'
  bool allowUnsigned = false;          // --allow-unsigned, for the --package only
  bool simulate = false;
  bool start = false;
  RecordOptions record;  // --record-dir, --no-record, --trace
  std::optional<std::string> historyDb;  // --history-db: the run history's database
  std::optional<std::string> screenshot;
  int screenshotDelayMs = 500;
  // Hidden, for the benchmark and the tests.
  bool tickOnly = false;
  bool exitAfterFirstTick = false;
  bool exitAfterRun = false;
  uint32_t clockRate = 1;  // the run's clock this many times faster (cmdline/clockrate.h)
};

// Reads the command line, the program's name first. Gives it, or the status to end the program
// with at once: 0 after --help or --version, 2 after bad usage (the text printed on standard
// output or error). Needs no QApplication, so that none of these needs a display.
Expected<CommandLine, int> ReadCommandLine(const QStringList& arguments);
