/*
 * Gives the fixed lower-case words and phrases by which run outcomes, component states and file
 * sources appear in records and reports.
 */
#include "record/runfacts.h"

std::string_view OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed: return "completed";
    case RunOutcome::Error: return "error";
    case RunOutcome::Stopped: return "stopped";
    case RunOutcome::Timeout: return "timeout";
    case RunOutcome::Interrupted: return "interrupted";
  }
  // Each switch in this file returns for every enumerator, so its "?" is reached only by a value
  // outside them, such as one cast from an integer; it keeps the text printable.
  return "?";
}

std::string_view StateName(ComponentState state) {
  switch (state) {
    case ComponentState::Untouched: return "untouched";
    case ComponentState::Skipped: return "skipped";
    case ComponentState::Erased: return "erased";
    case ComponentState::Partial: return "partial";
    case ComponentState::Written: return "written";
    case ComponentState::VersionMatched: return "version-matched";
    case ComponentState::VersionWritten: return "version-written";
  }
  return "?";
}

std::string_view SourceText(FileSource source) {
  switch (source) {
    // These phrases follow the file's path in the record, telling which lookup rule found it.
    case FileSource::DataFolder: return "found in the data folder";
    case FileSource::BesideScript: return "found beside the script";
    case FileSource::Package: return "in the update package";
  }
  return "?";
}
