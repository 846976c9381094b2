// Reading back what a recorder publishes: the topic's bench name, the JSON of a sample tick and
// the retained state. Plain C++ with no Qt, so that a fuzzer and a benchmark can drive it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/constants.h"

namespace morvane {

// Longest payload taken on PREFIX/+/mesures: a tick of seven values is about 330 bytes.
inline constexpr std::size_t MaxMeasurementBytes = 1024;
// Longest bench name (the topic level between the prefix and /mesures or /etat), in bytes.
inline constexpr std::size_t MaxBenchNameBytes = 64;

enum class MessageKind { Measurements, State };

struct BenchTopic {
    std::string_view Bench;  // points into the topic given
    MessageKind Kind;
};

// "PREFIX/NAME/mesures" or "PREFIX/NAME/etat" for a subscription to PREFIX/+/...; nothing for
// any other topic or for a name that is empty, too long, not UTF-8, holds control characters,
// or could pass for another name: format characters (Unicode Cf, such as a zero-width space or
// a right-to-left override), other invisible or blank characters, spaces at its ends.
std::optional<BenchTopic> SplitBenchTopic(std::string_view topic, std::string_view prefix);

// The one rule for a bench's name, for the recorder that publishes under it, the lab view and
// the archive that read it: why the name is refused (French), or nothing.
std::optional<std::string> BenchNameProblem(std::string_view name);
// Why SplitBenchTopic refuses `topic` (French), or nothing when it takes it.
std::optional<std::string> BenchTopicProblem(std::string_view topic, std::string_view prefix);

struct Measurement {
    // Seconds since 1970-01-01 UTC of the tick, from its local time and offset.
    std::int64_t EpochSeconds = 0;
    // Offset of the recorder's zone, in minutes east of UTC, to show its own clock.
    int OffsetMinutes = 0;
    // A value the recorder published as null (not a number) is a quiet NaN here.
    std::array<double, ChannelCount> Volts{};
    std::array<bool, ChannelCount> Measured{};
};

// A tick: the recorder's own bytes read on a fast path (its two keys in order, the seven
// channels 0 to 6 in order, numbers in fixed notation or null, no spaces), any other JSON text of
// that shape through the general reader (ReadMeasurementJson). Anything else (a missing or extra
// channel, a string or NaN as a value) gives nothing.
std::optional<Measurement> ReadMeasurement(std::string_view json);
// The fast path alone: the recorder's exact form, nothing for any other text.
std::optional<Measurement> ReadRecorderMeasurement(std::string_view json);

// A channel the recorder has not measured once since it started: published as
// "tension": null with "mesure": false.
inline bool NeverMeasured(const Measurement& m, int channel) {
    const auto k = static_cast<std::size_t>(channel);
    return !m.Measured[k] && m.Volts[k] != m.Volts[k];
}

enum class PublishedState { Online, Offline, Stopped, DeviceAbsent, BoardSilent, ClockWrong };

// One of the recorder's six state texts, byte for byte; nothing for any other payload.
std::optional<PublishedState> ReadState(std::string_view payload);

}  // namespace morvane
