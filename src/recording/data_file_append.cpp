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

void SyncFolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid())
        ::fsync(fd.Get());
}

std::string_view TornLineEnd() {
    return "#ligne interrompue\r\n";
}

// "mesures.txt" continued in "mesures-suite1.txt", then "mesures-suite2.txt"...
std::string ContinuationName(const std::string& path, int n) {
    const auto slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    const std::size_t cut = dot != std::string::npos && dot > nameStart ? dot : path.size();
    return path.substr(0, cut) + "-suite" + std::to_string(n) + path.substr(cut);
}

std::optional<AppendRefusal> DataRecorder::StartAppending(const std::string& pattern,
                                                          std::chrono::system_clock::time_point now,
                                                          NoteSink note) {
    if (state_.Recording)
        return std::nullopt;
    note_ = std::move(note);
    const std::string name = ExpandOutputName(pattern, now);
    if (auto refusal = OpenForAppending(name))
        return refusal;
    expandedName_ = name;
    pattern_ = pattern;
    refusedPath_.clear();
    BeginWriting();
    state_.Recording = true;
    // What was found in the file is told now, to `note` alone.
    if (note_)
        DeliverNotes();
    else
        notes_.clear();
    return std::nullopt;
}

// The name the lines for `path` go to: `path` itself, or, when a power cut left there a file of
// ours holding nothing but NUL bytes after the start of its header, a continuation beside it.
// The damaged file keeps every byte: it may still be worth a look, and nothing of ours may stop
// the recording for good.
std::string DataRecorder::UsableName(const std::string& path) const {
    std::string candidate = path;
    for (int n = 1; n <= 99; ++n) {
        const auto kind = DataFileKindAt(candidate);
        if (!kind || *kind != DataFileKind::Damaged)
            break;
        const std::string next = ContinuationName(path, n);
        Note(Quoted(candidate) +
             " est endommagé (début d'en-tête suivi d'octets nuls, coupure de courant probable) : "
             "il est conservé tel quel et les mesures continuent dans " +
             Quoted(next) + ".");
        candidate = next;
    }
    return candidate;
}

// The file becomes the one written to only once it is known to be a data file whose last line
// is whole; until then the file in use (if any) stays.
std::optional<AppendRefusal> DataRecorder::OpenForAppending(const std::string& name) {
    const std::string path = UsableName(name);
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
    if (kind == DataFileKind::Damaged) {
        return AppendRefusal{"Le fichier " + Quoted(path) +
                                 " et ses suites sont endommagés : ils n'ont pas été modifiés.",
                             false};
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return CannotOpen(path, EBUSY);
    if (auto failure = CompleteHeaderAndLastLine(fd.Get(), path, kind))
        return AppendRefusal{*failure, false};
    // A file just created is only sure to be found after a power cut once its folder is synced.
    if (kind == DataFileKind::Empty)
        SyncFolderOf(path);
    state_.RecordFile = std::move(fd);
    path_ = path;
    continuesAFile_ = kind == DataFileKind::DataFile;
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
        // A line cut short may end in a cut value ("4,6" for 4,665): glued to its last field,
        // the mark makes that field plainly not a number, so that no import reads the fragment
        // as a measurement. A line that lost only its LF was whole.
        missing = *last == '\r' ? std::string_view("\n") : TornLineEnd();
        note =
            "dernière ligne incomplète (écriture interrompue, par exemple par une coupure de "
            "courant) : elle est marquée « ligne interrompue » et les mesures reprennent à la "
            "ligne "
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
    if (path == expandedName_)
        return;
    // Tried again at every tick (a disk full at the boundary may have room a minute later),
    // told once per name; meanwhile the lines go on into the file already open.
    if (auto refusal = OpenForAppending(path)) {
        if (path != refusedPath_) {
            refusedPath_ = path;
            Note(refusal->message + " Les mesures continuent dans " + Quoted(path_) +
                 " ; nouvel essai à chaque relevé.");
        }
        return;
    }
    refusedPath_.clear();
    expandedName_ = path;
    // A clock set back can lead to a name already written that day: it is followed, not new.
    Note((continuesAFile_ ? "suite du fichier de données : " : "nouveau fichier de données : ") +
         Quoted(path_));
}

}  // namespace morvane
