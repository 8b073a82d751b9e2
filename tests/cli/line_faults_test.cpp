// A noisy line or a faulty device, end to end: updater-cli against updater-devsim, which slips
// extra replies into the line where the test says. A reply nobody asked for must end the run
// with an error that names the step; it must never be taken for the next step's answer, which
// would put the program one sending ahead of the device, make a refused sum disappear and end
// "completed", or have the device run HEX characters as commands.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "sim/demofiles.h"

namespace {

constexpr const char* kUnexpected = "Unexpected reply from the device !!!";

struct LineFault {
  const char* name;
  QStringList device;               // updater-devsim's options
  std::vector<std::string> script;  // script.ini
  std::string detail;  // the error line after "error: <message>: "; "*" for the reply as it came
  std::vector<std::string> deviceSaw;
};

class LineFaultTest : public CliTest, public ::testing::WithParamInterface<LineFault> {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    ASSERT_TRUE(WriteTextLines(folder_.Path() + "keyb1.hex", HexImage(0x8000, 0x100, 1)));
    ASSERT_TRUE(WriteTextLines(folder_.Path() + "boot.hex", HexImage(0x4000, 0x100, 2)));
    ASSERT_TRUE(WriteTextLines(folder_.Path() + "prom1.svf", EffectFile("prom 1", 2, 3)));
  }
};

void PrintTo(const LineFault& fault, std::ostream* os) {
  *os << fault.name;
}

TEST_P(LineFaultTest, EndsTheRunWithAnErrorNamingTheStep) {
  const LineFault& fault = GetParam();
  folder_.Write("script.ini", fault.script);
  const QString transcript = Folder() + "transcript.txt";
  DevSim device(fault.device + QStringList{"--transcript", transcript});
  const CliOutcome outcome = Run({"--report", "report.json"}, device.Path());
  device.Stop();

  EXPECT_EQ(outcome.status, 1);
  EXPECT_FALSE(Has(outcome.out, "Program operation completed"));
  ASSERT_FALSE(outcome.out.empty());
  EXPECT_EQ(outcome.out.back(), kUnexpected);
  std::string detail = fault.detail;
  const std::string folderMark = "{folder}";
  if (const size_t at = detail.find(folderMark); at != std::string::npos) {
    detail.replace(at, folderMark.size(), folder_.Path());
  }
  // A "*" in the detail stands for the device's reply as it came (in one piece or more).
  const std::string error = LastErrorLine(outcome);
  const std::string head = std::string("error: ") + kUnexpected + ": " + detail.substr(0, detail.find('*'));
  const std::string tail = detail.find('*') == std::string::npos ? "" : detail.substr(detail.find('*') + 1);
  EXPECT_TRUE(error.starts_with(head) && error.ends_with(tail) &&
              (!tail.empty() || error.size() == head.size()))
      << error;
  // The device ran the script's commands and nothing else: no line was taken for commands.
  EXPECT_EQ(FileLines(transcript), fault.deviceSaw);

  QFile report(Folder() + "report.json");
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  EXPECT_EQ(QJsonDocument::fromJson(report.readAll()).object()["outcome"].toString(), "error");
}

INSTANTIATE_TEST_SUITE_P(
    Device, LineFaultTest,
    ::testing::Values(
        // One surplus "." answering line 2, then the device refuses the sum: the refusal must
        // never be lost behind it.
        LineFault{"SurplusDotThenRefusedSum",
                  {"--inject", "line:3=.", "--fail", "checksum"},
                  {"P1 keyb1.hex"},
                  "the device sent \".\" after its answer to line 2 of {folder}keyb1.hex, where "
                  "nothing was due: line noise?",
                  {"P1"}},
        // The same while the device fails a later line: one ahead, the program would have sent
        // the next line, and the device would have read it as commands.
        LineFault{"SurplusDotThenFailedLine",
                  {"--inject", "line:3=.", "--fail", "line:10"},
                  {"PB boot.hex"},
                  "the device sent \".\" after its answer to line 2 of {folder}boot.hex, where "
                  "nothing was due: line noise?",
                  {"PB"}},
        // An answer where the command's acceptance was due.
        LineFault{"SurplusBeforeAVersion",
                  {"--inject", "command:T5=."},
                  {"T5 0102"},
                  "the device answered \"*\" to \"T5\", where 4 characters and \".\", or \"X\" "
                  "was due: line noise?",
                  {"T5"}},
        // A second answer to an effect-file record.
        LineFault{"SurplusAfterARecord",
                  {"--inject", "record:2=."},
                  {"P4 prom1.svf"},
                  "the device sent \".\" after its answer to the record of effect-file line 4, "
                  "where nothing was due: line noise?",
                  {"P4"}},
        // After the answer to "FI", a second one: one of the answers taken before was not the
        // answer to what was sent.
        LineFault{"SurplusAfterTheFinish",
                  {"--inject", "command:FI=."},
                  {"RS"},
                  "the device answered \".\" after its answer to \"FI\": one of the answers "
                  "taken was not the answer to what was sent; line noise?",
                  {"RS", "FI"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
