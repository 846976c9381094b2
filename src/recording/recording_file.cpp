// Opening a data file for viewing: the mapping for the first reading, pread afterwards.
#include "recording/recording_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>

#include "common/number_text.h"
#include "common/system_reason.h"

namespace morvane::viewer {
namespace {

std::string Quoted(const std::string& path) {
    return "« " + path + " »";
}

// A read-only mapping, undone when it goes out of scope.
class Mapping {
  public:
    Mapping(int fd, std::size_t size) : size_(size) {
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

// A file cut short while it is mapped takes its last pages with it, and reading them raises
// SIGBUS. While the first reading runs, the handler lays zero-filled pages over the lost ones and
// notes it: the reading ends, keeps what it had read, and the file is known to have been cut.
// One guarded reading at a time; a SIGBUS elsewhere goes to the handler that was there before.
struct BusGuardState {
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> pagesLost{false};
    std::uintptr_t pageSize = 0;
    struct sigaction previous {};
};
BusGuardState busGuard;
std::mutex busGuardUse;

void OnBusError(int, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t start = busGuard.start.load();
    const std::uintptr_t end = busGuard.end.load();
    if (start != 0 && at >= start && at < end) {
        const std::uintptr_t page = at & ~(busGuard.pageSize - 1);
        void* placed = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (placed != MAP_FAILED) {
            busGuard.pagesLost.store(true);
            return;  // the read is tried again, on zeros
        }
    }
    // Not ours: the previous handling takes the fault again when the access is retried.
    ::sigaction(SIGBUS, &busGuard.previous, nullptr);
}

// Installs the handler for the span of one reading of [at, at + size).
class BusGuard {
  public:
    BusGuard(const char* at, std::size_t size) : lock_(busGuardUse) {
        busGuard.pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        busGuard.pagesLost.store(false);
        const auto start = reinterpret_cast<std::uintptr_t>(at);
        const std::uintptr_t pages = (size + busGuard.pageSize - 1) & ~(busGuard.pageSize - 1);
        busGuard.end.store(start + pages);
        busGuard.start.store(start);
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &busGuard.previous);
    }
    ~BusGuard() {
        ::sigaction(SIGBUS, &busGuard.previous, nullptr);
        busGuard.start.store(0);
        busGuard.end.store(0);
    }
    BusGuard(const BusGuard&) = delete;
    BusGuard& operator=(const BusGuard&) = delete;
    bool PagesLost() const { return busGuard.pagesLost.load(); }

  private:
    std::lock_guard<std::mutex> lock_;
};

// "01/01/1970 00:00:00": a file's own date and time, as the notes name them.
std::string DateTimeText(std::int64_t fileTime) {
    const CivilTime c = CivilFromSeconds(fileTime);
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", c.day, c.month, c.year,
                  c.hour, c.minute, c.second);
    return text;
}

// "56 ans", "3 j", "1 h 05 min", "12 min 30 s", "1 s": how far a file's dates went back.
std::string DurationText(std::int64_t seconds) {
    constexpr std::int64_t kDay = 86400;
    char text[48];
    if (seconds >= 365 * kDay)
        std::snprintf(text, sizeof text, "%lld ans",
                      static_cast<long long>(seconds / (365 * kDay)));
    else if (seconds >= kDay)
        std::snprintf(text, sizeof text, "%lld j", static_cast<long long>(seconds / kDay));
    else if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld h %02lld min",
                      static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds % 3600 / 60));
    else if (seconds >= 60)
        std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
    return text;
}

// The readable lines after the change `k` dated before the line just before it, up to the
// next change; each line is read where a block holds some of both, when `source` is given.
std::uint64_t LinesDatedBack(const Recording& recording, std::size_t k, ByteSource* source) {
    const auto& changes = recording.timeChanges;
    // On the view's line, the time of the line before the change once laid with the shift.
    const std::int64_t reached = changes[k].at - changes[k].step;
    const std::size_t to = k + 1 < changes.size() ? BlockAtOrAfter(recording, changes[k + 1].at)
                                                  : recording.blocks.size();
    std::uint64_t lines = 0;
    for (std::size_t b = BlockAtOrAfter(recording, changes[k].at); b < to; ++b) {
        const Block& block = recording.blocks[b];
        if (block.summary.first > reached)
            break;
        if (block.summary.last <= reached) {
            lines += block.summary.lines + block.unmeasuredLines;
        } else if (source != nullptr) {
            ReadLinesBack(recording, *source, b, b,
                          [&](const LineRead& line) { lines += line.time <= reached ? 1 : 0; });
        }
    }
    return lines;
}

