// The viewer on a real data file (MORVANE_VIEW_BENCH_FILE, written by morvane-make-recording):
// reading it on one core and on all, and the columns of a repaint at zooms from the whole file
// to a minute, read back from the file where the pyramid stops. Run it on a month's file and on a
// year's (`morvane-make-recording --days 365`, about 2 GB), the two sizes the goals name.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "recording/data_file.h"
#include "recording/recording_file.h"

namespace {

using namespace morvane::viewer;

// The file mapped once for the reading benchmarks.
std::string_view MappedBenchFile() {
    static std::string_view bytes = [] {
        const char* path = std::getenv("MORVANE_VIEW_BENCH_FILE");
        if (path == nullptr)
            return std::string_view();
        const int fd = ::open(path, O_RDONLY);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size == 0)
            return std::string_view();
        void* at =
            ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        return at == MAP_FAILED ? std::string_view()
                                : std::string_view(static_cast<const char*>(at),
                                                   static_cast<std::size_t>(info.st_size));
    }();
    return bytes;
}

void Read(benchmark::State& state, unsigned threads) {
    const std::string_view bytes = MappedBenchFile();
    if (bytes.empty()) {
        state.SkipWithError("MORVANE_VIEW_BENCH_FILE names no readable data file");
        return;
    }
    ReadOptions options;
    options.threads = threads;
    for (auto _ : state) {
        Recording recording = ReadRecording(bytes, options);
        benchmark::DoNotOptimize(recording.lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}

void BM_ViewerReadOneCore(benchmark::State& state) {
    Read(state, 1);
}
BENCHMARK(BM_ViewerReadOneCore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ViewerReadAllCores(benchmark::State& state) {
    Read(state, 0);
}
BENCHMARK(BM_ViewerReadAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

// The columns of a 1500-pixel plot over the last `span` seconds of the file (0: all of it),
// lines read back with pread as the window does.
void BM_ViewerRepaintColumns(benchmark::State& state) {
    static std::unique_ptr<RecordingFile> file;
    const char* path = std::getenv("MORVANE_VIEW_BENCH_FILE");
    if (path == nullptr) {
        state.SkipWithError("MORVANE_VIEW_BENCH_FILE names no data file");
        return;
    }
    if (!file) {
        file = std::make_unique<RecordingFile>();
        if (file->Open(path)) {
            state.SkipWithError("the data file cannot be opened");
            return;
        }
    }
    const Recording& r = file->Get();
    const auto span = static_cast<double>(state.range(0));
    const double to = static_cast<double>(r.Last()) + 1;
    // Half-way through, so that a short span falls inside the file's lines.
    const double middle = (static_cast<double>(r.First()) + to) / 2;
    const double from = span == 0 ? static_cast<double>(r.First()) : middle - span / 2;
    const double end = span == 0 ? to : middle + span / 2;
    std::vector<Column> columns;
    ChannelStats stats;
    double offset = 0;
    for (auto _ : state) {
        // Each repaint a little further on, as while panning.
        ViewColumns(r, file->Source(), from + offset, end + offset, 1500, columns, stats);
        offset += span == 0 ? 0 : span / 100;
        benchmark::DoNotOptimize(stats.count);
    }
}
BENCHMARK(BM_ViewerRepaintColumns)
    ->Arg(0)
    ->Arg(30 * 86400)
    ->Arg(7 * 86400)
    ->Arg(86400)
    ->Arg(3600)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond);

// A file being followed: its bytes from `base` on, where the last block starts; what comes
// before is never read again.
class TailSource final : public ByteSource {
  public:
    std::uint64_t base = 0;
    std::string tail;
    std::string_view Read(std::uint64_t from, std::uint64_t to, std::string&) override {
        if (from < base || from - base >= tail.size())
            return {};
        const std::uint64_t end = std::min<std::uint64_t>(to - base, tail.size());
        return std::string_view(tail).substr(from - base, end - (from - base));
    }
};

// A block's lines of one day, from `second` on, as the recorder writes them.
std::string BlockOfLines(int second) {
    std::string text;
    char line[128];
    for (std::uint32_t k = 0; k < kBlockLines; ++k) {
        const int s = second + static_cast<int>(k);
        std::snprintf(line, sizeof line,
                      "17/12/2026\t%02d:%02d:%02d\t1,250\t2,500\t0,125\t4,875\t3,000\t0,000\t"
                      "5,000\r\n",
                      s / 3600, s / 60 % 60, s % 60);
        text += line;
    }
    return text;
}

// The resident anonymous memory of the process, in MB.
double RssAnonMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        double kilobytes = 0;
        if (key == "RssAnon:" && status >> kilobytes)
            return kilobytes / 1024;
    }
    return 0;
}

// Following a year's file at one line a second: an index of a year's blocks, and a new block of
// lines arriving at each iteration, read as the window's follow reads it.
void BM_ViewerFollowYearFile(benchmark::State& state) {
    constexpr std::size_t kYearBlocks = 365 * 86400 / kBlockLines;
    std::string first(morvane::DataFileHeader());
    first += BlockOfLines(0);
    Recording recording = ReadRecording(first);
    // The year before the day being written: blocks a day earlier, laid as the reader lays them,
    // in an index exactly as large as the first reading leaves it.
    Block earlier = recording.blocks.front();
    earlier.summary.first -= 86400;
    earlier.summary.last -= 86400;
    Blocks year;
    year.reserve(kYearBlocks);
    year.assign(kYearBlocks - 1, earlier);
    year.push_back(recording.blocks.front());
    recording.blocks.swap(year);
    Blocks().swap(year);
    BuildPyramid(recording, 0);
    TailSource source;
    source.base = recording.blocks.back().offset;
    source.tail = first.substr(source.base);
    int second = static_cast<int>(kBlockLines);
    for (auto _ : state) {
        source.tail += BlockOfLines(second % 86000);
        second += static_cast<int>(kBlockLines);
        ExtendRecording(recording, source, source.base + source.tail.size());
        benchmark::DoNotOptimize(recording.blocks.size());
        // Only the last block is read again: the tail before it is dropped, as the file's start
        // is never read again either.
        const std::uint64_t lastOffset = recording.blocks.back().offset;
        source.tail.erase(0, lastOffset - source.base);
        source.base = lastOffset;
    }
    state.counters["blocks"] = static_cast<double>(recording.blocks.size());
    state.counters["RssAnon_MB"] = RssAnonMegabytes();
}
BENCHMARK(BM_ViewerFollowYearFile)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
