// Axis label texts: the voltage lines of the selected channel's scale and the time axis.
#include "plot/axis_labels.h"

#include <gtest/gtest.h>

#include <ostream>

namespace morvane {
namespace {

struct VoltageCase {
    const char* name;
    double vmin, vmax;
    std::array<std::string, 9> texts;
};

void PrintTo(const VoltageCase& c, std::ostream* os) {
    *os << c.name;
}

class VoltageLabelsTest : public ::testing::TestWithParam<VoltageCase> {};

TEST_P(VoltageLabelsTest, CountUpFromVminByDivisions) {
    const auto& c = GetParam();
    AcquisitionState state;
    state.SelectedChannel = 3;
    state.Vmin[3] = c.vmin;
    state.Vmax[3] = c.vmax;
    state.DivisionVolts[3] = (c.vmax - c.vmin) / 8;
    EXPECT_EQ(VoltageLabelTexts(state, NumberTexts{","}), c.texts);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, VoltageLabelsTest,
    ::testing::Values(VoltageCase{"Default",
                                  0.0,
                                  5.0,
                                  {"0,000 V", "0,625 V", "1,250 V", "1,875 V", "2,500 V", "3,125 V",
                                   "3,750 V", "4,375 V", "5,000 V"}},
                      VoltageCase{"MinusFiveToFive",
                                  -5.0,
                                  5.0,
                                  {"-5,000 V", "-3,750 V", "-2,500 V", "-1,250 V", "0,000 V",
                                   "1,250 V", "2,500 V", "3,750 V", "5,000 V"}},
                      VoltageCase{"OneToTwo",
                                  1.0,
                                  2.0,
                                  {"1,000 V", "1,125 V", "1,250 V", "1,375 V", "1,500 V", "1,625 V",
                                   "1,750 V", "1,875 V", "2,000 V"}},
                      VoltageCase{"NarrowerThanTheDecimals",
                                  1.0,
                                  1.004,
                                  {"1,000 V", "1,001 V", "1,001 V", "1,002 V", "1,002 V", "1,003 V",
                                   "1,003 V", "1,004 V", "1,004 V"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VoltageLabels, FollowTheSelectedChannelAndTheLocaleSeparator) {
    AcquisitionState state;
    state.Vmin[1] = -1.0;
    state.DivisionVolts[1] = 0.5;
    state.SelectedChannel = 0;
    EXPECT_EQ(VoltageLabelTexts(state, NumberTexts{"."})[8], "5.000 V");
    state.SelectedChannel = 1;
    EXPECT_EQ(VoltageLabelTexts(state, NumberTexts{"."})[0], "-1.000 V");
    EXPECT_EQ(VoltageLabelTexts(state, NumberTexts{"."})[8], "3.000 V");
}

enum class Unit { Seconds, Minutes, Hours, Days };

struct TimeCase {
    const char* name;
    double sweep;
    Unit unit;
    std::array<std::string, 12> labels;
    const char* word;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeLabelsTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeLabelsTest, GiveEachVerticalLineAndTheUnitWord) {
    const auto& c = GetParam();
    AcquisitionState state;
    state.SweepDuration = c.sweep;
    state.DivisionTime = c.sweep / 12;
    state.UnitSeconds = c.unit == Unit::Seconds;
    state.UnitMinutes = c.unit == Unit::Minutes;
    state.UnitHours = c.unit == Unit::Hours;
    state.UnitDays = c.unit == Unit::Days;
    const auto texts = MakeTimeLabelTexts(state, NumberTexts{","});
    EXPECT_EQ(texts.labels, c.labels);
    EXPECT_EQ(texts.unit, c.word);
}

INSTANTIATE_TEST_SUITE_P(
    TimeBases, TimeLabelsTest,
    ::testing::Values(TimeCase{"FourHundredEightySeconds",
                               480.0,
                               Unit::Seconds,
                               {"40,00", "80,00", "120,00", "160,00", "200,00", "240,00", "280,00",
                                "320,00", "360,00", "400,00", "440,00", "480,00"},
                               "secondes"},
                      TimeCase{"OneSecond",
                               1.0,
                               Unit::Seconds,
                               {"0,08", "0,17", "0,25", "0,33", "0,42", "0,50", "0,58", "0,67",
                                "0,75", "0,83", "0,92", "1,00"},
                               "secondes"},
                      TimeCase{"EightMinutes",
                               8.0,
                               Unit::Minutes,
                               {"0,67", "1,33", "2,00", "2,67", "3,33", "4,00", "4,67", "5,33",
                                "6,00", "6,67", "7,33", "8,00"},
                               "minutes"},
                      TimeCase{"OneHour",
                               1.0,
                               Unit::Hours,
                               {"0,08", "0,17", "0,25", "0,33", "0,42", "0,50", "0,58", "0,67",
                                "0,75", "0,83", "0,92", "1,00"},
                               "heure"},
                      TimeCase{"TwoHours",
                               2.0,
                               Unit::Hours,
                               {"0,17", "0,33", "0,50", "0,67", "0,83", "1,00", "1,17", "1,33",
                                "1,50", "1,67", "1,83", "2,00"},
                               "heures"},
                      TimeCase{"OneAndAHalfDays",
                               1.5,
                               Unit::Days,
                               {"0,13", "0,25", "0,38", "0,50", "0,63", "0,75", "0,88", "1,00",
                                "1,13", "1,25", "1,38", "1,50"},
                               "jour"},
                      TimeCase{"TwoDays",
                               2.0,
                               Unit::Days,
                               {"0,17", "0,33", "0,50", "0,67", "0,83", "1,00", "1,17", "1,33",
                                "1,50", "1,67", "1,83", "2,00"},
                               "jours"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeLabels, BeforeAnyTimeBaseIsAcceptedDivisionTimeIsZero) {
    const auto texts = MakeTimeLabelTexts(AcquisitionState{}, NumberTexts{","});
    EXPECT_EQ(texts.labels[11], "0,00");
    EXPECT_EQ(texts.unit, "secondes");
}

}  // namespace
}  // namespace morvane
