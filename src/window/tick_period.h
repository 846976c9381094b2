// A new sampling period taken by the running sample tick timer without moving its ticks.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace morvane {

// Stopping and starting the tick timer moves the instant at which its ticks fall; as the data
// file takes at most one line per second of the clock, a tick moved across a second's edge
// loses or doubles a line. So the timer only ever changes when the period does, and then the
// first tick of the new period comes one new period after the last tick of the old one (at
// once when that moment has already passed).
class TickPeriod final : public QObject {
    Q_OBJECT
  public:
    // `onTick` runs the tick handler; `tick` is the timer that drives it.
    TickPeriod(QTimer& tick, std::function<void()> onTick, QObject* parent = nullptr);

    // The timer started (the port opened) or ticked: the next period counts from now.
    void Started();
    void Ticked();
    // The timer is stopped (the port closed): a pending first tick is dropped.
    void Stopped();
    // The period is now `milliseconds`.
    void Change(int milliseconds);
    // A first tick of a new period is awaited.
    bool Pending() const { return firstTick_.isActive(); }

  private:
    void FirstTickOfNewPeriod();

    QTimer& tick_;
    std::function<void()> onTick_;
    QTimer firstTick_;
    QElapsedTimer sinceLastTick_;
};

}  // namespace morvane
