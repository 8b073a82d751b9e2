/*
 * Describes where a run stood, for stop and link messages: the quoted status, then the script line
 * or the bare command.
 */
#include "app/runplace.h"

std::string DescribePlace(const RunPlace& place) {
  std::string text = "\"" + place.status + "\"";
  if (place.scriptLine > 0) {
    text += " (script line " + std::to_string(place.scriptLine) + ": " + place.command + ")";
  } else if (!place.command.empty()) {
    text += " (" + place.command + ")";
  }
  return text;
}

std::string StoppedDuring(std::string_view what, const RunPlace& place, std::string_view cause) {
  std::string text = std::string(what) + " during " + DescribePlace(place);
  if (!cause.empty()) text += ": " + std::string(cause);
  // The partial-update notice is added only when the device was being written.
  if (place.deviceWriting) text += "; " + std::string(kPartialUpdate);
  return text;
}
