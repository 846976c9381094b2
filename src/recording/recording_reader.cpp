// Reading a data file back: the header checked, chunks of lines parsed on every core into blocks,
// the dates' order worked out over the whole file, times laid on one line, the pyramid built.
#include "recording/recording_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "recording/data_file_kind.h"
#include "recording/local_time.h"

namespace morvane::viewer {
namespace {

constexpr std::uint64_t kNoLine = std::numeric_limits<std::uint64_t>::max();
constexpr int kHeaderLines = 8;
constexpr std::uint64_t kProgressStep = 1 << 20;
// Steps between lines up to an hour are counted to find the file's usual period.
constexpr std::size_t kLongestPeriod = 3600;

constexpr std::size_t kDayOrders = 3;
constexpr DayOrder kAllOrders[kDayOrders] = {DayOrder::DayMonth, DayOrder::MonthDay,
                                             DayOrder::YearMonthDay};

// A recording moves on a day at a time: the readings of its dates that make `before` and `after`
// one day apart get a vote each.
void VoteNextDay(DateKey before, DateKey after, std::array<std::uint64_t, kDayOrders>& votes) {
    if (before.MonthAt() != 0 || after.MonthAt() != 0)
        return;
    for (std::size_t o = 0; o < kDayOrders; ++o) {
        const DayOrder order = kAllOrders[o];
        if (ValidIn(before, order) && ValidIn(after, order) &&
            DayOf(after, order) - DayOf(before, order) == 1)
            ++votes[o];
    }
}

struct ChunkResult {
    Blocks blocks;
    std::uint64_t lines = 0;
    std::uint64_t bad = 0;
    std::uint64_t firstBad = kNoLine;  // line index within the chunk
    std::uint64_t fileLines = 0;
    int maxFirst = 0;  // of dates whose order the file must tell
    int maxSecond = 0;
    // Per reading of the dates (DayOrder's values), how many changes of date it makes one day.
    std::array<std::uint64_t, kDayOrders> nextDayVotes{};
    bool nul = false;
    std::vector<std::uint32_t> steps = std::vector<std::uint32_t>(kLongestPeriod + 1);
};

// Four 32-bit lanes, which every x86-64 processor compares and adds at once.
using Lanes = Millivolts __attribute__((vector_size(16)));
using Row = std::array<Millivolts, 8>;

Row RowOf(const Lanes (&halves)[2]) {
    Row row;
    std::memcpy(row.data(), halves, sizeof row);
    return row;
}

// The values of the lines of the block being filled, a row of two times four lanes for each (the
// last one zero), so that closing the block takes their minimum, maximum and sum over whole rows
// rather than line by line and channel by channel.
class BlockRows {
  public:
    std::uint32_t Count() const { return count_; }
    void Clear() { count_ = 0; }
    void Add(const ChannelArray& values) {
        static_assert(sizeof values < sizeof rows_[0]);
        std::memcpy(rows_[count_++], values.data(), sizeof values);
    }
    // The block's summary, its times on the day's seconds; at least one line was added.
    void Summarise(std::int32_t firstSecond, std::int32_t lastSecond, Summary& s) const;

  private:
    // The rows' minimum, maximum and sum taken in 16-bit lanes, eight at a time (x86-64 has no
    // 32-bit minimum before SSE4.1): false, with nothing set, when a value does not fit.
    bool SummariseSmall(Summary& s) const;
    void SummariseAny(Summary& s) const;

