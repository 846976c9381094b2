// Sample ticks tied to the wall clock's seconds: every tick falls at the same point of its second,
// so that no two ticks share a second and no second between two ticks is skipped, whatever the
// steps of the wall clock. The window and the recorder tick through it alike.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

namespace morvane {

// Where in its second every tick falls: the middle, as far as can be from both edges, so that a
// timer that fires a little early or late still reads the second it was meant for.
inline constexpr std::int64_t TickPhaseMs = 500;

// The first tick's instant, in milliseconds since the epoch, one period after `startMs` and moved
// to the tick phase of its second.
std::int64_t FirstTickMs(std::int64_t startMs, std::int64_t periodMs);
// The next tick's instant after a tick at `nowMs` whose planned instant was `previousTickMs`:
// one or more whole periods after it, ahead of `nowMs` and in another second than `nowMs`'s.
// Ticks missed while the program was held or the clock stepped forward are skipped, never run
// twice in one second; after a step back of more than a period the planned instants carry on
// from before the step.
std::int64_t NextTickMs(std::int64_t previousTickMs, std::int64_t nowMs, std::int64_t periodMs);

// When a timer armed for `scheduledMs` fires at `nowMs` before it: the instant to wait for
// (it fired a little early, or the clock went back by less than a period), or, when the wall
// clock was set back by more than a period, the first planned instant after now (waiting for the
// old instant would stop the ticks for that long).
std::int64_t EarlyWakeTickMs(std::int64_t scheduledMs, std::int64_t nowMs, std::int64_t periodMs);

// Whether a timer that fired at `nowMs` may tick: not in the second of the previous tick
// (`lastTickSecond`, whole seconds since the epoch), whose line is written, and, when it fired
// late (a step forward, a held program), not in the last tenth of a second, where the tick's own
// reading of the clock may already fall in the next one.
bool MayTickAt(std::int64_t nowMs, std::int64_t scheduledMs,
               std::optional<std::int64_t> lastTickSecond);

// A periodic timer re-armed at each tick for the next tick instant of the wall clock, instead of
// counting periods on the monotonic clock (which drifts across the second's edge in a long run,
// and does not follow the wall clock's steps).
class WallClockTicks : public QObject {
    Q_OBJECT
  public:
    explicit WallClockTicks(QObject* parent = nullptr);

    // While ticking, a new period counts from the last tick: its first tick comes one new period
    // after that tick (at once when that moment has passed), so that a change moves no second.
    void SetPeriod(std::chrono::milliseconds period);
    std::chrono::milliseconds Period() const { return std::chrono::milliseconds(periodMs_); }
    // The first tick comes one period from now, at the tick phase of its second.
    void Start();
    void Stop();
    bool IsActive() const { return active_; }
    // To be called often (the programs call it at each poll): when the wall clock has stepped
    // since the timer was armed, the timer is armed again for the same instant of the wall
    // clock, so that a tick still reads the second it was planned for. Without it a step
    // forward would only be seen when the timer fires, late, in a later second.
    void FollowClock();

  signals:
    void Tick();

  private:
    void OnTimeout();
    void ArmFor(std::int64_t tickMs);

    QTimer timer_;
    bool active_ = false;
    std::int64_t periodMs_ = 1000;
    std::int64_t nextTickMs_ = 0;
    std::int64_t startMs_ = 0;
    std::int64_t armedOffsetMs_ = 0;  // wall minus monotonic clock when the timer was armed
    std::int64_t lastTickMs_ = 0;     // the planned instant of the last tick
    std::optional<std::int64_t> lastTickSecond_;
};

}  // namespace morvane
