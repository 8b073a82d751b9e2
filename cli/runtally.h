#pragma once
// What the runs on a port came to, for the summaries and exit statuses of --loop and of a run on
// several ports, and the report entries that hold more than one run.

#include <QJsonArray>
#include <QJsonObject>

#include <string>
#include <vector>

struct RunTally {
  int completed = 0;   // updated: completed with a script that held a command
  int identified = 0;  // completed with a script that held none: only called and identified
  int failed = 0;      // every run that did not complete: those below and the errors
  int timedOut = 0;
  int interrupted = 0;

  // Counts one run by its report's "outcome".
  void Count(const QString& outcome);
  // Counts one run by its report: a completed run whose "script_commands" is 0 was identified,
  // not updated.
  void Count(const QJsonObject& report);
  int Runs() const { return completed + identified + failed; }
};

// "11 completed, 1 failed"; "…, 2 identified" when some were.
std::string TallyCounts(const RunTally& tally);

// The word a run's outcome is shown as: the report's "outcome", but "identified" for a completed
// run whose script held no command.
QString ShownOutcome(const QJsonObject& report);

// The exit status of runs on several ports, or of one port's loop: 130 when a run was
// interrupted, otherwise 1 when one failed other than by its time-out, 3 when the only failures
// were time-outs, 0 when every run completed, identified included (or none was made).
int TallyStatus(const std::vector<RunTally>& tallies);

// The report of one port's --loop: {"version", "port", "completed", "identified", "failed",
// "runs": [the report of each run, as a run on its own gives it], "exit_status"}.
QJsonObject LoopReport(const std::string& port, const RunTally& tally, const QJsonArray& runs,
                       int exitStatus);
