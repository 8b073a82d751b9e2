/*
 * Checks the record text helpers. RecordFileName builds the local start second, an underscore, the
 * port and ".log": each slash or colon becomes a dash, leading ones are dropped, and a port left
 * empty becomes "port". IsoTime gives local time with milliseconds and an offset. RecordLine
 * right-aligns the time in nine columns and pads the tag to eight plus a space.
 */
#include "record/recordtext.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using std::chrono::system_clock;

TEST(RecordFileName, NamesTheStartSecondAndThePort) {
  const system_clock::time_point at = system_clock::now();
  const std::string name = RecordFileName(at, "COM1");
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d_COM1\.log)")))
      << name;
  // The stem runs through the underscore, and every call below uses the same time point, so only
  // the port part may differ.
  const std::string stem = name.substr(0, name.find('_') + 1);
  struct Case {
    std::string port;
    std::string part;
  } cases[] = {
      {"COM16", "COM16"},
      {"/dev/pts/3", "dev-pts-3"},
      {"/dev/serial/by-id/usb-FTDI_FT232R:x", "dev-serial-by-id-usb-FTDI_FT232R-x"},
      {"../../etc/passwd", "..-..-etc-passwd"},
      {"", "port"},
      {"///", "port"},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordFileName(at, c.port), stem + c.part + ".log");
}

TEST(IsoTime, GivesLocalTimeWithMillisecondsAndOffset) {
  const std::string text = IsoTime(system_clock::now());
  EXPECT_TRUE(
      std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
      << text;
}

TEST(RecordLine, PutsTheTimeTagAndTextInColumns) {
  EXPECT_EQ(RecordLine(0, "log", "Reset"), "        0 ms  log      Reset\n");
  EXPECT_EQ(RecordLine(123456, "version", "keyb0 written 0105"),
            "   123456 ms  version  keyb0 written 0105\n");
}

}  // namespace
