#include "link/openfailure.h"

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#endif

#include "link/portuse.h"

namespace {

// Whether the system refuses this user reading and writing the device node. Root passes, and a
// node that others hold passes too: then the refusal was theirs.
bool NodeRefusesThisUser(const std::string& device) {
#ifdef _WIN32
  (void)device;
  return false;  // a port held elsewhere is what Windows refuses
#else
  return ::access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
#endif
}

}  // namespace

std::string ExplainOpenFailure(const std::string& device, bool permissionRefused,
                               const std::string& systemText) {
  if (!permissionRefused) return systemText;
  const PortUse use = InspectPort(device);
  if (!use.holders.empty()) return "the port is " + DescribeUse(use);
  if (NodeRefusesThisUser(device)) {
#ifdef __linux__
    return systemText + " (the user may need to be a member of the dialout group)";
#else
    return systemText;
#endif
  }
  return "the port is in use by another program (" + systemText + ")";
}

std::string HeldElsewhere(const std::string& device) {
  const PortUse use = InspectPort(device);
  return use.holders.empty() ? std::string() : "the port is " + DescribeUse(use);
}
