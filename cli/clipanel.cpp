/*
 * CliPanel turns the sequencer's panel calls into terminal or station output. Each status line
 * passes a three-state gate: Idle drops it, HeldForPort keeps it in heldLines_, and Shown writes
 * it out. The order is RunStarting(), then PortKnown(), then RunOver(). A shown line first erases
 * the progress line on standard error, then goes to standard output, and then the bars are drawn
 * again under it. An error is only stored until PrintError() prints it. For a station child,
 * ShowStatusLine(), ShowError() and DrawProgress() send StationEvents on the channel instead.
 */
#include "cli/clipanel.h"

#ifdef _WIN32
#include <io.h>
// io.h gives the POSIX call a leading underscore; descriptor 2 is standard error on both
// platforms.
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <cstdio>

#include "cli/stationchannel.h"
#include "managers/text.h"

namespace {

// Fills the bar in proportion to its range: min 0, max 200, position 50 and width 20 give
// 50*20/200 = 5 '#' then 15 '.'. An empty or reversed range (span <= 0) draws all dots.
std::string Bar(const ProgressBar& bar, int width) {
  const int span = bar.max - bar.min;
  const int filled = span > 0 ? (bar.position - bar.min) * width / span : 0;
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

// Truncates to a whole percent: min 0, max 200 and position 50 give 25, and position 199 gives 99.
int Percent(const ProgressBar& bar) {
  const int span = bar.max - bar.min;
  return span > 0 ? (bar.position - bar.min) * 100 / span : 0;
}

}  // namespace

CliPanel::CliPanel(const CliOptions& options, std::function<void(int)> endRun)
    : options_(options), endRun_(std::move(endRun)), progressOnTerminal_(isatty(STDERR_FILENO)) {}

void CliPanel::ShowOperationBar(const ProgressBar& bar) {
  // An update that changes neither position nor max costs no terminal write and no station event.
  if (bar.position == operation_.position && bar.max == operation_.max) return;
  operation_ = bar;
  DrawProgress();
}

void CliPanel::ShowScriptBar(const ProgressBar& bar) {
  script_ = bar;
  DrawProgress();
}

void CliPanel::AppendLog(const std::string& line) {
  switch (logState_) {
    // Outside a run (before RunStarting() or after RunOver()) lines are dropped, so the idle look
    // never reaches the output.
    case LogState::Idle: return;
    case LogState::HeldForPort: heldLines_.push_back(line); return;
    case LogState::Shown: ShowStatusLine(line); return;
  }
}

void CliPanel::RunStarting() {
  logState_ = LogState::HeldForPort;
  // Drops what a previous run may have left held.
  heldLines_.clear();
}

void CliPanel::PortKnown(const std::string& portLine) {
  // Acts once per run; later calls from ShowError() or RunOver() find the state already Shown or
  // Idle and do nothing.
  if (logState_ != LogState::HeldForPort) return;
  logState_ = LogState::Shown;
  // An empty portLine means the port failed to open: only the held lines follow.
  if (!portLine.empty()) ShowStatusLine(portLine);
  for (const std::string& line : heldLines_) ShowStatusLine(line);
  heldLines_.clear();
}

void CliPanel::RunOver() {
  // Lets out what is still held, with no port line, before closing the gate.
  PortKnown({});
  logState_ = LogState::Idle;
}

void CliPanel::ShowStatusLine(const std::string& line) {
  if (options_.stationChild) {
    SendStationEvent(StationEvent::Of(StationEvent::Log, line));
  } else {
    // The status line must not land on the bar's line; the bars are drawn again below it
    // afterwards.
    ClearProgress();
    WriteStatusLine(line);
    DrawProgress();
  }
}

// A reader that went away (`updater-cli | head -1`) must not cost the device its update: once a
// write fails, the log goes on in the record alone.
void CliPanel::WriteStatusLine(const std::string& line) {
  if (!statusOutputOpen_) return;
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Either a failed flush or the stream's error flag closes the output for the rest of the
  // program.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    statusOutputOpen_ = false;
    std::clearerr(stdout);
  }
}

void CliPanel::ShowError(const std::string& message, const std::string& detail) {
  PortKnown({});  // the log's lines come before the error they led to
  lastError_ = WithDetail(message, detail);
  if (options_.stationChild) {
    SendStationEvent(StationEvent::Of(StationEvent::Error, lastError_));
    return;
  }
  // On a terminal the error waits for PrintError(), after the records and report are written.
  errorPending_ = true;
}

void CliPanel::PrintError(const std::string& holds) {
  // Prints each stored error at most once, however often PrintError() is called.
  if (!errorPending_) return;
  errorPending_ = false;
  ClearProgress();
  std::fprintf(stderr, "error: %s\n", lastError_.c_str());
  if (!holds.empty()) std::fprintf(stderr, "the device now holds: %s\n", holds.c_str());
}

void CliPanel::ShowLinkError(const std::string& message, const std::string& reason,
                             const std::optional<RunPlace>& lostDuring) {
  const std::string opening = message + reason;
  // With a known place, StoppedDuring() wraps the link's message so the lost port is said first.
  ShowError(lostDuring ? StoppedDuring("the port was lost", *lostDuring, opening) : opening, {});
  endRun_(1);  // nobody is there to press OK: the run ends here
}

void CliPanel::RunEnded(bool completed) {
  ClearProgress();
  // Any run that did not complete ends with status 1.
  endRun_(completed ? 0 : 1);
}

void CliPanel::DrawProgress() {
  // A station child sends percents whether or not standard error is a terminal.
  if (options_.stationChild) return SendProgress();
  if (!progressOnTerminal_) return;
  // "\r\033[K" returns the cursor to the line's start and erases it, so each draw replaces the
  // last one in place.
  std::fprintf(stderr, "\r\033[Koperation %s  script %s", Bar(operation_, 20).c_str(),
               Bar(script_, 20).c_str());
  std::fflush(stderr);
  progressShown_ = true;
}

void CliPanel::SendProgress() {
  const int operation = Percent(operation_);
  const int script = Percent(script_);
  // The sent values start at -1, so the first call always sends; after that only a change of a
  // whole percent does.
  if (operation == sentOperation_ && script == sentScript_) return;
  sentOperation_ = operation;
  sentScript_ = script;
  SendStationEvent(StationEvent::Bars(operation, script));
}

void CliPanel::ClearProgress() {
  // Nothing is written when no bar was drawn, so a redirected standard error never gets escape
  // codes.
  if (!progressShown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progressShown_ = false;
}
