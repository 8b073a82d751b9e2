// updater-svfprep run as a process: exit statuses, messages, and what is left in the folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Limit on one tool run. Run kills the child once it passes, so a hanging tool fails a single test
// instead of stalling the suite.
constexpr auto kToolTimeLimit = std::chrono::seconds(60);

struct ToolRun {
  int status = -1;  // exit status; -1 when it did not exit by itself in time
  std::string out;
  std::string err;
};

// Binary mode lets CR LF line ends reach the tool unchanged.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class SvfPrepToolTest : public ::testing::Test {
 protected:
  // Each test's folder name joins the process id and the test name, so concurrent processes and
  // separate tests do not share a folder. remove_all first clears anything left under the same
  // name.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("svfprep_tool_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "work");
    // The logs sit beside work, not inside it, so the captured output files never show up in
    // WorkFiles.
    logs_ = folder_ / "logs";
    fs::create_directories(logs_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Work(const std::string& name) const { return folder_ / "work" / name; }

  // Runs the tool with the arguments; its output goes to files outside the work folder.
  ToolRun Run(const std::vector<std::string>& arguments) {
    const std::string outPath = (logs_ / "stdout").string();
    const std::string errPath = (logs_ / "stderr").string();
    // execv needs char* pointers, so the tool path and arguments are copied into strings that stay
    // alive until execv runs; the list ends with nullptr.
    std::vector<char*> argv;
    std::string tool = UPDATER_SVFPREP_PATH;
    argv.push_back(tool.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // The child points descriptors 1 and 2 at the log files before execv. If execv fails it exits
    // with 127, which the parent reads as an ordinary exit status.
    if (child == 0) {
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ToolRun run;
    const auto deadline = std::chrono::steady_clock::now() + kToolTimeLimit;
    int status = 0;
    // Polling every 5 ms without blocking lets the deadline be checked. On timeout the child is
    // killed and reaped, and run.status stays -1.
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "updater-svfprep did not finish in time";
        return run;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal leaves status at -1.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = FileContents(outPath);
    run.err = FileContents(errPath);
    return run;
  }

  // The names in the work folder: a temporary file left behind shows here.
  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / "work")) {
      names.push_back(entry.path().filename().string());
    }
    // Sorting keeps comparisons independent of directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
  fs::path logs_;
};

// Input shaped like a vendor tool's output: CR LF ends, a ! comment, TRST, FREQUENCY, zero-length
// frames, blanks before ;, lower-case hex, a value continued on the next line, and a timed
// RUNTEST.
const char kVendorStyle[] =
    "! made by a vendor tool\r\n"
    "TRST OFF;\r\n"
    "FREQUENCY 1.00E+06 HZ;\r\n"
    "HIR 0 ;\r\nHDR 0 ;\r\nTIR 0 ;\r\nTDR 0 ;\r\n"
    "\r\n"
    "SIR 8 TDI (fe) ;\r\n"
    "SDR 32 TDI (00000000) TDO (0a1c5035)\r\n"
    "\t\tMASK (0fffffff) ;\r\n"
    "SDR 32 TDO (0a1c5035) ;\r\n"
    "RUNTEST DRPAUSE 2.00E-03 SEC;\r\n";

// Ten statements go in. Dropping TRST, FREQUENCY and the four zero frames leaves six records. The
// second SDR 32 carries TDI and MASK, so two values are carried. RUNTEST DRPAUSE 2E-3 SEC at the
// default clock becomes STATE DRPAUSE, 2000 TCK, then STATE DRPAUSE again, since no end state was
// given.
TEST_F(SvfPrepToolTest, ConvertsAndPrintsASummary) {
  WriteFile(Work("in.svf"), kVendorStyle);
  const ToolRun run = Run({Work("in.svf").string(), Work("out.svf").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("statements in:    10"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("records out:      6"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("values carried:   2"), std::string::npos) << run.out;
  EXPECT_EQ(FileContents(Work("out.svf")),
            "// made by a vendor tool\r\n"
            "SIR 8 TDI (FE);\r\n"
            "SDR 32 TDI (00000000) TDO (0A1C5035) MASK (0FFFFFFF);\r\n"
            "SDR 32 TDI (00000000) TDO (0A1C5035) MASK (0FFFFFFF);\r\n"
            "STATE DRPAUSE;\r\n"
            "RUNTEST 2000 TCK;\r\n"
            "STATE DRPAUSE;\r\n");
  // Only the two named files remain; no temporary file is left beside the output.
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"in.svf", "out.svf"}));
}

// Both argument orders must give the same file. 12 bits in 8-bit pieces become SDRS 8 and SDRE 4,
// and 1E-3 s at 250 kHz becomes 250 TCK.
TEST_F(SvfPrepToolTest, OptionsGoBeforeOrAfterTheFilesAndTakeTheirValuesEitherWay) {
  WriteFile(Work("in.svf"), "SDR 12 TDI (ABC);\nRUNTEST 1E-3 SEC;\n");
  const std::string in = Work("in.svf").string();
  const std::string out = Work("out.svf").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--chunk", "8", in, "--tck-hz", "2.5E5", out},
        std::vector<std::string>{in, "--chunk=8", out, "--tck-hz=2.5E5"}}) {
    // The output is removed between runs so the second order cannot pass on the first run's file.
    std::filesystem::remove(out);
    const ToolRun run = Run(args);
    EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
    EXPECT_EQ(FileContents(Work("out.svf")),
              "SDRS 8 TDI (BC);\r\nSDRE 4 TDI (0A);\r\nRUNTEST 250 TCK;\r\n");
    EXPECT_NE(run.out.find("scans split:      1"), std::string::npos) << run.out;
  }
}

