// A port that another process holds open without a lock file (a terminal program, a modem
// manager probing the adapter): the link refuses it as a locked port, so that the window's box
// names the process, until the process lets go, or opens it when told to all the same.

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "link_on_pty.h"

namespace {

using namespace std::chrono_literals;

class HeldPort : public LinkOnPty {
 protected:
  // A process that holds the pseudo-terminal's device open, as a terminal program does.
  void Hold() {
    holder_.setStandardInputFile(QString::fromStdString(pty_.SlavePath()));
    holder_.start("sleep", {"30"});
    ASSERT_TRUE(holder_.waitForStarted(10000));
  }
  void LetGo() {
    holder_.kill();
    holder_.waitForFinished(10000);
  }
  void TearDown() override { LetGo(); }

  QProcess holder_;
};

TEST_F(HeldPort, TheBoxNamesTheProcessUntilItLetsGo) {
  ASSERT_NO_FATAL_FAILURE(Hold());
  const std::string expected = pty_.SlavePath() + ": the port is in use by process " +
                               std::to_string(holder_.processId()) + " (sleep)";
  StartLink();
  std::vector<std::string> reasons;
  link_->OnOpenError = [&](const std::string& message, const std::string& reason) {
    EXPECT_EQ(message, "Error while opening ");
    reasons.push_back(reason);
    LetGo();  // the operator closes the other program, then the box
  };
  link_->SetLinkActive(true);
  ASSERT_TRUE(gui_.RunUntil([&] { return !reasons.empty(); }, 5s));
  ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());  // tried again once the box was closed
  EXPECT_EQ(reasons, std::vector<std::string>{expected});
}

TEST_F(HeldPort, IsOpenedWhenTheOwnerAllowsIt) {
  ASSERT_NO_FATAL_FAILURE(Hold());
  StartLink();
  link_->OpenHeldPorts(true);
  int boxes = 0;
  link_->OnOpenError = [&](const std::string&, const std::string&) { ++boxes; };
  ASSERT_NO_FATAL_FAILURE(OpenAndHandshake());
  EXPECT_EQ(boxes, 0);
}

}  // namespace
