// What the window shows when a run ends: the verdict under the log with what each component holds,
// the error box's advice, and the bars' texts while a run goes. Runs against the simulated device.

#include "app/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "device_window_fixture.h"
#include "sim/demofiles.h"
#include "sim/ptyserver.h"
#include "support/temp_folder.h"
#include "support/time_limit.h"
#include "ui_script.h"

namespace {

using namespace std::chrono_literals;

enum class Shade { Green, Red, Neutral, Other };

const char* ShadeName(Shade shade) {
  switch (shade) {
    case Shade::Green: return "green";
    case Shade::Red: return "red";
    case Shade::Neutral: return "neutral";
    case Shade::Other: return "other";
  }
  return "?";
}

// The colour behind the verdict's text, read from the label as it is painted.
Shade BackgroundOf(QLabel& label) {
  const QColor c = label.grab().toImage().pixelColor(2, 2);
  const int r = c.red(), g = c.green(), b = c.blue();
  if (g > r + 60 && g > b + 60) return Shade::Green;
  if (r > g + 60 && r > b + 60) return Shade::Red;
  if (std::abs(r - g) < 30 && std::abs(g - b) < 30 && std::abs(r - b) < 30) return Shade::Neutral;
  return Shade::Other;
}

// Whether the label's text is painted in near white, readable on its dark background in light
// and dark themes alike.
bool WhiteTextOn(QLabel& label) {
  const QImage picture = label.grab().toImage();
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 235 && c.green() > 235 && c.blue() > 235) return true;
    }
  }
  return false;
}

struct VerdictSeen {
  bool shown = false;
  QString text;
  QString detail;
  QString detailTip;  // the whole error, where the label has it in short
  Shade shade = Shade::Other;
  bool whiteText = false;
};

class VerdictTest : public DeviceWindowTest {
 protected:
  // The window runs `script` from the folder against the device, and shows its idle look.
  TMainFich& ShowWindow(const std::vector<std::string>& script) {
    MakeWindow(script);
    DeviceWindowTest::ShowWindow();
    return *window_;
  }

  QPushButton& Start() const { return *window_->findChild<QPushButton*>("Start"); }
  QString BarText(const char* name) const {
    return window_->findChild<QProgressBar*>(name)->text();
  }

  VerdictSeen SeenVerdict() const {
    auto* label = window_->findChild<QLabel*>("Verdict");
    auto* detail = window_->findChild<QLabel*>("VerdictDetail");
    VerdictSeen seen;
    if (label == nullptr || detail == nullptr) return seen;
    seen.shown = label->isVisible();
    seen.text = label->text();
    seen.detail = detail->text();
    seen.detailTip = detail->toolTip();
    if (seen.shown) {
      seen.shade = BackgroundOf(*label);
      seen.whiteText = WhiteTextOn(*label);
    }
    return seen;
  }
};

