/*
 * Gathers the facts of each run from the sequencer's callbacks into facts_, formats timestamped
 * record lines on the calling thread and queues the disk work (record file, trace chunks,
 * data-file hashing) on writer_. RunStarted resets the per-run state and opens a new record file.
 * The later callbacks check Running(), so outside a run they leave facts_ and the record alone and
 * at most feed the trace or the current line. LineOffered, LineTaken and LineDone track the
 * current line, which feeds component timing and the line an error is blamed on. RunEnded settles
 * the outcome from errorAt_ and stopCause_, queues a second hash of each disk file and drops
 * record_, while lastRecord_ keeps the file for RecordPath.
 */
#include "record/runobserver.h"

#include <QFileInfo>

#include "cmdline/programcommandline.h"
#include "managers/text.h"
#include "record/recordtext.h"

namespace {

using Clock = std::chrono::steady_clock;

// Roots a relative path at the current directory, going through the local 8-bit encoding both
// ways, so the duplicate check in DataFileRead and the record compare full paths.
std::string AbsolutePath(const std::string& path) {
  return QFileInfo(QString::fromLocal8Bit(path)).absoluteFilePath().toLocal8Bit().toStdString();
}

}  // namespace

RunObserver::RunObserver(const RecordOptions& options, Warning warn)
    : folder_(::RecordFolder(options)), warn_(std::move(warn)) {
  // An empty traceFile means no trace: trace_ stays null and every trace_ call below is guarded by
  // that.
  if (!options.traceFile.empty()) {
    // The trace has its own warned flag, so a failing trace and a failing record each give one
    // warning of their own.
    trace_ = std::make_unique<TraceWriter>(writer_, options.traceFile, Complaint(&traceWarned_));
  }
}

RunObserver::~RunObserver() {
  // Finish hands over the trace's buffered text and drains the writer while trace_ and record_
  // still exist; both are then released in the body, before any member is destroyed.
  Finish();
  trace_.reset();
  record_.reset();
}

void RunObserver::StopCause(RunOutcome outcome, std::string message) {
  // A later call replaces an earlier cause; RunEnded reads it only for a Stopped end but clears it
  // at every end.
  stopCause_.emplace(outcome, std::move(message));
}

void RunObserver::Finish() {
  // The flush must come before Drain, otherwise the trace text still buffered here would not be
  // among what Drain waits for.
  if (trace_) trace_->Flush();
  writer_.Drain();
}

std::string RunObserver::RecordPath() {
  // Null until a run with records on has started.
  if (!lastRecord_) return {};
  // Drained first so that the path reported is the one the writer actually created, not one still
  // queued.
  writer_.Drain();
  return lastRecord_->WrittenPath();
}

WriterFile::FailureHandler RunObserver::Complaint(bool* warned) {
  // Runs on the writer thread and only posts; the warned flag is read and set inside the posted
  // job on the GUI thread, so the flag needs no lock.
  return [this, warned](const std::string& problem) {
    // The dispatcher drops calls once it is gone, and it goes with this object.
    dispatcher_.Post([this, warned, problem] {
      // Only the first failure of each kind reaches warn_; the flags are never reset, so later
      // failures stay silent for the observer's whole life.
      if (*warned) return;
      *warned = true;
      if (warn_) warn_(problem);
    });
  };
}

int64_t RunObserver::MsSinceStart(TimePoint at) const {
  // Truncates toward zero; for example a point 1.5 s after RunStarted gives 1500.
  return std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count();
}

void RunObserver::Record(std::string_view tag, std::string_view text, TimePoint at) {
  // record_ is null when records are off and after RunEnded, so nothing is written outside a run.
  if (record_ && Running()) record_->Append(RecordLine(MsSinceStart(at), tag, text));
}

// A linear search by name keeps components in the order first met, which ComponentsSummary's
// grouping follows; an unknown name is appended with default facts. The reference lasts only until
// the next new name, since push_back may reallocate.
ComponentFacts& RunObserver::Component(const std::string& name) {
  for (ComponentFacts& component : facts_.components) {
    if (component.component == name) return component;
  }
  facts_.components.push_back({});
  facts_.components.back().component = name;
  return facts_.components.back();
}

