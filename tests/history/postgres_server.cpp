/*
 * Runs a private PostgreSQL server for the tests. It finds the newest installed server programs,
 * makes a cluster in a temporary folder with initdb, starts postgres listening only on a socket in
 * that folder, and waits until it accepts a connection. A failing step records its reason in
 * problem_ and ends the constructor early, so callers check that string. Children start by fork
 * and exec through setpriv, their output going to a log in the folder. Admin runs single
 * statements on a short-lived connection, and Stop ends the server and removes the folder.
 */
#include "postgres_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The newest PostgreSQL's programs Debian installed.
std::string ServerBin() {
  // Names are sorted as numbers, so 16 is tried before 9, the reverse of text order. A name that
  // is not a number counts as 0 and is tried last.
  const QDir versions("/usr/lib/postgresql");
  QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const QString bin = versions.filePath(*it + "/bin");
    if (QFileInfo(bin + "/initdb").isExecutable()) return bin.toStdString();
  }
  return {};
}

}  // namespace

PostgresServer& PostgresServer::Shared() {
  // Allocated once and never deleted, so its destructor does not run at program exit.
  static PostgresServer* server = new PostgresServer(Durability::Fast);  // stopped by Stop()
  return *server;
}

PostgresServer::PostgresServer(Durability durability)
    : folder_(QDir::tempPath() + "/updater-pg-XXXXXX") {
  bin_ = ServerBin();
  if (bin_.empty()) {
    problem_ =
        "PostgreSQL is not installed (/usr/lib/postgresql/*/bin/initdb): tools/setup.sh "
        "installs it";
    return;
  }
  if (!folder_.isValid()) {
    problem_ = "no temporary folder";
    return;
  }
  // PostgreSQL will not run as root, so under root the folder is handed to the postgres system
  // user, who then owns the cluster made inside it.
  if (geteuid() == 0) {
    const passwd* user = getpwnam("postgres");
    if (!user || chown(folder_.path().toLocal8Bit().constData(), user->pw_uid, user->pw_gid) != 0) {
      problem_ = "running as root, and there is no system user postgres to run the server as";
      return;
    }
  }
  const QString data = folder_.filePath("data");
  if (!Run(AsServerUser(QString::fromStdString(bin_) + "/initdb",
                        {"-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C",
                         "--no-sync"}),
           "initdb")) {
    return;
  }
  // -k puts the socket in the temporary folder, and an empty listen_addresses opens no TCP port,
  // so each server is reached only through its own folder.
  QStringList arguments = {"-D", data, "-k", folder_.path(), "-c", "listen_addresses="};
  // Turning these off trades crash safety for speed. Data may be lost if the machine fails, which
  // a throwaway test cluster can afford.
  if (durability == Durability::Fast) {
    arguments << "-c"
              << "fsync=off"
              << "-c"
              << "synchronous_commit=off"
              << "-c"
              << "full_page_writes=off";
  }
  server_ =
      Start(AsServerUser(QString::fromStdString(bin_) + "/postgres", arguments), "postgres.log");
  if (server_ < 0) {
    problem_ = "postgres does not start";
    return;
  }
  if (!WaitUntilAnswering()) {
    problem_ = "postgres does not answer on " + SocketFolder() + ": " + Log("postgres.log");
  }
}

PostgresServer::~PostgresServer() {
  Stop();
}

QStringList PostgresServer::AsServerUser(const QString& program,
                                         const QStringList& arguments) const {
  // The server goes when the test process goes, however it ends.
  QStringList command = {"setpriv", "--pdeathsig", "TERM"};
  // Under root, the program runs as postgres with no supplementary groups. Otherwise it runs as
  // the current user.
  if (geteuid() == 0)
    command << "--reuid=postgres"
            << "--regid=postgres"
            << "--clear-groups";
  // The -- ends setpriv's own options, so the program's arguments are not read as setpriv's.
  return command << "--" << program << arguments;
}

// fork and exec, not QProcess: once QProcess had started a program, ThreadSanitizer no longer saw
// the test's own thread take a mutex (it reported races on a counter the mutex guards).
pid_t PostgresServer::Start(const QStringList& command, const char* log) const {
  // words owns the strings that the argv pointers point into, so it must outlive the execvp call.
  std::vector<std::string> words;
  for (const QString& word : command) words.push_back(word.toStdString());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string output = folder_.filePath(log).toStdString();
  const std::string folder = folder_.path().toStdString();
  // O_CLOEXEC keeps this descriptor itself from passing through exec. Only its copies on standard
  // output and error reach the program, and the parent closes its own copy after fork.
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const pid_t pid = ::fork();
  // In the child, a failing chdir or exec ends with status 127, which WaitFor reports as a
  // failure.
  if (pid == 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    if (::chdir(folder.c_str()) == 0)
      ::execvp(argv[0], argv.data());  // a folder the server's user may enter
    ::_exit(127);
  }
  ::close(fd);
  return pid;
}

// Polls every 20 ms. It returns the exit code, 128 if the child ended by a signal, or -1 if the
// child is still running when the time runs out.
int PostgresServer::WaitFor(pid_t pid, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (deadline.hasExpired()) return -1;
    QThread::msleep(20);
  }
}

