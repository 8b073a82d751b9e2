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

#include <gtest/gtest.h>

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

// Stops the shared server when the tests end.
class StopAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { PostgresServer::Shared().Stop(); }
};

}  // namespace

PostgresServer& PostgresServer::Shared() {
  static PostgresServer* server = [] {
    ::testing::AddGlobalTestEnvironment(new StopAtEnd);
    return new PostgresServer;
  }();
  return *server;
}

PostgresServer::PostgresServer() : folder_(QDir::tempPath() + "/updater-pg-XXXXXX") {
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
  const QStringList command =
      AsServerUser(QString::fromStdString(bin_) + "/postgres",
                   {"-D", data, "-k", folder_.path(), "-c", "listen_addresses=", "-c",
                    "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off"});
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

HistoryLocation PostgresServer::FreshDatabase() {
  const std::string name = "history_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "updater-pg-admin");
    db.setHostName(folder_.path());
    db.setUserName("postgres");
    db.setDatabaseName("postgres");
    if (!db.open()) {
      ADD_FAILURE() << "cannot reach the test server: " << db.lastError().text().toStdString();
    } else {
      QSqlQuery query(db);
      if (!query.exec(QString::fromStdString("CREATE DATABASE " + name))) {
        ADD_FAILURE() << "CREATE DATABASE: " << query.lastError().text().toStdString();
      }
    }
    db.close();
  }
  QSqlDatabase::removeDatabase("updater-pg-admin");
  return Address(name, SocketFolder());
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
