/*
 * Checks ParseScriptLine against a table of script lines, each with the kind, component character,
 * file name and trailing text it must be read as. Every case compares all four fields, so a row
 * also pins which fields stay empty or zero for that spelling. A second test covers the raw
 * arguments kept for a "PB" line. A third covers how component characters divide between keyboard
 * banks and PROMs, and which kinds count as commands.
 */
#include "managers/scriptline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using K = CommandKind;

// What each spelling of each command is read as; the managers, skipping, the script bar and the
// check all take their reading from here.
TEST(ParseScriptLine, ReadsEveryCommandInEverySpellingTheManagersTake) {
  // One table row: the input line and the exact reading expected, where an empty string or zero
  // component means the parser must leave that field empty.
  struct Case {
    const char* line;
    K kind;
    // Compared exactly, so 0 asserts no component was read, while '\0' in the "V \t" row is the
    // same value reached through a blank-only argument.
    char component;
    const char* file;
    const char* text;
  } cases[] = {
      {"", K::Comment, 0, "", ""},
      {"rem anything", K::Comment, 0, "", ""},
      {"remark", K::Comment, 0, "", ""},
      {"REM capitals", K::Unknown, 0, "", ""},
      {" RS", K::Unknown, 0, "", ""},  // a line is read as it stands: the sequencer trims first
      {"SYN", K::Synchronise, 0, "", ""},
      {"SYNC", K::Synchronise, 0, "", ""},
      {"syn", K::Unknown, 0, "", ""},
      {"PB boot.hex", K::ProgramBoot, 0, "boot.hex", ""},
      {"P B boot.hex", K::ProgramBoot, 0, "boot.hex", ""},
      {"PBboot.hex", K::ProgramBoot, 0, "boot.hex", ""},
      {"P  B\tboot.hex", K::ProgramBoot, 0, "boot.hex", ""},
      {"PB boot.hex 4A3C", K::ProgramBoot, 0, "boot.hex", "4A3C"},
      {"P B  boot.hex   E000  ", K::ProgramBoot, 0, "boot.hex", "E000"},
      {"PB", K::ProgramBoot, 0, "", ""},
      {"pb boot.hex", K::Unknown, 0, "", ""},
      {"PPB boot.hex", K::Unknown, 0, "", ""},
      {"prompt Switch off", K::Prompt, 0, "", "Switch off"},
      {"promptNow", K::Prompt, 0, "", "Now"},
      {"prompt", K::Prompt, 0, "", ""},
      {"Prompt x", K::Unknown, 0, "", ""},
      {"wait 500", K::Wait, 0, "", "500"},
      {"waiting 5", K::Wait, 0, "", "ing 5"},
      {"RS", K::ResetDevice, 0, "", ""},
      {"RSX", K::ResetDevice, 0, "", ""},
      {"NP", K::NoOperation, 0, "", ""},
      {"FI", K::Finish, 0, "", ""},
      {"F I", K::Unknown, 0, "", ""},
      {"V3 0105", K::WriteVersion, '3', "", "0105"},
      {"V 3  01 05 ", K::WriteVersion, '3', "", "01 05"},
      {"Vx1", K::WriteVersion, 'x', "", "1"},
      {"V3", K::WriteVersion, '3', "", ""},
      {"V \t", K::WriteVersion, '\0', "", ""},
      {"T4 0200", K::ReadVersion, '4', "", "0200"},
      {"Test", K::ReadVersion, 'e', "", "st"},
      {"UV 2.10b", K::WriteGeneralVersion, 0, "", "2.10b"},
      {"U 1", K::Unknown, 0, "", ""},
      {"P0 keyb0.hex", K::ProgramComponent, '0', "keyb0.hex", ""},
      {"P 3keyb.hex", K::ProgramComponent, '3', "keyb.hex", ""},
      {"P0 my keyb.hex", K::ProgramComponent, '0', "my keyb.hex", ""},
      {"P4 \tprom1.svf \t", K::ProgramComponent, '4', "prom1.svf", ""},
      {"P5 prom 2.svf", K::ProgramComponent, '5', "prom 2.svf", ""},
      {"P 4", K::ProgramComponent, '4', "", ""},
      {"P6 x", K::Unknown, 0, "", ""},
      {"PD1", K::Unknown, 0, "", ""},
      {"P", K::Unknown, 0, "", ""},
      {"D0", K::IdentifyComponent, '0', "", ""},
      {"D 5 more", K::IdentifyComponent, '5', "", ""},
      {"DP4 prom1.svf", K::Unknown, 0, "", ""},
      {"D9", K::Unknown, 0, "", ""},
      {"F3x", K::ComponentFCommand, '3', "", ""},
      {"F\t4", K::ComponentFCommand, '4', "", ""},
      {"FB", K::Unknown, 0, "", ""},
      {"X0", K::Unknown, 0, "", ""},
  };
  // All four fields are checked per row, so an extra field filled in by a spelling fails the test
  // as surely as a wrong kind.
  for (const Case& c : cases) {
    // The quotes make empty and blank-led inputs such as "" and " RS" distinguishable in a failure
    // message.
    SCOPED_TRACE(std::string("\"") + c.line + "\"");
    const ScriptLine read = ParseScriptLine(c.line);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.component, c.component);
    EXPECT_EQ(read.file, c.file);
    EXPECT_EQ(read.text, c.text);
  }
}

// A "PB" line's arguments are kept as written: a file that cannot be loaded is named with them.
TEST(ParseScriptLine, KeepsTheArgumentsOfAProgramBootLineAsWritten) {
  // Outer blanks are trimmed but inner runs kept: "PB  nofile.hex  1234 " gives "nofile.hex
  // 1234", the text an unloadable-file message names.
  EXPECT_EQ(ParseScriptLine("PB  nofile.hex  1234 ").arguments, "nofile.hex  1234");
  // With the split spelling the arguments still begin after the command word, so the blank between
  // P and B is not part of them.
  EXPECT_EQ(ParseScriptLine("P B boot.hex").arguments, "boot.hex");
}

// Digits 0 to 3 must be keyboard banks only and 4 to 5 PROMs only, and '6', letters, NUL and blank
// belong to neither, so the two sets never overlap.
TEST(ParseScriptLine, ComponentDigitsBelongToTheKeyboardOrThePromManager) {
  for (char digit : {'0', '1', '2', '3'}) EXPECT_TRUE(IsKeyboardBank(digit) && !IsProm(digit));
  for (char digit : {'4', '5'}) EXPECT_TRUE(IsProm(digit) && !IsKeyboardBank(digit));
  for (char other : {'6', 'B', '\0', ' '}) EXPECT_FALSE(IsKeyboardBank(other) || IsProm(other));
  // NoOperation counts as a command although it does nothing, while comments and unrecognised
  // lines do not.
  EXPECT_TRUE(IsCommand(K::NoOperation));
  EXPECT_FALSE(IsCommand(K::Comment));
  EXPECT_FALSE(IsCommand(K::Unknown));
}

}  // namespace
