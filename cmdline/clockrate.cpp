/*
 * Turns the hidden --clock-rate option into the speed factor of the run's millisecond clock: 1
 * when the option is absent, otherwise a whole number from 1 to kMaxClockRate.
 */
#include "cmdline/clockrate.h"

#include <charconv>
#include <string>

QCommandLineOption ClockRateOption() {
  return QCommandLineOption("clock-rate", QString(), "N");
}

Expected<uint32_t> ReadClockRateOption(const QCommandLineParser& parser) {
  if (!parser.isSet("clock-rate")) return 1;
  const std::string value = parser.value("clock-rate").toStdString();
  uint32_t rate = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), rate);
  // Text after the digits, as in "5x", stops from_chars early and is refused; "0" parses but fails
  // the lower bound.
  if (error != std::errc() || end != value.data() + value.size() || rate < 1 ||
      rate > kMaxClockRate) {
    return Unexpected{"--clock-rate takes a whole number from 1 to " +
                      std::to_string(kMaxClockRate) + ", not \"" + value + "\""};
  }
  return rate;
}