std::string PostgresServer::Log(const char* log) const {
  QFile file(folder_.filePath(log));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

bool PostgresServer::Run(const QStringList& command, const char* what) {
  const pid_t pid = Start(command, "run.log");
  // A negative pid means Start failed. A negative status from WaitFor means a timeout, and only
  // then is the still-running child killed and reaped.
  const int status = pid < 0 ? -1 : WaitFor(pid, 180000);
  if (status != 0) {
    if (pid > 0 && status < 0) {
      ::kill(pid, SIGKILL);
      WaitFor(pid, 5000);
    }
    problem_ = std::string(what) + " failed: " + Log("run.log");
    return false;
  }
  return true;
}

bool PostgresServer::WaitUntilAnswering() {
  // No port is given, so the socket carries the default port's name inside the folder passed to
  // -k.
  const QString socket = folder_.filePath(".s.PGSQL.5432");
  QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired()) {
    int status = 0;
    // A server that exits before answering is reaped here. server_ becomes -1, so Stop does not
    // signal a process that is gone.
    if (::waitpid(server_, &status, WNOHANG) == server_) {  // it ended
      server_ = -1;
      return false;
    }
    if (QFileInfo::exists(socket)) {
      bool answered = false;
      {
        // A named connection keeps the probe apart from any default connection. removeDatabase is
        // called only after the QSqlDatabase handle leaves its scope, since Qt expects no handle
        // to be alive then.
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "updater-pg-probe");
        db.setHostName(folder_.path());
        db.setUserName("postgres");
        db.setDatabaseName("postgres");
        answered = db.open();
        db.close();
      }
      QSqlDatabase::removeDatabase("updater-pg-probe");
      if (answered) return true;
    }
    QThread::msleep(20);
  }
  return false;
}

std::string PostgresServer::SocketFolder() const {
  return folder_.path().toStdString();
}

HistoryLocation PostgresServer::Address(const std::string& name, const std::string& folder) {
  HistoryLocation location;
  location.kind = HistoryLocation::Kind::Postgres;
  location.user = "postgres";
  location.database = name;
  location.host = folder;
  location.text = "postgresql://postgres@/" + name + "?host=" + folder;
  return location;
}

// Returns an empty string on success, and otherwise the reason the connection or the statement
// failed.
std::string PostgresServer::Admin(const std::string& sql) {
  std::string problem;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "updater-pg-admin");
    db.setHostName(folder_.path());
    db.setUserName("postgres");
    db.setDatabaseName("postgres");
    if (!db.open()) {
      problem = "cannot reach the test server: " + db.lastError().text().toStdString();
    } else {
      QSqlQuery query(db);
      if (!query.exec(QString::fromStdString(sql))) {
        problem = sql + ": " + query.lastError().text().toStdString();
      }
    }
    db.close();
  }
  QSqlDatabase::removeDatabase("updater-pg-admin");
  return problem;
}

HistoryLocation PostgresServer::FreshDatabase(std::string* problem) {
  // The process id and a counter that only grows give each call a name not used before on this
  // server.
  const std::string name =
      "history_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
  *problem = Admin("CREATE DATABASE " + name);
  return Address(name, SocketFolder());
}

std::string PostgresServer::RequirePassword(const std::string& role, const std::string& password,
                                            const std::string& database) {
  // The role gets the database's ownership, so it can connect there once the password rule below
  // is in force.
  std::string problem = Admin("CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");
  if (problem.empty()) problem = Admin("ALTER DATABASE " + database + " OWNER TO " + role);
  if (!problem.empty()) return problem;
  QFile hba(folder_.filePath("data/pg_hba.conf"));
  if (!hba.open(QIODevice::ReadOnly)) return "cannot read pg_hba.conf";
  const QByteArray rules = hba.readAll();
  hba.close();
  if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) return "cannot write pg_hba.conf";
  // The new line goes first because pg_hba.conf is matched top down. Appended, it would sit below
  // initdb's trust rules and never be reached.
  hba.write("local all " + QByteArray::fromStdString(role) + " scram-sha-256\n" + rules);
  hba.close();
  problem = Admin("SELECT pg_reload_conf()");
  if (!problem.empty()) return problem;
  // The server reads its rules again on its own time: wait until the role is refused without
  // a password.
  QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired()) {
    bool refused = false;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "updater-pg-probe");
      db.setHostName(folder_.path());
      db.setUserName(QString::fromStdString(role));
      db.setDatabaseName("postgres");
      db.setConnectOptions("passfile=" + folder_.filePath("no-pgpass"));  // none: asks for none
      refused = !db.open();
      db.close();
    }
    QSqlDatabase::removeDatabase("updater-pg-probe");
    if (refused) return {};
    QThread::msleep(20);
  }
  return "the server still lets " + role + " in without a password";
}

void PostgresServer::Stop() {
  // StopServer leaves server_ at -1, so a second Stop does not signal the process again.
  if (server_ > 0) StopServer();
  folder_.remove();
}

void PostgresServer::StopServer() {
  ::kill(server_, SIGINT);  // fast shutdown: no client waited for
  // If the server has not exited within 30 seconds it is killed outright, then reaped.
  if (WaitFor(server_, 30000) < 0) {
    ::kill(server_, SIGKILL);
    WaitFor(server_, 5000);
  }
  server_ = -1;
}
