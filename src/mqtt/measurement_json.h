// Reading a sample tick from any JSON text of its shape: what a Python, Node-RED or Telegraf
// publisher sends for the same tick, with spaces, another key order or other number forms.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace morvane {

struct Measurement;

// Longest tick taken by the general reader: room for indentation and a few keys of the
// publisher's own, while a hostile payload still costs one short pass.
inline constexpr std::size_t MaxGeneralMeasurementBytes = 16 * 1024;
// Arrays and objects nested deeper than this in a key we ignore refuse the message.
inline constexpr int MaxJsonDepth = 32;

// An RFC 8259 JSON text of one object holding "heure" (an RFC 3339 time with its zone's offset,
// "Z" for UTC, fractions of a second dropped) and "canaux" (the seven channels 0 to 6, each once
// and in any order, each an object with "canal", "tension" as a number or null, and "mesure" as
// a boolean). Keys in any order, unknown keys ignored at every level, a known key twice refused.
std::optional<Measurement> ReadMeasurementJson(std::string_view json);

}  // namespace morvane
