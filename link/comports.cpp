/*
 * Maps COM numbers to devices. On Windows it uses the name COMn and looks it up in the system's
 * list only for details. Elsewhere it tries UPDATER_COM<n>, then the position in the list as
 * OrderListedPorts sorts it, then /dev/ttyS<n-1>. MapComPort holds that rule on plain inputs, so
 * DescribeComPort and ListComPorts only gather the environment and the list. PortSummary builds
 * one line from a ComPortInfo and a PortUse, and PortSummaries gets the uses of all ports from a
 * single InspectPorts call.
 */
#include "link/comports.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <QSerialPortInfo>

namespace {

constexpr const char* kDash = " \u2014 ";

// rfind at position 0 matches only at the start, so "ttyUSB0" counts and "xttyUSB0" does not.
bool IsAdapter(const std::string& name) {
  return name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0 ||
         name.rfind("cu.usb", 0) == 0;
}

// "ttyUSB2" < "ttyUSB10": runs of digits compare by value.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t iEnd = i;
      size_t jEnd = j;
      while (iEnd < a.size() && std::isdigit(static_cast<unsigned char>(a[iEnd]))) ++iEnd;
      while (jEnd < b.size() && std::isdigit(static_cast<unsigned char>(b[jEnd]))) ++jEnd;
      const std::string x = a.substr(i, iEnd - i);
      const std::string y = b.substr(j, jEnd - j);
      // Leading zeros are dropped so that "007" and "7" compare as the same number. An all-zero
      // run gives npos, which is clamped to the size and leaves an empty string.
      const size_t xStart = std::min(x.find_first_not_of('0'), x.size());
      const size_t yStart = std::min(y.find_first_not_of('0'), y.size());
      const std::string xDigits = x.substr(xStart);
      const std::string yDigits = y.substr(yStart);
      // Once leading zeros are gone, the longer run is the larger number, and runs of equal length
      // compare as text: "2" comes before "10" by length, and "12" before "19" by text.
      if (xDigits.size() != yDigits.size()) return xDigits.size() < yDigits.size();
      if (xDigits != yDigits) return xDigits < yDigits;
      i = iEnd;
      j = jEnd;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // The names are equal up to the end of one of them, so the one with less left is less: "ttyUSB"
  // comes before "ttyUSB0".
  return a.size() - i < b.size() - j;
}

std::vector<ListedPort> SystemPorts() {
  std::vector<ListedPort> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    ports.push_back({info.portName().toStdString(), info.systemLocation().toStdString(),
                     info.description().toStdString(), info.manufacturer().toStdString(),
                     info.serialNumber().toStdString()});
  }
  return ports;
}

ComPortInfo FromList(unsigned number, const ListedPort& port, PortSource source) {
  return {number, port.device, source, port.description, port.manufacturer, port.serialNumber};
}

std::string SourceText(const ComPortInfo& info) {
  switch (info.source) {
    case PortSource::Environment: return "set by UPDATER_COM" + std::to_string(info.number);
    case PortSource::SystemList: return "listed by the system";
    case PortSource::Fallback: return "not listed by the system";
    case PortSource::WindowsName: return "Windows port name";
    case PortSource::Simulated: return "the simulated device";
    case PortSource::Given: return "given to the program";
  }
  return {};
}

std::string EnvironmentName(unsigned number) {
  return "UPDATER_COM" + std::to_string(number);
}

}  // namespace

std::vector<ListedPort> OrderListedPorts(std::vector<ListedPort> ports) {
  // stable_sort keeps the system's order for names that NaturalLess treats as equal, such as
  // "ttyS01" and "ttyS1".
  std::stable_sort(ports.begin(), ports.end(), [](const ListedPort& a, const ListedPort& b) {
    const bool aAdapter = IsAdapter(a.name);
    const bool bAdapter = IsAdapter(b.name);
    if (aAdapter != bAdapter) return aAdapter;
    return NaturalLess(a.name, b.name);
  });
  return ports;
}

ComPortInfo MapComPort(unsigned number, const char* overridePath,
                       const std::vector<ListedPort>& ordered) {
  if (overridePath != nullptr && *overridePath != '\0') {
    ComPortInfo info = BarePort(number, overridePath, PortSource::Environment);
    // A path the system lists too gets its details.
    for (const ListedPort& port : ordered) {
      if (port.device == info.device) info = FromList(number, port, PortSource::Environment);
    }
    return info;
  }
  // The number is 1-based, so COM1 is ordered[0].
  if (number >= 1 && number <= ordered.size()) {
    return FromList(number, ordered[number - 1], PortSource::SystemList);
  }
  // For a number past the list, COM3 with two listed ports becomes /dev/ttyS2. Number 0 gives
  // /dev/ttyS0 instead of wrapping around.
  return BarePort(number, "/dev/ttyS" + std::to_string(number == 0 ? 0 : number - 1),
                  PortSource::Fallback);
}

ComPortInfo BarePort(unsigned number, std::string device, PortSource source) {
  ComPortInfo info;
  info.number = number;
  info.device = std::move(device);
  info.source = source;
  return info;
}

ComPortInfo DescribeComPort(unsigned number) {
#ifdef _WIN32
  const std::string device = "COM" + std::to_string(number);
  // The device stays "COMn" in every case; the list only adds its description, manufacturer and
  // serial number.
  for (const ListedPort& port : SystemPorts()) {
    if (port.name == device) return FromList(number, port, PortSource::WindowsName);
  }
  return BarePort(number, device, PortSource::WindowsName);
#else
  return MapComPort(number, std::getenv(EnvironmentName(number).c_str()),
                    OrderListedPorts(SystemPorts()));
#endif
}

std::string ComPortDevice(unsigned number) {
  return DescribeComPort(number).device;
}

std::vector<ComPortInfo> ListComPorts(unsigned count) {
  std::vector<ComPortInfo> result;
#ifdef _WIN32
  for (unsigned number = 1; number <= count; ++number) result.push_back(DescribeComPort(number));
#else
  // One read of the system's list serves every number, where DescribeComPort would read it anew
  // for each number.
  const std::vector<ListedPort> ordered = OrderListedPorts(SystemPorts());
  for (unsigned number = 1; number <= count; ++number) {
    result.push_back(MapComPort(number, std::getenv(EnvironmentName(number).c_str()), ordered));
  }
#endif
  return result;
}

std::string PortSummary(const ComPortInfo& info, const PortUse& use) {
  std::string details;
  for (const std::string& part :
       {info.description, info.manufacturer,
        info.serialNumber.empty() ? std::string() : "serial " + info.serialNumber}) {
    // Skips an empty part and any part already contained in the text so far, such as a
    // manufacturer that the description already names.
    if (part.empty() || details.find(part) != std::string::npos) continue;
    details += (details.empty() ? "" : ", ") + part;
  }
  std::string text = info.device + kDash;
  if (!details.empty()) text += details + kDash;
  return text + SourceText(info) + kDash + DescribeUse(use);
}

std::vector<std::string> PortSummaries(const std::vector<ComPortInfo>& ports) {
  std::vector<std::string> devices;
  for (const ComPortInfo& port : ports) devices.push_back(port.device);
  // The loop below pairs uses[k] with ports[k] by position.
  const std::vector<PortUse> uses = InspectPorts(devices);
  std::vector<std::string> summaries;
  for (size_t k = 0; k < ports.size(); ++k) summaries.push_back(PortSummary(ports[k], uses[k]));
  return summaries;
}
