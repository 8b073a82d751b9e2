// Vendor-style SVF files end to end. As the vendor tools write them, the program stops at their
// first lines; prepared by updater-svfprep they play through the simulated device, the program
// comparing every scan result it is given. Wrong expectations in a prepared file stop the run at
// the line of the scan they reach; files that cannot be converted are refused with their line.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "hex/hex.h"
#include "managers/textfile.h"

namespace {

constexpr const char* kCompleted = "Program operation completed";
constexpr const char* kExecutionError = "Error while executing Effect file line : ";
constexpr const char* kLongScanFile = "long_scan.svf";
// Each PROM's user register in the long-scan runs: the chain's data path is then 4136 bits,
// eight 512-bit pieces and one of 40.
constexpr int kLongUserBits = 2068;
constexpr int kLongScanBits = 2 * kLongUserBits;
constexpr int kPieceBits = 512;  // the tool's default piece length
constexpr int kDigitsPerLine = 64;
constexpr int kToolLimitMs = 30000;

struct ToolOutcome {
  int status = -1;  // -1 when it did not end in time
  std::string out;
  std::string err;
};

// `bits` bits of a fixed pseudo-random pattern as SVF hex digits, most significant first.
std::string PatternDigits(uint32_t seed, int bits) {
  std::string digits;
  for (int i = 0; i < bits / 4; ++i) {
    seed = seed * 1103515245u + 12345u;
    digits += HexDigit((seed >> 16) & 0xF);
  }
  return digits;
}

// The digits with bit `bit` (0: least significant) inverted.
std::string FlipBit(std::string digits, int bit) {
  char& digit = digits[digits.size() - 1 - bit / 4];
  digit = HexDigit(HexValue(digit) ^ (1 << (bit % 4)));
  return digits;
}

// A value wrapped over several lines, as exporters wrap long scans.
std::string Wrapped(const std::string& digits) {
  std::string text = "(";
  for (size_t at = 0; at < digits.size(); at += kDigitsPerLine) {
    text += "\n\t\t" + digits.substr(at, kDigitsPerLine);
  }
  return text + ")";
}

// Both PROMs on their user register; a first word goes in, comes back while a second goes in;
// the second comes back through a scan that carries its TDI forward, so goes in again, and
// comes back once more. With `flipBit` >= 0 the first read-back expects that bit wrong.
std::string LongScanText(int flipBit = -1) {
  const std::string first = PatternDigits(17, kLongScanBits);
  const std::string second = PatternDigits(4242, kLongScanBits);
  const std::string ones(kLongScanBits / 4, 'F');
  const std::string zeros(kLongScanBits / 4, '0');
  const std::string expected = flipBit < 0 ? first : FlipBit(first, flipBit);
  const std::string length = std::to_string(kLongScanBits);
  std::ostringstream text;
  text << "// Written by the tests: long data scans through both user registers.\n"
          "// Chain: TDI -> PROM 2 -> PROM 1 -> TDO, "
       << kLongUserBits << " bits in each user register.\n"
       << "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\n"
          "SIR 16 TDI (0202) TDO (0101) ;\n"
       << "SDR " << length << " TDI " << Wrapped(first) << " SMASK " << Wrapped(ones) << " ;\n"
       << "RUNTEST 100 TCK;\n"
       << "SDR " << length << " TDI " << Wrapped(second) << " TDO " << Wrapped(expected) << " MASK "
       << Wrapped(ones) << " ;\n"
       << "SDR " << length << " TDO " << Wrapped(second) << " ;\n"
       << "SDR " << length << " TDI " << Wrapped(zeros) << " TDO " << Wrapped(second) << " ;\n"
       << "STATE RESET;\n";
  return text.str();
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A sample file's text: a file of tests/svfprep/vendor, or the generated long scan.
std::string SampleText(const std::string& name) {
  return name == kLongScanFile ? LongScanText() : ReadFile(std::string(VENDOR_DIR) + "/" + name);
}

class VendorTest : public CliTest {
 protected:
  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream(folder_.Path() + name, std::ios::binary) << text;
  }

  std::set<std::string> FolderEntries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // updater-svfprep with the folder as its working directory.
  ToolOutcome Prepare(const QStringList& args) const {
    const ProcessOutcome tool = RunProcess(UPDATER_SVFPREP_PATH, args, Folder(), kToolLimitMs);
    return {tool.status, tool.out.toStdString(), tool.err.toStdString()};
  }

  // Plays `script` against a fresh simulated device; the device's transcript in `deviceSaw`.
  CliOutcome Play(const std::vector<std::string>& script, const QStringList& cliArgs,
                  QStringList deviceOptions, std::vector<std::string>* deviceSaw = nullptr) {
    folder_.Write("script.ini", script);
    const QString transcript = Folder() + "transcript.txt";
    deviceOptions << "--transcript" << transcript;
    DevSim device(deviceOptions);
    EXPECT_FALSE(device.Path().isEmpty());
    const CliOutcome outcome = Run(cliArgs, device.Path());
    device.Stop();
    if (deviceSaw) *deviceSaw = FileLines(transcript);
    std::filesystem::remove(folder_.Path() + "transcript.txt");
    std::filesystem::remove(folder_.Path() + "script.ini");
    return outcome;
  }

  std::vector<std::string> OutputLines(const std::string& name) const {
    std::vector<std::string> lines;
    EXPECT_TRUE(ReadTextLines(folder_.Path() + name, lines)) << name;
    return lines;
  }

  // The number of the line of `lines` at which the run stopped with a wrong scan result; 0,
  // with a failure recorded, when it did not stop that way or names no such line.
  static size_t LineOfExecutionError(const CliOutcome& outcome,
                                     const std::vector<std::string>& lines) {
    EXPECT_EQ(outcome.status, 1);
    if (outcome.out.empty() || !outcome.out.back().starts_with(kExecutionError)) {
      ADD_FAILURE() << "the run did not stop at a scan: "
                    << (outcome.out.empty() ? "(no output)" : outcome.out.back());
      return 0;
    }
    const size_t line =
        std::stoul(outcome.out.back().substr(std::string_view(kExecutionError).size()));
    if (line < 1 || line > lines.size()) {
      ADD_FAILURE() << "no line " << line << " in the prepared file";
      return 0;
    }
    return line;
  }
};

std::string OneLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ';';
  }
  return text;
}