    Lanes rows_[kBlockLines][2] = {};
    std::uint32_t count_ = 0;
};

void BlockRows::Summarise(std::int32_t firstSecond, std::int32_t lastSecond, Summary& s) const {
    s = Summary{};
    s.first = firstSecond;
    s.last = lastSecond;
    s.lines = count_;
    if (count_ == 0)
        return;
    std::copy_n(RowOf(rows_[0]).begin(), kChannels, s.firstValue.begin());
    std::copy_n(RowOf(rows_[count_ - 1]).begin(), kChannels, s.lastValue.begin());
    if (!SummariseSmall(s))
        SummariseAny(s);
}

bool BlockRows::SummariseSmall([[maybe_unused]] Summary& s) const {
#if defined(__SSE2__)
    constexpr std::int16_t kLeast = std::numeric_limits<std::int16_t>::min();
    constexpr std::int16_t kMost = std::numeric_limits<std::int16_t>::max();
    __m128i low = _mm_set1_epi16(kMost);
    __m128i high = _mm_set1_epi16(kLeast);
    __m128i sum[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    for (std::size_t r = 0; r < count_; ++r) {
        const auto a = reinterpret_cast<__m128i>(rows_[r][0]);
        const auto b = reinterpret_cast<__m128i>(rows_[r][1]);
        // A value beyond 16 bits becomes the least or the most, which the check below refuses.
        const __m128i v = _mm_packs_epi32(a, b);
        low = _mm_min_epi16(low, v);
        high = _mm_max_epi16(high, v);
        // Wrapping sums, used only when every value fits in 16 bits: 64 of them cannot overflow.
        sum[0] = _mm_add_epi32(sum[0], a);
        sum[1] = _mm_add_epi32(sum[1], b);
    }
    const __m128i extreme = _mm_or_si128(_mm_cmpeq_epi16(low, _mm_set1_epi16(kLeast)),
                                         _mm_cmpeq_epi16(high, _mm_set1_epi16(kMost)));
    if (_mm_movemask_epi8(extreme) != 0)
        return false;
    std::int16_t min[8];
    std::int16_t max[8];
    Millivolts sums[8];
    std::memcpy(min, &low, sizeof min);
    std::memcpy(max, &high, sizeof max);
    std::memcpy(sums, sum, sizeof sums);
    std::copy_n(min, kChannels, s.min.begin());
    std::copy_n(max, kChannels, s.max.begin());
    std::copy_n(sums, kChannels, s.sum.begin());
    return true;
#else
    return false;
#endif
}

void BlockRows::SummariseAny(Summary& s) const {
    Lanes low[2] = {rows_[0][0], rows_[0][1]};
    Lanes high[2] = {rows_[0][0], rows_[0][1]};
    for (std::size_t r = 1; r < count_; ++r) {
        for (std::size_t h = 0; h < 2; ++h) {
            const Lanes v = rows_[r][h];
            low[h] = v < low[h] ? v : low[h];
            high[h] = v > high[h] ? v : high[h];
        }
    }
    std::copy_n(RowOf(low).begin(), kChannels, s.min.begin());
    std::copy_n(RowOf(high).begin(), kChannels, s.max.begin());
    s.sum = {};
    for (std::size_t r = 0; r < count_; ++r) {
        const Row row = RowOf(rows_[r]);
        for (std::size_t c = 0; c < kChannels; ++c)
            s.sum[c] += row[c];
    }
}

// Parses the whole lines of bytes [from, to); `to` is just past a LF.
void ParseChunk(std::string_view bytes, std::size_t from, std::size_t to, std::string_view mark,
                ChunkResult& out, std::atomic<std::uint64_t>* progress) {
    const std::string_view chunk = bytes.substr(0, to);
    // Room for the blocks of lines of 48 bytes or more (the usual ones have over 55), so that the
    // vector seldom grows and copies; the pages not filled are never touched.
    constexpr std::size_t kShortLine = 48;
    out.blocks.reserve(out.blocks.size() + (to - from) / (kShortLine * kBlockLines) + 1);
    LineReader reader(mark);
    ParsedLine parsed;
    // The block being filled has its lines' values kept here, out of the vector, and summarised
    // when it closes.
    Block* block = nullptr;
    BlockRows rows;
    std::int32_t lastSecond = 0;
    auto closeBlock = [&](std::size_t end) {
        if (block == nullptr)
            return;
        rows.Summarise(block->firstSecond, lastSecond, block->summary);
        block->lastSecond = lastSecond;
        block->end = end;
    };
    std::size_t pos = from;
    std::size_t blockEnd = from;
    std::size_t reported = from;
    std::string_view line;
    // Counted here rather than in `out`, which the calls in the loop would make the compiler
    // write back at every line.
    std::uint64_t fileLines = out.fileLines;
    const std::uint64_t badBefore = out.bad;
    std::uint32_t* const steps = out.steps.data();
    // The line just read, up to `pos`, added to the block; `whole`: all seven values given.
    auto take = [&](bool whole) {
        ++steps[std::min<std::size_t>(static_cast<std::size_t>(parsed.secondOfDay - lastSecond),
                                      kLongestPeriod)];
        lastSecond = parsed.secondOfDay;
        blockEnd = pos;
        if (whole)
            rows.Add(parsed.values);
        else
            ++block->unmeasuredLines;
    };
    while (pos < to) {
        const std::size_t lineStart = pos;
        const LineResult result = reader.Next(chunk, pos, line, parsed);
        const std::uint64_t index = fileLines++;
        if (result != LineResult::Read) {
            if (out.bad++ == 0)
                out.firstBad = index;
            if (std::memchr(line.data(), 0, line.size()) != nullptr)
                out.nul = true;
            continue;
        }
        if (block == nullptr || rows.Count() == kBlockLines || !(parsed.date == block->date) ||
            parsed.secondOfDay < lastSecond ||
            parsed.secondOfDay - lastSecond > kLongestStepInBlock) {
            closeBlock(blockEnd);
            if (block != nullptr && !(parsed.date == block->date))
                VoteNextDay(block->date, parsed.date, out.nextDayVotes);
            block = &out.blocks.emplace_back();
            block->offset = lineStart;
            block->date = parsed.date;
            block->firstSecond = parsed.secondOfDay;
            block->lineNumber = index;
            rows.Clear();
            lastSecond = 0;
            if (parsed.date.MonthAt() == 0) {
                out.maxFirst = std::max(out.maxFirst, parsed.date.First());
                out.maxSecond = std::max(out.maxSecond, parsed.date.Second());
            }
            // Told once a block rather than once a line.
            if (progress != nullptr && lineStart - reported >= kProgressStep) {
                progress->fetch_add(lineStart - reported, std::memory_order_relaxed);
                reported = lineStart;
            }
        }
        take(parsed.measured == kAllMeasured);
        // The lines after it in the same block, as long as they have the usual form, read
        // straight on; any other, and the first of the next block, goes round the loop again.
        while (rows.Count() < kBlockLines) {
            const char* next = reader.NextUsual(chunk.data() + pos, chunk.data() + to, parsed);
            if (next == nullptr || !(parsed.date == block->date) ||
                parsed.secondOfDay < lastSecond ||
                parsed.secondOfDay - lastSecond > kLongestStepInBlock)
                break;
            ++fileLines;
            pos = static_cast<std::size_t>(next - chunk.data());
            take(true);  // a usual line
        }
    }
    closeBlock(blockEnd);
    out.lines += fileLines - out.fileLines - (out.bad - badBefore);
    out.fileLines = fileLines;
    if (progress != nullptr)
        progress->fetch_add(to - reported, std::memory_order_relaxed);
}

// The chunks' limits: about `count` pieces, each ending just past a LF.
std::vector<std::size_t> ChunkLimits(std::string_view bytes, std::size_t from, std::size_t to,
                                     std::size_t count) {
    std::vector<std::size_t> limits{from};
    const std::size_t step =
        std::max<std::size_t>((to - from) / std::max<std::size_t>(count, 1), 1 << 16);
    std::size_t at = from;
    while (to - at > step) {
        const void* nl = std::memchr(bytes.data() + at + step, '\n', to - at - step);
        if (nl == nullptr)
            break;
        at = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) + 1;
        limits.push_back(at);
    }
    if (limits.back() != to)
        limits.push_back(to);
    return limits;
}

void ParseChunks(std::string_view bytes, const std::vector<std::size_t>& limits,
                 std::string_view mark, std::vector<ChunkResult>& results,
                 const ReadOptions& options) {
    results.resize(limits.size() - 1);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k = next++; k < results.size(); k = next++)
            ParseChunk(bytes, limits[k], limits[k + 1], mark, results[k], options.progress);
    };
    unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
    threads = std::clamp<unsigned>(threads, 1, static_cast<unsigned>(results.size()));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
}

