/*
 * Runs a background thread that stores finished runs. It first spools each run as a JSON file in
 * the pending folder, then moves every pending file into the database. Callers only queue work
 * under the shared mutex and count their requests in `asked`. The thread counts them in `answered`
 * once they are tried, and Flush waits on that count. Once at start and after each batch,
 * StorePending sweeps the whole folder, so files left by an earlier program or by a failed attempt
 * are retried whenever new work arrives.
 */
#include "history/historywriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <memory>

#include "history/database.h"
#include "history/fromfacts.h"
#include "history/runjson.h"
#include "history/store.h"

namespace {

QString PendingName(const HistoryRun& run) {
  // A SHA-1 of the run's key names the file, so the same run offered twice lands in one file
  // instead of two.
  return QCryptographicHash::hash(QByteArray::fromStdString(RunKey(run)), QCryptographicHash::Sha1)
             .toHex() +
         ".json";
}

}  // namespace

HistoryWriter::HistoryWriter(HistoryLocation location, std::string pendingFolder, Warning warning)
    : location_(std::move(location)),
      pendingFolder_(std::move(pendingFolder)),
      warning_(std::move(warning)) {
  // Counts the startup sweep that Loop answers first, so a Flush right after construction waits
  // for it.
  shared_->asked = 1;  // what an earlier program left
  // Started last, after every member the thread reads has been set.
  thread_ = std::thread([this] { Loop(); });
}

HistoryWriter::~HistoryWriter() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  // Loop drains whatever is still queued or asked to retry before it acts on `stopping` and
  // returns, so the join waits for that last try.
  thread_.join();
}

void HistoryWriter::Add(HistoryRun run) {
  {
    std::lock_guard lock(shared_->mutex);
    // Stored as a function so both overloads share one queue; the work of turning facts into a run
    // happens later, on the writer's thread.
    shared_->queue.push_back([run = std::move(run)] { return run; });
    ++shared_->asked;
  }
  shared_->changed.notify_all();
}

void HistoryWriter::Add(RunFacts facts, std::string recordPath) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back([facts = std::move(facts), recordPath = std::move(recordPath)] {
      return HistoryRunFromFacts(facts, recordPath);
    });
    ++shared_->asked;
  }
  shared_->changed.notify_all();
}

void HistoryWriter::Retry() {
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->retries;
    ++shared_->asked;
  }
  shared_->changed.notify_all();
}

void HistoryWriter::Flush() {
  std::unique_lock lock(shared_->mutex);
  const int target = shared_->asked;
  // Waits only for the requests counted so far; Add calls made after this point do not prolong the
  // wait.
  shared_->changed.wait(lock, [&] { return shared_->answered >= target; });
}

void HistoryWriter::Loop() {
  StorePending();
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->answered;
  }
  shared_->changed.notify_all();
  for (;;) {
    std::deque<std::function<HistoryRun()>> runs;
    int retries = 0;
    {
      std::unique_lock lock(shared_->mutex);
      shared_->changed.wait(lock, [&] {
        return shared_->stopping || !shared_->queue.empty() || shared_->retries > 0;
      });
      if (shared_->queue.empty() && shared_->retries == 0) return;  // stopping, nothing left to try
      runs.swap(shared_->queue);
      retries = shared_->retries;
      shared_->retries = 0;
    }
    // Runs are built and spooled outside the lock, so callers can keep adding while files are
    // written.
    for (const auto& run : runs) SpoolRun(run());
    StorePending();
    {
      std::lock_guard lock(shared_->mutex);
      // One answer for each Add taken and each Retry counted, matching the increments of `asked`.
      shared_->answered += static_cast<int>(runs.size()) + retries;
    }
    shared_->changed.notify_all();
  }
}

// The run on the disk before anything else: whatever happens next, it is not lost.
void HistoryWriter::SpoolRun(const HistoryRun& run) {
  const QString folder = QString::fromLocal8Bit(pendingFolder_);
  QString problem;
  if (QDir().mkpath(folder)) {
    // QSaveFile writes to a temporary file and renames it on commit, so the folder never holds
    // half a run under this name.
    QSaveFile file(folder + "/" + PendingName(run));
    if (file.open(QIODevice::WriteOnly) &&
        file.write(QJsonDocument(RunJson(run)).toJson(QJsonDocument::Compact)) >= 0 &&
        file.commit()) {
      return;
    }
    problem = file.errorString();
  } else {
    problem = "the folder cannot be made";
  }
  // Without its file the run has one chance: the database now.
  auto history = HistoryDatabase::Open(location_);
  if (history) {
    const Expected<Stored> stored = StoreRun(**history, run);
    if (stored) return;
    history = Unexpected(stored.error());
  }
  warning_("the run history lost a run: " + history.error() + "; and it could not wait in " +
           pendingFolder_ + ": " + problem.toStdString());
}

void HistoryWriter::StorePending() {
  const QDir folder(QString::fromLocal8Bit(pendingFolder_));
  const QStringList names = folder.entryList({"*.json"}, QDir::Files, QDir::Name);
  if (names.isEmpty()) return;
  auto opened = HistoryDatabase::Open(location_);
  if (!opened) {
    if (!warned_) {
      warning_(opened.error() + "; " + std::to_string(names.size()) + " run(s) wait in " +
               pendingFolder_ + " until it answers");
      warned_ = true;
    }
    return;
  }
  HistoryDatabase& history = **opened;
  for (const QString& name : names) {
    const QString path = folder.absoluteFilePath(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;  // another writer took it meanwhile
    const std::optional<HistoryRun> run =
        RunFromJson(QJsonDocument::fromJson(file.readAll()).object());
    file.close();
    if (!run) {
      // Kept aside for a person to look at, not tried again and again.
      QFile::rename(path, path + ".damaged");
      warning_("the pending run " + path.toStdString() + " cannot be read; it is kept as " +
               path.toStdString() + ".damaged");
      continue;
    }
    const Expected<Stored> stored = StoreRun(history, *run);
    if (!stored) {
      if (!warned_) {
        warning_(stored.error() + "; the run waits in " + pendingFolder_ +
                 " until the database takes it");
        warned_ = true;
      }
      // Stops at the first refusal: the rest stay on disk for the next sweep, and `warned_` stays
      // set so repeated failures stay silent.
      return;
    }
    QFile::remove(path);
  }
  warned_ = false;  // it answered: the next failure is worth a warning again
}
