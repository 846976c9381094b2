// The broker's tick message turned into the archive's row.
#include "archive/tick_intake.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "mqtt/measurement_reader.h"

namespace morvane::archive {

namespace {

// Decides whether a broker message is a measurement to keep, and turns it into a database row.
// MayBeStored judges the topic and the size alone; TickFromMessage calls it first, then reads the
// payload and converts each channel from volts to whole millivolts, with one bit per channel for
// known and measured values. Refusals come back as French text, which a caller of TickFromMessage
// can decline by passing null.
void Say(std::string* refusal, std::string text) {
    if (refusal != nullptr)
        *refusal = std::move(text);
}

}  // namespace

// Needs only the payload's size, so it can be asked before the content is looked at. `refusal` is
// cleared first, so no earlier text remains.
bool MayBeStored(std::string_view topic, std::size_t payloadBytes, std::string_view prefix,
                 std::string& refusal) {
    refusal.clear();
    const auto place = SplitBenchTopic(topic, prefix);
    if (!place) {
        refusal = BenchTopicProblem(topic, prefix).value_or("sujet refusé");
        return false;
    }
    // Another kind of message is no mistake: false with an empty `refusal` tells it from a refused
    // one.
    if (place->Kind != MessageKind::Measurements)
        return false;
    if (payloadBytes > MaxMeasurementBytes) {
        refusal = "message de " + std::to_string(payloadBytes) + " octets, au-delà des " +
                  std::to_string(MaxMeasurementBytes) + " d'une mesure";
        return false;
    }
    return true;
}

// Makes a topic fit for display: control bytes become visible escapes, and at most the first 120
// bytes are read, with an ellipsis when more follow.
std::string PrintableTopic(std::string_view topic) {
    constexpr std::size_t kShown = 120;
    std::string shown;
    for (std::size_t i = 0; i < topic.size() && i < kShown; ++i) {
        const auto byte = static_cast<unsigned char>(topic[i]);
        // C1 controls (U+0080 to U+009F) are terminal commands as much as the C0 ones.
        const bool c1 = byte == 0xc2 && i + 1 < topic.size() &&
                        static_cast<unsigned char>(topic[i + 1]) <= 0x9f &&
                        static_cast<unsigned char>(topic[i + 1]) >= 0x80;
        if (byte < 0x20 || byte == 0x7f || c1) {
            char escaped[8];
            // A C1 control takes two bytes, and the increment consumes the second: c2 9b is shown
            // as the single escape \x9b.
            const unsigned code = c1 ? static_cast<unsigned char>(topic[++i]) : byte;
            std::snprintf(escaped, sizeof escaped, "\\x%02x", code);
            shown += escaped;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return topic.size() > kShown ? shown + "…" : shown;
}

std::optional<site_db::BenchTick> TickFromMessage(std::string_view topic, std::string_view payload,
                                                  std::string_view prefix, std::string* refusal) {
    std::string why;
    if (!MayBeStored(topic, payload.size(), prefix, why)) {
        Say(refusal, why);
        return std::nullopt;
    }
    // MayBeStored has already split this topic with the same prefix, so `place` holds a value
    // here.
    const auto place = SplitBenchTopic(topic, prefix);
    const auto measurement = ReadMeasurement(payload);
    if (!measurement) {
        Say(refusal, "pas une mesure lisible (le JSON d'un enregistreur est attendu)");
        return std::nullopt;
    }
    site_db::BenchTick row;
    row.bench = std::string(place->Bench);
    row.tick.epoch = measurement->EpochSeconds;
    row.tick.known = 0;
    row.tick.measured = 0;
    for (int c = 0; c < site_db::kChannels; ++c) {
        const double volts = measurement->Volts[c];
        if (std::isnan(volts))
            continue;
        // Three decimals were published: the millivolts are whole.
        const double millivolts = std::round(volts * 1000.0);
        // Tested before the cast, as converting a double outside the int32 range is undefined; the
        // negated form also refuses infinity. One such channel refuses the whole message, while
        // 12.345 V passes as 12345.
        if (!(std::fabs(millivolts) <= 2147483647.0)) {
            Say(refusal, "tension au-delà de ce que l'archive garde (±2 147 483 V)");
            return std::nullopt;
        }
        row.tick.mv[c] = static_cast<std::int32_t>(millivolts);
        // Channel c sets bit c: channels 0 and 2 alone give 1 + 4 = 5. A NaN channel was skipped
        // above, so it is neither known nor measured.
        row.tick.known |= static_cast<std::uint8_t>(1 << c);
        if (measurement->Measured[c])
            row.tick.measured |= static_cast<std::uint8_t>(1 << c);
    }
    return row;
}

}  // namespace morvane::archive
