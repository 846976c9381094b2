// The JSON text that one sample tick is published as.
#pragma once

#include <chrono>
#include <string>

#include "acquisition/tick_report.h"

namespace morvane {

// The local time of `time` to the second, ISO 8601 with the zone's offset:
// "2026-12-16T14:03:55+01:00".
std::string IsoLocalTime(std::chrono::system_clock::time_point time);

// One object on a single line:
// {"heure":"2026-12-16T14:03:55+01:00","canaux":[{"canal":0,"tension":1.234,"mesure":true},...]}
// "tension" is in volts with three decimals (a point, whatever the locale); "mesure" is false
// where the tick held the previous value because the channel did not answer in that period.
std::string MeasurementJson(const TickReport& report);

}  // namespace morvane
