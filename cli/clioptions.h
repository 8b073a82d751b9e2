#pragma once
// The command line of updater-cli:
//   updater-cli [options] [SCRIPT]              a run
//   updater-cli --port A --port B ... [options] [SCRIPT]   the same run on several ports at once
//                                                          (--ports 1-4,7 for COM numbers)
//   updater-cli --check [--folder DIR] [SCRIPT]  the problems a run would meet; no port
//   updater-cli --list-ports                     which device each COM number opens
//   updater-cli --history ... | --history-import DIR   the run history (historyoptions.h)

#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/historyoptions.h"
#include "cmdline/expected.h"
#include "record/recordoptions.h"
#include "sequencer/operatorpanel.h"

struct CliOptions {
  unsigned portNumber = 1;              // COM number, mapped as the Port menu maps it
  std::optional<std::string> portPath;  // a device path given instead of a number
  bool forcePort = false;               // open the port even when another process holds it open
  bool slow = false;
  bool autoMode = false;  // Mode Auto; otherwise Manual with `selection`
  ComponentSelection selection;
  bool readId = false;                   // run "readid.ini" from the working directory
  bool simulate = false;                 // the port is the simulated device
  std::optional<double> timeoutSeconds;  // stop the run after this long
  std::optional<std::string> script;
  std::optional<std::string> package;  // an update package (--package, or a SCRIPT ending .upd)
  std::vector<std::string> trust;      // --trust: public key files trusted besides the folders'
  bool allowUnsigned = false;          // an unsigned package runs, with a warning
  std::string folder;      // --folder, absolute with its trailing separator; empty when not given
  bool tickOnly = false;   // hidden: step on the 10 ms tick only, for the benchmark
  uint32_t clockRate = 1;  // hidden: the run's clock this many times faster (cmdline/clockrate.h)
  bool check = false;      // check the script and its files instead of running it; no port
  bool listPorts = false;  // list COM 1 to 16 instead of running
  RecordOptions record;    // the run record, the wire trace
  std::optional<std::string> reportFile;  // the JSON report, written at every exit
  // Station: the ports of a run on several ports at once, each as given ("3", "/dev/ttyUSB0"),
  // in the order given; empty for a run on one port (portNumber, portPath).
  std::vector<std::string> stationPorts;
  bool loop = false;  // after each run, wait for the next device and run again, until stopped
  bool stationChild = false;  // hidden: run for a station, speaking its channel on stdout
  std::optional<std::string> historyDb;  // --history-db: the run history's database
  HistoryCommand history;                // --history or --history-import instead of a run
  // The station page (pageserve.h): where it listens, "[ADDR:]PORT", and the token file it
  // needs beyond this computer.
  std::optional<std::string> serve;
  std::optional<std::string> serveToken;
};

// How output names a port: "COM3" for a number, the path itself for a device path.
std::string PortLabel(const std::string& port);

// The trace file of a station's port `port` (as given to --port) when the operator asked for
// `file`: the port in its name ("trace.txt" for /dev/pts/3 becomes "trace-dev-pts-3.txt").
std::string StationTraceFile(const std::string& file, const std::string& port);

// The options of a run on one of the station's ports, as a child's command line: everything the
// operator chose but the ports and the report, then "--port PORT"; its trace file is
// StationTraceFile().
QStringList StationChildArguments(const CliOptions& options, const std::string& port);

// Reads the command line, the program's name first. Gives the options, or the status to end the
// program with at once: 0 after --help or --version, 2 after bad usage (an unknown option, a
// missing or bad value, more than one script, --auto together with --skip, --simulate together
// with a port path, --check or --list-ports together with an option of a run, --record-dir with
// --no-record, a port given twice, a bad --ports list, --simulate with several ports, a package
// together with a script, --folder or --read-id, --trust or --allow-unsigned without one,
// --history or --history-import with an option of a run or a script, a question's option without
// --history, a --history-db holding a password), the text printed on standard output or error.
Expected<CliOptions, int> ReadCliOptions(const QStringList& arguments);
