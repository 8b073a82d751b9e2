#pragma once
// One run as the history keeps it: plain values, filled from a finished run's facts
// (fromfacts.h) or read back from an older text record (recordparse.h). A text field left empty
// is stored as NULL: not known, not read, or not used by that run.

#include <cstdint>
#include <string>
#include <vector>

struct HistoryFile {
  std::string path;  // absolute
  int64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

struct HistoryComponent {
  std::string name;    // "boot", "keyb0".."keyb3", "prom1", "prom2", "general", ...
  std::string state;   // "untouched", "skipped", "erased", "partial", "written", ...
  std::string reason;  // a skipped one's: "manual" or "auto"
  std::string versionRead;
  std::string versionWritten;
  double seconds = 0;
};

struct HistoryRun {
  int64_t startedMs = 0;     // milliseconds since 1970-01-01 UTC
  int utcOffsetMinutes = 0;  // the station's offset from UTC at the start
  double seconds = 0;        // from START to the end of the run
  std::string host;          // the station: the computer the run was made on
  std::string port;          // "COM1", or the device path given instead
  std::string device;        // the device the link opened or tried to open
  std::string programVersion;
  std::string mode;   // "auto" or "manual"
  std::string speed;  // "fast" or "slow"
  // An update package's: its path, SHA-256, release and signer's key ID ("unsigned" when it
  // carries no signature); all empty for a loose folder.
  std::string packagePath;
  std::string packageSha256;
  std::string release;
  std::string signer;
  std::string folder;
  std::string script;  // absolute
  std::string scriptSha256;
  std::string deviceId;  // "0417"
  std::string bootChecksum;
  std::string keyboardId;
  std::string promIds;
  std::vector<HistoryFile> files;            // in the order loaded
  std::vector<HistoryComponent> components;  // in the script's order
  std::string holds;    // "boot written, keyb0 partial, keyb1-3 untouched, PROMs untouched"
  std::string outcome;  // "completed", "error", "stopped", "timeout", "interrupted"
  std::string verdict;  // "passed", "failed", "nothing-written"
  std::string error;
  int errorLine = 0;       // the script line the error came from; 0 when none
  std::string errorText;   // that line's text, or "SYN"/"FI" for the handshake and the finish
  std::string recordPath;  // the text record of the run, when one was written
};

// What makes a run itself, so that it is stored once however often it is offered: the station,
// the port and the start to the millisecond ("station1 COM1 2026-12-15T13:03:22.118Z"). A live
// run and the import of its record give the same key.
std::string RunKey(const HistoryRun& run);

// "2026-12-15T13:03:22.118Z".
std::string UtcText(int64_t ms);
// The start as the station's clock showed it: "2026-12-15T14:03:22.118+01:00".
std::string LocalStartText(const HistoryRun& run);
