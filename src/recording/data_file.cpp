// The data file: backup, creation, header and record lines through plain POSIX calls.
#include "recording/data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include "common/system_reason.h"
#include "recording/older_backups.h"

namespace morvane {
namespace {

constexpr std::string_view kHeader =
    "Morvane 7 canaux\r\n"
    "Enregistrement de la carte d'acquisition 7 voies 10 bits\r\n"
    "https://morvane.example.org\r\n"
    "\r\n"
    "Tensions en volts\r\n"
    "\r\n"
    "Date       \tHeure      \tCanal0\tCanal1\tCanal2\tCanal3\tCanal4\tCanal5\tCanal6\r\n"
    "\r\n";

constexpr std::string_view kNotStarted = " L'enregistrement n'a pas commencé.";

std::string Reason(int error) {
    return FrenchReason(error);
}

std::atomic<DataRecorder::SyncFunction> dataSync{&::fdatasync};

std::string LinesLost(std::uint64_t lines) {
    return std::to_string(lines) + (lines == 1 ? " ligne perdue" : " lignes perdues");
}

struct WriteOutcome {
    std::size_t written = 0;
    int error = 0;
};

// One write() for the whole text; only a short write or a signal makes it go round again.
WriteOutcome WriteAll(int fd, std::string_view bytes) {
    WriteOutcome outcome;
    while (outcome.written < bytes.size()) {
        const auto rest = bytes.substr(outcome.written);
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            outcome.error = n < 0 ? errno : EIO;
            break;
        }
        outcome.written += static_cast<std::size_t>(n);
    }
    return outcome;
}

// Flushes the data to the disk. Files that cannot be synced (devices, pipes) are not a fault.
int SyncData(int fd) {
    int result;
    do {
        result = dataSync.load()(fd);
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno == EINVAL || errno == EROFS)
        return 0;
    return errno;
}

}  // namespace

std::string_view DataFileHeader() {
    return kHeader;
}

std::string BackupPath(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot >= nameStart;
    return path.substr(0, hasExtension ? dot : path.size()) + ".BAK";
}

DataRecorder::DataRecorder(AcquisitionState& state, ClockTexts& clock, const NumberTexts& texts)
    : state_(state), clock_(clock), texts_(texts) {}

// The writing thread goes first: its last jobs still use the rest.
DataRecorder::~DataRecorder() {
    writer_.reset();
}

void DataRecorder::SetSyncForTests(SyncFunction sync) {
    dataSync = sync != nullptr ? sync : &::fdatasync;
}

std::optional<std::string> DataRecorder::StartRecording(const std::string& path) {
    if (state_.Recording)
        return std::nullopt;
    bool movedAside = false;
    if (auto refusal = MoveExistingFileAside(path, movedAside))
        return refusal;
    if (auto refusal = CreateWithHeader(path)) {
        // The previous file is safe, but no longer under the name the operator knows it by.
        if (movedAside)
            *refusal +=
                " L'ancien fichier est conservé sous le nom " + Quoted(BackupPath(path)) + ".";
        return refusal;
    }
    BeginWriting();
    state_.Recording = true;
    return std::nullopt;
}

void DataRecorder::BeginWriting() {
    linesWritten_ = 0;
    inOutage_ = false;
    lostInOutage_ = 0;
    droppedByQueue_ = 0;
    writer_ = std::make_unique<OrderedWriter>(queueBound_);
}

std::optional<std::string> DataRecorder::CreateWithHeader(const std::string& path) {
    if (auto refusal = CreateFile(path))
        return refusal;
    path_ = path;
    wholeLinesEnd_ = 0;
    if (const int error = AppendWhole(kHeader)) {
        state_.RecordFile.Reset();
        return "Impossible d'écrire l'en-tête du fichier " + Quoted(path) + " : " + Reason(error) +
               "." + std::string(kNotStarted);
    }
    SyncFolderOf(path);
    return std::nullopt;
}

