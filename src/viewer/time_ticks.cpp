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

// The ticks of `plan`'s step on round times of the file's clock in the view's [from, to], where
// one shift holds from the file's clock to the view's line.
void AddStretchTicks(TickPlan& plan, std::int64_t shift, double from, double to) {
    const auto viewFrom = static_cast<std::int64_t>(std::ceil(from));
    const std::int64_t fileFrom = viewFrom - shift;
    const double fileTo = to - static_cast<double>(shift);
    if (plan.unit != TickUnit::Months) {
        for (std::int64_t t = FloorDiv(fileFrom + plan.step - 1, plan.step) * plan.step;
             static_cast<double>(t) <= fileTo; t += plan.step)
            plan.ticks.push_back(t + shift);
        return;
    }
    const auto months = static_cast<int>(plan.step);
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
}

}  // namespace

TickPlan PlanTimeTicks(const Recording& recording, double from, double to, int width, int spacing) {
    TickPlan plan;
    if (!(to > from) || width <= 0)
        return plan;
    const double secondsPerPixel = (to - from) / width;
    const double wanted = secondsPerPixel * spacing;
    plan.unit = TickUnit::Months;
    plan.step = kMonthSteps.back();
    for (const std::int64_t step : kSteps) {
        if (static_cast<double>(step) >= wanted) {
            plan.step = step;
            plan.unit = UnitOf(step);
            break;
        }
    }
    if (plan.unit == TickUnit::Months) {
        for (const int months : kMonthSteps) {
            if (months * 30.4 * 86400 >= wanted) {
                plan.step = months;
                break;
            }
        }
    }
    // Labels show the file's clock: ticks are round on it in each stretch that one shift holds
    // (between the places where the file's dates went back or the clocks changed hour), then
    // moved onto the view's line. A tick too near the last one of the stretch before is left out.
    double stretchFrom = from;
    std::vector<std::int64_t> ticks;
    for (const TimeChange* change = recording.ChangeAt(static_cast<std::int64_t>(std::ceil(from)));
         stretchFrom <= to;) {
        const std::int64_t shift = change == nullptr ? 0 : change->shift;
        const TimeChange* next = change == nullptr ? recording.timeChanges.data() : change + 1;
        const bool last = next == recording.timeChanges.data() + recording.timeChanges.size();
        const double stretchTo = last ? to : std::min(to, static_cast<double>(next->at) - 1);
        plan.ticks.clear();
        if (stretchTo >= stretchFrom)
            AddStretchTicks(plan, shift, stretchFrom, stretchTo);
        for (const std::int64_t t : plan.ticks) {
            if (ticks.empty() || static_cast<double>(t - ticks.back()) >= wanted / 2)
                ticks.push_back(t);
        }
        if (last)
            break;
        stretchFrom = std::max(from, static_cast<double>(next->at));
        change = next;
    }
    plan.ticks = std::move(ticks);
    return plan;
}

}  // namespace morvane::viewer
