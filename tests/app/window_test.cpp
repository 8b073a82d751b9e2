/*
 * Tests the updater's main window, TMainFich, under GoogleTest by building it, showing it and
 * checking its menus, buttons, title, log and message boxes. Each test gets a fresh temporary
 * folder that SetUp makes the current directory, so the window's readid.ini lookup and its run
 * records stay inside it. Tests that need a device pass a FakeBootLoader's slave path as the port;
 * all others pass a path that cannot be opened. Boxes and dialogs are answered by UiScript steps
 * that are started before the click or trigger that brings them up, and Finish then confirms those
 * steps ran.
 */
#include "app/mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/about.h"
#include "app/compdlg.h"
#include "fake_bootloader.h"
#include "support/time_limit.h"
#include "ui_script.h"

namespace {

using namespace std::chrono_literals;

// The line the idle step writes to the log; tests wait for it as the last log line to know that a
// run has ended or that the window has reached idle.
const QString kIdleMessage = "Click on button START to begin program operation";
// Prefix of every window title, including its two trailing spaces; the identifier text is appended
// directly after it.
const QString kTitleName = "Corvane Velmora Updater  ";
// Tests that do not play a device give the window a port that cannot be opened, so that no test
// ever opens a real serial port.
const std::string kNoPort = "/nonexistent/updater-test-port";

// Looks up a child by object name through the whole object tree. A missing child is recorded as a
// non-fatal failure that names it, and null is returned, so the test goes on.
template <class T>
T* Find(QObject& parent, const QString& name) {
  T* child = parent.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name.toStdString();
  return child;
}

// Takes the text after the last line feed. An empty log splits into one empty string, so the
// result is "" rather than a failure.
QString LastLogLine(TMainFich& window) {
  return Find<QPlainTextEdit>(window, "MemoStatus")->toPlainText().split('\n').last();
}

// The whole log as lines, in display order; tests search it for a message or join it into a
// failure report.
QStringList LogLines(TMainFich& window) {
  return Find<QPlainTextEdit>(window, "MemoStatus")->toPlainText().split('\n');
}

// Fixture that owns the window, the temporary folder and the watchdog, and restores the working
// directory afterwards.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Created before anything else and reset after everything else, so it spans the whole test,
    // waits included.
    watchdog_ = std::make_unique<TimeLimit>(60s);
    ASSERT_TRUE(folder_.isValid());
    // Saved so that TearDown can put the process back where it was for the next test.
    previousDir_ = QDir::currentPath();
    QDir::setCurrent(folder_.path());  // where the window looks for "readid.ini"
  }

  void TearDown() override {
    // The window goes first, while the temporary folder still exists and is still current; folder_
    // itself is removed only when the fixture is destroyed, after TearDown.
    window_.reset();
    QDir::setCurrent(previousDir_);
    watchdog_.reset();
  }

  // Ends in a slash so that file names can be appended directly, as in Folder() + "run.ini".
  std::string Folder() const { return folder_.path().toStdString() + "/"; }

  // ASSERT inside a helper only returns from the helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test. Empty text gives an empty file, which is how run.ini
  // is made.
  void WriteFile(const std::string& name, const std::string& text) {
    QFile file(QString::fromStdString(Folder() + name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
  }

  // With no script the window is built without a script argument. Every port number resolves to
  // the same device path, so whichever port is ticked (Com 1 at start) opens that device.
  TMainFich& MakeWindow(std::optional<std::string> script = std::nullopt,
                        std::string device = kNoPort) {
    SequencerSetup setup;
    setup.programFolder = Folder();
    setup.scriptArgument = std::move(script);
    // The path is captured by value because the resolver outlives this call inside the window.
    setup.resolvePort = [device](unsigned) { return device; };
    return MakeWindow(std::move(setup));
  }

  // Run records go into the test's own folder, never the user's.
  TMainFich& MakeWindow(SequencerSetup setup) {
    // Only the record folder is set; the other record options keep their defaults.
    RecordOptions record;
    record.recordDir = RecordDir();
    // Assigning builds the new window before the old one is destroyed, so tests that build several
    // windows reset window_ at the end of each case.
    window_ = std::make_unique<TMainFich>(std::move(setup), record);
    return *window_;
  }
  // Run records land in "runs" under the test folder; tests list its files to find the record a
  // run left.
  std::string RecordDir() const { return Folder() + "runs"; }

  // Shows the window and waits for its first idle step.
  void ShowIdle(TMainFich& window) {
    // Exposure is awaited before the log, so the idle message is read from a window that is really
    // on screen.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Up to 5 s for the first idle step to write its message as the last log line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return LastLogLine(window) == kIdleMessage; }, 5000));
  }

  // Runs the event loop for `ticks` periods of the sequencer's timer, counted by a timer of the
  // same period: a check that nothing happens gives the window as many ticks on a loaded machine
  // as on a quiet one, where a stretch of wall-clock time could give it fewer.
  static bool RunForTicks(int ticks) {
    int ticked = 0;
    QTimer timer;
    timer.setInterval(RunSequencer::kTickMs);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticked; });
    timer.start();
    // Gives up after 60 s and returns false, which callers turn into a fatal assertion.
    return QTest::qWaitFor([&] { return ticked >= ticks; }, 60000);
  }

  // Held by pointer so that TearDown can end it at a chosen point.
  std::unique_ptr<TimeLimit> watchdog_;
  // Removed with its contents when the fixture is destroyed.
  QTemporaryDir folder_;
  QString previousDir_;
  // Null until MakeWindow runs; tests that loop over cases reset it themselves.
  std::unique_ptr<TMainFich> window_;
};

