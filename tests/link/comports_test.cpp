// Which device each COM number opens, and how a port is described.

#include "link/comports.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Builds a listed port whose device is "/dev/" plus the name, so Listed("ttyS4") opens
// "/dev/ttyS4". Any text not passed stays empty.
ListedPort Listed(const std::string& name, const std::string& description = {},
                  const std::string& manufacturer = {}, const std::string& serialNumber = {}) {
  ListedPort port;
  port.name = name;
  port.device = "/dev/" + name;
  port.description = description;
  port.manufacturer = manufacturer;
  port.serialNumber = serialNumber;
  return port;
}

// Keeps the names in the order given, so the comparison below checks the order as well as the
// contents.
std::vector<std::string> Names(const std::vector<ListedPort>& ports) {
  std::vector<std::string> names;
  for (const ListedPort& p : ports) names.push_back(p.name);
  return names;
}

TEST(ComPorts, AdaptersComeFirstThenTheOthersEachInNaturalNameOrder) {
  std::vector<ListedPort> listed;
  for (const char* name :
       {"ttyS1", "ttyUSB10", "ttyACM0", "ttyS0", "ttyUSB2", "ttyAMA0", "ttyUSB1", "ttyS10"}) {
    listed.push_back(Listed(name));
  }
  // Adapters (ttyACM, then ttyUSB) lead, and numbers compare by value, not as text: ttyUSB2 comes
  // before ttyUSB10, and ttyS1 before ttyS10.
  EXPECT_EQ(Names(OrderListedPorts(listed)),
            (std::vector<std::string>{"ttyACM0", "ttyUSB1", "ttyUSB2", "ttyUSB10", "ttyAMA0",
                                      "ttyS0", "ttyS1", "ttyS10"}));
}

TEST(ComPorts, TheEnvironmentThenTheListThenTheStandardPortName) {
  const std::vector<ListedPort> ordered = {
      Listed("ttyUSB0", "FT232R USB UART", "FTDI", "A601B3C"),
      Listed("ttyS4"),
  };
  // COM numbers count from 1 into the ordered list, so COM1 is ordered[0] and COM2 is ordered[1].
  // Past the list, COMn falls back to /dev/ttyS(n-1): COM3 gives ttyS2 and COM16 gives ttyS15. A
  // non-empty environment value wins over both.
  const struct {
    unsigned number;
    const char* environment;
    std::string device;
    PortSource source;
    std::string description;
    std::string serialNumber;
  } cases[] = {
      {1, nullptr, "/dev/ttyUSB0", PortSource::SystemList, "FT232R USB UART", "A601B3C"},
      {2, nullptr, "/dev/ttyS4", PortSource::SystemList, "", ""},
      {3, nullptr, "/dev/ttyS2", PortSource::Fallback, "", ""},
      {16, nullptr, "/dev/ttyS15", PortSource::Fallback, "", ""},
      {1, "/dev/pts/7", "/dev/pts/7", PortSource::Environment, "", ""},
      {3, "/tmp/dev", "/tmp/dev", PortSource::Environment, "", ""},
      // A listed device named through the environment keeps what the list says of it.
      {5, "/dev/ttyUSB0", "/dev/ttyUSB0", PortSource::Environment, "FT232R USB UART", "A601B3C"},
      {2, "", "/dev/ttyS4", PortSource::SystemList, "", ""},  // empty: as if unset
  };
  for (const auto& c : cases) {
    // The environment value is passed in rather than read, so these cases never touch the process
    // environment.
    const ComPortInfo info = MapComPort(c.number, c.environment, ordered);
    EXPECT_EQ(info.number, c.number);
    EXPECT_EQ(info.device, c.device) << "COM" << c.number;
    EXPECT_EQ(info.source, c.source) << "COM" << c.number;
    EXPECT_EQ(info.description, c.description) << "COM" << c.number;
    EXPECT_EQ(info.serialNumber, c.serialNumber) << "COM" << c.number;
  }
}

TEST(ComPorts, ASummarySaysWhatTheDeviceIsHowItCameAndWhetherItIsFree) {
  ComPortInfo adapter = BarePort(1, "/dev/ttyUSB0", PortSource::SystemList);
  adapter.description = "FT232R USB UART";
  adapter.manufacturer = "FTDI";
  adapter.serialNumber = "A601B3C";
  ComPortInfo sameWords = BarePort(2, "/dev/ttyACM0", PortSource::SystemList);
  sameWords.description = "Arduino Uno";
  // Left out of the summary because the description already contains it.
  sameWords.manufacturer = "Arduino";  // already said by the description
  PortUse free;
  free.exists = true;
  PortUse held = free;
  // A holder with an empty name is printed as its process number alone, without parentheses.
  held.holders = {{4242, "minicom"}, {4300, ""}};
  // Default-constructed, with exists unset, so its summary ends in "absent".
  const PortUse absent;
  const struct {
    ComPortInfo info;
    PortUse use;
    std::string summary;
  } cases[] = {
      {adapter, free,
       "/dev/ttyUSB0 \u2014 FT232R USB UART, FTDI, serial A601B3C \u2014 listed by the system "
       "\u2014 free"},
      {sameWords, held,
       "/dev/ttyACM0 \u2014 Arduino Uno \u2014 listed by the system \u2014 in use by process "
       "4242 (minicom), process 4300"},
      {BarePort(3, "/dev/ttyS2", PortSource::Fallback), absent,
       "/dev/ttyS2 \u2014 not listed by the system \u2014 absent"},
      {BarePort(1, "/dev/pts/7", PortSource::Environment), free,
       "/dev/pts/7 \u2014 set by UPDATER_COM1 \u2014 free"},
      {BarePort(1, "/dev/pts/3", PortSource::Simulated), free,
       "/dev/pts/3 \u2014 the simulated device \u2014 free"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortSummary(c.info, c.use), c.summary);
}

TEST(ComPorts, TheSystemMappingReadsTheEnvironmentEachTime) {
  ::setenv("UPDATER_COM12", "/dev/pts/42", 1);
  EXPECT_EQ(ComPortDevice(12), "/dev/pts/42");
  // Gives COM1 to COM16 in order, so COM12 is at index 11.
  const std::vector<ComPortInfo> all = ListComPorts(16);
  ASSERT_EQ(all.size(), 16u);
  EXPECT_EQ(all[11].device, "/dev/pts/42");
  EXPECT_EQ(all[11].source, PortSource::Environment);
  const std::vector<std::string> summaries = PortSummaries(all);
  ASSERT_EQ(summaries.size(), 16u);
  for (unsigned i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].number, i + 1);
    EXPECT_FALSE(all[i].device.empty());
    // rfind at position 0 checks that each summary begins with its device.
    EXPECT_EQ(summaries[i].rfind(all[i].device, 0), 0u) << summaries[i];
  }
  ::unsetenv("UPDATER_COM12");
  // The mapping changes at once, which shows that no earlier result is kept.
  EXPECT_NE(ComPortDevice(12), "/dev/pts/42");
}

}  // namespace
