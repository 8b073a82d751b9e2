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

// The status line of the handshake, until the device answers the call.
inline constexpr const char* kHandshakeLine = "Start the device while pushing the ENTER button";

// What the operator is told to do about a partial update.
constexpr std::string_view kPartialUpdate =
    "the device holds a partial update; run the same update again";

// Where the run stood, as the operator knows it: "during \"Upload Bank0\" (script line 3: P0
// keyb0.hex)"; "while waiting for the device's call" in the handshake, "during \"Device ID :
// 0417\" (the device's identification)" once the device answered; "while the device finished the
// update (FI)" for the finish that follows the script's last line; "during" and the status alone
// when no command is under way.
std::string DescribePlace(const RunPlace& place);

// "<what> <where>" (DescribePlace), then ": " and `cause` when there is one, then "; " and
// kPartialUpdate when the device was being written.
std::string StoppedDuring(std::string_view what, const RunPlace& place,
                          std::string_view cause = {});
