// The sample tick timer's change of period, counted from its last tick.
#include "window/tick_period.h"

#include <algorithm>
#include <utility>

namespace morvane {

TickPeriod::TickPeriod(QTimer& tick, std::function<void()> onTick, QObject* parent)
    : QObject(parent), tick_(tick), onTick_(std::move(onTick)) {
    firstTick_.setSingleShot(true);
    firstTick_.setTimerType(Qt::PreciseTimer);
    connect(&firstTick_, &QTimer::timeout, this, &TickPeriod::FirstTickOfNewPeriod);
}

void TickPeriod::Started() {
    firstTick_.stop();
    sinceLastTick_.start();
}

void TickPeriod::Ticked() {
    sinceLastTick_.start();
}

void TickPeriod::Stopped() {
    firstTick_.stop();
}

void TickPeriod::Change(int milliseconds) {
    const bool running = tick_.isActive() || firstTick_.isActive();
    tick_.stop();
    tick_.setInterval(milliseconds);
    if (!running)
        return;
    const qint64 elapsed = sinceLastTick_.isValid() ? sinceLastTick_.elapsed() : 0;
    firstTick_.start(static_cast<int>(std::max<qint64>(0, milliseconds - elapsed)));
}

// The timer runs again from this tick, so that the ones after it come one period apart.
void TickPeriod::FirstTickOfNewPeriod() {
    tick_.start();
    onTick_();
}

}  // namespace morvane
