/*
 * Buffers the wire trace as text lines stamped with microseconds since an origin and a direction
 * mark (> sent, < received, * port). The buffer goes to a WriterFile opened in Truncate mode once
 * it reaches 64 KiB, on a closed or lost port, and on Flush. The origin moves to each run start
 * and each port opening, so times restart from zero there.
 */
#include "record/tracewriter.h"

#include <cstdio>

#include "cmdline/programname.h"
#include "record/escape.h"
#include "record/recordtext.h"

namespace {

constexpr size_t kHandOverBytes = 64 * 1024;

}  // namespace

TraceWriter::TraceWriter(WriterThread& writer, std::string path,
                         WriterFile::FailureHandler onFailure)
    : file_(WriterFile::Create(writer, std::move(path), WriterFile::Mode::Truncate,
                               std::move(onFailure))),
      origin_(std::chrono::steady_clock::now()) {
  // The header only starts the buffer; it reaches the file with the first flush.
  buffer_ = std::string("# ") + kProgramName + " wire trace\n";
}

TraceWriter::~TraceWriter() {
  Flush();
}

void TraceWriter::RunStarted(const RunFacts& facts, TimePoint at) {
  origin_ = at;
  buffer_ += "# run started " + IsoTime(facts.startedAt) + ", port " + facts.port + ", script " +
             facts.script + "\n";
}

void TraceWriter::Sent(const std::string& text, TimePoint at) {
  Line(at, '>');
  AppendEscaped(buffer_, text);
  buffer_ += '\n';
  // Checked after appending, so a chunk can exceed 64 KiB by its last line.
  if (buffer_.size() >= kHandOverBytes) Flush();
}

void TraceWriter::Received(const std::string& piece, TimePoint at) {
  Line(at, '<');
  AppendEscaped(buffer_, piece);
  buffer_ += '\n';
  if (buffer_.size() >= kHandOverBytes) Flush();
}

void TraceWriter::Port(const LinkEvent& event) {
  // Moved before Line is called, so the open line itself reads 0.
  if (event.kind == LinkEvent::Opened) origin_ = event.at;
  Line(event.at, '*');
  switch (event.kind) {
    case LinkEvent::Opened:
      buffer_ += "open " + Escaped(event.device) + " " + std::to_string(event.speed);
      break;
    case LinkEvent::OpenFailed:
      buffer_ += "open failed " + Escaped(event.device) + ": " + Escaped(event.reason);
      break;
    case LinkEvent::Closed: buffer_ += "close"; break;
    case LinkEvent::Lost: buffer_ += "lost"; break;
    case LinkEvent::SpeedChanged: buffer_ += "speed " + std::to_string(event.speed); break;
  }
  buffer_ += '\n';
  // A closed or lost port ends a dialogue: what led up to it should be on disk.
  if (event.kind == LinkEvent::Closed || event.kind == LinkEvent::Lost) Flush();
}

void TraceWriter::Flush() {
  if (buffer_.empty()) return;
  // The moved-from string is cleared to a known empty state, and the reserve leaves room for a
  // whole chunk plus one line.
  file_->Append(std::move(buffer_));
  buffer_.clear();
  buffer_.reserve(kHandOverBytes + 256);
}

void TraceWriter::Line(TimePoint at, char direction) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at - origin_).count();
  char head[32];
  const int n =
      std::snprintf(head, sizeof head, "%12lld %c ", static_cast<long long>(us), direction);
  buffer_.append(head, static_cast<size_t>(n));
}