// One sample file and how it is played: the script line's command, the device's register
// length, and the line the program stops at when it is given the file as written.
struct Sample {
  std::string file;
  std::string command;  // "P4" or "P5"
  bool slow;
  int userBits;
  int firstBadLine;
  int chunk = 0;  // --chunk for the tool; 0: its default
};

void PrintTo(const Sample& sample, std::ostream* os) {
  *os << sample.file << (sample.slow ? " slow" : "");
  if (sample.chunk) *os << " chunk " << sample.chunk;
}

std::string SampleName(const ::testing::TestParamInfo<Sample>& info) {
  std::string name = info.param.file.substr(0, info.param.file.find('.'));
  name += "_" + info.param.command + (info.param.slow ? "_Slow" : "");
  return info.param.chunk ? name + "_Chunk" + std::to_string(info.param.chunk) : name;
}

const Sample kSamples[] = {
    {"impact_like.svf", "P4", false, 32, 2},
    {"impact_like.svf", "P4", true, 32, 2},
    {"quartus_like.svf", "P5", false, 32, 1},
    {"quartus_like.svf", "P5", true, 32, 1},
    {"diamond_like.svf", "P4", false, 32, 1},
    {kLongScanFile, "P4", false, kLongUserBits, 8},
    {kLongScanFile, "P5", true, kLongUserBits, 8},
    {kLongScanFile, "P4", false, kLongUserBits, 8, 64},
};

class SampleTest : public VendorTest, public ::testing::WithParamInterface<Sample> {
 protected:
  QStringList CliArgs() const { return GetParam().slow ? QStringList{"--slow"} : QStringList{}; }
  QStringList DeviceOptions() const {
    return {"--user-bits", QString::number(GetParam().userBits)};
  }
};

// The problem the tool removes: the program reads the file as it comes and stops early.
class AsWrittenTest : public SampleTest {};

TEST_P(AsWrittenTest, StopsTheProgramEarly) {
  const Sample& sample = GetParam();
  WriteText(sample.file, SampleText(sample.file));
  const CliOutcome outcome = Play({sample.command + " " + sample.file}, CliArgs(), DeviceOptions());
  EXPECT_EQ(outcome.status, 1);
  ASSERT_FALSE(outcome.out.empty());
  EXPECT_EQ(outcome.out.back(),
            "Error in Effect file line : " + std::to_string(sample.firstBadLine));
}

