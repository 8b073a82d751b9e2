// updater-cli's account of a run end to end: the report (--report) read back with a JSON
// parser, the run record in the user's log folder, the wire trace (--trace), each checked against
// what the simulated device recorded itself (--transcript, --wire).

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>

#include "cli_fixture.h"
#include "hex/hex.h"
#include "record/escape.h"
#include "sim/demofiles.h"
#include "support/wire_match.h"

namespace {

const QString kReport = "report.json";
const QString kTrace = "trace.txt";

class ReportTest : public CliTest {
 protected:
  // Failures here are expectations, not assertions. A missing or broken report gives an empty
  // object, and each field check then reports its own mismatch.
  QJsonObject ReadReport() {
    QFile file(Folder() + kReport);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "no report";
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_TRUE(document.isObject());
    return document.object();
  }

  // The records in `folder`, each file's text.
  static std::vector<std::string> Records(const std::string& folder) {
    // Only files are read, sorted by name so the order is stable; a file that cannot be opened is
    // left out.
    std::vector<std::string> texts;
    const QDir dir(QString::fromStdString(folder));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
      QFile file(dir.filePath(name));
      if (file.open(QIODevice::ReadOnly)) texts.push_back(file.readAll().toStdString());
    }
    return texts;
  }
  // How many run records say that their port opened.
  size_t OpenedRecords() {
    // The interrupt case polls this count until a new run has written that its port opened.
    const std::vector<std::string> records = Records(RecordFolder());
    return static_cast<size_t>(std::count_if(records.begin(), records.end(), [](const auto& r) {
      return r.find(" port     opened ") != std::string::npos;
    }));
  }
  // The value of a record's "name value" line.
  static std::string Field(const std::string& record, const std::string& name) {
    // MultilineOption anchors the match at any line start, so the first line that begins with the
    // name and at least one space gives the rest of that line: "outcome   completed" yields
    // "completed". "(none)" means no line matched.
    const QRegularExpression line(
        "^" + QRegularExpression::escape(QString::fromStdString(name)) + " +(.*)$",
        QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromStdString(record));
    return match.hasMatch() ? match.captured(1).toStdString() : "(none)";
  }

  // The bytes the device read ("received") or wrote ("sent"), from its --wire file.
  std::string Wire(const std::string& direction) {
    // Only the first line for the direction counts. The text after the direction and a space is
    // hex, decoded back to raw bytes.
    for (const std::string& line : FileLines(Folder() + "wire.txt")) {
      if (line.starts_with(direction + " ")) {
        return QByteArray::fromHex(QByteArray::fromStdString(line.substr(direction.size() + 1)))
            .toStdString();
      }
    }
    return "(missing)";
  }
  // The trace's escaped bytes in one direction, joined.
  std::string Traced(char direction) {
    std::string bytes;
    for (const std::string& line : FileLines(Folder() + kTrace)) {
      // Lines shorter than 15 characters are skipped; character 13 holds the direction marker, and
      // the escaped bytes start at character 15.
      if (line.size() >= 15 && line[13] == direction) bytes += line.substr(15);
    }
    return bytes;
  }

  std::string Sha256(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
  }
};

