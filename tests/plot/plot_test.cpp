// Plot operations on the real raster: halves, grid, rows of volts, the full redraw.
#include "plot/plot.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>

#include "plot/raster_canvas.h"

namespace morvane {
namespace {

constexpr Rgb Red = RgbOf(255, 0, 0);
constexpr Rgb Blue = RgbOf(0, 0, 255);

bool ColumnHasColour(const RasterCanvas& canvas, int x, Rgb colour) {
    for (int y = 0; y < RasterCanvas::Height; ++y)
        if (canvas.PixelAt(x, y) == colour)
            return true;
    return false;
}

bool CanvasHasColour(const RasterCanvas& canvas, Rgb colour) {
    for (int x = 0; x < RasterCanvas::Width; ++x)
        if (ColumnHasColour(canvas, x, colour))
            return true;
    return false;
}

int CountColour(const RasterCanvas& canvas, Rgb colour) {
    int count = 0;
    for (int y = 0; y < RasterCanvas::Height; ++y)
        for (int x = 0; x < RasterCanvas::Width; ++x)
            count += canvas.PixelAt(x, y) == colour;
    return count;
}

void PaintAll(RasterCanvas& canvas, Rgb colour) {
    canvas.SetBrushColour(colour);
    canvas.FillRect(0, 0, RasterCanvas::Width, RasterCanvas::Height);
}

TEST(ChannelColour, FollowsTheReadoutColoursChannelFourSharingTheGrids) {
    EXPECT_EQ(ChannelColour,
              (std::array<Rgb, ChannelCount>{RgbOf(255, 0, 0), RgbOf(0, 0, 0), RgbOf(0, 0, 255),
                                             RgbOf(255, 0, 255), RgbOf(0, 128, 0),
                                             RgbOf(128, 0, 128), RgbOf(0, 0, 128)}));
    EXPECT_EQ(ChannelColour[4], GridGreen);
}

struct ClearCase {
    const char* name;
    void (*clear)(Canvas&);
    int firstWhite, lastWhite;  // columns
};

void PrintTo(const ClearCase& c, std::ostream* os) {
    *os << c.name;
}

class ClearTest : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearTest, WhitensItsColumnsOfRows0To319Only) {
    const auto& c = GetParam();
    RasterCanvas canvas;
    PaintAll(canvas, Red);
    c.clear(canvas);
    for (int x = 0; x < RasterCanvas::Width; ++x) {
        const Rgb expected = x >= c.firstWhite && x <= c.lastWhite ? White : Red;
        EXPECT_EQ(canvas.PixelAt(x, 0), expected) << "x " << x;
        EXPECT_EQ(canvas.PixelAt(x, 319), expected) << "x " << x;
        EXPECT_EQ(canvas.PixelAt(x, 320), Red) << "x " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Fills, ClearTest,
                         ::testing::Values(ClearCase{"Whole", ClearPlot, 0, 479},
                                           ClearCase{"LeftHalf", ClearLeftHalf, 0, 239},
                                           ClearCase{"RightHalf", ClearRightHalf, 240, 479}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DrawGrid, DotsEveryFortyPixelsAndLeavesTheLastCornerAlone) {
    RasterCanvas canvas;
    PaintAll(canvas, Red);
    ClearPlot(canvas);
    DrawGrid(canvas);

    EXPECT_EQ(canvas.PixelAt(480, 320), Red);  // no fill and no grid line reaches it
    EXPECT_EQ(canvas.PixelAt(0, 0), GridGreen);
    EXPECT_EQ(canvas.PixelAt(1, 0), White);  // a gap, in the brush colour
    EXPECT_EQ(canvas.PixelAt(40, 120), GridGreen);
    EXPECT_EQ(canvas.PixelAt(20, 20), White);
    // Column 480 and row 320, which the fills never touch, are repainted by the grid alone.
    EXPECT_EQ(canvas.PixelAt(480, 0), GridGreen);
    EXPECT_EQ(canvas.PixelAt(480, 1), White);
    EXPECT_EQ(canvas.PixelAt(480, 318), GridGreen);
    EXPECT_EQ(canvas.PixelAt(480, 319), White);
    EXPECT_EQ(canvas.PixelAt(0, 320), GridGreen);
    EXPECT_EQ(canvas.PixelAt(479, 320), White);
    EXPECT_EQ(canvas.PixelAt(477, 320), White);
    EXPECT_EQ(canvas.PixelAt(478, 320), GridGreen);
    for (int x = 0; x < 480; ++x)
        EXPECT_EQ(canvas.PixelAt(x, 22), x % 40 == 0 ? GridGreen : White);
    EXPECT_EQ(canvas.Position(), (Point{480, 320}));
}

TEST(PenOperations, ParkAndTracePenSetPositionColourAndWidth) {
    RasterCanvas canvas;
    AcquisitionState state;
    ParkPen(canvas);
    EXPECT_EQ(canvas.Position(), (Point{-1000, 160}));

    state.SelectedChannel = 5;
    DrawGrid(canvas);  // leaves a dotted style set; the 2-pixel pen must still draw solid
    SelectTracePen(canvas, state);
    canvas.MoveTo(100, 100);
    canvas.LineTo(104, 100);
    for (int x = 100; x <= 105; ++x)
        EXPECT_EQ(canvas.PixelAt(x, 101), ChannelColour[5]);
}

struct RowCase {
    double volts;
    double row;  // untruncated
    int pixel;
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.volts << " V";
}

class RowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowTest, MapsVoltsOnTheDefaultScaleTruncatingTowardZero) {
    const auto& c = GetParam();
    AcquisitionState state;  // 0 to 5 V
    EXPECT_NEAR(RowOf(state, c.volts, 0), c.row, 1e-9);
    EXPECT_EQ(ToPixelY(state, c.volts, 0), c.pixel);
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, RowTest,
                         ::testing::Values(RowCase{5.0, 0.0, 0}, RowCase{2.5, 160.0, 160},
                                           RowCase{1.0, 256.0, 256}, RowCase{1.5, 224.0, 224},
                                           RowCase{0.625, 280.0, 280}, RowCase{0.0, 320.0, 320},
                                           RowCase{-0.1, 326.4, 326}, RowCase{5.005, -0.32, 0},
                                           RowCase{5.01, -0.64, 0}, RowCase{5.02, -1.28, -1}));

TEST(ToPixelY, UsesTheChannelsOwnScale) {
    AcquisitionState state;
    state.Vmin[3] = 1.0;
    state.Vmax[3] = 3.0;
    EXPECT_EQ(ToPixelY(state, 2.0, 3), 160);
    EXPECT_EQ(ToPixelY(state, 2.0, 0), 192);
}

TEST(TruncateRow, GivesNoRowForNaNAndBeyondTheIntegerRange) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (double row : {std::nan(""), inf, -inf, 3e9, -3e9, 2147483648.0, -2147483649.0})
        EXPECT_EQ(TruncateRow(row), std::nullopt) << row;
    EXPECT_EQ(TruncateRow(2147483647.9), INT_MAX);
    EXPECT_EQ(TruncateRow(-2147483647.9), -2147483647);
    EXPECT_EQ(TruncateRow(-2147483648.0), INT_MIN);
    EXPECT_EQ(TruncateRow(-2147483648.9), INT_MIN);
    EXPECT_EQ(TruncateRow(-0.9), 0);
    EXPECT_EQ(TruncateRow(2e9), 2000000000);
}

TEST(TraceLines, ASegmentWithAnOffRangeEndDrawsNothingButThePenMoves) {
    RasterCanvas canvas;
    canvas.SetPenColour(Red);
    canvas.SetPenWidth(2);
    TraceMoveTo(canvas, 10, 100.5);
    TraceLineTo(canvas, 20, 1e12);
    EXPECT_TRUE(canvas.PenLifted());
    EXPECT_EQ(canvas.Position().x, 20);
    TraceLineTo(canvas, 30, 100.0);
    EXPECT_FALSE(canvas.PenLifted());
    EXPECT_EQ(canvas.Position(), (Point{30, 100}));
    EXPECT_FALSE(CanvasHasColour(canvas, Red));

    TraceLineTo(canvas, 40, 2e9);  // far, yet within int: drawn and clipped
    EXPECT_TRUE(ColumnHasColour(canvas, 30, Red));
}

// The extreme rows are rows like any other: their segments are the canvas's own lines.
TEST(TraceLines, RowsAtTheEndsOfTheIntegerRangeAreDrawn) {
    for (const double far : {-2147483648.0, -2147483648.5, 2147483647.0}) {
        SCOPED_TRACE(far);
        RasterCanvas traced, reference;
        for (RasterCanvas* canvas : {&traced, &reference}) {
            canvas->SetPenColour(Red);
            canvas->SetPenWidth(2);
        }
        TraceMoveTo(traced, 10, 100.0);
        TraceLineTo(traced, 11, far);
        TraceLineTo(traced, 12, 100.0);
        reference.MoveTo(10, 100);
        reference.LineTo(11, static_cast<int>(far));
        reference.LineTo(12, 100);

        EXPECT_TRUE(ColumnHasColour(traced, 10, Red));
        EXPECT_TRUE(ColumnHasColour(traced, 12, Red));
        EXPECT_TRUE(std::equal(traced.Bits(),
                               traced.Bits() + RasterCanvas::Width * RasterCanvas::Height,
                               reference.Bits()));
    }
}

// History of the selected channel: a different row in each column, none on a grid line.
class RedrawTraceTest : public ::testing::Test {
  protected:
    AcquisitionState state;
    RasterCanvas canvas;
    static constexpr double Sentinel = 12.75;