TEST_P(SampleTest, PreparedPlaysThroughWithEveryScanChecked) {
  const Sample& sample = GetParam();
  const std::string prepared = "ready_" + sample.file;
  WriteText(sample.file, SampleText(sample.file));

  QStringList toolArgs{QString::fromStdString(sample.file), QString::fromStdString(prepared)};
  if (sample.chunk) toolArgs << "--chunk" << QString::number(sample.chunk);
  const ToolOutcome tool = Prepare(toolArgs);
  ASSERT_EQ(tool.status, 0) << tool.err;
  EXPECT_FALSE(tool.out.empty()) << "no summary";
  // Nothing besides the prepared file: no temporary file left behind.
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"updater-cli", sample.file, prepared}));

  std::vector<std::string> deviceSaw;
  const auto start = std::chrono::steady_clock::now();
  const CliOutcome outcome =
      Play({sample.command + " " + prepared}, CliArgs(), DeviceOptions(), &deviceSaw);
  const auto runMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  ASSERT_FALSE(outcome.out.empty());
  const bool completed = outcome.status == 0 && outcome.out.back() == kCompleted;
  EXPECT_TRUE(completed) << outcome.out.back() << "\n" << outcome.err;
  // Nothing on standard error but where the run record went.
  EXPECT_TRUE(outcome.err.starts_with("run record: ") &&
              outcome.err.find('\n') == outcome.err.size() - 1)
      << outcome.err;
  const std::string target(1, sample.command[1]);
  std::vector<std::string> commands;
  if (sample.slow) commands.push_back("S" + target);
  commands.insert(commands.end(), {"P" + target, "FI"});
  EXPECT_EQ(deviceSaw, commands);

  std::printf("figures: %s %s%s%s | %s | lines out %zu | %s | run %lld ms\n", sample.file.c_str(),
              sample.command.c_str(), sample.slow ? " --slow" : "",
              sample.chunk ? (" --chunk " + std::to_string(sample.chunk)).c_str() : "",
              OneLine(tool.out).c_str(), OutputLines(prepared).size(),
              completed ? "completed" : outcome.out.back().c_str(), static_cast<long long>(runMs));
}

INSTANTIATE_TEST_SUITE_P(Vendor, SampleTest, ::testing::ValuesIn(kSamples), SampleName);

// Each file once: the link speed and the piece length change nothing before the first record.
std::vector<Sample> EachFileOnce() {
  std::vector<Sample> samples;
  for (const Sample& sample : kSamples) {
    if (!sample.slow && sample.chunk == 0) samples.push_back(sample);
  }
  return samples;
}

INSTANTIATE_TEST_SUITE_P(Vendor, AsWrittenTest, ::testing::ValuesIn(EachFileOnce()), SampleName);