TEST_F(ReportTest, ACompletedRunIsReportedRecordedAndTracedAsTheDeviceSawIt) {
  ASSERT_TRUE(WriteDemo(folder_.Path()));
  // These options come back in the report: id 1234 as device_id, keyboard-id 7C as keyboard_id,
  // and versions 5=0102 as prom2's version_read.
  DevSim device({"--versions", "5=0102", "--keyboard-id", "7C", "--id", "1234", "--transcript",
                 Folder() + "transcript.txt", "--wire", Folder() + "wire.txt"});
  const CliOutcome outcome = Run({"--auto", "--report", kReport, "--trace", kTrace}, device.Path());
  device.Stop();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<std::string> commands = FileLines(Folder() + "transcript.txt");
  // True when the transcript holds the command at least once.
  const auto got = [&](const std::string& command) {
    return std::count(commands.begin(), commands.end(), command) > 0;
  };

  const QJsonObject report = ReadReport();
  // The report must have exactly these keys, no more and no fewer, so a new report field needs
  // adding here.
  const std::set<QString> fields = {"version",    "port",          "device",      "mode",
                                    "speed",      "folder",        "script",      "files",
                                    "device_id",  "boot_checksum", "keyboard_id", "prom_ids",
                                    "components", "outcome",       "error",       "error_line",
                                    "started",    "seconds",       "exit_status", "verdict",
                                    "components_summary", "script_commands", "package"};
  const QStringList keys = report.keys();
  EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()), fields);
  EXPECT_EQ(report["outcome"].toString(), "completed");
  EXPECT_TRUE(report["package"].isNull());  // a folder's update
  EXPECT_EQ(report["exit_status"].toInt(), 0);
  EXPECT_TRUE(report["error"].isNull());
  EXPECT_TRUE(report["error_line"].isNull());
  EXPECT_EQ(report["port"].toString(), device.Path());
  EXPECT_EQ(report["device"].toString(), device.Path());
  EXPECT_EQ(report["mode"].toString(), "auto");
  EXPECT_EQ(report["speed"].toString(), "fast");
  EXPECT_EQ(report["folder"].toString(), Folder());
  EXPECT_EQ(report["script"].toString(), Folder() + "script.ini");
  EXPECT_EQ(report["device_id"].toString(), "1234");
  EXPECT_EQ(report["boot_checksum"].toString(), "0A1B");
  EXPECT_EQ(report["keyboard_id"].toString(), "7C");
  std::vector<std::string> ids;
  for (const std::string& line : outcome.out) {
    if (line.starts_with("ID Number : ")) ids.push_back(line.substr(12));
  }
  ASSERT_EQ(ids.size(), 2u);  // D0, D4
  // The report's prom_ids is the second printed identifier, the one printed for D4.
  EXPECT_EQ(report["prom_ids"].toString().toStdString(), ids[1]);
  // Local time with milliseconds and a UTC offset.
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)")
                  .match(report["started"].toString())
                  .hasMatch());
  EXPECT_GT(report["seconds"].toDouble(), 0);

  // Every file the script names, once, as it is on disk, in the script's order: all are read and
  // checked before the first command, PROM 2's too, whose lines Auto left out.
  struct Loaded {
    const char* command;
    const char* file;
  } loaded[] = {{"PB", "boot.hex"},  {"P0", "keyb0.hex"}, {"P1", "keyb1.hex"},
                {"P2", "keyb2.hex"}, {"P3", "keyb3.hex"}, {"P5", "prom2.svf"},
                {"P4", "prom1.svf"}};
  const QJsonArray files = report["files"].toArray();
  ASSERT_EQ(files.size(), static_cast<qsizetype>(std::size(loaded)));
  for (size_t i = 0; i < std::size(loaded); ++i) {
    // Every listed command except P5 reached the device, yet the report still lists prom2.svf with
    // its size and hash.
    EXPECT_EQ(got(loaded[i].command), loaded[i].command != std::string("P5")) << loaded[i].command;
    const QJsonObject file = files[static_cast<qsizetype>(i)].toObject();
    const QString path = Folder() + loaded[i].file;
    EXPECT_EQ(file["path"].toString(), path);
    EXPECT_EQ(file["size"].toInteger(), QFileInfo(path).size());
    EXPECT_EQ(file["sha256"].toString().toStdString(), Sha256(path));
  }
  EXPECT_FALSE(got("P5"));

  // operator[] on a missing name yields an empty object, so a component absent from the report
  // fails its state check instead of crashing.
  std::map<std::string, QJsonObject> components;
  for (const QJsonValue& value : report["components"].toArray()) {
    components[value.toObject()["component"].toString().toStdString()] = value.toObject();
  }
  for (const char* name : {"boot", "keyb0", "keyb1", "keyb2", "keyb3", "prom1"}) {
    EXPECT_EQ(components[name]["state"].toString(), "written") << name;
    EXPECT_GT(components[name]["seconds"].toDouble(), 0) << name;
  }
  EXPECT_EQ(components["keyb0"]["version_written"].toString(), "0105");
  EXPECT_EQ(components["prom1"]["version_written"].toString(), "0200");
  EXPECT_EQ(components["prom2"]["state"].toString(), "skipped");
  EXPECT_EQ(components["prom2"]["reason"].toString(), "auto");
  EXPECT_EQ(components["prom2"]["version_read"].toString(), "0102");
  EXPECT_EQ(components["general"]["state"].toString(), "version-written");
  EXPECT_EQ(components["general"]["version_written"].toString(), "0417");
  // The six written components plus prom2 and general make eight, so no other component may be
  // reported.
  EXPECT_EQ(components.size(), 8u);

  // The run record in the user's log folder, named by the start and the port.
  const std::vector<std::string> records = Records(RecordFolder());
  ASSERT_EQ(records.size(), 1u);
  const QStringList names = QDir(QString::fromStdString(RecordFolder())).entryList(QDir::Files);
  // The port path loses its leading slash and has slashes turned into dashes: /dev/pts/3 gives
  // dev-pts-3.
  const QString portPart = device.Path().mid(1).replace('/', '-');
  // The start time uses dashes instead of colons, followed by an underscore, the port part and
  // ".log".
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d_)" + portPart + R"(\.log$)")
                  .match(names.front())
                  .hasMatch())
      << names.front().toStdString();
  const std::string& record = records.front();
  EXPECT_EQ(Field(record, "port"), device.Path().toStdString());
  EXPECT_EQ(Field(record, "mode"), "Auto");
  EXPECT_EQ(Field(record, "device ID"), "1234");
  EXPECT_EQ(Field(record, "outcome"), "completed");
  for (const std::string& line : outcome.out) {
    // The first line of standard output is printed before the run starts, so the record does not
    // hold it.
    if (line == outcome.out.front()) continue;  // the idle message comes before the run
    // Every other line of standard output appears in the record as a "  log      " line.
    EXPECT_NE(record.find("  log      " + line + "\n"), std::string::npos) << line;
  }
  // Each loaded file appears in the record with its path, size in bytes and SHA-256, matching the
  // report.
  for (const QJsonValue& file : files) {
    const QString text = file.toObject()["path"].toString() + "  " +
                         QString::number(file.toObject()["size"].toInteger()) + " bytes  sha256 " +
                         file.toObject()["sha256"].toString();
    EXPECT_NE(record.find(text.toStdString()), std::string::npos) << text.toStdString();
  }

  // The trace: every byte both ways, as the device read and wrote them.
  EXPECT_EQ(Traced('>'), Escaped(Wire("received")));
  EXPECT_TRUE(ReceivedAsWritten(Traced('<'), Escaped(Wire("sent"))));
  // More than 10000 bytes received shows that the file contents crossed the wire, not just a few
  // commands.
  EXPECT_GT(Wire("received").size(), 10000u);
}

