#pragma once
// What the runs on a port came to, for the summaries and exit statuses of --loop and of a run on
// several ports, and the report entries that hold more than one run.

#include <QJsonArray>
#include <QJsonObject>

#include <string>
#include <vector>

struct RunTally {
  int completed = 0;
  int failed = 0;  // every run that did not complete: those below and the errors
  int timedOut = 0;
  int interrupted = 0;

  // Counts one run by its report's "outcome".
  void Count(const QString& outcome);
};

// The exit status of runs on several ports, or of one port's loop: 130 when a run was
// interrupted, otherwise 1 when one failed other than by its time-out, 3 when the only failures
// were time-outs, 0 when every run completed (or none was made).
int TallyStatus(const std::vector<RunTally>& tallies);

// The report of one port's --loop: {"version", "port", "completed", "failed", "runs": [the
// report of each run, as a run on its own gives it], "exit_status"}.
QJsonObject LoopReport(const std::string& port, const RunTally& tally, const QJsonArray& runs,
                       int exitStatus);
