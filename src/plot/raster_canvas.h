// A 481 x 321 raster of 32-bit pixels (0xFFRRGGBB) with the canvas rules drawn exactly.
#pragma once

#include <array>
#include <cstdint>

#include "plot/canvas.h"

namespace morvane {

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
    Point Position() const override;

    // The colour at (x, y), without the alpha byte.
    Rgb PixelAt(int x, int y) const;
    // Row-major pixels, 4 bytes each, for a QImage of Format_RGB32 to wrap.
    const std::uint32_t* Bits() const { return pixels_.data(); }
    std::uint32_t* Bits() { return pixels_.data(); }

private:
    std::array<std::uint32_t, Width * Height> pixels_;
    // pen, brush and position: the implementer's
};

}  // namespace morvane