TEST_F(WindowTest, MenusHaveTheirCaptionsItemsAndStartingChoices) {
  struct MenuCase {
    const char* name;
    const char* title;
    std::vector<std::pair<const char*, const char*>> items;  // name, caption
    const char* ticked;
  };
  // Each menu's object name, its title, its items as object name and caption, and the one item
  // ticked at start.
  const std::vector<MenuCase> menus = {
      {"Port1",
       "&Port",
       {{"Com11", "Com &1"},
        {"Com21", "Com &2"},
        {"Com31", "Com &3"},
        {"Com41", "Com &4"},
        {"Com51", "Com &5"},
        {"Com61", "Com &6"},
        {"Com71", "Com &7"},
        {"Com81", "Com &8"},
        {"Com91", "Com &9"}},
       "Com11"},
      {"Program1", "&Mode", {{"MAuto", "&Auto"}, {"MManual", "&Manual"}}, "MManual"},
      {"Speed1", "&Speed", {{"Fast", "Fast"}, {"Slow", "Slow"}}, "Fast"},
  };
  TMainFich& window = MakeWindow();

  QStringList titles;
  // Order matters: the menu bar must list exactly these five titles, File first and About last.
  for (QAction* menu : window.menuBar()->actions()) titles << menu->text();
  EXPECT_EQ(titles, QStringList({"&File", "&Port", "&Mode", "&Speed", "&About"}));

  for (const MenuCase& m : menus) {
    SCOPED_TRACE(m.name);
    QMenu* menu = Find<QMenu>(window, m.name);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), m.title);
    const QList<QAction*> items = menu->actions();
    // The item count is exact, so an extra or missing item fails before the per-item checks index
    // the list.
    ASSERT_EQ(items.size(), static_cast<qsizetype>(m.items.size()));
    for (size_t i = 0; i < m.items.size(); ++i) {
      QAction* item = items[static_cast<qsizetype>(i)];
      EXPECT_EQ(item->objectName(), m.items[i].first);
      EXPECT_EQ(item->text(), m.items[i].second);
      EXPECT_TRUE(item->isCheckable());
      ASSERT_NE(item->actionGroup(), nullptr);
      // Every item shares the first item's group, so ticking any item can clear the others of its
      // menu.
      EXPECT_EQ(item->actionGroup(), items.first()->actionGroup());  // one group per menu
      EXPECT_EQ(item->actionGroup()->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
      // Only the starting item is ticked; for Port that is Com 1.
      EXPECT_EQ(item->isChecked(), item->objectName() == m.ticked) << m.items[i].first;
    }
  }

  // The About menu holds a single item that is a plain command, not a choice.
  QMenu* about = Find<QMenu>(window, "About1");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->title(), "&About");
  ASSERT_EQ(about->actions().size(), 1);
  EXPECT_EQ(about->actions().first()->objectName(), "AboutQPN417Updater1");
  EXPECT_EQ(about->actions().first()->text(), "Corvane Velmora Updater");
  EXPECT_FALSE(about->actions().first()->isCheckable());

  // Starting choices as the window reports them: port 1, Manual mode and Fast speed.
  EXPECT_EQ(window.SelectedPort(), 1u);
  EXPECT_TRUE(window.ManualSelected());
  EXPECT_FALSE(window.AutoSelected());
  EXPECT_FALSE(window.SlowSelected());
}

TEST_F(WindowTest, TickingAnItemClearsTheOthersOfItsMenu) {
  struct Pick {
    const char* item;
    // Predicate that must hold on the window once the item has been triggered.
    std::function<bool(const TMainFich&)> chosen;
  };
  // Builds a predicate for a port number; for example port(5) passes only while SelectedPort() is
  // 5.
  const auto port = [](unsigned number) {
    return [number](const TMainFich& w) { return w.SelectedPort() == number; };
  };
  // Some picks repeat on purpose: triggering an item that is already ticked in an exclusive group
  // must leave it ticked, not clear the menu.
  const std::vector<Pick> picks = {
      {"Com51", port(5)},
      {"Com91", port(9)},
      {"Com91", port(9)},  // the ticked item stays ticked
      {"Com11", port(1)},
      {"Slow", [](const TMainFich& w) { return w.SlowSelected(); }},
      {"Slow", [](const TMainFich& w) { return w.SlowSelected(); }},
      {"Fast", [](const TMainFich& w) { return !w.SlowSelected(); }},
      {"MAuto", [](const TMainFich& w) { return w.AutoSelected() && !w.ManualSelected(); }},
      {"MAuto", [](const TMainFich& w) { return w.AutoSelected() && !w.ManualSelected(); }},
  };
  TMainFich& window = MakeWindow();
  for (const Pick& pick : picks) {
    QAction* item = Find<QAction>(window, pick.item);
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(pick.chosen(window)) << pick.item;
    int ticked = 0;
    // Exactly one item of the group may be ticked after each pick.
    for (QAction* other : item->actionGroup()->actions()) ticked += other->isChecked() ? 1 : 0;
    EXPECT_EQ(ticked, 1) << pick.item;
    EXPECT_TRUE(item->isChecked()) << pick.item;
  }
}

