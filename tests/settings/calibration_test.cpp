// The converter calibration: typed pairs, the rescale of History, the repaint.
#include <gtest/gtest.h>

#include <cmath>

#include "settings_bench.h"

namespace morvane::testing_settings {
namespace {

// Channels 0 to 2 hold 0 V, 2.5 V and 5 V in every row of History, row 0 included.
void FillWorkedValues(AcquisitionState& state) {
    for (ChannelValues& row : state.History) {
        row[0] = 0.0;
        row[1] = 2.5;
        row[2] = 5.0;
    }
}

struct CalibrationCase {
    const char* plusText;
    const char* minusText;
    const char* caption;  // nullptr: accepted
    double plus, minus;   // the pair afterwards
    const char* plusShown;
    const char* minusShown;
    std::array<double, 3> worked;  // 0 V, 2.5 V and 5 V after the rescale
};

const CalibrationCase Cases[] = {
    {"5,000", "1,000", nullptr, 5, 1, "5,000", "1,000", {1, 3, 5}},
    {"2,5", "0", nullptr, 2.5, 0, "2,500", "0,000", {0, 1.25, 2.5}},
    {"5", "-5", nullptr, 5, -5, "5,000", "-5,000", {-5, 0, 5}},
    {"5,000", "0,000", nullptr, 5, 0, "5,000", "0,000", {0, 2.5, 5}},
    {"2", "2", "Erreur 02", 5, 0, "5,000", "0,000", {0, 2.5, 5}},
    {"1", "3", "Erreur 02", 5, 0, "5,000", "0,000", {0, 2.5, 5}},
    {"4,000", "abc", "Erreur 01", 5, 0, "5,000", "0,000", {0, 2.5, 5}},
    {"", "0", "Erreur 01", 5, 0, "5,000", "0,000", {0, 2.5, 5}},
    {"1E400", "0", "Erreur 01", 5, 0, "5,000", "0,000", {0, 2.5, 5}},
    {"4.5", "0", "Erreur 01", 5, 0, "5,000", "0,000", {0, 2.5, 5}},
    // a span beyond a double would make every value infinite, then NaN on the way back
    {"1E308", "-1E308", "Erreur 08", 5, 0, "5,000", "0,000", {0, 2.5, 5}},
    {"1,7976931348623157E308", "-1E300", "Erreur 08", 5, 0, "5,000", "0,000", {0, 2.5, 5}},
    {"1E308", "0", nullptr, 1e308, 0, "1E308", "0,000", {0, 5e307, 1e308}},
};

std::string MessageOf(const std::string& caption) {
    if (caption == "Erreur 01")
        return "Valeur non valide !";
    if (caption == "Erreur 02")
        return "V REF+ doit être supérieure à V REF - !";
    return "L'écart entre V REF+ et V REF - est hors limites !";
}

void TypePair(SettingsBench& bench, const char* plus, const char* minus) {
    bench.view.Type(SettingsEdit::VrefPlus, plus);
    bench.view.Type(SettingsEdit::VrefMoins, minus);
}

TEST(Calibration, TypedPairsGiveTheirOutcome) {
    for (const CalibrationCase& c : Cases) {
        SCOPED_TRACE(std::string(c.plusText) + " / " + c.minusText);
        auto bench = MakeBench();
        FillWorkedValues(bench->state);
        TypePair(*bench, c.plusText, c.minusText);

        bench->settings.ValidateCalibration();

        ExpectMessage(bench->box, c.caption, c.caption ? MessageOf(c.caption).c_str() : nullptr);
        const auto& s = bench->state;
        EXPECT_EQ(s.VrefPlus, c.plus);
        EXPECT_EQ(s.VrefMinus, c.minus);
        EXPECT_EQ(s.VrefPlusAccepted, c.plus);
        EXPECT_EQ(s.VrefMinusAccepted, c.minus);
        EXPECT_EQ(bench->view.edits[Index(SettingsEdit::VrefPlus)], c.plusShown);
        EXPECT_EQ(bench->view.edits[Index(SettingsEdit::VrefMoins)], c.minusShown);
        for (std::size_t r = 0; r < s.History.size(); ++r) {
            for (std::size_t k = 0; k < 3; ++k) {
                ASSERT_DOUBLE_EQ(s.History[r][k], c.worked[k]) << "row " << r << " ch " << k;
            }
        }
        ExpectTickTimerTold(bench->view.log, false);
    }
}

// With VREF- other than 0, a quotient of 1 still moves values by rounding (VREF- taken
// away and added back): the pair in force is checked from 0,1 on.
TEST(Calibration, AnUnchangedPairLeavesHistoryBitForBit) {
    auto bench = MakeBench();
    TypePair(*bench, "5", "0,1");
    bench->settings.ValidateCalibration();
    bench->state.History[17][3] = 1.0 / 3.0;
    bench->state.History[480][6] = -0.1;
    for (std::size_t r = 0; r < bench->state.History.size(); ++r)
        bench->state.History[r][0] = 0.1 + 0.01 * static_cast<double>(r);
    const auto history = bench->state.History;
    // the same pair, in another form, then pairs refused for each reason
    const std::pair<const char*, const char*> pairs[] = {{"5", "0,1"},    {"5,000", "0,100"},
                                                         {"5E0", "1E-1"}, {"5", "9"},
                                                         {"5", "x"},      {"1E308", "-1E308"}};
    for (const auto& [plus, minus] : pairs) {
        SCOPED_TRACE(std::string(plus) + " / " + minus);
        TypePair(*bench, plus, minus);
        bench->settings.ValidateCalibration();
        EXPECT_EQ(bench->state.History, history);
        EXPECT_EQ(bench->state.VrefMinus, 0.1);
    }
}

// The quotient can overflow with both spans finite, coming back from a tiny span.
TEST(Calibration, ASpanTooManyTimesTheAcceptedOneIsRefused) {
    auto bench = MakeBench();
    TypePair(*bench, "1E-300", "0");
    bench->settings.ValidateCalibration();
    ASSERT_TRUE(bench->box.shown.empty());
    const auto history = bench->state.History;

    TypePair(*bench, "1E10", "0");  // 1E310 times the span in force
    bench->settings.ValidateCalibration();

    ExpectMessage(bench->box, "Erreur 08", MessageOf("Erreur 08").c_str());
    EXPECT_EQ(bench->state.VrefPlus, 1e-300);
    EXPECT_EQ(bench->state.VrefPlusAccepted, 1e-300);
    EXPECT_EQ(bench->state.History, history);
}

// Pairs validated one after the other (VREF- 0): each is taken only when going back to the
// pair in force could undo its rescale; and after any of the steps, the defaults bring the
// first History back in one step.
TEST(Calibration, APairWhoseRescaleCouldNotBeUndoneIsRefused) {
    struct Step {
        const char* plus;
        const char* caption;  // nullptr: accepted
        double plusInForce;   // afterwards
    };
    const Step steps[] = {
        {"1E300", nullptr, 1e300},
        {"1E-300", "Erreur 08", 1e300},  // the quotient underflows to 0
        {"5", nullptr, 5},
        {"1E-300", nullptr, 1e-300},    // tiny, but its quotient and inverse are finite
        {"1E10", "Erreur 08", 1e-300},  // the quotient overflows
        {"5", nullptr, 5},
        {"1E-320", "Erreur 08", 5},  // a quotient above 0 whose inverse overflows
    };
    const std::size_t count = std::size(steps);
    for (std::size_t last = 0; last < count; ++last) {
        SCOPED_TRACE(std::string("up to step ") + std::to_string(last) + ", " + steps[last].plus);
        auto bench = MakeBench();
        const auto first = bench->state.History;
        for (std::size_t i = 0; i < last; ++i) {
            TypePair(*bench, steps[i].plus, "0");
            bench->settings.ValidateCalibration();
        }
        const auto before = bench->state.History;
        bench->ForgetCalls();

        TypePair(*bench, steps[last].plus, "0");
        bench->settings.ValidateCalibration();

        const char* caption = steps[last].caption;
        ExpectMessage(bench->box, caption, caption ? MessageOf(caption).c_str() : nullptr);
        EXPECT_EQ(bench->state.VrefPlusAccepted, steps[last].plusInForce);
        EXPECT_EQ(bench->state.VrefMinusAccepted, 0.0);
        if (caption) {
            EXPECT_EQ(bench->state.History, before);
        }

        bench->ForgetCalls();
        TypePair(*bench, "5", "0");
        bench->settings.ValidateCalibration();
        EXPECT_TRUE(bench->box.shown.empty());
        for (std::size_t r = 0; r < first.size(); ++r) {
            for (std::size_t k = 0; k < ChannelCount; ++k) {
                ASSERT_NEAR(bench->state.History[r][k], first[r][k], 1e-9) << r << " " << k;
            }
        }
    }
}

TEST(Calibration, ThereAndBackGivesTheFirstHistoryAgain) {
    auto bench = MakeBench();
    bench->state.History[240][2] = 4.2;
    const auto history = bench->state.History;

    TypePair(*bench, "3,3", "-1,2");
    bench->settings.ValidateCalibration();
    EXPECT_NE(bench->state.History, history);
    TypePair(*bench, "5,000", "0,000");
    bench->settings.ValidateCalibration();

    for (std::size_t r = 0; r < history.size(); ++r) {
        for (std::size_t k = 0; k < ChannelCount; ++k) {
            ASSERT_NEAR(bench->state.History[r][k], history[r][k], 1e-12);
        }
    }
}

// The readouts keep the old conversion until their channel's next reply; the replies gathered
// for the next tick are re-expressed with the new pair (a mean of 2 V becomes 2,6 V).
TEST(Calibration, LeavesSweepReadoutsAndScalesAloneAndReExpressesTheGatheredReplies) {
    auto bench = MakeBench();
    auto& s = bench->state;
    s.SweepX = 123;
    s.FirstSweep = false;
    s.SampleSum[1] = 4.0;
    s.SampleCount[1] = 2;
    s.Volts[1] = 2.0;
    s.SampleValue[1] = 2.0;
    s.Vmax[1] = s.VmaxAccepted[1] = 3.0;

    TypePair(*bench, "5", "1");
    bench->settings.ValidateCalibration();

    EXPECT_EQ(s.SweepX, 123);
    EXPECT_FALSE(s.FirstSweep);
    EXPECT_DOUBLE_EQ(s.SampleSum[1], 5.2);
    EXPECT_EQ(s.SampleCount[1], 2);
    EXPECT_EQ(s.Volts[1], 2.0);
    EXPECT_EQ(s.SampleValue[1], 2.0);
    EXPECT_EQ(s.Vmax[1], 3.0);
    EXPECT_EQ(s.Vmin[1], 0.0);
}

TEST(Calibration, WhatTheOperatorSeesWhenTheBoxComesUp) {
    struct Seen {
        const char* plus;
        const char* minus;
        const char* plusAtBox;
        const char* minusAtBox;
    };
    const Seen cases[] = {
        {"4,000", "abc", "5,000", "0,000"},      // Erreur 01: edits reset first
        {"1", "3", "1", "3"},                    // Erreur 02: the refused texts
        {"1E308", "-1E308", "1E308", "-1E308"},  // Erreur 08: the refused texts
    };
    for (const Seen& c : cases) {
        SCOPED_TRACE(c.minus);
        auto bench = MakeBench();
        TypePair(*bench, c.plus, c.minus);
        bench->settings.ValidateCalibration();

        ASSERT_EQ(bench->box.shown.size(), 1u);
        const BoxShown& seen = bench->box.shown[0];
        EXPECT_EQ(seen.edits[Index(SettingsEdit::VrefPlus)], c.plusAtBox);
        EXPECT_EQ(seen.edits[Index(SettingsEdit::VrefMoins)], c.minusAtBox);
    }
}

// A reply handled while either box is open must be converted with the pair in force, never
// with a pair just refused, since it ends up in History and the data file.
TEST(Calibration, AReplyDuringTheBoxUsesThePairInForceAtThatMoment) {
    // Every refusal restores the pair before its box: the poll goes on behind the box, and a
    // reply converted with a refused pair would reach History and the data file (with the
    // pair of Erreur 08, as an infinity).
    struct Case {
        const char* plus;
        const char* minus;
        double plusInForce, minusInForce, volts;
    };
    const std::int32_t halfScale = 261888 / 2;
    for (const Case& c : {Case{"1", "abc", 5.0, 1.0, 3.0}, Case{"1", "3", 5.0, 1.0, 3.0},
                          Case{"1E308", "-1E308", 5.0, 1.0, 3.0}}) {
        SCOPED_TRACE(c.minus);
        auto bench = MakeBench();
        TypePair(*bench, "5", "1");
        bench->settings.ValidateCalibration();  // accepted: 1 V to 5 V
        bench->state.PolledChannel = 4;
        bench->box.whileOpen = [&] { bench->DeliverReply(halfScale); };
        TypePair(*bench, c.plus, c.minus);

        bench->settings.ValidateCalibration();

        ASSERT_EQ(bench->box.shown.size(), 1u);
        EXPECT_EQ(bench->box.shown[0].vrefPlus, c.plusInForce);
        EXPECT_EQ(bench->box.shown[0].vrefMinus, c.minusInForce);
        EXPECT_DOUBLE_EQ(bench->state.Volts[4], c.volts);
        EXPECT_EQ(bench->state.SampleCount[4], 1);
        EXPECT_EQ(bench->state.VrefPlus, 5.0);
        EXPECT_EQ(bench->state.VrefMinus, 1.0);
    }
}

TEST(Calibration, AcceptedOrRefusedTheTraceIsRepaintedFromTheRescaledHistory) {
    for (const char* minus : {"1", "7"}) {
        SCOPED_TRACE(minus);
        auto bench = MakeBench();
        bench->state.SelectedChannel = 2;
        for (int k = 0; k <= SweepColumns; ++k) {
            bench->state.History[static_cast<std::size_t>(k)][2] = 5.0 * k / SweepColumns;
        }
        bench->state.SweepX = 200;
        bench->canvas.SetBrushColour(RgbOf(255, 0, 0));
        bench->canvas.FillRect(0, 0, 480, 320);  // stale pixels the repaint must clear
        TypePair(*bench, "5", minus);

        bench->settings.ValidateCalibration();

        EXPECT_EQ(ColumnsShowingTrace(bench->canvas, bench->state, 2, 1, 200), 200);
        EXPECT_EQ(PixelsOfColour(bench->canvas, ChannelColour[2], 202, 480), 0);
        EXPECT_EQ(PixelsOfColour(bench->canvas, RgbOf(255, 0, 0), 0, 479), 0);
        const auto& log = bench->view.log;
        EXPECT_NE(std::find(log.begin(), log.end(), "plot"), log.end());
    }
}

TEST(Calibration, RescaledTraceLiesOnTheRowsOfTheNewValues) {
    auto bench = MakeBench();
    bench->state.SelectedChannel = 1;
    bench->state.SweepX = 10;
    TypePair(*bench, "5", "1");  // channel 1's 1,25 V becomes 2 V: row 192 on 0 to 5 V, not 240
    bench->settings.ValidateCalibration();

    for (int k = 1; k <= 10; ++k) {
        EXPECT_EQ(bench->canvas.PixelAt(k, 192), ChannelColour[1]) << k;
        EXPECT_NE(bench->canvas.PixelAt(k, 240), ChannelColour[1]) << k;
    }
}

}  // namespace
}  // namespace morvane::testing_settings

