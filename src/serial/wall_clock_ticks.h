// Sample ticks tied to the wall clock's seconds: every tick falls at the same point of its second,
// so that no two ticks share a second and no second between two ticks is skipped.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>

namespace morvane {

// Where in its second every tick falls: the middle, as far as can be from both edges, so that a
// timer that fires a little early or late still reads the second it was meant for.
inline constexpr std::int64_t TickPhaseMs = 500;

// The first tick's instant, in milliseconds since the epoch, one period after `startMs` and moved
// to the tick phase of its second.
std::int64_t FirstTickMs(std::int64_t startMs, std::int64_t periodMs);
// The next tick's instant after `previousTickMs` (a tick instant) that is still ahead of `nowMs`:
// ticks missed while the program was held are skipped, never run twice in one second.
std::int64_t NextTickMs(std::int64_t previousTickMs, std::int64_t nowMs, std::int64_t periodMs);

// When a timer armed for `scheduledMs` fires at `nowMs` before it: the instant to wait for
// (it fired a little early), or a new first tick from now when the wall clock was set back by
// more than a period (waiting for the old instant would stop the ticks for that long).
std::int64_t EarlyWakeTickMs(std::int64_t scheduledMs, std::int64_t nowMs, std::int64_t periodMs);

// A periodic timer re-armed at each tick for the next tick instant of the wall clock, instead of
// counting periods on its own (which drifts across the second's edge in a long run).
class WallClockTicks : public QObject {
    Q_OBJECT
  public:
    explicit WallClockTicks(QObject* parent = nullptr);

    void SetPeriod(std::chrono::milliseconds period) { periodMs_ = period.count(); }
    // The first tick comes one period from now, at the tick phase of its second.
    void Start();
    void Stop();
    bool IsActive() const { return timer_.isActive(); }

  signals:
    void Tick();

  private:
    void OnTimeout();
    void ArmFor(std::int64_t tickMs);

    QTimer timer_;
    std::int64_t periodMs_ = 1000;
    std::int64_t nextTickMs_ = 0;
};

}  // namespace morvane
