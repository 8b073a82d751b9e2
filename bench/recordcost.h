#pragma once
// What the account of runs costs the GUI thread: the time spent inside the observer's calls per
// status line and per text sent or received, with the run record and the wire trace on and off,
// against writing the same line straight to a file; and the same calls while the writer thread
// is held up (a disk that does not answer).

#include <string>

struct CallTimes {
  double medianUs = 0;
  double p99Us = 0;
  double maxUs = 0;
};

struct RecordCostFigures {
  int lines = 0;              // status lines per measurement
  int exchanges = 0;          // texts sent and received per measurement
  CallTimes statusOff;        // no record, no trace
  CallTimes statusRecorded;   // run record on
  CallTimes statusStalled;    // run record on, writer thread held up
  CallTimes statusDirect;     // the line written and flushed on the calling thread instead
  CallTimes exchangeOff;      // one text sent and one received, no trace
  CallTimes exchangeTraced;   // the same with the trace on
  CallTimes exchangeStalled;  // trace on, writer thread held up
};

// Measures in `folder` (created if missing); needs a QCoreApplication on this thread.
RecordCostFigures MeasureRecordCost(const std::string& folder);
// One line per figure.
void PrintRecordCost(const RecordCostFigures& figures);
