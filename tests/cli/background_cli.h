#pragma once
// updater-cli in the background, as a shell or a pipeline starts it: the test waits for a line
// of its output, signals it, and reads how it ended.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "process.h"

class BackgroundCli {
 public:
  // `inChild` runs in the child before updater-cli starts: the limits a test puts on it.
  BackgroundCli(const QString& folder, const QStringList& args,
                const std::function<void()>& inChild = {}) {
    if (inChild) process_.setChildProcessModifier(inChild);
    process_.setWorkingDirectory(folder);
    process_.start(folder + "updater-cli", args);
  }
  ~BackgroundCli() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  BackgroundCli(const BackgroundCli&) = delete;
  BackgroundCli& operator=(const BackgroundCli&) = delete;

  // Waits until standard output holds `text`; false when the program ended or went quiet for
  // 10 s first.
  bool WaitForOutput(const std::string& text) {
    while (out_.find(text) == std::string::npos) {
      if (!process_.waitForReadyRead(10000)) return false;
      out_ += process_.readAllStandardOutput().toStdString();
    }
    return true;
  }
  pid_t Pid() const { return static_cast<pid_t>(process_.processId()); }
  void Signal(int signal) { ::kill(Pid(), signal); }
  // The exit status, -1 when it did not end in 20 s or died of a signal; then its standard
  // error and the rest of its standard output.
  int Finish() {
    if (!process_.waitForFinished(20000)) return -1;
    err_ = SplitOutput(process_.readAllStandardError());
    out_ += process_.readAllStandardOutput().toStdString();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  const std::vector<std::string>& Err() const { return err_; }
  // The last line that begins "error: " (what the device now holds may follow it).
  std::string LastErrorLine() const {
    for (auto line = err_.rbegin(); line != err_.rend(); ++line) {
      if (line->starts_with("error: ")) return *line;
    }
    return err_.empty() ? std::string() : err_.back();
  }
  const std::string& Out() const { return out_; }

 private:
  QProcess process_;
  std::string out_;
  std::vector<std::string> err_;
};
