#pragma once
// Comparing what the program received (from its wire trace) with what the simulated device
// wrote (its --wire record). After the last reply of a run the device restarts and its boot
// loader calls "%" until the program closes the port; calls that came after the program stopped
// reading are written but never received. Everything before them must match byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// Both escaped the same way (escape.h).
inline ::testing::AssertionResult ReceivedAsWritten(const std::string& received,
                                                    const std::string& written) {
  if (!written.starts_with(received)) {
    const size_t differ =
        std::mismatch(received.begin(), received.end(), written.begin(), written.end()).first -
        received.begin();
    return ::testing::AssertionFailure()
           << "first difference at escaped byte " << differ << ": received \""
           << received.substr(differ, 40) << "\", written \"" << written.substr(differ, 40) << "\"";
  }
  const std::string unread = written.substr(received.size());
  if (unread.find_first_not_of('%') != std::string::npos) {
    return ::testing::AssertionFailure() << "written but not received: \"" << unread << "\"";
  }
  return ::testing::AssertionSuccess();
}
