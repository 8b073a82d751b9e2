#pragma once
// The program's command line: `updater [--option ...] [SCRIPT]`.

#include <optional>
#include <string>
#include <vector>

struct CommandLine {
  // The first argument that does not begin with "--", unchanged (a relative path is taken
  // against the working directory when the run loads it).
  std::optional<std::string> script;
  // Every argument that begins with "--", in order; arguments after the script are ignored
  // unless they are options.
  std::vector<std::string> options;
};

// `args` holds the arguments without the program's own name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Whether "--name" stands among the options.
bool HasOption(const CommandLine& commandLine, const std::string& name);

// The value of "--name=value" among the options; nullopt when the option is absent.
std::optional<std::string> OptionValue(const CommandLine& commandLine, const std::string& name);
