// The drawing surface of the plot: brush, pen and current position, fills and lines.
#pragma once

#include <cstdint>

namespace morvane {

using Rgb = std::uint32_t;  // 0x00RRGGBB

inline constexpr Rgb RgbOf(int r, int g, int b) {
    return static_cast<Rgb>((r << 16) | (g << 8) | b);
}

enum class PenStyle { Solid, Dot };

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(Point, Point) = default;
};

// Canvas rules the plot relies on:
// - FillRect covers columns left..right-1 of rows top..bottom-1, in the brush colour;
// - pen colour, width and style are kept until changed; a pen wider than 1 pixel draws solid;
// - MoveTo takes any integer coordinates and draws nothing;
// - LineTo draws from the current position to (x, y), clipped to the surface, excluding the
//   end point for a 1-pixel pen; the gaps of a dotted pen are painted in the brush colour;
//   (x, y) becomes the current position;
// - LiftPen(x) puts the pen in column x at no row at all, which is where a trace point too far
//   for an int lies: the next LineTo only moves the pen there, drawing nothing. PenLifted()
//   tells so until the next MoveTo or LineTo; meanwhile Position() gives (x, 0).
class Canvas {
  public:
    virtual ~Canvas() = default;
    virtual void SetBrushColour(Rgb colour) = 0;
    virtual void SetPenColour(Rgb colour) = 0;
    virtual void SetPenWidth(int width) = 0;
    virtual void SetPenStyle(PenStyle style) = 0;
    virtual void FillRect(int left, int top, int right, int bottom) = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
    virtual void LiftPen(int x) = 0;
    virtual bool PenLifted() const = 0;
    virtual Point Position() const = 0;
};

}  // namespace morvane