    void SetUp() override {
        FillInitialHistory(state);
        state.SelectedChannel = 2;
        for (int k = 0; k <= SweepColumns; ++k) {
            state.History[static_cast<std::size_t>(k)][2] = 0.3 + 4.4 * (k % 37) / 37.0;
        }
        state.LastY = Sentinel;
        PaintAll(canvas, Red);  // whatever was there before must go
    }
    double Row(int k) const {
        return RowOf(state, state.History[static_cast<std::size_t>(k)][2], 2);
    }
    int Pixel(int k) const { return static_cast<int>(Row(k)); }

    // Columns first..last carry their own trace point; every other column has no trace.
    void ExpectTraceOnlyIn(std::initializer_list<std::pair<int, int>> ranges) const {
        for (int x = 0; x < RasterCanvas::Width; ++x) {
            bool drawn = false;
            for (auto [first, last] : ranges)
                drawn = drawn || (x >= first && x <= last);
            if (drawn) {
                EXPECT_EQ(canvas.PixelAt(x, Pixel(x)), Blue) << "column " << x;
            } else if (std::none_of(ranges.begin(), ranges.end(),
                                    [x](auto r) { return x == r.second + 1; })) {
                // The 2-pixel pen also covers the column right of a point.
                EXPECT_FALSE(ColumnHasColour(canvas, x, Blue)) << "column " << x;
            }
        }
        // Of what was there before, only the corner that nothing repaints is left.
        EXPECT_EQ(CountColour(canvas, Red), 1);
        EXPECT_EQ(canvas.PixelAt(480, 320), Red);
    }
};

TEST_F(RedrawTraceTest, Column239AfterAWrapShowsThePreviousSweepsRightHalfToo) {
    state.SweepX = 239;
    state.FirstSweep = false;
    RedrawTrace(canvas, state);
    ExpectTraceOnlyIn({{1, 239}, {240, 480}});
    EXPECT_EQ(canvas.Position(), (Point{239, Pixel(239)}));
    EXPECT_EQ(state.LastY, Row(239));
}

TEST_F(RedrawTraceTest, Column239InTheFirstSweepShowsTheCurrentSweepOnly) {
    state.SweepX = 239;
    RedrawTrace(canvas, state);
    ExpectTraceOnlyIn({{1, 239}});
    EXPECT_FALSE(ColumnHasColour(canvas, 241, Blue));
}

TEST_F(RedrawTraceTest, Column240ShowsColumns1To240Only) {
    state.SweepX = 240;
    state.FirstSweep = false;
    RedrawTrace(canvas, state);
    ExpectTraceOnlyIn({{1, 240}});
    EXPECT_FALSE(ColumnHasColour(canvas, 242, Blue));
    EXPECT_EQ(canvas.Position(), (Point{240, Pixel(240)}));
    EXPECT_EQ(state.LastY, Row(240));
}

TEST_F(RedrawTraceTest, FullSweepEndsOnColumn480) {
    state.SweepX = 480;
    RedrawTrace(canvas, state);
    ExpectTraceOnlyIn({{1, 480}});
    EXPECT_FALSE(ColumnHasColour(canvas, 0, Blue));  // no piece from column 0 to 1
    EXPECT_EQ(canvas.Position(), (Point{480, Pixel(480)}));
    EXPECT_EQ(state.LastY, Row(480));
}

TEST_F(RedrawTraceTest, Column0InTheFirstSweepShowsTheGridAloneAndKeepsLastY) {
    state.SweepX = 0;
    state.FirstSweep = true;
    RedrawTrace(canvas, state);

    RasterCanvas gridAlone;
    ClearPlot(gridAlone);
    DrawGrid(gridAlone);
    gridAlone.SetBrushColour(Red);
    gridAlone.FillRect(480, 320, 481, 321);  // the corner nothing repaints
    EXPECT_TRUE(std::equal(canvas.Bits(),
                           canvas.Bits() + RasterCanvas::Width * RasterCanvas::Height,
                           gridAlone.Bits()));
    EXPECT_EQ(canvas.Position(), (Point{1, Pixel(1)}));
    EXPECT_EQ(state.LastY, Sentinel);
}

TEST_F(RedrawTraceTest, Column0AfterAWrapShowsTheRightHalfAndLastYOfColumn480) {
    state.SweepX = 0;
    state.FirstSweep = false;
    RedrawTrace(canvas, state);
    ExpectTraceOnlyIn({{240, 480}});
    EXPECT_EQ(canvas.Position(), (Point{1, Pixel(1)}));
    EXPECT_EQ(state.LastY, Row(480));
}

TEST_F(RedrawTraceTest, RowsBeyondTheIntegerRangeDrawNothingAndTheRedrawCompletes) {
    state.Vmin[2] = 0.0;
    state.Vmax[2] = 1e-12;  // every value lies billions of scale ranges below the bottom
    state.SweepX = 100;
    state.FirstSweep = false;
    state.History[50][2] = 0.0;  // one point on the plot, with only off-range neighbours
    RedrawTrace(canvas, state);
    EXPECT_FALSE(CanvasHasColour(canvas, Blue));
    EXPECT_TRUE(canvas.PenLifted());
    EXPECT_EQ(canvas.Position().x, 100);
    EXPECT_EQ(state.LastY, Row(100));
}

// On a 0 to 320 V scale the row is 320 - v: a value of 2147483968 V lies on row INT_MIN, so
// the segments to and from column 50 rise straight off the top of the plot.
TEST_F(RedrawTraceTest, ARowOfExactlyIntMinIsDrawnToAndFrom) {
    state.Vmin[2] = 0.0;
    state.Vmax[2] = 320.0;
    for (auto& row : state.History)
        row[2] = 160.0;
    state.History[50][2] = 2147483968.0;
    ASSERT_EQ(ToPixelY(state, state.History[50][2], 2), INT_MIN);
    state.SweepX = 100;
    RedrawTrace(canvas, state);
    for (const int x : {49, 51}) {
        for (int y = 0; y <= 160; ++y)
            ASSERT_EQ(canvas.PixelAt(x, y), Blue) << x << ", " << y;
    }
}

}  // namespace
}  // namespace morvane
