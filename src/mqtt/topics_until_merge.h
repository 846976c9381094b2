// Topic and state texts, until the shared MQTT folder brings them.
#pragma once

namespace morvane {

inline constexpr char MeasurementsTopic[] = "/mesures";
inline constexpr char StateTopic[] = "/etat";
inline constexpr char StateOnline[] = "en ligne";
inline constexpr char StateOffline[] = "hors ligne";
inline constexpr char StateStopped[] = "arrêté";
inline constexpr char StateDeviceAbsent[] = "carte absente";

}  // namespace morvane
