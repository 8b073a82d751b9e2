// The line that says what the device holds, from a run's facts.

#include "record/runverdict.h"

#include <gtest/gtest.h>

namespace {

ComponentFacts In(std::string name, ComponentState state,
                  std::optional<SkipReason> reason = std::nullopt) {
  ComponentFacts facts;
  facts.component = std::move(name);
  facts.state = state;
  facts.skipped = reason;
  return facts;
}

using S = ComponentState;

TEST(ComponentsSummary, PutsNeighboursInOneStateTogether) {
  struct Case {
    std::vector<ComponentFacts> components;
    std::string summary;
  } cases[] = {
      {{}, "no component"},
      {{In("boot", S::Written), In("keyb0", S::Partial), In("keyb1", S::Untouched),
        In("keyb2", S::Untouched), In("keyb3", S::Untouched), In("prom1", S::Untouched),
        In("prom2", S::Untouched)},
       "boot written, keyb0 partial, keyb1-3 untouched, PROMs untouched"},
      // Banks out of order or not next to each other stay apart.
      {{In("keyb0", S::Written), In("keyb2", S::Written), In("keyb1", S::Written)},
       "keyb0 written, keyb2 written, keyb1 written"},
      {{In("keyb0", S::Erased), In("keyb1", S::Erased)}, "keyb0-1 erased"},
      // The reason of a skip belongs to the state.
      {{In("prom1", S::Skipped, SkipReason::Manual), In("prom2", S::Skipped, SkipReason::Auto)},
       "prom1 skipped (not ticked), prom2 skipped (version matched)"},
      {{In("prom2", S::Untouched), In("prom1", S::Untouched)}, "prom2 untouched, prom1 untouched"},
      {{In("general", S::VersionWritten), In("prom1", S::VersionMatched)},
       "general version-written, prom1 version-matched"},
  };
  for (const Case& c : cases) {
    RunFacts facts;
    facts.components = c.components;
    EXPECT_EQ(ComponentsSummary(facts), c.summary);
  }
}

}  // namespace