TEST_F(WindowTest, PortItemsShowTheDeviceTheyOpenAndWhetherItIsThere) {
  // A real file stands in for a port that exists, so its tooltip reads "free" while the others
  // read "absent".
  const QString there = QString::fromStdString(Folder()) + "there";
  ASSERT_NO_FATAL_FAILURE(WriteFile("there", ""));
  SequencerSetup setup;
  setup.programFolder = Folder();
  // Port indexes count from 0, so Com N asks for index N-1: index 1 (Com 2) gets the file and, for
  // example, Com 5 gets /dev/updater-test-4.
  setup.resolvePort = [there = there.toStdString()](unsigned index) {
    return index == 1 ? there : "/dev/updater-test-" + std::to_string(index);
  };
  TMainFich& window = MakeWindow(std::move(setup));
  QMenu* ports = Find<QMenu>(window, "Port1");
  ASSERT_NE(ports, nullptr);
  // Tooltips must be shown in this menu, since they carry the device path and its state.
  EXPECT_TRUE(ports->toolTipsVisible());
  // Showing the menu is what refreshes each item's tooltip and caption, so the signal is emitted
  // here by hand.
  emit ports->aboutToShow();
  // Parts of a tooltip are joined by an em dash between spaces.
  const QString dash = QString::fromUtf8(" \u2014 ");
  for (int number = 1; number <= 9; ++number) {
    const QString name = QString("Com%1").arg(number) + "1";
    // Com 2 reads "<folder>there — given to the program — free"; any other Com N reads its /dev
    // path, the same source and "absent".
    const QString expected = number == 2 ? there + dash + "given to the program" + dash + "free"
                                         : QString("/dev/updater-test-%1").arg(number - 1) + dash +
                                               "given to the program" + dash + "absent";
    EXPECT_EQ(Find<QAction>(window, name)->toolTip(), expected) << name.toStdString();
    // Marked, not disabled: an absent port may be chosen before its adapter is plugged in.
    EXPECT_EQ(Find<QAction>(window, name)->text(),
              QString("Com &%1").arg(number) + (number == 2 ? "" : " (absent)"))
        << name.toStdString();
    EXPECT_TRUE(Find<QAction>(window, name)->isEnabled()) << name.toStdString();
  }

  // With --simulate, the program describes Com 1 as the simulated device.
  window.SetPortDescriber([there = there.toStdString()](unsigned number) {
    return BarePort(number, number == 1 ? there : "/dev/updater-test-other",
                    number == 1 ? PortSource::Simulated : PortSource::Given);
  });
  // The menu is shown again so the new describer's results reach the items.
  emit ports->aboutToShow();
  EXPECT_EQ(Find<QAction>(window, "Com11")->toolTip(),
            there + dash + "the simulated device" + dash + "free");
  // A simulated port's caption takes " — simulated device" instead of the " (absent)" mark.
  EXPECT_EQ(Find<QAction>(window, "Com11")->text(), "Com &1" + dash + "simulated device");
}

TEST_F(WindowTest, PortItemsFollowTheSystemMappingByDefault) {
  // Sets the variable for the window's default mapping and unsets it when the test ends, pass or
  // fail.
  struct EnvironmentGuard {
    EnvironmentGuard() { qputenv("UPDATER_COM3", "/dev/updater-test-com3"); }
    ~EnvironmentGuard() { qunsetenv("UPDATER_COM3"); }
  } environment;
  SequencerSetup setup;
  setup.programFolder = Folder();
  // No resolver is given, so the window falls back to its default mapping of port numbers.
  TMainFich& window = MakeWindow(std::move(setup));
  emit Find<QMenu>(window, "Port1")->aboutToShow();
  // Com 3 takes its path from the variable, and the tooltip names the variable as its source.
  EXPECT_EQ(Find<QAction>(window, "Com31")->toolTip(),
            QString::fromUtf8("/dev/updater-test-com3 \u2014 set by UPDATER_COM3 \u2014 absent"));
  // A port with no variable set still gets a description.
  EXPECT_FALSE(Find<QAction>(window, "Com11")->toolTip().isEmpty());
}

TEST_F(WindowTest, ControlsAndIdleLook) {
  TMainFich& window = MakeWindow();
  // The status log is found by the same name that LastLogLine and LogLines use.
  auto* memo = Find<QPlainTextEdit>(window, "MemoStatus");
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(memo->toPlainText().isEmpty());  // emptied at creation; the first tick fills it
  EXPECT_TRUE(memo->isReadOnly());
  // The vertical bar is always shown, whether or not the log overflows.
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Find<QPushButton>(window, "Start")->text(), "START");

  ASSERT_NO_FATAL_FAILURE(ShowIdle(window));
  // Equal minimum and maximum sizes fix the window's size.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());  // not resizable
  // The controls' place, and a row for the verdict between the log and the bars.
  EXPECT_EQ(window.centralWidget()->size(), QSize(528, 279));
  // Ten ticks give the idle step ten chances to add its message a second time.
  ASSERT_TRUE(RunForTicks(10));
  EXPECT_EQ(memo->toPlainText(), kIdleMessage);  // once, however many ticks pass
  // An idle window's progress bar is at zero.
  EXPECT_EQ(Find<QProgressBar>(window, "ProgressBar1")->value(), 0);
  EXPECT_TRUE(Find<QPushButton>(window, "Start")->isEnabled());
  // In idle every choice menu can be opened; a run disables some of them.
  for (const char* menu : {"Port1", "Program1", "Speed1"}) {
    EXPECT_TRUE(Find<QMenu>(window, menu)->menuAction()->isEnabled()) << menu;
  }
}

