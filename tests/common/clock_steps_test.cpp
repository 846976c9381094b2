// The wall clock's steps told apart from its run, and their words.
#include <gtest/gtest.h>

#include <chrono>

#include "common/clock_steps.h"

namespace morvane {
namespace {

struct Reading {
    std::int64_t wallMs;
    std::int64_t monotonicMs;
    std::optional<std::int64_t> step;
};

// Each row is read after the one before it, by one detector.
TEST(ClockSteps, AStepIsTheWallClocksProgressBeyondTheMonotonicClocks) {
    const Reading readings[] = {
        {1'000'000, 50'000, std::nullopt},  // the first reading only sets the reference
        {1'001'000, 51'000, std::nullopt},  // the clock runs
        {1'002'600, 52'000, std::nullopt},  // +0.6 s: a fraction, not told
        {1'004'200, 53'000, std::nullopt},  // +0.6 s again: not added up into a step
        {1'005'200, 54'001, std::nullopt},  // a reading a millisecond late
        {1'007'200, 55'000, 1'001},         // +1.001 s
        {1'006'000, 56'000, -2'200},        // back 2.2 s
        {1'006'999, 56'000, std::nullopt},  // 999 ms is below a step
        {1'006'999, 57'000, -1'000},        // a whole second is a step
        {4'606'999, 58'000, 3'599'000},     // an hour forward, in one reading
    };
    ClockStepDetector detector;
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.wallMs);
        EXPECT_EQ(detector.Read(r.wallMs, r.monotonicMs), r.step);
    }
}

// A clock slewed by NTP at its fastest (500 ppm) for a day is never told as a step.
TEST(ClockSteps, ASlewedClockMakesNoStep) {
    ClockStepDetector detector;
    std::int64_t wall = 1'000'000'000;
    for (std::int64_t second = 0; second < 86'400; ++second) {
        wall += 1000 + (second % 2 == 0 ? 1 : 0);
        ASSERT_EQ(detector.Read(wall, second * 1000), std::nullopt) << second;
    }
}

TEST(ClockSteps, TheSizeAndDirectionInWords) {
    const struct {
        std::int64_t ms;
        const char* words;
    } cases[] = {
        {1'000, "horloge avancée de 1 s"},
        {1'649, "horloge avancée de 1,6 s"},
        {-1'650, "horloge reculée de 1,7 s"},
        {-30'000, "horloge reculée de 30 s"},
        {59'949, "horloge avancée de 59,9 s"},
        {125'000, "horloge avancée de 2 min 05 s"},
        {3'600'000, "horloge avancée de 1 h 00 min 00 s"},
        {-86'400'000 - 3'723'000, "horloge reculée de 1 j 01 h 02 min 03 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClockStepWords(c.ms), c.words) << c.ms;
}

// A board computer without a clock battery starts in 1970; the clock of today is plausible.
TEST(ClockSteps, AClockBeforeTheProgramWasMadeCannotBeRight) {
    using namespace std::chrono;
    const std::int64_t now =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_TRUE(PlausibleClock(now));
    EXPECT_FALSE(PlausibleClock(10'000));
    EXPECT_FALSE(PlausibleClock(EarliestPlausibleMs() - 1));
    EXPECT_TRUE(PlausibleClock(EarliestPlausibleMs()));
    EXPECT_GT(EarliestPlausibleMs(), 1'700'000'000'000) << "after November 2023";
}

}  // namespace
}  // namespace morvane
