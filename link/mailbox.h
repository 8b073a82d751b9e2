#pragma once
// LinkMailbox: the values the GUI thread and the link's worker share, under one lock.
//
// Every routine is one locked step of LinkLock, which is never held across anything else. The
// GUI-side routines that give the worker something to do call `wake` after unlocking, unless a
// wake-up is already on its way: the worker calls BeginPasses() before it reads the mailbox, so a
// change is either seen by the passes in progress or followed by a fresh wake-up; none is lost.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class LinkMailbox {
 public:
  // `wake` may be called from any thread that calls a GUI-side routine; it must return at once.
  explicit LinkMailbox(std::function<void()> wake);

  // GUI side.
  void SelectPort(unsigned number);  // PortIndex := number - 1 for 2..16, else 0 (COM1)
  void SetLinkActive(bool active);   // lowering it also drops a text still pending
  void PostTx(std::string text);     // replaces a text still pending
  bool TxPending();                  // a posted text has not been taken by the worker yet
  std::string TakeRx();              // returns RxText and empties it
  void RequestSpeed(int32_t speed);  // the worker applies it between two passes
  void ReportBoxClosed(bool operatorAnswered);
  void RequestStop();  // wakes no one: the owner ends the worker's event loop itself

  // Worker side.
  void BeginPasses();
  bool IsLinkActive();
  uint8_t PortIndexForOpen();
  std::string TakeTx();
  bool RxEmpty();
  void StoreRx(std::string text);  // only while RxText is empty
  std::optional<int32_t> TakeSpeedRequest();
  std::optional<bool> TakeBoxClosed();  // whether the operator saw a box, once per report
  bool StopRequested();

 private:
  void Wake(std::unique_lock<std::mutex>& held);

  std::function<void()> wake_;
  std::mutex LinkLock;
  bool LinkActive = false;
  uint8_t PortIndex = 0;
  std::string TxText;
  std::string RxText;
  std::optional<int32_t> speedRequest_;
  std::optional<bool> boxClosed_;
  bool stopRequested_ = false;
  bool wakePending_ = false;
};