// Where the file's dates went back, and where the zone's clocks changed, as the status line
// tells them: the operator sees why the time axis does not read on one for one.
std::string TimeChangeNotes(const Recording& recording, ByteSource* source) {
    constexpr std::size_t kNamed = 3;  // places named; the others only counted
    // Each place's lines are counted, a block read at most for each, while they are this few:
    // a file followed is told again at every growth.
    constexpr std::size_t kCounted = 200;
    const auto& changes = recording.timeChanges;
    const auto backPlaces = static_cast<std::size_t>(
        std::count_if(changes.begin(), changes.end(),
                      [](const TimeChange& c) { return c.kind == TimeChangeKind::ClockBack; }));
    std::uint64_t backLines = 0;
    std::size_t backSeen = 0;
    std::size_t hourPlaces = 0;
    std::string backs;
    std::string hours;
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const TimeChange& change = changes[k];
        const std::string where = "ligne " + FrenchCount(change.lineNumber) + " (" +
                                  DateTimeText(change.at - change.shift);
        if (change.kind == TimeChangeKind::ClockBack) {
            const bool named = backSeen++ < kNamed;
            if (!named && backPlaces > kCounted)
                continue;
            const std::uint64_t lines = LinesDatedBack(recording, k, source);
            backLines += lines;
            if (named) {
                backs += (backs.empty() ? "" : ", ") + where + ", " + DurationText(-change.step) +
                         " avant la ligne d'avant, " + FrenchCount(lines) +
                         (lines == 1 ? " ligne)" : " lignes)");
            }
        } else if (change.kind != TimeChangeKind::OwnDates && hourPlaces++ < kNamed) {
            hours += (hours.empty() ? "" : ", ") +
                     std::string(change.kind == TimeChangeKind::HourBack ? "heure reculée "
                                                                         : "heure avancée ") +
                     where + ")";
        }
    }
    std::string notes;
    if (backPlaces > kCounted) {
        notes = "lignes datées avant la précédente en " + FrenchCount(backPlaces) +
                " endroits : " + backs + ", …";
    } else if (backPlaces > 0) {
        notes = FrenchCount(backLines) +
                (backLines == 1 ? " ligne datée avant la précédente : "
                                : " lignes datées avant la précédente : ") +
                backs;
        if (backPlaces > kNamed)
            notes += " et " + FrenchCount(backPlaces - kNamed) + " autres endroits";
    }
    if (hourPlaces > kNamed)
        hours += " et " + FrenchCount(hourPlaces - kNamed) + " autres changements d'heure";
    if (!hours.empty())
        notes += (notes.empty() ? "" : " ; ") + hours;
    return notes;
}

}  // namespace

std::string_view FileSource::Read(std::uint64_t from, std::uint64_t to, std::string& buffer) {
    if (to <= from || fd_ < 0)
        return {};
    buffer.resize(to - from);
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n =
            ::pread(fd_, buffer.data() + got, buffer.size() - got, static_cast<off_t>(from + got));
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
    stopped_ = false;
    // Non-blocking, so that a named pipe or a device cannot hold the reader before it is refused.
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd_.Valid()) {
        return "Le fichier " + Quoted(path) + " ne peut pas être ouvert : " + FrenchReason(errno) +
               ".";
    }
    struct stat info {};
    if (::fstat(fd_.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return "« " + path + " » n'est pas un fichier ordinaire.";
    }
    device_ = info.st_dev;
    inode_ = info.st_ino;
    source_ = FileSource(fd_.Get());
    const Mapping mapping(fd_.Get(), static_cast<std::size_t>(info.st_size));
    if (mapping.Failed()) {
        return "Le fichier " + Quoted(path) + " ne peut pas être lu : " + FrenchReason(errno) + ".";
    }
    if (options.mapped)
        options.mapped();
    bool cut = false;
    {
        const BusGuard guard(mapping.Bytes().data(), mapping.Bytes().size());
        recording_ = ReadRecording(mapping.Bytes(), options);
        cut = guard.PagesLost();
    }
    if (cut) {
        // The zeros laid over the lost pages are not the file's: no NUL byte nor torn line to tell.
        recording_.cutWhileRead = true;
        recording_.nulBytes = false;
        recording_.tornLastLine = false;
        stopped_ = true;
    }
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

std::string ReadingNotes(const Recording& recording, ByteSource* source) {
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
    if (const std::string changes = TimeChangeNotes(recording, source); !changes.empty())
        add(changes);
    if (recording.nulBytes)
        add("le fichier contient des octets nuls");
    if (recording.cutWhileRead)
        add("le fichier a été raccourci pendant la lecture : les lignes lues avant sont gardées");
    return notes;
}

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
