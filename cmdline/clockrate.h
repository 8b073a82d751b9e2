#pragma once
// --clock-rate N, hidden from --help, as updater and updater-cli take it: the run's millisecond
// clock goes N times faster, so the pauses a run times (the 1000 ms after "P4"/"P5", "wait")
// pass N times sooner. For tests, whose runs would otherwise spend much of their time waiting;
// nothing else of a run changes (the 10 ms tick and the link keep real time).

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdint>

#include "cmdline/expected.h"

inline constexpr uint32_t kMaxClockRate = 1000;

QCommandLineOption ClockRateOption();

// N, or 1 when the option is not given; the problem when N is not a whole number from 1 to
// kMaxClockRate.
Expected<uint32_t> ReadClockRateOption(const QCommandLineParser& parser);