// The idle step sets every control again on every 10 ms tick; none of that may cost a repaint.
TEST_F(WindowTest, IdleTicksRepaintNothing) {
  // Counts paint events on every object it is installed on. It returns false, so painting still
  // happens and the window is not disturbed.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  // readid.ini makes the ReadId and Quit buttons visible, so their repaints are counted too.
  ASSERT_NO_FATAL_FAILURE(WriteFile("readid.ini", "rem\n"));
  TMainFich& window = MakeWindow();
  ASSERT_NO_FATAL_FAILURE(ShowIdle(window));
  // The first paints, done now and not on a later turn of the event loop, however loaded the
  // machine: what was marked for repainting is painted at once, and no request is left queued.
  window.repaint();
  // Posted events, update requests among them, are delivered now so that none is left to be
  // painted after counting starts.
  QCoreApplication::sendPostedEvents();
  window.installEventFilter(&counter);
  // A paint event goes to the widget being painted, not to its parent, so each child gets the
  // filter too.
  for (QWidget* child : window.findChildren<QWidget*>()) child->installEventFilter(&counter);
  // Thirty ticks of the sequencer timer, during which any repaint raises the count above zero.
  ASSERT_TRUE(RunForTicks(30));
  EXPECT_EQ(counter.paints, 0);
}

TEST_F(WindowTest, TitleShowsTheDeviceIdentifierInFourHexDigits) {
  TMainFich& window = MakeWindow();
  // A new window shows no identifier yet.
  EXPECT_EQ(window.windowTitle(), kTitleName + "(Device Id Unknown)");
  // Identifiers are shown in upper-case hex padded to four digits, so 0x00FF reads "00FF" and
  // 0x0001 reads "0001"; zero goes back to "Unknown".
  const std::vector<std::pair<uint32_t, const char*>> cases = {
      {0x1A2B, "(Device Id : 1A2B)"}, {0x00FF, "(Device Id : 00FF)"},
      {0x0001, "(Device Id : 0001)"}, {0xFFFF, "(Device Id : FFFF)"},
      {0, "(Device Id Unknown)"},
  };
  for (const auto& [id, shown] : cases) {
    window.ShowDeviceId(id);
    EXPECT_EQ(window.windowTitle(), kTitleName + shown) << id;
  }
}

TEST_F(WindowTest, TitleKeepsTheIdentifierOfAStoppedRunUntilTheWindowIsPaintedAgain) {
  // Synchronise behaviour: the fake device answers far enough for the run to read and show its
  // identifier.
  FakeBootLoader device(FakeBootLoader::Behaviour::Synchronise);
  ASSERT_TRUE(device.Ok());
  ASSERT_NO_FATAL_FAILURE(WriteFile("run.ini", ""));
  // run.ini is empty; it is only the script argument that lets START begin a run on the fake
  // device.
  TMainFich& window = MakeWindow(Folder() + "run.ini", device.SlavePath());
  ASSERT_NO_FATAL_FAILURE(ShowIdle(window));
  EXPECT_EQ(window.windowTitle(), kTitleName + "(Device Id Unknown)");

  Find<QPushButton>(window, "Start")->click();
  // Up to 10 s for the title to show the identifier the fake device reports; the log is joined
  // into the failure message.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window.windowTitle() == kTitleName + "(Device Id : 1A2B)"; }, 10000))
      << LogLines(window).join(" | ").toStdString();
  // The log shows the identifier in the same four-digit form as the title.
  EXPECT_TRUE(LogLines(window).contains("Device ID : 1A2B"));

  Find<QPushButton>(window, "Start")->click();  // STOP
  ASSERT_TRUE(QTest::qWaitFor([&] { return LastLogLine(window) == kIdleMessage; }, 5000));
  ASSERT_TRUE(RunForTicks(5));
  // After a stop the sequencer reports no identifier, yet the title below still shows the previous
  // one.
  EXPECT_EQ(window.Sequencer().ShownDeviceID(), 0u);
  EXPECT_EQ(window.windowTitle(), kTitleName + "(Device Id : 1A2B)");

  // Hiding and showing the window again repaints it, and within 2 s the title falls back to
  // "Unknown".
  window.hide();
  window.show();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window.windowTitle() == kTitleName + "(Device Id Unknown)"; }, 2000));
}

TEST_F(WindowTest, ReadIdAndQuitAreShownOnlyWithReadIdIniInTheWorkingDirectory) {
  // readid.ini may be absent, a regular file or a directory; only the regular file counts.
  enum class ReadIdIni { Missing, File, Folder };
  const std::vector<std::pair<ReadIdIni, bool>> cases = {
      {ReadIdIni::Missing, false}, {ReadIdIni::File, true}, {ReadIdIni::Folder, false}};
  for (const auto& [readIdIni, shown] : cases) {
    SCOPED_TRACE(static_cast<int>(readIdIni));
    QDir here(folder_.path());
    // Clears whatever the previous case left: the file is removed, and an empty directory of that
    // name is removed by rmdir.
    QFile::remove(here.filePath("readid.ini"));
    here.rmdir("readid.ini");
    if (readIdIni == ReadIdIni::File) {
      ASSERT_NO_FATAL_FAILURE(WriteFile("readid.ini", "rem\n"));
    }
    if (readIdIni == ReadIdIni::Folder) {
      ASSERT_TRUE(here.mkdir("readid.ini"));
    }

    // Built after the folder is prepared, because the window checks for readid.ini only when it is
    // created.
    TMainFich& window = MakeWindow();
    EXPECT_EQ(window.ReadIdVisible(), shown);
    // Decided at creation: a file that comes or goes later changes nothing.
    if (readIdIni == ReadIdIni::File) QFile::remove(here.filePath("readid.ini"));
    if (readIdIni == ReadIdIni::Missing) {
      ASSERT_NO_FATAL_FAILURE(WriteFile("readid.ini", "rem\n"));
    }
    ASSERT_NO_FATAL_FAILURE(ShowIdle(window));
    // The buttons are checked after showing; only a regular file shows ReadId and Quit, while
    // START shows in every case.
    EXPECT_EQ(Find<QPushButton>(window, "ReadId")->isVisible(), shown);
    EXPECT_EQ(Find<QPushButton>(window, "Quit")->isVisible(), shown);
    EXPECT_TRUE(Find<QPushButton>(window, "Start")->isVisible());
    // Destroyed before the next case prepares the folder and builds its own window.
    window_.reset();
  }
}

