// The raster canvas: fill edges, Bresenham lines and their ends, clipping, dotted and wide pens.
#include "plot/raster_canvas.h"

#include <gtest/gtest.h>

#include <sstream>

#include <ostream>

#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace morvane {
namespace {

constexpr Rgb Red = RgbOf(255, 0, 0);
constexpr Rgb Blue = RgbOf(0, 0, 255);
constexpr Rgb Green = RgbOf(0, 128, 0);
constexpr Rgb Yellow = RgbOf(255, 255, 0);
constexpr Rgb White = RgbOf(255, 255, 255);
constexpr Rgb Black = RgbOf(0, 0, 0);

__extension__ typedef __int128 Wide;

// An independent picture of one line: instead of clipping the line, it walks every major
// coordinate near the surface and works out each step's minor coordinate from scratch.
class ReferencePicture {
  public:
    ReferencePicture() : pixels_(RasterCanvas::Width * RasterCanvas::Height, White) {}

    void Line(Point from, Point to, int width, bool dotted, Rgb pen, Rgb brush) {
        const std::int64_t dx = std::int64_t{to.x} - from.x, dy = std::int64_t{to.y} - from.y;
        const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
        const std::int64_t n = xMajor ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
        const std::int64_t m = xMajor ? (dy < 0 ? -dy : dy) : (dx < 0 ? -dx : dx);
        const std::int64_t a0 = xMajor ? from.x : from.y, b0 = xMajor ? from.y : from.x;
        const int sa = (xMajor ? dx : dy) < 0 ? -1 : 1, sb = (xMajor ? dy : dx) < 0 ? -1 : 1;
        const std::int64_t last = width > 1 ? n : n - 1;
        const std::int64_t size = xMajor ? RasterCanvas::Width : RasterCanvas::Height;
        for (std::int64_t a = -2; a < size + 2; ++a) {
            const std::int64_t step = (a - a0) * sa;
            if (step < 0 || step > last)
                continue;
            const std::int64_t offset =
                n == 0 ? 0 : static_cast<std::int64_t>((Wide{2} * step * m + n) / (Wide{2} * n));
            const std::int64_t b = b0 + sb * offset;
            if (b < -2 || b > 1000)
                continue;
            const auto x = static_cast<int>(xMajor ? a : b), y = static_cast<int>(xMajor ? b : a);
            if (width > 1) {
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j)
                        Set(x + i, y + j, pen);
            } else {
                Set(x, y, dotted && step % 2 == 1 ? brush : pen);
            }
        }
    }

    // The first pixel that differs, as text, or empty.
    std::string FirstDifference(const RasterCanvas& canvas) const {
        const std::uint32_t* bits = canvas.Bits();
        for (std::size_t i = 0; i < pixels_.size(); ++i) {
            if ((bits[i] & 0x00FFFFFFu) != pixels_[i]) {
                std::ostringstream where;
                where << '(' << i % RasterCanvas::Width << ", " << i / RasterCanvas::Width << ')';
                return where.str();
            }
        }
        return "";
    }

  private:
    static std::size_t Index(int x, int y) {
        return static_cast<std::size_t>(y * RasterCanvas::Width + x);
    }
    void Set(int x, int y, Rgb colour) {
        if (x >= 0 && x < RasterCanvas::Width && y >= 0 && y < RasterCanvas::Height)
            pixels_[Index(x, y)] = colour;
    }
    std::vector<Rgb> pixels_;
};

std::vector<Point> PixelsOf(const RasterCanvas& canvas, Rgb colour) {
    std::vector<Point> found;
    for (int y = 0; y < RasterCanvas::Height; ++y)
        for (int x = 0; x < RasterCanvas::Width; ++x)
            if (canvas.PixelAt(x, y) == colour)
                found.push_back({x, y});
    return found;
}