// An existing regular file is moved aside, never truncated. Anything else at that name (a
// folder, a device) is left for the creation step to refuse or to use. An older backup of that
// name is first moved to a numbered name: no recording ever deletes another.
std::optional<std::string> DataRecorder::MoveExistingFileAside(const std::string& path,
                                                               bool& movedAside) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;

    const std::string backup = BackupPath(path);
    const std::string kept = " Le fichier existant n'a pas été modifié.";
    // A file already called *.BAK, or a hard link: moving it aside and creating would wipe it.
    struct stat backupInfo {};
    if (::lstat(backup.c_str(), &backupInfo) == 0 && backupInfo.st_dev == info.st_dev &&
        backupInfo.st_ino == info.st_ino) {
        return "Impossible de garder une copie de " + Quoted(path) + " : sa copie de sauvegarde " +
               Quoted(backup) + " serait le même fichier." + std::string(kNotStarted) + kept;
    }
    if (auto why = MoveOlderBackupAside(backup)) {
        return "Impossible de garder une copie de " + Quoted(path) + " : " + *why + "." +
               std::string(kNotStarted) + kept;
    }
    if (const int error = RenameWithoutReplacing(path, backup)) {
        return "Impossible de renommer " + Quoted(path) + " en " + Quoted(backup) +
               " pour en garder une copie : " + Reason(error) + "." + std::string(kNotStarted) +
               kept;
    }
    movedAside = true;
    return std::nullopt;
}

std::optional<std::string> DataRecorder::CreateFile(const std::string& path) {
    // Non-blocking only for the open: a named pipe with no reader would otherwise hang the
    // window here; it is refused (ENXIO) instead.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644));
    if (fd.Valid())
        ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    if (!fd.Valid()) {
        const int error = errno;
        return "Impossible de créer le fichier " + Quoted(path) + " : " + Reason(error) + "." +
               std::string(kNotStarted);
    }
    // The lock keeps other programs from sharing the file while it records. Only a lock held
    // elsewhere refuses the file: a file system without locks still records.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return "Le fichier " + Quoted(path) + " est utilisé par un autre programme." +
               std::string(kNotStarted);
    }
    state_.RecordFile = std::move(fd);
    return std::nullopt;
}

std::optional<std::string> DataRecorder::WriteRecordLine() {
    return WriteLine(nullptr);
}

std::optional<std::string> DataRecorder::WriteRecordLine(const ClockReading& at) {
    return WriteLine(&at);
}

std::optional<std::string> DataRecorder::WriteLine(const ClockReading* at) {
    if (!state_.Recording)
        return std::nullopt;
    try {
        state_.CurrentTime = at != nullptr ? at->TimeText : clock_.TimeText();
        const std::string date = at != nullptr ? at->DateText : clock_.DateText();
        // The date and the time together: with a period of a whole day the time of day alone
        // never changes, and a line per tick is what the operator counts on.
        if (state_.CurrentTime != state_.LastRecordedTime || date != state_.LastRecordedDate) {
            if (!writer_)
                writer_ = std::make_unique<OrderedWriter>(queueBound_);
            std::optional<ClockReading> reading;
            if (at != nullptr)
                reading = *at;
            const bool posted = writer_->Post([this, line = RecordLine(date), reading] {
                WriteInOrder(line, reading ? &*reading : nullptr);
            });
            NoteQueueState(posted);
        }
        state_.LastRecordedTime = state_.CurrentTime;
        state_.LastRecordedDate = date;
    } catch (const std::exception& e) {
        // The tick must complete whatever happens to the file.
        QueueReport("Impossible de préparer une ligne du fichier de données : " +
                    std::string(e.what()) + ".");
    }
    return TakeReport();
}

