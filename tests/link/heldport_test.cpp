// A port that another process holds open without a lock file (a terminal program, a modem
// manager probing the adapter): the link refuses it as a locked port, so that the window's box
// names the process, until the process lets go, or opens it when told to all the same.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "link_on_pty.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

class HeldPort : public LinkOnPty {
 protected:
  // A process that holds the pseudo-terminal's device open, as a terminal program does. Started
  // with fork and exec: QProcess's way of starting a program kills a ThreadSanitizer build that
  // already runs threads (the device's).
  void Hold() {
    const std::string path = pty_.SlavePath();
    holder_ = ::fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
      if (fd >= 0) ::dup2(fd, 0);
      ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Held once it is sleep itself, with the device as its standard input.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (FileContents("/proc/" + std::to_string(holder_) + "/comm") != "sleep\n") {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the holder did not start";
      std::this_thread::sleep_for(1ms);
    }
  }
  void LetGo() {
    if (holder_ <= 0) return;
    ::kill(holder_, SIGKILL);
    ::waitpid(holder_, nullptr, 0);
    holder_ = -1;
  }
  void TearDown() override { LetGo(); }

  pid_t holder_ = -1;
};

TEST_F(HeldPort, TheBoxNamesTheProcessUntilItLetsGo) {
  ASSERT_NO_FATAL_FAILURE(Hold());
  const std::string expected = pty_.SlavePath() + ": the port is in use by process " +
                               std::to_string(holder_) + " (sleep)";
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
