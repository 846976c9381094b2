// Plot operations on the sweep surface: clearing, grid, pen, row mapping and the full redraw.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "acquisition/acquisition_state.h"
#include "plot/canvas.h"

namespace morvane {

inline constexpr int PlotWidthPixels = SweepColumns + 1;  // 481
inline constexpr int PlotHeightPixels = PlotHeight + 1;   // 321
inline constexpr Rgb White = RgbOf(255, 255, 255);
inline constexpr Rgb GridGreen = RgbOf(0, 128, 0);
inline constexpr Point ParkedPen{-1000, 160};

extern const std::array<Rgb, ChannelCount> ChannelColour;

void ClearPlot(Canvas& canvas);
void ClearLeftHalf(Canvas& canvas);
void ClearRightHalf(Canvas& canvas);
void DrawGrid(Canvas& canvas);
void ParkPen(Canvas& canvas);
void SelectTracePen(Canvas& canvas, const AcquisitionState& state);

// The untruncated row of v on channel ch's scale: (v - Vmax) x (-320) / (Vmax - Vmin).
double RowOf(const AcquisitionState& state, double v, int ch);
// A row truncated toward zero; none for a row beyond the integer range, or NaN.
std::optional<int> TruncateRow(double row);
// RowOf, truncated.
std::optional<int> ToPixelY(const AcquisitionState& state, double v, int ch);

// Trace moves and lines by untruncated row. A point with no integer row lifts the pen in its
// column: neither the segment to it nor the one from it is drawn.
void TraceMoveTo(Canvas& canvas, int x, double row);
void TraceLineTo(Canvas& canvas, int x, double row);

// A run of History columns joined column after column; empty when last < first.
struct ColumnRun {
    int first = 1;
    int last = 0;
    friend bool operator==(ColumnRun, ColumnRun) = default;
};

// The runs of columns the plot shows of the selected channel, in drawing order: before column
// 240, the right half of the previous sweep (unless there has been none since the sweep
// restarted), then always the current sweep from column 1 to SweepX. From column 240 on the tick
// has wiped the right half. RedrawTrace and the graph pictures both follow it.
std::vector<ColumnRun> TraceRuns(const AcquisitionState& state);

// Clear, grid and the selected channel's trace from History, the pen lifted over device gaps;
// leaves the pen on the last point and LastY on its untruncated row.
void RedrawTrace(Canvas& canvas, AcquisitionState& state);

}  // namespace morvane
