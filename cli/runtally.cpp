/*
 * Turns the reports of a port's runs into counts, and those counts into the summary line, the exit
 * status and the loop report.
 */
#include "cli/runtally.h"

#include "cli/exitstatus.h"
#include "cmdline/programcommandline.h"

// Every outcome but "completed" counts as failed, and "timeout" and "interrupted" are counted once
// more on their own, so failed includes them: outcomes completed, timeout and error give completed
// 1, failed 2, timedOut 1.
void RunTally::Count(const QString& outcome) {
  if (outcome == "completed") {
    ++completed;
    return;
  }
  ++failed;
  if (outcome == "timeout") ++timedOut;
  if (outcome == "interrupted") ++interrupted;
}

void RunTally::Count(const QJsonObject& report) {
  // An identified run touches none of the other counts.
  if (ShownOutcome(report) == "identified") {
    ++identified;
    return;
  }
  Count(report["outcome"].toString());
}

std::string TallyCounts(const RunTally& tally) {
  std::string text =
      std::to_string(tally.completed) + " completed, " + std::to_string(tally.failed) + " failed";
  if (tally.identified > 0) text += ", " + std::to_string(tally.identified) + " identified";
  return text;
}

QString ShownOutcome(const QJsonObject& report) {
  const QString outcome = report["outcome"].toString();
  const QJsonValue commands = report["script_commands"];
  // Only a numeric "script_commands" of exactly 0 makes it "identified"; a missing or non-numeric
  // field leaves the run "completed".
  if (outcome == "completed" && commands.isDouble() && commands.toInt() == 0) return "identified";
  return outcome;
}

int TallyStatus(const std::vector<RunTally>& tallies) {
  bool timeouts = false;
  bool errors = false;
  for (const RunTally& tally : tallies) {
    // One interrupted run on any port decides the status at once. Otherwise failed above timedOut
    // means a failure other than a time-out: failed 3 with timedOut 3 gives kExitTimeout, failed 3
    // with timedOut 2 gives kExitError.
    if (tally.interrupted > 0) return kExitInterrupted;
    timeouts = timeouts || tally.timedOut > 0;
    errors = errors || tally.failed > tally.timedOut;
  }
  return errors ? kExitError : timeouts ? kExitTimeout : kExitCompleted;
}

QJsonObject LoopReport(const std::string& port, const RunTally& tally, const QJsonArray& runs,
                       int exitStatus) {
  return QJsonObject{{"version", QString(ProjectVersion())},
                     {"port", QString::fromLocal8Bit(port)},
                     {"completed", tally.completed},
                     {"identified", tally.identified},
                     {"failed", tally.failed},
                     {"runs", runs},
                     {"exit_status", exitStatus}};
}
