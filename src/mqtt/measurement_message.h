// The JSON text that one sample tick is published as.
#pragma once

#include <chrono>
#include <string>

#include "acquisition/tick_report.h"

namespace morvane {

// Topics under the prefix, and the retained state's texts.
inline constexpr char MeasurementsTopic[] = "/mesures";
inline constexpr char StateTopic[] = "/etat";
inline constexpr char StateOnline[] = "en ligne";
inline constexpr char StateOffline[] = "hors ligne";          // the last will: a lost connection
inline constexpr char StateStopped[] = "arrêté";              // a clean stop
inline constexpr char StateDeviceAbsent[] = "carte absente";  // the recorder waits for its board
inline constexpr char StateBoardSilent[] = "carte muette";    // the board is there, no reply
// The board answers, but the recorder's wall clock cannot be right (a board computer without a
// clock battery started in 1970): the ticks go on, dated by that clock.
inline constexpr char StateClockWrong[] = "horloge fausse";

// The local time of `time` to the second, ISO 8601 with the zone's offset:
// "2026-12-16T14:03:55+01:00".
std::string IsoLocalTime(std::chrono::system_clock::time_point time);

// One object on a single line:
// {"heure":"2026-12-16T14:03:55+01:00","canaux":[{"canal":0,"tension":1.234,"mesure":true},...]}
// "tension" is in volts with three decimals (a point, whatever the locale); "mesure" is false
// where the tick held the previous value because the channel did not answer in that period.
// A channel that has not answered once since the port was opened has "tension":null and
// "mesure":false.
std::string MeasurementJson(const TickReport& report);

}  // namespace morvane
