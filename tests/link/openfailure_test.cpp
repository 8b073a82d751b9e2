// Why a port could not be opened: held by another process, forbidden to this user, or
// something else the system says.

#include "link/openfailure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include "support/pseudoterminal.h"

namespace {

constexpr const char* kLockRefused = "Permission error while locking the device";

TEST(OpenFailure, SaysWhetherThePortIsHeldOrForbidden) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Ok());
  const std::string slave = pty.SlavePath();

  // Not a refusal of access: the system's words as they stand.
  EXPECT_EQ(ExplainOpenFailure("/no/such/port", false, "No such file or directory"),
            "No such file or directory");
  // Refused, but nobody to be seen holding it and the node open to this user: a lock or an
  // exclusive open of a program the system does not show.
  EXPECT_EQ(ExplainOpenFailure(slave, true, kLockRefused),
            std::string("the port is in use by another program (") + kLockRefused + ")");

  QProcess holder;
  holder.setStandardInputFile(QString::fromStdString(slave));
  holder.start("sleep", {"30"});
  ASSERT_TRUE(holder.waitForStarted(10000));
  const std::string held = ExplainOpenFailure(slave, true, kLockRefused);
  const int64_t pid = holder.processId();
  holder.kill();
  holder.waitForFinished(10000);
  EXPECT_EQ(held, "the port is in use by process " + std::to_string(pid) + " (sleep)");
}

// A node without read and write permission for anyone: a user is refused it, and the group
// would help; root is not refused it, so the refusal it met was another program's.
TEST(OpenFailure, OnlyANodeThisUserMayNotOpenCallsForTheDialoutGroup) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string node = folder.path().toStdString() + "/ttyUSB9";
  QFile(QString::fromStdString(node)).open(QIODevice::WriteOnly);
  ASSERT_EQ(::chmod(node.c_str(), 0), 0);
  const std::string explained = ExplainOpenFailure(node, true, "Permission denied");
  if (::geteuid() == 0) {
    EXPECT_EQ(explained, "the port is in use by another program (Permission denied)");
  } else {
    EXPECT_EQ(explained,
              "Permission denied (the user may need to be a member of the dialout group)");
  }
}

}  // namespace
