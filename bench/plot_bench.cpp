// Cost of a full trace redraw: the clear, the grid and 480 segments on the real raster.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "plot/plot.h"
#include "plot/raster_canvas.h"

namespace morvane {
namespace {

enum Waveform { Flat, Sine, FullSwing };

// Flat is the start-up history; FullSwing jumps from the top to the bottom of the plot at every
// column, the most pixels a redraw can have to paint.
void FillHistory(AcquisitionState& state, Waveform waveform) {
    FillInitialHistory(state);
    for (int k = 1; k <= SweepColumns; ++k) {
        double& v = state.History[static_cast<std::size_t>(k)][0];
        if (waveform == Sine)
            v = 2.5 + 2.4 * std::sin(k * 2 * std::numbers::pi / 120);
        if (waveform == FullSwing)
            v = k % 2 == 0 ? 0.0 : 5.0;
    }
}

void RedrawTraceOnAFullHistory(benchmark::State& bench) {
    AcquisitionState state;
    FillHistory(state, static_cast<Waveform>(bench.range(0)));
    state.SweepX = SweepColumns;
    state.FirstSweep = false;
    RasterCanvas canvas;
    for (auto _ : bench) {
        RedrawTrace(canvas, state);
        benchmark::DoNotOptimize(canvas.Bits());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(RedrawTraceOnAFullHistory)
    ->ArgName("waveform")
    ->Arg(Flat)
    ->Arg(Sine)
    ->Arg(FullSwing)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvane
