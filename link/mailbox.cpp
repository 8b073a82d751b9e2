/*
 * Each routine takes LinkLock once for a single read, write or exchange of the shared values. The
 * GUI-side routines that give the worker something to do end in Wake, and BeginPasses on the
 * worker side clears the mark that Wake sets. The worker's Take routines empty what they return
 * with std::exchange, so each text or request is seen once.
 */
#include "link/mailbox.h"

#include <utility>

LinkMailbox::LinkMailbox(std::function<void()> wake) : wake_(std::move(wake)) {}

// The callback runs only after `held` is unlocked, never under LinkLock. Only the first call since
// the last BeginPasses posts: two PostTx calls in a row wake the worker once.
void LinkMailbox::Wake(std::unique_lock<std::mutex>& held) {
  const bool post = !wakePending_;
  wakePending_ = true;
  held.unlock();
  if (post && wake_) wake_();
}

void LinkMailbox::SelectPort(unsigned number) {
  std::lock_guard lock(LinkLock);
  // SelectPort(3) stores 2, while 1 and 17 both store 0.
  PortIndex = (number >= 2 && number <= 16) ? static_cast<uint8_t>(number - 1) : 0;
}

void LinkMailbox::SetLinkActive(bool active) {
  std::unique_lock lock(LinkLock);
  // A text still unsent belongs to the run that ended: sent at the next open, it would be the
  // first thing a freshly started device hears.
  if (!active) TxText.clear();
  if (LinkActive == active) return;  // the idle sequencer lowers it on every tick
  LinkActive = active;
  Wake(lock);
}

void LinkMailbox::PostTx(std::string text) {
  std::unique_lock lock(LinkLock);
  TxText = std::move(text);
  Wake(lock);
}

bool LinkMailbox::TxPending() {
  std::lock_guard lock(LinkLock);
  return !TxText.empty();
}

std::string LinkMailbox::TakeRx() {
  std::unique_lock lock(LinkLock);
  // Emptying RxText is what lets StoreRx accept the next piece.
  std::string text = std::exchange(RxText, {});
  Wake(lock);  // the worker reads again only once the piece is taken
  return text;
}

void LinkMailbox::RequestSpeed(int32_t speed) {
  std::unique_lock lock(LinkLock);
  speedRequest_ = speed;
  Wake(lock);
}

void LinkMailbox::ReportBoxClosed(bool operatorAnswered) {
  std::unique_lock lock(LinkLock);
  boxClosed_ = operatorAnswered;
  Wake(lock);
}

void LinkMailbox::RequestStop() {
  std::lock_guard lock(LinkLock);
  stopRequested_ = true;
}

void LinkMailbox::BeginPasses() {
  std::lock_guard lock(LinkLock);
  wakePending_ = false;
}

bool LinkMailbox::IsLinkActive() {
  std::lock_guard lock(LinkLock);
  return LinkActive;
}

uint8_t LinkMailbox::PortIndexForOpen() {
  std::lock_guard lock(LinkLock);
  return PortIndex;
}

std::string LinkMailbox::TakeTx() {
  std::lock_guard lock(LinkLock);
  return std::exchange(TxText, {});
}

bool LinkMailbox::RxEmpty() {
  std::lock_guard lock(LinkLock);
  return RxText.empty();
}

void LinkMailbox::StoreRx(std::string text) {
  std::lock_guard lock(LinkLock);
  // A piece stored while RxText still holds one is discarded, not appended.
  if (RxText.empty()) RxText = std::move(text);
}

std::optional<int32_t> LinkMailbox::TakeSpeedRequest() {
  std::lock_guard lock(LinkLock);
  // A later RequestSpeed before this take overwrites the earlier value, so only the latest speed
  // is applied.
  return std::exchange(speedRequest_, std::nullopt);
}

std::optional<bool> LinkMailbox::TakeBoxClosed() {
  std::lock_guard lock(LinkLock);
  return std::exchange(boxClosed_, std::nullopt);
}

bool LinkMailbox::StopRequested() {
  std::lock_guard lock(LinkLock);
  return stopRequested_;
}
