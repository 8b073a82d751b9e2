#pragma once
// The facts of one run as the records, the report and the summary of a run give them.

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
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
  FileSource source = FileSource::DataFolder;  // which rule found it
};

// "found in the data folder", "found beside the script", "in the update package".
std::string_view SourceText(FileSource source);

// What a component holds after a run, as far as the device's answers prove it.
enum class ComponentState : uint8_t {
  Untouched,       // nothing that changes it was sent (or the device refused it with "I")
  Skipped,         // its lines were left out: Manual's tick, or Auto's matching version
  Erased,          // the device confirmed the erase and nothing was written yet
  Partial,         // an erase or an upload began and was not confirmed: neither old nor new
  Written,         // the upload and its checksum (the effect file's end record) confirmed
  VersionMatched,  // its version was read and is the script's; nothing else was done to it
  VersionWritten,  // a version was written and nothing else was done to it
};

// "untouched", "skipped", "erased", "partial", "written", "version-matched", "version-written".
std::string_view StateName(ComponentState state);

// What a run did to one component (see ComponentName).
struct ComponentFacts {
  std::string component;
  ComponentState state = ComponentState::Untouched;
  std::optional<SkipReason> skipped;          // Skipped: why
  std::optional<std::string> versionRead;     // what the device answered to "T"
  std::optional<std::string> versionWritten;  // what "V" or "UV" wrote
  double seconds = 0;                         // spent on its lines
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
  std::shared_ptr<const HeldUpdate> update;  // the update package played; none: a folder
  std::string folder;                      // where data files are looked up
  std::string script;                      // absolute
  std::vector<LoadedFile> files;           // in the order first loaded, each once
  std::string deviceId;                    // "0417"; empty when not read
  std::string bootChecksum;                // "0A1B"
  std::string keyboardId;                  // "5A"
  std::string promIds;                     // as the log shows them
  // Every component the script names, in the order of its first line, and any other the run met.
  std::vector<ComponentFacts> components;
  int scriptCommands = -1;  // lines of the script that a manager takes; -1 when it was not read
  RunOutcome outcome = RunOutcome::Stopped;
  std::string error;      // empty when none
  int errorLine = 0;      // the script line the error came from; 0 when none
  std::string errorText;  // that line's text ("SYN" or "FI" for the handshake and the finish)
  std::chrono::system_clock::time_point startedAt;
  double seconds = 0;  // from the start to the end (the error, when there was one)
};
