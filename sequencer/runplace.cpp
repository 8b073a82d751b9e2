#include "sequencer/runplace.h"

#include "managers/showntext.h"

// The step and the script line come from the script: shown, so they cannot act on a terminal.
std::string DescribePlace(const RunPlace& place) {
  std::string text = "\"" + ShownText(place.status) + "\"";
  if (place.scriptLine > 0) {
    text += " (script line " + std::to_string(place.scriptLine) + ": " + ShownText(place.command) +
            ")";
  } else if (!place.command.empty()) {
    text += " (" + ShownText(place.command) + ")";
  }
  return text;
}

std::string StoppedDuring(std::string_view what, const RunPlace& place, std::string_view cause) {
  std::string text = std::string(what) + " during " + DescribePlace(place);
  if (!cause.empty()) text += ": " + std::string(cause);
  if (place.deviceWriting) text += "; " + std::string(kPartialUpdate);
  return text;
}
