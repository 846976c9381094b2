// The wall clock's steps and plausibility, read from the event loop.
#include "qtcore_shared/clock_watch.h"

#include <QDateTime>

#include "qtcore_shared/locale_texts.h"

namespace morvane {
namespace {

std::int64_t WallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString Moment(std::int64_t ms) {
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(ms);
    return LocaleDateText(moment.date()) + QLatin1Char(' ') + LocaleTimeText(moment.time());
}

}  // namespace

QString ClockStepText(std::int64_t stepMs, std::int64_t nowMs) {
    return QStringLiteral("%1 (de %2 à %3)")
        .arg(QString::fromStdString(ClockStepWords(stepMs)), Moment(nowMs - stepMs), Moment(nowMs));
}

QString ImplausibleClockText(std::int64_t nowMs) {
    return QStringLiteral(
               "horloge fausse : elle indique %1, avant la date de ce programme (%2) ; les "
               "mesures continuent, datées de cette horloge, jusqu'à sa mise à l'heure")
        .arg(Moment(nowMs),
             LocaleDateText(QDateTime::fromMSecsSinceEpoch(EarliestPlausibleMs()).date()));
}

QString PlausibleAgainText(std::int64_t nowMs) {
    return QStringLiteral("horloge de nouveau plausible : %1").arg(Moment(nowMs));
}

ClockWatch::ClockWatch(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &ClockWatch::Check);
}

void ClockWatch::CheckEvery(std::chrono::milliseconds interval) {
    timer_.start(interval);
    Check();
}

void ClockWatch::Check() {
    const std::int64_t wall = WallMs();
    const std::int64_t monotonic = MonotonicMs();
    if (const auto step = steps_.Read(wall, monotonic))
        emit Stepped(*step, ClockStepText(*step, wall));
    const bool plausible = PlausibleClock(wall);
    const bool first = !checked_;
    checked_ = true;
    if (!plausible) {
        const auto reminder =
            std::chrono::duration_cast<std::chrono::milliseconds>(ImplausibleReminder).count();
        if (plausible_ || first || monotonic - implausibleToldMs_ >= reminder) {
            plausible_ = false;
            implausibleToldMs_ = monotonic;
            emit PlausibilityTold(false, ImplausibleClockText(wall));
        }
        return;
    }
    if (!plausible_) {
        plausible_ = true;
        emit PlausibilityTold(true, PlausibleAgainText(wall));
    }
}

}  // namespace morvane
