/*
 * Reads the run history on a thread of its own and hands each result back to the thread that built
 * the watch. A shared Looking keeps the command-line choice and the open connection between looks.
 * look_ runs Looking::Look on thread_ and queues its JSON back to `changed`. It is started at
 * once, then by a five-second timer made on thread_, and by again_'s timeout from the main thread.
 * When thread_ finishes, the connection is dropped there and looker_ is deleted.
 */
#include "cli/historywatch.h"

#include <QDateTime>
#include <QTimer>

#include <memory>

#include "cli/pagestate.h"
#include "history/database.h"
#include "history/location.h"

namespace {

constexpr int kLookMs = 5000;
constexpr int kAgainMs = 1000;
constexpr int kRunsShown = 20;

// What the thread keeps between looks: the connection, opened again after a failure.
struct Looking {
  std::optional<std::string> commandLine;
  std::unique_ptr<HistoryDatabase> database;

  QJsonObject Look() {
    if (!database) {
      const auto location = ChooseHistoryDatabase(commandLine, DefaultHistoryFolders());
      if (!location) return {{"problem", QString::fromLocal8Bit(location.error())}};
      auto opened = HistoryDatabase::Open(*location);
      if (!opened) {
        return {{"database", QString::fromLocal8Bit(location->text)},
                {"problem", QString::fromLocal8Bit(opened.error())}};
      }
      database = std::move(*opened);
    }
    QJsonObject json = HistoryJson(*database, QDateTime::currentMSecsSinceEpoch(), kRunsShown);
    // Any query problem drops the connection, so the next look chooses the location and opens it
    // again.
    if (json.contains("problem")) database.reset();  // connect again next time
    return json;
  }
};

}  // namespace

HistoryWatch::HistoryWatch(std::optional<std::string> commandLine,
                           std::function<void(const QJsonObject&)> changed) {
  looker_ = new QObject;
  looker_->moveToThread(&thread_);
  auto looking = std::make_shared<Looking>();
  looking->commandLine = std::move(commandLine);
  look_ = [this, looking, changed = std::move(changed)] {
    const QJsonObject json = looking->Look();
    // Queued to `this`, which lives on the constructing thread, so `changed` always runs there
    // with its own copy of the JSON.
    QMetaObject::invokeMethod(
        this, [changed, json] { changed(json); }, Qt::QueuedConnection);
  };
  // The connection belongs to the thread: closed there, before it ends.
  connect(
      &thread_, &QThread::finished, looker_, [looking] { looking->database.reset(); },
      Qt::DirectConnection);
  connect(&thread_, &QThread::finished, looker_, &QObject::deleteLater);
  again_.setSingleShot(true);
  again_.setInterval(kAgainMs);
  connect(&again_, &QTimer::timeout, this,
          [this] { QMetaObject::invokeMethod(looker_, look_, Qt::QueuedConnection); });
  thread_.start();
  // The timer is made inside this queued call so that it belongs to thread_. The first look_()
  // gives a look at once rather than after five seconds.
  QMetaObject::invokeMethod(looker_, [this] {
    auto* timer = new QTimer(looker_);
    connect(timer, &QTimer::timeout, looker_, look_);
    timer->start(kLookMs);
    look_();
  });
}

HistoryWatch::~HistoryWatch() {
  thread_.quit();
  // Waiting here lets the finished handlers on thread_ drop the connection while looker_ and look_
  // still exist.
  thread_.wait();
}

void HistoryWatch::LookAgain() {
  if (!again_.isActive()) again_.start();
}
