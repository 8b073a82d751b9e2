#pragma once
// The bounds of a question about the past: a date or a time back from now.

#include <cstdint>
#include <string>

#include "cmdline/expected.h"

// "2026-12-15" (local midnight), "2026-12-15T14:00" or "2026-12-15T14:00:30" (local time, or
// with "Z" or an offset), or a time back from `nowMs`: "30m", "8h", "2d", "1w" (also "45s").
// Gives milliseconds since 1970 UTC.
Expected<int64_t> ParseTimeBound(const std::string& text, int64_t nowMs);
