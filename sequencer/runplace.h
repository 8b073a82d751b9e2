#pragma once
// Where a run stands, for the messages of a run that ends from outside it: stopped by a signal,
// timed out, or cut off by a port whose device went away. Plain data and text, no Qt.

#include <cstdint>
#include <string>
#include <string_view>

struct RunPlace {
  std::string status;      // the status log's last line, e.g. "Upload Bank0"
  int32_t scriptLine = 0;  // the script line under way, counted from 1; 0 for none
  std::string command;     // that line as dispatched ("SYN" for the handshake, "FI" at the end)
  // A command had started erasing or programming the device and its verification had not come
  // back (TGestionnaire::Writing): the device holds a partial update.
  bool deviceWriting = false;
};

// What the operator is told to do about a partial update.
constexpr std::string_view kPartialUpdate =
    "the device holds a partial update; run the same update again";

// The step: "\"Upload Bank0\" (script line 3: P0 keyb0.hex)", "\"Reset\" (FI)" for a command of
// no script line; the status alone when no command is under way.
std::string DescribePlace(const RunPlace& place);

// "<what> during <step>", then ": " and `cause` when there is one, then "; " and kPartialUpdate
// when the device was being written.
std::string StoppedDuring(std::string_view what, const RunPlace& place,
                          std::string_view cause = {});