TEST_F(SvfPrepToolTest, RefusalLeavesOutUntouchedAndNoTemporaryFile) {
  WriteFile(Work("in.svf"), "STATE IDLE;\n! pins\nPIO (HLX);\n");
  const std::string in = Work("in.svf").string();
  const ToolRun absent = Run({in, Work("out.svf").string()});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.err, "updater-svfprep: " + in + " line 3: PIO cannot be converted\n");
  EXPECT_EQ(absent.out, "");
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"in.svf"}));

  // Second half: an output that already exists must come through a refusal unchanged.
  WriteFile(Work("out.svf"), "earlier\r\n");
  WriteFile(Work("in.svf"), "SIR 8 TDI (FE);\nSDR 16 TDI (1);\nSDR 8;\n");
  const ToolRun present = Run({in, Work("out.svf").string()});
  EXPECT_EQ(present.status, 1);
  EXPECT_EQ(present.err, "updater-svfprep: " + in + " line 3: SDR of a new length 8 without TDI\n");
  EXPECT_EQ(FileContents(Work("out.svf")), "earlier\r\n");
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"in.svf", "out.svf"}));
}

TEST_F(SvfPrepToolTest, ReplacesAnEarlierOutput) {
  WriteFile(Work("out.svf"), "earlier\r\n");
  WriteFile(Work("in.svf"), "STATE RESET;");
  EXPECT_EQ(Run({Work("in.svf").string(), Work("out.svf").string()}).status, 0);
  EXPECT_EQ(FileContents(Work("out.svf")), "STATE RESET;\r\n");
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"in.svf", "out.svf"}));
}

// Three failures, each exiting with 1: a missing input, an output in a folder that does not exist,
// and an output path that is a folder.
TEST_F(SvfPrepToolTest, UnreadableInputAndUnwritableOutputAreRefused) {
  const ToolRun missing = Run({Work("none.svf").string(), Work("out.svf").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "updater-svfprep: " + Work("none.svf").string() + ": cannot be read\n");

  WriteFile(Work("in.svf"), "STATE RESET;");
  const std::string nowhere = (folder_ / "no-such-folder" / "out.svf").string();
  const ToolRun unwritable = Run({Work("in.svf").string(), nowhere});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find(nowhere + ": cannot be written"), std::string::npos)
      << unwritable.err;

  // A folder in OUT's place cannot be replaced: the temporary file must go again.
  fs::create_directories(Work("dir.svf"));
  const ToolRun ontoFolder = Run({Work("in.svf").string(), Work("dir.svf").string()});
  EXPECT_EQ(ontoFolder.status, 1);
  // dir.svf is still there, and no temporary file is left beside it.
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"dir.svf", "in.svf"}));
}

struct UsageCase {
  std::vector<std::string> arguments;
  std::string message;
};

// Bad usage exits with 2 and prints one line that starts with the tool name and the message.
// Messages are matched as prefixes, so the shorter --chunk message also matches the longer text.
TEST_F(SvfPrepToolTest, BadUsageExitsWithTwoAndOneLine) {
  WriteFile(Work("in.svf"), "STATE RESET;");
  const std::string in = Work("in.svf").string();
  const std::string out = Work("out.svf").string();
  // The last case names the input again through a "." path segment; it is still refused as the
  // same file.
  const UsageCase cases[] = {
      {{}, "needs the input and the output file"},
      {{in}, "needs the input and the output file"},
      {{in, out, "extra.svf"}, "needs the input and the output file"},
      {{in, out, "--chunk", "12"}, "--chunk needs a multiple of 8 from 8 to 512, not \"12\""},
      {{in, out, "--chunk", "520"}, "--chunk needs a multiple of 8"},
      {{in, out, "--chunk"}, "Missing value after '--chunk'"},
      {{in, out, "--tck-hz", "0"}, "--tck-hz needs a positive number"},
      {{in, out, "--tck-hz", "fast"}, "--tck-hz needs a positive number"},
      {{in, out, "--verbose"}, "Unknown option 'verbose'"},
      {{in, in}, "the output must not be the input file"},
      {{in, (folder_ / "work" / "." / "in.svf").string()}, "the output must not be the input file"},
  };
  for (const UsageCase& c : cases) {
    const ToolRun run = Run(c.arguments);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err.rfind("updater-svfprep: " + c.message, 0), 0U) << run.err;
    // The only newline is the last character, so the message is a single line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  // None of the bad usages changed the input or created an output.
  EXPECT_EQ(FileContents(Work("in.svf")), "STATE RESET;");
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"in.svf"}));

  // --help alone, with no files, succeeds and prints the usage on stdout.
  const ToolRun help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: updater-svfprep [options] IN.svf OUT.svf\n", 0), 0U);
}

}  // namespace
