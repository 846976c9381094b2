// The wall clock's steps and its earliest plausible time.
#include "common/clock_steps.h"

#include <cstdlib>

namespace morvane {

std::optional<std::int64_t> ClockStepDetector::Read(std::int64_t wallMs, std::int64_t monotonicMs) {
    const std::int64_t offset = wallMs - monotonicMs;
    const std::optional<std::int64_t> last = lastOffsetMs_;
    lastOffsetMs_ = offset;
    if (!last)
        return std::nullopt;
    // Each reading is the next one's reference: a slow drift and steps of a fraction of a
    // second are never added up into a step.
    const std::int64_t step = offset - *last;
    if (std::llabs(step) < SmallestStepMs)
        return std::nullopt;
    return step;
}

namespace {

std::string TwoDigits(std::int64_t n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace

std::string StepSizeText(std::int64_t ms) {
    const std::int64_t size = std::llabs(ms);
    if (size < 60'000) {
        const std::int64_t tenths = (size + 50) / 100;
        if (tenths % 10 == 0)
            return std::to_string(tenths / 10) + " s";
        return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " s";
    }
    const std::int64_t seconds = (size + 500) / 1000;
    const std::int64_t days = seconds / 86'400;
    const std::int64_t hours = seconds / 3'600 % 24;
    const std::int64_t minutes = seconds / 60 % 60;
    const std::string tail = TwoDigits(minutes) + " min " + TwoDigits(seconds % 60) + " s";
    if (days > 0)
        return std::to_string(days) + " j " + TwoDigits(hours) + " h " + tail;
    if (hours > 0)
        return std::to_string(hours) + " h " + tail;
    return std::to_string(minutes) + " min " + TwoDigits(seconds % 60) + " s";
}

std::string ClockStepWords(std::int64_t stepMs) {
    return std::string(stepMs >= 0 ? "horloge avancée de " : "horloge reculée de ") +
           StepSizeText(stepMs);
}

std::int64_t EarliestPlausibleMs() {
    constexpr std::int64_t day = 86'400'000;
    return static_cast<std::int64_t>(MORVANE_SOURCE_EPOCH) * 1000 - day;
}

}  // namespace morvane
