#pragma once
// Which device each COM number (1..16) of the Port menu opens, and how to say so.
//
// On Windows COM n is the device "COMn". Elsewhere COM n is, in this order of preference:
//   1. the path in the environment variable UPDATER_COM<n>, when set and not empty;
//   2. the n-th serial port the system lists, USB and ACM adapters first, then the others,
//      each group in natural name order (ttyUSB2 before ttyUSB10);
//   3. /dev/ttyS<n-1>.
// Callable from any thread; reads the environment and the system's port list on every call.

// The rule above as the programs' --help says it.
inline constexpr const char* kComPortsHelp =
    "  UPDATER_COM<n>  the device that COM n opens, e.g. UPDATER_COM1=/dev/ttyUSB1;\n"
    "                  otherwise COM n is the n-th serial port the system lists (USB\n"
    "                  and ACM adapters first), or else /dev/ttyS<n-1>\n";

#include <cstdint>
#include <string>
#include <vector>

#include "link/portuse.h"

// How a COM number came to its device.
enum class PortSource : uint8_t {
  Environment,  // UPDATER_COM<n>
  SystemList,   // the n-th port the system lists
  Fallback,     // /dev/ttyS<n-1>, for a number past the system's list
  WindowsName,  // "COMn" on Windows
  Simulated,    // the simulated device that --simulate starts
  Given,        // a device the program was given for it (tests)
};

struct ComPortInfo {
  unsigned number = 0;  // 1..16
  std::string device;   // what the link opens
  PortSource source = PortSource::Fallback;
  // What the system's list says of the device, where it lists it; each may be empty.
  std::string description;  // "FT232R USB UART"
  std::string manufacturer;
  std::string serialNumber;
};

// A port known by its device alone, without what the system's list says of it.
ComPortInfo BarePort(unsigned number, std::string device, PortSource source);

std::string ComPortDevice(unsigned number);
ComPortInfo DescribeComPort(unsigned number);
std::vector<ComPortInfo> ListComPorts(unsigned count);  // COM1 to COM<count>

// One line on a port for the Port menu's tooltips and `updater-cli --list-ports`: the device,
// what the system says of it, how the number came to it, and whether it is there and free, e.g.
//   "/dev/ttyUSB0 — FT232R USB UART, FTDI, serial A601B3C — listed by the system — free"
//   "/dev/pts/7 — set by UPDATER_COM1 — in use by process 4242 (minicom)"
//   "/dev/ttyS2 — not listed by the system — absent"
std::string PortSummary(const ComPortInfo& info, const PortUse& use);
// PortSummary of every port in `ports`, with one look at the system's processes for them all.
std::vector<std::string> PortSummaries(const std::vector<ComPortInfo>& ports);

// The rule above, on its inputs, for tests and tools.
struct ListedPort {
  std::string name;          // "ttyUSB0"
  std::string device;        // "/dev/ttyUSB0"
  std::string description;   // what the system says of it; may be empty
  std::string manufacturer;  // may be empty
  std::string serialNumber;  // may be empty
};
// USB and ACM adapters first, then the others; each group in natural name order.
std::vector<ListedPort> OrderListedPorts(std::vector<ListedPort> ports);
// `overridePath` is the value of UPDATER_COM<number> (nullptr when unset); `ordered` the
// system's list in the order OrderListedPorts gives.
ComPortInfo MapComPort(unsigned number, const char* overridePath,
                       const std::vector<ListedPort>& ordered);
