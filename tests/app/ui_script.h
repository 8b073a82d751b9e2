#pragma once
// Helpers for driving the window on Qt's offscreen platform.
//
// UiScript runs test actions from the event loop, so they also run while a box or dialog spins
// its own loop below the test: each step waits for its condition, then acts. A script that is
// still waiting after its limit records that and rejects every visible dialog, so a missing box
// fails the test instead of leaving it stuck in a modal loop.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class UiScript {
 public:
  UiScript& When(std::function<bool()> condition, std::function<void()> action) {
    steps_.push_back({std::move(condition), std::move(action)});
    return *this;
  }

  void Start(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    deadline_.setRemainingTime(limit);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }

  // Runs the event loop until every step has acted (true) or the script gave up (false).
  bool Finish() {
    (void)QTest::qWaitFor([this] { return Done() || timedOut_; }, 60000);
    return Done();
  }

  bool Done() const { return next_ == steps_.size(); }
  // How many steps acted, to tell where a script that gave up was waiting.
  size_t StepsDone() const { return next_; }

 private:
  struct Step {
    std::function<bool()> condition;
    std::function<void()> action;
  };

  void Tick() {
    if (Done()) {
      timer_.stop();
      return;
    }
    if (deadline_.hasExpired()) {
      timedOut_ = true;
      timer_.stop();
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible()) dialog->reject();
      }
      return;
    }
    if (!steps_[next_].condition()) return;
    // Counted before acting: an action may spin a modal loop in which the next steps run.
    const size_t current = next_++;
    steps_[current].action();
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  bool timedOut_ = false;
  QDeadlineTimer deadline_;
  QTimer timer_;
};

// The visible message box with that object name, or nullptr.
inline QMessageBox* VisibleBox(const char* objectName) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box != nullptr && box->isVisible() && box->objectName() == objectName) return box;
  }
  return nullptr;
}
