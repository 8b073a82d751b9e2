#include "link/comthreaddrv.h"

#include <atomic>
#include <cstring>
#include <iostream>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include "link/comports.h"
#include "link/handover.h"
#include "link/openfailure.h"
#include "link/qtserialport.h"

namespace {

constexpr size_t kPieceBytes = 100;
constexpr int kUnansweredRetryMs = 500;
const QEvent::Type kWakeEvent = QEvent::User;

// Lives in the worker thread; each wake-up event runs the passes there. It never reads the
// event, whose memory Qt hands across threads.
class WakeTarget final : public QObject {
 public:
  std::function<void()> onWake;

 protected:
  void customEvent(QEvent*) override {
    LINK_TAKEN_OVER(this);
    if (onWake) onWake();
  }
};

}  // namespace

// The worker thread. Everything below run() belongs to the worker thread alone, except what it
// reaches through the mailbox.
class ComThread::Worker final : public QThread {
 public:
  explicit Worker(ComThread& link) : link_(link) {}

 protected:
  void run() override;

 private:
  void RunPasses();
  bool Pass();  // true when another pass may find more to do at once
  void ApplySpeedRequest();
  size_t ReadChunk();
  void ReportOpenFailure(const std::string& device, const std::string& reason);
  void NotifyDataArrived();
  void Report(LinkEvent event);
  // Reports the end of an open port: closed as asked, or lost on its own.
  void ReportPortGone();
  void NotifyPortLost();

  ComThread& link_;
  std::unique_ptr<SerialPort> port_;
  QTimer* retryTimer_ = nullptr;
  int32_t speed_ = kFastSpeed;
  bool waitingForBox_ = false;
  bool reportedOpen_ = false;  // an Opened event has gone out and no Closed or Lost since
  char piece_[kPieceBytes];
};

void ComThread::Worker::run() {
  port_ = link_.makePort_ ? link_.makePort_() : std::make_unique<QtSerialPort>();
  QTimer retryTimer;
  retryTimer.setSingleShot(true);
  retryTimer.setInterval(kUnansweredRetryMs);
  retryTimer_ = &retryTimer;
  QObject::connect(&retryTimer, &QTimer::timeout, [this] {
    waitingForBox_ = false;
    RunPasses();
  });
  port_->OnReadable = [this] { RunPasses(); };
  port_->OnLost = [this] {
    NotifyPortLost();  // posted before the report of the open that follows
    RunPasses();
  };
  static_cast<WakeTarget*>(link_.wakeTarget_.get())->onWake = [this] { RunPasses(); };

  link_.workerStarted_.store(true, std::memory_order_release);
  link_.workerStarted_.notify_one();
  RunPasses();  // a wake-up posted before this thread ran is also waiting in its queue
  exec();       // only Stop() ends it
  // Stop() may still be inside quit(), using this thread's event dispatcher, which Qt destroys
  // once run() returns.
  link_.quitDone_.wait(false, std::memory_order_acquire);

  static_cast<WakeTarget*>(link_.wakeTarget_.get())->onWake = nullptr;
  retryTimer_ = nullptr;
  port_.reset();  // closes the port
  LINK_HANDED_OVER(this);  // to Stop(), whose wait() returns after this
}

void ComThread::Worker::RunPasses() {
  LinkMailbox& mailbox = link_.mailbox_;
  mailbox.BeginPasses();
  if (const auto answered = mailbox.TakeBoxClosed()) {
    // The operator paces the attempts by closing the box; without a box handler, a timer does.
    if (*answered) {
      waitingForBox_ = false;
    } else {
      retryTimer_->start();
    }
  }
  while (!mailbox.StopRequested() && Pass()) {
  }
}

bool ComThread::Worker::Pass() {
  LinkMailbox& mailbox = link_.mailbox_;
  ApplySpeedRequest();
  if (!mailbox.IsLinkActive()) {
    ReportPortGone();
    port_->Close();
    return false;
  }
  if (port_->IsOpen()) {
    const std::string text = mailbox.TakeTx();
    // A switch asked for before this text was posted acts before it goes out: a manager switches
    // and then sends its command, which must neither leave at the old speed nor be discarded.
    ApplySpeedRequest();
    if (!text.empty()) port_->Send(text);
    if (!mailbox.RxEmpty()) return false;  // the previous piece has not been taken yet
    return ReadChunk() > 0;
  }
  ReportPortGone();
  if (waitingForBox_) return false;
  const std::string device = link_.resolve_(mailbox.PortIndexForOpen());
  std::string reason;
  if (!link_.openHeld_.load(std::memory_order_relaxed)) reason = HeldElsewhere(device);
  if (reason.empty() && port_->Open(device, speed_, reason)) {
    reportedOpen_ = true;
    Report({LinkEvent::Opened, std::chrono::steady_clock::now(), device, {}, speed_});
    return true;
  }
  Report({LinkEvent::OpenFailed, std::chrono::steady_clock::now(), device, reason, speed_});
  ReportOpenFailure(device, reason);
  return false;
}

