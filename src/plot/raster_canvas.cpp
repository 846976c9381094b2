// The raster canvas: fills, clipped Bresenham lines, the dotted and the wide pen.
#include "plot/raster_canvas.h"

#include <algorithm>
#include <utility>

namespace morvane {
namespace {

// Line set-up multiplies two 33-bit quantities; 128 bits keep that exact for any int input.
__extension__ typedef __int128 Wide;

constexpr std::uint32_t Opaque(Rgb colour) {
    return 0xFF000000u | colour;
}

// ceil(a / b) for b > 0.
Wide CeilDiv(Wide a, Wide b) {
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// An inclusive range of line steps.
struct Steps {
    std::int64_t first;
    std::int64_t last;
    bool Empty() const { return first > last; }
    Steps Within(Steps other) const {
        return {std::max(first, other.first), std::min(last, other.last)};
    }
};

// A line in major/minor terms: the major coordinate moves one pixel per step, the minor one
// moves Offset(step) pixels in total, rounded to nearest, a tie going forward.
struct Line {
    bool xMajor;
    std::int64_t majorStart, minorStart;
    int majorSign, minorSign;
    std::int64_t majorLength, minorLength;  // both >= 0, majorLength >= minorLength

    static Line Between(Point from, Point to) {
        const std::int64_t dx = std::int64_t{to.x} - from.x;
        const std::int64_t dy = std::int64_t{to.y} - from.y;
        const std::int64_t adx = dx < 0 ? -dx : dx;
        const std::int64_t ady = dy < 0 ? -dy : dy;
        const int sx = dx < 0 ? -1 : 1;
        const int sy = dy < 0 ? -1 : 1;
        if (adx >= ady)
            return {true, from.x, from.y, sx, sy, adx, ady};
        return {false, from.y, from.x, sy, sx, ady, adx};
    }

    // Twice the exact minor offset at a step plus one half, over 2 x majorLength.
    Wide Numerator(std::int64_t step) const { return Wide{2} * step * minorLength + majorLength; }
    Wide Denominator() const { return Wide{2} * majorLength; }

    // The steps whose major coordinate lies in [low, high].
    Steps MajorWithin(std::int64_t low, std::int64_t high) const {
        if (majorSign > 0)
            return {low - majorStart, high - majorStart};
        return {majorStart - high, majorStart - low};
    }

    // The steps whose minor coordinate lies in [low, high]; the offset never decreases.
    Steps MinorWithin(std::int64_t low, std::int64_t high) const {
        const std::int64_t lowOffset = minorSign > 0 ? low - minorStart : minorStart - high;
        const std::int64_t highOffset = minorSign > 0 ? high - minorStart : minorStart - low;
        if (highOffset < 0 || lowOffset > minorLength)
            return {0, -1};
        if (minorLength == 0)
            return {0, majorLength};
        const Wide twiceMinor = Wide{2} * minorLength;
        const std::int64_t first = lowOffset <= 0
                                       ? 0
                                       : static_cast<std::int64_t>(CeilDiv(
                                             (Wide{2} * lowOffset - 1) * majorLength, twiceMinor));
        const std::int64_t last =
            highOffset >= minorLength
                ? majorLength
                : static_cast<std::int64_t>(
                      CeilDiv((Wide{2} * highOffset + 1) * majorLength, twiceMinor) - 1);
        return {first, last};
    }
};

}  // namespace

RasterCanvas::RasterCanvas() {
    pixels_.fill(Opaque(RgbOf(255, 255, 255)));
}

void RasterCanvas::SetBrushColour(Rgb colour) {
    brush_ = colour;
}
void RasterCanvas::SetPenColour(Rgb colour) {
    pen_ = colour;
}
void RasterCanvas::SetPenWidth(int width) {
    penWidth_ = width;
}
void RasterCanvas::SetPenStyle(PenStyle style) {
    penStyle_ = style;
}

void RasterCanvas::FillRect(int left, int top, int right, int bottom) {
    FillBox({left, top, std::int64_t{right} - 1, std::int64_t{bottom} - 1}, brush_);
}

void RasterCanvas::MoveTo(int x, int y) {
    position_ = {x, y};
    penLifted_ = false;
}

void RasterCanvas::LineTo(int x, int y) {
    if (!penLifted_)
        DrawLine(position_, {x, y});
    MoveTo(x, y);
}

void RasterCanvas::LiftPen(int x) {
    position_ = {x, 0};
    penLifted_ = true;
}

bool RasterCanvas::PenLifted() const {
    return penLifted_;
}

Point RasterCanvas::Position() const {
    return position_;
}

Rgb RasterCanvas::PixelAt(int x, int y) const {
    return pixels_[static_cast<std::size_t>(y * Width + x)] & 0x00FFFFFFu;
}

void RasterCanvas::FillBox(Box box, Rgb colour) {
    const std::int64_t left = std::max<std::int64_t>(box.left, 0);
    const std::int64_t top = std::max<std::int64_t>(box.top, 0);
    const std::int64_t right = std::min<std::int64_t>(box.right, Width - 1);
    const std::int64_t bottom = std::min<std::int64_t>(box.bottom, Height - 1);
    if (left > right || top > bottom)
        return;
    MarkDirty({left, top, right, bottom});
    for (std::int64_t y = top; y <= bottom; ++y) {
        auto* row = pixels_.data() + y * Width;
        std::fill(row + left, row + right + 1, Opaque(colour));
    }
}

// The square a wide pen stamps reaches `lead` pixels left/up of a step and `trail` right/down;
// a step is worth painting while any of its square is on the surface.
void RasterCanvas::DrawLine(Point from, Point to) {
    const bool wide = penWidth_ > 1;
    const std::int64_t lead = wide ? (std::int64_t{penWidth_} - 1) / 2 : 0;
    const std::int64_t trail = wide ? std::int64_t{penWidth_} - 1 - lead : 0;
    const Line line = Line::Between(from, to);
    const std::int64_t lastStep = wide ? line.majorLength : line.majorLength - 1;

    const std::int64_t majorSize = line.xMajor ? Width : Height;
    const std::int64_t minorSize = line.xMajor ? Height : Width;
    const Steps visible = Steps{0, lastStep}
                              .Within(line.MajorWithin(-trail, majorSize - 1 + lead))
                              .Within(line.MinorWithin(-trail, minorSize - 1 + lead));
    if (visible.Empty())
        return;
    MarkDirty({std::min<std::int64_t>(from.x, to.x) - lead,
               std::min<std::int64_t>(from.y, to.y) - lead,
               std::max<std::int64_t>(from.x, to.x) + trail,
               std::max<std::int64_t>(from.y, to.y) + trail});

    // From the first visible step on, plain Bresenham: the error term stays below 2 x length.
    const std::int64_t twiceMajor = 2 * line.majorLength;
    const Wide numerator = line.Numerator(visible.first);
    std::int64_t offset =
        line.majorLength == 0 ? 0 : static_cast<std::int64_t>(numerator / line.Denominator());
    std::int64_t error = static_cast<std::int64_t>(numerator - Wide{offset} * twiceMajor);
    for (std::int64_t step = visible.first; step <= visible.last; ++step) {
        const auto major = static_cast<int>(line.majorStart + line.majorSign * step);
        const auto minor = static_cast<int>(line.minorStart + line.minorSign * offset);
        if (line.xMajor) {
            PaintStep(major, minor, step);
        } else {
            PaintStep(minor, major, step);
        }
        error += 2 * line.minorLength;
        if (error >= twiceMajor) {
            error -= twiceMajor;
            ++offset;
        }
    }
}

void RasterCanvas::MarkDirty(Box box) {
    const auto clamp = [](std::int64_t v, int high) {
        return static_cast<int>(std::clamp<std::int64_t>(v, 0, high));
    };
    const int left = clamp(box.left, Width - 1), right = clamp(box.right, Width - 1);
    const int top = clamp(box.top, Height - 1), bottom = clamp(box.bottom, Height - 1);
    if (dirty_.Empty()) {
        dirty_ = {left, top, right, bottom};
        return;
    }
    dirty_ = {std::min(dirty_.left, left), std::min(dirty_.top, top), std::max(dirty_.right, right),
              std::max(dirty_.bottom, bottom)};
}

RasterCanvas::DirtyRect RasterCanvas::TakeDirtyRect() {
    return std::exchange(dirty_, DirtyRect{0, 0, -1, -1});
}

void RasterCanvas::PaintStep(int x, int y, std::int64_t step) {
    if (penWidth_ == 2 && x >= 0 && x < Width - 1 && y >= 0 && y < Height - 1) {
        // The trace pen away from the edges: the common case of a redraw, kept cheap.
        auto* top = pixels_.data() + y * Width + x;
        top[0] = top[1] = top[Width] = top[Width + 1] = Opaque(pen_);
        return;
    }
    if (penWidth_ > 1) {
        const std::int64_t lead = (std::int64_t{penWidth_} - 1) / 2;
        const std::int64_t trail = std::int64_t{penWidth_} - 1 - lead;
        FillBox({x - lead, y - lead, x + trail, y + trail}, pen_);
        return;
    }
    const bool gap = penStyle_ == PenStyle::Dot && step % 2 == 1;
    pixels_[static_cast<std::size_t>(y * Width + x)] = Opaque(gap ? brush_ : pen_);
}

}  // namespace morvane
