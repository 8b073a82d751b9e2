#pragma once
// The demo device: what `updater-devsim --demo` serves, and so what `--simulate` of updater and
// updater-cli talks to. A well-behaved device on a line paced like a real one, whose PROM 2
// already holds the version the demo script writes, so that Auto mode has something to skip.

#include "sim/options.h"

namespace sim {

inline DeviceOptions DemoDeviceOptions() {
  DeviceOptions options;
  options.versions = {{'5', "0102"}};
  options.pace = true;
  return options;
}

}  // namespace sim
