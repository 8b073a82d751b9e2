#pragma once
// The listener updater-cli gives its sequencer: every call goes on to the run's account (the
// observer) unchanged, and the device's answer to the call also to `answered`, which starts a
// --loop run's time-out and makes the run one of the port's devices; the port's changes also to
// `portChanged`, which tells the operator which device the run opened.

#include <functional>
#include <string>
#include <utility>

#include "sequencer/runlistener.h"

class AnswerWatch final : public RunListener {
 public:
  AnswerWatch(RunListener& account, std::function<void()> answered,
              std::function<void(const LinkEvent&)> portChanged)
      : account_(account), answered_(std::move(answered)), portChanged_(std::move(portChanged)) {}

  void DeviceAnswered() override {
    account_.DeviceAnswered();
    answered_();
  }

  void RunStarted(const RunSetup& setup) override { account_.RunStarted(setup); }
  void ScriptLoaded(const std::vector<std::string>& lines, int commands) override {
    account_.ScriptLoaded(lines, commands);
  }
  void DataFileRead(const std::string& path, FileSource source) override {
    account_.DataFileRead(path, source);
  }
  void StatusLine(const std::string& line) override { account_.StatusLine(line); }
  void DeviceIdentified(const std::string& id, const std::string& bootChecksum) override {
    account_.DeviceIdentified(id, bootChecksum);
  }
  void KeyboardIdentified(const std::string& id) override { account_.KeyboardIdentified(id); }
  void PromsIdentified(const std::string& ids) override { account_.PromsIdentified(ids); }
  void ComponentReached(char component, ComponentStep step, const std::string& text) override {
    account_.ComponentReached(component, step, text);
  }
  void LineOffered(int number, const std::string& line) override {
    account_.LineOffered(number, line);
  }
  void LineTaken() override { account_.LineTaken(); }
  void LineDone(const std::string& versionRead) override { account_.LineDone(versionRead); }
  void ComponentSkipped(int32_t component, SkipReason reason, int lines) override {
    account_.ComponentSkipped(component, reason, lines);
  }
  void ErrorReported(const std::string& message) override { account_.ErrorReported(message); }
  void RunEnded(RunEndKind kind) override { account_.RunEnded(kind); }
  void TextSent(const std::string& text, std::chrono::steady_clock::time_point at) override {
    account_.TextSent(text, at);
  }
  void TextReceived(const std::string& piece, std::chrono::steady_clock::time_point at) override {
    account_.TextReceived(piece, at);
  }
  void PortEvent(const LinkEvent& event) override {
    account_.PortEvent(event);
    portChanged_(event);
  }

 private:
  RunListener& account_;
  const std::function<void()> answered_;
  const std::function<void(const LinkEvent&)> portChanged_;
};
