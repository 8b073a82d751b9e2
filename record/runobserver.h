#pragma once
// RunObserver: keeps the account of the runs of one run sequencer. It listens to the sequencer
// (RunListener) and gathers the facts of each run (RunFacts, for the report), writes a run record
// of each run in the record folder (one file per run, line by line as the run goes) and, when
// asked, the wire trace of every run into one file.
//
// Everything that touches a disk (creating folders and files, writing, hashing the data files a
// run loads) happens on a writer thread of its own; the GUI thread only formats lines and queues
// them. A folder or file that cannot be written costs one warning and never the run.
//
// Create, use and destroy it on the GUI thread, which must run a Qt event loop for the warnings.
// The sequencer must stop calling it (SetListener(nullptr), or be gone) before it is destroyed.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "link/guidispatcher.h"
#include "record/linefacts.h"
#include "record/recordoptions.h"
#include "record/runfacts.h"
#include "record/tracewriter.h"
#include "record/writerfile.h"
#include "record/writerthread.h"
#include "sequencer/runlistener.h"

class RunObserver final : public RunListener {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // A record or trace file that cannot be written; called on the GUI thread, once for records and
  // once for the trace.
  using Warning = std::function<void(const std::string& problem)>;

  RunObserver(const RecordOptions& options, Warning warn);
  // Hands over the trace's last lines and waits until everything is written.
  ~RunObserver() override;
  RunObserver(const RunObserver&) = delete;
  RunObserver& operator=(const RunObserver&) = delete;

  // The port as records and reports name it, when the program was given a device instead of a
  // COM number (updater-cli --port PATH); otherwise "COM" and the number.
  void SetPortName(std::string name) { portName_ = std::move(name); }
  // The owner is about to stop the run for a reason of its own (a time-out, a signal, a port that
  // cannot be opened): unless the run has reported an error, it ends with this outcome, and with
  // `message` as its error when not empty.
  void StopCause(RunOutcome outcome, std::string message);
  // Hands over the trace's lines and waits until everything handed over so far is written and
  // every data file hashed.
  void Finish();
  // Gives the warnings of the files written so far now, rather than from the event loop: a
  // program that ends its output with an error line says them before it.
  void DeliverWarnings() { dispatcher_.RunPending(); }

  // The run in progress, or the last one (started is false before the first).
  const RunFacts& LastRun() const { return facts_; }
  // Where run records go; empty when they are off.
  const std::string& RecordFolder() const { return folder_; }
  // The record of the last run that started, once it is written (waits for the writer); empty
  // when records are off or it could not be created.
  std::string RecordPath();

  // RunListener.
  void RunStarted(const RunSetup& setup) override;
  void StatusLine(const std::string& line) override;
  void DeviceAnswered() override {}  // the identifiers that follow are what a record keeps
  void DeviceIdentified(const std::string& id, const std::string& bootChecksum) override;
  void KeyboardIdentified(const std::string& id) override;
  void PromsIdentified(const std::string& ids) override;
  void ScriptLoaded(const std::vector<std::string>& lines, int commands) override;
  // Hashed as read before the first command, and again at the end: a file changed on disk
  // meanwhile is named in the record (the run wrote what it had read).
  void DataFileRead(const std::string& path, FileSource source) override;
  // A component's state comes from the steps the device confirmed, and from its skipped lines.
  void ComponentReached(char component, ComponentStep step, const std::string& text) override;
  void LineOffered(int number, const std::string& line) override;
  void LineTaken() override;
  void LineDone(const std::string& versionRead) override;
  void ComponentSkipped(int32_t component, SkipReason reason, int lines) override;
  void ErrorReported(const std::string& message) override;
  void RunEnded(RunEndKind kind) override;
  void TextSent(const std::string& text, TimePoint at) override;
  void TextReceived(const std::string& piece, TimePoint at) override;
  void PortEvent(const LinkEvent& event) override;

 private:
  bool Running() const { return facts_.started && !facts_.ended; }
  void Record(std::string_view tag, std::string_view text, TimePoint at);
  int64_t MsSinceStart(TimePoint at) const;
  ComponentFacts& Component(const std::string& name);
  // The handler a writer file calls on the writer thread; the warning comes on the GUI thread.
  WriterFile::FailureHandler Complaint(bool* warned);

  const std::string folder_;
  const Warning warn_;
  std::string portName_;
  std::optional<std::pair<RunOutcome, std::string>> stopCause_;

  RunFacts facts_;
  TimePoint start_{};
  int lineNumber_ = 0;     // of the line last offered; 0 for none or SYN and FI
  std::string lineText_;   // that line
  LineFacts lineFacts_;    // of the line taken last
  TimePoint lineStart_{};  // when it was taken
  std::optional<TimePoint> errorAt_;
  ComponentState stateBeforeWrite_{};  // of the component whose write was asked last
  bool recordWarned_ = false;
  bool traceWarned_ = false;

  QObject context_;  // the GUI thread's, for the warnings
  QtGuiDispatcher dispatcher_{&context_};
  std::shared_ptr<WriterFile> record_;      // of the run in progress
  std::shared_ptr<WriterFile> lastRecord_;  // of the last run that started
  std::unique_ptr<TraceWriter> trace_;
  // Last, so that it is destroyed first: it finishes its jobs while what they use still exists.
  WriterThread writer_;
};
