// The plotted channel and its vertical scale: typed texts, messages, labels and repaint.
#include <gtest/gtest.h>

#include "settings_bench.h"

namespace morvane::testing_settings {
namespace {

// Drives the scale validation and the channel selection through the bench, typing texts into its
// fake controls and then comparing state, controls, message box and raster. The table test and the
// box test share a starting point, an accepted scale of 1 V to 4 V, so a restored scale can be
// told from the start-up one of 0 V to 5 V. Painting is judged by recomputing each column's row
// from History and the scale in the state, so a trace drawn on another scale fails. One last test
// lets a board reply arrive while the refusal box is open.
constexpr int Channel = 3;

// One pair of typed texts and what must remain once validation is over. The numbers are compared
// with both the current and the accepted scale, and the shown texts with the edits after any box
// has closed.
struct ScaleCase {
    const char* vmaxText;
    const char* vminText;
    const char* caption;  // nullptr: accepted without a message
    double vmax, vmin;    // the channel's scale afterwards
    const char* vmaxShown;
    const char* vminShown;
};

// Every case starts from an accepted scale of 1 V to 4 V on channel 3, so a refusal must bring
// back that scale, not the default one.
const ScaleCase ScaleCases[] = {
    {"abc", "0,000", "Erreur 01", 4, 1, "4,000", "1,000"},
    {"3", "abc", "Erreur 01", 4, 1, "4,000", "1,000"},
    {"4,000", "", "Erreur 01", 4, 1, "4,000", "1,000"},
    {"1E400", "0", "Erreur 01", 4, 1, "4,000", "1,000"},
    {"4.5", "0", "Erreur 01", 4, 1, "4,000", "1,000"},
    {"2", "2", "Erreur 02", 4, 1, "4,000", "1,000"},
    {"1", "2", "Erreur 02", 4, 1, "4,000", "1,000"},
    {"1", "-1", nullptr, 1, -1, "1,000", "-1,000"},
    {"4,5", "0", nullptr, 4.5, 0, "4,500", "0,000"},
    {"4,000", "1,000", nullptr, 4, 1, "4,000", "1,000"},
    // a span beyond a double would give infinite labels and rows
    {"1E308", "-1E308", "Erreur 08", 4, 1, "4,000", "1,000"},
    {"1,7976931348623157E308", "-1E300", "Erreur 08", 4, 1, "4,000", "1,000"},
    {"1E308", "-1E307", nullptr, 1e308, -1e307, "1E308", "-1E307"},
};

// Goes through the real validation, so the accepted copies, the division and the edits all agree
// on 1 V to 4 V. The channel has to be selected before typing, because selecting rewrites both
// edits. The calls are forgotten last, otherwise the set-up would count in later checks of the log
// and boxes.
std::unique_ptr<SettingsBench> BenchWithScaleOneToFour() {
    auto bench = MakeBench();
    bench->settings.SelectChannel(Channel);
    bench->view.Type(SettingsEdit::VmaxEdit1, "4");
    bench->view.Type(SettingsEdit::VminEdit2, "1");
    bench->settings.ValidateScale();
    bench->ForgetCalls();
    return bench;
}

// Any caption other than the first two gets the span message, so a new error code in the table
// needs its own branch here.
std::string MessageOf(const std::string& caption) {
    if (caption == "Erreur 01")
        return "Valeur non valide !";
    if (caption == "Erreur 02")
        return "Vmax doit être supérieure à Vmin !";
    return "L'écart entre Vmax et Vmin est hors limites !";
}

TEST(ChannelScale, TypedPairsGiveTheirOutcome) {
    for (const ScaleCase& c : ScaleCases) {
        SCOPED_TRACE(std::string(c.vmaxText) + " / " + c.vminText);
        // A new bench for each case keeps a scale accepted by one row from becoming the scale that
        // the next refusal restores.
        auto bench = BenchWithScaleOneToFour();
        bench->view.Type(SettingsEdit::VmaxEdit1, c.vmaxText);
        bench->view.Type(SettingsEdit::VminEdit2, c.vminText);

        bench->settings.ValidateScale();

        const auto& s = bench->state;
        // The null test comes first because a std::string cannot be built from a null caption. The
        // temporary string behind c_str() lives until the end of this full expression, which
        // covers the call.
        ExpectMessage(bench->box, c.caption, c.caption ? MessageOf(c.caption).c_str() : nullptr);
        EXPECT_EQ(s.Vmax[Channel], c.vmax);
        EXPECT_EQ(s.Vmin[Channel], c.vmin);
        EXPECT_EQ(s.VmaxAccepted[Channel], c.vmax);
        EXPECT_EQ(s.VminAccepted[Channel], c.vmin);
        // Eight divisions span the scale: 1 V to 4 V gives 0.375 V each. For 1E308 and -1E307 the
        // span is 1.1E308, which still fits in a double, whereas 1E308 and -1E308 would need
        // 2E308.
        EXPECT_EQ(s.DivisionVolts[Channel], (c.vmax - c.vmin) / 8);
        EXPECT_EQ(bench->view.edits[Index(SettingsEdit::VmaxEdit1)], c.vmaxShown);
        EXPECT_EQ(bench->view.edits[Index(SettingsEdit::VminEdit2)], c.vminShown);
        ExpectTickTimerTold(bench->view.log, false);
    }
}

// The ticks go on behind the box and map their values with the scale: whatever the refusal,
// the scale in force is the accepted one while the box is open.
TEST(ChannelScale, UnparsableTextIsReplacedBeforeTheBoxAndRefusedTextsStayDuringIt) {
    struct Seen {
        const char* vmaxText;
        const char* vminText;
        const char* vmaxAtBox;
        const char* vminAtBox;
        double vmaxStateAtBox, vminStateAtBox;
    };
    const Seen cases[] = {
        {"3", "abc", "4,000", "1,000", 4, 1},          // Erreur 01: the read maximum went back too
        {"2", "2", "2", "2", 4, 1},                    // Erreur 02: the refused texts, scale back
        {"1E308", "-1E308", "1E308", "-1E308", 4, 1},  // Erreur 08: refused texts, scale back
    };
    for (const Seen& c : cases) {
        SCOPED_TRACE(c.vminText);
        auto bench = BenchWithScaleOneToFour();
        bench->view.Type(SettingsEdit::VmaxEdit1, c.vmaxText);
        bench->view.Type(SettingsEdit::VminEdit2, c.vminText);

        bench->settings.ValidateScale();

        // ASSERT leaves the test here when no box came up, so the index below never reaches into
        // an empty vector.
        ASSERT_EQ(bench->box.shown.size(), 1u);
        const BoxShown& seen = bench->box.shown[0];
        EXPECT_EQ(seen.edits[Index(SettingsEdit::VmaxEdit1)], c.vmaxAtBox);
        EXPECT_EQ(seen.edits[Index(SettingsEdit::VminEdit2)], c.vminAtBox);
        EXPECT_EQ(seen.vmax, c.vmaxStateAtBox);
        EXPECT_EQ(seen.vmin, c.vminStateAtBox);
    }
}

TEST(ChannelScale, LeavesTheOtherChannelsAlone) {
    auto bench = MakeBench();
    bench->settings.SelectChannel(2);
    bench->view.Type(SettingsEdit::VmaxEdit1, "3");
    bench->view.Type(SettingsEdit::VminEdit2, "1");
    bench->settings.ValidateScale();

    // (3 - 1) / 8 = 0.25 for the validated channel, against the untouched 5 / 8 = 0.625 of the
    // others.
    EXPECT_EQ(bench->state.DivisionVolts[2], 0.25);
    for (int ch : {0, 1, 3, 4, 5, 6}) {
        EXPECT_EQ(bench->state.Vmax[ch], 5.0);
        EXPECT_EQ(bench->state.Vmin[ch], 0.0);
        EXPECT_EQ(bench->state.DivisionVolts[ch], 0.625);
    }
}

TEST(ChannelScale, VoltageLabelsShowTheScaleInForce) {
    auto bench = BenchWithScaleOneToFour();
    bench->view.Type(SettingsEdit::VmaxEdit1, "1");
    bench->view.Type(SettingsEdit::VminEdit2, "-1");
    bench->settings.ValidateScale();
    // The labels run from Vmin to Vmax in steps of one division, here (1 - (-1)) / 8 = 0.25 V,
    // which makes nine texts for eight divisions.
    EXPECT_EQ(bench->view.voltageLabels,
              (std::array<std::string, 9>{"-1,000 V", "-0,750 V", "-0,500 V", "-0,250 V", "0,000 V",
                                          "0,250 V", "0,500 V", "0,750 V", "1,000 V"}));

    // Only the maximum is typed again; the minimum edit still holds the accepted -1,000, and -2 is
    // below it.
    bench->view.Type(SettingsEdit::VmaxEdit1, "-2");
    bench->settings.ValidateScale();  // refused: the labels stay on -1 V to 1 V
    EXPECT_EQ(bench->view.voltageLabels.front(), "-1,000 V");
    EXPECT_EQ(bench->view.voltageLabels.back(), "1,000 V");
}

// The selected channel's History, spread over the plot so a wrong scale lands on other rows.
void FillRamp(AcquisitionState& state, int ch) {
    // The ramp climbs from 1 V in column 0 to 3 V in the last column, which the loop includes. It
    // stays inside both 0.5 V to 3.5 V and 1 V to 4 V, so every point has a row on either scale.
    // Column 300 holds 1 + 600 / 480 = 2.25 V.
    for (int k = 0; k <= SweepColumns; ++k) {
        state.History[static_cast<std::size_t>(k)][static_cast<std::size_t>(ch)] =
            1.0 + 2.0 * k / SweepColumns;
    }
}

TEST(ChannelScale, AcceptedOrRefusedTheTraceIsRepaintedOnTheScaleInForce) {
    for (const char* vminText : {"0,5", "9"}) {  // accepted, then refused
        SCOPED_TRACE(vminText);
        auto bench = BenchWithScaleOneToFour();
        FillRamp(bench->state, Channel);
        bench->state.SweepX = 300;
        bench->canvas.SetBrushColour(RgbOf(0, 0, 0));
        bench->canvas.FillRect(0, 0, 480, 320);  // stale pixels the repaint must clear
        bench->view.Type(SettingsEdit::VmaxEdit1, "3,5");
        bench->view.Type(SettingsEdit::VminEdit2, vminText);

        bench->settings.ValidateScale();

        EXPECT_EQ(ColumnsShowingTrace(bench->canvas, bench->state, Channel, 1, 300), 300);
        // The sweep has reached column 300, so the rest of History must not be drawn although
        // FillRamp filled it. Column 301 belongs to neither count.
        EXPECT_EQ(PixelsOfColour(bench->canvas, ChannelColour[Channel], 302, 480), 0);
        // This relies on the repaint using no black of its own in these columns; a black grid or
        // trace would fail it.
        EXPECT_EQ(PixelsOfColour(bench->canvas, RgbOf(0, 0, 0), 0, 479), 0);
        const auto& log = bench->view.log;
        EXPECT_NE(std::find(log.begin(), log.end(), "plot"), log.end());
    }
}

TEST(ChannelSelection, ShowsTheChosenChannelsScaleLabelsAndTrace) {
    auto bench = MakeBench();
    FillRamp(bench->state, 5);
    bench->state.SweepX = 120;
    // Current and accepted values are set together, with the matching division of 3 / 8 = 0.375 V,
    // because no validation runs here to keep them in step.
    bench->state.Vmax[5] = bench->state.VmaxAccepted[5] = 3.5;
    bench->state.Vmin[5] = bench->state.VminAccepted[5] = 0.5;
    bench->state.DivisionVolts[5] = 0.375;
    RedrawTrace(bench->canvas, bench->state);          // channel 0's trace, in red
    bench->view.Type(SettingsEdit::VmaxEdit1, "2,2");  // typed for channel 0, never validated

    bench->settings.SelectChannel(5);

    EXPECT_EQ(bench->state.SelectedChannel, 5);
    EXPECT_EQ(bench->view.scaleCaption, "Echelle Canal 5");
    EXPECT_EQ(bench->view.edits[Index(SettingsEdit::VmaxEdit1)], "3,500");
    EXPECT_EQ(bench->view.edits[Index(SettingsEdit::VminEdit2)], "0,500");
    EXPECT_EQ(bench->view.voltageLabels.front(), "0,500 V");
    EXPECT_EQ(bench->view.voltageLabels.back(), "3,500 V");
    EXPECT_EQ(ColumnsShowingTrace(bench->canvas, bench->state, 5, 1, 120), 120);
    // The red trace painted beforehand must be gone from the whole width, not just from the
    // columns the new trace covers.
    EXPECT_EQ(PixelsOfColour(bench->canvas, ChannelColour[0], 0, 480), 0);
    EXPECT_TRUE(bench->box.shown.empty());
    EXPECT_EQ(std::count(bench->view.log.begin(), bench->view.log.end(), "stop"), 0);
    EXPECT_EQ(std::count(bench->view.log.begin(), bench->view.log.end(), "start"), 0);

    // Coming back shows 5,000 and not the 2,2 typed earlier: text that was never validated is
    // dropped when the channel changes.
    bench->settings.SelectChannel(0);
    EXPECT_EQ(bench->view.scaleCaption, "Echelle Canal 0");
    EXPECT_EQ(bench->view.edits[Index(SettingsEdit::VmaxEdit1)], "5,000");
}

TEST(ChannelScale, AReplyDuringTheBoxIsKeptForTheNextTick) {
    auto bench = BenchWithScaleOneToFour();
    bench->state.PolledChannel = 2;
    // The callback runs inside Show, so the reply is handled in the middle of ValidateScale. It
    // captures the bench by reference, which holds because the bench outlives the call.
    bench->box.whileOpen = [&] { bench->DeliverReply(130944); };
    bench->view.Type(SettingsEdit::VmaxEdit1, "1");
    bench->view.Type(SettingsEdit::VminEdit2, "2");

    bench->settings.ValidateScale();

    // The sample is credited to the polled channel 2, not to the selected channel 3, and it must
    // survive the rest of the refusal.
    EXPECT_EQ(bench->state.SampleCount[2], 1);
    EXPECT_EQ(bench->state.SampleSum[2], 2.5);
}

}  // namespace
}  // namespace morvane::testing_settings
