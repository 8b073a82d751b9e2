/*
 * Flattens the facts of a finished run into the HistoryRun row the history stores. Times, host and
 * settings are copied across, plus the held update's package details when there is one. Each read
 * file's digest and each component's state go in, and the outcome, verdict and error are
 * summarized with the record's helpers.
 */
#include "history/fromfacts.h"

#include <QDateTime>
#include <QSysInfo>

#include <chrono>

#include "record/runverdict.h"
#include "sequencer/heldupdate.h"

HistoryRun HistoryRunFromFacts(const RunFacts& facts, const std::string& recordPath,
                               const std::string& host) {
  HistoryRun run;
  // The record shows the start to the millisecond: the same start gives the same key.
  run.startedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(facts.startedAt.time_since_epoch())
          .count();
  // The offset is that of the local time zone at the run's start, in minutes; one hour ahead of
  // UTC gives 3600 / 60 = 60.
  run.utcOffsetMinutes = QDateTime::fromMSecsSinceEpoch(run.startedMs).offsetFromUtc() / 60;
  run.seconds = facts.seconds;
  // An empty host falls back to the machine's own host name.
  run.host = host.empty() ? QSysInfo::machineHostName().toStdString() : host;
  run.port = facts.port;
  run.device = facts.device;
  run.programVersion = facts.version;
  run.mode = facts.autoMode ? "auto" : "manual";
  run.speed = facts.slow ? "slow" : "fast";
  if (facts.update) {
    const HeldUpdate& update = *facts.update;
    run.packagePath = update.origin;
    run.packageSha256 = update.sha256;
    run.release = update.release;
    run.signer = update.signer;
    // The package's manifest vouches for its script; a loose folder's is not digested.
    const auto script = update.files.find(update.scriptName);
    if (script != update.files.end()) run.scriptSha256 = script->second.sha256;
  }
  run.folder = facts.folder;
  run.script = facts.script;
  run.deviceId = facts.deviceId;
  run.bootChecksum = facts.bootChecksum;
  run.keyboardId = facts.keyboardId;
  run.promIds = facts.promIds;
  for (const LoadedFile& file : facts.files) {
    const FileDigest& digest = file.digest.get();
    // A file whose digest was not read is left out of the row.
    if (digest.read) run.files.push_back({file.path, digest.size, digest.sha256});
  }
  for (const ComponentFacts& c : facts.components) {
    HistoryComponent component{c.component, std::string(StateName(c.state)), {}, {}, {}, c.seconds};
    // A reason is written only for a skipped component that carries one; every other component
    // keeps an empty reason.
    if (c.state == ComponentState::Skipped && c.skipped) {
      component.reason = *c.skipped == SkipReason::Manual ? "manual" : "auto";
    }
    // A version that was never read or written is stored as an empty string.
    component.versionRead = c.versionRead.value_or("");
    component.versionWritten = c.versionWritten.value_or("");
    run.components.push_back(std::move(component));
  }
  run.holds = ComponentsSummary(facts);
  run.outcome = OutcomeName(facts.outcome);
  run.verdict = VerdictWord(VerdictOf(facts));
  run.error = facts.error;
  run.errorLine = facts.errorLine;
  // The error text is kept only with a non-empty error, so a clean run stores none.
  if (!facts.error.empty()) run.errorText = facts.errorText;
  run.recordPath = recordPath;
  return run;
}
