/*
 * Builds the plain texts shown when a run ends. Each comes from RunFacts or from the NextStep
 * advice, and ErrorBoxAdvice joins the first two.
 */
#include "app/runendtext.h"

#include "record/runverdict.h"
#include "sequencer/nextstep.h"

std::string AdviceSentence(std::string_view advice) {
  if (advice.empty()) return {};
  std::string sentence(advice);
  // Only an ASCII lowercase first byte is raised; any other first byte stays as it is.
  if (sentence[0] >= 'a' && sentence[0] <= 'z')
    sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
  return sentence + ".";
}

std::string DeviceHoldsLine(const RunFacts& facts) {
  if (facts.components.empty()) return {};
  return "The device now holds: " + ComponentsSummary(facts) + ".";
}

std::string ErrorBoxAdvice(std::string_view message, const RunFacts& facts) {
  std::string text = AdviceSentence(NextStep(message));
  const std::string holds = DeviceHoldsLine(facts);
  // The blank line goes in only when advice came before, so a message with no advice gives the
  // holds line alone.
  if (!holds.empty()) text += (text.empty() ? "" : "\n\n") + holds;
  return text;
}

std::string FailureText(const RunFacts& facts) {
  return facts.error.empty() ? std::string("Stopped") : facts.error;
}
