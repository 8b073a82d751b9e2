#include "record/runfacts.h"

std::string_view OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed: return "completed";
    case RunOutcome::Error: return "error";
    case RunOutcome::Stopped: return "stopped";
    case RunOutcome::Timeout: return "timeout";
    case RunOutcome::Interrupted: return "interrupted";
  }
  return "?";
}

std::string_view ComponentFacts::Action() const {
  if (written) return "written";
  if (skipped) return "skipped";
  if (versionWritten || (versionRead && !versionMatched)) return "version";
  return "verified";
}
