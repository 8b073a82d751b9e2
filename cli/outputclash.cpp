/*
 * Refuses outputs that would write over a file the run reads, or over another output. Outputs
 * gathers --report, a SQLite --history-db and the trace file, one trace for each station port.
 * OutputClash checks each output against RunInputs, that is the package or the script plus the
 * data files its ProgramBoot and ProgramComponent lines name. It then checks it against earlier
 * outputs. SameFile compares by identity when both files exist and by resolved path otherwise, and
 * the first clash found becomes the message.
 */
#include "cli/outputclash.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <system_error>

#include "history/location.h"
#include "managers/scriptline.h"
#include "managers/text.h"
#include "managers/textfile.h"

namespace {

namespace fs = std::filesystem;

struct Output {
  std::string option;  // "--report", "--trace"
  std::string path;
};

bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// The absolute path with its folders' links resolved; the name itself is resolved too when it
// exists.
fs::path Resolved(const fs::path& path) {
  std::error_code failed;
  // weakly_canonical resolves the part of the path that exists. On any error the path is only
  // normalized lexically, so "./x/../script.ini" still comes out as the absolute path of
  // script.ini.
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, failed), failed);
  return failed ? fs::absolute(path, failed).lexically_normal() : resolved;
}

std::vector<Output> Outputs(const CliOptions& options) {
  std::vector<Output> outputs;
  if (options.reportFile) outputs.push_back({"--report", *options.reportFile});
  // A SQLite history is a file the run writes into (an empty file becomes a database).
  if (options.historyDb) {
    const auto history = ParseHistoryLocation(*options.historyDb);
    // Only a location that parses as Sqlite counts as an output; a location that fails to parse
    // adds nothing.
    if (history && history->kind == HistoryLocation::Kind::Sqlite) {
      outputs.push_back({"--history-db", history->path});
    }
  }
  const std::string& trace = options.record.traceFile;
  if (trace.empty()) return outputs;
  if (options.stationPorts.empty()) {
    outputs.push_back({"--trace", trace});
  } else {
    for (const std::string& port : options.stationPorts) {
      // Each port writes its own trace, so each name from StationTraceFile is checked on its own.
      outputs.push_back({"--trace", StationTraceFile(trace, port)});
    }
  }
  return outputs;
}

}  // namespace

std::vector<RunInput> RunInputs(const std::string& dataFolder, const std::string& scriptPath) {
  std::vector<RunInput> inputs{{scriptPath, true}};
  std::vector<std::string> lines;
  if (!ReadTextLines(scriptPath, lines)) return inputs;
  for (const std::string& line : lines) {
    const ScriptLine parsed = ParseScriptLine(Trim(line));
    const bool namesFile =
        parsed.kind == CommandKind::ProgramBoot || parsed.kind == CommandKind::ProgramComponent;
    // No separator is added: with dataFolder "data/", a line naming "boot.bin" gives
    // "data/boot.bin". Lines naming no file are skipped.
    if (namesFile && !parsed.file.empty()) inputs.push_back({dataFolder + parsed.file, false});
  }
  return inputs;
}

bool SameFile(const std::string& a, const std::string& b) {
  const bool aExists = Exists(a);
  // When only one of the two exists they cannot be one file; when neither exists, their resolved
  // paths decide.
  if (aExists != Exists(b)) return false;
  if (aExists) {
#ifndef _WIN32
    // std::filesystem::equivalent() will not compare two named pipes.
    struct stat aFacts {};
    struct stat bFacts {};
    // stat follows symbolic links, so a link, a hard link and the file itself all give the same
    // device and inode.
    return ::stat(a.c_str(), &aFacts) == 0 && ::stat(b.c_str(), &bFacts) == 0 &&
           aFacts.st_dev == bFacts.st_dev && aFacts.st_ino == bFacts.st_ino;
#else
    std::error_code failed;
    return fs::equivalent(a, b, failed) && !failed;
#endif
  }
  return Resolved(a) == Resolved(b);
}

std::string OutputClash(const CliOptions& options, const std::string& dataFolder) {
  const std::vector<Output> outputs = Outputs(options);
  if (outputs.empty()) return {};
  const std::string script =
      options.readId ? "readid.ini" : options.script.value_or(dataFolder + "script.ini");
  // A package's run reads the package alone; it would be overwritten like a script.
  const std::vector<RunInput> inputs = options.package
                                           ? std::vector<RunInput>{{*options.package, true}}
                                           : RunInputs(dataFolder, script);
  for (size_t k = 0; k < outputs.size(); ++k) {
    const Output& output = outputs[k];
    for (const RunInput& input : inputs) {
      if (!SameFile(output.path, input.path)) continue;
      return output.option + " " + output.path + " is " +
             (input.script ? (options.package ? "the update package" : "the script")
                           : "the data file " + input.path) +
             " the run reads: it would be overwritten";
    }
    // Two outputs into /dev/null destroy nothing.
    std::error_code ignored;
    // A character device is still checked against the inputs above; only the output-against-output
    // test is skipped.
    if (fs::is_character_file(output.path, ignored)) continue;
    // Each pair is tested once, against earlier outputs only. The message names the earlier output
    // first.
    for (size_t j = 0; j < k; ++j) {
      if (SameFile(output.path, outputs[j].path)) {
        return outputs[j].option + " " + outputs[j].path + " and " + output.option + " " +
               output.path + " are the same file";
      }
    }
  }
  return {};
}
