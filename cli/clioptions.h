#pragma once
// The command line of updater-cli:
//   updater-cli [options] [SCRIPT]              a run
//   updater-cli --check [--folder DIR] [SCRIPT]  the problems a run would meet; no port
//   updater-cli --list-ports                     which device each COM number opens

#include <QStringList>

#include <optional>
#include <string>
#include <variant>

#include "app/operatorpanel.h"
#include "record/recordoptions.h"

struct CliOptions {
  unsigned portNumber = 1;              // COM number, mapped as the Port menu maps it
  std::optional<std::string> portPath;  // a device path given instead of a number
  bool slow = false;
  bool autoMode = false;  // Mode Auto; otherwise Manual with `selection`
  ComponentSelection selection;
  bool readId = false;                   // run "readid.ini" from the working directory
  bool simulate = false;                 // the port is the simulated device
  std::optional<double> timeoutSeconds;  // stop the run after this long
  std::optional<std::string> script;
  std::string folder;      // --folder, absolute with its trailing separator; empty when not given
  bool tickOnly = false;   // hidden: step on the 10 ms tick only, for the benchmark
  bool check = false;      // check the script and its files instead of running it; no port
  bool listPorts = false;  // list COM 1 to 16 instead of running
  RecordOptions record;    // the run record, the wire trace
  std::optional<std::string> reportFile;  // the JSON report, written at every exit
};

// Reads the command line, the program's name first. Gives the options, or the status to end the
// program with at once: 0 after --help or --version, 2 after bad usage (an unknown option, a
// missing or bad value, more than one script, --auto together with --skip, --simulate together
// with a port path, --check or --list-ports together with an option of a run, --record-dir with
// --no-record), the text printed on standard output or error.
std::variant<CliOptions, int> ReadCliOptions(const QStringList& arguments);
