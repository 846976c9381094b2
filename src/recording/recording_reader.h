// A data file read back whole: blocks of lines with their minimum and maximum, a pyramid of
// them for any zoom, and the lines themselves read again from the file when the view needs them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recording/large_buffer.h"
#include "recording/recording_line.h"

namespace morvane::viewer {

// What a span of lines holds: its first and last time on the view's time line (seconds), and
// per channel its minimum, maximum, first and last value and the sum of its values.
struct Summary {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::uint64_t lines = 0;
    ChannelArray min{};
    ChannelArray max{};
    ChannelArray firstValue{};
    ChannelArray lastValue{};
    std::array<std::int64_t, kChannels> sum{};

    void Add(std::int64_t time, const ChannelArray& values);
    void Add(const Summary& other);
};

// Called for every line read: inline, so that the seven channels are taken at once.
inline void Summary::Add(std::int64_t time, const ChannelArray& values) {
    if (lines++ == 0) {
        first = time;
        min = values;
        max = values;
        firstValue = values;
    }
    last = time;
    lastValue = values;
    for (std::size_t c = 0; c < kChannels; ++c) {
        min[c] = std::min(min[c], values[c]);
        max[c] = std::max(max[c], values[c]);
        sum[c] += values[c];
    }
}

// Up to kBlockLines consecutive readable lines of one date whose times never go back nor leap
// forward by more than kLongestStepInBlock: where they are in the file, and the day they belong
// to.
struct Block {
    Summary summary;
    std::uint64_t offset = 0;  // first byte of the first line
    std::uint64_t end = 0;     // just past the last line's LF
    DateKey date;
    std::int32_t firstSecond = 0;
    std::int32_t lastSecond = 0;
    std::int64_t base = 0;         // the view's time of this date's midnight
    std::uint64_t lineNumber = 0;  // of its first line in the file (1: first header line)
    // Lines of the block written before one of their channels first answered: read back, but
    // left out of its summary, whose minimum, maximum and mean are of measured values only.
    std::uint32_t unmeasuredLines = 0;
};

// A file's blocks: a year's take some 120 MB, in mappings of their own.
using Blocks = std::vector<Block, LargeBufferAllocator<Block>>;

inline constexpr std::uint32_t kBlockLines = 64;
// A leap this long may be a zone's clocks put forward (half an hour at the least), which the
// time line lays apart from the lines before it: it starts a block of its own.
inline constexpr std::int32_t kLongestStepInBlock = 1800;
inline constexpr std::size_t kFanOut = 16;

// Why the file's dates and the view's time line part or meet again at a place.
enum class TimeChangeKind : std::uint8_t {
    ClockBack,    // a line dated before the one before it (a clock set back, a clock at 1970)
    HourBack,     // the zone's clocks went back an hour: the hour that comes twice
    HourForward,  // the zone's clocks went forward: the hour skipped holds no line to miss
    OwnDates,     // after lines dated back, a line dated after every line before it
};

// A place where the file's dates stop following the view's time line one for one.
struct TimeChange {
    std::int64_t at = 0;     // the view's time of the first line after it
    std::int64_t shift = 0;  // added to the file's times from there on
    TimeChangeKind kind = TimeChangeKind::ClockBack;
    std::uint64_t lineNumber = 0;  // of that line in the file (1: first header line)
    std::int64_t step = 0;         // the file's dates from the line before to it, seconds
};

// Where the file's bytes are read. The first reading maps the file; afterwards lines are read
// again with pread, which a file cut short under the viewer cannot turn into a crash.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // The bytes [from, to); fewer when the file no longer has them.
    virtual std::string_view Read(std::uint64_t from, std::uint64_t to, std::string& buffer) = 0;
};

class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::string_view Read(std::uint64_t from, std::uint64_t to, std::string& buffer) override;

  private:
    std::string_view bytes_;
};

enum class FileState {
    Readable,    // the header and at least one readable line
    Empty,       // 0 bytes
    HeaderOnly,  // the header and no readable line yet
    NotDataFile  // no Morvane header
};

