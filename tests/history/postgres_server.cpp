#include "postgres_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

// The newest PostgreSQL's programs Debian installed.
std::string ServerBin() {
  const QDir versions("/usr/lib/postgresql");
  QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.toInt() < b.toInt();
  });
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const QString bin = versions.filePath(*it + "/bin");
    if (QFileInfo(bin + "/initdb").isExecutable()) return bin.toStdString();
  }
  return {};
}

}  // namespace

PostgresServer& PostgresServer::Shared() {
  static PostgresServer* server = new PostgresServer(Durability::Fast);  // stopped by Stop()
  return *server;
}

PostgresServer::PostgresServer(Durability durability) : folder_(QDir::tempPath() + "/updater-pg-XXXXXX") {
  bin_ = ServerBin();
  if (bin_.empty()) {
    problem_ = "PostgreSQL is not installed (/usr/lib/postgresql/*/bin/initdb): tools/setup.sh "
               "installs it";
    return;
  }
  if (!folder_.isValid()) {
    problem_ = "no temporary folder";
    return;
  }
  if (geteuid() == 0) {
    const passwd* user = getpwnam("postgres");
    if (!user || chown(folder_.path().toLocal8Bit().constData(), user->pw_uid, user->pw_gid) != 0) {
      problem_ = "running as root, and there is no system user postgres to run the server as";
      return;
    }
  }
  const QString data = folder_.filePath("data");
  if (!Run(AsServerUser(QString::fromStdString(bin_) + "/initdb",
                        {"-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8",
                         "--locale=C", "--no-sync"}),
           "initdb")) {
    return;
  }
  server_ = std::make_unique<QProcess>();
  server_->setProcessChannelMode(QProcess::MergedChannels);
  QStringList arguments = {"-D", data, "-k", folder_.path(), "-c", "listen_addresses="};
  if (durability == Durability::Fast) {
    arguments << "-c" << "fsync=off" << "-c" << "synchronous_commit=off" << "-c"
              << "full_page_writes=off";
  }
  const QStringList command = AsServerUser(QString::fromStdString(bin_) + "/postgres", arguments);
  server_->start(command.front(), command.mid(1));
  if (!server_->waitForStarted(30000)) {
    problem_ = "postgres does not start: " + server_->errorString().toStdString();
    return;
  }
  if (!WaitUntilAnswering()) {
    problem_ = "postgres does not answer on " + SocketFolder() + ": " +
               server_->readAll().toStdString();
  }
}

PostgresServer::~PostgresServer() { Stop(); }

QStringList PostgresServer::AsServerUser(const QString& program, const QStringList& arguments) const {
  // The server goes when the test process goes, however it ends.
  QStringList command = {"setpriv", "--pdeathsig", "TERM"};
  if (geteuid() == 0) command << "--reuid=postgres" << "--regid=postgres" << "--clear-groups";
  return command << "--" << program << arguments;
}

bool PostgresServer::Run(const QStringList& command, const char* what) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setWorkingDirectory(folder_.path());  // one the server's user may enter
  process.start(command.front(), command.mid(1));
  if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    problem_ = std::string(what) + " failed: " + process.readAll().toStdString() +
               process.errorString().toStdString();
    return false;
  }
  return true;
}

bool PostgresServer::WaitUntilAnswering() {
  const QString socket = folder_.filePath(".s.PGSQL.5432");
  QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired()) {
    if (server_->state() != QProcess::Running) return false;
    if (QFileInfo::exists(socket)) {
      bool answered = false;
      {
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
  const std::string name = "history_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
  *problem = Admin("CREATE DATABASE " + name);
  return Address(name, SocketFolder());
}

std::string PostgresServer::RequirePassword(const std::string& role, const std::string& password,
                                            const std::string& database) {
  std::string problem = Admin("CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");
  if (problem.empty()) problem = Admin("ALTER DATABASE " + database + " OWNER TO " + role);
  if (!problem.empty()) return problem;
  QFile hba(folder_.filePath("data/pg_hba.conf"));
  if (!hba.open(QIODevice::ReadOnly)) return "cannot read pg_hba.conf";
  const QByteArray rules = hba.readAll();
  hba.close();
  if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) return "cannot write pg_hba.conf";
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
      db.setConnectOptions("passfile=/dev/null");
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
  if (server_ && server_->state() != QProcess::NotRunning) StopServer();
  folder_.remove();
}

void PostgresServer::StopServer() {
  ::kill(static_cast<pid_t>(server_->processId()), SIGINT);  // fast shutdown: no client waited for
  if (!server_->waitForFinished(30000)) {
    server_->kill();
    server_->waitForFinished(5000);
  }
}
