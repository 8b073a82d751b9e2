#pragma once
// ComThread: the serial link. A worker thread owns the serial port; the GUI thread talks to it
// only through the mailbox and hears from it only through the injected GuiDispatcher.
//
// The worker sleeps in its own event loop until the port has bytes or a mailbox routine wakes
// it. Then it runs passes: while the link is wanted active and the port is open it sends the
// pending text (only the last one posted), and, if the previous piece has been taken, hands on
// up to 100 received bytes, cut before the first NUL, notifying OnDataArrived for every read of
// at least one byte; while wanted and closed it opens the selected port; while not wanted it
// closes it. A port whose device vanishes is closed, and the next attempt reports the failure.
// A QCoreApplication must exist: Qt runs the worker's event loop only inside one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "link/guidispatcher.h"
#include "link/mailbox.h"
#include "link/serialport.h"

class QObject;

constexpr std::string_view kErrorWhileOpening = "Error while opening ";

// What the worker did with the port, for those who keep a trace of the wire.
struct LinkEvent {
  enum Kind : uint8_t {
    Opened,        // `device` opened at `speed`
    OpenFailed,    // `device` could not be opened: `reason`
    Closed,        // closed because the link was no longer wanted active
    Lost,          // its device went away while open (a pulled adapter)
    SpeedChanged,  // now `speed` (a closed port takes it at its next open)
  };
  Kind kind = Opened;
  std::chrono::steady_clock::time_point at;  // when the worker did it
  std::string device;
  std::string reason;
  int32_t speed = 0;
};

class ComThread {
 public:
  // Maps a port index 0..15 (COM1..COM16) to the device to open; called on the worker thread.
  using PortResolver = std::function<std::string(unsigned index)>;
  // Makes the port object; called once, on the worker thread.
  using PortFactory = std::function<std::unique_ptr<SerialPort>()>;

  // Starts the worker and returns once it runs; it does nothing with the port until the link is
  // set active. Defaults: the COM mapping of comports.h, a QtSerialPort.
  explicit ComThread(GuiDispatcher& gui, PortResolver resolve = {}, PortFactory makePort = {});
  // Stops the worker (see Stop). Calls it posted and not yet run then do nothing.
  ~ComThread();
  ComThread(const ComThread&) = delete;
  ComThread& operator=(const ComThread&) = delete;

  // Mailbox, GUI thread; each one locked step. Not to be called after Stop().
  void SelectPort(unsigned number);  // 2..16 -> that COM port; anything else -> COM1
  void SetLinkActive(bool active);   // lowering it also drops a posted text not yet sent
  bool IsLinkActive();
  void PostTx(std::string text);  // replaces a text still pending
  bool TxPending();               // the worker has not taken the posted text yet
  std::string TakeRx();           // returns RxText and empties it
  // The worker switches between two passes, on an open port at once (both queues discarded),
  // on a closed one at its next open; the speed is kept across reopening. A text posted after
  // the call goes out after the switch has acted. Starts fast.
  void UseFastSpeed();  // 57600 bit/s
  void UseSlowSpeed();  // 19200 bit/s

  // Set right after construction; run on the GUI thread through the dispatcher.
  std::function<void()> OnDataArrived;  // a read returned at least one byte
  // The open port's device went away (an adapter pulled) while the link was active; the
  // worker's next attempt to open it follows, and its failure comes through OnOpenError after
  // this.
  std::function<void()> OnPortLost;
  // Shows the "Error while opening " box and returns once the operator closed it; the worker
  // waits meanwhile and tries again afterwards if the link is still active. `reason` is the
  // system's reason, also written to standard error. Unset: the worker retries after 500 ms.
  std::function<void(const std::string& message, const std::string& reason)> OnOpenError;
  // Each change of the port, on the GUI thread, in order with the arrival notifications: a
  // piece taken after an Opened event was read from that port. Only while ReportLinkEvents(true).
  std::function<void(const LinkEvent&)> OnLinkEvent;
  // Whether the worker reports its changes of the port (off by default). GUI thread.
  void ReportLinkEvents(bool on) { reportEvents_.store(on, std::memory_order_relaxed); }
  // Whether a port that cannot be opened is also reported on standard error, with the system's
  // reason (for a Linux user, often the missing membership of the dialout group). GUI thread.
  bool LogOpenFailures = true;
  // Whether a port that another process holds open (openfailure.h: HeldElsewhere) is opened all
  // the same; by default it fails to open as a locked port does, naming the process. Any thread.
  void OpenHeldPorts(bool on) { openHeld_.store(on, std::memory_order_relaxed); }

  // Stop request, then waits for the worker's end; never waits for a box still shown. The port
  // is closed when the worker ends. Idempotent; GUI thread.
  void Stop();

 private:
  class Worker;
  friend class Worker;

  void Wake();

  GuiDispatcher& gui_;
  PortResolver resolve_;
  PortFactory makePort_;
  // Read by the calls posted to the GUI thread; cleared there by the destructor.
  std::shared_ptr<ComThread*> guiSelf_;
  LinkMailbox mailbox_;
  std::unique_ptr<QObject> wakeTarget_;  // lives in the worker thread
  std::unique_ptr<Worker> worker_;
  // Hand-shakes of the worker's start and end (Stop), not shared data.
  std::atomic<bool> workerStarted_{false};
  std::atomic<bool> quitDone_{false};
  std::atomic<bool> reportEvents_{false};  // a switch read by the worker, guarding no data
  std::atomic<bool> openHeld_{false};      // likewise
  bool stopped_ = false;                   // GUI thread only
};
