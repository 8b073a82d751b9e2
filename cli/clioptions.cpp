#include "cli/clioptions.h"

#include <charconv>
#include <sstream>

const char* const kCliUsage =
    "usage: updater-cli [--port N|PATH] [--slow] [--auto | --skip LIST] [--read-id]\n"
    "                   [--simulate] [--timeout SECONDS] [SCRIPT]\n"
    "       updater-cli --check [SCRIPT]\n"
    "  --port N|PATH      COM number 1-16 (mapped as the Port menu maps it) or a device path;\n"
    "                     default 1\n"
    "  --slow             play effect files at the slow link speed\n"
    "  --auto             Mode Auto: skip a component whose version already matches\n"
    "  --skip LIST        Mode Manual without the components of LIST (keyb,prom1,prom2)\n"
    "  --read-id          run readid.ini from the working directory\n"
    "  --simulate         talk to the simulated device instead of a port\n"
    "  --timeout SECONDS  stop the run after that long (exit status 3)\n"
    "  SCRIPT             the script to run; default script.ini beside the program\n"
    "  --check            open no port: list the problems a run of SCRIPT would meet in it\n"
    "                     and in the files it names, one FILE:LINE: text a line\n"
    "exit status: 0 completed, 1 error, 2 bad usage, 3 time-out, 130 interrupted;\n"
    "  with --check: 0 no problem found, 1 problems found, 2 bad usage\n";

namespace {

constexpr double kMaxTimeoutSeconds = 2e6;  // a timer counts milliseconds in an int

bool ParseSkipList(const std::string& list, ComponentSelection& selection, std::string* error) {
  std::stringstream items(list);
  std::string item;
  bool any = false;
  while (std::getline(items, item, ',')) {
    if (item == "keyb")
      selection.keyb = false;
    else if (item == "prom1")
      selection.prom1 = false;
    else if (item == "prom2")
      selection.prom2 = false;
    else {
      *error = "unknown component \"" + item + "\" in --skip (keyb, prom1, prom2)";
      return false;
    }
    any = true;
  }
  if (!any) *error = "--skip needs a list of components (keyb, prom1, prom2)";
  return any;
}

bool ParsePort(const std::string& value, CliOptions& options, std::string* error) {
  if (value.find('/') != std::string::npos) {
    options.portPath = value;
    return true;
  }
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size() || number < 1 || number > 16) {
    *error = "--port takes a COM number from 1 to 16 or a device path, not \"" + value + "\"";
    return false;
  }
  options.portNumber = number;
  return true;
}

bool ParseTimeout(const std::string& value, CliOptions& options, std::string* error) {
  double seconds = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec != std::errc() || end != value.data() + value.size() || !(seconds > 0) ||
      seconds > kMaxTimeoutSeconds) {
    *error = "--timeout takes a number of seconds above 0 and up to 2000000, not \"" + value + "\"";
    return false;
  }
  options.timeoutSeconds = seconds;
  return true;
}

}  // namespace

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                          std::string* error) {
  CliOptions options;
  bool skipGiven = false;
  bool runOptionGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "--port" || arg == "--skip" || arg == "--timeout";
    if (takesValue && i + 1 >= args.size()) {
      *error = arg + " needs a value";
      return std::nullopt;
    }
    bool ok = true;
    runOptionGiven = runOptionGiven || (arg.starts_with("--") && arg != "--check");
    if (arg == "--check")
      options.check = true;
    else if (arg == "--port")
      ok = ParsePort(args[++i], options, error);
    else if (arg == "--skip")
      ok = skipGiven = ParseSkipList(args[++i], options.selection, error);
    else if (arg == "--timeout")
      ok = ParseTimeout(args[++i], options, error);
    else if (arg == "--slow")
      options.slow = true;
    else if (arg == "--auto")
      options.autoMode = true;
    else if (arg == "--read-id")
      options.readId = true;
    else if (arg == "--simulate")
      options.simulate = true;
    else if (arg == "--tick-only")
      options.tickOnly = true;
    else if ((arg.size() > 1 && arg[0] == '-') || options.script) {
      *error =
          options.script && arg[0] != '-' ? "more than one script given" : "unknown option " + arg;
      return std::nullopt;
    } else {
      options.script = arg;
    }
    if (!ok) return std::nullopt;
  }
  if (options.check && runOptionGiven) {
    *error = "--check takes no other option than the script";
    return std::nullopt;
  }
  if (skipGiven && options.autoMode) {
    *error = "--auto and --skip exclude each other";
    return std::nullopt;
  }
  if (options.simulate && options.portPath) {
    *error = "--simulate and a port path exclude each other";
    return std::nullopt;
  }
  return options;
}