enum class Ending { ByItself, Interrupted };

TEST_F(ReportTest, EveryWayARunEndsIsReported) {
  // Both records of boot.hex are the same, so the file stays valid. The checksum case fails
  // because the simulator is told to fail, not because of the file's content.
  const std::string boot = MakeHexRecord(kRecordData, 0x4000, "00112233");
  folder_.Write("boot.hex", {boot, boot});
  struct Case {
    std::string label;
    // With no options the simulator still runs, except in the "no port" case, which the loop picks
    // out by its label.
    QStringList device;  // none: no device, the port cannot be opened
    std::vector<std::string> script;
    QStringList args;
    Ending ending;
    int status;
    std::string outcome;
    std::string error;               // empty: null
    int errorLine;                   // 0: null
    bool identified;                 // the device's identifier was read
    std::vector<std::string> heard;  // the device's transcript
  } cases[] = {
      {"checksum",
       {"--fail", "checksum"},
       {"RS", "rem", "PB boot.hex"},
       {},
       Ending::ByItself,
       1,
       "error",
       "Checksum Error",
       3,
       true,
       {"RS", "PB"}},
      {"syntax",
       {},
       {"RS", "Reset"},
       {},
       Ending::ByItself,
       1,
       "error",
       "Syntax Error in script file line : 2",
       2,
       true,
       {}},  // refused before the first command
      {"timeout",
       {"--silent"},
       {"RS"},
       {"--timeout", "1"},
       Ending::ByItself,
       3,
       "timeout",
       "time-out after 1 s",
       0,
       false,
       {}},
      {"interrupted",
       {"--silent"},
       {"RS"},
       {},
       Ending::Interrupted,
       130,
       "interrupted",
       "",
       0,
       false,
       {}},
      {"no port",
       {},
       {"RS"},
       {},
       Ending::ByItself,
       1,
       "error",
       "Error while opening ",
       0,
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QFile::remove(Folder() + kReport);
    folder_.Write("script.ini", c.script);
    std::unique_ptr<DevSim> device;
    // This path is never created, so opening it fails in the "no port" case.
    QString port = Folder() + "no-such-port";
    if (c.label != "no port") {
      device = std::make_unique<DevSim>(c.device +
                                        QStringList{"--transcript", Folder() + "transcript.txt"});
      port = device->Path();
    }
    const QStringList args = c.args + QStringList{"--report", kReport, "--port", port};
    int status = -1;
    if (c.ending == Ending::ByItself) {
      status = Run(args).status;
    } else {
      QProcess cli;
      // Records pile up across cases, so the wait below looks for one more than before starting.
      const size_t openedBefore = OpenedRecords();
      cli.setWorkingDirectory(Folder());
      cli.start(Folder() + "updater-cli", args);
      ASSERT_TRUE(cli.waitForStarted(10000));
      // Interrupted once the run's record says the port is open, so the report names it.
      QByteArray out;
      QDeadlineTimer deadline(10000);
      // The loop waits until standard output shows ENTER and a new record says its port opened, or
      // until 10 s pass; only then is SIGINT sent.
      while ((!out.contains("ENTER") || OpenedRecords() == openedBefore) &&
             !deadline.hasExpired()) {
        cli.waitForReadyRead(20);
        out += cli.readAllStandardOutput();
      }
      ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
      ASSERT_TRUE(cli.waitForFinished(10000));
      status = cli.exitCode();
    }
    // The simulator is stopped before its transcript is read.
    if (device) device->Stop();
    EXPECT_EQ(status, c.status);

    const QJsonObject report = ReadReport();
    EXPECT_EQ(report["outcome"].toString().toStdString(), c.outcome);
    EXPECT_EQ(report["exit_status"].toInt(), c.status);
    if (c.error.empty()) {
      EXPECT_TRUE(report["error"].isNull());
    } else {
      EXPECT_TRUE(report["error"].toString().toStdString().starts_with(c.error))
          << report["error"].toString().toStdString();
    }
    if (c.errorLine == 0) {
      EXPECT_TRUE(report["error_line"].isNull());
    } else {
      EXPECT_EQ(report["error_line"].toInt(), c.errorLine);
    }
    // The report names the port even when it could not be opened.
    EXPECT_EQ(report["device"].toString(), port);  // opened, or tried
    // device_id is null exactly when the device's identifier was not read.
    EXPECT_EQ(report["device_id"].isNull(), !c.identified);
    // What the device heard last is what the run ended on.
    if (device) {
      EXPECT_EQ(FileLines(Folder() + "transcript.txt"), c.heard);
    }
  }
  // A record of each run, each with the report's outcome.
  std::multiset<std::string> recorded;
  // Records are never cleared between cases, so all five runs are counted here: three errors, one
  // timeout and one interruption.
  for (const std::string& record : Records(RecordFolder()))
    recorded.insert(Field(record, "outcome"));
  EXPECT_EQ(recorded,
            (std::multiset<std::string>{"error", "error", "error", "timeout", "interrupted"}));
}

TEST_F(ReportTest, RecordsGoWhereTheOptionsSay) {
  folder_.Write("script.ini", {"RS"});
  {
    DevSim device({});
    // --no-record writes no record anywhere.
    EXPECT_EQ(Run({"--no-record"}, device.Path()).status, 0);
  }
  EXPECT_TRUE(Records(RecordFolder()).empty());
  {
    DevSim device({});
    // "mine" is taken relative to the working folder. The record goes there and not into the
    // default record folder, which stays empty.
    EXPECT_EQ(Run({"--record-dir", "mine"}, device.Path()).status, 0);
  }
  EXPECT_TRUE(Records(RecordFolder()).empty());
  ASSERT_EQ(Records(folder_.Path() + "mine").size(), 1u);
  EXPECT_EQ(Field(Records(folder_.Path() + "mine").front(), "outcome"), "completed");
}

// A record or report that cannot be written is said once on standard error; the run and its
// exit status are what they would have been.
TEST_F(ReportTest, UnwritableFilesCostAWarningNotTheRun) {
  folder_.Write("script.ini", {"RS"});
  // plain-file is a regular file, so neither the record folder nor the report beneath it can be
  // created.
  folder_.Write("plain-file", {"not a folder"});
  DevSim device({});
  const CliOutcome outcome =
      Run({"--record-dir", "plain-file/runs", "--report", "plain-file/report.json"}, device.Path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out.back(), "Program operation completed");
  const std::vector<std::string> errors = SplitOutput(QByteArray::fromStdString(outcome.err));
  // Exactly two lines on standard error: one warning per file that could not be written, and
  // nothing else.
  ASSERT_EQ(errors.size(), 2u) << outcome.err;
  EXPECT_TRUE(errors[0].starts_with("updater-cli: warning: cannot create the folder "))
      << errors[0];
  EXPECT_TRUE(errors[1].starts_with("updater-cli: warning: cannot write the report ")) << errors[1];
}

}  // namespace
