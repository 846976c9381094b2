// A 481 x 321 raster of 32-bit pixels (0xFFRRGGBB) with the canvas rules drawn exactly.
#pragma once

#include <array>
#include <cstdint>

#include "plot/canvas.h"

namespace morvane {

// Starts white, with a black 1-pixel solid pen, a white brush and the position at (0, 0).
//
// Lines are Bresenham lines: along the major axis one pixel per step, the minor coordinate
// rounded to nearest with a tie going one step further in the direction of travel. A line is
// clipped to the surface before it is stepped, so only its visible part costs anything, and
// any pair of int coordinates is accepted.
//
// A 1-pixel pen paints the steps from the start up to, not including, the end point. Dotted,
// it alternates one pixel of pen colour and one of brush colour, starting with the pen colour
// on the start point of each LineTo and counted from there whether or not the start is on the
// surface, as a Windows cosmetic dotted pen does within one line.
//
// A pen of width w >= 2 draws solid whatever its style: it stamps a w x w square on every
// step, end point included, the square reaching (w - 1) / 2 pixels left and up of the step and
// the rest right and down; so a 2-pixel pen covers (x, y), (x + 1, y), (x, y + 1) and
// (x + 1, y + 1) for each step (x, y). A line that ends where it starts stamps one square.
class RasterCanvas final : public Canvas {
  public:
    static constexpr int Width = 481;
    static constexpr int Height = 321;

    RasterCanvas();

    void SetBrushColour(Rgb colour) override;
    void SetPenColour(Rgb colour) override;
    void SetPenWidth(int width) override;
    void SetPenStyle(PenStyle style) override;
    void FillRect(int left, int top, int right, int bottom) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void LiftPen(int x) override;
    bool PenLifted() const override;
    Point Position() const override;

    // The colour at (x, y), without the alpha byte.
    Rgb PixelAt(int x, int y) const;
    // The smallest rectangle holding every pixel drawn since the last call (left, top, right,
    // bottom inclusive), then forgets it; empty (right < left) when nothing was drawn. The window
    // repaints just that.
    struct DirtyRect {
        int left, top, right, bottom;
        bool Empty() const { return right < left || bottom < top; }
    };
    DirtyRect TakeDirtyRect();

    // Row-major pixels, 4 bytes each, for a QImage of Format_RGB32 to wrap.
    const std::uint32_t* Bits() const { return pixels_.data(); }
    std::uint32_t* Bits() { return pixels_.data(); }

  private:
    struct Box {
        std::int64_t left, top, right, bottom;  // inclusive, may lie off the surface
    };

    void FillBox(Box box, Rgb colour);
    void MarkDirty(Box box);
    void DrawLine(Point from, Point to);
    void PaintStep(int x, int y, std::int64_t step);

    std::array<std::uint32_t, Width * Height> pixels_;
    Rgb brush_ = RgbOf(255, 255, 255);
    Rgb pen_ = RgbOf(0, 0, 0);
    int penWidth_ = 1;
    PenStyle penStyle_ = PenStyle::Solid;
    Point position_{};
    bool penLifted_ = false;
    DirtyRect dirty_{0, 0, Width - 1, Height - 1};
};

}  // namespace morvane
