// The record's initial values and the initial fill of the history.
#include "acquisition/acquisition_state.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(AcquisitionState, StartsFromTheDefaults) {
    const AcquisitionState s;
    EXPECT_EQ(s.SweepX, 0);
    EXPECT_TRUE(s.FirstSweep);
    EXPECT_EQ(s.SelectedChannel, 0);
    EXPECT_EQ(s.PolledChannel, 0);
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        EXPECT_EQ(s.Vmax[i], 5.0);
        EXPECT_EQ(s.Vmin[i], 0.0);
        EXPECT_EQ(s.DivisionVolts[i], 0.625);
        EXPECT_EQ(s.SampleCount[i], 0);
        EXPECT_EQ(s.SampleSum[i], 0.0);
    }
    EXPECT_EQ(s.VrefPlus, 5.0);
    EXPECT_EQ(s.VrefMinus, 0.0);
    EXPECT_EQ(s.SweepDuration, 480.0);
    EXPECT_EQ(s.SamplingPeriod, 1.0);
    EXPECT_EQ(s.DivisionTime, 0.0);
    EXPECT_TRUE(s.UnitSeconds && !s.UnitMinutes && !s.UnitHours && !s.UnitDays);
    EXPECT_FALSE(s.Recording);
    EXPECT_FALSE(s.RecordFile.Valid());
    EXPECT_EQ(s.ActivityMark, " *");
    EXPECT_TRUE(s.CurrentTime.empty() && s.LastRecordedTime.empty());
}

TEST(AcquisitionState, InitialFillPutsEachChannelOnItsGridLine) {
    AcquisitionState s;
    FillInitialHistory(s);
    for (std::size_t k : {0u, 240u, 480u})
        EXPECT_EQ(s.History[k][6], 4.375);
    for (const auto& row : s.History)
        EXPECT_EQ(row[0], 0.625);
    EXPECT_EQ(s.History[17][3], 2.5);
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

TEST(ActivityMark, TogglesOncePerTickWithRepliesAndFreezesWithout) {
    AcquisitionState s;
    AdvanceActivityMark(s);  // no reply yet: the steady asterisk stays
    EXPECT_EQ(s.ActivityMark, " *");
    s.DataReceived = true;  // seven replies in a second still set one flag
    AdvanceActivityMark(s);
    EXPECT_EQ(s.ActivityMark, "  ");
    EXPECT_FALSE(s.DataReceived);
    AdvanceActivityMark(s);
    EXPECT_EQ(s.ActivityMark, "  ");
    s.DataReceived = true;
    AdvanceActivityMark(s);
    EXPECT_EQ(s.ActivityMark, " *");
}

}  // namespace
}  // namespace morvane
