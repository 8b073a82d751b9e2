#pragma once
// Running updater-cli and updater-devsim as the shell of a production line would.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

struct CliOutcome {
  int status = -1;               // exit status; -1 when it did not end in time
  std::vector<std::string> out;  // standard output, line by line
  std::string err;
};

std::vector<std::string> SplitOutput(const QByteArray& bytes);

struct ProcessOutcome {
  int status = -1;  // exit status; -1 when it did not end in time (it is killed then)
  QByteArray out;
  QByteArray err;
};

// Runs `program` in `folder` and waits up to `limitMs` for it to end; `environment` replaces
// this process's environment when given.
ProcessOutcome RunProcess(const QString& program, const QStringList& args, const QString& folder,
                          int limitMs, const QProcessEnvironment& environment = {});

// updater-devsim in the background for as long as the object lives.
class DevSim {
 public:
  explicit DevSim(const QStringList& options);
  ~DevSim();
  DevSim(const DevSim&) = delete;
  DevSim& operator=(const DevSim&) = delete;

  // The pseudo-terminal it serves; empty when it did not start.
  const QString& Path() const { return path_; }
  // Ends it (as closing its standard input does) and waits for it. Idempotent.
  void Stop();

 private:
  QProcess process_;
  QString path_;
};