// Each run's end: the verdict under the log (shown while the error box is up, and after), the
// components' states the device's answers prove, and the box's advice.
TEST_F(VerdictTest, ARunEndsWithItsVerdictTheComponentsStatesAndTheAdvice) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<sim::FailRule> failures;
    const char* verdict;
    Shade shade;
    QString components;
    QString box;  // empty: no error box; "<folder>" stands for the data folder
    QString advice;
  };
  const std::vector<Case> cases = {
      {"completed",
       {"PB boot.hex", "P0 keyb0.hex"},
       {},
       "PASSED",
       Shade::Green,
       "boot written, keyb0 written",
       "",
       ""},
      {"erase refused",
       {"P0 keyb0.hex", "P1 keyb1.hex"},
       {{sim::FailPoint::Erase, 0}},
       "FAILED",
       Shade::Red,
       "keyb0 partial, keyb1 untouched",
       "Error while erasing !!!",
       "Power-cycle the device holding ENTER, then START again.\n\n"
       "The device now holds: keyb0 partial, keyb1 untouched."},
      {"sum refused after the boot area",
       {"PB boot.hex", "P0 keyb0.hex", "P1 keyb1.hex"},
       {{sim::FailPoint::Checksum, 0}},
       "FAILED",
       Shade::Red,
       "boot partial, keyb0-1 untouched",
       "Checksum Error",
       "Run the same update again; if it fails again, have the device checked: its memory may be "
       "faulty.\n\nThe device now holds: boot partial, keyb0-1 untouched."},
      {"file missing",
       {"P0 missing.hex"},
       {},
       "FAILED",
       Shade::Red,
       "keyb0 untouched",
       "<folder>missing.hex File not found !!!",
       "Put the file named above in place, or correct its name, then START again.\n\n"
       "The device now holds: keyb0 untouched."},
      {"nothing to do",
       {"rem no command"},
       {},
       "NOTHING WRITTEN",
       Shade::Neutral,
       "no component",
       "",
       ""},
  };
  folder_.Write("boot.hex", HexImage(0x4000, 64, 1));
  folder_.Write("keyb0.hex", HexImage(0x0000, 64, 2));
  folder_.Write("keyb1.hex", HexImage(0x0000, 64, 3));
  const QString dataFolder = QString::fromStdString(folder_.Path());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DeviceOptions options;
    options.failures = c.failures;
    ASSERT_NO_FATAL_FAILURE(StartDevice(options));
    ShowWindow(c.script);
    EXPECT_FALSE(SeenVerdict().shown);  // nothing to say before the first run

    QString box;
    QString advice;
    VerdictSeen underTheBox;
    UiScript script;
    script.When([] { return VisibleBox("ErrorBox") != nullptr; },
                [&] {
                  QMessageBox* shown = VisibleBox("ErrorBox");
                  box = shown->text();
                  advice = shown->informativeText();
                  underTheBox = SeenVerdict();
                  shown->button(QMessageBox::Ok)->click();
                });
    const QString error = QString(c.box).replace("<folder>", dataFolder);
    if (!error.isEmpty()) script.Start(20s);
    Start().click();
    if (!error.isEmpty()) {
      ASSERT_TRUE(script.Finish()) << Log().toStdString();
      EXPECT_EQ(box, error);
      EXPECT_EQ(advice, c.advice);
      EXPECT_TRUE(underTheBox.shown);
      EXPECT_EQ(underTheBox.text, c.verdict);
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return SeenVerdict().shown && Log().endsWith(kWindowIdle); }, 20000))
        << Log().toStdString();
    const VerdictSeen seen = SeenVerdict();
    EXPECT_EQ(seen.text, c.verdict);
    // The components' states, then, for a failure, the error: in short where the line is too
    // narrow for it, whole in the tooltip.
    const QStringList detail = seen.detail.split('\n');
    EXPECT_EQ(detail.value(0), c.components) << seen.detail.toStdString();
    if (error.isEmpty()) {
      EXPECT_EQ(detail.size(), 1) << seen.detail.toStdString();
    } else {
      ASSERT_EQ(detail.size(), 2) << seen.detail.toStdString();
      const QString shortError = detail[1];
      EXPECT_TRUE(shortError == error ||
                  (shortError.endsWith(QChar(0x2026)) && error.startsWith(shortError.chopped(1))))
          << shortError.toStdString();
      EXPECT_EQ(seen.detailTip, error);
    }
    EXPECT_EQ(seen.shade, c.shade) << ShadeName(seen.shade);
    EXPECT_TRUE(seen.whiteText);
    window_.reset();
    device_.reset();
  }
}

// While a component is written the bars say what they measure; STOP ends the run as FAILED with
// the state the device was left in, and the next START clears the verdict.
TEST_F(VerdictTest, TheBarsFollowTheRunAndStopLeavesAFailedVerdict) {
  sim::DeviceOptions paced;
  paced.pace = true;  // an upload long enough to be stopped in the middle
  ASSERT_NO_FATAL_FAILURE(StartDevice(paced));
  folder_.Write("keyb0.hex", HexImage(0x0000, 0x800, 4));  // 128 records
  ShowWindow({"P0 keyb0.hex"});

  QString operation;
  QString scriptBar;
  bool clearedAtStart = false;
  UiScript script;
  script
      .When([&] { return SeenVerdict().shown; },
            [&] {
              EXPECT_EQ(SeenVerdict().text, "PASSED");
              Start().click();  // again
              clearedAtStart = !SeenVerdict().shown;
            })
      .When([&] { return Log().endsWith("Upload Bank0"); },
            [&] {
              operation = BarText("ProgressBar1");
              scriptBar = BarText("ProgressBar2");
              Start().click();  // STOP in the middle of the upload
            });
  script.Start(20s);
  Start().click();
  ASSERT_TRUE(script.Finish()) << Log().toStdString();
  EXPECT_TRUE(clearedAtStart);
  EXPECT_TRUE(QRegularExpression("^keyb0\\.hex: Upload Bank0  \\d+%$").match(operation).hasMatch())
      << operation.toStdString();
  // The handshake and the one line a manager takes: two steps, the first done.
  EXPECT_EQ(scriptBar, "Script: 1 of 2 steps, 50%");

  ASSERT_TRUE(QTest::qWaitFor([&] { return SeenVerdict().shown; }, 5000));
  const VerdictSeen seen = SeenVerdict();
  EXPECT_EQ(seen.text, "FAILED");
  EXPECT_EQ(seen.detail, "keyb0 partial\nStopped");
  EXPECT_EQ(seen.shade, Shade::Red) << ShadeName(seen.shade);
  EXPECT_EQ(VisibleBox("ErrorBox"), nullptr);  // a stop shows no box
}

// A device that goes away in the middle of an upload: the port's box says so with what to do,
// and the STOP that follows leaves a failed verdict with the bank part-written.
TEST_F(VerdictTest, ALostDeviceGetsItsOwnAdvice) {
  sim::DeviceOptions hangsUp;
  hangsUp.hangUpAtLine = 3;
  ASSERT_NO_FATAL_FAILURE(StartDevice(hangsUp));
  folder_.Write("keyb0.hex", HexImage(0x0000, 0x100, 5));
  ShowWindow({"P0 keyb0.hex"});

  QString firstAdvice;
  UiScript script;
  script
      .When([] { return VisibleBox("LinkErrorBox") != nullptr; },
            [&] {
              firstAdvice = VisibleBox("LinkErrorBox")->informativeText();
              Start().click();  // STOP, while the box is up
            })
      .When([&] { return Start().text() == "START"; },
            [&] {
              if (QMessageBox* box = VisibleBox("LinkErrorBox"))
                box->button(QMessageBox::Ok)->click();
            });
  script.Start(20s);
  Start().click();
  ASSERT_TRUE(script.Finish()) << Log().toStdString();
  EXPECT_TRUE(
      firstAdvice.endsWith("\n\nCheck the cable and the power, then run the same update again."))
      << firstAdvice.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return SeenVerdict().shown; }, 5000));
  EXPECT_EQ(SeenVerdict().text, "FAILED");
  EXPECT_EQ(SeenVerdict().detail.split('\n').value(0), "keyb0 partial");
}

// A port another process holds is marked as such in the Port menu, as an absent one is; both
// stay selectable.
TEST(PortMenu, MarksAPortAnotherProcessHolds) {
  TempFolder folder;
  folder.Write("held", {"x"});
  const std::string held = folder.Path() + "held";
  QProcess holder;  // keeps the file open on its standard input while it sleeps
  holder.setStandardInputFile(QString::fromStdString(held));
  holder.start("sleep", {"30"});
  ASSERT_TRUE(holder.waitForStarted(10000));

  SequencerSetup setup;
  setup.programFolder = folder.Path();
  RecordOptions record;
  record.recordDir = folder.Path() + "runs";
  TMainFich window(std::move(setup), record);
  window.SetPortDescriber([&](unsigned number) {
    return BarePort(number, number == 2 ? held : "/dev/updater-test-absent", PortSource::Given);
  });
  auto* ports = window.findChild<QMenu*>("Port1");
  ASSERT_NE(ports, nullptr);
  emit ports->aboutToShow();
  auto* item = window.findChild<QAction*>("Com21");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "Com &2 (in use)") << item->toolTip().toStdString();
  EXPECT_TRUE(item->isEnabled());
  EXPECT_EQ(window.findChild<QAction*>("Com31")->text(), "Com &3 (absent)");
  holder.kill();
  holder.waitForFinished(10000);
}

}  // namespace
