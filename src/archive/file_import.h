// Importing a bench's data file into the archive, under the same key as the broker's ticks, so
// that importing twice adds nothing and an import fills only the seconds missing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "site_db/site_database.h"

namespace morvane::archive {

// The zone a file's local dates and times were written in, when it is not this process's: a
// zone of the system's database ("Europe/Paris"), or a fixed offset ("UTC+01:00") for a clock
// that kept one all year.
struct FileZone {
    std::string name;         // the zone's name; empty for a fixed offset
    std::int32_t offset = 0;  // seconds east of UTC, for a fixed offset
    std::string text;         // as the operator gave it
};

// Reads --tz's value: "UTC", "UTC+01:00", "UTC-5", "+02:00", or a zone that the system knows
// (a file of /usr/share/zoneinfo). The French reason when it is neither.
std::optional<FileZone> ParseFileZone(std::string_view text, std::string& error);

struct ImportOutcome {
    std::uint64_t lines = 0;     // readable lines of the file
    std::uint64_t added = 0;     // of them, seconds the archive did not have yet
    std::uint64_t collided = 0;  // other values at seconds already there, kept beside them
    std::uint64_t apart = 0;     // dated out of bounds, kept apart
    std::uint64_t badLines = 0;
    bool tornLastLine = false;  // bytes after the last whole line, left for a later import
    std::string error;          // French; empty when the whole file went in
};

// The file's local dates and times are read in `zone`, or when none is given in the process's
// time zone (TZ), as the recorder that wrote them did. A date and time that the zone skips (the
// hour its clocks are put forward over) refuses the whole file before anything is stored: moved
// an hour on, its lines would take the seconds of others. `progress` gets the fraction done,
// from 0 to 1.
ImportOutcome ImportFile(const std::string& path, const std::string& bench,
                         site_db::SiteDatabase& db,
                         const std::function<void(double done, const ImportOutcome&)>& progress,
                         const std::optional<FileZone>& zone = std::nullopt);

// What the import tells when it ends: "import de « f » : 31 536 000 lignes lues, …".
std::string ImportSummary(const std::string& path, const std::string& bench,
                          const ImportOutcome& outcome);

}  // namespace morvane::archive
