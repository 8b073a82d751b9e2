/*
 * Reads every program's command line the same way. The constructor registers help and version and
 * sets the wrapped summary. The program adds its own options, then calls Parse, which either hands
 * control back or prints help, version or an error and gives the exit status. BadUsage reports
 * later refusals in the same one-line form. HelpText swaps Qt's usage line for the installed name
 * and every form.
 */
#include "cmdline/programcommandline.h"

#include <cstdio>

namespace {

// Flushes at once so the text is out before the program ends or writes to the other stream.
void Print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The text broken into lines of at most kHelpWidth characters, at blanks.
std::string Wrapped(const std::string& text) {
  constexpr size_t kHelpWidth = 79;
  std::string lines;
  size_t lineStart = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    // A word goes to a new line when a blank plus the word would pass the width. The first word of
    // a line is always placed, so a word over 79 characters stands alone on a longer line.
    // Example: with 75 characters on the line, a 4-letter word needs 75 + 1 + 4 = 80 > 79, so it
    // wraps.
    if (lines.size() > lineStart && lines.size() - lineStart + 1 + (end - start) > kHelpWidth) {
      lines += '\n';
      lineStart = lines.size();
    } else if (lines.size() > lineStart) {
      lines += ' ';
    }
    lines += text.substr(start, end - start);
    // Steps past the blank; after the last word end is text.size(), so start moves beyond the text
    // and the loop ends.
    start = end + 1;
  }
  return lines;
}

}  // namespace

ProgramCommandLine::ProgramCommandLine(ProgramUsage usage)
    : usage_(std::move(usage)),
      help_(QStringList{"h", "help"}, "Show this help and exit."),
      version_(QStringList{"v", "version"}, "Show the program's name and version and exit.") {
  parser_.setApplicationDescription(QString::fromStdString(Wrapped(usage_.summary)));
  parser_.addOption(help_);
  parser_.addOption(version_);
}

void ProgramCommandLine::AddHidden(QCommandLineOption option) {
  option.setFlags(QCommandLineOption::HiddenFromHelp);
  parser_.addOption(option);
}

std::optional<int> ProgramCommandLine::Parse(const QStringList& arguments) {
  if (!parser_.parse(arguments)) {
    QString problem = parser_.errorText();
    // Drops Qt's closing full stop so the text reads inside the "(try ... --help)" line.
    if (problem.endsWith('.')) problem.chop(1);
    return BadUsage(problem.toStdString());
  }
  // Help is checked before version, so a command line with both prints only the help.
  if (parser_.isSet(help_)) {
    Print(stdout, HelpText());
    return 0;
  }
  if (parser_.isSet(version_)) {
    Print(stdout, VersionText());
    return 0;
  }
  return std::nullopt;
}

int ProgramCommandLine::BadUsage(const std::string& problem) const {
  Print(stderr, usage_.name + ": " + problem + " (try " + usage_.name + " --help)\n");
  return kExitUsage;
}

std::string ProgramCommandLine::HelpText() const {
  // Qt's text begins with a usage line naming the program as it was started; ours names it as
  // installed and gives every form, in the layout help2man reads.
  std::string usage;
  for (size_t k = 0; k < usage_.forms.size(); ++k) {
    usage += (k == 0 ? "Usage: " : "  or:  ") + usage_.name + " " + usage_.forms[k] + "\n";
  }
  const std::string generated = parser_.helpText().toStdString();
  const size_t firstLineEnd = generated.find('\n');
  // If Qt's text has no line break at all, none of it is kept after our usage lines.
  std::string text = usage + generated.substr(firstLineEnd == std::string::npos ? generated.size()
                                                                                : firstLineEnd + 1);
  if (!usage_.epilogue.empty()) text += "\n" + usage_.epilogue;
  return text;
}

std::string ProgramCommandLine::VersionText() const {
  return usage_.name + " " + ProjectVersion() + "\n";
}

QStringList ArgumentList(int argc, char** argv) {
  QStringList arguments;
  for (int k = 0; k < argc; ++k) arguments << QString::fromLocal8Bit(argv[k]);
  return arguments;
}

const char* ProjectVersion() {
  return UPDATER_VERSION;
}
