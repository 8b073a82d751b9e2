#pragma once
// The command line of updater-cli:
//   updater-cli [--port N|PATH] [--slow] [--auto | --skip LIST] [--read-id] [--simulate]
//               [--timeout SECONDS] [SCRIPT]
//   updater-cli --check [SCRIPT]

#include <optional>
#include <string>
#include <vector>

#include "app/operatorpanel.h"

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
  bool tickOnly = false;  // hidden: step on the 10 ms tick only, for the benchmark
  bool check = false;     // check the script and its files instead of running it; no port
};

extern const char* const kCliUsage;

// Reads the words after the program name. Gives nothing, with a message in `error`, for an
// unknown option, a missing or bad value, --auto together with --skip, or --check together with
// any option of a run.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string* error);
