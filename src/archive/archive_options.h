// morvane-archive's options: the broker, the database, the journal, or a file to import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/file_import.h"
#include "mqtt/broker_options.h"

namespace morvane::archive {

struct ArchiveOptions {
    BrokerOptions broker;
    std::string database;  // a libpq connection string or URI, without a password
    std::string journal;   // folder; empty: the default (StateDirectory, else ~/.local/state)
    std::uint64_t journalMaxBytes = 4ull << 30;
    std::string clientId = "morvane-archive";
    std::string importFile;              // non-empty: import this data file and end
    std::string bench;                   // the bench the imported file belongs to
    std::optional<FileZone> importZone;  // the imported file's zone, when not this machine's
    bool help = false;
};

struct LoadedArchiveOptions {
    std::optional<ArchiveOptions> options;
    std::string error;  // French, naming the option (and its file and line)
};

// Reads the arguments (with any --config FILE expanded) and checks the rules between them.
LoadedArchiveOptions LoadArchiveOptions(const std::vector<std::string>& args);

// The journal folder when --journal is not given.
std::string DefaultJournalFolder(const char* stateDirectory, const char* xdgState,
                                 const char* home);

std::string_view ArchiveHelpText();

}  // namespace morvane::archive
