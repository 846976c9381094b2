// Reading a data file with the viewer's reader and storing its lines as ticks.
#include "archive/file_import.h"

#include <limits>

#include "recording/local_time.h"
#include "recording/recording_file.h"

namespace morvane::archive {

namespace {

// Turns a recorded data file into ticks for one bench and stores them in batches. A file that
// cannot be opened or read ends the import before anything is stored. After that each line read
// becomes a tick in the current batch, which goes to the database between two blocks once it is
// large enough, and after the last one. A store error ends the import, and the outcome keeps the
// counts reached so far.
constexpr std::size_t kImportBatch = 50000;

}  // namespace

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
    outcome.notes = viewer::ReadingNotes(recording);
    std::vector<site_db::BenchTick> batch;
    // The batch is emptied before the error is looked at, so a refused one is not offered again.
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
    // Epoch of the line before, carried from one block to the next; the lowest value stands for no
    // line yet.
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    viewer::LocalMoments moments;
    for (std::size_t b = 0; b < blocks; ++b) {
        const viewer::Block& block = recording.blocks[b];
        const std::int64_t midnight = viewer::DayOf(block.date, recording.order) * 86400;
        viewer::ReadLinesBack(recording, file.Source(), b, b, [&](const viewer::LineRead& line) {
            site_db::BenchTick tick{bench, {}};
            tick.tick.epoch = moments.EpochOf(midnight + (line.time - block.base), previous);
            previous = tick.tick.epoch;
            tick.tick.mv = *line.values;
            tick.tick.known = line.measured;
            // A file says nothing of held values: each value it gives counts as measured.
            tick.tick.measured = line.measured;
            batch.push_back(std::move(tick));
            ++outcome.lines;
        });
        // Looked at only between blocks, so a batch can pass the limit: blocks of 30000 lines are
        // stored two at a time, 60000 together.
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
