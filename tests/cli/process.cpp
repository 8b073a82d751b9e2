/*
 * Starts child processes for the CLI tests. RunProcess runs one program to its end under a time
 * limit. SplitOutput cuts captured output into lines. DevSim keeps the device simulator running
 * for the object's lifetime; it learns the pseudo-terminal path from the first line the simulator
 * prints. Stop closes the simulator's input and kills it only if it does not exit.
 */
#include "process.h"

std::vector<std::string> SplitOutput(const QByteArray& bytes) {
  std::vector<std::string> lines;
  for (const QByteArray& line : bytes.split('\n')) lines.push_back(line.toStdString());
  // A trailing newline leaves an empty last piece, which is dropped: "a\nb\n" gives {"a", "b"}.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

ProcessOutcome RunProcess(const QString& program, const QStringList& args, const QString& folder,
                          int limitMs, const QProcessEnvironment& environment) {
  QProcess process;
  process.setWorkingDirectory(folder);
  if (!environment.isEmpty()) process.setProcessEnvironment(environment);
  process.start(program, args);
  ProcessOutcome outcome;
  // A crash or timeout leaves status at -1, and output is still collected.
  if (process.waitForFinished(limitMs) && process.exitStatus() == QProcess::NormalExit) {
    outcome.status = process.exitCode();
  } else {
    process.kill();
    process.waitForFinished(5000);
  }
  outcome.out = process.readAllStandardOutput();
  outcome.err = process.readAllStandardError();
  return outcome;
}

DevSim::DevSim(const QStringList& options) {
  process_.start(UPDATER_DEVSIM_PATH, options);
  if (process_.waitForReadyRead(10000)) {
    path_ = QString::fromUtf8(process_.readLine()).trimmed();
  }
}

DevSim::~DevSim() {
  Stop();
}

void DevSim::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();  // it ends when its standard input closes
  if (!process_.waitForFinished(5000)) process_.kill();
  process_.waitForFinished(5000);
}
