// Plot operations: clearing, grid, trace pen, volts to rows, and the full redraw from History.
#include "plot/plot.h"

#include <climits>

namespace morvane {
namespace {

constexpr int GridPitch = 40;
constexpr int TracePenWidth = 2;

double HistoryRow(const AcquisitionState& state, int column) {
    const int s = state.SelectedChannel;
    return RowOf(state,
                 state.History[static_cast<std::size_t>(column)][static_cast<std::size_t>(s)], s);
}

bool InGap(const AcquisitionState& state, int column) {
    return state.DeviceGap[static_cast<std::size_t>(column)];
}

// One line per column from the pen's position, LastY following the last point drawn; the pen
// is lifted over the columns of a device gap, as the tick did.
void TraceColumns(Canvas& canvas, AcquisitionState& state, int first, int last) {
    for (int column = first; column <= last; ++column) {
        state.LastY = HistoryRow(state, column);
        if (InGap(state, column)) {
            canvas.LiftPen(column);
        } else {
            TraceLineTo(canvas, column, state.LastY);
        }
    }
}

void FillWhite(Canvas& canvas, int left, int right) {
    canvas.SetBrushColour(White);
    canvas.FillRect(left, 0, right, PlotHeight);
}

}  // namespace

const std::array<Rgb, ChannelCount> ChannelColour = {
    RgbOf(255, 0, 0),    // red
    RgbOf(0, 0, 0),      // black
    RgbOf(0, 0, 255),    // blue
    RgbOf(255, 0, 255),  // fuchsia
    RgbOf(0, 128, 0),    // green, the grid's colour
    RgbOf(128, 0, 128),  // purple
    RgbOf(0, 0, 128),    // navy
};

void ClearPlot(Canvas& canvas) {
    FillWhite(canvas, 0, SweepColumns);
}
void ClearLeftHalf(Canvas& canvas) {
    FillWhite(canvas, 0, HalfSweep);
}
void ClearRightHalf(Canvas& canvas) {
    FillWhite(canvas, HalfSweep, SweepColumns);
}

// The fills stop short of column 480 and row 320; these lines are what repaints them.
void DrawGrid(Canvas& canvas) {
    canvas.SetPenColour(GridGreen);
    canvas.SetPenWidth(1);
    canvas.SetPenStyle(PenStyle::Dot);
    for (int y = 0; y <= PlotHeight; y += GridPitch) {
        canvas.MoveTo(0, y);
        canvas.LineTo(SweepColumns, y);
    }
    for (int x = 0; x <= SweepColumns; x += GridPitch) {
        canvas.MoveTo(x, 0);
        canvas.LineTo(x, PlotHeight);
    }
}

void ParkPen(Canvas& canvas) {
    canvas.MoveTo(ParkedPen.x, ParkedPen.y);
}

// The style is left as it is: a 2-pixel pen draws solid even when dotted.
void SelectTracePen(Canvas& canvas, const AcquisitionState& state) {
    canvas.SetPenColour(ChannelColour[static_cast<std::size_t>(state.SelectedChannel)]);
    canvas.SetPenWidth(TracePenWidth);
}

double RowOf(const AcquisitionState& state, double v, int ch) {
    const auto c = static_cast<std::size_t>(ch);
    return (v - state.Vmax[c]) * (-PlotHeight) / (state.Vmax[c] - state.Vmin[c]);
}

std::optional<int> TruncateRow(double row) {
    // Written so that NaN fails the test too.
    constexpr double below = static_cast<double>(INT_MIN) - 1.0;
    constexpr double above = static_cast<double>(INT_MAX) + 1.0;
    if (!(row > below && row < above))
        return std::nullopt;
    return static_cast<int>(row);
}

std::optional<int> ToPixelY(const AcquisitionState& state, double v, int ch) {
    return TruncateRow(RowOf(state, v, ch));
}

void TraceMoveTo(Canvas& canvas, int x, double row) {
    if (const auto y = TruncateRow(row)) {
        canvas.MoveTo(x, *y);
    } else {
        canvas.LiftPen(x);
    }
}

// From a lifted pen the canvas only moves.
void TraceLineTo(Canvas& canvas, int x, double row) {
    if (const auto y = TruncateRow(row)) {
        canvas.LineTo(x, *y);
    } else {
        canvas.LiftPen(x);
    }
}

std::vector<ColumnRun> TraceRuns(const AcquisitionState& state) {
    std::vector<ColumnRun> runs;
    if (state.SweepX < HalfSweep && !state.FirstSweep)
        runs.push_back({HalfSweep, SweepColumns});
    runs.push_back({1, state.SweepX});
    return runs;
}

// Each run starts with a move to its first point, so the pen ends on column 1 even when the
// current sweep has no point yet.
void RedrawTrace(Canvas& canvas, AcquisitionState& state) {
    ClearPlot(canvas);
    DrawGrid(canvas);
    SelectTracePen(canvas, state);
    for (const ColumnRun& run : TraceRuns(state)) {
        if (InGap(state, run.first)) {
            canvas.LiftPen(run.first);
        } else {
            TraceMoveTo(canvas, run.first, HistoryRow(state, run.first));
        }
        TraceColumns(canvas, state, run.first, run.last);
    }
}

}  // namespace morvane
