#include "process.h"

std::vector<std::string> SplitOutput(const QByteArray& bytes) {
  std::vector<std::string> lines;
  for (const QByteArray& line : bytes.split('\n')) lines.push_back(line.toStdString());
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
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
