// Speed of the hot paths of the acquisition: one reply decoded, one sample tick.
#include <benchmark/benchmark.h>

#include <array>

#include "acquisition/board_link.h"
#include "acquisition/sample_tick.h"
#include "plot/plot.h"
#include "plot/raster_canvas.h"
#include "recording/data_file.h"

namespace morvane {
namespace {

// A port that always has the same three reply bytes waiting.
class ReplyPort : public SerialPort {
  public:
    bool Connected() const override { return true; }
    PortResult Write(const std::uint8_t*, std::size_t count) override { return {count, {}}; }
    PortResult Read(std::uint8_t* buffer, std::size_t count) override {
        const std::array<std::uint8_t, 3> reply{0x01, 0xFF, 0x80};
        std::size_t n = 0;
        for (; n < count && n < reply.size(); ++n)
            buffer[n] = reply[n];
        return {n, {}};
    }
};

class NoReadouts : public Readouts {
  public:
    void SetReadout(int, const std::string& text) override { benchmark::DoNotOptimize(text); }
};

class NoBox : public MessageBox {
  public:
    void Show(const std::string&, const std::string&) override {}
};

class FixedClock : public ClockTexts {
  public:
    std::string TimeText() override { return "09:41:27"; }
    std::string DateText() override { return "14/03/2008"; }
};

void DecodeOneReply(benchmark::State& run) {
    AcquisitionState state;
    ReplyAssembler assembler;
    ReplyPort port;
    NoReadouts readouts;
    NoBox box;
    const NumberTexts texts{","};
    for (auto _ : run) {
        ReceiveReply(state, assembler, port, 3, readouts, box, texts);
        if (state.SampleCount[0] > 1000)
            state.SampleCount[0] = 0;
    }
    benchmark::DoNotOptimize(state.SampleSum[0]);
}
BENCHMARK(DecodeOneReply);

void CountToVoltsOnly(benchmark::State& run) {
    std::int32_t count = 0;
    for (auto _ : run) {
        benchmark::DoNotOptimize(CountToVolts(count, 5.0, 0.0));
        count = (count + 977) & 0xFFFFFF;
    }
}
BENCHMARK(CountToVoltsOnly);

// One tick with a reply for every channel, the selected one drawn, no recording.
void OneSampleTick(benchmark::State& run) {
    AcquisitionState state;
    FillInitialHistory(state);
    RasterCanvas canvas;
    ClearPlot(canvas);
    DrawGrid(canvas);
    FixedClock clock;
    const NumberTexts texts{","};
    DataRecorder recorder(state, clock, texts);
    double volts = 0.0;
    for (auto _ : run) {
        for (std::size_t ch = 0; ch < ChannelCount; ++ch) {
            state.SampleSum[ch] = volts;
            state.SampleCount[ch] = 1;
        }
        volts = volts > 5.0 ? 0.0 : volts + 0.01;
        benchmark::DoNotOptimize(SampleTick(state, canvas, recorder));
    }
}
BENCHMARK(OneSampleTick);

}  // namespace
}  // namespace morvane