TEST_F(WindowTest, QuitButtonClosesTheWindow) {
  // Without readid.ini there is no visible Quit button to click.
  ASSERT_NO_FATAL_FAILURE(WriteFile("readid.ini", "rem\n"));
  TMainFich& window = MakeWindow();
  ASSERT_NO_FATAL_FAILURE(ShowIdle(window));
  Find<QPushButton>(window, "Quit")->click();
  // Quit closes the window, which leaves it hidden.
  EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowTest, ControlsFollowARunAndItsStop) {
  // CallOnly behaviour: the fake device answers the first call only, so the run stays in progress
  // until it is stopped.
  FakeBootLoader device(FakeBootLoader::Behaviour::CallOnly);
  ASSERT_TRUE(device.Ok());
  ASSERT_NO_FATAL_FAILURE(WriteFile("readid.ini", "rem\n"));
  ASSERT_NO_FATAL_FAILURE(WriteFile("run.ini", ""));
  // The fake device's path is the port, so START opens a real pseudo-terminal rather than kNoPort.
  TMainFich& window = MakeWindow(Folder() + "run.ini", device.SlavePath());
  ASSERT_NO_FATAL_FAILURE(ShowIdle(window));
  auto* start = Find<QPushButton>(window, "Start");
  auto* readId = Find<QPushButton>(window, "ReadId");
  auto* quit = Find<QPushButton>(window, "Quit");
  const auto menuEnabled = [&](const char* name) {
    return Find<QMenu>(window, name)->menuAction()->isEnabled();
  };
  EXPECT_TRUE(readId->isEnabled());
  EXPECT_TRUE(quit->isEnabled());

  start->click();
  // Up to 10 s for the device to answer, which proves the run has reached the link.
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.Answered(); }, 10000));
  // While a run is in progress the START button reads STOP, and clicking it again stops the run.
  EXPECT_EQ(start->text(), "STOP");
  EXPECT_FALSE(readId->isEnabled());
  EXPECT_FALSE(quit->isEnabled());
  EXPECT_FALSE(menuEnabled("Port1"));
  EXPECT_FALSE(menuEnabled("Program1"));
  // Speed stays enabled during a run, while Port and Mode do not.
  EXPECT_TRUE(menuEnabled("Speed1"));
  EXPECT_TRUE(LogLines(window).contains("Start the device while pushing the ENTER button"));

  start->click();  // STOP
  // The stop is finished once the button reads START again, allowing up to 5 s.
  ASSERT_TRUE(QTest::qWaitFor([&] { return start->text() == "START"; }, 5000));
  EXPECT_TRUE(readId->isEnabled());
  EXPECT_TRUE(quit->isEnabled());
  EXPECT_TRUE(menuEnabled("Port1"));
  EXPECT_TRUE(menuEnabled("Program1"));
  EXPECT_EQ(LastLogLine(window), kIdleMessage);
  EXPECT_EQ(VisibleBox("ErrorBox"), nullptr);  // a stop shows no box
  // Stopping also releases the port; the fake device sees it closed within 2 s.
  EXPECT_TRUE(device.WaitPortClosed(2000ms));
}

TEST_F(WindowTest, ReadIdRunsTheScriptOfTheWorkingDirectory) {
  FakeBootLoader device(FakeBootLoader::Behaviour::Synchronise);
  ASSERT_TRUE(device.Ok());
  ASSERT_NO_FATAL_FAILURE(WriteFile("readid.ini", "REM in capitals is no comment\n"));
  TMainFich& window = MakeWindow(std::nullopt, device.SlavePath());
  ASSERT_NO_FATAL_FAILURE(ShowIdle(window));

  QString message;
  QString more;
  UiScript script;
  // Records the box's main text, plus its informative and detailed text together, then dismisses
  // it with OK.
  script.When([] { return VisibleBox("ErrorBox") != nullptr; },
              [&] {
                QMessageBox* box = VisibleBox("ErrorBox");
                message = box->text();
                more = box->informativeText() + box->detailedText();
                box->button(QMessageBox::Ok)->click();
              });
  // Up to 15 s for the box, which shows only once the script has been read after ReadId is
  // clicked.
  script.Start(15s);
  Find<QPushButton>(window, "ReadId")->click();
  ASSERT_TRUE(script.Finish()) << LogLines(window).join(" | ").toStdString();
  // The box and the log keep to the message; the line's text is updater-cli's detail only. The
  // script names no component, so the box says nothing of what the device holds.
  EXPECT_EQ(message, "Syntax Error in script file line : 1");
  EXPECT_EQ(more, "Correct the script line named above, then START again.");
  EXPECT_TRUE(LogLines(window).contains(message));
  EXPECT_TRUE(QTest::qWaitFor([&] { return LastLogLine(window) == kIdleMessage; }, 5000));
  window_.reset();  // before the device goes, or the link would see its port vanish
}

