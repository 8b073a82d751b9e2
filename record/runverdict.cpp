/*
 * Derives the operator's verdict and the one-line component summary purely from RunFacts. The
 * verdict depends only on the outcome and the script's command count. The summary walks the
 * components in stored order, grouping neighbours whose state text matches.
 */
#include "record/runverdict.h"

#include <vector>

Verdict VerdictOf(const RunFacts& facts) {
  // Any outcome but Completed fails, whatever the components hold.
  if (facts.outcome != RunOutcome::Completed) return Verdict::Failed;
  // Only a count of exactly 0 gives NothingWritten; a negative count, which the report treats as
  // unknown, still passes.
  return facts.scriptCommands == 0 ? Verdict::NothingWritten : Verdict::Passed;
}

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Passed: return "PASSED";
    case Verdict::Failed: return "FAILED";
    case Verdict::NothingWritten: return "NOTHING WRITTEN";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

std::string_view VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::Passed: return "passed";
    case Verdict::Failed: return "failed";
    case Verdict::NothingWritten: return "nothing-written";
  }
  return "?";
}

namespace {

std::string StateText(const ComponentFacts& c) {
  std::string text(StateName(c.state));
  // The reason is part of the text, so components skipped for different reasons are never grouped
  // together.
  if (c.state == ComponentState::Skipped && c.skipped) {
    text += *c.skipped == SkipReason::Manual ? " (not ticked)" : " (version matched)";
  }
  return text;
}

// The bank digit of "keyb0".."keyb3"; -1 for other components.
int Bank(const std::string& name) {
  if (name.size() == 5 && name.starts_with("keyb") && name[4] >= '0' && name[4] <= '3') {
    return name[4] - '0';
  }
  return -1;
}

}  // namespace

std::string ComponentsSummary(const RunFacts& facts) {
  std::vector<std::string> parts;
  const std::vector<ComponentFacts>& all = facts.components;
  for (size_t k = 0; k < all.size();) {
    const std::string state = StateText(all[k]);
    const int bank = Bank(all[k].component);
    size_t next = k + 1;
    if (bank >= 0) {
      // Banks in a row (keyb1, keyb2, keyb3) in one state are one "keyb1-3".
      while (next < all.size() && Bank(all[next].component) == bank + static_cast<int>(next - k) &&
             StateText(all[next]) == state) {
        ++next;
      }
      const int last = bank + static_cast<int>(next - k) - 1;
      parts.push_back("keyb" + std::to_string(bank) +
                      (last > bank ? "-" + std::to_string(last) : std::string()) + " " + state);
    } else if (all[k].component == "prom1" && next < all.size() &&
               all[next].component == "prom2" && StateText(all[next]) == state) {
      parts.push_back("PROMs " + state);
      ++next;
    } else {
      parts.push_back(all[k].component + " " + state);
    }
    k = next;
  }
  if (parts.empty()) return "no component";
  std::string text;
  // Parts are joined with ", ", with no separator before the first.
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}
