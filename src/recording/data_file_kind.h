// Tells a Morvane data file from any other file by its header, for every program that reads or
// extends one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

enum class DataFileKind {
    Empty,       // no byte yet
    TornHeader,  // the first bytes of the header and nothing else: its writing was cut short
    DataFile,    // a whole header: a Morvane data file
    // The first bytes of the header, or none, then NUL bytes only: a file of ours that a power
    // cut left with its size grown but its bytes never written.
    Damaged,
    Foreign,  // anything else
};

// How many bytes of a file's start DataFileKindOf needs to decide.
inline constexpr std::size_t DataFileStartBytes = 4096;

struct HeaderScan {
    DataFileKind kind = DataFileKind::Empty;
    std::size_t dataStart = 0;  // for a data file, the offset of the first byte after its header
};

// The kind of a file that starts with `start` (its first DataFileStartBytes, or all of it when
// shorter). The header's fixed lines decide; the attribution and web-address lines may be any
// single lines, so that files of earlier and later versions are recognised.
HeaderScan ScanDataFileHeader(std::string_view start);
DataFileKind DataFileKindOf(std::string_view start);

// The first DataFileStartBytes of the open file `fd` (read with pread, the offset is kept), or
// nullopt with errno set.
std::optional<std::string> ReadFileStart(int fd);

// The kind of the regular file at `path`; nullopt when it cannot be opened (errno set) or when it
// is not a regular file (errno EINVAL).
std::optional<DataFileKind> DataFileKindAt(const std::string& path);

}  // namespace morvane
