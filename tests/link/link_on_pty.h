#pragma once
// LinkOnPty: a fixture with the serial link on a real pseudo-terminal. The test plays the device
// on the master side and the GUI thread by draining the dispatcher.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/comthreaddrv.h"
#include "link/queuedispatcher.h"
#include "support/pseudoterminal.h"
#include "support/time_limit.h"

class LinkOnPty : public ::testing::Test {
 protected:
  explicit LinkOnPty(std::chrono::milliseconds limit = std::chrono::seconds(60))
      : watchdog_(limit) {}

  void SetUp() override {
    ASSERT_TRUE(pty_.Ok());
    SetDevice(pty_.SlavePath());
  }

  void SetDevice(std::string device) {
    std::lock_guard lock(resolveLock_);
    device_ = std::move(device);
  }
  std::vector<unsigned> Resolved() {
    std::lock_guard lock(resolveLock_);
    return resolved_;
  }

  // The link, opening whatever device_ names and counting arrivals without taking the text.
  void StartLink() {
    link_ = std::make_unique<ComThread>(gui_, [this](unsigned index) {
      std::lock_guard lock(resolveLock_);
      resolved_.push_back(index);
      return device_;
    });
    link_->OnDataArrived = [this] { ++arrivals_; };
  }

  bool WaitArrivals(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return gui_.RunUntil([&] { return arrivals_ >= count; }, timeout);
  }

  // Activates the link and proves the port open: a text posted goes out on it.
  void OpenAndHandshake() {
    link_->SetLinkActive(true);
    link_->PostTx("?");
    ASSERT_EQ(pty_.ReadExactly(1, std::chrono::seconds(5)), "?");
  }

  // Leaves a piece in RxText, so that the worker stops reading and later bytes queue up.
  void HoldPiece() {
    const int before = arrivals_;
    ASSERT_TRUE(pty_.Write("h"));
    ASSERT_TRUE(WaitArrivals(before + 1));
  }

  void CloseAndWait() {
    link_->SetLinkActive(false);
    ASSERT_TRUE(pty_.WaitSlaveClosed(std::chrono::seconds(5)));
  }

  TimeLimit watchdog_;
  QueueDispatcher gui_;
  PseudoTerminal pty_;
  std::mutex resolveLock_;
  std::string device_;
  std::vector<unsigned> resolved_;
  int arrivals_ = 0;
  std::unique_ptr<ComThread> link_;  // last: stopped before everything it uses goes
};
