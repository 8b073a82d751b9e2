#include "cli/runtally.h"

#include "cli/exitstatus.h"
#include "cmdline/programcommandline.h"

void RunTally::Count(const QString& outcome) {
  if (outcome == "completed") {
    ++completed;
    return;
  }
  ++failed;
  if (outcome == "timeout") ++timedOut;
  if (outcome == "interrupted") ++interrupted;
}

int TallyStatus(const std::vector<RunTally>& tallies) {
  bool timeouts = false;
  bool errors = false;
  for (const RunTally& tally : tallies) {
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
                     {"failed", tally.failed},
                     {"runs", runs},
                     {"exit_status", exitStatus}};
}
