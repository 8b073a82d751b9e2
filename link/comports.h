#pragma once
// Which device each COM number (1..16) of the Port menu opens.
//
// On Windows COM n is the device "COMn". Elsewhere COM n is, in this order of preference:
//   1. the path in the environment variable UPDATER_COM<n>, when set and not empty;
//   2. the n-th serial port the system lists, USB and ACM adapters first, then the others,
//      each group in natural name order (ttyUSB2 before ttyUSB10);
//   3. /dev/ttyS<n-1>.
// Callable from any thread; reads the environment and the system's port list on every call.

#include <string>
#include <vector>

struct ComPortInfo {
  unsigned number = 0;      // 1..16
  std::string device;       // what the link opens
  std::string description;  // short, for the Port menu: "/dev/ttyUSB0 — FT232R USB UART"
};

std::string ComPortDevice(unsigned number);
ComPortInfo DescribeComPort(unsigned number);
std::vector<ComPortInfo> ListComPorts(unsigned count);  // COM1 to COM<count>

// The rule above, on its inputs, for tests and tools.
struct ListedPort {
  std::string name;         // "ttyUSB0"
  std::string device;       // "/dev/ttyUSB0"
  std::string description;  // what the system says of it; may be empty
};
// USB and ACM adapters first, then the others; each group in natural name order.
std::vector<ListedPort> OrderListedPorts(std::vector<ListedPort> ports);
// `overridePath` is the value of UPDATER_COM<number> (nullptr when unset); `ordered` the
// system's list in the order OrderListedPorts gives.
ComPortInfo MapComPort(unsigned number, const char* overridePath,
                       const std::vector<ListedPort>& ordered);
