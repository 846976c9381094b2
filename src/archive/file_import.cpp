// Reading a data file with the viewer's reader and storing its lines as ticks.
#include "archive/file_import.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "recording/recording_file.h"

namespace morvane::archive {

namespace {

constexpr std::size_t kImportBatch = 50000;

}  // namespace

namespace {

// The moment of `civil` read with the summer-time flag `isdst`; nothing when the zone has no
// such reading of it (mktime then moves the time by the difference).
std::optional<std::int64_t> LocalMoment(const viewer::CivilTime& civil, int isdst) {
    std::tm local{};
    local.tm_year = civil.year - 1900;
    local.tm_mon = civil.month - 1;
    local.tm_mday = civil.day;
    local.tm_hour = civil.hour;
    local.tm_min = civil.minute;
    local.tm_sec = civil.second;
    local.tm_isdst = isdst;
    const auto moment = static_cast<std::int64_t>(std::mktime(&local));
    if (isdst >= 0 && (local.tm_isdst != isdst || local.tm_hour != civil.hour ||
                       local.tm_min != civil.minute))
        return std::nullopt;
    return moment;
}

}  // namespace

std::int64_t EpochOfLocal(std::int64_t wallSeconds, std::int64_t previous) {
    const viewer::CivilTime civil = viewer::CivilFromSeconds(wallSeconds);
    const auto summer = LocalMoment(civil, 1);
    const auto winter = LocalMoment(civil, 0);
    if (summer && winter && *summer != *winter) {
        const std::int64_t first = std::min(*summer, *winter);
        return first > previous ? first : std::max(*summer, *winter);
    }
    return *LocalMoment(civil, -1);
}

ImportOutcome ImportFile(const std::string& path, const std::string& bench,
                         site_db::SiteDatabase& db,
                         const std::function<void(double, const ImportOutcome&)>& progress) {
    ImportOutcome outcome;
    viewer::RecordingFile file;
    if (auto problem = file.Open(path)) {
        outcome.error = *problem;
        return outcome;
    }
    const viewer::Recording& recording = file.Get();
    if (recording.state != viewer::FileState::Readable) {
        outcome.error = viewer::EmptyReason(recording);
        return outcome;
    }
    outcome.badLines = recording.badLines;
    std::vector<site_db::BenchTick> batch;
    auto store = [&] {
        const auto stored = db.Store(batch);
        batch.clear();
        if (!stored.error.empty()) {
            outcome.error = stored.error;
            return false;
        }
        outcome.added += stored.added;
        return true;
    };
    const std::size_t blocks = recording.blocks.size();
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    for (std::size_t b = 0; b < blocks; ++b) {
        const viewer::Block& block = recording.blocks[b];
        const std::int64_t midnight = viewer::DayOf(block.date, recording.order) * 86400;
        viewer::ReadLinesBack(recording, file.Source(), b, b, [&](const viewer::LineRead& line) {
            site_db::BenchTick tick{bench, {}};
            tick.tick.epoch = EpochOfLocal(midnight + (line.time - block.base), previous);
            previous = tick.tick.epoch;
            tick.tick.mv = *line.values;
            tick.tick.known = line.measured;
            // A file says nothing of held values: each value it gives counts as measured.
            tick.tick.measured = line.measured;
            batch.push_back(std::move(tick));
            ++outcome.lines;
        });
        if (batch.size() >= kImportBatch || b + 1 == blocks) {
            if (!store())
                return outcome;
            if (progress)
                progress(static_cast<double>(b + 1) / static_cast<double>(blocks), outcome);
        }
    }
    return outcome;
}

}  // namespace morvane::archive
