/*
 * Tests ReadCommandLine through Read, which puts a program name in front as the first argument.
 * The tests cover which argument becomes the script, and the two ways an option takes its value,
 * "--name value" and "--name=value", including single-dash names. They also cover the run-record
 * options and their defaults, the way --folder is made absolute with a trailing separator, and the
 * rule that misuse fails with status 2.
 */
#include "app/commandline.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

Expected<CommandLine, int> Read(const QStringList& args) {
  return ReadCommandLine(QStringList{"updater"} + args);
}

// Qt's own options, such as -platform with its value, are passed over and never taken for the
// script; a name holding a blank stays one argument.
TEST(CommandLine, TheFirstArgumentThatIsNoOptionIsTheScript) {
  const struct {
    QStringList args;
    std::optional<std::string> script;
  } cases[] = {
      {{}, std::nullopt},
      {{"run.ini"}, "run.ini"},
      {{"--simulate", "a.ini"}, "a.ini"},
      {{"a.ini", "--start"}, "a.ini"},
      {{"--", "-v"}, "-v"},  // after "--" a file may be called so
      {{"my script.ini"}, "my script.ini"},
      {{"-platform", "offscreen", "s.ini"}, "s.ini"},  // Qt's own option, left to QApplication
      {{"-style=fusion", "-reverse", "s.ini"}, "s.ini"},
  };
  // Each check carries the joined arguments, so a failure names the row that failed.
  for (const auto& c : cases) {
    const auto read = Read(c.args);
    ASSERT_TRUE(read.has_value()) << c.args.join(' ').toStdString();
    EXPECT_EQ(read->script, c.script) << c.args.join(' ').toStdString();
  }
}

// In the second list a value holding '=', "a=b.png", keeps everything after the first '=', and a
// single dash works like a double one.
TEST(CommandLine, OptionsTakeTheirValuesInEitherForm) {
  for (const QStringList& args :
       {QStringList{"--screenshot", "a=b.png", "--screenshot-delay", "20", "--start"},
        QStringList{"--screenshot=a=b.png", "--screenshot-delay=20", "-start"}}) {
    const auto read = Read(args);
    ASSERT_TRUE(read.has_value()) << args.join(' ').toStdString();
    const CommandLine& line = *read;
    EXPECT_EQ(line.screenshot, "a=b.png");
    EXPECT_EQ(line.screenshotDelayMs, 20);
    EXPECT_TRUE(line.start);
    EXPECT_FALSE(line.simulate || line.tickOnly || line.exitAfterFirstTick || line.exitAfterRun);
  }
  // These flags are given without --screenshot-delay, so the delay shows its default of 500.
  const auto hidden = Read({"--tick-only", "--exit-after-first-tick", "--exit-after-run"});
  ASSERT_TRUE(hidden.has_value());
  const CommandLine& line = *hidden;
  EXPECT_TRUE(line.tickOnly && line.exitAfterFirstTick && line.exitAfterRun);
  EXPECT_EQ(line.screenshotDelayMs, 500);
}

TEST(CommandLine, RunRecordsAreOnByDefaultAndGoWhereTheOptionsSay) {
  struct Case {
    QStringList args;
    bool record;
    std::string recordDir;
    std::string trace;
  } cases[] = {
      {{}, true, "", ""},
      {{"--no-record"}, false, "", ""},
      {{"--record-dir", "runs", "--trace=wire.txt"}, true, "runs", "wire.txt"},
      {{"--record-dir=/var/log/updater", "--trace", "t"}, true, "/var/log/updater", "t"},
  };
  // With no options, recording is on and both the record folder and the trace file are empty.
  for (const Case& c : cases) {
    const auto read = Read(c.args);
    ASSERT_TRUE(read.has_value()) << c.args.join(' ').toStdString();
    const RecordOptions& record = read->record;
    EXPECT_EQ(record.record, c.record) << c.args.join(' ').toStdString();
    EXPECT_EQ(record.recordDir, c.recordDir);
    EXPECT_EQ(record.traceFile, c.trace);
  }
}

TEST(CommandLine, FolderIsAnAbsoluteFolderWithItsSeparator) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const auto absolute = Read({"--folder", folder.path()});
  ASSERT_TRUE(absolute.has_value());
  EXPECT_EQ(absolute->folder, folder.path().toStdString() + "/");

  // A relative folder resolves against the current folder. The test switches into the temporary
  // folder and switches back before asserting, so a failed assert cannot leave the process in
  // another folder.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  ASSERT_TRUE(QDir().mkdir("data"));
  const auto relative = Read({"--folder=data/"});
  QDir::setCurrent(previous);
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(relative->folder, folder.path().toStdString() + "/data/");

  // Without --folder the folder stays empty; it does not fall back to the current folder.
  const auto none = Read({});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->folder.empty());
}

TEST(CommandLine, BadUsageEndsWithStatusTwo) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The cases are two scripts, an unknown option, an option with no value, a delay that is not a
  // number or is negative, a folder that is missing or empty, and a value given to a plain flag.
  for (const QStringList& args :
       {QStringList{"a.ini", "b.ini"}, QStringList{"--bogus"}, QStringList{"--screenshot"},
        QStringList{"--screenshot-delay", "soon"}, QStringList{"--screenshot-delay=-5"},
        QStringList{"--folder", folder.path() + "/missing"}, QStringList{"--folder", ""},
        QStringList{"--simulate=yes"}}) {
    const auto read = Read(args);
    ASSERT_FALSE(read.has_value()) << args.join(' ').toStdString();
    EXPECT_EQ(read.error(), 2) << args.join(' ').toStdString();
  }
}

}  // namespace