void DataRecorder::WriteInOrder(const std::string& line, const ClockReading* at) {
    try {
        if (at != nullptr)
            FollowTheClock(at->Time);
    } catch (const std::exception&) {
        // The line still goes to the file already open.
    }
    if (const int error = AppendWhole(line)) {
        if (!inOutage_) {
            inOutage_ = true;
            lostInOutage_ = 0;
            QueueReport("Impossible d'écrire dans le fichier " + Quoted(path_) + " : " +
                        Reason(error) +
                        ". L'enregistrement continue, mais des lignes peuvent manquer dans le "
                        "fichier ; elles seront comptées.");
        }
        ++lostInOutage_;
        return;
    }
    ++linesWritten_;
    if (inOutage_) {
        inOutage_ = false;
        Note("écriture rétablie dans " + Quoted(path_) + " : " + LinesLost(lostInOutage_) +
             " pendant l'incident.");
    }
}

void DataRecorder::NoteQueueState(bool posted) {
    if (!posted) {
        if (droppedByQueue_++ == 0)
            QueueReport(
                "Le disque est trop lent : la file des lignes à écrire est pleine, les nouvelles "
                "lignes sont perdues jusqu'à ce qu'elle se vide ; elles seront comptées.");
        return;
    }
    if (droppedByQueue_ > 0) {
        QueueReport("La file des lignes à écrire a de nouveau de la place : " +
                    LinesLost(droppedByQueue_) + " faute de place.");
        droppedByQueue_ = 0;
    }
}

void DataRecorder::QueueReport(std::string text) {
    std::lock_guard lock(outcomeMutex_);
    reports_.push_back(std::move(text));
}

void DataRecorder::Note(const std::string& text) const {
    std::lock_guard lock(outcomeMutex_);
    notes_.push_back(text);
}

void DataRecorder::DeliverNotes() {
    std::deque<std::string> notes;
    {
        std::lock_guard lock(outcomeMutex_);
        notes.swap(notes_);
    }
    // The window hears only failures; the notes are for a log.
    if (!note_)
        return;
    for (const std::string& text : notes)
        note_(text);
}

std::optional<std::string> DataRecorder::TakeReport() {
    DeliverNotes();
    std::lock_guard lock(outcomeMutex_);
    if (reports_.empty())
        return std::nullopt;
    std::string report = std::move(reports_.front());
    reports_.pop_front();
    return report;
}

std::optional<std::string> DataRecorder::WaitForWrites() {
    if (writer_)
        writer_->Drain();
    return TakeReport();
}

void DataRecorder::StopRecording() {
    if (!state_.Recording)
        return;
    writer_.reset();
    DeliverNotes();
    {
        std::lock_guard lock(outcomeMutex_);
        reports_.clear();
        notes_.clear();
    }
    state_.RecordFile.Reset();
    state_.Recording = false;
    pattern_.clear();
    refusedPath_.clear();
}

std::string DataRecorder::RecordLine(const std::string& date) const {
    std::string line = date;
    line += '\t';
    line += state_.CurrentTime;
    for (std::size_t ch = 0; ch < ChannelCount; ++ch) {
        line += '\t';
        // Empty, not a number: nothing was measured on this channel yet.
        if (state_.MeasuredSinceStart[ch])
            line += texts_.FileVolts(state_.SampleValue[ch]);
    }
    line += "\r\n";
    return line;
}

int DataRecorder::AppendWhole(std::string_view bytes) {
    return AppendWhole(state_.RecordFile.Get(), bytes, wholeLinesEnd_);
}

int DataRecorder::AppendWhole(int fd, std::string_view bytes, off_t& wholeLinesEnd) {
    const WriteOutcome outcome = WriteAll(fd, bytes);
    if (outcome.error != 0) {
        // A full disk takes part of a line before refusing the rest: cut that part off so
        // that the next line does not start in the middle of this one.
        if (outcome.written > 0 && ::ftruncate(fd, wholeLinesEnd) == 0) {
            ::lseek(fd, wholeLinesEnd, SEEK_SET);
        }
        return outcome.error;
    }
    wholeLinesEnd += static_cast<off_t>(bytes.size());
    return SyncData(fd);
}

}  // namespace morvane
