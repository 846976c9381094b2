// Importing a bench's data file into the archive, under the same key as the broker's ticks, so
// that importing twice adds nothing and an import fills only the seconds missing.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "site_db/site_database.h"

namespace morvane::archive {

struct ImportOutcome {
    std::uint64_t lines = 0;  // readable lines of the file
    std::uint64_t added = 0;  // of them, seconds the archive did not have yet
    std::uint64_t badLines = 0;
    std::string error;  // French; empty when the whole file went in
};

// The file's local dates and times are read in the process's time zone (TZ), as the recorder
// that wrote them did. `progress` gets the fraction done, from 0 to 1.
ImportOutcome ImportFile(const std::string& path, const std::string& bench,
                         site_db::SiteDatabase& db,
                         const std::function<void(double done, const ImportOutcome&)>& progress);

// Seconds since 1970 UTC of a local wall-clock time given as seconds since 1970-01-01 00:00. In
// the hour that a clock set back in autumn gives twice, the first pass (summer time) unless its
// moment would not come after `previous`, the moment of the line before it in the file.
std::int64_t EpochOfLocal(std::int64_t wallSeconds,
                          std::int64_t previous = std::numeric_limits<std::int64_t>::min());

}  // namespace morvane::archive
