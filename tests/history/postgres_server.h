#pragma once
// A PostgreSQL server of the tests' own: initdb in a temporary folder, then postgres listening
// on a Unix socket in that folder only (no TCP port), started at the first use and stopped when
// the tests end, whatever happens (a test process that dies takes it along: it gets SIGTERM
// when its parent goes). initdb and postgres refuse to run as root: under root they run as the
// system user "postgres", which Debian's package creates.

#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <memory>
#include <string>

#include "history/location.h"

class PostgresServer {
 public:
  // Fast: the tests' own, that writes nothing to the disk it need not (fsync off). Durable: as
  // a line's server would be, for the benchmark.
  enum class Durability { Fast, Durable };
  explicit PostgresServer(Durability durability);
  // The one fast server of this test process, started at the first call; stop it with Stop().
  static PostgresServer& Shared();
  ~PostgresServer();

  // Empty when the server runs; otherwise why it does not.
  const std::string& Problem() const { return problem_; }
  // The folder of its socket.
  std::string SocketFolder() const;
  // A database of its own for a test: "postgresql://postgres@/NAME?host=FOLDER". `problem`
  // says what went wrong, empty when nothing did.
  HistoryLocation FreshDatabase(std::string* problem);
  // The address of database `name` reached through the socket folder `folder`.
  static HistoryLocation Address(const std::string& name, const std::string& folder);
  // Makes the role `role` with `password`, which the server then asks of it, the owner of
  // `database`. Gives what went wrong, empty when nothing did.
  std::string RequirePassword(const std::string& role, const std::string& password,
                              const std::string& database);
  // Stops the server and removes its folder.
  void Stop();

 private:
  // Starts `command` in the folder, its output into the file `log` there.
  pid_t Start(const QStringList& command, const char* log) const;
  // Its exit status once it ends; -1 when it has not ended within the time.
  static int WaitFor(pid_t pid, int timeoutMs);
  std::string Log(const char* log) const;
  bool Run(const QStringList& command, const char* what);
  QStringList AsServerUser(const QString& program, const QStringList& arguments) const;
  bool WaitUntilAnswering();
  std::string Admin(const std::string& sql);
  void StopServer();

  QTemporaryDir folder_;
  std::string bin_;
  pid_t server_ = -1;
  std::string problem_;
  int databases_ = 0;
};
