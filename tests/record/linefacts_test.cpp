/*
 * Checks ReadLineFacts and ComponentName against script lines. Each case gives a line with its
 * kind, the component it names, the data file ParseScriptLine finds and the version text. Blanks
 * may separate the letter, selector and argument ("P 3 my bank.hex"); a file name keeps its inner
 * spaces, and a version loses trailing blanks. Even "Test" reads as a version read of selector e
 * with version st.
 */
#include "record/linefacts.h"

#include "managers/datafile.h"
#include "managers/scriptline.h"

#include <gtest/gtest.h>

namespace {

using Kind = LineFacts::Kind;

TEST(ReadLineFacts, TellsTheFileComponentAndVersionOfALine) {
  struct Case {
    std::string line;
    Kind kind;
    std::string component;
    std::optional<std::string> file;
    std::string version;
  } cases[] = {
      {"PB boot.hex", Kind::WriteData, "boot", "boot.hex", ""},
      {"P B boot.hex 1234", Kind::WriteData, "boot", "boot.hex", ""},
      {"SYN", Kind::Other, "", std::nullopt, ""},
      {"P0 keyb0.hex", Kind::WriteData, "keyb0", "keyb0.hex", ""},
      {"P 3 my bank.hex", Kind::WriteData, "keyb3", "my bank.hex", ""},
      {"D0", Kind::Other, "", std::nullopt, ""},
      {"F1", Kind::Other, "", std::nullopt, ""},
      {"P4 prom1.svf", Kind::WriteData, "prom1", "prom1.svf", ""},
      {"P5 prom2.svf", Kind::WriteData, "prom2", "prom2.svf", ""},
      {"D4", Kind::Other, "", std::nullopt, ""},
      {"V0 0105", Kind::WriteVersion, "keyb0", std::nullopt, "0105"},
      {"V 5   0102 ", Kind::WriteVersion, "prom2", std::nullopt, "0102"},
      {"T4 0200", Kind::ReadVersion, "prom1", std::nullopt, "0200"},
      {"Test", Kind::ReadVersion, "e", std::nullopt, "st"},
      {"UV 0417", Kind::WriteVersion, "general", std::nullopt, "0417"},
      {"RS", Kind::Other, "", std::nullopt, ""},
      {"wait 500", Kind::Other, "", std::nullopt, ""},
      {"prompt Version 2", Kind::Other, "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const LineFacts facts = ReadLineFacts(c.line);
    EXPECT_EQ(facts.kind, c.kind) << c.line;
    EXPECT_EQ(facts.component, c.component) << c.line;
    // The line names a data file exactly when a run reads one for it before its first command.
    const ScriptLine parsed = ParseScriptLine(c.line);
    // NamedFileKind decides whether the line names a file; parsed.file is compared only when it
    // does.
    EXPECT_EQ(NamedFileKind(parsed).has_value(), c.file.has_value()) << c.line;
    if (c.file) {
      EXPECT_EQ(parsed.file, *c.file) << c.line;
    }
    EXPECT_EQ(facts.version, c.version) << c.line;
  }
}

// Selectors 0 to 3 name keyboard banks and 4 and 5 name the PROMs. The characters '7' and 'x' come
// back as themselves.
TEST(ComponentName, NamesTheBanksAndPromsAndKeepsOtherSelectors) {
  EXPECT_EQ(ComponentName(0), "keyb0");
  EXPECT_EQ(ComponentName(3), "keyb3");
  EXPECT_EQ(ComponentName(4), "prom1");
  EXPECT_EQ(ComponentName(5), "prom2");
  EXPECT_EQ(ComponentName('7'), "7");
  EXPECT_EQ(ComponentName('x'), "x");
}

}  // namespace
