// Fuzz target: the viewer's reader of data files.
//
// The input follows the data file's header, so that the line parser, the blocks and the pyramid
// are reached at once. Whatever the bytes, the reader must not crash, every readable line must
// be found again by reading the blocks back, and the view's columns must hold all those whose
// seven channels have a value (a channel not measured yet keeps its line out of the figures).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "recording/data_file.h"
#include "recording/recording_reader.h"

namespace {

using namespace morvane::viewer;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte says whether the header is put first and how many threads read.
    if (size == 0)
        return 0;
    const bool withHeader = (data[0] & 1) == 0;
    std::string bytes = withHeader ? std::string(morvane::DataFileHeader()) : std::string();
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);

    ReadOptions options;
    options.threads = 1 + (data[0] >> 1) % 3;
    const Recording recording = ReadRecording(bytes, options);
    MemorySource source(bytes);

    std::uint64_t linesBack = 0;
    std::uint64_t wholeLines = 0;
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    if (!recording.blocks.empty()) {
        ReadLinesBack(recording, source, 0, recording.blocks.size() - 1, [&](const LineRead& line) {
            ++linesBack;
            wholeLines += line.measured == kAllMeasured ? 1 : 0;
            if (line.time < previous)
                Fail("times go back in the view");
            previous = line.time;
        });
    }
    if (linesBack != recording.lines)
        Fail("the blocks do not read back the lines counted");

    if (!recording.blocks.empty()) {
        std::vector<Column> columns;
        ChannelStats stats;
        ViewColumns(recording, source, static_cast<double>(recording.First()),
                    static_cast<double>(recording.Last()) + 1.0, 97, columns, stats);
        if (stats.count != wholeLines)
            Fail("the view's columns do not hold every line of seven values");
    }
    return 0;
}