TEST_F(WindowTest, ErrorBoxShowsTheMessageThenTheWindowIsIdle) {
  const std::string missing = Folder() + "missing.ini";
  // The message is the full path of the script followed by " File not found !!!".
  const QString expected = QString::fromStdString(missing + " File not found !!!");
  TMainFich& window = MakeWindow(missing);
  ASSERT_NO_FATAL_FAILURE(ShowIdle(window));

  QString message;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Starts empty and is filled from the box, so a box with no buttons would not match Ok.
  QMessageBox::StandardButtons buttons;
  bool modal = false;
  UiScript script;
  script.When([] { return VisibleBox("ErrorBox") != nullptr; },
              [&] {
                QMessageBox* box = VisibleBox("ErrorBox");
                message = box->text();
                icon = box->icon();
                buttons = box->standardButtons();
                // The box is modal if it is the application's active modal widget while it is
                // shown.
                modal = QApplication::activeModalWidget() == box;
                box->button(QMessageBox::Ok)->click();
              });
  script.Start();
  Find<QPushButton>(window, "Start")->click();
  ASSERT_TRUE(script.Finish());

  EXPECT_EQ(message, expected);
  EXPECT_EQ(icon, QMessageBox::Critical);
  // OK is the only button.
  EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_TRUE(modal);
  EXPECT_TRUE(LogLines(window).contains(expected));
  ASSERT_TRUE(QTest::qWaitFor([&] { return LastLogLine(window) == kIdleMessage; }, 5000));
  EXPECT_EQ(Find<QPushButton>(window, "Start")->text(), "START");
  // The error ends the run: the sequencer is back in Idle, not just the button caption.
  EXPECT_EQ(window.Sequencer().RunState(), RunSequencer::Idle);
}

TEST_F(WindowTest, LinkErrorBoxLeavesTheWindowUsableToStopTheRun) {
  ASSERT_NO_FATAL_FAILURE(WriteFile("run.ini", ""));
  // kNoPort cannot be opened, so the run's attempt to open the link shows the link error box.
  TMainFich& window = MakeWindow(Folder() + "run.ini", kNoPort);
  ASSERT_NO_FATAL_FAILURE(ShowIdle(window));
  auto* start = Find<QPushButton>(window, "Start");

  QString message;
  QString reason;
  bool windowUsable = false;
  UiScript script;
  // The first step checks, while the link box is up, that no modal widget blocks the window and
  // START is enabled, then stops the run from under the box. The second step, once the button
  // reads START, closes the box if it is still shown.
  script
      .When([] { return VisibleBox("LinkErrorBox") != nullptr; },
            [&] {
              QMessageBox* box = VisibleBox("LinkErrorBox");
              message = box->text();
              reason = box->informativeText();
              windowUsable = QApplication::activeModalWidget() == nullptr && start->isEnabled();
              start->click();  // STOP, while the box is up
            })
      .When([&] { return start->text() == "START"; },
            [&] {
              if (QMessageBox* box = VisibleBox("LinkErrorBox")) {
                box->button(QMessageBox::Ok)->click();
              }
            });
  script.Start();
  start->click();
  ASSERT_TRUE(script.Finish());

  // The main text is this fixed opening; the system's reason goes to the informative text.
  EXPECT_EQ(message, "Error while opening ");
  // The system's reason, then what to do.
  EXPECT_TRUE(reason.endsWith(
      "\n\nCheck the cable and the Port menu, or close the program that holds the port."))
      << reason.toStdString();
  // The reason is non-empty, so the text does not begin with the blank line that separates it from
  // the advice.
  EXPECT_FALSE(reason.startsWith("\n"));
  EXPECT_TRUE(windowUsable);
  // Thirty ticks give a run that was not stopped time to try again and show another box.
  ASSERT_TRUE(RunForTicks(30));
  EXPECT_EQ(VisibleBox("LinkErrorBox"), nullptr);  // stopped: no further attempt
  EXPECT_EQ(window.Sequencer().RunState(), RunSequencer::Idle);
}

TEST_F(WindowTest, ComponentDialogKeepsItsTicksAcrossShowings) {
  TMainFich& window = MakeWindow();
  ASSERT_NO_FATAL_FAILURE(ShowIdle(window));
  QAction* manual = Find<QAction>(window, "MManual");
  QAction* autoMode = Find<QAction>(window, "MAuto");
  // The dialog is found as the active modal widget, so it counts only while it is open.
  const auto dialog = [] { return qobject_cast<TCompSelDlg*>(QApplication::activeModalWidget()); };
  const auto box = [](QDialog* d, const char* name) { return Find<QCheckBox>(*d, name); };
  std::vector<std::array<bool, 3>> seen;
  // Records the three ticks in the order Keyb, Prom1, Prom2 each time the dialog shows.
  const auto see = [&](QDialog* d) {
    seen.push_back({box(d, "CBKeyb")->isChecked(), box(d, "CBProm1")->isChecked(),
                    box(d, "CBProm2")->isChecked()});
  };
  QString title;
  QString groupTitle;
  bool centred = false;

  UiScript script;
  // Three showings, three steps. The first sees all three ticked, checks the title and centring,
  // unticks Prom1 and presses OK. The second sees Prom1 off, unticks Keyb and closes the dialog.
  // The third sees Prom1 and Keyb off and presses OK.
  script
      .When([&] { return dialog() != nullptr; },
            [&] {
              TCompSelDlg* d = dialog();
              see(d);
              title = d->windowTitle();
              groupTitle = Find<QGroupBox>(*d, "GroupBox1")->title();
              const QPoint offset =
                  d->geometry().center() - d->screen()->availableGeometry().center();
              centred = offset.manhattanLength() <= 4;  // halves of odd sizes round
              box(d, "CBProm1")->click();
              Find<QPushButton>(*d, "OKBtn")->click();
            })
      .When([&] { return dialog() != nullptr; },
            [&] {
              TCompSelDlg* d = dialog();
              see(d);
              box(d, "CBKeyb")->click();
              d->close();  // the title bar's close keeps the ticks too
            })
      .When([&] { return dialog() != nullptr; },
            [&] {
              TCompSelDlg* d = dialog();
              see(d);
              Find<QPushButton>(*d, "OKBtn")->click();
            });
  script.Start();

  manual->trigger();  // Manual is already ticked: the dialog shows all the same
  // OK kept the first showing's change: Prom1 is off.
  EXPECT_EQ(window.Selection().prom1, false);
  manual->trigger();
  // After the second showing, Keyb and Prom1 are off and Prom2 stays on.
  const ComponentSelection left = window.Selection();
  EXPECT_EQ((std::array<bool, 3>{left.keyb, left.prom1, left.prom2}),
            (std::array<bool, 3>{false, false, true}));

  autoMode->trigger();  // Auto shows no dialog and leaves the ticks alone
  // Auto shows no dialog, so only the first two steps have run.
  EXPECT_EQ(script.StepsDone(), 2u);
  EXPECT_TRUE(window.AutoSelected());
  EXPECT_EQ(window.Selection().keyb, false);
  EXPECT_EQ(window.Selection().prom2, true);

  // Going back to Manual shows the dialog a third time, with the ticks left by the second showing.
  manual->trigger();
  ASSERT_TRUE(script.Finish());
  EXPECT_TRUE(window.ManualSelected());
  const std::vector<std::array<bool, 3>> expected = {
      {true, true, true}, {true, false, true}, {false, false, true}};
  // Each showing starts from the ticks the previous one left: {1,1,1}, then {1,0,1}, then {0,0,1}.
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(title, "Component Selection");
  EXPECT_EQ(groupTitle, "Select Component to Program");
  EXPECT_TRUE(centred);
}

