// The data file for a recording that must never lose a run: append only, recognised by its
// header, a torn last line ended, and a new file whenever a clock-named file name changes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/system_reason.h"
#include "recording/data_file.h"
#include "recording/data_file_kind.h"
#include "recording/output_name.h"

namespace morvane {
namespace {

std::optional<char> LastByte(int fd, off_t size) {
    char last = 0;
    if (size == 0 || ::pread(fd, &last, 1, size - 1) != 1)
        return std::nullopt;
    return last;
}

off_t SizeOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_size : -1;
}

AppendRefusal CannotOpen(const std::string& path, int error) {
    return {"Impossible d'ouvrir le fichier de données " + Quoted(path) + " : " +
                FrenchReason(error) + ".",
            false};
}

}  // namespace

std::optional<AppendRefusal> DataRecorder::StartAppending(const std::string& pattern,
                                                          std::chrono::system_clock::time_point now,
                                                          NoteSink note) {
    if (state_.Recording)
        return std::nullopt;
    note_ = std::move(note);
    if (auto refusal = OpenForAppending(ExpandOutputName(pattern, now)))
        return refusal;
    pattern_ = pattern;
    refusedPath_.clear();
    writeFailureReported_ = false;
    linesWritten_ = 0;
    state_.Recording = true;
    return std::nullopt;
}

// The file becomes the one written to only once it is known to be a data file whose last line
// is whole; until then the file in use (if any) stays.
std::optional<AppendRefusal> DataRecorder::OpenForAppending(const std::string& path) {
    // Non-blocking only for the open: a named pipe without a reader is refused, not waited on.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644));
    if (!fd.Valid())
        return CannotOpen(path, errno);
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        return CannotOpen(path, errno);
    const auto start = S_ISREG(info.st_mode) ? ReadFileStart(fd.Get()) : std::nullopt;
    const DataFileKind kind = start ? DataFileKindOf(*start) : DataFileKind::Foreign;
    if (kind == DataFileKind::Foreign) {
        return AppendRefusal{"Le fichier " + Quoted(path) +
                                 " n'est pas un fichier de données de Morvane : il n'a pas été "
                                 "modifié. Choisissez un autre nom de fichier.",
                             true};
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return CannotOpen(path, EBUSY);
    if (auto failure = CompleteHeaderAndLastLine(fd.Get(), path, kind))
        return AppendRefusal{*failure, false};
    state_.RecordFile = std::move(fd);
    path_ = path;
    wholeLinesEnd_ = SizeOf(state_.RecordFile.Get());
    return std::nullopt;
}

// A new file gets its header; a header cut short gets its end; a last line cut short gets its
// line end. Only bytes are added: nothing that reached the disk is ever taken away.
std::optional<std::string> DataRecorder::CompleteHeaderAndLastLine(int fd, const std::string& path,
                                                                   DataFileKind kind) const {
    const off_t size = SizeOf(fd);
    const std::string_view header = DataFileHeader();
    std::string_view missing;
    std::string note;
    if (kind != DataFileKind::DataFile) {
        missing = header.substr(static_cast<std::size_t>(size));
        if (size > 0)
            note = "en-tête incomplet (écriture interrompue) : il est complété.";
    } else if (const auto last = LastByte(fd, size); last && *last != '\n') {
        missing = *last == '\r' ? "\n" : "\r\n";
        note =
            "dernière ligne incomplète (écriture interrompue, par exemple par une coupure de "
            "courant) : elle est terminée telle quelle et les mesures reprennent à la ligne "
            "suivante.";
    }
    if (missing.empty())
        return std::nullopt;
    off_t wholeLinesEnd = size;
    if (const int error = AppendWhole(fd, missing, wholeLinesEnd))
        return "Impossible d'écrire dans le fichier de données " + Quoted(path) + " : " +
               FrenchReason(error) + ".";
    if (!note.empty())
        Note(Quoted(path) + " : " + note);
    return std::nullopt;
}

void DataRecorder::FollowTheClock(std::chrono::system_clock::time_point time) {
    if (!HasTimeFields(pattern_))
        return;
    const std::string path = ExpandOutputName(pattern_, time);
    if (path == path_ || path == refusedPath_)
        return;
    if (auto refusal = OpenForAppending(path)) {
        // Told once per name; the lines go on into the file already open, so nothing is lost.
        refusedPath_ = path;
        Note(refusal->message + " Les mesures continuent dans " + Quoted(path_) + ".");
        return;
    }
    refusedPath_.clear();
    Note("nouveau fichier de données : " + Quoted(path));
}

void DataRecorder::Note(const std::string& text) const {
    if (note_)
        note_(text);
}

}  // namespace morvane
