// French texts of a bench's state and values, and the lamp colours.
#include "labo/lab_texts.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "qtcore_shared/locale_texts.h"

namespace morvane {

// Puts a bench's state, times, voltages and alarms into French words, and its status into a lamp
// colour. The functions keep no state: the current time and the number format come in as
// arguments, so the same input gives the same text. Times go through BenchClock, which uses the
// bench's own UTC offset rather than this computer's zone. BenchSummary joins most of the other
// texts into one sentence about a bench.
QString StatusText(BenchStatus status) {
    switch (status) {
        case BenchStatus::Online:
            return QStringLiteral("en ligne");
        case BenchStatus::Offline:
            return QStringLiteral("hors ligne");
        case BenchStatus::Stopped:
            return QStringLiteral("arrêté");
        case BenchStatus::DeviceAbsent:
            return QStringLiteral("carte absente");
        case BenchStatus::BoardSilent:
            return QStringLiteral("carte muette");
        case BenchStatus::ClockWrong:
            return QStringLiteral("horloge fausse");
        case BenchStatus::Silent:
            return QStringLiteral("muet");
        case BenchStatus::ClockAhead:
            return QStringLiteral("horloge en avance");
        // Listed instead of a default, so that compilers that check switches over enums can warn
        // when a new status has no text. A value outside the enum also reaches the final return.
        case BenchStatus::Unknown:
            break;
    }
    return QStringLiteral("état inconnu");
}

QColor StatusColour(BenchStatus status) {
    switch (status) {
        case BenchStatus::Online:
            return QColor(0x2e, 0xa0, 0x43);
        case BenchStatus::Offline:
            return QColor(0x80, 0x80, 0x80);
        case BenchStatus::Stopped:
            return QColor(0x30, 0x60, 0xc0);
        // These three share a colour, so the lamp alone does not tell them apart; StatusText does.
        case BenchStatus::DeviceAbsent:
        case BenchStatus::BoardSilent:
        case BenchStatus::ClockWrong:
            return QColor(0xe0, 0x90, 0x10);
        case BenchStatus::Silent:
            return QColor(0x90, 0x40, 0xb0);
        case BenchStatus::ClockAhead:
            return QColor(0xc0, 0x50, 0x20);
        case BenchStatus::Unknown:
            break;
    }
    // A lighter grey than Offline's, so the two stay distinct.
    return QColor(0xc0, 0xc0, 0xc0);
}

namespace {
// QTimeZone takes seconds: an offset of 120 minutes becomes 7200, and epoch second 0 then reads
// 02:00.
QDateTime BenchClock(std::int64_t epochSeconds, int offsetMinutes) {
    return QDateTime::fromSecsSinceEpoch(epochSeconds, QTimeZone(offsetMinutes * 60));
}
}  // namespace

QString BenchTime(std::int64_t epochSeconds, int offsetMinutes) {
    return LocaleTimeText(BenchClock(epochSeconds, offsetMinutes).time());
}

// Date and time come from the same converted clock, so they agree around midnight.
QString BenchDateTime(std::int64_t epochSeconds, int offsetMinutes) {
    const QDateTime clock = BenchClock(epochSeconds, offsetMinutes);
    return LocaleDateText(clock.date()) + QLatin1Char(' ') + LocaleTimeText(clock.time());
}

// Leaves the date out when the moment falls on the current day as the bench counts it. If it is
// 23:30 UTC on 1 March, a bench at +120 minutes is already at 01:30 on 2 March, and its 01:10 of
// that day shows without a date. An invalid `now` gives the date in every case.
QString BenchMoment(std::int64_t epochSeconds, int offsetMinutes, const QDateTime& now) {
    const QDateTime clock = BenchClock(epochSeconds, offsetMinutes);
    if (now.isValid() && now.toTimeZone(clock.timeZone()).date() == clock.date())
        return LocaleTimeText(clock.time());
    return BenchDateTime(epochSeconds, offsetMinutes);
}

// An alarm is about either a channel's voltage or the bench's state; this function and the two
// below choose by IsState(), and the channel, volts and limit are read only for the first kind.
QString AlarmChannelText(const Alarm& alarm) {
    return alarm.IsState() ? QStringLiteral("état") : QString::number(alarm.Channel);
}

QString AlarmValueText(const Alarm& alarm, const NumberTexts& texts) {
    return alarm.IsState() ? StatusText(alarm.State) : VoltsText(alarm.Volts, texts);
}

// A state alarm has a delay where a voltage alarm has a limit: 90 seconds give "après 1 min 30 s".
QString LimitCrossedText(const Alarm& alarm, const NumberTexts& texts) {
    if (alarm.IsState())
        return QStringLiteral("après %1").arg(DurationText(alarm.DelaySeconds));
    return (alarm.Above ? QStringLiteral("max ") : QStringLiteral("min ")) +
           VoltsText(alarm.Limit, texts);
}

QString VoltsText(double volts, const NumberTexts& texts) {
    // NaN stands for no value and gives a dash without the unit.
    if (std::isnan(volts))
        return QStringLiteral("—");
    return QString::fromStdString(texts.Volts(volts)) + QStringLiteral(" V");
}

// Two units at most, the second padded to two digits: 125 gives "2 min 05 s" and 3725 gives "1 h
// 02 min", its last 5 seconds dropped. A negative duration counts as 0.
QString DurationText(std::int64_t seconds) {
    const std::int64_t s = std::max<std::int64_t>(0, seconds);
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
}

// Differs from StatusText for a clock ahead only, where it adds by how much.
QString StatusLine(const Bench& bench, BenchStatus status) {
    if (status == BenchStatus::ClockAhead)
        return QStringLiteral("horloge en avance de %1").arg(DurationText(bench.AheadSeconds()));
    return StatusText(status);
}

QString RefusedTicksText(const Bench& bench) {
    return QStringLiteral(
               "l'horloge du banc est en avance de %1 sur celle de ce poste : ses "
               "mesures, datées de plus de %2 dans l'avenir, sont refusées")
        .arg(DurationText(bench.AheadSeconds()), DurationText(MaxTickAheadSeconds));
}

QString NeverMeasuredText() {
    return QStringLiteral("non mesuré");
}

// Builds the sentence from the general to the particular: name, status, alerts, time of the last
// message, then each channel.
QString BenchSummary(const Bench& bench, std::int64_t nowMs, const NumberTexts& texts,
                     const QDateTime& now) {
    const BenchStatus status = bench.Status(nowMs);
    // StatusText and not StatusLine, because RefusedTicksText, added next for a clock ahead,
    // already gives the lead.
    QString text = QString::fromStdString(bench.Name()) + QStringLiteral(", ") + StatusText(status);
    if (status == BenchStatus::ClockAhead)
        text += QStringLiteral(", ") + RefusedTicksText(bench);
    if (bench.AnyBeyond())
        text += QStringLiteral(", seuil dépassé");
    const auto& latest = bench.Latest();
    // What follows dereferences `latest`, so a bench without a measurement ends here.
    if (!latest)
        return text + QStringLiteral(", aucune mesure");
    const QString moment = BenchMoment(latest->EpochSeconds, latest->OffsetMinutes, now);
    text += bench.Stale(nowMs) ? QStringLiteral(", valeurs périmées, reçues à ") + moment
                               : QStringLiteral(", dernier message à ") + moment;
    for (int c = 0; c < ChannelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        // Such a channel has no value to show, so the voltage and both remarks below are skipped.
        if (NeverMeasured(*latest, c)) {
            text += QStringLiteral(", canal %1 : %2").arg(c).arg(NeverMeasuredText());
            continue;
        }
        text += QStringLiteral(", canal %1 : %2").arg(c).arg(VoltsText(latest->Volts[k], texts));
        // The value was not measured in this message but held from before. Both remarks can follow
        // the same value, as in "maintenue hors seuil".
        if (!latest->Measured[k])
            text += QStringLiteral(" maintenue");
        if (bench.BeyondLimits()[k])
            text += QStringLiteral(" hors seuil");
    }
    return text;
}

}  // namespace morvane
