// Cost of one record line: synced to the disk, and on tmpfs where the sync costs nothing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "recording/data_file.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// A new second at every read, so that every call writes its line.
class CountingClock : public ClockTexts {
  public:
    std::string TimeText() override {
        char text[16];
        const int s = next_++;
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600 % 24, s / 60 % 60, s % 60);
        return text;
    }
    std::string DateText() override { return "14/03/2008"; }

  private:
    int next_ = 0;
};

void RecordLine(benchmark::State& bench, const fs::path& parent) {
    if (!fs::is_directory(parent)) {
        bench.SkipWithError("folder missing");
        return;
    }
    std::string pattern = (parent / "morvane-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(pattern.data());
    AcquisitionState state;
    state.SampleValue = {2.5, 0.0, 4.998, 1.237, 3.75, 0.012, 5.0};
    state.MeasuredSinceStart.fill(true);  // a line of values, as a running board gives
    CountingClock clock;
    NumberTexts texts;
    DataRecorder recorder(state, clock, texts);
    if (recorder.StartRecording((dir / "mesures.txt").string())) {
        bench.SkipWithError("cannot record");
    } else {
        for (auto _ : bench) {
            auto failure = recorder.WriteRecordLine();
            benchmark::DoNotOptimize(failure);
        }
        recorder.StopRecording();
    }
    fs::remove_all(dir);
}

BENCHMARK_CAPTURE(RecordLine, disk_synced, fs::temp_directory_path());
BENCHMARK_CAPTURE(RecordLine, tmpfs, fs::path("/dev/shm"));

}  // namespace
}  // namespace morvane
