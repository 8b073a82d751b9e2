#pragma once
// The command line of each of the project's programs, read the same way in all of them with
// QCommandLineParser:
//   -h, --help     the usage on standard output; the program ends with status 0
//   -v, --version  "<program> <version>" on standard output (the form help2man reads); status 0
//   an unknown option, a missing value, a value the program refuses: one line
//   "<program>: <what is wrong> (try <program> --help)" on standard error; status 2
// A long option takes its value as "--opt VALUE" or "--opt=VALUE"; "--" ends the options.
// Needs no QCoreApplication, so a program can answer --help before it needs a display.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

inline constexpr int kExitUsage = 2;

// What --help says besides the options.
struct ProgramUsage {
  std::string name;                // as installed, e.g. "updater-cli"
  std::vector<std::string> forms;  // each form of the command line after the name
  std::string summary;             // what the program does, one paragraph
  std::string epilogue;            // after the options: exit statuses, files, environment
};

class ProgramCommandLine {
 public:
  // Adds -h/--help and -v/--version; the program adds its own options and positional
  // arguments to Parser() before Parse, in the order the help lists them.
  explicit ProgramCommandLine(ProgramUsage usage);

  QCommandLineParser& Parser() { return parser_; }
  const QCommandLineParser& Parser() const { return parser_; }
  // An option the help does not list (for benchmarks and tests).
  void AddHidden(QCommandLineOption option);

  // Reads `arguments`, the program's own name first. Nothing when the program is to go on;
  // otherwise the status to end it with, after the help, the version or the error line has been
  // printed.
  std::optional<int> Parse(const QStringList& arguments);

  // Prints the error line for a value or a combination the program refuses after Parse;
  // gives kExitUsage.
  int BadUsage(const std::string& problem) const;

  std::string HelpText() const;
  std::string VersionText() const;  // "updater-cli 1.8.0.5\n"

 private:
  ProgramUsage usage_;
  QCommandLineParser parser_;
  QCommandLineOption help_;
  QCommandLineOption version_;
};

// The words of the command line as the parser takes them, without a QCoreApplication.
QStringList ArgumentList(int argc, char** argv);

// The project's version, "1.8.0.5".
const char* ProjectVersion();