// The most that a zone's clocks are put forward at once (two hours, in wartime Europe).
constexpr std::int64_t kLongestZoneJump = 7200;

// The file's own times of a block's first and last lines.
std::int64_t OwnFirst(const Block& block, DayOrder order) {
    return DayOf(block.date, order) * 86400 + block.firstSecond;
}
std::int64_t OwnLast(const Block& block, DayOrder order) {
    return DayOf(block.date, order) * 86400 + block.lastSecond;
}

// The seconds that passed from a line dated `before` to the next one dated `after`, as the
// process's zone reads them: across the hour its clocks give twice, or skip, they differ from
// the dates' difference.
std::int64_t ZoneStep(std::int64_t before, std::int64_t after) {
    LocalMoments moments;
    const std::int64_t from = moments.EpochOf(before);
    return moments.EpochOf(after, from) - from;
}

// The lines are laid on the view's time line in file order, each block on its own dates plus
// the shift in force. A block dated before the line before it (a clock set back, a board's
// clock back at 1970 after a restart) is laid just after that line, and the shift kept, so that
// the lines after it stay one after the other; the hour a zone's clocks give twice, or skip, is
// laid at the seconds that really passed. A block dated after every line laid before it comes
// back to its own dates: after a stretch dated 1970 between lines of 2026, the lines of 2026
// are not laid 56 years on. A block further on than a gap keeps its shift: a real gap stays.
void LayTimes(Recording& recording, std::size_t from) {
    std::vector<TimeChange>& changes = recording.timeChanges;
    std::int64_t shift = changes.empty() ? 0 : changes.back().shift;
    // The part of the shift that the zone's changes of hour gave, which a clock put right keeps.
    std::int64_t zoneShift = 0;
    std::int64_t before = 0;
    for (const TimeChange& change : changes) {
        if (change.kind == TimeChangeKind::HourBack || change.kind == TimeChangeKind::HourForward)
            zoneShift += change.shift - before;
        before = change.shift;
    }
    const DayOrder order = recording.order;
    for (std::size_t i = from; i < recording.blocks.size(); ++i) {
        Block& block = recording.blocks[i];
        const std::int64_t own = OwnFirst(block, order);
        if (i > 0) {
            const std::int64_t last = OwnLast(recording.blocks[i - 1], order);
            const std::int64_t previousLast = recording.blocks[i - 1].summary.last;
            const std::int64_t step = own - last;
            auto change = [&](std::int64_t newShift, TimeChangeKind kind) {
                if (kind == TimeChangeKind::HourBack || kind == TimeChangeKind::HourForward)
                    zoneShift += newShift - shift;
                shift = newShift;
                changes.push_back({own + shift, shift, kind, block.lineNumber, step});
            };
            const std::int64_t gap = recording.GapAbove();
            // Where the zone's clocks changed between the two lines, the seconds that passed
            // are the zone's, whether the lines follow each other or a gap parts them.
            if (own + shift < previousLast) {
                const std::int64_t real = ZoneStep(last, own);
                if (real >= 0)
                    change(previousLast + real - own, TimeChangeKind::HourBack);
                else
                    change(previousLast + 1 - own, TimeChangeKind::ClockBack);
            } else if (step > gap) {
                // The lines back on their own dates first: the zone's offset in 1970 is no
                // change of hour to lay.
                if (shift != zoneShift && own + zoneShift > previousLast) {
                    change(zoneShift, TimeChangeKind::OwnDates);
                } else {
                    const std::int64_t real = ZoneStep(last, own);
                    if (real > 0 && step - real > 0 && step - real <= kLongestZoneJump)
                        change(previousLast + real - own, TimeChangeKind::HourForward);
                }
            }
        }
        block.base = DayOf(block.date, order) * 86400 + shift;
        block.summary.first = block.base + block.firstSecond;
        block.summary.last = block.base + block.lastSecond;
    }
}

