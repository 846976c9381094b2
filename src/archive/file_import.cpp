// Reading a data file with the viewer's reader and storing its lines as ticks.
#include "archive/file_import.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <charconv>
#include <ctime>
#include <limits>
#include <map>

#include "common/number_text.h"
#include "recording/local_time.h"
#include "recording/recording_file.h"

namespace morvane::archive {

namespace {

constexpr std::size_t kImportBatch = 50000;
constexpr std::int64_t kDay = 86400;
constexpr const char* kZoneFolder = "/usr/share/zoneinfo/";

// "+01:00", "-5", "+0530" after "UTC": the offset in seconds east of UTC.
std::optional<std::int32_t> ParseOffset(std::string_view text) {
    if (text.empty())
        return 0;
    if (text[0] != '+' && text[0] != '-')
        return std::nullopt;
    const int sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
    std::string_view hours = text;
    std::string_view minutes;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        hours = text.substr(0, colon);
        minutes = text.substr(colon + 1);
    } else if (text.size() == 4) {
        hours = text.substr(0, 2);
        minutes = text.substr(2);
    }
    auto number = [](std::string_view digits, int most) -> std::optional<int> {
        int value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || digits.size() > 2 || error != std::errc() ||
            end != digits.data() + digits.size() || value > most)
            return std::nullopt;
        return value;
    };
    const auto h = number(hours, 14);
    const auto m = minutes.empty() && text.find(':') == std::string_view::npos
                       ? std::optional<int>(0)
                       : number(minutes, 59);
    if (!h || !m)
        return std::nullopt;
    return sign * (*h * 3600 + *m * 60);
}

