// Time ticks: a step from a fixed ladder, laid on round times of the file's own clock.
#include "viewer/time_ticks.h"

#include <array>
#include <cmath>

namespace morvane::viewer {
namespace {

constexpr std::array<std::int64_t, 20> kSteps{1,     2,     5,     10,    15,     30,    60,
                                              120,   300,   600,   900,   1800,   3600,  7200,
                                              10800, 21600, 43200, 86400, 172800, 604800};
constexpr std::array<int, 5> kMonthSteps{1, 2, 3, 6, 12};

TickUnit UnitOf(std::int64_t step) {
    if (step < 60)
        return TickUnit::Seconds;
    if (step < 86400)
        return TickUnit::Minutes;
    return TickUnit::Days;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

}  // namespace

TickPlan PlanTimeTicks(const Recording& recording, double from, double to, int width, int spacing) {
    TickPlan plan;
    if (!(to > from) || width <= 0)
        return plan;
    const double secondsPerPixel = (to - from) / width;
    const double wanted = secondsPerPixel * spacing;
    // Labels show the file's clock: ticks are round on it, then moved onto the view's line.
    const auto viewFrom = static_cast<std::int64_t>(std::ceil(from));
    const std::int64_t shift = viewFrom - recording.FileTime(viewFrom);
    const std::int64_t fileFrom = viewFrom - shift;
    const double fileTo = to - static_cast<double>(shift);
    for (const std::int64_t step : kSteps) {
        if (static_cast<double>(step) < wanted)
            continue;
        plan.step = step;
        plan.unit = UnitOf(step);
        for (std::int64_t t = FloorDiv(fileFrom + step - 1, step) * step;
             static_cast<double>(t) <= fileTo; t += step)
            plan.ticks.push_back(t + shift);
        return plan;
    }
    plan.unit = TickUnit::Months;
    for (const int months : kMonthSteps) {
        if (months * 30.4 * 86400 < wanted && months != kMonthSteps.back())
            continue;
        plan.step = months;
        const CivilTime start = CivilFromSeconds(fileFrom);
        int index = start.year * 12 + start.month - 1;
        index = (index + months - 1) / months * months;
        for (;; index += months) {
            const std::int64_t t = DaysFromCivil(index / 12, index % 12 + 1, 1) * 86400;
            if (t < fileFrom)
                continue;
            if (static_cast<double>(t) > fileTo)
                break;
            plan.ticks.push_back(t + shift);
        }
        return plan;
    }
    return plan;
}

}  // namespace morvane::viewer