TEST(RasterCanvas, StartsWhiteWithABlackOnePixelPenAtTheOrigin) {
    RasterCanvas canvas;
    EXPECT_EQ(canvas.Position(), (Point{0, 0}));
    EXPECT_EQ(PixelsOf(canvas, White).size(),
              std::size_t{RasterCanvas::Width * RasterCanvas::Height});
    EXPECT_EQ(canvas.Bits()[0], 0xFFFFFFFFu);  // opaque, as a Format_RGB32 image expects

    canvas.LineTo(3, 0);
    EXPECT_EQ(PixelsOf(canvas, Black), (std::vector<Point>{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(RasterCanvas, FillRectIncludesLeftAndTopButNotRightAndBottom) {
    RasterCanvas canvas;
    canvas.SetBrushColour(Red);
    canvas.FillRect(10, 20, 30, 40);
    EXPECT_EQ(canvas.PixelAt(10, 20), Red);
    EXPECT_EQ(canvas.PixelAt(29, 39), Red);
    EXPECT_EQ(canvas.PixelAt(30, 39), White);
    EXPECT_EQ(canvas.PixelAt(29, 40), White);
    EXPECT_EQ(canvas.PixelAt(9, 20), White);
    EXPECT_EQ(canvas.PixelAt(10, 19), White);
    EXPECT_EQ(PixelsOf(canvas, Red).size(), std::size_t{20 * 20});
}

TEST(RasterCanvas, FillRectClipsAndIgnoresEmptyRectangles) {
    RasterCanvas canvas;
    canvas.SetBrushColour(Red);
    canvas.FillRect(30, 30, 30, 60);  // no width
    canvas.FillRect(40, 40, 20, 60);  // reversed
    EXPECT_TRUE(PixelsOf(canvas, Red).empty());

    canvas.FillRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(PixelsOf(canvas, Red).size(),
              std::size_t{RasterCanvas::Width * RasterCanvas::Height});
}

struct EndCase {
    const char* name;
    Point from, to;
    std::vector<Point> drawn;  // in order from the start; the end point is not among them
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class LineEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(LineEndTest, OnePixelPenDrawsTheStartButNotTheEnd) {
    const auto& c = GetParam();
    RasterCanvas canvas;
    canvas.SetPenColour(Red);
    canvas.MoveTo(c.from.x, c.from.y);
    canvas.LineTo(c.to.x, c.to.y);
    auto expected = c.drawn;
    std::sort(expected.begin(), expected.end(),
              [](Point a, Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    EXPECT_EQ(PixelsOf(canvas, Red), expected);
    EXPECT_EQ(canvas.Position(), c.to);
}

INSTANTIATE_TEST_SUITE_P(
    BothDirections, LineEndTest,
    ::testing::Values(
        EndCase{"Rightwards", {10, 5}, {14, 5}, {{10, 5}, {11, 5}, {12, 5}, {13, 5}}},
        EndCase{"Leftwards", {14, 5}, {10, 5}, {{14, 5}, {13, 5}, {12, 5}, {11, 5}}},
        EndCase{"Downwards", {7, 2}, {7, 5}, {{7, 2}, {7, 3}, {7, 4}}},
        EndCase{"Upwards", {7, 5}, {7, 2}, {{7, 5}, {7, 4}, {7, 3}}},
        EndCase{"DiagonalDownRight", {0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
        EndCase{"DiagonalUpLeft", {3, 3}, {0, 0}, {{3, 3}, {2, 2}, {1, 1}}},
        // Half-way ties step on in the direction of travel, so the reverse line differs.
        EndCase{"ShallowTieForward", {0, 0}, {4, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        EndCase{"ShallowTieBackward", {4, 1}, {0, 0}, {{4, 1}, {3, 1}, {2, 0}, {1, 0}}},
        EndCase{"SteepUp", {20, 10}, {21, 6}, {{20, 10}, {20, 9}, {21, 8}, {21, 7}}},
        EndCase{"ZeroLength", {8, 8}, {8, 8}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines with ends anywhere, up to the int limits, against the reference picture: clipping must
// leave exactly the visible steps, in the right places and with the dotted phase intact.
class ClippedLineTest : public ::testing::TestWithParam<int> {};

std::vector<std::pair<Point, Point>> LinesToCheck() {
    std::vector<std::pair<Point, Point>> lines = {
        {{-1000, 160}, {1, 100}},
        {{-1000, 160}, {1, 319}},
        {{10, 5}, {10, 2000000000}},
        {{-7, -2000000000}, {300, 2000000000}},
        {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}},
        {{INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}},
        {{INT_MIN, 5}, {INT_MAX, 6}},
        {{INT_MAX, 300}, {INT_MIN, 10}},
        {{240, INT_MIN}, {241, INT_MAX}},
        {{-1, -1}, {481, 321}},
        {{480, 320}, {-1, 0}},
        {{-1, 100}, {481, 100}},
        {{600, 20}, {-300, 200}},
        {{-5, 330}, {490, -20}},
    };
    std::mt19937 random(20080314);
    std::uniform_int_distribution<int> near(-700, 1200);
    std::uniform_int_distribution<int> far(-3000000, 3000000);
    for (int i = 0; i < 120; ++i)
        lines.push_back({{near(random), near(random)}, {near(random), near(random)}});
    for (int i = 0; i < 40; ++i)
        lines.push_back({{far(random), near(random)}, {near(random), far(random)}});
    return lines;
}

TEST_P(ClippedLineTest, MatchesTheReferenceWherePartsAreOffTheSurface) {
    const int width = GetParam() == 2 ? 2 : 1;
    const bool dotted = GetParam() != 0;  // 1: dotted 1-pixel pen; 2: dotted style, 2 pixels
    for (const auto& [from, to] : LinesToCheck()) {
        // On the heap, so that the sanitizer sees a step painted past either end of the raster.
        auto owned = std::make_unique<RasterCanvas>();
        RasterCanvas& canvas = *owned;
        canvas.SetPenColour(Blue);
        canvas.SetBrushColour(Yellow);
        canvas.SetPenWidth(width);
        canvas.SetPenStyle(dotted ? PenStyle::Dot : PenStyle::Solid);
        canvas.MoveTo(from.x, from.y);
        canvas.LineTo(to.x, to.y);
        ReferencePicture reference;
        reference.Line(from, to, width, dotted, Blue, Yellow);
        ASSERT_EQ(reference.FirstDifference(canvas), "")
            << "line (" << from.x << ", " << from.y << ") to (" << to.x << ", " << to.y << ")";
        ASSERT_EQ(canvas.Position(), to);
    }
}

std::string PenName(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"Solid1", "Dotted1", "DottedStyleWidth2"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Pens, ClippedLineTest, ::testing::Values(0, 1, 2), PenName);

TEST(RasterCanvas, DottedGapsPaintTheBrushColourOverWhatWasThere) {
    RasterCanvas canvas;
    canvas.SetPenColour(Red);
    canvas.SetPenWidth(2);
    canvas.MoveTo(0, 40);
    canvas.LineTo(480, 40);  // a trace along a grid row: rows 40 and 41

    canvas.SetBrushColour(White);
    canvas.SetPenColour(Green);
    canvas.SetPenWidth(1);
    canvas.SetPenStyle(PenStyle::Dot);
    canvas.MoveTo(0, 40);
    canvas.LineTo(480, 40);

    for (int x = 0; x < 480; ++x) {
        EXPECT_EQ(canvas.PixelAt(x, 40), x % 2 == 0 ? Green : White) << "x " << x;
        EXPECT_EQ(canvas.PixelAt(x, 41), Red) << "x " << x;
    }
    EXPECT_EQ(canvas.PixelAt(480, 40), Red);  // the end point is not drawn
}

TEST(RasterCanvas, DottedPhaseCountsFromTheLinesStartEvenOffTheSurface) {
    RasterCanvas canvas;
    canvas.SetPenColour(Green);
    canvas.SetBrushColour(Yellow);
    canvas.SetPenStyle(PenStyle::Dot);
    canvas.MoveTo(-3, 10);  // steps 0..2 are off the surface, x = 0 is step 3: a gap
    canvas.LineTo(6, 10);
    const std::vector<Rgb> expected = {Yellow, Green, Yellow, Green, Yellow, Green, White};
    for (int x = 0; x <= 6; ++x)
        EXPECT_EQ(canvas.PixelAt(x, 10), expected[x]) << "x " << x;

    canvas.LineTo(6, 14);  // the next line starts its own pattern with a dot
    EXPECT_EQ(canvas.PixelAt(6, 10), Green);
    EXPECT_EQ(canvas.PixelAt(6, 11), Yellow);
}

TEST(RasterCanvas, TwoPixelPenDrawsSolidSquaresIncludingBothEnds) {
    RasterCanvas canvas;
    canvas.SetPenColour(Red);
    canvas.SetBrushColour(Yellow);
    canvas.SetPenStyle(PenStyle::Dot);
    canvas.SetPenWidth(2);
    canvas.MoveTo(10, 10);
    canvas.LineTo(20, 10);
    for (int x = 10; x <= 21; ++x) {
        EXPECT_EQ(canvas.PixelAt(x, 10), Red) << "x " << x;
        EXPECT_EQ(canvas.PixelAt(x, 11), Red) << "x " << x;
    }
    EXPECT_EQ(PixelsOf(canvas, Red).size(), std::size_t{12 * 2});
    EXPECT_TRUE(PixelsOf(canvas, Yellow).empty());

    canvas.MoveTo(100, 100);
    canvas.LineTo(100, 100);  // a line to its own start leaves one square
    EXPECT_EQ(PixelsOf(canvas, Red).size(), std::size_t{12 * 2 + 4});
    EXPECT_EQ(canvas.PixelAt(101, 101), Red);
}

TEST(RasterCanvas, MoveToTakesFarCoordinatesAndDrawsNothing) {
    RasterCanvas canvas;
    canvas.MoveTo(INT_MIN, INT_MAX);
    EXPECT_EQ(canvas.Position(), (Point{INT_MIN, INT_MAX}));
    canvas.LineTo(-1000, 160);
    EXPECT_EQ(PixelsOf(canvas, Black).size(), std::size_t{0});
}

TEST(RasterCanvas, ALineFromALiftedPenOnlyMovesIt) {
    RasterCanvas canvas;
    canvas.MoveTo(10, 10);
    canvas.LiftPen(20);
    EXPECT_TRUE(canvas.PenLifted());
    EXPECT_EQ(canvas.Position(), (Point{20, 0}));
    canvas.LineTo(30, 30);
    EXPECT_FALSE(canvas.PenLifted());
    EXPECT_EQ(canvas.Position(), (Point{30, 30}));
    EXPECT_EQ(PixelsOf(canvas, Black).size(), std::size_t{0});

    canvas.LineTo(40, 30);  // down again
    EXPECT_EQ(PixelsOf(canvas, Black).size(), std::size_t{10});
    canvas.LiftPen(0);
    canvas.MoveTo(0, 0);  // a move puts it down too
    EXPECT_FALSE(canvas.PenLifted());
    canvas.LineTo(5, 0);
    EXPECT_EQ(PixelsOf(canvas, Black).size(), std::size_t{15});
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

TEST(RasterCanvasDirtyRect, HoldsWhatWasDrawnSinceTheLastTake) {
    RasterCanvas canvas;
    canvas.TakeDirtyRect();
    EXPECT_TRUE(canvas.TakeDirtyRect().Empty());

    canvas.SetPenWidth(2);
    canvas.MoveTo(10, 10);
    canvas.LineTo(12, 100);
    canvas.MoveTo(-1000, 160);
    canvas.LineTo(-5, 170);  // wholly off the surface: nothing to show
    const auto dirty = canvas.TakeDirtyRect();
    EXPECT_EQ(dirty.left, 10);
    EXPECT_EQ(dirty.top, 10);
    EXPECT_GE(dirty.right, 13);
    EXPECT_GE(dirty.bottom, 101);
    EXPECT_LE(dirty.right, 13);
    EXPECT_LE(dirty.bottom, 101);
    EXPECT_TRUE(canvas.TakeDirtyRect().Empty());

    canvas.FillRect(240, 0, 480, 320);
    const auto half = canvas.TakeDirtyRect();
    EXPECT_EQ(half.left, 240);
    EXPECT_EQ(half.right, 479);
    EXPECT_EQ(half.bottom, 319);
}

}  // namespace
}  // namespace morvane
