/*
 * Launches updater-devsim from the program's folder and waits up to kStartLimitMs for the
 * pseudo-terminal path it prints first. It keeps the QProcess so that Stop, which the destructor
 * also runs, can end it by closing its standard input. Every failure returns null with an error
 * that begins with kNotAvailable, and on Windows Start always fails.
 */
#include "launch/simulateddevice.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

#include <algorithm>

namespace {

constexpr const char* kNotAvailable = "--simulate is not available here: ";
constexpr int kStopLimitMs = 5000;

// The last line the child wrote on its standard error, which says why it gave up.
std::string LastErrorLine(QProcess& process) {
  const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
  return lines.isEmpty() ? std::string() : lines.back().trimmed().toStdString();
}

}  // namespace

std::unique_ptr<SimulatedDevice> SimulatedDevice::Start(const std::string& programFolder,
                                                        std::string* error) {
#ifdef _WIN32
  (void)programFolder;
  *error = std::string(kNotAvailable) + "the simulated device needs pseudo-terminals";
  return nullptr;
#else
  const QString folder = QString::fromLocal8Bit(programFolder);
  const QString program = QStandardPaths::findExecutable("updater-devsim", {folder});
  if (program.isEmpty()) {
    *error = std::string(kNotAvailable) + "updater-devsim is not in " + programFolder;
    return nullptr;
  }
  std::unique_ptr<SimulatedDevice> device(new SimulatedDevice);
  QProcess& process = device->process_;
  process.start(program, {"--demo"});
  // The deadline starts before waitForStarted, so the time spent starting counts against the same
  // limit as the waits for the path line and for the exit.
  const QDeadlineTimer deadline(kStartLimitMs);
  if (!process.waitForStarted(kStartLimitMs)) {
    *error = std::string(kNotAvailable) +
             "updater-devsim did not start: " + process.errorString().toStdString();
    return nullptr;
  }
  // Loops because one read may bring only part of a line. It ends on a full line, or when
  // waitForReadyRead gives up, at the deadline or when the child exits.
  while (!process.canReadLine() && process.waitForReadyRead(deadline.remainingTime())) {
  }
  if (!process.canReadLine()) {
    // Waits for the exit so that standard error is complete before its last line is taken.
    // std::max keeps the wait from being negative.
    process.waitForFinished(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
    const std::string said = LastErrorLine(process);
    *error = std::string(kNotAvailable) +
             (said.empty() ? "updater-devsim gave no pseudo-terminal" : said);
    return nullptr;  // the destructor ends it if it still runs
  }
  device->path_ = process.readLine().trimmed().toStdString();
  return device;
#endif
}

SimulatedDevice::~SimulatedDevice() {
  Stop();
}

void SimulatedDevice::Stop() {
  // A process that never started or has already exited needs nothing more, so a second call, such
  // as the destructor's after Stop, returns here.
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();  // updater-devsim ends when its standard input closes
  if (!process_.waitForFinished(kStopLimitMs)) {
    process_.kill();
    process_.waitForFinished(kStopLimitMs);
  }
}
