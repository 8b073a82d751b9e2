#pragma once
// A scripted device for manager tests: it stands where the window and the link stand, wires
// every event of one manager, checks each text the manager sends against the next expected one
// and answers with the replies written after it, so a test reads like the wire dialogue:
//
//   ScriptedDevice dev(boot);
//   dev.Expect("PB").Reply("..").Expect(L0 + "\r\n").Reply(".");
//   dev.Run("PB boot.hex");
//   EXPECT_TRUE(dev.Done());

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "managers/gestionnaire.h"

class ScriptedDevice {
 public:
  explicit ScriptedDevice(TGestionnaire& manager) : manager_(manager) {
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
      Log("OnError(" + m.ErrorText() + ")");
    };
    manager.OnChangeDeviceID = [this](TGestionnaire& m) {
      deviceIds.push_back(m.DeviceID());
      Log("OnChangeDeviceID");
    };
    manager.OnSpeedUp = [this](TGestionnaire&) { Log("OnSpeedUp"); };
    manager.OnSpeedDown = [this](TGestionnaire&) { Log("OnSpeedDown"); };
  }

  // Replies before any Expect are what the device says unasked (the boot loader's call).
  ScriptedDevice& Expect(std::string text) {
    script_.push_back({std::move(text), {}});
    return *this;
  }
  ScriptedDevice& Reply(std::string text) {
    if (script_.empty()) {
      rx += text;
    } else {
      script_.back().replies.push_back(std::move(text));
    }
    return *this;
  }

  // Offers the line, then steps while the manager is busy, for at most maxSteps steps.
  void Run(const std::string& line, int maxSteps = 100000) {
    manager_.SetCommand(line);
    manager_.Step();
    for (int i = 0; i < maxSteps && manager_.Busy(); ++i) manager_.Step();
  }
  void Step(int times = 1) {
    for (int i = 0; i < times; ++i) manager_.Step();
  }

  // Every expected text was sent, and nothing else.
  bool Done() const { return script_.empty() && unexpected.empty(); }

  std::string rx;  // the owner's reply buffer
  bool busy = false;
  std::vector<std::string> sent;
  std::vector<std::string> unexpected;  // sends that did not match the script
  std::vector<std::string> infos;
  std::vector<std::string> errors;
  std::vector<uint32_t> deviceIds;
  std::vector<std::string> events;  // every event but OnSend/OnReceive, in order
  int progressSteps = 0;
  int maxProgress = 0;

 private:
  struct Exchange {
    std::string expected;
    std::vector<std::string> replies;
  };

  void Sent(const std::string& text) {
    sent.push_back(text);
    Log("OnSend(" + text + ")");
    if (script_.empty() || script_.front().expected != text) {
      unexpected.push_back(text);
      ADD_FAILURE() << "unexpected send \"" << Printable(text) << "\""
                    << (script_.empty() ? std::string(", nothing more was expected")
                                        : ", expected \"" + Printable(script_.front().expected) + "\"");
      return;
    }
    for (const std::string& reply : script_.front().replies) rx += reply;
    script_.pop_front();
  }

  void Log(std::string event) { events.push_back(std::move(event)); }

  static std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '\r') out += "\\r";
      else if (c == '\n') out += "\\n";
      else if (c == '\x1b') out += "<ESC>";
      else out += c;
    }
    return out;
  }

  TGestionnaire& manager_;
  std::deque<Exchange> script_;
};
