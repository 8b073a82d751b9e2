/*
 * Hands each counted run to a HistoryWriter made on the first Add, after the database location is
 * chosen once. A location that cannot be chosen costs one warning, and every later Add then does
 * nothing. The writer reports from its own thread: its warnings queue under the mutex and are said
 * on the main thread by a queued call, by Flush or by the destructor.
 */
#include "cli/runhistory.h"

#include "history/location.h"

RunHistory::RunHistory(std::optional<std::string> commandLine,
                       std::function<void(const std::string&)> warn)
    : commandLine_(std::move(commandLine)), warn_(std::move(warn)) {}

RunHistory::~RunHistory() {
  writer_.reset();  // its last try may warn
  DeliverWarnings();
}

void RunHistory::Add(const RunFacts& facts, const std::string& recordPath) {
  if (!chosen_) {
    chosen_ = true;
    const HistoryFolders folders = DefaultHistoryFolders();
    const auto location = ChooseHistoryDatabase(commandLine_, folders);
    if (!location) {
      warn_("the run history is not kept: " + location.error());
      return;
    }
    writer_ = std::make_unique<HistoryWriter>(
        *location, PendingFolder(folders), [this](const std::string& message) {
          {
            const std::lock_guard lock(mutex_);
            warnings_.push_back(message);
          }
          QMetaObject::invokeMethod(this, [this] { DeliverWarnings(); }, Qt::QueuedConnection);
        });
  }
  if (writer_) writer_->Add(facts, recordPath);
}

void RunHistory::Flush() {
  if (writer_) writer_->Flush();
  DeliverWarnings();
}

void RunHistory::DeliverWarnings() {
  std::vector<std::string> warnings;
  {
    const std::lock_guard lock(mutex_);
    // Swapped out under the lock, so warn_ runs without holding the mutex and the writer's thread
    // can keep adding while the lines print.
    warnings.swap(warnings_);
  }
  for (const std::string& warning : warnings) warn_(warning);
}
