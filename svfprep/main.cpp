// updater-svfprep: rewrites a standard SVF file into the effect-file subset the program plays,
// checks the result through the program's own translator, and only then puts it at OUT.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cmdline/programcommandline.h"
#include "managers/textfile.h"
#include "svfprep/svfconvert.h"
#include "svfprep/svfreader.h"
#include "svfprep/svfverify.h"
#include "svfprep/svfwrite.h"

namespace {

// Shown in the usage text and in front of every complaint.
constexpr const char* kTool = "updater-svfprep";
constexpr int kExitConverted = 0;
// Every failure after parsing ends with this. The bad-usage status is whatever
// ProgramCommandLine::BadUsage gives.
constexpr int kExitRefused = 1;

struct Arguments {
  std::string in;
  std::string out;
  double tckHz = 1e6;
  size_t chunkBits = kDefaultChunkBits;
};

ProgramUsage Usage() {
  return {kTool,
          {"[options] IN.svf OUT.svf"},
          "Rewrites a standard SVF file into the effect-file form the updater plays, checks the "
          "result through the updater's own reading of it, and writes OUT only if it passes.",
          "Exit status:\n"
          "  0  converted: OUT written\n"
          "  1  refused: IN cannot be read or converted, the check failed, or OUT cannot be\n"
          "     written; nothing is left at OUT\n"
          "  2  bad usage\n"};
}

// The arguments, or the status to end with at once (help, version, bad usage).
std::variant<Arguments, int> ParseArguments(int argc, char** argv) {
  ProgramCommandLine commandLine(Usage());
  QCommandLineParser& parser = commandLine.Parser();
  const QCommandLineOption tckHz(
      "tck-hz", "Clock rate at which RUNTEST times in SEC are counted (default 1000000).", "HZ");
  const QCommandLineOption chunk(
      "chunk", "Longest scan record, a multiple of 8 from 8 to 512 (default 512).", "BITS");
  parser.addOption(tckHz);
  parser.addOption(chunk);
  parser.addPositionalArgument("IN.svf", "The SVF file to rewrite.");
  parser.addPositionalArgument("OUT.svf", "Where the effect file goes.");
  // A status here means the run ends at once (help, version or a parse error).
  if (const auto status = commandLine.Parse(ArgumentList(argc, argv))) return *status;

  Arguments arguments;
  if (parser.isSet(tckHz)) {
    const std::string value = parser.value(tckHz).toStdString();
    const auto hz = ParseSvfReal(value);
    // Zero and negative rates are refused, so "0" gives bad usage.
    if (!hz || *hz <= 0) {
      return commandLine.BadUsage("--tck-hz needs a positive number, not \"" + value + "\"");
    }
    arguments.tckHz = *hz;
  }
  if (parser.isSet(chunk)) {
    const std::string value = parser.value(chunk).toStdString();
    size_t bits = 0;
    // from_chars takes no sign, space or suffix. "64k" stops at 'k', so `end` falls short and the
    // value is refused; ValidChunkBits then checks the multiple of 8 and the range.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), bits);
    if (error != std::errc{} || end != value.data() + value.size() || !ValidChunkBits(bits)) {
      return commandLine.BadUsage("--chunk needs a multiple of 8 from 8 to 512, not \"" + value +
                                  "\"");
    }
    arguments.chunkBits = bits;
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() != 2) return commandLine.BadUsage("needs the input and the output file");
  // The local 8-bit form is what the filesystem calls below expect for names outside ASCII.
  arguments.in = files[0].toLocal8Bit().toStdString();
  arguments.out = files[1].toLocal8Bit().toStdString();
  std::error_code error;
  // The string test catches the same spelling even when the file does not exist yet. equivalent
  // catches other spellings of an existing file, such as "a.svf" and "./a.svf". When either path
  // is missing, equivalent sets `error` and gives false, so a new OUT passes.
  if (arguments.in == arguments.out ||
      std::filesystem::equivalent(arguments.in, arguments.out, error)) {
    return commandLine.BadUsage("the output must not be the input file");
  }
  return arguments;
}

void Complain(const std::string& text) {
  std::cerr << kTool << ": " << text << '\n';
}

// A file that is removed when it goes out of scope unless it was kept.
class TemporaryFile {
 public:
  // Removes the temporary file on every early return in Prepare, so a refusal leaves neither it
  // nor a new OUT.
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Creates a fresh file beside `target`; false with errno set when it cannot.
  bool CreateBeside(const std::string& target) {
    std::filesystem::path where(target);
    // A hidden name in the target's own directory, such as "dir/.out.svf.XXXXXX", keeps the later
    // rename within one filesystem. With no directory in `target` the file goes in the current
    // one.
    std::string pattern =
        (where.parent_path() / ("." + where.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    path_ = pattern;
    fd_ = fd;
    // mkstemp makes the file private; give it the rights any new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    return true;
  }
  // Writes everything and closes the file; false with errno set on any failure.
  bool WriteAndClose(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      // An interrupted write is retried, and a short write carries on from `done`.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fd_);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    // fsync comes before the rename so the data is on disk before OUT names it. close is tried
    // even when fsync fails, and both results count.
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    return synced && closed;
  }
  // Moves the file to `target`; from then on it is no longer removed.
  bool RenameTo(const std::string& target) {
    // Clearing the path keeps the destructor from unlinking what is now OUT.
    if (::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// Reads IN, parses and converts it, writes the subset to a temporary file and verifies what was
// written. Only then does it rename the file to OUT. Every step that fails complains and returns
// kExitRefused.
int Prepare(const Arguments& arguments) {
  const std::string& in = arguments.in;
  const std::string& out = arguments.out;
  std::vector<std::string> inputLines;
  if (!ReadTextLines(in, inputLines)) {
    Complain(in + ": cannot be read");
    return kExitRefused;
  }
  const SvfReading reading = ReadSvf(inputLines);
  if (reading.refusal) {
    Complain(in + " line " + std::to_string(reading.refusal->line) + ": " +
             reading.refusal->reason);
    return kExitRefused;
  }
  ConvertOptions options;
  options.tckHz = arguments.tckHz;
  const Conversion conversion = ConvertSvf(reading.items, options);
  if (conversion.refusal) {
    Complain(in + " line " + std::to_string(conversion.refusal->line) + ": " +
             conversion.refusal->reason);
    return kExitRefused;
  }
  const WrittenSvf written = WriteSubset(conversion.operations, arguments.chunkBits);
  std::string text;
  // Every line, the last one included, ends in CR LF.
  for (const std::string& line : written.lines) text += line + "\r\n";

  TemporaryFile file;
  if (!file.CreateBeside(out) || !file.WriteAndClose(text)) {
    Complain(out + ": cannot be written (" + std::strerror(errno) + ")");
    return kExitRefused;
  }
  std::vector<std::string> outputLines;
  // The check reads the bytes on disk, not `text`, so it sees what the updater will read.
  if (!ReadTextLines(file.Path(), outputLines)) {
    Complain(out + ": cannot be read back for the check");
    return kExitRefused;
  }
  const Verification check =
      VerifySubset(conversion.operations, outputLines, written.lineOperation);
  for (const Difference& difference : check.differences) {
    std::string where;
    if (difference.inputLine > 0)
      where += in + " line " + std::to_string(difference.inputLine) + ", ";
    where += out + " line " + std::to_string(difference.outputLine);
    Complain(where + ": " + difference.reason);
  }
  // All differences are reported before refusing, and the temporary file is then removed.
  if (!check.differences.empty()) return kExitRefused;
  if (!file.RenameTo(out)) {
    Complain(out + ": cannot be written (" + std::strerror(errno) + ")");
    return kExitRefused;
  }
  std::cout << in << " -> " << out << '\n'
            << "  statements in:    " << conversion.counts.statementsIn << '\n'
            << "  records out:      " << check.recordsOut << '\n'
            << "  lines out:        " << outputLines.size() << '\n'
            << "  scans split:      " << written.scansSplit << '\n'
            << "  values carried:   " << conversion.counts.valuesCarried << '\n'
            << "  headers folded:   " << conversion.counts.headersFolded << '\n'
            << "  self-check:       passed\n";
  const std::vector<int>& waits = conversion.counts.waitsInIdle;
  if (!waits.empty()) {
    // Worth a look for a device that must not pass Update on its way to Run-Test/Idle.
    std::cout << "  note: " << waits.size() << " RUNTEST wait(s) outside IDLE now clock in IDLE"
              << " after a STATE to their run state (input line";
    // At most ten input lines are listed; with 12 waits, ten numbers are followed by " ...".
    for (size_t k = 0; k < waits.size() && k < 10; ++k) std::cout << ' ' << waits[k];
    std::cout << (waits.size() > 10 ? " ...)\n" : ")\n");
  }
  return kExitConverted;
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = ParseArguments(argc, argv);
  // A status from parsing ends the run before any file is touched.
  if (const int* status = std::get_if<int>(&arguments)) return *status;
  return Prepare(std::get<Arguments>(arguments));
}
