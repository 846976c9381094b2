// Importing a bench's data file into the archive, under the same key as the broker's ticks, so
// that importing twice adds nothing and an import fills only the seconds missing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "site_db/site_database.h"

namespace morvane::archive {

struct ImportOutcome {
    std::uint64_t lines = 0;  // readable lines of the file
    std::uint64_t added = 0;  // of them, seconds the archive did not have yet
    std::uint64_t badLines = 0;
    std::string notes;  // French: lines refused, a torn last line, NUL bytes; empty if none
    std::string error;  // French; empty when the whole file went in
};

// The file's local dates and times are read in the process's time zone (TZ), as the recorder
// that wrote them did. `progress` gets the fraction done, from 0 to 1.
ImportOutcome ImportFile(const std::string& path, const std::string& bench,
                         site_db::SiteDatabase& db,
                         const std::function<void(double done, const ImportOutcome&)>& progress);

}  // namespace morvane::archive
