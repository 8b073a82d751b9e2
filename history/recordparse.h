#pragma once
// Older runs into the history: the text run records the programs leave (record/recordtext.h
// writes them), read back.

#include <string>
#include <utility>
#include <vector>

#include "cmdline/expected.h"
#include "history/database.h"
#include "history/historyrun.h"

// The run a record tells: its header's setting, the files it loaded and its summary. A record
// that ends before its summary (a run still going, or a program that was killed) is refused, as
// is a text that is no run record. `host` is the station the record was made on.
Expected<HistoryRun> ParseRunRecord(const std::string& text, const std::string& host);

struct ImportResult {
  int added = 0;
  int alreadyThere = 0;
  std::vector<std::pair<std::string, std::string>> skipped;  // a record, and why
};

// Every "*.log" record of `folder`, each stored once however often it is imported. `host` is
// the station they were made on: QSysInfo::machineHostName() when empty. A database that
// refuses a run ends the import with that error; the runs stored before it stay (those of the
// same transaction of up to 500 runs excepted).
Expected<ImportResult> ImportRecords(HistoryDatabase& history, const std::string& folder,
                                     const std::string& host = {});
