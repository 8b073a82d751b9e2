// Who holds a port, found without opening it: lock files and the processes' open descriptors.

#include "link/portuse.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include "support/pseudoterminal.h"

namespace {

// The cases show how the name is built: "LCK.." in front, a leading "/dev/" dropped, and each
// remaining "/" turned into "_". A path outside /dev therefore keeps its whole route, so
// "/tmp/port" becomes "LCK.._tmp_port".
TEST(PortUse, LockFilesAreNamedAfterTheDevice) {
  const struct {
    std::string device;
    std::string name;
  } cases[] = {
      {"/dev/ttyUSB0", "LCK..ttyUSB0"},
      {"/dev/pts/3", "LCK..pts_3"},
      {"/tmp/port", "LCK.._tmp_port"},
      {"/dev/serial/by-id/usb-FTDI-if00", "LCK..serial_by-id_usb-FTDI-if00"},
  };
  // Streaming the device after the check names the failing case in the output.
  for (const auto& c : cases) EXPECT_EQ(LockFileName(c.device), c.name) << c.device;
}

// Accepted: a decimal id with leading blanks, followed by a newline, a CRLF, further lines or
// nothing; or four raw bytes holding an int32 in this machine's byte order. Empty, blank,
// non-numeric, negative or zero contents give 0.
TEST(PortUse, ALockFileNamesItsHoldersProcessIdInEveryForm) {
  const int32_t binary = 4321;
  const struct {
    std::string contents;
    int64_t pid;
  } cases[] = {
      {"      1234\n", 1234},                     // the ten-column text form of UUCP locks
      {"1234\nupdater-cli\nhost\nboot\n", 1234},  // Qt Serial Port's
      {"1234\r\n", 1234},
      {"1234", 1234},  // four digits are text, not the binary form
      {std::string(reinterpret_cast<const char*>(&binary), 4), 4321},
      {"", 0},
      {"\n", 0},
      {"abc\n", 0},
      {"12a\n", 0},
      {"-5\n", 0},
      {"0\n", 0},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the contents, so the binary and blank cases stay readable when a check
    // fails.
    EXPECT_EQ(LockFilePid(c.contents), c.pid) << ::testing::PrintToString(c.contents);
  }
}

// Each test gets a fresh temporary lock folder. Folders lists a nonexistent folder first, so a
// lookup must pass over a folder that is not there and still find the lock in the next one.
class LockFolder : public ::testing::Test {
 protected:
  // An ASSERT here ends only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void Lock(const std::string& device, const std::string& contents) {
    QFile file(folder_.path() + "/" + QString::fromStdString(LockFileName(device)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents.data(), static_cast<qint64>(contents.size()));
  }
  std::vector<std::string> Folders() const {
    return {"/nonexistent", folder_.path().toStdString()};
  }

  // The id of a process that has ended.
  static int64_t GonePid() {
    // The child ends at once through _exit and waitpid reaps it, so the returned id names neither
    // a running process nor a zombie.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }

  QTemporaryDir folder_;
};

TEST_F(LockFolder, ALiveHolderCountsAndAStaleOrOwnLockDoesNot) {
  ASSERT_TRUE(folder_.isValid());
  // The parent is a live process other than this one, and it has a name to report.
  const int64_t parent = ::getppid();
  ASSERT_NO_FATAL_FAILURE(Lock("/dev/ttyUSB7", std::to_string(parent) + "\nsomething\n"));
  ASSERT_NO_FATAL_FAILURE(Lock("/dev/ttyUSB8", std::to_string(GonePid()) + "\n"));
  ASSERT_NO_FATAL_FAILURE(Lock("/dev/ttyUSB9", std::to_string(::getpid()) + "\n"));
  const std::vector<PortHolder> held = LockFileHolders("/dev/ttyUSB7", Folders());
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].pid, parent);
  EXPECT_EQ(held[0].name, ProcessName(parent));
  EXPECT_FALSE(held[0].name.empty());
  EXPECT_TRUE(LockFileHolders("/dev/ttyUSB8", Folders()).empty());  // stale
  EXPECT_TRUE(LockFileHolders("/dev/ttyUSB9", Folders()).empty());  // our own
  EXPECT_TRUE(LockFileHolders("/dev/ttyUSB6", Folders()).empty());  // none
}

// The lock is written under the target's name and looked up through the link, so LockFileHolders
// resolves the link before it names the lock file.
TEST_F(LockFolder, ALinkIsLockedUnderTheNameOfTheDeviceItLeadsTo) {
  ASSERT_TRUE(folder_.isValid());
  const std::string device = folder_.path().toStdString() + "/device";
  const std::string link = folder_.path().toStdString() + "/link";
  QFile(QString::fromStdString(device)).open(QIODevice::WriteOnly);
  ASSERT_EQ(::symlink(device.c_str(), link.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(Lock(device, std::to_string(::getppid()) + "\n"));
  const std::vector<PortHolder> held = LockFileHolders(link, Folders());
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].pid, ::getppid());
}

TEST(PortUse, APseudoTerminalIsFreeUntilAnotherProcessHoldsIt) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Ok());
  const std::string slave = pty.SlavePath();
  EXPECT_EQ(DescribeUse(InspectPort(slave)), "free");

  // Our own hold does not count: the question is whether another process has it.
  const int own = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(own, 0);
  EXPECT_TRUE(InspectPort(slave).Free());
  ::close(own);

  QProcess holder;
  // The child's standard input is the slave, so sleep keeps a descriptor on it open for as long as
  // it runs.
  holder.setStandardInputFile(QString::fromStdString(slave));
  holder.start("sleep", {"30"});
  ASSERT_TRUE(holder.waitForStarted(10000));
  const int64_t pid = holder.processId();
  // Inspected while the holder runs. Results come back in the order the paths were given, so the
  // missing path comes first.
  const std::vector<PortUse> uses = InspectPorts({"/nonexistent/port", slave});
  holder.kill();
  holder.waitForFinished(10000);
  ASSERT_EQ(uses.size(), 2u);
  EXPECT_FALSE(uses[0].exists);
  EXPECT_EQ(DescribeUse(uses[0]), "absent");
  EXPECT_TRUE(uses[1].exists);
  EXPECT_EQ(uses[1].holders, (std::vector<PortHolder>{{pid, "sleep"}}));
  EXPECT_EQ(DescribeUse(uses[1]), "in use by process " + std::to_string(pid) + " (sleep)");
  // Once the holder has been killed and reaped, the port reads free again, so holders are looked
  // up anew on each call.
  EXPECT_TRUE(InspectPort(slave).Free());
}

}  // namespace
