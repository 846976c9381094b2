// Sample ticks re-armed on the wall clock.
#include "serial/wall_clock_ticks.h"

#include <algorithm>

namespace morvane {
namespace {

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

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
    return next;
}

std::int64_t EarlyWakeTickMs(std::int64_t scheduledMs, std::int64_t nowMs, std::int64_t periodMs) {
    if (scheduledMs - nowMs > std::max<std::int64_t>(periodMs, 1))
        return FirstTickMs(nowMs, periodMs);
    return scheduledMs;
}

WallClockTicks::WallClockTicks(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &WallClockTicks::OnTimeout);
}

void WallClockTicks::Start() {
    ArmFor(FirstTickMs(NowMs(), periodMs_));
}

void WallClockTicks::Stop() {
    timer_.stop();
}

void WallClockTicks::OnTimeout() {
    const std::int64_t now = NowMs();
    // A timer that fired a little before its instant waits for it: the tick must read the
    // second it was meant for.
    if (now < nextTickMs_ - 1) {
        ArmFor(EarlyWakeTickMs(nextTickMs_, now, periodMs_));
        return;
    }
    ArmFor(NextTickMs(nextTickMs_, now, periodMs_));
    emit Tick();
}

void WallClockTicks::ArmFor(std::int64_t tickMs) {
    nextTickMs_ = tickMs;
    const std::int64_t delay = std::max<std::int64_t>(tickMs - NowMs(), 0);
    timer_.start(static_cast<int>(std::min<std::int64_t>(delay, INT32_MAX)));
}

}  // namespace morvane
