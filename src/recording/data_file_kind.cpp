// Recognition of the data file's header.
#include "recording/data_file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/unique_fd.h"
#include "recording/data_file.h"

namespace morvane {
namespace {

// Sorts a file by its opening bytes into one of the DataFileKind values. DataFileKindAt opens a
// path and has ReadFileStart fetch the bytes; ScanDataFileHeader then decides on that text alone,
// trying empty, torn, whole and damaged in turn, with foreign as what remains. HeaderEnd compares
// the header line by line, which lets two of its lines vary.
constexpr std::size_t HeaderLines = 8;

// The header's lines that every version writes alike; lines 2 and 3 (index 1, 2) are free.
bool FixedLineMatches(std::size_t index, std::string_view line) {
    static constexpr std::array<std::string_view, HeaderLines> fixed{
        "Morvane 7 canaux",
        "",
        "",
        "",
        "Tensions en volts",
        "",
        "Date       \tHeure      \tCanal0\tCanal1\tCanal2\tCanal3\tCanal4\tCanal5\tCanal6",
        ""};
    return index == 1 || index == 2 || line == fixed[index];
}

// The offset just past the header when its lines match, none otherwise.
std::optional<std::size_t> HeaderEnd(std::string_view start) {
    std::size_t pos = 0;
    for (std::size_t index = 0; index < HeaderLines; ++index) {
        const auto end = start.find("\r\n", pos);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = start.substr(pos, end - pos);
        // The search stops at CR LF, so a line ended by LF alone would still be inside `line`;
        // without this test the two free lines could swallow several lines.
        if (line.find('\n') != std::string_view::npos || !FixedLineMatches(index, line))
            return std::nullopt;
        pos = end + 2;
    }
    return pos;
}

}  // namespace

HeaderScan ScanDataFileHeader(std::string_view start) {
    if (start.empty())
        return {DataFileKind::Empty};
    const std::string_view header = DataFileHeader();
    // Strictly shorter only: a header of full length goes on to the line comparison.
    if (start.size() < header.size() && header.substr(0, start.size()) == start)
        return {DataFileKind::TornHeader};
    if (const auto end = HeaderEnd(start))
        return {DataFileKind::DataFile, *end};
    // "Morvane" then only NUL bytes gives firstNul 7 and a matching prefix; a start made only of
    // NULs gives 0 and an empty prefix, which matches too.
    const auto firstNul = start.find('\0');
    if (firstNul != std::string_view::npos && firstNul < header.size() &&
        header.substr(0, firstNul) == start.substr(0, firstNul) &&
        start.find_first_not_of('\0', firstNul) == std::string_view::npos)
        return {DataFileKind::Damaged};
    return {DataFileKind::Foreign};
}

DataFileKind DataFileKindOf(std::string_view start) {
    return ScanDataFileHeader(start).kind;
}

std::optional<std::string> ReadFileStart(int fd) {
    std::string start(DataFileStartBytes, '\0');
    std::size_t got = 0;
    while (got < start.size()) {
        // pread may give fewer bytes than asked, so each round resumes at `got`.
        const ssize_t n =
            ::pread(fd, start.data() + got, start.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // Cuts the NUL filling left after a short read; kept, it would make an empty file look
    // damaged.
    start.resize(got);
    return start;
}

std::optional<DataFileKind> DataFileKindAt(const std::string& path) {
    struct stat info {};
    const UniqueFd fd = OpenWithoutWaiting(path, info);
    if (!fd.Valid())
        return std::nullopt;
    if (!S_ISREG(info.st_mode)) {
        // The open succeeded, so the reason has to be set by hand.
        errno = EINVAL;
        return std::nullopt;
    }
    const auto start = ReadFileStart(fd.Get());
    if (!start)
        return std::nullopt;
    return DataFileKindOf(*start);
}

}  // namespace morvane
