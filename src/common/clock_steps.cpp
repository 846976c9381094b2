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

// Every piece is appended, never put in front: GCC 12 takes a concatenation onto a temporary for
// an overlapping copy at -O2 (a false -Wrestrict).
void AppendNumber(std::string& text, std::int64_t n, bool twoDigits = false) {
    if (twoDigits && n < 10)
        text.push_back('0');
    text.append(std::to_string(n));
}

}  // namespace

std::string StepSizeText(std::int64_t ms) {
    const std::int64_t size = std::llabs(ms);
    std::string text;
    if (size < 60'000) {
        const std::int64_t tenths = (size + 50) / 100;
        AppendNumber(text, tenths / 10);
        if (tenths % 10 != 0) {
            text.push_back(',');
            AppendNumber(text, tenths % 10);
        }
        text.append(" s");
        return text;
    }
    const std::int64_t seconds = (size + 500) / 1000;
    const std::int64_t days = seconds / 86'400;
    const std::int64_t hours = seconds / 3'600 % 24;
    if (days > 0) {
        AppendNumber(text, days);
        text.append(" j ");
    }
    if (days > 0 || hours > 0) {
        AppendNumber(text, hours, days > 0);
        text.append(" h ");
    }
    AppendNumber(text, seconds / 60 % 60, days > 0 || hours > 0);
    text.append(" min ");
    AppendNumber(text, seconds % 60, true);
    text.append(" s");
    return text;
}

std::string ClockStepWords(std::int64_t stepMs) {
    std::string words = stepMs >= 0 ? "horloge avancée de " : "horloge reculée de ";
    words.append(StepSizeText(stepMs));
    return words;
}

std::int64_t EarliestPlausibleMs() {
    constexpr std::int64_t day = 86'400'000;
    return static_cast<std::int64_t>(MORVANE_SOURCE_EPOCH) * 1000 - day;
}

}  // namespace morvane