void RunObserver::RunStarted(const RunSetup& setup) {
  // Taken once so the record's times and the trace's origin start from the same instant.
  const TimePoint now = Clock::now();
  // Wiping the facts also clears ended, so Running() becomes true from here on.
  facts_ = RunFacts{};
  facts_.started = true;
  facts_.version = ProjectVersion();
  // With no name set, port number 3 gives "COM3".
  facts_.port = portName_.empty() ? "COM" + std::to_string(setup.portNumber) : portName_;
  facts_.autoMode = setup.autoMode;
  facts_.selection = setup.selection;
  facts_.slow = setup.slow;
  facts_.folder = setup.programFolder;
  facts_.update = setup.update;
  // A script inside an update package keeps its given path; a folder script is made absolute.
  facts_.script = setup.update ? setup.scriptPath : AbsolutePath(setup.scriptPath);
  facts_.startedAt = std::chrono::system_clock::now();
  start_ = now;
  lineNumber_ = 0;
  lineText_.clear();
  // Per-line and error state of the previous run must not leak into this run's outcome or error
  // line.
  lineFacts_ = {};
  errorAt_.reset();
  if (!folder_.empty()) {
    record_ =
        WriterFile::Create(writer_, folder_ + "/" + RecordFileName(facts_.startedAt, facts_.port),
                           WriterFile::Mode::Unique, Complaint(&recordWarned_));
    // The header is queued before any line, so it opens the file.
    record_->Append(RecordHeader(facts_));
    // lastRecord_ outlives RunEnded's reset of record_, for RecordPath.
    lastRecord_ = record_;
  }
  if (trace_) trace_->RunStarted(facts_, now);
}

void RunObserver::StatusLine(const std::string& line) {
  Record("log", line, Clock::now());
}

void RunObserver::DeviceIdentified(const std::string& id, const std::string& bootChecksum) {
  // Identifiers land in the facts only during a run.
  if (!Running()) return;
  facts_.deviceId = id;
  facts_.bootChecksum = bootChecksum;
}

void RunObserver::KeyboardIdentified(const std::string& id) {
  if (Running()) facts_.keyboardId = id;
}

void RunObserver::PromsIdentified(const std::string& ids) {
  if (Running()) facts_.promIds = ids;
}

void RunObserver::LineOffered(int number, const std::string& line) {
  // Not guarded by Running(): the offered line is only noted, and LineTaken decides whether it
  // counts.
  lineNumber_ = number;
  lineText_ = line;
}

void RunObserver::LineTaken() {
  if (!Running()) return;
  const TimePoint now = Clock::now();
  lineStart_ = now;
  // The line's component and version are what VersionRead compares against and LineDone times.
  lineFacts_ = ReadLineFacts(lineText_);
  // Number 0 (no line, or SYN and FI) is taken but leaves no record line.
  if (lineNumber_ > 0) Record("line", std::to_string(lineNumber_) + ": " + lineText_, now);
  if (!lineFacts_.component.empty()) Component(lineFacts_.component);  // met here first
}

// Every file the run writes is read before its first command and told here: hashed once.
void RunObserver::DataFileRead(const std::string& readAt, FileSource source) {
  if (!Running()) return;
  const TimePoint at = Clock::now();
  const std::string path = AbsolutePath(readAt);
  // Compared as absolute paths, so the same file read under two spellings is listed once, with the
  // source of its first read.
  for (const LoadedFile& file : facts_.files) {
    if (file.path == path) return;  // listed and hashed once
  }
  // The report later waits on this future; it is listed now, in read order, before the writer
  // thread has hashed anything.
  auto promise = std::make_shared<std::promise<FileDigest>>();
  facts_.files.push_back({path, promise->get_future().share(), source});
  // A package's file is what the verified manifest says; nothing of it is on disk.
  std::optional<FileDigest> held;
  // A package path is looked up by what follows the package folder: if Folder() is "/pkg/",
  // "/pkg/a.bin" looks up "a.bin".
  if (facts_.update && path.starts_with(facts_.update->Folder())) {
    const auto file = facts_.update->files.find(path.substr(facts_.update->Folder().size()));
    held.emplace();
    // A file absent from the manifest is kept as unread with an error instead of being hashed from
    // disk.
    held->read = file != facts_.update->files.end();
    if (held->read) {
      held->size = static_cast<int64_t>(file->second.text.size());
      held->sha256 = file->second.sha256;
    } else {
      held->error = "not in the package";
    }
  }
  // The shared record pointer keeps the file alive for this job even if RunEnded resets record_
  // first; ms is the read time, not the time of hashing.
  writer_.Post([promise, path, held, source, record = Running() ? record_ : nullptr,
                ms = MsSinceStart(at)] {
    const FileDigest digest = held ? *held : DigestFile(path);
    // Set before the record line so that a waiting report is released as soon as the digest
    // exists.
    promise->set_value(digest);
    if (record) {
      record->AppendHere(RecordLine(ms, "file", FileText(path, digest) + " (" +
                                                    std::string(SourceText(source)) + ")"));
    }
  });
}

