// File > Open update…: the window takes an update package, verified before it is taken, or a
// loose folder, and START plays what was opened against the simulated device; the update opened
// last is opened again at the next start; the command line's --package.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/mainwindow.h"
#include "app/openupdatedialog.h"
#include "device_window_fixture.h"
#include "managers/clock.h"
#include "pack/manifest.h"
#include "pack/minisign.h"
#include "pack/packagewriter.h"
#include "sim/demofiles.h"
#include "ui_script.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kCompleted = "Program operation completed";
constexpr const char* kNothingOpen = "No update opened: File > Open update…";

QByteArray Joined(const TextLines& lines) {
  QByteArray bytes;
  for (const std::string& line : lines) bytes += QByteArray::fromStdString(line) + "\r\n";
  return bytes;
}

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

class OpenUpdateTest : public DeviceWindowTest {
 protected:
  OpenUpdateTest() : DeviceWindowTest(90s) {}

  void SetUp() override {
    DeviceWindowTest::SetUp();
    // The remembered update goes into this test's own settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Q(folder_.Path() + "settings"));
    QDir().mkpath(Q(folder_.Path() + "keys"));
    std::ofstream(folder_.Path() + "keys/release.pub", std::ios::binary)
        << PublicKeyFile(key_.PublicKey()).toStdString();
    QDir().mkpath(Q(folder_.Path() + "program"));
    QDir().mkpath(Q(folder_.Path() + "loose"));
    ASSERT_NO_FATAL_FAILURE(StartDevice());
  }

  std::string ProgramFolder() const { return folder_.Path() + "program/"; }

  // A package of the script and the data files it names, signed by the trusted key or not.
  std::string MakePackage(const std::string& name, const std::string& release,
                          const std::vector<std::string>& script, bool sign = true,
                          const MinisignSecretKey* signer = nullptr) {
    std::vector<PackageSourceFile> files{{"script.ini", Joined(script)}};
    for (const auto& [file, bytes] : DataFiles()) files.push_back({file, bytes});
    Manifest manifest;
    manifest.release = release;
    manifest.created = "2026-12-18T09:30:00Z";
    manifest.script = "script.ini";
    for (const PackageSourceFile& file : files) {
      manifest.files.push_back(DescribeFile(file.name, file.bytes));
    }
    const QByteArray json = ManifestJson(manifest);
    std::optional<QByteArray> signature;
    if (sign) {
      signature = SignatureFile(
          Sign(signer ? *signer : key_, json, PackageTrustedComment(release, 1797586200)));
    }
    const auto bytes = PackageBytes(json, files, signature, manifest.created);
    EXPECT_TRUE(bytes.has_value()) << (bytes ? std::string() : bytes.error());
    const std::string path = folder_.Path() + name;
    std::ofstream(path, std::ios::binary) << (bytes ? bytes->toStdString() : std::string());
    return path;
  }

  // Every package and folder holds the same images; the scripts tell which was played.
  static std::vector<std::pair<std::string, QByteArray>> DataFiles() {
    return {{"boot.hex", Joined(HexImage(0x4000, 64, 1))},
            {"keyb1.hex", Joined(HexImage(0x0000, 64, 2))},
            {"keyb2.hex", Joined(HexImage(0x0000, 64, 3))},
            {"keyb3.hex", Joined(HexImage(0x0000, 64, 4))}};
  }
  // A loose folder's script and its data files; gives the script's path.
  std::string MakeFolder(const std::string& folder, const std::vector<std::string>& script) {
    const std::string path = folder_.Path() + folder + "/";
    for (const auto& [file, bytes] : DataFiles()) {
      std::ofstream(path + file, std::ios::binary) << bytes.toStdString();
    }
    std::ofstream(path + "script.ini", std::ios::binary) << Joined(script).toStdString();
    return path + "script.ini";
  }

  // The window as the program builds it: the program folder's script.ini unless an update is
  // opened, the update opened last time opened again at start.
  TMainFich& ShowWindow() {
    SequencerSetup setup;
    setup.programFolder = ProgramFolder();
    setup.clock = FasterMilliseconds(100);  // the run's pauses pass sooner
    setup.resolvePort = [device = device_->SlavePath()](unsigned) { return device; };
    RecordOptions record;
    record.record = false;
    window_ = std::make_unique<TMainFich>(std::move(setup), record);
    window_->SetUpdateTrust({{}, {folder_.Path() + "keys"}});
    window_->SetUpdateAsker([this] {
      ++asked_;
      return std::exchange(nextChoice_, std::nullopt);
    });
    window_->OpenStartUpdate(std::nullopt, false);
    DeviceWindowTest::ShowWindow();
    return *window_;
  }