// The usual step between lines: the most frequent one, an hour at most.
std::int64_t UsualPeriod(const std::vector<ChunkResult>& results) {
    std::vector<std::uint64_t> counts(kLongestPeriod, 0);
    for (const ChunkResult& r : results) {
        for (std::size_t step = 1; step < kLongestPeriod; ++step)
            counts[step] += r.steps[step];
    }
    const auto most = std::max_element(counts.begin() + 1, counts.end());
    return *most == 0 ? 1 : most - counts.begin();
}

DayOrder DecideOrder(int maxFirst, int maxSecond,
                     const std::array<std::uint64_t, kDayOrders>& votes, DayOrder preferred,
                     bool& fromFile) {
    // Consecutive dates say it best; a day past the 12th says it too; else the file cannot tell.
    const auto most = std::max_element(votes.begin(), votes.end());
    if (*most > 0 && std::count(votes.begin(), votes.end(), *most) == 1) {
        fromFile = true;
        return kAllOrders[static_cast<std::size_t>(most - votes.begin())];
    }
    fromFile = maxFirst > 12 || maxSecond > 12;
    if (maxSecond > 12 && maxFirst <= 12)
        return DayOrder::MonthDay;
    if (maxFirst > 12)
        return DayOrder::DayMonth;
    return preferred;
}

// Adds the chunks' lines and blocks after what `recording` holds, numbering lines from
// `firstLineNumber`.
void Gather(Recording& recording, std::vector<ChunkResult>& results,
            std::uint64_t firstLineNumber) {
    std::size_t total = recording.blocks.size();
    for (const ChunkResult& r : results)
        total += r.blocks.size();
    // The first reading takes the room it needs. A file followed adds a block at a time: the
    // room doubles, so that a year's index is copied once per doubling rather than at every new
    // block; the pages of a large buffer not yet written cost no memory.
    if (total > recording.blocks.capacity()) {
        recording.blocks.reserve(
            recording.blocks.empty() ? total : std::max(total, 2 * recording.blocks.capacity()));
    }
    std::uint64_t lineNumber = firstLineNumber;
    for (ChunkResult& r : results) {
        for (Block& block : r.blocks) {
            block.lineNumber += lineNumber;
            recording.blocks.push_back(block);
        }
        if (r.bad != 0 && recording.badLines == 0)
            recording.firstBadLine = lineNumber + r.firstBad;
        recording.badLines += r.bad;
        recording.lines += r.lines;
        recording.nulBytes = recording.nulBytes || r.nul;
        lineNumber += r.fileLines;
        recording.fileLines += r.fileLines;
        Blocks().swap(r.blocks);  // keeps the peak of memory near one copy
    }
}

