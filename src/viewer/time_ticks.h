// Where the time axis of the viewer gets its ticks, for any span from seconds to years.
#pragma once

#include <cstdint>
#include <vector>

#include "recording/recording_reader.h"

namespace morvane::viewer {

// What a tick's label shows.
enum class TickUnit { Seconds, Minutes, Days, Months };

struct TickPlan {
    std::vector<std::int64_t> ticks;  // the view's times
    TickUnit unit = TickUnit::Seconds;
    std::int64_t step = 1;  // seconds; months for TickUnit::Months
};

// Ticks on round times of the file's clock (whole minutes, hours, midnights, firsts of the
// month) in [from, to], at least `spacing` pixels apart on `width` pixels.
TickPlan PlanTimeTicks(const Recording& recording, double from, double to, int width, int spacing);

}  // namespace morvane::viewer