  // File > Open update…, the operator picking `choice`; gives the error box's text, if one came.
  QString OpenFromMenu(const UpdateChoice& choice) {
    nextChoice_ = choice;
    QString box;
    UiScript script;
    script.When([] { return VisibleBox("OpenUpdateErrorBox") != nullptr; },
                [&] {
                  QMessageBox* shown = VisibleBox("OpenUpdateErrorBox");
                  box = shown->text();
                  shown->button(QMessageBox::Ok)->click();
                });
    script.Start(10s);
    // The box, when there is one, has come and gone by the time the item returns.
    window_->findChild<QAction*>("OpenUpdate")->trigger();
    return box;
  }

  // START, then the run to its end; gives the device's commands the run sent.
  std::vector<std::string> Run() {
    const size_t before = device_->Record().commands.size();
    const qsizetype completedBefore = Log().count(kCompleted);
    window_->findChild<QPushButton*>("Start")->click();
    if (window_->Sequencer().RunState() == RunSequencer::Idle) {
      ADD_FAILURE() << "START began no run\n" << Log().toStdString();
      return {};
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Log().count(kCompleted) > completedBefore && Log().endsWith(kWindowIdle); }, 30000))
        << Log().toStdString();
    const std::vector<std::string> all = device_->Record().commands;
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }

  QString Title() const { return window_->windowTitle(); }

  static bool Sent(const std::vector<std::string>& commands, const std::string& command) {
    return std::find(commands.begin(), commands.end(), command) != commands.end();
  }

  MinisignSecretKey key_ = GenerateSecretKey();
  std::optional<UpdateChoice> nextChoice_;
  int asked_ = 0;
};

TEST_F(OpenUpdateTest, TheFileMenuOpensAPackageOrAFolderAndStartPlaysIt) {
  MakeFolder("program", {"P3 keyb3.hex"});
  const std::string package = MakePackage("r42.upd", "4.2", {"PB boot.hex", "P1 keyb1.hex"});
  const std::string keyId = KeyIdText(key_.id);
  ShowWindow();
  EXPECT_EQ(window_->menuBar()->actions().value(0)->text(), "&File");
  EXPECT_FALSE(Log().contains(kNothingOpen));  // the program folder has its script

  EXPECT_EQ(OpenFromMenu({package, true, false}), "");
  EXPECT_TRUE(Log().contains(Q("Release 4.2 from " + package + ", signed by key " + keyId)))
      << Log().toStdString();
  EXPECT_TRUE(Title().endsWith(Q("Release 4.2, signed by key " + keyId))) << Title().toStdString();
  // No update is opened during a run: the item is off from its start to its end.
  QAction* openUpdate = window_->findChild<QAction*>("OpenUpdate");
  bool offDuringTheRun = false;
  QObject::connect(openUpdate, &QAction::enabledChanged, window_.get(),
                   [&](bool enabled) { offDuringTheRun |= !enabled; });
  std::vector<std::string> sent = Run();
  EXPECT_TRUE(offDuringTheRun);
  EXPECT_TRUE(openUpdate->isEnabled());
  EXPECT_TRUE(Sent(sent, "PB") && Sent(sent, "P1")) << Log().toStdString();
  EXPECT_FALSE(Sent(sent, "P3"));  // the program folder's script is not what runs
  // Each run says what it plays.
  EXPECT_EQ(Log().count(Q("Release 4.2 from " + package)), 2) << Log().toStdString();

  // A loose folder's script.ini stands for the folder: its script, its files.
  const std::string loose = MakeFolder("loose", {"P2 keyb2.hex"});
  EXPECT_EQ(OpenFromMenu({loose, false, false}), "");
  EXPECT_FALSE(Title().contains("Release")) << Title().toStdString();
  sent = Run();
  EXPECT_TRUE(Sent(sent, "P2")) << Log().toStdString();
  EXPECT_FALSE(Sent(sent, "P1") || Sent(sent, "PB") || Sent(sent, "P3"));
  EXPECT_EQ(asked_, 2);
}

TEST_F(OpenUpdateTest, WithNothingToPlayTheLogSaysSoAndStartAsksForAnUpdate) {
  const std::string package = MakePackage("r42.upd", "4.2", {"P1 keyb1.hex"});
  ShowWindow();  // the installed program: no script.ini beside it
  EXPECT_TRUE(Log().contains(kNothingOpen)) << Log().toStdString();

  // The operator cancels: no run, no box about a script that was never there.
  window_->findChild<QPushButton*>("Start")->click();
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(window_->Sequencer().RunState(), RunSequencer::Idle);  // a run leaves it at once
  EXPECT_FALSE(Log().contains("File not found")) << Log().toStdString();
  EXPECT_EQ(device_->Record().bytesIn, 0u);

  // The operator picks a package: it is played at once.
  nextChoice_ = UpdateChoice{package, true, false};
  const std::vector<std::string> sent = Run();
  EXPECT_EQ(asked_, 2);
  EXPECT_TRUE(Sent(sent, "P1")) << Log().toStdString();
}

