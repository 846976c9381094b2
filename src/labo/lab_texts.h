// The texts and colours the lab view shows for a bench: its state, its clock, its values.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <cstdint>

#include "common/number_text.h"
#include "labo/model/lab_model.h"

namespace morvane {

QString StatusText(BenchStatus status);
// The state as the tile's line says it: with how far ahead the bench's clock is, for one whose
// ticks are refused.
QString StatusLine(const Bench& bench, BenchStatus status);
// Why a bench's ticks are refused, in a sentence.
QString RefusedTicksText(const Bench& bench);
// "45 s", "6 min 02 s", "1 h 00 min".
QString DurationText(std::int64_t seconds);
QColor StatusColour(BenchStatus status);
// The bench's own clock at that tick: "14:03:55", and with its date for the bench view.
QString BenchTime(std::int64_t epochSeconds, int offsetMinutes);
QString BenchDateTime(std::int64_t epochSeconds, int offsetMinutes);
// The time alone when that tick is of the same day as `now` on the bench's clock, else with its
// date: a tile silent since yesterday does not pass for fresh.
QString BenchMoment(std::int64_t epochSeconds, int offsetMinutes, const QDateTime& now);
// The alarm's channel ("2"), or "état" for a bench's state.
QString AlarmChannelText(const Alarm& alarm);
// The value that raised it ("3,412 V"), or the state ("muet").
QString AlarmValueText(const Alarm& alarm, const NumberTexts& texts);
// "max 3,300 V" or "min 0,500 V": the limit an alarm crossed; "après 1 min 00 s" for a state.
QString LimitCrossedText(const Alarm& alarm, const NumberTexts& texts);
// "1,234 V", "—" for a value the recorder could not give.
QString VoltsText(double volts, const NumberTexts& texts);
// In place of the value of a channel the recorder has not measured since it started.
QString NeverMeasuredText();
// One line a screen reader says for a tile.
QString BenchSummary(const Bench& bench, std::int64_t nowMs, const NumberTexts& texts,
                     const QDateTime& now);

}  // namespace morvane