// A file whose dates could not tell their order is looked at again as it grows: once a change of
// date makes one reading a day apart (or a day past the 12th shows), that reading is taken and
// the lines read so far are laid again. Only a change of date can bring it, once a day at most.
void ReconsiderOrder(Recording& recording, std::size_t from) {
    if (recording.orderFromFile)
        return;
    bool newDate = false;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < recording.blocks.size(); ++i)
        newDate = newDate || !(recording.blocks[i].date == recording.blocks[i - 1].date);
    if (!newDate)
        return;
    int maxFirst = 0;
    int maxSecond = 0;
    std::array<std::uint64_t, kDayOrders> votes{};
    for (std::size_t i = 0; i < recording.blocks.size(); ++i) {
        const DateKey date = recording.blocks[i].date;
        if (date.MonthAt() == 0) {
            maxFirst = std::max(maxFirst, date.First());
            maxSecond = std::max(maxSecond, date.Second());
        }
        if (i > 0 && !(recording.blocks[i - 1].date == date))
            VoteNextDay(recording.blocks[i - 1].date, date, votes);
    }
    bool fromFile = false;
    const DayOrder order = DecideOrder(maxFirst, maxSecond, votes, recording.order, fromFile);
    if (!fromFile)
        return;
    recording.orderFromFile = true;
    if (order != recording.order)
        SetDayOrder(recording, order);
}

std::size_t WholeEnd(std::string_view bytes, std::size_t from) {
    for (std::size_t i = bytes.size(); i > from; --i) {
        if (bytes[i - 1] == '\n')
            return i;
    }
    return from;
}

// What follows the last whole line: a line being written, or torn by a crash.
void NoteTail(Recording& recording, std::uint64_t size, std::string_view tail) {
    recording.size = size;
    recording.tornLastLine = !tail.empty();
    if (std::memchr(tail.data(), 0, tail.size()) != nullptr)
        recording.nulBytes = true;
}

}  // namespace

void Summary::Add(const Summary& other) {
    if (other.lines == 0)
        return;
    if (lines == 0) {
        *this = other;
        return;
    }
    lines += other.lines;
    last = other.last;
    lastValue = other.lastValue;
    for (std::size_t c = 0; c < kChannels; ++c) {
        min[c] = std::min(min[c], other.min[c]);
        max[c] = std::max(max[c], other.max[c]);
        sum[c] += other.sum[c];
    }
}

std::string_view MemorySource::Read(std::uint64_t from, std::uint64_t to, std::string&) {
    if (from >= bytes_.size())
        return {};
    return bytes_.substr(from, std::min<std::uint64_t>(to, bytes_.size()) - from);
}

const TimeChange* Recording::ChangeAt(std::int64_t viewTime) const {
    auto after = std::upper_bound(timeChanges.begin(), timeChanges.end(), viewTime,
                                  [](std::int64_t t, const TimeChange& c) { return t < c.at; });
    return after == timeChanges.begin() ? nullptr : &*std::prev(after);
}

std::int64_t Recording::FileTime(std::int64_t viewTime) const {
    const TimeChange* change = ChangeAt(viewTime);
    return change == nullptr ? viewTime : viewTime - change->shift;
}

bool Recording::InRepeatedHour(std::int64_t viewTime) const {
    const TimeChange* change = ChangeAt(viewTime);
    if (change == nullptr || change->kind != TimeChangeKind::HourBack)
        return false;
    // The second pass runs from the change for as long as the clocks went back.
    const std::int64_t before = change == &timeChanges.front() ? 0 : (change - 1)->shift;
    return viewTime - change->at < change->shift - before;
}

