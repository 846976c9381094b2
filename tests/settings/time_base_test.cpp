// The time base: typed durations and units, period and Timer3, labels, the restarted sweep.
#include <gtest/gtest.h>

#include <cstring>

#include "settings_bench.h"

namespace morvane::testing_settings {
namespace {

// Checks how a typed duration and a chosen unit become a sampling period, a tick interval, time
// labels and a restarted sweep. A table of cases feeds two tests: one starts from the start-up
// time base, the other repeats the refused rows after two hours have been accepted. Further tests
// look at the moment the box is open and at what a restart wipes or keeps. Validate performs the
// operator's steps and ExpectTimeBase compares the state, its accepted copies and the controls
// with one expected outcome.
constexpr const char* TooShort = "La période doit être supérieure à 480 secondes !";
// The limit is on the sampling period, not on the sweep: 2147483,648 s is 2^31 ms, one more than a
// signed 32-bit interval can hold.
constexpr const char* TooLong =
    "La période doit être inférieure à 2147483,648 secondes (environ 24,8 jours) !";
constexpr const char* NotANumber = "Valeur non valide !";

// The duration is in the chosen unit, while the period is in seconds and is the duration in
// seconds divided by 480. Ten minutes give 600 / 480 = 1.25 s, hence 1250 ms.
struct Outcome {
    double duration;
    TimeUnit unit;
    double period;
    int intervalMs;
    const char* periodText;
    const char* editText;
    const char* firstLabel;  // nullptr: not checked
    const char* lastLabel;
    const char* unitWord;
};

// Serves both as the result of accepting 480 seconds and as what a refusal restores on a new
// bench. The fake view starts with empty time labels, so finding 480,00 in the last one after a
// refusal shows that the labels were written again.
constexpr Outcome Default{480,      TimeUnit::Seconds, 1.0,      1000,      "1,000 s",
                          "480,00", "40,00",           "480,00", "secondes"};

struct TimeBaseCase {
    const char* text;
    TimeUnit unit;
    const char* message;  // nullptr: accepted
    Outcome after;
};

const TimeBaseCase Cases[] = {
    {"480", TimeUnit::Seconds, nullptr, Default},
    {"479,99", TimeUnit::Seconds, TooShort, Default},
    {"8",
     TimeUnit::Minutes,
     nullptr,
     {8, TimeUnit::Minutes, 1.0, 1000, "1,000 s", "8,00", "0,67", "8,00", "minutes"}},
    {"7,99", TimeUnit::Minutes, TooShort, Default},
    {"10",
     TimeUnit::Minutes,
     nullptr,
     {10, TimeUnit::Minutes, 1.25, 1250, "1,250 s", "10,00", "0,83", "10,00", "minutes"}},
    {"1",
     TimeUnit::Hours,
     nullptr,
     {1, TimeUnit::Hours, 7.5, 7500, "7,500 s", "1,00", "0,08", "1,00", "heure"}},
    {"1,5",
     TimeUnit::Hours,
     nullptr,
     {1.5, TimeUnit::Hours, 11.25, 11250, "11,250 s", "1,50", nullptr, "1,50", "heure"}},
    {"2",
     TimeUnit::Hours,
     nullptr,
     {2, TimeUnit::Hours, 15, 15000, "15,000 s", "2,00", "0,17", "2,00", "heures"}},
    {"1",
     TimeUnit::Days,
     nullptr,
     {1, TimeUnit::Days, 180, 180000, "180,000 s", "1,00", "0,08", "1,00", "jour"}},
    {"3",
     TimeUnit::Days,
     nullptr,
     {3, TimeUnit::Days, 540, 540000, "540,000 s", "3,00", "0,25", "3,00", "jours"}},
    // Truncated to whole milliseconds, while the text rounds.
    {"480,30",
     TimeUnit::Seconds,
     nullptr,
     {480.3, TimeUnit::Seconds, 1.000625, 1000, "1,001 s", "480,30", nullptr, "480,30",
      "secondes"}},
    {"0", TimeUnit::Seconds, TooShort, Default},
    {"-5", TimeUnit::Seconds, TooShort, Default},
    {"", TimeUnit::Minutes, NotANumber, Default},
    {"abc", TimeUnit::Hours, NotANumber, Default},
    {"480.5", TimeUnit::Minutes, NotANumber, Default},
    {"1E400", TimeUnit::Seconds, NotANumber, Default},
    // The longest periods Timer3 can count, and just beyond.
    {"11930",
     TimeUnit::Days,
     nullptr,
     {11930, TimeUnit::Days, 2147400, 2147400000, "2147400,000 s", "11930,00", nullptr, "11930,00",
      "jours"}},
    {"11931", TimeUnit::Days, TooLong, Default},
    {"1E300", TimeUnit::Days, TooLong, Default},
};

// Too short and too long share one caption, so only the message text tells them apart. The message
// must not be null; the caller tests that first.
std::string CaptionOf(const char* message) {
    return std::strcmp(message, NotANumber) == 0 ? "Erreur 01" : "Erreur 03";
}

void ExpectTimeBase(const SettingsBench& bench, const Outcome& o) {
    const auto& s = bench.state;
    EXPECT_EQ(s.SweepDuration, o.duration);
    EXPECT_EQ(s.SweepDurationAccepted, o.duration);
    // The period comes out of a division, so a few units in the last place are tolerated; its
    // accepted copy must match it exactly.
    EXPECT_DOUBLE_EQ(s.SamplingPeriod, o.period);
    EXPECT_EQ(s.SamplingPeriodAccepted, s.SamplingPeriod);
    EXPECT_EQ(s.DivisionTime, o.duration / 12);
    const std::array<bool, 4> flags{s.UnitSeconds, s.UnitMinutes, s.UnitHours, s.UnitDays};
    const std::array<bool, 4> accepted{s.UnitSecondsAccepted, s.UnitMinutesAccepted,
                                       s.UnitHoursAccepted, s.UnitDaysAccepted};
    // Exactly one unit may be set, and the current flags, the accepted flags and the buttons must
    // all agree on it.
    std::array<bool, 4> expected{};
    expected[Index(o.unit)] = true;
    EXPECT_EQ(flags, expected);
    EXPECT_EQ(accepted, expected);
    EXPECT_EQ(bench.view.units, expected);
    EXPECT_EQ(bench.view.tickInterval, o.intervalMs);
    EXPECT_EQ(bench.view.samplingPeriodText, o.periodText);
    EXPECT_EQ(bench.view.edits[Index(SettingsEdit::SweepEdit3)], o.editText);
    // The first label is one division, a twelfth of the duration. For 1,5 hours that is 0.125,
    // halfway between two texts of two decimals, and that row leaves it unchecked.
    if (o.firstLabel) {
        EXPECT_EQ(bench.view.timeLabels.front(), o.firstLabel);
    }
    EXPECT_EQ(bench.view.timeLabels.back(), o.lastLabel);
    EXPECT_EQ(bench.view.unitWord, o.unitWord);
}

// Text and unit must both be in place before the validation, which reads them from the controls.
// Choosing a unit clears the other three buttons.
void Validate(SettingsBench& bench, const char* text, TimeUnit unit) {
    bench.view.Type(SettingsEdit::SweepEdit3, text);
    bench.view.Choose(unit);
    bench.settings.ValidateTimeBase();
}

TEST(TimeBase, TypedDurationsGiveTheirOutcome) {
    for (const TimeBaseCase& c : Cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" unit " +
                     std::to_string(static_cast<int>(c.unit)));
        auto bench = MakeBench();
        Validate(*bench, c.text, c.unit);

        ExpectMessage(bench->box, c.message ? CaptionOf(c.message).c_str() : nullptr, c.message);
        ExpectTimeBase(*bench, c.after);
        // The bench starts at 1000 ms, so the timer should be told only when the whole
        // milliseconds differ. The 480,30 row changes the period to 1.000625 s but still gives
        // 1000 ms, and so expects no call.
        ExpectTickTimerTold(bench->view.log, c.after.intervalMs != 1000);
    }
}

TEST(TimeBase, ARefusalBringsBackTheLastAcceptedTimeBase) {
    // 7200 s / 480 = 15 s. Every value here differs from the start-up ones, so falling back to the
    // defaults instead of the last accepted time base would be noticed.
    const Outcome twoHours{2,      TimeUnit::Hours, 15,     15000,   "15,000 s",
                           "2,00", "0,17",          "2,00", "heures"};
    for (const TimeBaseCase& c : Cases) {
        if (!c.message)
            continue;
        SCOPED_TRACE(c.text);
        auto bench = MakeBench();
        Validate(*bench, "2", TimeUnit::Hours);
        // Drops the calls of the accepted validation, so the box counted below can only come from
        // the refused one.
        bench->ForgetCalls();

        Validate(*bench, c.text, c.unit);

        EXPECT_EQ(bench->box.shown.size(), 1u);
        ExpectTimeBase(*bench, twoHours);
    }
}

TEST(TimeBase, WhatTheOperatorSeesWhenTheBoxComesUp) {
    struct Seen {
        const char* text;
        TimeUnit unit;
        const char* editAtBox;
        TimeUnit unitAtBox;
        double durationAtBox;
    };
    // Unlike the voltage scale, a refused duration is still in the state while the box is open:
    // 7.99 minutes is seen there and 480 seconds returns only afterwards. Text that cannot be read
    // never gets that far.
    const Seen cases[] = {
        {"abc", TimeUnit::Minutes, "480,00", TimeUnit::Seconds, 480},  // reset first
        {"7,99", TimeUnit::Minutes, "7,99", TimeUnit::Minutes, 7.99},  // refused, reset after
        {"11931", TimeUnit::Days, "11931", TimeUnit::Days, 11931},
    };
    for (const Seen& c : cases) {
        SCOPED_TRACE(c.text);
        auto bench = MakeBench();
        Validate(*bench, c.text, c.unit);

        ASSERT_EQ(bench->box.shown.size(), 1u);
        const BoxShown& seen = bench->box.shown[0];
        std::array<bool, 4> unitAtBox{};
        unitAtBox[Index(c.unitAtBox)] = true;
        EXPECT_EQ(seen.edits[Index(SettingsEdit::SweepEdit3)], c.editAtBox);
        EXPECT_EQ(seen.units, unitAtBox);
        EXPECT_EQ(seen.unitFlags, unitAtBox);
        EXPECT_EQ(seen.sweepDuration, c.durationAtBox);
    }
}

TEST(TimeBase, EveryValidationRestartsTheSweepOnAnEmptyPlot) {
    // In minutes these are an accepted duration, an unreadable text and one that is too short; all
    // three must restart the sweep.
    for (const char* text : {"8", "abc", "7,99"}) {
        SCOPED_TRACE(text);
        auto bench = MakeBench();
        // A recognisable value, so that refilling History with its initial contents would not pass
        // for leaving it alone.
        bench->state.History[100][0] = 3.3;
        const auto history = bench->state.History;
        bench->state.SweepX = 300;
        bench->state.FirstSweep = false;
        bench->state.SampleSum[4] = 7.5;
        bench->state.SampleCount[4] = 3;
        RedrawTrace(bench->canvas, bench->state);  // a full trace the restart must wipe
        // Set after the redraw, so that the value checked below is the one in place when
        // validation begins.
        bench->state.LastY = 42.5;

        Validate(*bench, text, TimeUnit::Minutes);

        EXPECT_TRUE(ShowsOnlyTheGrid(bench->canvas));
        EXPECT_EQ(bench->canvas.Position(), ParkedPen);
        EXPECT_EQ(bench->state.SweepX, 0);
        EXPECT_TRUE(bench->state.FirstSweep);
        // The restart concerns the drawing and the sweep position. Recorded values and the samples
        // being summed for channel 4 carry over.
        EXPECT_EQ(bench->state.History, history);
        EXPECT_EQ(bench->state.LastY, 42.5);
        EXPECT_EQ(bench->state.SampleSum[4], 7.5);
        EXPECT_EQ(bench->state.SampleCount[4], 3);
        const auto& log = bench->view.log;
        EXPECT_NE(std::find(log.begin(), log.end(), "plot"), log.end());
    }
}

}  // namespace
}  // namespace morvane::testing_settings
