#pragma once
// GuiDispatcher: how the link's worker gets a call run on the GUI thread.
//
// The owner injects it: the window posts into the Qt event loop (QtGuiDispatcher), tests and
// console tools use a queue they drain themselves (QueueDispatcher).

#include <functional>

#include <QPointer>

class QObject;

class GuiDispatcher {
 public:
  virtual ~GuiDispatcher() = default;
  // Callable from any thread; returns at once. Calls run one at a time, in the order posted.
  virtual void Post(std::function<void()> call) = 0;
};

// Runs each call in the event loop of the thread `target` lives in (a queued call). Calls posted
// after `target` is destroyed are dropped.
class QtGuiDispatcher final : public GuiDispatcher {
 public:
  explicit QtGuiDispatcher(QObject* target);
  void Post(std::function<void()> call) override;

 private:
  QPointer<QObject> target_;
};
