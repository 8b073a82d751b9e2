#pragma once
// What the command lines of updater and updater-cli choose about the account kept of runs.

#include <QCommandLineParser>

#include <string>

#include "cmdline/expected.h"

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

// What the --help of updater and updater-cli says of run records.
inline constexpr const char* kRunRecordsHelp =
    "  Each run leaves its record, a text file named by its start and its port, in\n"
    "  $XDG_STATE_HOME/updater/runs (by default ~/.local/state/updater/runs), or in the\n"
    "  folder --record-dir names.\n";

// --record-dir DIR, --no-record and --trace FILE, as updater and updater-cli take them: added to
// `parser` with their help.
void AddRecordOptions(QCommandLineParser& parser);
// What `parser` read of them, or the problem: --record-dir and --no-record given together, or
// --record-dir or --trace with an empty value.
Expected<RecordOptions> ReadRecordOptions(const QCommandLineParser& parser);
