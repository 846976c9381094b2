// Endurance of the acquisition core: a million sample ticks, each after a poll cycle of seven
// requests and replies, with the cost of a tick and the memory compared at both ends.
//
// (A day of record lines written and read back complete is a test of the data file.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <string>

#include "acquisition/board_link.h"
#include "acquisition/sample_tick.h"
#include "plot/raster_canvas.h"
#include "recording/data_file.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kTicks = 1'000'000;
constexpr long kWindow = 1'000;  // ticks compared at each end

// The board at the far end of a loop-back line: each request byte is answered at once with a
// three-byte count that drifts slowly with the channel and the number of requests.
class LoopbackBoard : public SerialPort {
  public:
    bool Connected() const override { return true; }

    PortResult Write(const std::uint8_t* data, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i)
            Answer(data[i]);
        return {count, std::nullopt};
    }

    PortResult Read(std::uint8_t* buffer, std::size_t count) override {
        std::size_t n = 0;
        for (; n < count && !queued_.empty(); ++n) {
            buffer[n] = queued_.front();
            queued_.pop_front();
        }
        return {n, std::nullopt};
    }

    int Waiting() const { return static_cast<int>(queued_.size()); }

  private:
    void Answer(std::uint8_t channel) {
        ++requests_;
        const double phase = 0.001 * static_cast<double>(requests_) + channel;
        const auto count = static_cast<std::int32_t>(130000.0 + 120000.0 * std::sin(phase));
        queued_.push_back(static_cast<std::uint8_t>(count >> 16));
        queued_.push_back(static_cast<std::uint8_t>(count >> 8));
        queued_.push_back(static_cast<std::uint8_t>(count));
    }

    std::deque<std::uint8_t> queued_;
    long requests_ = 0;
};

class SilentReadouts : public Readouts {
  public:
    void SetReadout(int, const std::string& text) override { benchmark::DoNotOptimize(text); }
};

class NoBox : public MessageBox {
  public:
    void Show(const std::string&, const std::string&) override {}
};

class NoClock : public ClockTexts {
  public:
    std::string TimeText() override { return "12:00:00"; }
    std::string DateText() override { return "14/03/2008"; }
};

long ResidentKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// The core as the window drives it: Timer2's seven polls, each reply's receive event, and
// Timer3's tick.
struct Acquisition {
    AcquisitionState state;
    ReplyAssembler assembler;
    LoopbackBoard board;
    SilentReadouts readouts;
    NoBox box;
    NoClock clock;
    NumberTexts texts;
    RasterCanvas canvas;
    DataRecorder recorder{state, clock, texts};

    Acquisition() { FillInitialHistory(state); }

    void PollCycleAndTick() {
        for (int poll = 0; poll < ChannelCount; ++poll) {
            PollBoard(state, assembler, board);
            ReceiveReply(state, assembler, board, board.Waiting(), readouts, box, texts);
        }
        auto failure = SampleTick(state, canvas, recorder);
        benchmark::DoNotOptimize(failure);
    }
};

double NanosecondsPerTick(Clock::duration elapsed) {
    return std::chrono::duration<double, std::nano>(elapsed).count() / kWindow;
}

void BM_MillionTicks(benchmark::State& bench) {
    for (auto _ : bench) {
        Acquisition acquisition;
        Clock::duration first{}, last{};
        long residentAfterFirst = 0;
        for (long tick = 0; tick < kTicks; ++tick) {
            const bool timed = tick < kWindow || tick >= kTicks - kWindow;
            const auto start = timed ? Clock::now() : Clock::time_point{};
            acquisition.PollCycleAndTick();
            if (tick < kWindow)
                first += Clock::now() - start;
            if (tick >= kTicks - kWindow)
                last += Clock::now() - start;
            if (tick == kWindow - 1)
                residentAfterFirst = ResidentKib();
        }
        const long residentAtEnd = ResidentKib();
        bench.counters["first_1000_ns_per_tick"] = NanosecondsPerTick(first);
        bench.counters["last_1000_ns_per_tick"] = NanosecondsPerTick(last);
        bench.counters["tick_cost_last_over_first"] =
            NanosecondsPerTick(last) / NanosecondsPerTick(first);
        bench.counters["rss_after_first_1000_kib"] = static_cast<double>(residentAfterFirst);
        bench.counters["rss_at_end_kib"] = static_cast<double>(residentAtEnd);
        bench.counters["rss_growth_kib"] = static_cast<double>(residentAtEnd - residentAfterFirst);
        bench.counters["sweep_column_at_end"] = acquisition.state.SweepX;
    }
}
BENCHMARK(BM_MillionTicks)->Iterations(1)->Unit(benchmark::kSecond);

// One poll cycle and its tick, for tracking the steady cost.
void BM_PollCycleAndTick(benchmark::State& bench) {
    Acquisition acquisition;
    for (auto _ : bench)
        acquisition.PollCycleAndTick();
}
BENCHMARK(BM_PollCycleAndTick);

}  // namespace
}  // namespace morvane