TEST_F(OpenUpdateTest, ATamperedPackageIsRefusedWithABoxAndNothingChanges) {
  const std::string good = MakePackage("r41.upd", "4.1", {"P1 keyb1.hex"});
  const std::string tampered = MakePackage("r42.upd", "4.2", {"P2 keyb2.hex"});
  {
    std::string bytes = FileContents(tampered);
    const size_t at = bytes.find(DataFiles()[2].second.toStdString());  // keyb2.hex's
    ASSERT_NE(at, std::string::npos);
    bytes[at + 20] = bytes[at + 20] == 'A' ? 'B' : 'A';  // one hex digit of a record
    std::ofstream(tampered, std::ios::binary | std::ios::trunc) << bytes;
  }
  ShowWindow();

  for (const bool somethingOpen : {false, true}) {
    SCOPED_TRACE(somethingOpen ? "after a good package" : "first");
    const QString titleBefore = Title();
    const QString box = OpenFromMenu({tampered, true, false});
    EXPECT_TRUE(box.startsWith(Q("the update package " + tampered + " is refused: ")))
        << box.toStdString();
    EXPECT_TRUE(box.contains("\"keyb2.hex\" differs from the manifest")) << box.toStdString();
    EXPECT_EQ(Title(), titleBefore);
    EXPECT_FALSE(Log().contains("Release 4.2")) << Log().toStdString();
    if (!somethingOpen) {
      EXPECT_EQ(device_->Record().bytesIn, 0u);
      EXPECT_EQ(OpenFromMenu({good, true, false}), "");
    }
  }
  EXPECT_TRUE(Title().contains("Release 4.1")) << Title().toStdString();
  const std::vector<std::string> sent = Run();  // the package opened before
  EXPECT_TRUE(Sent(sent, "P1"));
  EXPECT_FALSE(Sent(sent, "P2"));
}

TEST_F(OpenUpdateTest, AnUnsignedPackageIsTakenOnlyWhenTheBoxIsTicked) {
  const std::string package = MakePackage("r42.upd", "4.2", {"P1 keyb1.hex"}, false);
  ShowWindow();
  const QString box = OpenFromMenu({package, true, false});
  EXPECT_TRUE(box.startsWith(Q("the update package " + package + " is refused: ")))
      << box.toStdString();
  EXPECT_TRUE(box.contains("not signed")) << box.toStdString();
  EXPECT_FALSE(Title().contains("Release"));

  EXPECT_EQ(OpenFromMenu({package, true, true}), "");
  EXPECT_TRUE(Log().contains(Q("Release 4.2 from " + package + ", NOT SIGNED")))
      << Log().toStdString();
  EXPECT_TRUE(Log().contains(Q("Warning: " + package + " is not signed")));
  EXPECT_TRUE(Title().endsWith("Release 4.2, NOT SIGNED")) << Title().toStdString();
  EXPECT_TRUE(Sent(Run(), "P1"));
}

TEST_F(OpenUpdateTest, APackageFromAnUntrustedKeyIsTakenOnlyWithThatKeyGiven) {
  const MinisignSecretKey other = GenerateSecretKey();
  const std::string package = MakePackage("r42.upd", "4.2", {"P1 keyb1.hex"}, true, &other);
  const std::string otherKey = folder_.Path() + "other.pub";  // not in the key folder
  std::ofstream(otherKey, std::ios::binary) << PublicKeyFile(other.PublicKey()).toStdString();
  ShowWindow();
  for (const bool allowUnsigned : {false, true}) {  // the box lets no unknown signer through
    const QString box = OpenFromMenu({package, true, allowUnsigned});
    EXPECT_TRUE(box.startsWith(Q("the update package " + package + " is refused: ")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(Q(KeyIdText(other.id)))) << box.toStdString();
    EXPECT_FALSE(Title().contains("Release"));
  }
  window_->SetUpdateTrust({{otherKey}, {folder_.Path() + "keys"}});  // --trust other.pub
  EXPECT_EQ(OpenFromMenu({package, true, false}), "");
  EXPECT_TRUE(Title().endsWith(Q("Release 4.2, signed by key " + KeyIdText(other.id))))
      << Title().toStdString();
}

TEST_F(OpenUpdateTest, TheDialogTakesAPackageOrAFolderAndItsBoxIsOffAtEachOpening) {
  const std::string package = MakePackage("r42.upd", "4.2", {"P1 keyb1.hex"});
  const std::string loose = MakeFolder("loose", {"P2 keyb2.hex"});
  struct Case {
    std::string file;
    bool tick;
    bool package;
  };
  for (const Case& c :
       {Case{package, false, true}, Case{package, true, true}, Case{loose, false, false}}) {
    SCOPED_TRACE(c.file);
    OpenUpdateDialog dialog;
    auto* box = dialog.findChild<QCheckBox*>("AllowUnsigned");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Allow an unsigned package");
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.nameFilters(),
              (QStringList{"Update packages (*.upd)", "Scripts (script.ini)"}));
    EXPECT_FALSE(dialog.Choice().has_value());  // not accepted yet
    box->setChecked(c.tick);
    dialog.selectFile(Q(c.file));
    static_cast<QDialog&>(dialog).accept();  // the OK button's: QFileDialog checks the file
    const std::optional<UpdateChoice> choice = dialog.Choice();
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->path, c.file);
    EXPECT_EQ(choice->package, c.package);
    EXPECT_EQ(choice->allowUnsigned, c.tick);
  }
}

TEST_F(OpenUpdateTest, TheUpdateOpenedLastIsOpenedAgainAtTheNextStart) {
  const std::string package = MakePackage("r42.upd", "4.2", {"P1 keyb1.hex"});
  const std::string loose = MakeFolder("loose", {"P2 keyb2.hex"});
  ShowWindow();
  EXPECT_EQ(OpenFromMenu({package, true, false}), "");
  window_.reset();

  ShowWindow();  // the next start
  EXPECT_TRUE(Log().contains(Q("Release 4.2 from " + package))) << Log().toStdString();
  EXPECT_TRUE(Title().contains("Release 4.2")) << Title().toStdString();
  EXPECT_FALSE(Log().contains(kNothingOpen));
  EXPECT_TRUE(Sent(Run(), "P1"));
  EXPECT_EQ(OpenFromMenu({loose, false, false}), "");
  window_.reset();

  ShowWindow();
  EXPECT_FALSE(Log().contains(kNothingOpen)) << Log().toStdString();
  EXPECT_TRUE(Sent(Run(), "P2"));
  EXPECT_EQ(OpenFromMenu({package, true, false}), "");
  window_.reset();

  // A package that no longer verifies is not opened, and the log says why.
  std::string bytes = FileContents(package);
  bytes[bytes.find(DataFiles()[1].second.toStdString()) + 20] ^= 1;
  std::ofstream(package, std::ios::binary | std::ios::trunc) << bytes;
  asked_ = 0;
  ShowWindow();
  EXPECT_TRUE(Log().contains(Q("Not opened: the update package " + package + " is refused: ")))
      << Log().toStdString();
  EXPECT_TRUE(Log().contains("\"keyb1.hex\" differs from the manifest"));
  EXPECT_TRUE(Log().contains(kNothingOpen));
  EXPECT_FALSE(Title().contains("Release"));
  EXPECT_EQ(asked_, 0);
}

TEST(WindowCommandLine, PackageTrustAndAllowUnsignedOpenAPackageAtStart) {
  struct Case {
    QStringList args;
    std::optional<std::string> package;
    std::vector<std::string> trust;
    bool allowUnsigned;
    std::optional<std::string> script;
  } cases[] = {
      {{"--package", "r.upd"}, "r.upd", {}, false, std::nullopt},
      {{"--package=r.upd", "--trust", "a.pub", "--trust=b.pub", "--allow-unsigned"},
       "r.upd",
       {"a.pub", "b.pub"},
       true,
       std::nullopt},
      {{"r.upd"}, "r.upd", {}, false, std::nullopt},  // a SCRIPT named *.upd is a package
      {{"--trust", "a.pub", "run.ini"}, std::nullopt, {"a.pub"}, false, "run.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const auto read = ReadCommandLine(QStringList{"updater"} + c.args);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->package, c.package);
    EXPECT_EQ(read->trust, c.trust);
    EXPECT_EQ(read->allowUnsigned, c.allowUnsigned);
    EXPECT_EQ(read->script, c.script);
  }
  for (const QStringList& bad : {QStringList{"--package", "r.upd", "run.ini"},
                                 QStringList{"--allow-unsigned"}, QStringList{"--package="}}) {
    SCOPED_TRACE(bad.join(' ').toStdString());
    const auto read = ReadCommandLine(QStringList{"updater"} + bad);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), 2);
  }
}

}  // namespace