struct Recording {
    FileState state = FileState::Empty;
    std::string mark;  // the decimal mark of the values
    DayOrder order = DayOrder::DayMonth;
    bool orderFromFile = false;  // false: every date read the same both ways
    Blocks blocks;
    // levels[0][j] summarises blocks kFanOut*j onwards; each next level kFanOut of the one below.
    std::vector<std::vector<Summary>> levels;
    // In file order; each stretch after one holds its lines till the next.
    std::vector<TimeChange> timeChanges;
    std::uint64_t lines = 0;         // readable lines
    std::uint64_t badLines = 0;      // lines skipped: wrong field count, unreadable value
    std::uint64_t firstBadLine = 0;  // its line number in the file (1 is the first header line)
    std::uint64_t fileLines = 0;     // whole lines in the file, header included
    std::uint64_t wholeEnd = 0;      // just past the last whole line
    std::uint64_t size = 0;          // bytes seen
    bool tornLastLine = false;       // bytes after the last line end
    bool nulBytes = false;
    bool cutWhileRead = false;  // the file lost its end while it was first read
    std::int64_t period = 1;    // the usual seconds between two lines

    std::int64_t First() const { return blocks.empty() ? 0 : blocks.front().summary.first; }
    std::int64_t Last() const { return blocks.empty() ? 0 : blocks.back().summary.last; }
    // The file's own time of a time on the view's line (they differ after a time change).
    std::int64_t FileTime(std::int64_t viewTime) const;
    // The change in force at a time of the view's line; none before the first.
    const TimeChange* ChangeAt(std::int64_t viewTime) const;
    // True when a line at `viewTime` is the second pass of an hour the zone's clocks gave twice.
    bool InRepeatedHour(std::int64_t viewTime) const;
    // Lines further apart than twice the usual period are drawn with a gap between them.
    std::int64_t GapAbove() const { return 2 * period; }
};

struct ReadOptions {
    unsigned threads = 0;                            // 0: every core
    DayOrder preferredOrder = DayOrder::DayMonth;    // when the file cannot tell
    std::atomic<std::uint64_t>* progress = nullptr;  // bytes read so far
    std::function<void()> mapped;  // when set, called once the file is mapped, before reading it
};

// Reads a whole data file held in memory (a mapping of the file).
Recording ReadRecording(std::string_view bytes, const ReadOptions& options = {});

// Reads what a growing file added since `recording` was read; the file now has `size` bytes.
void ExtendRecording(Recording& recording, ByteSource& source, std::uint64_t size);

// Lays the lines read again with their dates read in `order`, as the operator chose it.
void SetDayOrder(Recording& recording, DayOrder order);

// One readable line of a block read again: the view's time, the file's date and time texts and
// its values.
struct LineRead {
    std::int64_t time = 0;
    std::string_view date;
    std::string_view timeText;
    const ChannelArray* values = nullptr;
    std::uint8_t measured = kAllMeasured;  // bit c clear: channel c had no value yet
};

// Calls `each` for every readable line of blocks [firstBlock, lastBlock], in file order.
void ReadLinesBack(const Recording& recording, ByteSource& source, std::size_t firstBlock,
                   std::size_t lastBlock, const std::function<void(const LineRead&)>& each);

// The first block whose last time is at or after `time`.
std::size_t BlockAtOrAfter(const Recording& recording, std::int64_t time);

// One pixel column of the view: what the lines it covers hold.
struct Column {
    bool has = false;
    Summary summary;
};

struct ChannelStats {
    std::uint64_t count = 0;
    ChannelArray min{};
    ChannelArray max{};
    std::array<std::int64_t, kChannels> sum{};
};

// The `width` columns of the view's times [from, to): a column gets the summaries of the
// pyramid that fall wholly inside it, and lines read back where a block spans several columns;
// `stats` gets every line in [from, to).
void ViewColumns(const Recording& recording, ByteSource& source, double from, double to, int width,
                 std::vector<Column>& columns, ChannelStats& stats);

// Builds the levels above the blocks again from block `changedFrom` on.
void BuildPyramid(Recording& recording, std::size_t changedFrom);

}  // namespace morvane::viewer
