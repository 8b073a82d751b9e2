// Which device each COM number opens.

#include "link/comports.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Names(const std::vector<ListedPort>& ports) {
  std::vector<std::string> names;
  for (const ListedPort& p : ports) names.push_back(p.name);
  return names;
}

TEST(ComPorts, AdaptersComeFirstThenTheOthersEachInNaturalNameOrder) {
  std::vector<ListedPort> listed;
  for (const char* name :
       {"ttyS1", "ttyUSB10", "ttyACM0", "ttyS0", "ttyUSB2", "ttyAMA0", "ttyUSB1", "ttyS10"}) {
    listed.push_back({name, std::string("/dev/") + name, ""});
  }
  EXPECT_EQ(Names(OrderListedPorts(listed)),
            (std::vector<std::string>{"ttyACM0", "ttyUSB1", "ttyUSB2", "ttyUSB10", "ttyAMA0",
                                      "ttyS0", "ttyS1", "ttyS10"}));
}

TEST(ComPorts, TheEnvironmentThenTheListThenTheStandardPortName) {
  const std::vector<ListedPort> ordered = {
      {"ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART"},
      {"ttyS4", "/dev/ttyS4", ""},
  };
  const struct {
    unsigned number;
    const char* environment;
    std::string device;
    std::string description;
  } cases[] = {
      {1, nullptr, "/dev/ttyUSB0", "/dev/ttyUSB0 \u2014 FT232R USB UART"},
      {2, nullptr, "/dev/ttyS4", "/dev/ttyS4 \u2014 serial port"},
      {3, nullptr, "/dev/ttyS2", "/dev/ttyS2 \u2014 not listed by the system"},
      {16, nullptr, "/dev/ttyS15", "/dev/ttyS15 \u2014 not listed by the system"},
      {1, "/dev/pts/7", "/dev/pts/7", "/dev/pts/7 \u2014 set by UPDATER_COM1"},
      {3, "/tmp/dev", "/tmp/dev", "/tmp/dev \u2014 set by UPDATER_COM3"},
      {2, "", "/dev/ttyS4", "/dev/ttyS4 \u2014 serial port"},  // empty: as if unset
  };
  for (const auto& c : cases) {
    const ComPortInfo info = MapComPort(c.number, c.environment, ordered);
    EXPECT_EQ(info.number, c.number);
    EXPECT_EQ(info.device, c.device) << "COM" << c.number;
    EXPECT_EQ(info.description, c.description) << "COM" << c.number;
  }
}

TEST(ComPorts, TheSystemMappingReadsTheEnvironmentEachTime) {
  ::setenv("UPDATER_COM12", "/dev/pts/42", 1);
  EXPECT_EQ(ComPortDevice(12), "/dev/pts/42");
  const std::vector<ComPortInfo> all = ListComPorts(16);
  ASSERT_EQ(all.size(), 16u);
  EXPECT_EQ(all[11].device, "/dev/pts/42");
  for (unsigned i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].number, i + 1);
    EXPECT_FALSE(all[i].device.empty());
    EXPECT_EQ(all[i].description.rfind(all[i].device, 0), 0u) << all[i].description;
  }
  ::unsetenv("UPDATER_COM12");
  EXPECT_NE(ComPortDevice(12), "/dev/pts/42");
}

}  // namespace
