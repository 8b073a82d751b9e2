// What updater-cli writes besides the port, and how it ends when the world around it goes away,
// end to end against simulated devices: an output never destroys a file of the operator's, a
// device or a named pipe given as an output stays what it is, the error stays the last line on
// standard error, a hang-up and a closed standard output still leave an update whole or said,
// and a station's ports say where they stood when a process of theirs died.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "background_cli.h"
#include "cli_fixture.h"
#include "sim/demofiles.h"

namespace {

namespace fs = std::filesystem;

// updater-cli with its standard output into a pipe of the test's own, as in `updater-cli | head
// -1`: the test reads the first line, then closes the reading end.
class HeadOne {
 public:
  HeadOne(const QString& folder, const QStringList& args) {
    if (::pipe2(ends_, O_CLOEXEC) != 0) return;
    const int writeEnd = ends_[1];
    process_.setChildProcessModifier([writeEnd] {
      ::dup2(writeEnd, STDOUT_FILENO);
      std::signal(SIGPIPE, SIG_DFL);
    });
    process_.setWorkingDirectory(folder);
    process_.start(folder + "updater-cli", args);
    ::close(ends_[1]);
  }
  ~HeadOne() {
    if (ends_[0] >= 0) ::close(ends_[0]);
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  // The first line, read within 10 s, then the reading end closed; empty when none came.
  std::string FirstLineThenClose() {
    std::string line;
    char c = 0;
    pollfd ready{ends_[0], POLLIN, 0};
    while (::poll(&ready, 1, 10000) == 1 && ::read(ends_[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(ends_[0]);
    ends_[0] = -1;
    return line;
  }
  // The exit status, -1 when it did not end in 20 s or died of a signal.
  int Finish() {
    if (!process_.waitForFinished(20000)) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

 private:
  QProcess process_;
  int ends_[2] = {-1, -1};
};

// The children a process started, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

std::string CommandLineOf(pid_t pid) {
  std::string text = FileContents("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

// Waits up to 20 s for `done`, looking every few milliseconds: for what happens in processes
// that are not this one's children.
template <typename Done>
bool WaitUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QThread::msleep(10);
  }
  return true;
}

class OutputsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // Long enough on a paced line (seconds) to be still going when a test stops it mid-way.
    ASSERT_TRUE(WriteTextLines(folder_.Path() + "keyb0.hex", HexImage(0x0000, 0x2000, 1)));
    folder_.Write("prom1.svf", {"STATE RESET IDLE;", "RUNTEST 100 TCK;"});
    folder_.Write("script.ini", {"RS", "P0 keyb0.hex", "P4 prom1.svf"});
  }
  std::string Path(const std::string& name) const { return folder_.Path() + name; }

  // The outcome and error fields of the run records, one text per record.
  std::vector<std::string> RecordEnds() const {
    std::vector<std::string> ends;
    if (!fs::is_directory(RecordFolder())) return ends;
    for (const auto& entry : fs::directory_iterator(RecordFolder())) {
      std::string end;
      std::istringstream lines(FileContents(entry.path().string()));
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("outcome  ") || line.starts_with("error  ")) end += line + "\n";
      }
      ends.push_back(end);
    }
    return ends;
  }
};

// Each spelling of a file the run reads, or of the other output, is refused before the port is
// opened (the port given does not exist: opening it would end with status 1), and the file is
// left as it was.
TEST_F(OutputsTest, AnOutputOverAFileTheRunReadsIsRefusedWhateverItsSpelling) {
  fs::create_directory(Path("x"));
  fs::create_symlink("script.ini", Path("link.ini"));
  fs::create_hard_link(Path("script.ini"), Path("hard.ini"));
  fs::create_symlink(Path("prom1.svf"), Path("x/prom.svf"));
  const std::string script = FileContents(Path("script.ini"));
  const std::string prom = FileContents(Path("prom1.svf"));
  const struct {
    QStringList args;
    std::string error;
  } cases[] = {
      {{"--report", "./x/../script.ini"},
       "error: --report ./x/../script.ini is the script the run reads: it would be overwritten"},
      {{"--report", "link.ini"}, "error: --report link.ini is the script the run reads"},
      {{"--report", "hard.ini"}, "error: --report hard.ini is the script the run reads"},
      {{"--trace", "x/../prom1.svf"},
       "error: --trace x/../prom1.svf is the data file " + Path("prom1.svf") + " the run reads"},
      {{"--trace", "x/prom.svf"}, "error: --trace x/prom.svf is the data file"},
      {{"--report", "keyb0.hex", "hard.ini"}, "error: --report keyb0.hex is the data file"},
      {{"--report", "out.json", "--trace", "./out.json"},
       "error: --report out.json and --trace ./out.json are the same file"},
      {{"--history-db", "x/../keyb0.hex"}, "error: --history-db x/../keyb0.hex is the data file"},
      {{"--report", "out.json", "--history-db", "out.json"},
       "error: --report out.json and --history-db out.json are the same file"},
      // A station's ports trace into files of their own, named after their port.
      {{"--port", "/no/b", "--trace", "t.txt", "--report", "t-no-b.txt"},
       "error: --report t-no-b.txt and --trace t-no-b.txt are the same file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliOutcome outcome = Run(QStringList{"--port", "/no/a"} + c.args);
    EXPECT_EQ(outcome.status, 2);
    const auto err = SplitOutput(QByteArray::fromStdString(outcome.err));
    ASSERT_EQ(err.size(), 1u) << outcome.err;
    EXPECT_TRUE(err.front().starts_with(c.error)) << err.front();
    EXPECT_EQ(FileContents(Path("script.ini")), script);
    EXPECT_EQ(FileContents(Path("prom1.svf")), prom);
    EXPECT_FALSE(fs::exists(Path("out.json")));
  }
}

// A device node or a named pipe given as an output is written into, never replaced by a regular
// file; a pipe nobody reads costs a warning, never a run that cannot end. Device nodes of the
// test's own (null and full) are made when the system lets the test make them.
TEST_F(OutputsTest, ADeviceOrANamedPipeStaysWhatItIs) {
  folder_.Write("script.ini", {"RS"});
  const bool nodes = ::mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                     ::mknod(Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  ASSERT_EQ(::mkfifo(Path("unread").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(Path("read").c_str(), 0600), 0);
  const int reader = ::open(Path("read").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const struct {
    QStringList args;
    std::string warning;  // empty: none
    bool needsNodes;
  } cases[] = {
      {{"--report", "unread", "--trace", "/dev/null"},
       "updater-cli: warning: cannot write the report unread: no process reads the named pipe",
       false},
      {{"--trace", "unread"},
       "updater-cli: warning: cannot write unread: no process reads the named pipe",
       false},
      {{"--report", "read"}, "", false},
      {{"--report", "null", "--trace", "null"}, "", true},
      {{"--report", "full"},
       "updater-cli: warning: cannot write the report full: No space left on device",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    if (c.needsNodes && !nodes) continue;
    DevSim device({});
    const CliOutcome outcome = Run(QStringList{"--no-record"} + c.args, device.Path());
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const auto err = SplitOutput(QByteArray::fromStdString(outcome.err));
    EXPECT_EQ(err,
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    for (const char* name : {"null", "full"}) {
      if (nodes) {
        EXPECT_TRUE(fs::is_character_file(Path(name))) << name;
      }
    }
    for (const char* name : {"read", "unread"}) EXPECT_TRUE(fs::is_fifo(Path(name))) << name;
  }
  char json[65536];
  const ssize_t got = ::read(reader, json, sizeof json);
  ::close(reader);
  ASSERT_GT(got, 0);
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray(json, static_cast<int>(got)))
                .object()["outcome"]
                .toString(),
            "completed");
}

// A disk that fills up while the report is written (here a limit of 100 bytes on the files
// updater-cli writes) leaves the previous report whole and no temporary file, and costs a
// warning, never half a report.
TEST_F(OutputsTest, AReportThatCannotBeWrittenWholeLeavesThePreviousOne) {
  folder_.Write("script.ini", {"RS"});
  folder_.Write("report.json", {"{\"previous\": true}"});
  const std::string previous = FileContents(Path("report.json"));
  DevSim device({});
  BackgroundCli cli(
      Folder(),
      {"--port", device.Path(), "--clock-rate", "100", "--no-record", "--report", "report.json"},
      [] {
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
      });
  EXPECT_EQ(cli.Finish(), 0);
  // The run history's database, its file size limited as well, may add a warning of its own.
  ASSERT_FALSE(cli.Err().empty());
  EXPECT_EQ(cli.Err()[0], "updater-cli: warning: cannot write the report report.json: File too large");
  for (size_t k = 1; k < cli.Err().size(); ++k) {
    EXPECT_TRUE(cli.Err()[k].starts_with("updater-cli: warning: the history database")) << cli.Err()[k];
  }
  EXPECT_EQ(FileContents(Path("report.json")), previous);
  for (const auto& entry : fs::directory_iterator(folder_.Path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".report.json")) << entry.path();
  }
}

// A report and records that cannot be written are warned about before the run's error, which
// stays the last line on standard error.
TEST_F(OutputsTest, WarningsAboutOutputsComeBeforeTheErrorLine) {
  folder_.Write("a-file", {"not a folder"});
  folder_.Write("script.ini", {"RS", "P0 missing.hex"});
  DevSim device({});
  const CliOutcome outcome =
      Run({"--report", "a-file/report.json", "--record-dir", "a-file/runs"}, device.Path());
  EXPECT_EQ(outcome.status, 1);
  const auto err = SplitOutput(QByteArray::fromStdString(outcome.err));
  // The warnings, the missing file as --check lists it, the error line, what the device holds.
  ASSERT_EQ(err.size(), 5u) << outcome.err;
  EXPECT_TRUE(err[0].starts_with("updater-cli: warning: cannot create the folder")) << err[0];
  EXPECT_TRUE(err[1].starts_with("updater-cli: warning: cannot write the report")) << err[1];
  EXPECT_TRUE(err[2].ends_with("missing.hex File not found !!!")) << err[2];
  EXPECT_TRUE(err[3].starts_with("error: ")) << err[3];
  EXPECT_EQ(err[4], "the device now holds: keyb0 untouched");
}

// The terminal closed in the middle of an upload: the run stops as on SIGTERM, with where it
// stood, its record ended and its report written.
TEST_F(OutputsTest, AHangUpEndsTheRunItsRecordAndItsReport) {
  DevSim device({"--pace"});
  BackgroundCli cli(Folder(), {"--port", device.Path(), "--report", "report.json"});
  ASSERT_TRUE(cli.WaitForOutput("Upload Bank0"));
  cli.Signal(SIGHUP);
  EXPECT_EQ(cli.Finish(), 129);
  ASSERT_FALSE(cli.Err().empty());
  EXPECT_EQ(cli.LastErrorLine(),
            "error: interrupted during \"Upload Bank0\" (script line 2: P0 keyb0.hex); the device "
            "holds a partial update; run the same update again");
  EXPECT_EQ(RecordEnds(),
            std::vector<std::string>{"outcome        interrupted\nerror          -\n"});
  const QJsonObject report =
      QJsonDocument::fromJson(QByteArray::fromStdString(FileContents(Path("report.json")))).object();
  EXPECT_EQ(report["outcome"].toString(), "interrupted");
  EXPECT_EQ(report["exit_status"].toInt(), 129);
}

// `updater-cli | head -1`: the reader is gone after the first line; the update goes on to its
// end all the same, and the device receives all of it.
TEST_F(OutputsTest, AClosedStandardOutputDoesNotCutTheUpdate) {
  const QString transcript = Folder() + "transcript.txt";
  std::vector<std::string> heard;
  {
    DevSim device({"--transcript", transcript});
    ASSERT_EQ(Run({"--no-record"}, device.Path()).status, 0);
    device.Stop();
    heard = FileLines(transcript);
    ASSERT_EQ(heard.back(), "FI");
  }
  QFile::remove(transcript);
  DevSim device({"--transcript", transcript});
  HeadOne cli(Folder(),
              {"--port", device.Path(), "--clock-rate", "100", "--report", "report.json"});
  ASSERT_EQ(cli.FirstLineThenClose(), "port " + device.Path().toStdString());
  EXPECT_EQ(cli.Finish(), 0);
  device.Stop();
  EXPECT_EQ(FileLines(transcript), heard);
  const QJsonObject report =
      QJsonDocument::fromJson(QByteArray::fromStdString(FileContents(Path("report.json")))).object();
  EXPECT_EQ(report["outcome"].toString(), "completed");
  EXPECT_EQ(RecordEnds(), std::vector<std::string>{"outcome        completed\nerror          -\n"});
}

// A port's updater-cli killed in the middle of an upload: the station says where that port
// stood and that its device may hold a partial update; the other port completes.
TEST_F(OutputsTest, AStationSaysWhereAPortStoodWhenItsProcessDied) {
  DevSim stuck({"--pace"});
  DevSim fine({});
  BackgroundCli station(Folder(), {"--port", stuck.Path(), "--port", fine.Path(), "--clock-rate",
                                "100", "--no-record"});
  const std::string stuckLabel = "[" + stuck.Path().toStdString() + "] ";
  ASSERT_TRUE(station.WaitForOutput(stuckLabel + "Upload Bank0"));
  pid_t child = 0;
  for (const pid_t pid : ChildrenOf(station.Pid())) {
    if (CommandLineOf(pid).find(stuck.Path().toStdString()) != std::string::npos) child = pid;
  }
  ASSERT_NE(child, 0);
  ::kill(child, SIGKILL);
  EXPECT_EQ(station.Finish(), 1);
  const std::string said =
      stuckLabel +
      "error: updater-cli for this port crashed during \"Upload Bank0\" before its run ended; "
      "the device may hold a partial update; run the same update again";
  EXPECT_TRUE(Has(station.Err(), said)) << testing::PrintToString(station.Err());
  EXPECT_NE(station.Out().find("the device may hold a partial update"), std::string::npos)
      << station.Out();
}

// A station killed outright: each port's updater-cli hangs up its run, and its record ends with
// the outcome and why.
TEST_F(OutputsTest, ThePortsOfAKilledStationEndTheirRecords) {
  DevSim first({"--pace"});
  DevSim second({"--pace"});
  BackgroundCli station(Folder(),
                     {"--port", first.Path(), "--port", second.Path(), "--clock-rate", "100"});
  for (const DevSim* device : {&first, &second}) {
    ASSERT_TRUE(station.WaitForOutput("[" + device->Path().toStdString() + "] Upload Bank0"));
  }
  const std::vector<pid_t> children = ChildrenOf(station.Pid());
  ASSERT_EQ(children.size(), 2u);
  station.Signal(SIGKILL);
  EXPECT_TRUE(WaitUntil([&] {
    for (const pid_t pid : children) {
      if (fs::exists("/proc/" + std::to_string(pid) + "/cmdline") &&
          !FileContents("/proc/" + std::to_string(pid) + "/cmdline").empty()) {
        return false;
      }
    }
    return true;
  }));
  const std::string end =
      "outcome        interrupted\n"
      "error          interrupted: the station ended during \"Upload Bank0\" (script line 2: P0 "
      "keyb0.hex); the device holds a partial update; run the same update again\n";
  EXPECT_EQ(RecordEnds(), (std::vector<std::string>{end, end}));
}

}  // namespace
