// The sample tick.
#include "acquisition/sample_tick.h"

#include "plot/plot.h"

namespace morvane {
namespace {

// The restart point of a wrap or of the half-way column; after a gap the pen stays lifted, so
// that no segment joins a value held over the gap to the first one measured after it.
void RestartTrace(AcquisitionState& state, Canvas& canvas, int x, int previousColumn) {
    if (state.DeviceGap[static_cast<std::size_t>(previousColumn)]) {
        canvas.LiftPen(x);
    } else {
        TraceMoveTo(canvas, x, state.LastY);
    }
}

// Advances the sweep one column, wiping the half that the trace is about to enter.
void AdvanceSweep(AcquisitionState& state, Canvas& canvas) {
    state.SweepX += 1;
    if (state.SweepX > SweepColumns) {
        state.FirstSweep = false;
        ClearLeftHalf(canvas);
        DrawGrid(canvas);
        state.SweepX = 1;
        RestartTrace(state, canvas, 0, SweepColumns);
    }
    if (state.SweepX == HalfSweep) {
        ClearRightHalf(canvas);
        DrawGrid(canvas);
        RestartTrace(state, canvas, HalfSweep - 1, HalfSweep - 1);
    }
}

// The mean of the interval's replies, or the previous column's value held.
void TakeColumnValues(AcquisitionState& state) {
    auto& column = state.History[static_cast<std::size_t>(state.SweepX)];
    const auto& previous =
        state
            .History[static_cast<std::size_t>(state.SweepX == 1 ? SweepColumns : state.SweepX - 1)];
    for (std::size_t ch = 0; ch < ChannelCount; ++ch) {
        if (state.SampleCount[ch] != 0) {
            state.SampleValue[ch] = state.SampleSum[ch] / state.SampleCount[ch];
            column[ch] = state.SampleValue[ch];
            state.MeasuredSinceStart[ch] = true;
        } else {
            column[ch] = previous[ch];
            state.SampleValue[ch] = column[ch];
        }
    }
}

}  // namespace

std::optional<std::string> SampleTick(AcquisitionState& state, Canvas& canvas,
                                      DataRecorder& recorder, bool measuring,
                                      const ClockReading* at) {
    AdvanceSweep(state, canvas);
    SelectTracePen(canvas, state);
    TakeColumnValues(state);
    state.DeviceGap[static_cast<std::size_t>(state.SweepX)] = !measuring;

    const int s = state.SelectedChannel;
    state.LastY = RowOf(state, state.SampleValue[static_cast<std::size_t>(s)], s);
    if (!measuring) {
        canvas.LiftPen(state.SweepX);
    } else if (state.SampleCount[static_cast<std::size_t>(s)] != 0) {
        TraceLineTo(canvas, state.SweepX, state.LastY);
    }

    std::optional<std::string> recordError;
    if (measuring)
        recordError = at != nullptr ? recorder.WriteRecordLine(*at) : recorder.WriteRecordLine();
    state.SampleCount.fill(0);
    state.SampleSum.fill(0.0);
    return recordError;
}

}  // namespace morvane
