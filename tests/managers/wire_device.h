#pragma once
// A scripted device that needs no test framework, so the unit tests and the fuzz targets drive
// managers the same way. It stands where the window and the link stand: it wires every event
// of the managers it is given to one reply buffer, as the window does, checks each text a
// manager sends against the next expected one and answers with the replies written after it:
//
//   WireDevice dev(boot);
//   dev.Expect("PB").Reply("..").Expect(L0 + "\r\n").Reply(".");
//   dev.Run("PB boot.hex");
//   bool ok = dev.Done();
//
// Given several managers (in the order the run sequencer offers them a line), Run offers the
// line to each in turn and then steps every busy one, as the sequencer does. Single thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "managers/gestionnaire.h"

class WireDevice {
 public:
  explicit WireDevice(TGestionnaire& manager) : WireDevice(std::vector<TGestionnaire*>{&manager}) {}
  explicit WireDevice(std::vector<TGestionnaire*> managers) : managers_(std::move(managers)) {
    for (TGestionnaire* manager : managers_) Wire(*manager);
  }
  WireDevice(const WireDevice&) = delete;
  WireDevice& operator=(const WireDevice&) = delete;

  // Replies before any Expect are what the device says unasked (the boot loader's call).
  WireDevice& Expect(std::string text) {
    script_.push_back({std::move(text), {}});
    return *this;
  }
  WireDevice& Reply(std::string text) {
    if (script_.empty()) {
      rx += text;
    } else {
      script_.back().replies.push_back(std::move(text));
    }
    return *this;
  }

  // Offers the line to every manager (SetCommand, one Step each), then steps the busy ones while
  // any is busy, for at most maxSteps rounds.
  void Run(const std::string& line, int maxSteps = 100000) {
    for (TGestionnaire* manager : managers_) {
      manager->SetCommand(line);
      manager->Step();
    }
    for (int i = 0; i < maxSteps && AnyBusy(); ++i) {
      for (TGestionnaire* manager : managers_) {
        if (manager->Busy()) manager->Step();
      }
    }
  }
  // Steps every manager, busy or not.
  void Step(int times = 1) {
    for (int i = 0; i < times; ++i) {
      for (TGestionnaire* manager : managers_) manager->Step();
    }
  }
  bool AnyBusy() const {
    for (const TGestionnaire* manager : managers_) {
      if (manager->Busy()) return true;
    }
    return false;
  }

  // Every expected text was sent, and nothing else.
  bool Done() const { return script_.empty() && unexpected.empty(); }
  // Control characters of a sent text made visible, for messages.
  static std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '\r')
        out += "\\r";
      else if (c == '\n')
        out += "\\n";
      else if (c == '\x1b')
        out += "<ESC>";
      else
        out += c;
    }
    return out;
  }

  // Called after a send that does not match the script has been recorded in `unexpected`, with
  // the text that was expected instead (nullptr when nothing more was).
  std::function<void(const std::string& text, const std::string* expected)> onUnexpected;

  std::string rx;     // the owner's reply buffer
  bool busy = false;  // the latest OnChangeBusy of any manager
  std::vector<std::string> sent;
  std::vector<std::string> unexpected;  // sends that did not match the script
  std::vector<std::string> infos;
  std::vector<std::string> errors;
  std::vector<std::string> details;  // ErrorDetail beside each error
  std::vector<uint32_t> deviceIds;
  std::vector<std::string> events;  // every event but OnSend/OnReceive, in order
  int progressSteps = 0;
  int maxProgress = 0;

 private:
  struct Exchange {
    std::string expected;
    std::vector<std::string> replies;
  };

  void Wire(TGestionnaire& manager) {
    manager.OnSend = [this](TGestionnaire& m) { Sent(m.OutText()); };
    manager.OnReceive = [this](TGestionnaire& m) { m.SetBufIn(rx); };
    manager.OnChangeBufIn = [this](TGestionnaire& m) {
      rx = m.BufIn();
      Log("OnChangeBufIn");
    };
    manager.OnChangeBusy = [this](TGestionnaire& m) {
      busy = m.Busy();
      Log(busy ? "OnChangeBusy(true)" : "OnChangeBusy(false)");
    };
    manager.OnStepProgress = [this](TGestionnaire&) {
      ++progressSteps;
      Log("OnStepProgress");
    };
    manager.OnChangeMaxProgress = [this](TGestionnaire& m) {
      maxProgress = m.MaxProgress();
      Log("OnChangeMaxProgress(" + std::to_string(maxProgress) + ")");
    };
    manager.OnInfo = [this](TGestionnaire& m) {
      infos.push_back(m.InfoText());
      Log("OnInfo(" + m.InfoText() + ")");
    };
    manager.OnError = [this](TGestionnaire& m) {
      errors.push_back(m.ErrorText());
      details.push_back(m.ErrorDetail());
      Log("OnError(" + m.ErrorText() + ")");
    };
    manager.OnChangeDeviceID = [this](TGestionnaire& m) {
      deviceIds.push_back(m.DeviceID());
      Log("OnChangeDeviceID");
    };
    manager.OnSpeedUp = [this](TGestionnaire&) { Log("OnSpeedUp"); };
    manager.OnSpeedDown = [this](TGestionnaire&) { Log("OnSpeedDown"); };
  }

  void Sent(const std::string& text) {
    sent.push_back(text);
    Log("OnSend(" + text + ")");
    if (script_.empty() || script_.front().expected != text) {
      unexpected.push_back(text);
      if (onUnexpected) onUnexpected(text, script_.empty() ? nullptr : &script_.front().expected);
      return;
    }
    for (const std::string& reply : script_.front().replies) rx += reply;
    script_.pop_front();
  }

  void Log(std::string event) { events.push_back(std::move(event)); }

  std::vector<TGestionnaire*> managers_;
  std::deque<Exchange> script_;
};
