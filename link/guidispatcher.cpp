#include "link/guidispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "link/handover.h"

namespace {
const QEvent::Type kPendingCalls = static_cast<QEvent::Type>(QEvent::User + 1);
}  // namespace

// Lives in the target's thread; each wake-up event runs the calls waiting by then.
class QtGuiDispatcher::Receiver final : public QObject {
 public:
  Receiver(QtGuiDispatcher& dispatcher, QObject* target)
      : QObject(target), dispatcher_(dispatcher) {}

 protected:
  void customEvent(QEvent*) override {
    LINK_TAKEN_OVER(this);
    dispatcher_.RunPending();
  }

 private:
  QtGuiDispatcher& dispatcher_;
};

QtGuiDispatcher::QtGuiDispatcher(QObject* target) : receiver_(new Receiver(*this, target)) {}

QtGuiDispatcher::~QtGuiDispatcher() { delete receiver_.data(); }

void QtGuiDispatcher::Post(std::function<void()> call) {
  bool wake = false;
  {
    std::lock_guard lock(lock_);
    pending_.push_back(std::move(call));
    wake = pending_.size() == 1;  // otherwise a wake-up is on its way already
  }
  // Posting to a receiver that is gone is not allowed; a call left behind is then dropped.
  if (wake && receiver_) {
    auto* event = new QEvent(kPendingCalls);  // made before the hand-over mark, freed after it
    LINK_HANDED_OVER(receiver_.data());
    QCoreApplication::postEvent(receiver_.data(), event);
  }
}

void QtGuiDispatcher::RunPending() {
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(lock_);
      if (pending_.empty()) return;
      call = std::move(pending_.front());
      pending_.pop_front();
    }
    call();
  }
}
