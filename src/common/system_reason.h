// The system's reasons for a failed file or device operation, told in plain French.
#pragma once

#include <string>

namespace morvane {

// Why an operation failed with `error` (an errno value), as a few French words: "ce chemin
// n'existe pas", "accès refusé"... Unusual numbers fall back on the system's own text.
std::string FrenchReason(int error);

// Not an errno value: the path names a named pipe, a device or a socket where a file is wanted.
inline constexpr int NotARegularFile = 100'000;

// `path` between French quotation marks.
std::string Quoted(const std::string& path);

}  // namespace morvane
