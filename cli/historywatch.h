#pragma once
// The run history as the station page shows it, read on a thread of its own every few seconds
// and when asked: a database that is slow or down never holds up the station's main thread,
// which reads its ports' channels.
//
// Create and destroy it on the main thread, inside a QCoreApplication; `changed` is called
// there with each new look (pagestate.h's HistoryJson).

#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

class HistoryWatch : public QObject {
 public:
  // `commandLine`: the --history-db value, if one was given (location.h chooses).
  HistoryWatch(std::optional<std::string> commandLine,
               std::function<void(const QJsonObject&)> changed);
  ~HistoryWatch() override;

  // A run ended: look again within a second rather than at the next round (once for all the
  // runs that end in that second).
  void LookAgain();

 private:
  QThread thread_;
  QObject* looker_ = nullptr;   // lives on thread_
  std::function<void()> look_;  // runs on thread_
  QTimer again_;                // LookAgain()'s, on the main thread
};
