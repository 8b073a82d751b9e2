#pragma once
// Whether a serial device is there and whether other processes hold it, found without opening
// it (opening a port raises DTR, which resets some devices). Two sources:
//   - lock files "LCK..<name>" in the lock folders (/var/lock, /run/lock and the others where
//     Qt Serial Port, minicom and other programs put them), whose first line (or, in the old
//     binary form, four bytes) is the holder's process id; a lock whose process is gone is
//     stale and ignored. <name> is the device's path without "/dev/", each "/" written "_":
//     "LCK..ttyUSB0", "LCK..pts_3".
//   - on Linux, the open descriptors of every process the system lets us look at
//     (/proc/<pid>/fd), matched by the device they lead to.
// The calling process itself is never a holder. Any thread; reads the system on every call.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PortHolder {
  int64_t pid = 0;
  std::string name;  // the process's name where the system gives it, else empty

  friend bool operator==(const PortHolder&, const PortHolder&) = default;
};

struct PortUse {
  bool exists = false;
  std::vector<PortHolder> holders;  // by process id, each once

  bool Free() const { return exists && holders.empty(); }
};

// What is known of each device in `devices` (one result per device, in order). One pass over
// the system's processes serves them all.
std::vector<PortUse> InspectPorts(const std::vector<std::string>& devices);
PortUse InspectPort(const std::string& device);

// "process 1234 (minicom)", or "process 1234" when the name is unknown.
std::string DescribeHolder(const PortHolder& holder);
// "free", "absent", or "in use by process 1234 (minicom)" (holders joined by ", ").
std::string DescribeUse(const PortUse& use);

// The rules above, on their inputs, for tests.
//
// The folders searched for lock files, in order.
const std::vector<std::string>& LockFolders();
// "LCK..ttyUSB0" for "/dev/ttyUSB0", "LCK..pts_3" for "/dev/pts/3", "LCK.._tmp_port" for
// "/tmp/port".
std::string LockFileName(const std::string& device);
// The process id a lock file's contents name; 0 when they name none.
int64_t LockFilePid(std::string_view contents);
// The holders named by lock files for `device` in `folders` whose process exists.
std::vector<PortHolder> LockFileHolders(const std::string& device,
                                        const std::vector<std::string>& folders);

// The system's side, in portuse_linux.cpp on Linux and portuse_other.cpp elsewhere.
//
// For each device, the processes other than this one that have it open; empty lists where the
// system does not say.
std::vector<std::vector<int64_t>> ProcessesWithOpen(const std::vector<std::string>& devices);
// Whether a process of that id exists.
bool ProcessExists(int64_t pid);
// The process's name ("minicom"); empty when unknown.
std::string ProcessName(int64_t pid);