void ComThread::Worker::ReportPortGone() {
  if (!reportedOpen_) return;
  reportedOpen_ = false;
  const auto kind = port_->IsOpen() ? LinkEvent::Closed : LinkEvent::Lost;
  Report({kind, std::chrono::steady_clock::now(), {}, {}, speed_});
}

void ComThread::Worker::ApplySpeedRequest() {
  if (const auto speed = link_.mailbox_.TakeSpeedRequest()) {
    const bool changed = *speed != speed_;
    speed_ = *speed;
    port_->SetSpeed(speed_);  // a closed port takes it at its next open
    if (changed)
      Report({LinkEvent::SpeedChanged, std::chrono::steady_clock::now(), {}, {}, speed_});
  }
}

size_t ComThread::Worker::ReadChunk() {
  const size_t count = port_->Read(piece_, kPieceBytes);
  if (count == 0) return 0;
  // A NUL ends the text: it and whatever followed it in the same read are dropped.
  const size_t length = strnlen(piece_, count);
  if (length > 0) link_.mailbox_.StoreRx(std::string(piece_, length));
  NotifyDataArrived();
  return count;
}

void ComThread::Worker::NotifyDataArrived() {
  link_.gui_.Post([self = link_.guiSelf_] {
    ComThread* link = *self;
    if (link && link->OnDataArrived) link->OnDataArrived();
  });
}

void ComThread::Worker::Report(LinkEvent event) {
  if (!link_.reportEvents_.load(std::memory_order_relaxed)) return;
  link_.gui_.Post([self = link_.guiSelf_, event = std::move(event)] {
    ComThread* link = *self;
    if (link && link->OnLinkEvent) link->OnLinkEvent(event);
  });
}

void ComThread::Worker::NotifyPortLost() {
  if (!link_.mailbox_.IsLinkActive()) return;  // closing anyway
  link_.gui_.Post([self = link_.guiSelf_] {
    ComThread* link = *self;
    if (link && link->OnPortLost) link->OnPortLost();
  });
}

void ComThread::Worker::ReportOpenFailure(const std::string& device, const std::string& reason) {
  const std::string explained = device + ": " + reason;
  waitingForBox_ = true;
  link_.gui_.Post([self = link_.guiSelf_, explained] {
    ComThread* link = *self;
    if (!link) return;
    if (link->LogOpenFailures) std::cerr << "Updater: cannot open " << explained << '\n';
    const bool answered = static_cast<bool>(link->OnOpenError);
    if (answered) {
      link->OnOpenError(std::string(kErrorWhileOpening), explained);
      link = *self;  // the box runs an event loop: the link may have gone meanwhile
      if (!link) return;
    }
    link->mailbox_.ReportBoxClosed(answered);
  });
}

ComThread::ComThread(GuiDispatcher& gui, PortResolver resolve, PortFactory makePort)
    : gui_(gui),
      resolve_(resolve ? std::move(resolve)
                       : PortResolver([](unsigned index) { return ComPortDevice(index + 1); })),
      makePort_(std::move(makePort)),
      guiSelf_(std::make_shared<ComThread*>(this)),
      mailbox_([this] { Wake(); }),
      wakeTarget_(std::make_unique<WakeTarget>()),
      worker_(std::make_unique<Worker>(*this)) {
  worker_->setObjectName(QStringLiteral("ComThread"));  // the thread's name, seen by tools
  wakeTarget_->moveToThread(worker_.get());
  worker_->start();
  // Posting to the worker is safe once its event dispatcher exists, which is before run().
  workerStarted_.wait(false, std::memory_order_acquire);
}

ComThread::~ComThread() {
  Stop();
  *guiSelf_ = nullptr;
}

void ComThread::Wake() {
  auto* wake = new QEvent(kWakeEvent);
  LINK_HANDED_OVER(wakeTarget_.get());
  QCoreApplication::postEvent(wakeTarget_.get(), wake);
}

void ComThread::Stop() {
  if (stopped_) return;
  stopped_ = true;
  // No pass starts after the request. The worker never leaves its event loop by itself: quit()
  // is Qt's safe way to end it (a wake-up posted to a thread that is ending races with the
  // teardown of its event dispatcher), and the worker waits for quit() to return.
  mailbox_.RequestStop();
  worker_->quit();  // also ends a worker that has not reached its event loop yet
  quitDone_.store(true, std::memory_order_release);
  quitDone_.notify_one();
  worker_->wait();
  // The worker's last work comes before wait() returns, ordered by Qt's own locks.
  LINK_TAKEN_OVER(worker_.get());
}

void ComThread::SelectPort(unsigned number) {
  mailbox_.SelectPort(number);
}
void ComThread::SetLinkActive(bool active) {
  mailbox_.SetLinkActive(active);
}
bool ComThread::IsLinkActive() {
  return mailbox_.IsLinkActive();
}
void ComThread::PostTx(std::string text) {
  mailbox_.PostTx(std::move(text));
}
bool ComThread::TxPending() {
  return mailbox_.TxPending();
}
std::string ComThread::TakeRx() {
  return mailbox_.TakeRx();
}
void ComThread::UseFastSpeed() {
  mailbox_.RequestSpeed(kFastSpeed);
}
void ComThread::UseSlowSpeed() {
  mailbox_.RequestSpeed(kSlowSpeed);
}
