// Steps of the wall clock told apart from its run, and a wall clock that cannot be right.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

// A step of the wall clock (an NTP correction, a clock set by hand, a board computer that learns
// the time late) moves the wall clock and leaves the monotonic clock alone: the difference of
// their progress between two readings is the step. Slewing, the other way NTP corrects a clock,
// changes the rate by at most half a millisecond per second and is never mistaken for one.
class ClockStepDetector {
  public:
    // The smallest difference told as a step: the data file's times are whole seconds.
    static constexpr std::int64_t SmallestStepMs = 1000;

    // The step since the previous reading, in milliseconds (positive when the clock went
    // forward), when it is at least SmallestStepMs. The first reading only sets the reference.
    std::optional<std::int64_t> Read(std::int64_t wallMs, std::int64_t monotonicMs);

  private:
    std::optional<std::int64_t> lastOffsetMs_;  // wall minus monotonic at the last reading
};

// The size of a step in words: "1,6 s", "30 s", "2 min 05 s", "1 h 00 min 00 s",
// "20454 j 10 h 03 min 05 s" (tenths of a second below a minute, whole seconds above).
std::string StepSizeText(std::int64_t ms);

// "horloge avancée de 1 h 00 min 00 s" or "horloge reculée de 30 s": the start of every message
// that tells a step, whichever program tells it.
std::string ClockStepWords(std::int64_t stepMs);

// The earliest wall clock that can be right: a day before the sources this program was built
// from were dated (a day, so that no time zone of the building machine or of the bench matters).
// A board computer without a clock battery starts in 1970, or at the date its clock was last
// saved; the first is always before, and the second usually long before, that moment.
std::int64_t EarliestPlausibleMs();

// Whether `wallMs` can be the right time.
inline bool PlausibleClock(std::int64_t wallMs) {
    return wallMs >= EarliestPlausibleMs();
}

}  // namespace morvane
