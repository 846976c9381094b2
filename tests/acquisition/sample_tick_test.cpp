// The sample tick: means and holds, the sweep's wrap and half-wipes, one segment per tick.
#include "acquisition/sample_tick.h"

#include <gtest/gtest.h>

#include "plot/plot.h"
#include "plot/raster_canvas.h"
#include "support/fakes.h"

namespace morvane {
namespace {

class SampleTickTest : public ::testing::Test {
  protected:
    AcquisitionState state;
    RasterCanvas canvas;
    testing::FixedClock clock;
    NumberTexts texts{","};
    DataRecorder recorder{state, clock, texts};

    void SetUp() override {
        FillInitialHistory(state);
        ClearPlot(canvas);
        DrawGrid(canvas);
        ParkPen(canvas);
    }
    void Reply(int ch, double volts) {
        state.SampleSum[static_cast<std::size_t>(ch)] += volts;
        state.SampleCount[static_cast<std::size_t>(ch)] += 1;
    }
    void Tick() { ASSERT_FALSE(SampleTick(state, canvas, recorder)); }
    bool ColumnHasColour(int x, Rgb colour) const {
        for (int y = 0; y < RasterCanvas::Height; ++y) {
            if (canvas.PixelAt(x, y) == colour)
                return true;
        }
        return false;
    }
};

TEST_F(SampleTickTest, FirstTickWithoutReplyHoldsRow480) {
    Tick();
    EXPECT_EQ(state.SweepX, 1);
    EXPECT_EQ(state.History[1][3], 2.5);
    EXPECT_EQ(state.SampleValue[3], 2.5);
    EXPECT_DOUBLE_EQ(state.LastY, 280.0);  // channel 0 held at 0.625 V
}

TEST_F(SampleTickTest, MeansRepliesAndClearsEveryAccumulator) {
    Reply(2, 1.0);
    Reply(2, 2.0);
    Reply(5, 3.0);
    Tick();
    EXPECT_EQ(state.SampleValue[2], 1.5);
    EXPECT_EQ(state.SampleValue[5], 3.0);
    EXPECT_EQ(state.History[1][2], 1.5);
    for (int ch = 0; ch < ChannelCount; ++ch) {
        EXPECT_EQ(state.SampleCount[static_cast<std::size_t>(ch)], 0);
        EXPECT_EQ(state.SampleSum[static_cast<std::size_t>(ch)], 0.0);
    }
}

TEST_F(SampleTickTest, SelectedChannelReplyDrawsASegmentInItsColour) {
    for (int i = 0; i < 4; ++i)
        Tick();
    Reply(0, 1.0);
    Reply(0, 2.0);
    Tick();
    EXPECT_DOUBLE_EQ(state.LastY, 224.0);
    EXPECT_EQ(canvas.PixelAt(5, 224), ChannelColour[0]);
    EXPECT_EQ(canvas.Position(), (Point{5, 224}));
}

TEST_F(SampleTickTest, TickWithoutRepliesDrawsNothingAndKeepsThePen) {
    Reply(0, 1.0);
    Tick();
    const Point pen = canvas.Position();
    const RasterCanvas before = canvas;
    state.History[1][0] = 3.0;  // the held value comes from the previous column
    Tick();
    EXPECT_EQ(state.SampleValue[0], 3.0);
    EXPECT_DOUBLE_EQ(state.LastY, 128.0);
    EXPECT_EQ(canvas.Position(), pen);
    for (int x = 0; x < RasterCanvas::Width; ++x) {
        for (int y = 0; y < RasterCanvas::Height; ++y) {
            ASSERT_EQ(canvas.PixelAt(x, y), before.PixelAt(x, y)) << x << "," << y;
        }
    }
}

TEST_F(SampleTickTest, HeldColumnsAreBridgedByOneStraightSegment) {
    Reply(0, 5.0);
    Tick();  // column 1, row 0
    Tick();
    Tick();
    Tick();  // columns 2..4 held: no segment
    EXPECT_FALSE(ColumnHasColour(3, ChannelColour[0]));
    Reply(0, 0.0);
    Tick();  // column 5, row 320: one line from (1, 0)
    EXPECT_TRUE(ColumnHasColour(3, ChannelColour[0]));
    EXPECT_EQ(canvas.Position(), (Point{5, 320}));
}

TEST_F(SampleTickTest, EnteringColumn240WipesTheRightHalfAndRestartsAt239) {
    state.SweepX = 239;
    state.LastY = 100.0;
    Reply(0, 2.5);
    canvas.SetPenColour(RgbOf(1, 2, 3));
    canvas.SetPenWidth(1);
    canvas.SetPenStyle(PenStyle::Solid);
    canvas.MoveTo(300, 5);
    canvas.LineTo(300, 100);  // stale trace in the right half
    Tick();
    EXPECT_EQ(state.SweepX, 240);
    EXPECT_EQ(canvas.PixelAt(300, 50), White);
    EXPECT_EQ(canvas.PixelAt(239, 100), ChannelColour[0]);
    EXPECT_EQ(canvas.Position(), (Point{240, 160}));
}

TEST_F(SampleTickTest, WrapAfterColumn480ClearsLeftHalfAndTakesHeldValuesFromRow480) {
    state.SweepX = 480;
    state.LastY = 40.0;
    state.History[480][3] = 4.0;
    canvas.SetPenColour(RgbOf(1, 2, 3));
    canvas.MoveTo(100, 5);
    canvas.LineTo(100, 100);
    Reply(0, 2.5);
    Tick();
    EXPECT_EQ(state.SweepX, 1);
    EXPECT_FALSE(state.FirstSweep);
    EXPECT_EQ(state.History[1][3], 4.0);
    EXPECT_EQ(canvas.PixelAt(100, 50), White);
    EXPECT_EQ(canvas.PixelAt(0, 40), ChannelColour[0]);
    EXPECT_EQ(canvas.Position(), (Point{1, 160}));
}

// Ticks while the device is away hold every value over but draw nothing, and the first value
// measured after them is not joined to the last one before: the pen is lifted over the gap,
// also when the gap ends on a wrap or on the half-way column.
TEST_F(SampleTickTest, ADeviceGapIsDrawnAsAGapWhereverItEnds) {
    struct Case {
        const char* what;
        int startColumn;  // SweepX before the first tick
        int measuredBefore, away, measuredAfter;
    };
    const Case cases[] = {
        {"mid-sweep", 0, 3, 5, 3},
        {"ending on the wrap", 475, 2, 3, 3},
        {"ending on the half-way column", 234, 2, 3, 3},
    };
    for (const Case& c : cases) {
        state = AcquisitionState{};
        SetUp();
        state.SweepX = c.startColumn;
        auto tick = [&](double volts, bool measuring) {
            Reply(0, volts);
            if (!measuring) {  // nothing comes while the device is away
                state.SampleCount.fill(0);
                state.SampleSum.fill(0.0);
            }
            ASSERT_FALSE(SampleTick(state, canvas, recorder, measuring));
        };
        for (int i = 0; i < c.measuredBefore; ++i)
            tick(1.0, true);  // row 256
        const int lastBefore = state.SweepX;
        for (int i = 0; i < c.away; ++i)
            tick(0.0, false);
        const int lastAway = state.SweepX;
        for (int i = 0; i < c.measuredAfter; ++i)
            tick(4.0, true);  // row 64
        auto column = [](int k) { return (k - 1 + SweepColumns) % SweepColumns + 1; };
        for (int k = lastBefore + 2; k <= lastBefore + c.away; ++k) {
            EXPECT_FALSE(ColumnHasColour(column(k), ChannelColour[0])) << c.what << ", " << k;
            EXPECT_TRUE(state.DeviceGap[static_cast<std::size_t>(column(k))]) << c.what;
        }
        EXPECT_FALSE(state.DeviceGap[static_cast<std::size_t>(column(lastAway + 1))]);
        EXPECT_EQ(state.History[static_cast<std::size_t>(lastAway)][0], 1.0) << "held over";
        EXPECT_EQ(canvas.PixelAt(column(lastAway + 2), 64), ChannelColour[0]) << c.what;

        // The redraw from History lifts the pen over the same columns.
        RedrawTrace(canvas, state);
        for (int k = lastBefore + 2; k <= lastBefore + c.away; ++k)
            EXPECT_FALSE(ColumnHasColour(column(k), ChannelColour[0])) << c.what << ", " << k;
        EXPECT_EQ(canvas.PixelAt(column(lastAway + 2), 64), ChannelColour[0]) << c.what;
    }
}

TEST_F(SampleTickTest, LeavesRepliesAndReadoutsAlone) {
    state.Volts[2] = 1.234;
    state.RawCount[2] = 777;
    state.LastVolts = 1.234;
    Tick();
    EXPECT_EQ(state.Volts[2], 1.234);
    EXPECT_EQ(state.RawCount[2], 777);
    EXPECT_EQ(state.LastVolts, 1.234);
}

}  // namespace
}  // namespace morvane
