#pragma once
// The scripted device of the manager tests: a WireDevice whose unexpected sends fail the test,
// so a test reads like the wire dialogue:
//
//   ScriptedDevice dev(boot);
//   dev.Expect("PB").Reply("..").Expect(L0 + "\r\n").Reply(".");
//   dev.Run("PB boot.hex");
//   EXPECT_TRUE(dev.Done());

#include <gtest/gtest.h>

#include <string>

#include "wire_device.h"

class ScriptedDevice : public WireDevice {
 public:
  explicit ScriptedDevice(TGestionnaire& manager) : WireDevice(manager) {
    onUnexpected = [](const std::string& text, const std::string* expected) {
      ADD_FAILURE() << "unexpected send \"" << Printable(text) << "\""
                    << (expected ? ", expected \"" + Printable(*expected) + "\""
                                 : std::string(", nothing more was expected"));
    };
  }
};
