/*
 * Turns one script line into a ScriptLine holding its kind and arguments. ParseScriptLine tests
 * the whole command words as prefixes first. It then switches on the first letter and hands the
 * trimmed rest to a helper for component, version or boot lines, and each helper fills only the
 * fields its kind uses. CountCommands runs every line through the same reading.
 */
#include "managers/scriptline.h"

#include "managers/text.h"
#include "protocol/protocol.h"

namespace {

constexpr std::string_view kSynchronise = "SYN";
constexpr std::string_view kPrompt = "prompt";
constexpr std::string_view kWait = "wait";

ScriptLine Line(CommandKind kind, char component = '\0') {
  ScriptLine line;
  line.kind = kind;
  line.component = component;
  return line;
}

// Everything after the first n characters, trimmed.
std::string After(std::string_view line, size_t n) {
  // The clamp keeps substr from throwing std::out_of_range when n passes the end; the result is
  // then empty.
  return Trim(line.substr(std::min(n, line.size())));
}

// "P" followed by "B": the file name is the first word, the checksum text what follows it.
ScriptLine ProgramBoot(std::string arguments) {
  // The name stops at the first blank: "boot.hex 1A2B" gives file "boot.hex" and text "1A2B".
  size_t nameEnd = 0;
  while (nameEnd < arguments.size() && !IsBlank(arguments[nameEnd])) ++nameEnd;
  ScriptLine line = Line(CommandKind::ProgramBoot);
  line.file = arguments.substr(0, nameEnd);
  line.text = After(arguments, nameEnd);
  line.arguments = std::move(arguments);
  return line;
}

// A letter followed by a component digit 0 to 5: "P", "D" or "F".
ScriptLine ComponentCommand(CommandKind kind, std::string_view afterLetter) {
  // Digits 4 and 5 are accepted here too; each manager then picks the digits it acts on.
  if (afterLetter.empty() || !(IsKeyboardBank(afterLetter[0]) || IsProm(afterLetter[0]))) {
    return Line(CommandKind::Unknown);
  }
  ScriptLine line = Line(kind, afterLetter[0]);
  // Because afterLetter is already trimmed, "1 my file.hex" gives arguments "my file.hex", with
  // the blank inside the name kept.
  line.arguments = After(afterLetter, 1);
  if (kind == CommandKind::ProgramComponent) line.file = line.arguments;
  return line;
}

// "V" or "T": the component character, whatever it is, then the version text.
ScriptLine VersionCommand(CommandKind kind, std::string_view afterLetter) {
  ScriptLine line = Line(kind);
  if (!afterLetter.empty()) line.component = afterLetter[0];
  // After clamps, so a line that ends at the letter gives empty text and component '\0'.
  line.text = After(afterLetter, 1);
  line.arguments = line.text;
  return line;
}

// A command with a word and a text after it.
ScriptLine WordCommand(CommandKind kind, std::string_view line, std::string_view word) {
  ScriptLine read = Line(kind);
  read.text = After(line, word.size());
  read.arguments = read.text;
  return read;
}

}  // namespace

ScriptLine ParseScriptLine(std::string_view line) {
  if (IsComment(line)) return Line(CommandKind::Comment);
  // Word prefixes are tested before the letter switch, so a word that begins with a command letter
  // is read as the word.
  if (line.starts_with(kSynchronise)) return Line(CommandKind::Synchronise);
  if (line.starts_with(kPrompt)) return WordCommand(CommandKind::Prompt, line, kPrompt);
  if (line.starts_with(kWait)) return WordCommand(CommandKind::Wait, line, kWait);
  if (line.starts_with(kResetCommand)) return Line(CommandKind::ResetDevice);
  if (line.starts_with(kNoOperationCommand)) return Line(CommandKind::NoOperation);
  if (line.starts_with(kFinishCommand)) return Line(CommandKind::Finish);
  if (line.starts_with(kGeneralVersionCommand)) {
    return WordCommand(CommandKind::WriteGeneralVersion, line, kGeneralVersionCommand);
  }
  const std::string afterLetter = After(line, 1);
  // The empty line has already returned as a comment, so front() always has a character here.
  switch (line.front()) {
    case kWriteVersionLetter: return VersionCommand(CommandKind::WriteVersion, afterLetter);
    case kReadVersionLetter: return VersionCommand(CommandKind::ReadVersion, afterLetter);
    case kProgramLetter:
      // "PB" is tested before the component digit, since 'B' would not pass as one.
      if (afterLetter.starts_with('B')) return ProgramBoot(After(afterLetter, 1));
      return ComponentCommand(CommandKind::ProgramComponent, afterLetter);
    case kIdentifyLetter: return ComponentCommand(CommandKind::IdentifyComponent, afterLetter);
    case kFLetter: return ComponentCommand(CommandKind::ComponentFCommand, afterLetter);
    default: return Line(CommandKind::Unknown);
  }
}

int CountCommands(const std::vector<std::string>& lines) {
  int count = 0;
  for (const std::string& line : lines) {
    // Each line is trimmed the way the sequencer trims lines before reading them, so this count
    // and dispatch agree.
    if (IsCommand(ParseScriptLine(Trim(line)).kind)) ++count;
  }
  return count;
}
