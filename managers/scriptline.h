#pragma once
// What a script line is, read in one place. The managers take the lines of their own kinds,
// component skipping rewrites the lines that change a component, the script bar counts the lines
// dispatch carries out, and the pre-flight check finds the files lines name: all from this one
// reading, so that they cannot disagree.
//
// Command words are case-sensitive and stand at the first character of the line; between a
// command letter and its component, and after the component, any blanks (characters of code 32
// and below) may stand. Plain text processing, no state.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Followed by the line number, counted from 1, comment lines included.
constexpr std::string_view kSyntaxError = "Syntax Error in script file line : ";

enum class CommandKind : uint8_t {
  Comment,  // empty, or beginning with "rem": offered to no manager
  Unknown,  // no manager takes it: the run ends with kSyntaxError
  // The boot loader manager's.
  Synchronise,  // "SYN"
  ProgramBoot,  // "P", "B", file name, optionally a checksum text
  // The instruction manager's.
  Prompt,               // "prompt" text
  Wait,                 // "wait" milliseconds
  ResetDevice,          // "RS"
  NoOperation,          // "NP": also what the lines of a skipped component become
  Finish,               // "FI"
  WriteVersion,         // "V" component version
  ReadVersion,          // "T" component version
  WriteGeneralVersion,  // "UV" version
  // A component's: the keyboard manager's for components 0 to 3, the JTAG manager's for 4, 5.
  ProgramComponent,   // "P" component file name
  IdentifyComponent,  // "D" component
  ComponentFCommand,  // "F" component: the device's F command
};

struct ScriptLine {
  CommandKind kind = CommandKind::Comment;
  // "P", "D", "F" lines: the component digit, "0" to "5". "V", "T": the character after the
  // letter and its blanks, whatever it is, sent as it stands; '\0' when the line ends there.
  char component = '\0';
  // "PB": the first word after the "B". "P" with a component: all the rest after the digit (a
  // name may hold blanks). Empty when the line ends before it.
  std::string file;
  // "prompt", "wait": the rest after the word. "V", "T": the rest after the component.
  // "UV": the rest after the word. "PB": the checksum text after the file name.
  std::string text;
  // Everything after the command word and the component: for "PB" the file name with what
  // follows it, as written between them.
  std::string arguments;
};

// Reads a script line; `line` is taken as it stands (the sequencer trims it first, so a line
// with blanks in front is nobody's). All texts are trimmed at both ends.
ScriptLine ParseScriptLine(std::string_view line);

// A trimmed script line that is offered to no manager: an empty line, or one beginning with
// "rem".
inline bool IsComment(std::string_view trimmedLine) {
  return trimmedLine.empty() || trimmedLine.starts_with("rem");
}

// Whether a manager takes the line and carries it out: neither a comment nor a syntax error.
inline bool IsCommand(CommandKind kind) {
  return kind != CommandKind::Comment && kind != CommandKind::Unknown;
}

// The lines of a script (as the file holds them) that a manager takes and carries out: none for a
// script of comments and blanks, which only calls and identifies the device.
int CountCommands(const std::vector<std::string>& lines);

// Whether the line is a component's "P", "D" or "F" line.
inline bool IsComponentCommand(CommandKind kind) {
  return kind == CommandKind::ProgramComponent || kind == CommandKind::IdentifyComponent ||
         kind == CommandKind::ComponentFCommand;
}

// The component digits of "P", "D" and "F" lines: "0" to "3" the keyboard controller's banks
// (the keyboard manager's), "4" and "5" the PROMs (the JTAG manager's).
inline bool IsKeyboardBank(char digit) {
  return digit >= '0' && digit <= '3';
}
inline bool IsProm(char digit) {
  return digit == '4' || digit == '5';
}
