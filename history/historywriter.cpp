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
  return QCryptographicHash::hash(QByteArray::fromStdString(RunKey(run)), QCryptographicHash::Sha1)
             .toHex() +
         ".json";
}

}  // namespace

HistoryWriter::HistoryWriter(HistoryLocation location, std::string pendingFolder, Warning warning)
    : location_(std::move(location)),
      pendingFolder_(std::move(pendingFolder)),
      warning_(std::move(warning)) {
  asked_ = 1;  // what an earlier program left
  thread_ = std::thread([this] { Loop(); });
}

HistoryWriter::~HistoryWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HistoryWriter::Add(HistoryRun run) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back([run = std::move(run)] { return run; });
    ++asked_;
  }
  changed_.notify_all();
}

void HistoryWriter::Add(RunFacts facts, std::string recordPath) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back([facts = std::move(facts), recordPath = std::move(recordPath)] {
      return HistoryRunFromFacts(facts, recordPath);
    });
    ++asked_;
  }
  changed_.notify_all();
}

void HistoryWriter::Retry() {
  {
    std::lock_guard lock(mutex_);
    ++retries_;
    ++asked_;
  }
  changed_.notify_all();
}

void HistoryWriter::Flush() {
  std::unique_lock lock(mutex_);
  const int target = asked_;
  changed_.wait(lock, [&] { return answered_ >= target; });
}

void HistoryWriter::Loop() {
  StorePending();
  {
    std::lock_guard lock(mutex_);
    ++answered_;
  }
  changed_.notify_all();
  for (;;) {
    std::deque<std::function<HistoryRun()>> runs;
    int retries = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty() || retries_ > 0; });
      if (queue_.empty() && retries_ == 0) return;  // stopping, nothing left to try
      runs.swap(queue_);
      retries = retries_;
      retries_ = 0;
    }
    for (const auto& run : runs) SpoolRun(run());
    StorePending();
    {
      std::lock_guard lock(mutex_);
      answered_ += static_cast<int>(runs.size()) + retries;
    }
    changed_.notify_all();
  }
}

// The run on the disk before anything else: whatever happens next, it is not lost.
void HistoryWriter::SpoolRun(const HistoryRun& run) {
  const QString folder = QString::fromLocal8Bit(pendingFolder_);
  QString problem;
  if (QDir().mkpath(folder)) {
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
    const std::optional<HistoryRun> run = RunFromJson(QJsonDocument::fromJson(file.readAll()).object());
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
      return;
    }
    QFile::remove(path);
  }
  warned_ = false;  // it answered: the next failure is worth a warning again
}
