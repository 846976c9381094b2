// JSON of a sample tick, written by hand: seven numbers need no JSON library.
#include "mqtt/measurement_message.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace morvane {
namespace {

// The largest double written in fixed form with three decimals: 309 digits, a sign, a point.
constexpr std::size_t LongestFixedVolts = 320;

// JSON has no NaN or infinity; a value that is not a number is published as null.
void AppendVolts(std::string& out, double volts) {
    char buffer[LongestFixedVolts];
    const auto result =
        std::isfinite(volts)
            ? std::to_chars(buffer, buffer + sizeof buffer, volts, std::chars_format::fixed, 3)
            : std::to_chars_result{buffer, std::errc::invalid_argument};
    if (result.ec != std::errc()) {
        out += "null";
        return;
    }
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // A tiny negative value rounds to "-0.000"; the data file writes it without a sign.
    out += text == "-0.000" ? text.substr(1) : text;
}

}  // namespace

std::string IsoLocalTime(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long magnitude = std::labs(offsetMinutes);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, offsetMinutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text;
}

std::string MeasurementJson(const TickReport& report) {
    std::string json = "{\"heure\":\"" + IsoLocalTime(report.Time) + "\",\"canaux\":[";
    for (std::size_t channel = 0; channel < report.Volts.size(); ++channel) {
        if (channel > 0)
            json += ',';
        json += "{\"canal\":" + std::to_string(channel) + ",\"tension\":";
        if (report.NeverMeasured[channel])
            json += "null";
        else
            AppendVolts(json, report.Volts[channel]);
        const bool measured = report.Measured[channel] && !report.NeverMeasured[channel];
        json += measured ? ",\"mesure\":true}" : ",\"mesure\":false}";
    }
    json += "]}";
    return json;
}

}  // namespace morvane