// Tools on Windows end their lines with CR LF: the prepared file is byte for byte the same.
TEST_F(VendorTest, CrLfInputPreparesAlike) {
  for (const std::string name : {"impact_like.svf", "quartus_like.svf", "diamond_like.svf"}) {
    const std::string text = SampleText(name);
    std::string crlf;
    for (const char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    WriteText("lf.svf", text);
    WriteText("crlf.svf", crlf);
    ASSERT_EQ(Prepare({"lf.svf", "lf_ready.svf"}).status, 0) << name;
    ASSERT_EQ(Prepare({"crlf.svf", "crlf_ready.svf"}).status, 0) << name;
    const std::string prepared = ReadFile(folder_.Path() + "lf_ready.svf");
    EXPECT_FALSE(prepared.empty()) << name;
    EXPECT_EQ(ReadFile(folder_.Path() + "crlf_ready.svf"), prepared) << name;
  }
}

// A wrong expectation in an input file must reach the device as a wrong expectation of the
// scan it belongs to: the run stops at the prepared line of that scan, which reads as written
// here (the other PROM's bypass bit folded in, neither sent nor compared).
struct Mistake {
  std::string name;
  std::string file;
  std::string command;
  std::string written;   // text of the sample file
  std::string mistaken;  // what it becomes
  std::string preparedLine;
};

void PrintTo(const Mistake& mistake, std::ostream* os) {
  *os << mistake.name;
}

const Mistake kMistakes[] = {
    // The IDCODE check that carries TDI and MASK forward.
    {"CarriedForward", "impact_like.svf", "P4", "SDR 32 TDO (0f1e2d3c) ;",
     "SDR 32 TDO (0f1e2d3d) ;", "SDR 33 TDI (000F1E2D3C) TDO (000F1E2D3D) MASK (00FFFFFFFF);"},
    // Minimal digits under a one-bit header.
    {"UnderHeader", "quartus_like.svf", "P5", "TDO (1234567) MASK (FFFFFFFF)",
     "TDO (1234568) MASK (FFFFFFFF)",
     "SDR 33 TDI (0000000000) TDO (0002468AD0) MASK (01FFFFFFFE);"},
    // A lower-case statement over two lines, its MASK carried forward.
    {"LowerCaseWrapped", "diamond_like.svf", "P4", "tdo  (00000000);", "tdo  (00000001);",
     "SDR 33 TDI (00A5A5A5A5) TDO (0000000001) MASK (00FFFFFFFF);"},
};

class MistakeTest : public VendorTest, public ::testing::WithParamInterface<Mistake> {};

TEST_P(MistakeTest, StopsTheRunAtItsScan) {
  const Mistake& mistake = GetParam();
  std::string text = SampleText(mistake.file);
  const size_t at = text.find(mistake.written);
  ASSERT_NE(at, std::string::npos) << mistake.written;
  ASSERT_EQ(text.find(mistake.written, at + 1), std::string::npos) << "not unique";
  text.replace(at, mistake.written.size(), mistake.mistaken);
  WriteText("mistaken.svf", text);

  const ToolOutcome tool = Prepare({"mistaken.svf", "ready.svf"});
  ASSERT_EQ(tool.status, 0) << tool.err;
  const CliOutcome outcome = Play({mistake.command + " ready.svf"}, {}, {});
  const std::vector<std::string> lines = OutputLines("ready.svf");
  const size_t line = LineOfExecutionError(outcome, lines);
  ASSERT_GE(line, 1u);
  EXPECT_EQ(lines[line - 1], mistake.preparedLine);
}

INSTANTIATE_TEST_SUITE_P(Vendor, MistakeTest, ::testing::ValuesIn(kMistakes),
                         [](const ::testing::TestParamInfo<Mistake>& info) {
                           return info.param.name;
                         });

// One wrong bit deep inside the long scan's expected value: the pieces before it match, the
// piece that holds it does not.
TEST_F(VendorTest, LongScanStopsAtThePieceHoldingAWrongBit) {
  constexpr int kWrongBit = 5 * kPieceBits + 77;  // in the sixth piece
  WriteText("mistaken.svf", LongScanText(kWrongBit));
  const ToolOutcome tool = Prepare({"mistaken.svf", "ready.svf"});
  ASSERT_EQ(tool.status, 0) << tool.err;

  const CliOutcome outcome =
      Play({"P4 ready.svf"}, {}, {"--user-bits", QString::number(kLongUserBits)});
  const std::vector<std::string> lines = OutputLines("ready.svf");
  const size_t line = LineOfExecutionError(outcome, lines);
  ASSERT_GT(line, 5u);
  EXPECT_TRUE(lines[line - 1].starts_with("SDRC 512 ")) << lines[line - 1];
  for (size_t back = 1; back < 5; ++back) {
    EXPECT_TRUE(lines[line - 1 - back].starts_with("SDRC 512 ")) << lines[line - 1 - back];
  }
  // The scan began five pieces earlier, and it is the one with an expected value.
  const std::string& first = lines[line - 6];
  EXPECT_TRUE(first.starts_with("SDRS 512 ")) << first;
  EXPECT_NE(first.find(" TDO ("), std::string::npos) << first;
}

// Statements no device here can carry out: the file is refused with the line that holds it,
// and nothing is written.
struct Refusal {
  std::string name;
  std::string statement;
  std::string reasonWord;  // the statement's own word, which the reason names
};

void PrintTo(const Refusal& refusal, std::ostream* os) {
  *os << refusal.name;
}

const Refusal kRefusals[] = {
    {"Pio", "PIO (HLUDXZ);", "PIO"},
    {"TrstOn", "TRST ON;", "TRST"},
    {"RunTestSck", "RUNTEST 10 SCK;", "SCK"},
};

constexpr int kRefusedLine = 8;

class RefusalTest : public VendorTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, NamesTheLineAndWritesNothing) {
  const Refusal& refusal = GetParam();
  WriteText("refused.svf",
            "! Hand-written for the tests: a statement that cannot be converted\n"
            "!\n"
            "FREQUENCY 1E6 HZ;\n"
            "TRST OFF;\n"
            "ENDIR IDLE;\n"
            "\n"
            "SIR 8 TDI (fe) ;\n" +
                refusal.statement +
                "\n"
                "SDR 32 TDI (00000000) TDO (0a1c5035) MASK (0fffffff) ;\n");
  const std::set<std::string> before = FolderEntries();

  const ToolOutcome tool = Prepare({"refused.svf", "ready.svf"});
  EXPECT_EQ(tool.status, 1);
  EXPECT_TRUE(tool.err.starts_with("updater-svfprep: refused.svf line " +
                                   std::to_string(kRefusedLine) + ": "))
      << tool.err;
  EXPECT_NE(tool.err.find(refusal.reasonWord), std::string::npos) << tool.err;
  EXPECT_EQ(FolderEntries(), before);  // no ready.svf, no temporary file
}

INSTANTIATE_TEST_SUITE_P(Vendor, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return info.param.name;
                         });

}  // namespace