Recording ReadRecording(std::string_view bytes, const ReadOptions& options) {
    Recording recording;
    // Kept while no line tells otherwise, so that the file read again as it grows keeps it.
    recording.order = options.preferredOrder;
    recording.size = bytes.size();
    if (bytes.empty())
        return recording;
    const HeaderScan header = ScanDataFileHeader(bytes);
    if (header.kind != DataFileKind::DataFile) {
        recording.state = header.kind == DataFileKind::TornHeader ? FileState::HeaderOnly
                                                                  : FileState::NotDataFile;
        return recording;
    }
    const std::size_t dataStart = header.dataStart;
    recording.fileLines = kHeaderLines;
    recording.wholeEnd = WholeEnd(bytes, dataStart);
    NoteTail(recording, bytes.size(), bytes.substr(recording.wholeEnd));

    std::size_t pos = dataStart;
    std::string_view line;
    // The mark is the one of the first line that reads whole with it; a comma when none does.
    std::string mark;
    DateMemo memo;
    ParsedLine parsed;
    while (pos < recording.wholeEnd && NextLine(bytes, pos, line)) {
        if (FindDecimalMark(line, mark) && ParseRecordLine(line, mark, memo, parsed)) {
            recording.mark = mark;
            break;
        }
    }
    if (recording.mark.empty())
        recording.mark.push_back(',');
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto limits = ChunkLimits(bytes, dataStart, recording.wholeEnd, 8 * cores);
    std::vector<ChunkResult> results;
    if (limits.size() > 1)
        ParseChunks(bytes, limits, recording.mark, results, options);
    int maxFirst = 0;
    int maxSecond = 0;
    std::array<std::uint64_t, kDayOrders> votes{};
    for (const ChunkResult& r : results) {
        maxFirst = std::max(maxFirst, r.maxFirst);
        maxSecond = std::max(maxSecond, r.maxSecond);
        for (std::size_t o = 0; o < kDayOrders; ++o)
            votes[o] += r.nextDayVotes[o];
    }
    recording.order =
        DecideOrder(maxFirst, maxSecond, votes, options.preferredOrder, recording.orderFromFile);
    recording.period = UsualPeriod(results);
    Gather(recording, results, kHeaderLines + 1);
    LayTimes(recording, 0);
    BuildPyramid(recording, 0);
    recording.state = recording.lines > 0 ? FileState::Readable : FileState::HeaderOnly;
    return recording;
}

void ExtendRecording(Recording& recording, ByteSource& source, std::uint64_t size) {
    std::string buffer;
    if (recording.state != FileState::Readable) {
        ReadOptions options;
        options.threads = 1;
        options.preferredOrder = recording.order;
        recording = ReadRecording(source.Read(0, size, buffer), options);
        return;
    }
    // The last block may have more lines to come: it is read again with what follows it.
    const Block last = recording.blocks.back();
    const std::uint64_t linesBefore = last.lineNumber - 1;
    const std::uint64_t linesOfLast = last.summary.lines + last.unmeasuredLines;
    const std::uint64_t badFromLast = recording.fileLines - linesBefore - linesOfLast;
    recording.badLines -= badFromLast;
    if (recording.badLines == 0)
        recording.firstBadLine = 0;
    recording.lines -= linesOfLast;
    recording.fileLines = linesBefore;
    recording.blocks.pop_back();
    while (!recording.timeChanges.empty() && recording.timeChanges.back().at >= last.summary.first)
        recording.timeChanges.pop_back();

    const std::uint64_t origin = last.offset;
    const std::string_view tail = source.Read(origin, size, buffer);
    const std::size_t wholeEnd = WholeEnd(tail, 0);
    std::vector<ChunkResult> results(1);
    ParseChunk(tail, 0, wholeEnd, recording.mark, results[0], nullptr);
    for (Block& block : results[0].blocks) {
        block.offset += origin;
        block.end += origin;
    }
    recording.wholeEnd = origin + wholeEnd;
    NoteTail(recording, origin + tail.size(), tail.substr(wholeEnd));
    const std::size_t from = recording.blocks.size();
    Gather(recording, results, last.lineNumber);
    LayTimes(recording, from);
    BuildPyramid(recording, from);
    ReconsiderOrder(recording, from);
}

void SetDayOrder(Recording& recording, DayOrder order) {
    recording.order = order;
    recording.timeChanges.clear();
    LayTimes(recording, 0);
    BuildPyramid(recording, 0);
}