namespace morvane::testing_settings {
namespace {

// Replies counted before a change of pair and after it make one line: all of them are
// expressed under the new pair, never a mean of two calibrations.
TEST(Calibration, RepliesGatheredBeforeAChangeAreReExpressedUnderTheNewPair) {
    struct Change {
        const char* plus;
        const char* minus;
        double newPlus, newMinus;
    };
    const std::int32_t count = 0x03FF00;
    for (const Change& c : {Change{"2,5", "0", 2.5, 0.0}, Change{"5", "1", 5.0, 1.0},
                            Change{"1E300", "0", 1e300, 0.0}, Change{"3", "-2", 3.0, -2.0}}) {
        SCOPED_TRACE(c.plus);
        auto bench = MakeBench();
        bench->state.PolledChannel = 2;
        bench->DeliverReply(count);
        bench->DeliverReply(count);
        TypePair(*bench, c.plus, c.minus);
        bench->settings.ValidateCalibration();
        ASSERT_TRUE(bench->box.shown.empty());
        bench->DeliverReply(count);

        const double mean = bench->state.SampleSum[2] / bench->state.SampleCount[2];
        EXPECT_DOUBLE_EQ(mean, CountToVolts(count, c.newPlus, c.newMinus));
        EXPECT_EQ(bench->state.SampleCount[2], 3);
    }
}

}  // namespace
}  // namespace morvane::testing_settings
