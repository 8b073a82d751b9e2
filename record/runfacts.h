#pragma once
// The facts of one run as the records, the report and the summary of a run give them.

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/filedigest.h"
#include "sequencer/runlistener.h"

enum class RunOutcome : uint8_t { Completed, Error, Stopped, Timeout, Interrupted };

// "completed", "error", "stopped", "timeout", "interrupted".
std::string_view OutcomeName(RunOutcome outcome);

// A data file a run loads. Its digest is computed off the GUI thread; get() waits for it.
struct LoadedFile {
  std::string path;  // absolute
  std::shared_future<FileDigest> digest;
};

// What a run did to one component (see ComponentName).
struct ComponentFacts {
  std::string component;
  bool written = false;  // a data file was programmed into it
  std::optional<SkipReason> skipped;
  std::optional<std::string> versionRead;     // what the device answered to "T"
  std::optional<std::string> versionWritten;  // what "V" or "UV" wrote
  bool versionMatched = false;                // the version read was the script's
  double seconds = 0;                         // spent on its lines

  // "written" (data programmed), otherwise "skipped" (its lines left out), "version" (a version
  // written, or read and found different), "verified" (only read, and the script's).
  std::string_view Action() const;
};

struct RunFacts {
  bool started = false;  // false until a run has started
  bool ended = false;
  std::string version;  // of the program
  std::string port;     // "COM1", or the device path the program was given instead
  std::string device;   // the device the link opened or tried to open; empty when none
  bool autoMode = false;
  ComponentSelection selection;  // Manual's ticks
  bool slow = false;
  std::string folder;                      // where data files are looked up
  std::string script;                      // absolute
  std::vector<LoadedFile> files;           // in the order first loaded, each once
  std::string deviceId;                    // "0417"; empty when not read
  std::string bootChecksum;                // "0A1B"
  std::string keyboardId;                  // "5A"
  std::string promIds;                     // as the log shows them
  std::vector<ComponentFacts> components;  // in the order the run first met them
  RunOutcome outcome = RunOutcome::Stopped;
  std::string error;      // empty when none
  int errorLine = 0;      // the script line the error came from; 0 when none
  std::string errorText;  // that line's text ("SYN" or "FI" for the handshake and the finish)
  std::chrono::system_clock::time_point startedAt;
  double seconds = 0;  // from the start to the end (the error, when there was one)
};
