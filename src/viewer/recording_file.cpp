// Opening a data file for viewing: the mapping for the first reading, pread afterwards.
#include "viewer/recording_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace morvane::viewer {
namespace {

// Opens a data file, reads it whole once through a temporary mapping, then follows it as it grows.
// Open keeps the descriptor, device and inode that Poll relies on, so it has to succeed first.
// Poll compares the file now under the path with those and hands any growth to ExtendRecording,
// with the FileSource to read through; a file that is gone, replaced or shorter ends the
// following. ReadingNotes and EmptyReason turn what the reading found into text for the operator.
std::string Quoted(const std::string& path) {
    return "« " + path + " »";
}

// A read-only mapping, undone when it goes out of scope.
class Mapping {
  public:
    Mapping(int fd, std::size_t size) : size_(size) {
        // mmap refuses a length of zero, so an empty file gets no mapping: Bytes() is then empty
        // and Failed() stays false.
        if (size == 0)
            return;
        void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED)
            return;
        ::madvise(at, size, MADV_SEQUENTIAL);
        at_ = static_cast<const char*>(at);
    }
    ~Mapping() {
        if (at_ != nullptr)
            ::munmap(const_cast<char*>(at_), size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    bool Failed() const { return size_ != 0 && at_ == nullptr; }
    std::string_view Bytes() const {
        return at_ == nullptr ? std::string_view() : std::string_view(at_, size_);
    }

  private:
    const char* at_ = nullptr;
    std::size_t size_;
};

}  // namespace

// Reads [from, to) into `buffer` and returns a view of it, good until the buffer next changes. The
// result may be short: 100 bytes asked for where 60 remain give 60.
std::string_view FileSource::Read(std::uint64_t from, std::uint64_t to, std::string& buffer) {
    if (to <= from || fd_ < 0)
        return {};
    buffer.resize(to - from);
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n =
            ::pread(fd_, buffer.data() + got, buffer.size() - got, static_cast<off_t>(from + got));
        // A signal that interrupts pread is no failure, so the same piece is asked for again; any
        // other error, or the end of the file, keeps what was read so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    buffer.resize(got);
    return buffer;
}

std::optional<std::string> RecordingFile::Open(const std::string& path,
                                               const ReadOptions& options) {
    path_ = path;
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_.Valid()) {
        return "Le fichier " + Quoted(path) +
               " ne peut pas être ouvert : " + std::generic_category().message(errno) + ".";
    }
    struct stat info {};
    // A directory can be opened read-only too, so a successful open does not yet prove there is
    // data to map.
    if (::fstat(fd_.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return "« " + path + " » n'est pas un fichier ordinaire.";
    }
    device_ = info.st_dev;
    inode_ = info.st_ino;
    source_ = FileSource(fd_.Get());
    // The mapping is undone when Open returns, while recording_ lives on: the recording must keep
    // no view into these bytes.
    const Mapping mapping(fd_.Get(), static_cast<std::size_t>(info.st_size));
    if (mapping.Failed()) {
        return "Le fichier " + Quoted(path) +
               " ne peut pas être lu : " + std::generic_category().message(errno) + ".";
    }
    recording_ = ReadRecording(mapping.Bytes(), options);
    return std::nullopt;
}

FileChange RecordingFile::Poll() {
    if (stopped_ || !fd_.Valid() || recording_.state == FileState::NotDataFile)
        return FileChange::None;
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0) {
        stopped_ = true;
        return FileChange::Gone;
    }
    // The descriptor stays on the file first opened even when another is renamed over its path;
    // device and inode together tell the two apart.
    if (named.st_dev != device_ || named.st_ino != inode_) {
        stopped_ = true;
        return FileChange::Replaced;
    }
    const auto size = static_cast<std::uint64_t>(named.st_size);
    if (size < recording_.size) {
        stopped_ = true;
        return FileChange::Shrunk;
    }
    if (size == recording_.size)
        return FileChange::None;
    ExtendRecording(recording_, source_, size);
    return FileChange::Grew;
}

std::string ReadingNotes(const Recording& recording) {
    std::string notes;
    auto add = [&](const std::string& note) {
        if (!notes.empty())
            notes += " ; ";
        notes += note;
    };
    if (recording.badLines == 1) {
        add("1 ligne illisible (ligne " + std::to_string(recording.firstBadLine) + ")");
    } else if (recording.badLines > 1) {
        add(std::to_string(recording.badLines) + " lignes illisibles (première : ligne " +
            std::to_string(recording.firstBadLine) + ")");
    }
    if (recording.tornLastLine)
        add("dernière ligne incomplète, ignorée");
    if (recording.nulBytes)
        add("le fichier contient des octets nuls");
    return notes;
}

// Empty text when the file is readable, since there is then nothing to explain.
std::string EmptyReason(const Recording& recording) {
    switch (recording.state) {
        case FileState::Empty:
            return "Le fichier est vide (0 octet).";
        case FileState::HeaderOnly:
            return recording.badLines > 0
                       ? "Le fichier ne contient aucune ligne de mesures lisible."
                       : "Le fichier ne contient encore aucune mesure.";
        case FileState::NotDataFile:
            return "Ce fichier n'est pas un fichier de données Morvane : son en-tête ne "
                   "correspond pas.";
        case FileState::Readable:
            break;
    }
    return {};
}

}  // namespace morvane::viewer