// A run leaves its record in the record folder; the log's context menu says where that is, opens
// it once it exists, and saves the log's lines with their times under a name of the port and the
// time, beside the records.
TEST_F(WindowTest, TheLogMenuSavesTheLogAndSaysWhereRunRecordsGo) {
  // A missing script makes START end at once in the error box, which gives a quick complete run
  // that leaves a record.
  TMainFich& window = MakeWindow(Folder() + "missing.ini");
  QStringList opened;
  // The opener records each folder it is asked to open, so the test opens no desktop window.
  window.SetFolderOpener([&](const QString& folder) { opened << folder; });
  ASSERT_NO_FATAL_FAILURE(ShowIdle(window));
  auto* log = Find<QPlainTextEdit>(window, "MemoStatus");
  // Arms a step that reads the open context menu's captions, skips separators, marks disabled
  // items " (off)" and closes the popup. It then asks the log's viewport for a context menu at (5,
  // 5), its own coordinates mapped to the screen.
  const auto menuItems = [&] {
    QStringList items;
    UiScript menu;
    menu.When([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
              [&] {
                auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                for (QAction* action : popup->actions()) {
                  if (!action->isSeparator())
                    items << action->text() + (action->isEnabled() ? "" : " (off)");
                }
                popup->close();
              });
    menu.Start();
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5),
                              log->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(log->viewport(), &request);
    EXPECT_TRUE(menu.Finish());
    return items;
  };
  const QString recordsItem = "Run records: " + QString::fromStdString(RecordDir());
  // No run yet, no folder to open.
  EXPECT_TRUE(menuItems().contains(recordsItem + " (off)"));
  Find<QAction>(window, "RunRecords")->trigger();
  // Triggering the records item before a run asks the opener for nothing.
  EXPECT_TRUE(opened.isEmpty());

  UiScript run;
  // The run's only box is the missing-file error; the step dismisses it.
  run.When([] { return VisibleBox("ErrorBox") != nullptr; },
           [] { VisibleBox("ErrorBox")->button(QMessageBox::Ok)->click(); });
  run.Start();
  Find<QPushButton>(window, "Start")->click();
  ASSERT_TRUE(run.Finish());
  ASSERT_TRUE(QTest::qWaitFor([&] { return LastLogLine(window) == kIdleMessage; }, 5000));
  const auto records = [this] {
    return QDir(QString::fromStdString(RecordDir())).entryList(QDir::Files);
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return records().size() == 1; }, 5000));  // written aside
  // The record's file name ends with the port it ran on, here Com 1.
  EXPECT_TRUE(records().front().endsWith("_COM1.log")) << records().front().toStdString();

  const QStringList items = menuItems();
  // The save item appears in the menu once the log has run lines to save.
  EXPECT_TRUE(items.contains("Save log…")) << items.join(" | ").toStdString();
  EXPECT_TRUE(items.contains(recordsItem)) << items.join(" | ").toStdString();
  Find<QAction>(window, "RunRecords")->trigger();
  // After the run the records item asks the opener for exactly the record folder.
  EXPECT_EQ(opened, QStringList{QString::fromStdString(RecordDir())});

  const QString saved = QString::fromStdString(Folder() + "saved-log.txt");
  QString suggested;
  UiScript dialog;
  // Reads the name the dialog suggests, then picks the test's own path and accepts the dialog.
  dialog.When(
      [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
      [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        suggested = files->selectedFiles().value(0);
        files->selectFile(saved);
        static_cast<QDialog*>(files)->accept();  // as its Save button does
      });
  dialog.Start();
  Find<QAction>(window, "SaveLog")->trigger();
  ASSERT_TRUE(dialog.Finish());
  // The suggested name sits in the record folder: "updater-COM1-", a date, "T", the time with
  // dashes for colons, and ".log".
  const QRegularExpression suggestedName(
      "^" + QRegularExpression::escape(QString::fromStdString(RecordDir())) +
      "/updater-COM1-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.log$");
  EXPECT_TRUE(suggestedName.match(suggested).hasMatch()) << suggested.toStdString();
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Each line of the log after the time it was added, in the order added.
  QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n');
  // The file ends with a line feed, so splitting leaves a last empty piece, which is taken off
  // here.
  ASSERT_EQ(lines.takeLast(), "");  // every line ends with a line feed
  const QStringList shown = log->toPlainText().split('\n');
  // One saved line for each line shown in the log, no more and no fewer.
  ASSERT_EQ(lines.size(), shown.size());
  // Each saved line is a time of hours, minutes, seconds and milliseconds, a space, then the log
  // line's text.
  const QRegularExpression timed("^(\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (.*)$");
  for (qsizetype k = 0; k < lines.size(); ++k) {
    const QRegularExpressionMatch match = timed.match(lines[k]);
    ASSERT_TRUE(match.hasMatch()) << lines[k].toStdString();
    // The text after the time must equal the log line at the same position.
    EXPECT_EQ(match.captured(2), shown[k]);
  }
  // The saved run included the missing-file message.
  EXPECT_TRUE(log->toPlainText().contains("missing.ini File not found !!!"));
}

