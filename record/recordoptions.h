#pragma once
// What the command lines of updater and updater-cli choose about the account kept of runs.

#include <string>

struct RecordOptions {
  bool record = true;     // a run record of every run (--no-record turns it off)
  std::string recordDir;  // --record-dir DIR; empty: DefaultRecordFolder()
  std::string traceFile;  // --trace FILE: every byte of the wire; empty: no trace
};

// The user's folder for run records: $XDG_STATE_HOME/updater/runs (by default
// ~/.local/state/updater/runs); on Windows "updater/runs" in the local application-data folder.
std::string DefaultRecordFolder();

// Where the records of `options` go; empty when they are off.
std::string RecordFolder(const RecordOptions& options);
