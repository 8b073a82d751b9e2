// updater-devsim as a process: it prints the path it serves, serves it, and ends when its
// standard input (a pipe) is closed.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "portclient.h"
#include "support/time_limit.h"

// posix_spawn passes this to the child, so the devsim sees the test's own environment.
extern char** environ;

namespace {

using std::chrono::milliseconds;

// Owns one devsim child and the test's ends of its two pipes; pid_ stays -1 when starting failed
// and goes back to -1 once the child is reaped, so the destructor never waits on it twice.
class DevsimProcess {
 public:
  explicit DevsimProcess(std::vector<std::string> args) {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    // The child must not keep the write end of its own input pipe, or closing stdin_ in the test
    // would never give it end of file.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    // argv[0] is the program path; the char pointers point into args, which lives past the
    // posix_spawn call.
    args.insert(args.begin(), UPDATER_DEVSIM);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, UPDATER_DEVSIM, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends so only the child holds them; reading stdout_ then sees
    // end of file once the child is gone.
    close(toChild[0]);
    close(fromChild[1]);
    stdin_ = toChild[1];
    stdout_ = fromChild[0];
  }
  ~DevsimProcess() {
    CloseStdin();
    if (stdout_ >= 0) close(stdout_);
    // Closing stdin first lets the devsim end by itself; a zero limit still checks once, and only
    // a child still running is killed and reaped.
    if (pid_ > 0 && !Exited(milliseconds(0))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Started() const { return pid_ > 0; }
  // The first line the process prints, without its line end.
  std::string ReadLine(milliseconds limit) {
    std::string line;
    const auto deadline = Clock::now() + limit;
    char c = 0;
    // Polls in 50 ms slices so the deadline is checked often, and reads one byte at a time so
    // nothing past the line end is taken; end of file, an error or the deadline returns what was
    // read so far.
    while (Clock::now() < deadline) {
      pollfd fd{stdout_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      if (read(stdout_, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }
  void CloseStdin() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  // Whether the process ended within `limit`, and with status 0.
  bool Exited(milliseconds limit, int* status = nullptr) {
    const auto deadline = Clock::now() + limit;
    // A do-while, so a zero limit still checks once; the 5 ms sleep keeps the WNOHANG poll from
    // spinning.
    do {
      int waitStatus = 0;
      if (waitpid(pid_, &waitStatus, WNOHANG) == pid_) {
        if (status) *status = waitStatus;
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(milliseconds(5));
    } while (Clock::now() < deadline);
    return false;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

TEST(DevsimTest, PrintsThePathServesItAndEndsWithItsInput) {
  TimeLimit limit(milliseconds(10000));
  DevsimProcess devsim({"--id", "1234", "--noise", "zz"});
  ASSERT_TRUE(devsim.Started());
  const std::string path = devsim.ReadLine(kReadLimit);
  // rfind with start 0 can only match at the front, so this is a prefix check on the printed path.
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  {
    PortClient port(path);
    ASSERT_TRUE(port.IsOpen());
    EXPECT_TRUE(EndsWith(port.ReadUntil("zz%"), "zz%"));
    ASSERT_NO_FATAL_FAILURE(port.Write("%"));
    EXPECT_TRUE(EndsWith(port.ReadUntil("."), "."));
    ASSERT_NO_FATAL_FAILURE(port.Write("19"));
    EXPECT_EQ(port.ReadUntil(".6A1B1234."), ".6A1B1234.");
  }
  // End of file on its input must end the devsim with status 0 within three seconds; the port was
  // already closed when its scope ended.
  devsim.CloseStdin();
  int status = -1;
  ASSERT_TRUE(devsim.Exited(milliseconds(3000), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(DevsimTest, RejectsUnknownOptions) {
  TimeLimit limit(milliseconds(10000));
  DevsimProcess devsim({"--fail", "sometimes"});
  ASSERT_TRUE(devsim.Started());
  int status = -1;
  ASSERT_TRUE(devsim.Exited(milliseconds(3000), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

}  // namespace
