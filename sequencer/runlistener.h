#pragma once
// What the run sequencer tells whoever keeps an account of its runs (the run records, the
// report, the wire trace): the facts it sees as a run goes, and the texts the link hands over.
// Every call comes on the GUI thread, from within a sequencer step or a link notification, and
// must return quickly: no disk access, no waiting.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/comthreaddrv.h"
#include "managers/managerfact.h"
#include "sequencer/heldupdate.h"
#include "sequencer/operatorpanel.h"

// The choices a run starts with, as the sequencer reads them when START is pressed.
struct RunSetup {
  std::string scriptPath;     // as the run loads it (relative to the working directory or not)
  std::string programFolder;  // where data files are looked up, with its trailing separator
  unsigned portNumber = 1;    // the COM number the link is asked to open
  bool autoMode = false;      // Auto; otherwise Manual with `selection`
  ComponentSelection selection;
  bool slow = false;
  std::shared_ptr<const HeldUpdate> update;  // the update package played; none: a folder
};

// What the log says before "Program operation completed" when the script held no command:
// people run such a script to read a device's identifiers, and it must not pass for an update.
constexpr std::string_view kNothingWritten =
    "the script holds no command: the device was identified, nothing was written";

// Where a run found a data file its script names.
enum class FileSource : uint8_t {
  DataFolder,    // behind the data folder, as the script names it
  BesideScript,  // not in the data folder, but beside the script named with its path
  Package,       // in the update package played
};

enum class RunEndKind : uint8_t {
  Completed,  // "Program operation completed"
  Failed,     // an error was reported (the error box is about to be shown)
  Stopped,    // the operator (or the program's owner) stopped the run
};

enum class SkipReason : uint8_t {
  Manual,  // unticked in the component selection dialog
  Auto,    // its version in the device already equals the script's
};

class RunListener {
 public:
  virtual ~RunListener() = default;

  // START or Read Id began a run; comes before anything else of that run.
  virtual void RunStarted(const RunSetup& setup) = 0;
  // The script was read: its lines as the file holds them, and how many of them a manager
  // takes (0: the run only calls and identifies the device). Comes before any line is offered.
  virtual void ScriptLoaded(const std::vector<std::string>& lines, int commands) = 0;
  // A data file the run will write was read whole, before the first command: the path it was
  // read at, and which rule found it; once per run.
  virtual void DataFileRead(const std::string& path, FileSource source) = 0;
  // A line was added to the status log.
  virtual void StatusLine(const std::string& line) = 0;

  // What the device confirmed, as the managers learnt it (the log's texts are the operator's
  // and say it in words).
  // The boot loader answered the call: a device is on the line.
  virtual void DeviceAnswered() = 0;
  // The device's identifier and boot checksum, four hex digits each, as the log shows them.
  virtual void DeviceIdentified(const std::string& id, const std::string& bootChecksum) = 0;
  // The keyboard controller's identification number.
  virtual void KeyboardIdentified(const std::string& id) = 0;
  // The PROMs' identifiers, as the log shows them.
  virtual void PromsIdentified(const std::string& ids) = 0;
  // `component` (managerfact.h) reached `step`; `text` is the version read or written.
  virtual void ComponentReached(char component, ComponentStep step, const std::string& text) = 0;
  // The sequencer offers a line to the managers: its 1-based number in the script file and the
  // trimmed text. Number 0 for the handshake's "SYN" and the closing "FI", which are no lines of
  // the script.
  virtual void LineOffered(int number, const std::string& line) = 0;
  // A manager took the line last offered.
  virtual void LineTaken() = 0;
  // The manager that took the line has carried it out. `versionRead` is the version the device
  // answered when the line read one ("T"), empty otherwise.
  virtual void LineDone(const std::string& versionRead) = 0;
  // The component's lines were rewritten to "NP"; `lines` counts them (0 when it had none).
  virtual void ComponentSkipped(int32_t component, SkipReason reason, int lines) = 0;
  // An error ends the run (a later one before the run's end replaces it).
  virtual void ErrorReported(const std::string& message) = 0;
  // Once per run, last.
  virtual void RunEnded(RunEndKind kind) = 0;

  // The link's side, also between runs: a text handed to the link to send, a piece taken from
  // it, what its worker did with the port. `at` is when the sequencer handled it.
  virtual void TextSent(const std::string& text, std::chrono::steady_clock::time_point at) = 0;
  virtual void TextReceived(const std::string& piece, std::chrono::steady_clock::time_point at) = 0;
  virtual void PortEvent(const LinkEvent& event) = 0;
};
