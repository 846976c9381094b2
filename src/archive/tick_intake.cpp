// The broker's tick message turned into the archive's row.
#include "archive/tick_intake.h"

#include <cmath>

#include "mqtt/measurement_reader.h"

namespace morvane::archive {

std::optional<site_db::BenchTick> TickFromMessage(std::string_view topic, std::string_view payload,
                                                  std::string_view prefix) {
    const auto place = SplitBenchTopic(topic, prefix);
    if (!place || place->Kind != MessageKind::Measurements)
        return std::nullopt;
    const auto measurement = ReadMeasurement(payload);
    if (!measurement)
        return std::nullopt;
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
        if (!(std::fabs(millivolts) <= 2147483647.0))
            return std::nullopt;
        row.tick.mv[c] = static_cast<std::int32_t>(millivolts);
        row.tick.known |= static_cast<std::uint8_t>(1 << c);
        if (measurement->Measured[c])
            row.tick.measured |= static_cast<std::uint8_t>(1 << c);
    }
    return row;
}

}  // namespace morvane::archive