void RunObserver::LineDone(const std::string&) {
  // Only lines that name a component are timed.
  if (!Running() || lineFacts_.component.empty()) return;
  ComponentFacts& component = Component(lineFacts_.component);
  // Time from LineTaken to LineDone accumulates per component: a line taking 2.25 s adds 2.25 to
  // its component.
  component.seconds += std::chrono::duration<double>(Clock::now() - lineStart_).count();
}

void RunObserver::ScriptLoaded(const std::vector<std::string>& lines, int commands) {
  if (!Running()) return;
  facts_.scriptCommands = commands;
  for (const std::string& line : lines) {
    // Registers every component the script names, in script order, so components the run never
    // reaches still appear with their default facts.
    const LineFacts read = ReadLineFacts(Trim(line));
    if (!read.component.empty()) Component(read.component);  // untouched until the run says
  }
}

void RunObserver::ComponentReached(char selector, ComponentStep step, const std::string& text) {
  if (!Running()) return;
  const TimePoint now = Clock::now();
  // kBootComponent is counted under "boot", kNoComponent under "general".
  ComponentFacts& component = Component(selector == kBootComponent ? std::string("boot")
                                        : selector == kNoComponent ? std::string("general")
                                                                   : ComponentName(selector));
  const ComponentState before = component.state;
  // True while nothing has been written to the component in this run; only then may a version
  // write set its state.
  const bool unchanged = before == ComponentState::Untouched ||
                         before == ComponentState::VersionMatched;
  switch (step) {
    case ComponentStep::WriteAsked:
      // One saved state only: a refused write restores the state of the component whose write was
      // asked last.
      stateBeforeWrite_ = before;
      component.state = ComponentState::Partial;
      break;
    case ComponentStep::WriteRefused: component.state = stateBeforeWrite_; break;
    case ComponentStep::EraseBegun:
    case ComponentStep::UploadBegun:
    case ComponentStep::UploadDone: component.state = ComponentState::Partial; break;
    case ComponentStep::Erased: component.state = ComponentState::Erased; break;
    case ComponentStep::Verified: component.state = ComponentState::Written; break;
    case ComponentStep::VersionRead: {
      component.versionRead = text;
      // Compared with the version of the line taken last; a match upgrades only an Untouched
      // component, so a partly written one keeps its state.
      const bool matched = text == lineFacts_.version;
      if (matched && before == ComponentState::Untouched) {
        component.state = ComponentState::VersionMatched;
      }
      Record("version",
             component.component + " read " + text +
                 (matched ? ", as the script has it" : ", the script has " + lineFacts_.version),
             now);
      break;
    }
    case ComponentStep::VersionWritten:
      component.versionWritten = text;
      if (unchanged) component.state = ComponentState::VersionWritten;
      Record("version", component.component + " written " + text, now);
      break;
  }
  // A state line only on change: for example, UploadBegun on a component already Partial records
  // nothing.
  if (component.state != before) {
    Record("state", component.component + " " + std::string(StateName(component.state)), now);
  }
}

void RunObserver::ComponentSkipped(int32_t component, SkipReason reason, int lines) {
  if (!Running() || lines == 0) return;  // a component the script does not touch
  ComponentFacts& facts = Component(ComponentName(component));
  // A component already touched in this run keeps its state, but the skip is still recorded.
  if (facts.state == ComponentState::Untouched || facts.state == ComponentState::VersionMatched) {
    facts.state = ComponentState::Skipped;
    facts.skipped = reason;
  }
  Record("skip",
         facts.component +
             (reason == SkipReason::Manual ? " (Manual: not ticked), "
                                           : " (Auto: version matched), ") +
             std::to_string(lines) + (lines == 1 ? " line" : " lines") + " left out",
         Clock::now());
}

