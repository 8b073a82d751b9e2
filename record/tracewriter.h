#pragma once
// TraceWriter: the wire trace. Every text the program hands to the link, every piece the link
// hands back and every change of the port, one line each, in the order the GUI thread sees them:
//
//   # run started 2026-12-15T14:03:22.118+01:00, port COM1, script /opt/updater/script.ini
//             0 * open /dev/ttyUSB0 57600
//        100318 < %
//        100431 > %
//        101020 < .
//        101102 > 19
//
// The number is microseconds since the port was last opened (since the run started, while it
// has not been); then ">" sent, "<" received or "*" a port event; then the bytes with CR, LF,
// ESC, NUL, the backslash and every byte outside printable ASCII escaped (escape.h). Lines
// collect in memory and go to the writer thread at Flush() and whenever 64 KiB have gathered:
// the GUI thread never waits for the disk. GUI thread only.

#include <chrono>
#include <memory>
#include <string>

#include "link/comthreaddrv.h"
#include "record/runfacts.h"
#include "record/writerfile.h"

class TraceWriter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Creates (empties) the file at `path` on the writer thread.
  TraceWriter(WriterThread& writer, std::string path, WriterFile::FailureHandler onFailure);
  // Hands over what is left.
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  void RunStarted(const RunFacts& facts, TimePoint at);
  void Sent(const std::string& text, TimePoint at);
  void Received(const std::string& piece, TimePoint at);
  void Port(const LinkEvent& event);
  // Hands the lines gathered so far to the writer thread.
  void Flush();

 private:
  void Line(TimePoint at, char direction);

  std::shared_ptr<WriterFile> file_;
  std::string buffer_;
  TimePoint origin_{};
};