// A zone's name as the system's database spells them: no way out of its folder.
bool IsZoneName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '/' ||
        name.find("..") != std::string_view::npos)
        return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '-' || c == '+';
        if (!allowed)
            return false;
    }
    struct stat info {};
    return ::stat((kZoneFolder + std::string(name)).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// TZ set to the file's zone for as long as the import reads it, then given back: the C library
// reads local times in no other zone. The import runs alone in its process.
class ZoneInForce {
  public:
    explicit ZoneInForce(const std::optional<FileZone>& zone) {
        if (!zone || zone->name.empty())
            return;
        if (const char* before = ::getenv("TZ"))
            before_ = before;
        changed_ = true;
        ::setenv("TZ", zone->name.c_str(), 1);
        ::tzset();
    }
    ~ZoneInForce() {
        if (!changed_)
            return;
        if (before_)
            ::setenv("TZ", before_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneInForce(const ZoneInForce&) = delete;
    ZoneInForce& operator=(const ZoneInForce&) = delete;

  private:
    bool changed_ = false;
    std::optional<std::string> before_;
};

// The zone the lines are read in, as a refusal names it.
std::string ZoneName(const std::optional<FileZone>& zone) {
    if (zone)
        return zone->text;
    const char* tz = ::getenv("TZ");
    return tz != nullptr && *tz != '\0' ? std::string(tz) + " (TZ)" : "de cette machine";
}

// The number of the line of `block` whose date and time read `date` and `time`, the first at or
// after line `from`: the lines of a block are readable ones, with any unreadable between them.
std::uint64_t LineNumberOf(viewer::RecordingFile& file, const viewer::Block& block,
                           std::string_view stamp, std::uint64_t from) {
    std::string buffer;
    const std::string_view bytes = file.Source().Read(block.offset, block.end, buffer);
    std::uint64_t number = block.lineNumber;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        if (number >= from && bytes.substr(start, stamp.size()) == stamp)
            return number;
        start = end + 1;
        ++number;
    }
    return from;
}

struct SkippedTimes {
    std::uint64_t count = 0;
    std::uint64_t firstLine = 0;
    std::string firstStamp;  // "29/03/2026 02:00:00", as the file writes it
};

// Every line whose date and time the zone skips. Only the days on which the zone's offset
// changes are read line by line.
SkippedTimes FindSkippedTimes(viewer::RecordingFile& file) {
    const viewer::Recording& recording = file.Get();
    viewer::LocalMoments moments;
    std::map<std::int64_t, bool> dayChanges;  // per midnight: the zone's offset changes that day
    auto changesOn = [&](std::int64_t midnight) {
        const auto found = dayChanges.find(midnight);
        if (found != dayChanges.end())
            return found->second;
        const std::int64_t last = midnight + kDay - 1;
        const bool changes = !moments.Exists(midnight) || !moments.Exists(last) ||
                             midnight - moments.EpochOf(midnight) != last - moments.EpochOf(last);
        dayChanges.emplace(midnight, changes);
        return changes;
    };
    SkippedTimes skipped;
    for (std::size_t b = 0; b < recording.blocks.size(); ++b) {
        const viewer::Block& block = recording.blocks[b];
        const std::int64_t midnight = viewer::DayOf(block.date, recording.order) * kDay;
        if (!changesOn(midnight))
            continue;
        std::uint64_t from = block.lineNumber;
        viewer::ReadLinesBack(recording, file.Source(), b, b, [&](const viewer::LineRead& line) {
            if (moments.Exists(midnight + (line.time - block.base)))
                return;
            const std::string stamp = std::string(line.date) + "\t" + std::string(line.timeText);
            from = LineNumberOf(file, block, stamp, from);
            if (skipped.count++ == 0) {
                skipped.firstLine = from;
                skipped.firstStamp = std::string(line.date) + " " + std::string(line.timeText);
            }
        });
    }
    return skipped;
}

std::string SkippedRefusal(const SkippedTimes& skipped, const std::optional<FileZone>& zone) {
    std::string text = "ligne " + FrenchCount(skipped.firstLine) + " : " + skipped.firstStamp +
                       " n'existe pas à l'heure " + ZoneName(zone) +
                       " (les horloges y avancent d'une heure)";
    if (skipped.count > 1)
        text += ", et " + FrenchCount(skipped.count - 1) +
                (skipped.count == 2 ? " autre ligne" : " autres lignes");
    return text +
           " ; rien n'est importé de ce fichier. S'il a été écrit dans un autre fuseau ou sans "
           "heure d'été, nommez son heure par --tz (par exemple --tz UTC+01:00 ou --tz "
           "Europe/Paris).";
}

}  // namespace

std::optional<FileZone> ParseFileZone(std::string_view text, std::string& error) {
    FileZone zone;
    zone.text = std::string(text);
    std::string_view offset = text;
    if (offset.substr(0, 3) == "UTC" || offset.substr(0, 3) == "GMT")
        offset.remove_prefix(3);
    if (offset.size() < text.size() || (!text.empty() && (text[0] == '+' || text[0] == '-'))) {
        if (const auto seconds = ParseOffset(offset)) {
            zone.offset = *seconds;
            return zone;
        }
    }
    if (IsZoneName(text)) {
        zone.name = std::string(text);
        return zone;
    }
    error = "« " + std::string(text) +
            " » n'est ni un fuseau connu du système (Europe/Paris) ni un décalage fixe "
            "(UTC+01:00)";
    return std::nullopt;
}

ImportOutcome ImportFile(const std::string& path, const std::string& bench,
                         site_db::SiteDatabase& db,
                         const std::function<void(double, const ImportOutcome&)>& progress,
                         const std::optional<FileZone>& zone) {
    ImportOutcome outcome;
    viewer::RecordingFile file;
    if (auto problem = file.Open(path)) {
        outcome.error = *problem;
        return outcome;
    }
    const viewer::Recording& recording = file.Get();
    outcome.tornLastLine = recording.tornLastLine;
    if (recording.state != viewer::FileState::Readable) {
        outcome.error = viewer::EmptyReason(recording);
        return outcome;
    }
    outcome.badLines = recording.badLines;
    const ZoneInForce inForce(zone);
    const bool fixed = zone && zone->name.empty();
    if (!fixed) {
        const SkippedTimes skipped = FindSkippedTimes(file);
        if (skipped.count > 0) {
            outcome.error = SkippedRefusal(skipped, zone);
            return outcome;
        }
    }
    std::vector<site_db::BenchTick> batch;
    auto store = [&] {
        const auto stored = db.Store(batch);
        batch.clear();
        if (!stored.error.empty()) {
            outcome.error = stored.error;
            return false;
        }
        outcome.added += stored.added;
        outcome.collided += stored.collided;
        outcome.apart += stored.apart;
        return true;
    };
    const std::size_t blocks = recording.blocks.size();
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    viewer::LocalMoments moments;
    for (std::size_t b = 0; b < blocks; ++b) {
        const viewer::Block& block = recording.blocks[b];
        const std::int64_t midnight = viewer::DayOf(block.date, recording.order) * kDay;
        viewer::ReadLinesBack(recording, file.Source(), b, b, [&](const viewer::LineRead& line) {
            const std::int64_t wall = midnight + (line.time - block.base);
            site_db::BenchTick tick{bench, {}};
            tick.tick.epoch = fixed ? wall - zone->offset : moments.EpochOf(wall, previous);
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

std::string ImportSummary(const std::string& path, const std::string& bench,
                          const ImportOutcome& outcome) {
    std::string summary = "import de « " + path + " » : " + FrenchCount(outcome.lines) +
                          (outcome.lines == 1 ? " ligne lue, " : " lignes lues, ") +
                          FrenchCount(outcome.added) +
                          (outcome.added == 1 ? " ajoutée au banc " : " ajoutées au banc ") + bench;
    if (outcome.collided > 0)
        summary += ", " + FrenchCount(outcome.collided) +
                   " aux valeurs différentes pour des secondes déjà là, gardées à côté";
    if (outcome.apart > 0)
        summary += ", " + FrenchCount(outcome.apart) +
                   " datées d'avant 2000 ou du futur, mises à part (morvane_ticks_apart)";
    if (outcome.badLines > 0)
        summary +=
            ", " + FrenchCount(outcome.badLines) +
            (outcome.badLines == 1 ? " ligne illisible écartée" : " lignes illisibles écartées");
    if (outcome.tornLastLine)
        summary +=
            ", dernière ligne incomplète ignorée (un enregistrement en cours : importez à "
            "nouveau une fois le fichier fermé)";
    return summary;
}

}  // namespace morvane::archive
