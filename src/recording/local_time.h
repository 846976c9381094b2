// A data file's local wall-clock times and the moments they stand for, in the process's time zone
// (TZ), as the recorder that wrote them saw them.
#pragma once

#include <cstdint>
#include <limits>

namespace morvane::viewer {

// Seconds since 1970 UTC of a local wall-clock time given as seconds since 1970-01-01 00:00. In
// the hour that a clock set back in autumn gives twice, the first pass (summer time) unless its
// moment would not come after `previous`, the moment of the line before it in the file.
std::int64_t EpochOfLocal(std::int64_t wallSeconds,
                          std::int64_t previous = std::numeric_limits<std::int64_t>::min());

// The local wall-clock time of a moment, as seconds since 1970-01-01 00:00.
std::int64_t WallOfEpoch(std::int64_t epoch);

}  // namespace morvane::viewer
