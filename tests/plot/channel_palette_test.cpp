// Every channel's curve colour against the ground it is drawn on, by the WCAG contrast ratio.
#include "plot/channel_palette.h"

#include <gtest/gtest.h>

#include "plot/plot.h"

namespace morvane {
namespace {

TEST(ChannelPalette, ContrastRatioIsWcags) {
    EXPECT_DOUBLE_EQ(ContrastRatio(RgbOf(0, 0, 0), RgbOf(255, 255, 255)), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(RgbOf(255, 255, 255), RgbOf(0, 0, 0)), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(RgbOf(0, 0, 128), RgbOf(0, 0, 128)), 1.0);
    // Pure red against white: (1.05) / (0.2126 + 0.05).
    EXPECT_NEAR(ContrastRatio(RgbOf(255, 0, 0), RgbOf(255, 255, 255)), 3.998, 0.001);
}

TEST(ChannelPalette, EveryChannelReadsOnTheGroundItIsDrawnOn) {
    for (const PlotGround ground : {PlotGround::Light, PlotGround::Dark}) {
        for (int c = 0; c < ChannelCount; ++c) {
            const double ratio = ContrastRatio(CurveColour(c, ground), GroundColour(ground));
            EXPECT_GE(ratio, MinimumCurveContrast)
                << "canal " << c << (ground == PlotGround::Light ? " sur blanc" : " sur noir");
        }
    }
}

TEST(ChannelPalette, OnWhiteTheCurvesKeepTheMainWindowsColours) {
    for (int c = 0; c < ChannelCount; ++c)
        EXPECT_EQ(CurveColour(c, PlotGround::Light), ChannelColour[static_cast<std::size_t>(c)]);
}

// The lab view's charts carry a green grid: channel 4 must stand apart from it there.
TEST(ChannelPalette, OnBlackChannelFourIsToldFromTheGrid) {
    EXPECT_NE(CurveColour(4, PlotGround::Dark), GridGreen);
    EXPECT_GE(ContrastRatio(CurveColour(4, PlotGround::Dark), GridGreen), 1.5);
}

}  // namespace
}  // namespace morvane