void RunObserver::ErrorReported(const std::string& message) {
  if (!Running()) return;
  // RunEnded uses this both to turn a stop into an Error and to end the run's duration at the
  // error rather than at the stop.
  errorAt_ = Clock::now();
  facts_.error = message;
  facts_.errorLine = lineNumber_;
  facts_.errorText = lineText_;
  // Hands the trace up to the error over to the writer now.
  if (trace_) trace_->Flush();
}

void RunObserver::RunEnded(RunEndKind kind) {
  if (!Running()) return;
  const TimePoint now = Clock::now();
  switch (kind) {
    case RunEndKind::Completed: facts_.outcome = RunOutcome::Completed; break;
    case RunEndKind::Failed: facts_.outcome = RunOutcome::Error; break;
    case RunEndKind::Stopped:
      // Precedence: a reported error beats the owner's stop cause, which beats a plain stop.
      if (errorAt_) {
        facts_.outcome = RunOutcome::Error;  // stopped before its error box was shown
      } else if (stopCause_) {
        facts_.outcome = stopCause_->first;
        if (!stopCause_->second.empty()) {
          facts_.error = stopCause_->second;
          facts_.errorLine = lineNumber_;
          facts_.errorText = lineText_;
        }
      } else {
        facts_.outcome = RunOutcome::Stopped;
      }
      break;
  }
  // Cleared at every end, so a cause set during one run never carries into the next.
  stopCause_.reset();
  // For a run that errors at 12.4 s and is stopped at 15 s, the duration is 12.4.
  facts_.seconds = std::chrono::duration<double>(errorAt_.value_or(now) - start_).count();
  Record("outcome", OutcomeName(facts_.outcome), now);
  // Set after the outcome line, because Record writes nothing once Running() is false.
  facts_.ended = true;
  if (record_) {
    // Hashed again: a file changed during the run is no longer what the record's hash says the
    // run wrote, which is what it read before its first command.
    for (const LoadedFile& file : facts_.files) {
      if (facts_.update) break;  // held in memory: nothing on disk to change
      writer_.Post([first = file.digest, path = file.path, record = record_,
                    ms = MsSinceStart(now)] {
        const FileDigest now = DigestFile(path);
        // get() waits for the first hash if it has not been set yet; a file that could not be read
        // the first time is not compared.
        if (first.get().read && now.sha256 != first.get().sha256) {
          record->AppendHere(RecordLine(ms, "changed",
                                        path + " changed on disk during the run; the run wrote "
                                               "what it had read before"));
        }
      });
    }
    // The summary goes in once outcome, duration and ended are settled.
    record_->Append(RecordSummary(facts_));
    record_.reset();  // the queued jobs hold it until they have run
  }
  if (trace_) trace_->Flush();
}

void RunObserver::TextSent(const std::string& text, TimePoint at) {
  // Traffic is traced whether or not a run is in progress.
  if (trace_) trace_->Sent(text, at);
}

void RunObserver::TextReceived(const std::string& piece, TimePoint at) {
  if (trace_) trace_->Received(piece, at);
}

void RunObserver::PortEvent(const LinkEvent& event) {
  // Traced before the Running() check, so port events between runs still reach the trace.
  if (trace_) trace_->Port(event);
  if (!Running()) return;
  switch (event.kind) {
    case LinkEvent::Opened:
      facts_.device = event.device;
      Record("port", "opened " + event.device + " at " + std::to_string(event.speed) + " bit/s",
             event.at);
      break;
    case LinkEvent::OpenFailed:
      facts_.device = event.device;
      Record("port", "cannot open " + event.device + ": " + event.reason, event.at);
      break;
    // Names the device remembered from the last Opened or OpenFailed.
    case LinkEvent::Lost: Record("port", facts_.device + " went away", event.at); break;
    case LinkEvent::Closed:
    // These go to the trace only.
    case LinkEvent::SpeedChanged: break;
  }
}
