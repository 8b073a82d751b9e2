#include "link/portuse.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

bool DeviceExists(const std::string& device) {
#ifdef _WIN32
  return !QSerialPortInfo(QString::fromStdString(device)).isNull();  // "COM3" is no file
#else
  return QFileInfo::exists(QString::fromLocal8Bit(device));
#endif
}

// The device's own path besides the one given (a link such as /dev/serial/by-id/... leads to
// /dev/ttyUSB0, under whose name a program that opened it directly locked it).
std::vector<std::string> DevicePaths(const std::string& device) {
  std::vector<std::string> paths = {device};
  const QString canonical = QFileInfo(QString::fromLocal8Bit(device)).canonicalFilePath();
  if (!canonical.isEmpty() && canonical.toLocal8Bit().toStdString() != device) {
    paths.push_back(canonical.toLocal8Bit().toStdString());
  }
  return paths;
}

void AddHolder(std::vector<PortHolder>& holders, int64_t pid) {
  for (const PortHolder& holder : holders) {
    if (holder.pid == pid) return;
  }
  holders.push_back({pid, ProcessName(pid)});
}

}  // namespace

const std::vector<std::string>& LockFolders() {
#ifdef _WIN32
  static const std::vector<std::string> kFolders;
#else
  // Where Qt Serial Port looks (it writes into the first one it may write to), and /run/lock,
  // to which /var/lock leads on most systems today.
  static const std::vector<std::string> kFolders = {
      "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
      "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
#endif
  return kFolders;
}

std::string LockFileName(const std::string& device) {
  std::string name = device.starts_with("/dev/") ? device.substr(5) : device;
  std::replace(name.begin(), name.end(), '/', '_');
  return "LCK.." + name;
}

int64_t LockFilePid(std::string_view contents) {
  // The old binary form: the id as a 4-byte integer in the machine's order, whose high byte is
  // 0 for every process id there can be, where text has no NUL.
  if (contents.size() == 4 && contents.find('\0') != std::string_view::npos) {
    int32_t pid = 0;
    std::memcpy(&pid, contents.data(), sizeof pid);
    return pid > 0 ? pid : 0;
  }
  // Text: the id, blanks before it allowed, then a line end (Qt adds the program's name and host).
  const size_t start = contents.find_first_not_of(' ');
  if (start == std::string_view::npos) return 0;
  const size_t end = std::min(contents.find('\n', start), contents.size());
  int64_t pid = 0;
  const char* first = contents.data() + start;
  const char* last = contents.data() + end;
  while (last > first && (last[-1] == ' ' || last[-1] == '\r')) --last;
  const auto [stop, error] = std::from_chars(first, last, pid);
  if (error != std::errc() || stop != last || pid <= 0) return 0;
  return pid;
}

std::vector<PortHolder> LockFileHolders(const std::string& device,
                                        const std::vector<std::string>& folders) {
  const int64_t self = QCoreApplication::applicationPid();
  std::vector<PortHolder> holders;
  for (const std::string& path : DevicePaths(device)) {
    const std::string name = LockFileName(path);
    for (const std::string& folder : folders) {
      QFile lock(QString::fromLocal8Bit(folder + "/" + name));
      if (!lock.open(QIODevice::ReadOnly)) continue;
      const QByteArray contents = lock.read(256);
      const int64_t pid = LockFilePid(std::string_view(contents.data(), contents.size()));
      if (pid != 0 && pid != self && ProcessExists(pid)) AddHolder(holders, pid);
    }
  }
  return holders;
}

std::vector<PortUse> InspectPorts(const std::vector<std::string>& devices) {
  const std::vector<std::vector<int64_t>> opened = ProcessesWithOpen(devices);
  std::vector<PortUse> uses;
  for (size_t k = 0; k < devices.size(); ++k) {
    PortUse use;
    use.exists = DeviceExists(devices[k]);
    use.holders = LockFileHolders(devices[k], LockFolders());
    if (k < opened.size()) {
      for (const int64_t pid : opened[k]) AddHolder(use.holders, pid);
    }
    std::sort(use.holders.begin(), use.holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    uses.push_back(std::move(use));
  }
  return uses;
}

PortUse InspectPort(const std::string& device) {
  return InspectPorts({device}).front();
}

std::string DescribeHolder(const PortHolder& holder) {
  std::string text = "process " + std::to_string(holder.pid);
  if (!holder.name.empty()) text += " (" + holder.name + ")";
  return text;
}

std::string DescribeUse(const PortUse& use) {
  if (!use.exists) return "absent";
  if (use.holders.empty()) return "free";
  std::string text = "in use by ";
  for (size_t k = 0; k < use.holders.size(); ++k) {
    if (k > 0) text += ", ";
    text += DescribeHolder(use.holders[k]);
  }
  return text;
}