void BuildPyramid(Recording& recording, std::size_t changedFrom) {
    std::size_t below = recording.blocks.size();
    auto summaryBelow = [&](std::size_t level, std::size_t i) -> const Summary& {
        return level == 0 ? recording.blocks[i].summary : recording.levels[level - 1][i];
    };
    for (std::size_t level = 0; below > 1; ++level) {
        if (recording.levels.size() <= level)
            recording.levels.emplace_back();
        auto& nodes = recording.levels[level];
        const std::size_t count = (below + kFanOut - 1) / kFanOut;
        const std::size_t start = std::min(changedFrom / kFanOut, count);
        nodes.resize(count);
        for (std::size_t j = start; j < count; ++j) {
            Summary node;
            const std::size_t end = std::min(below, (j + 1) * kFanOut);
            for (std::size_t i = j * kFanOut; i < end; ++i)
                node.Add(summaryBelow(level, i));
            nodes[j] = node;
        }
        changedFrom = start;
        below = count;
    }
    // A file that shrank to one block needs no levels any more.
    std::size_t needed = 0;
    for (std::size_t n = recording.blocks.size(); n > 1; n = (n + kFanOut - 1) / kFanOut)
        ++needed;
    recording.levels.resize(needed);
}

namespace {

// Calls `each(time, parsed, line)` for every readable line of blocks [firstBlock, lastBlock], in
// file order; `buffer` holds their bytes when the source copies them.
template <typename Each>
void ForEachLineBack(const Recording& recording, ByteSource& source, std::string& buffer,
                     LineReader& reader, std::size_t firstBlock, std::size_t lastBlock,
                     Each&& each) {
    if (firstBlock > lastBlock || lastBlock >= recording.blocks.size())
        return;
    const std::uint64_t start = recording.blocks[firstBlock].offset;
    const std::string_view bytes = source.Read(start, recording.blocks[lastBlock].end, buffer);
    ParsedLine parsed;
    std::size_t block = firstBlock;
    std::size_t pos = 0;
    std::string_view line;
    while (pos < bytes.size()) {
        const std::uint64_t lineStart = start + pos;
        const LineResult result = reader.Next(bytes, pos, line, parsed);
        if (result == LineResult::NoLineEnd)
            break;
        while (block < lastBlock && lineStart >= recording.blocks[block].end)
            ++block;
        if (result == LineResult::Read)
            each(recording.blocks[block].base + parsed.secondOfDay, parsed, line);
    }
}

}  // namespace

void ReadLinesBack(const Recording& recording, ByteSource& source, std::size_t firstBlock,
                   std::size_t lastBlock, const std::function<void(const LineRead&)>& each) {
    std::string buffer;
    LineReader reader(recording.mark);
    LineRead read;
    ForEachLineBack(recording, source, buffer, reader, firstBlock, lastBlock,
                    [&](std::int64_t time, const ParsedLine& parsed, std::string_view line) {
                        read.time = time;
                        read.values = &parsed.values;
                        read.measured = parsed.measured;
                        read.date = line.substr(0, line.find('\t'));
                        const auto timeStart = read.date.size() + 1;
                        read.timeText =
                            line.substr(timeStart, line.find('\t', timeStart) - timeStart);
                        each(read);
                    });
}

std::size_t BlockAtOrAfter(const Recording& recording, std::int64_t time) {
    auto it =
        std::lower_bound(recording.blocks.begin(), recording.blocks.end(), time,
                         [](const Block& block, std::int64_t t) { return block.summary.last < t; });
    return static_cast<std::size_t>(it - recording.blocks.begin());
}

namespace {

// Adds `count` lines whose minimum, maximum and sum per channel are given.
template <typename Sums>
void AddToStats(ChannelStats& stats, std::uint64_t count, const ChannelArray& min,
                const ChannelArray& max, const Sums& sum) {
    if (count == 0)
        return;
    if (stats.count == 0) {
        stats.min = min;
        stats.max = max;
    }
    stats.count += count;
    for (std::size_t c = 0; c < kChannels; ++c) {
        stats.min[c] = std::min(stats.min[c], min[c]);
        stats.max[c] = std::max(stats.max[c], max[c]);
        stats.sum[c] += sum[c];
    }
}

void AddToStats(ChannelStats& stats, const Summary& s) {
    AddToStats(stats, s.lines, s.min, s.max, s.sum);
}

void AddToStats(ChannelStats& stats, const ChannelStats& other) {
    AddToStats(stats, other.count, other.min, other.max, other.sum);
}

void AddToStats(ChannelStats& stats, const ChannelArray& values) {
    AddToStats(stats, 1, values, values, values);
}

// Views over fewer blocks than this are filled on one core: a thread would cost more.
constexpr std::size_t kBlocksForTwoWalks = 512;

struct ColumnWalk {
    const Recording& recording;
    ByteSource& source;
    double from;
    double to;
    int width;
    std::vector<Column>& columns;
    ChannelStats& stats;
    long firstColumn;  // this walk fills columns [firstColumn, endColumn) only
    long endColumn;
    std::string buffer{};
    LineReader reader{recording.mark};