TEST_F(WindowTest, AboutBoxShowsTheBuildVersion) {
  TMainFich& window = MakeWindow();
  ASSERT_NO_FATAL_FAILURE(ShowIdle(window));
  QString title;
  QString name;
  QString version;
  UiScript script;
  script.When([] { return qobject_cast<TAboutBox*>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
                title = box->windowTitle();
                name = Find<QLabel>(*box, "LTitle")->text();
                version = Find<QLabel>(*box, "LVersion")->text();
                Find<QPushButton>(*box, "OKButton")->click();
              });
  script.Start();
  Find<QAction>(window, "AboutQPN417Updater1")->trigger();
  ASSERT_TRUE(script.Finish());

  EXPECT_EQ(title, "About \"Corvane Velmora Updater\"");
  EXPECT_EQ(name, "Corvane Velmora Updater");
  // EXPECTED_VERSION is a string macro that comes from the build, joined to the label's fixed
  // prefix.
  EXPECT_EQ(version, "Version : " EXPECTED_VERSION);
  // Four decimal numbers without leading zeros: major, minor, release, build.
  const QRegularExpression fourNumbers("^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*)){3}$");
  EXPECT_TRUE(fourNumbers.match(QString::fromStdString(VersionText())).hasMatch()) << VersionText();

  // Built with no parent and an empty version: the label keeps its prefix and shows nothing after
  // it.
  TAboutBox withoutVersion(nullptr, "");
  EXPECT_EQ(Find<QLabel>(withoutVersion, "LVersion")->text(), "Version : ");
}

TEST_F(WindowTest, ClosingDuringARunEndsCleanly) {
  // CallOnly keeps the run in progress, so the close below happens in the middle of a run.
  FakeBootLoader device(FakeBootLoader::Behaviour::CallOnly);
  ASSERT_TRUE(device.Ok());
  ASSERT_NO_FATAL_FAILURE(WriteFile("run.ini", ""));
  TMainFich& window = MakeWindow(Folder() + "run.ini", device.SlavePath());
  ASSERT_NO_FATAL_FAILURE(ShowIdle(window));
  Find<QPushButton>(window, "Start")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.Answered(); }, 10000));

  // The close is accepted during a run; close() returns true and the window is hidden.
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
  // Destroying the window ends the run and must release the port; the fake device sees it closed
  // within 2 s.
  window_.reset();
  EXPECT_TRUE(device.WaitPortClosed(2000ms));
  // The run's record is complete: it ended as stopped.
  const QDir runs(QString::fromStdString(RecordDir()));
  const QStringList records = runs.entryList(QDir::Files);
  ASSERT_EQ(records.size(), 1);
  QFile record(runs.filePath(records.front()));
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  // The record is finished with an outcome line that reads "stopped".
  EXPECT_TRUE(record.readAll().contains("\noutcome        stopped\n"));
}

// Closing while a box is up: the box goes, the step that showed it finishes, then the window
// closes and the link stops.
TEST_F(WindowTest, ClosingWhileABoxIsUpEndsCleanly) {
  struct BoxCase {
    const char* box;
    std::string script;
    bool runEnded;  // the run's box ends the run; the link's box leaves it in the handshake
  };
  ASSERT_NO_FATAL_FAILURE(WriteFile("run.ini", ""));
  // Each case pairs the box that should show with the script that leads to it; both cases use
  // kNoPort.
  const std::vector<BoxCase> cases = {
      {"ErrorBox", Folder() + "missing.ini", true},
      {"LinkErrorBox", Folder() + "run.ini", false},  // a port that will not open
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.box);
    TMainFich& window = MakeWindow(c.script, kNoPort);
    ASSERT_NO_FATAL_FAILURE(ShowIdle(window));
    UiScript closer;
    // The window is closed from inside the step, while the box is on screen.
    closer.When([&] { return VisibleBox(c.box) != nullptr; }, [&] { window.close(); });
    closer.Start();
    Find<QPushButton>(window, "Start")->click();
    ASSERT_TRUE(closer.Finish());
    // Up to 5 s for the window to be hidden once the step that showed the box has finished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000));
    ASSERT_TRUE(RunForTicks(20));  // enough for a further box to show up
    // The box is gone and did not come back during the ticks.
    EXPECT_EQ(VisibleBox(c.box), nullptr);
    // Only the run's own box ends the run, so only that case checks for Idle.
    if (c.runEnded) {
      EXPECT_EQ(window.Sequencer().RunState(), RunSequencer::Idle);
    }
    // Destroyed before the next case builds its window, which also stops the link left in the
    // handshake.
    window_.reset();
  }
}

}  // namespace
