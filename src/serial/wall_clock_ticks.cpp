// Sample ticks re-armed on the wall clock.
#include "serial/wall_clock_ticks.h"

#include <algorithm>
#include <cstdlib>

namespace morvane {
namespace {

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A change of the wall clock against the monotonic clock that re-arms the timer: well above
// the two readings' jitter and NTP's slewing, well below the tick's half-second margin.
constexpr std::int64_t FollowedStepMs = 20;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t SecondOf(std::int64_t ms) {
    return FloorDiv(ms, 1000);
}

// Within how much of its instant a wake counts as on time.
constexpr std::int64_t OnTimeMs = 1;
// A late wake in the last tenth of its second waits for the next planned instant.
constexpr std::int64_t SecondEdgeMs = 900;

}  // namespace

std::int64_t FirstTickMs(std::int64_t startMs, std::int64_t periodMs) {
    const std::int64_t due = startMs + std::max<std::int64_t>(periodMs, 1);
    const std::int64_t second = FloorDiv(due, 1000) * 1000;
    const std::int64_t atPhase = second + TickPhaseMs;
    // Never earlier than one period minus half a second: a first tick almost at once would
    // measure nothing yet.
    return atPhase >= due - 500 ? atPhase : atPhase + 1000;
}

std::int64_t NextTickMs(std::int64_t previousTickMs, std::int64_t nowMs, std::int64_t periodMs) {
    const std::int64_t period = std::max<std::int64_t>(periodMs, 1);
    std::int64_t next = previousTickMs + period;
    if (next <= nowMs)
        next += (FloorDiv(nowMs - next, period) + 1) * period;
    else if (previousTickMs - nowMs > period)
        next = previousTickMs - FloorDiv(previousTickMs - nowMs - 1, period) * period;
    // A tick late in its second (a step forward, a held program) has that second's line: the
    // planned instant in the same second would give a second tick without one.
    while (SecondOf(next) == SecondOf(nowMs))
        next += period;
    return next;
}

std::int64_t EarlyWakeTickMs(std::int64_t scheduledMs, std::int64_t nowMs, std::int64_t periodMs) {
    const std::int64_t period = std::max<std::int64_t>(periodMs, 1);
    if (scheduledMs - nowMs <= period)
        return scheduledMs;
    return scheduledMs - FloorDiv(scheduledMs - nowMs - 1, period) * period;
}

bool MayTickAt(std::int64_t nowMs, std::int64_t scheduledMs,
               std::optional<std::int64_t> lastTickSecond) {
    if (lastTickSecond && SecondOf(nowMs) == *lastTickSecond)
        return false;
    const bool late = nowMs > scheduledMs && SecondOf(nowMs) != SecondOf(scheduledMs);
    return !late || nowMs - SecondOf(nowMs) * 1000 < SecondEdgeMs;
}

WallClockTicks::WallClockTicks(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &WallClockTicks::OnTimeout);
}

void WallClockTicks::SetPeriod(std::chrono::milliseconds period) {
    periodMs_ = std::max<std::int64_t>(period.count(), 1);
    if (!active_)
        return;
    // The first tick of the new period, one new period after the last tick (or the start); at
    // once when that has passed (the wake then waits for a second of its own).
    const std::int64_t due =
        lastTickSecond_ ? lastTickMs_ + periodMs_ : FirstTickMs(startMs_, periodMs_);
    ArmFor(std::max(due, NowMs()));
}

void WallClockTicks::Start() {
    active_ = true;
    lastTickSecond_.reset();
    startMs_ = NowMs();
    ArmFor(FirstTickMs(startMs_, periodMs_));
}

void WallClockTicks::Stop() {
    active_ = false;
    timer_.stop();
}

void WallClockTicks::OnTimeout() {
    const std::int64_t now = NowMs();
    // A timer that fired before its instant waits for it: the tick must read the second it was
    // meant for.
    if (now < nextTickMs_ - OnTimeMs) {
        ArmFor(EarlyWakeTickMs(nextTickMs_, now, periodMs_));
        return;
    }
    const std::int64_t planned = nextTickMs_;
    if (!MayTickAt(now, planned, lastTickSecond_)) {
        ArmFor(NextTickMs(planned, now, periodMs_));
        return;
    }
    lastTickMs_ = planned;
    lastTickSecond_ = SecondOf(now);
    ArmFor(NextTickMs(planned, now, periodMs_));
    emit Tick();
}

void WallClockTicks::FollowClock() {
    if (!active_)
        return;
    const std::int64_t now = NowMs();
    if (std::llabs(now - MonotonicMs() - armedOffsetMs_) < FollowedStepMs)
        return;
    // Set back by more than a period, the ticks go on at the planned instants of the seconds
    // now given again, each with its line, rather than waiting for the old instant.
    ArmFor(now < nextTickMs_ ? EarlyWakeTickMs(nextTickMs_, now, periodMs_) : nextTickMs_);
}

void WallClockTicks::ArmFor(std::int64_t tickMs) {
    nextTickMs_ = tickMs;
    const std::int64_t now = NowMs();
    armedOffsetMs_ = now - MonotonicMs();
    const std::int64_t delay = std::max<std::int64_t>(tickMs - now, 0);
    timer_.start(static_cast<int>(std::min<std::int64_t>(delay, INT32_MAX)));
}

}  // namespace morvane