    long ColumnOf(std::int64_t t) const {
        // std::floor, without the call it compiles to on plain x86-64.
        const double x = (static_cast<double>(t) - from) * width / (to - from);
        const auto whole = static_cast<long>(x);
        return static_cast<double>(whole) > x ? whole - 1 : whole;
    }

    void Merge(long c, const Summary& s) {
        Column& column = columns[static_cast<std::size_t>(c)];
        column.has = true;
        column.summary.Add(s);
        AddToStats(stats, s);
    }

    // A block over several columns: each of its lines goes to its own column. A block wholly in
    // the view counts in the statistics at once, in the walk that holds its first line, unless
    // the file lost some of its lines since it was read.
    void ReadBlock(std::size_t i) {
        const Summary& s = recording.blocks[i].summary;
        const long first = ColumnOf(s.first);
        const bool inView = first >= 0 && ColumnOf(s.last) < width;
        std::uint64_t seen = 0;
        ForEachLineBack(recording, source, buffer, reader, i, i,
                        [&](std::int64_t time, const ParsedLine& parsed, std::string_view) {
                            if (parsed.measured != kAllMeasured)
                                return;
                            ++seen;
                            const long c = ColumnOf(time);
                            if (c < 0 || c >= width || c < firstColumn || c >= endColumn)
                                return;
                            Column& column = columns[static_cast<std::size_t>(c)];
                            column.has = true;
                            column.summary.Add(time, parsed.values);
                            if (!inView)
                                AddToStats(stats, parsed.values);
                        });
        if (!inView || first < firstColumn || first >= endColumn)
            return;
        if (seen == s.lines) {
            AddToStats(stats, s);
            return;
        }
        ForEachLineBack(recording, source, buffer, reader, i, i,
                        [&](std::int64_t, const ParsedLine& parsed, std::string_view) {
                            if (parsed.measured == kAllMeasured)
                                AddToStats(stats, parsed.values);
                        });
    }

    // `level` counts from the blocks (0) upwards.
    void Visit(std::size_t level, std::size_t index) {
        const Summary& s =
            level == 0 ? recording.blocks[index].summary : recording.levels[level - 1][index];
        if (static_cast<double>(s.last) < from || static_cast<double>(s.first) >= to)
            return;
        const long c0 = ColumnOf(s.first);
        const long c1 = ColumnOf(s.last);
        if (c1 < firstColumn || c0 >= endColumn)
            return;
        if (c0 >= 0 && c0 == c1 && c0 < width) {
            Merge(c0, s);
            return;
        }
        if (level == 0) {
            ReadBlock(index);
            return;
        }
        const std::size_t below =
            level == 1 ? recording.blocks.size() : recording.levels[level - 2].size();
        const std::size_t end = std::min(below, (index + 1) * kFanOut);
        for (std::size_t i = index * kFanOut; i < end; ++i)
            Visit(level - 1, i);
    }
};

}  // namespace

void ViewColumns(const Recording& recording, ByteSource& source, double from, double to, int width,
                 std::vector<Column>& columns, ChannelStats& stats) {
    columns.assign(static_cast<std::size_t>(std::max(width, 0)), Column{});
    stats = ChannelStats{};
    if (width <= 0 || !(to > from) || recording.blocks.empty())
        return;
    const std::size_t top = recording.levels.size();
    const std::size_t count = top == 0 ? recording.blocks.size() : recording.levels.back().size();
    auto walk = [&](long firstColumn, long endColumn, ChannelStats& walkStats) {
        ColumnWalk w{recording, source,    from,        to,       width,
                     columns,   walkStats, firstColumn, endColumn};
        for (std::size_t i = 0; i < count; ++i)
            w.Visit(top, i);
    };
    // Blocks over two columns are read again from the file: with many of them, the left and the
    // right half of the columns are filled on two cores.
    const std::size_t blocks =
        BlockAtOrAfter(recording, static_cast<std::int64_t>(std::ceil(to))) -
        BlockAtOrAfter(recording, static_cast<std::int64_t>(std::floor(from)));
    if (blocks < kBlocksForTwoWalks || width < 2 || std::thread::hardware_concurrency() < 2) {
        walk(0, width, stats);
        return;
    }
    const long half = width / 2;
    ChannelStats right;
    std::thread other([&] { walk(half, width, right); });
    walk(0, half, stats);
    other.join();
    AddToStats(stats, right);
}

}  // namespace morvane::viewer
