#pragma once
// The simulated device that `--simulate` starts inside updater and updater-cli: a well-behaved
// device on a line paced like a real one, whose PROM 2 already holds the version the demo
// script writes, so that Auto mode has something to skip.

#include <memory>
#include <string>

#include "sim/options.h"
#include "sim/ptyserver.h"

namespace sim {

inline DeviceOptions DemoDeviceOptions() {
  DeviceOptions options;
  options.versions = {{'5', "0102"}};
  options.pace = true;
  return options;
}

// Starts the demo device; nothing, with the reason in `error`, when no pty can be made.
inline std::unique_ptr<PtyServer> StartDemoDevice(std::string* error) {
  auto device = std::make_unique<PtyServer>(DemoDeviceOptions());
  if (!device->Start(error)) return nullptr;
  return device;
}

}  // namespace sim
