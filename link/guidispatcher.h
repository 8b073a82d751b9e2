#pragma once
// GuiDispatcher: how the link's worker gets a call run on the GUI thread.
//
// The owner injects it: the window posts into the Qt event loop (QtGuiDispatcher), tests and
// console tools use a queue they drain themselves (QueueDispatcher).

#include <deque>
#include <functional>
#include <mutex>

#include <QPointer>

class QObject;

class GuiDispatcher {
 public:
  virtual ~GuiDispatcher() = default;
  // Callable from any thread; returns at once. Calls run one at a time, in the order posted.
  virtual void Post(std::function<void()> call) = 0;
};

// Runs each call in the event loop of the thread `target` lives in. Calls posted after `target`
// or the dispatcher is destroyed are dropped. The calls wait in a queue of our own under a
// std::mutex, and Qt carries only a bare wake-up event: so the hand-over between the threads is
// one that ThreadSanitizer can see (Qt's own locks are invisible to it).
class QtGuiDispatcher final : public GuiDispatcher {
 public:
  // Construct on the thread `target` lives in.
  explicit QtGuiDispatcher(QObject* target);
  ~QtGuiDispatcher() override;
  QtGuiDispatcher(const QtGuiDispatcher&) = delete;
  QtGuiDispatcher& operator=(const QtGuiDispatcher&) = delete;

  void Post(std::function<void()> call) override;
  // Runs the calls posted so far at once, rather than when the event loop comes to them; on
  // the target's thread only.
  void RunPending();

 private:
  class Receiver;

  std::mutex lock_;
  std::deque<std::function<void()>> pending_;  // under lock_
  QPointer<Receiver> receiver_;                 // a child of the target, so it dies with it
};
