// The sample tick timer's interval for a sampling period, shared by the window and the recorder.
#pragma once

#include <limits>

namespace morvane {

// The tick timer takes a signed 32-bit count of milliseconds; a longer period would wrap around.
inline bool FitsTickTimer(double period) {
    constexpr double limit = static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
    return period * 1000.0 < limit;
}

// The period in whole milliseconds, truncated.
inline int TickIntervalOf(double period) {
    return static_cast<int>(period * 1000.0);
}

}  // namespace morvane
