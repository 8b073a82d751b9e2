#include "sequencer/runplace.h"

#include "managers/showntext.h"

namespace {

// The sequencer's own steps, which stand on no script line: the operator knows them by what the
// device is doing, not by the words the sequencer dispatches them as.
constexpr std::string_view kHandshakeStep = "SYN";
constexpr std::string_view kFinishStep = "FI";

}  // namespace

// The step and the script line come from the script: shown, so they cannot act on a terminal.
std::string DescribePlace(const RunPlace& place) {
  if (place.scriptLine <= 0 && place.command == kHandshakeStep) {
    if (place.status == kHandshakeLine) return "while waiting for the device's call";
    return "during \"" + ShownText(place.status) + "\" (the device's identification)";
  }
  if (place.scriptLine <= 0 && place.command == kFinishStep) {
    return "while the device finished the update (FI)";
  }
  std::string text = "during \"" + ShownText(place.status) + "\"";
  if (place.scriptLine > 0) {
    text +=
        " (script line " + std::to_string(place.scriptLine) + ": " + ShownText(place.command) + ")";
  } else if (!place.command.empty()) {
    text += " (" + ShownText(place.command) + ")";
  }
  return text;
}

std::string StoppedDuring(std::string_view what, const RunPlace& place, std::string_view cause) {
  std::string text = std::string(what) + " " + DescribePlace(place);
  if (!cause.empty()) text += ": " + std::string(cause);
  if (place.deviceWriting) text += "; " + std::string(kPartialUpdate);
  return text;
}
