#include "app/commandline.h"

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  for (const std::string& arg : args) {
    if (arg.starts_with("--")) {
      result.options.push_back(arg);
    } else if (!result.script) {
      result.script = arg;
    }
  }
  return result;
}

bool HasOption(const CommandLine& commandLine, const std::string& name) {
  const std::string option = "--" + name;
  for (const std::string& given : commandLine.options) {
    if (given == option) return true;
  }
  return false;
}

std::optional<std::string> OptionValue(const CommandLine& commandLine, const std::string& name) {
  const std::string prefix = "--" + name + "=";
  for (const std::string& option : commandLine.options) {
    if (option.starts_with(prefix)) return option.substr(prefix.size());
  }
  return std::nullopt;
}
