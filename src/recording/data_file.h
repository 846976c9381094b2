// The tab-separated data file: start with backup and header, one line per tick, stop.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "acquisition/acquisition_state.h"
#include "common/number_text.h"
#include "common/outside.h"
#include "recording/data_file_kind.h"
#include "recording/ordered_writer.h"

namespace morvane {

// The eight header lines, CR LF included, exactly as they start every data file.
std::string_view DataFileHeader();

// Why an appending start was refused. `notADataFile`: the file there is someone else's, and
// was left as it was.
struct AppendRefusal {
    std::string message;
    bool notADataFile = false;
};

class DataRecorder {
  public:
    // What the operator should hear about the file while it records (a torn last line ended, a
    // new file opened), in French.
    using NoteSink = std::function<void(const std::string&)>;

    DataRecorder(AcquisitionState& state, ClockTexts& clock, const NumberTexts& texts);
    ~DataRecorder();

    // Lines waiting for the disk, at most: two minutes of a one-second period. A disk slower
    // than that loses the newest lines, counted and told, never the thread that polls.
    static constexpr std::size_t DefaultQueueBound = 120;
    void SetQueueBound(std::size_t lines) { queueBound_ = lines; }
    // How the data reaches the disk once written; a test puts a slow or failing disk here.
    using SyncFunction = int (*)(int fd);
    static void SetSyncForTests(SyncFunction sync);

    // Starts a recording into `path` (chosen in the save dialog). Returns a French message
    // for the operator when it cannot start; then nothing is recording and no existing file
    // was lost (when it was already moved to its backup name, the message says where it is).
    // Does nothing while a recording runs.
    std::optional<std::string> StartRecording(const std::string& path);
    // The way of a recording that must never lose a run: appends to the Morvane data file at
    // `pattern`'s name, creates it with its header when absent, and never renames, replaces or
    // truncates it. A file of another kind is refused and left untouched. A last line cut short
    // (a power cut in the middle of a write) is ended with its line end, so that the next line
    // starts on a line of its own; every byte that reached the disk stays. `pattern` may hold
    // strftime fields: each line then goes to the file its tick's time names, a new one being
    // opened whenever that name changes. `note` hears what the operator should know.
    std::optional<AppendRefusal> StartAppending(const std::string& pattern,
                                                std::chrono::system_clock::time_point now,
                                                NoteSink note);
    // The record step of the sample tick. The line is handed, in order, to a thread of its own
    // that writes and syncs it; the tick never waits for the disk. Returns what the operator
    // must hear, in French, one message per call: a failed write (once per outage, with the
    // system's reason), a queue that was full and what it dropped. The recovery after an
    // outage, with the lines it lost, goes to the note sink of an appending recording. The
    // recording goes on. Never throws.
    std::optional<std::string> WriteRecordLine();
    // The same with the tick's one reading of the clock, which also names the file to write to
    // when the recording follows the clock.
    std::optional<std::string> WriteRecordLine(const ClockReading& at);
    // Writes what is queued, then closes the file; every line written stays in it.
    void StopRecording();
    // Waits until every line handed over so far is on the disk (or failed), and returns what
    // the operator must hear about it, as WriteRecordLine does.
    std::optional<std::string> WaitForWrites();
    // The record lines this recording has written whole.
    std::uint64_t LinesWritten() const { return linesWritten_.load(); }
    bool Recording() const { return state_.Recording; }
    // The file now written to.
    const std::string& Path() const { return path_; }
    // Whether that file held lines of an earlier recording, which this one follows; false for a
    // file created (or found empty) by this recording.
    bool ContinuesAFile() const { return continuesAFile_; }

  private:
    void BeginWriting();
    std::optional<std::string> MoveExistingFileAside(const std::string& path, bool& movedAside);
    std::optional<std::string> CreateWithHeader(const std::string& path);
    std::optional<std::string> CreateFile(const std::string& path);
    std::optional<std::string> WriteLine(const ClockReading* at);
    std::string RecordLine(const std::string& date) const;
    std::optional<AppendRefusal> OpenForAppending(const std::string& name);
    std::string UsableName(const std::string& path) const;
    std::optional<std::string> CompleteHeaderAndLastLine(int fd, const std::string& path,
                                                         DataFileKind kind) const;
    void FollowTheClock(std::chrono::system_clock::time_point time);
    // Queues `text` for the note sink, told on the caller's thread at the next tick.
    void Note(const std::string& text) const;
    // Hands `bytes` to the file in one piece and syncs it; on failure the file is cut back
    // to its last whole line. Returns the failure's errno, 0 on success.
    int AppendWhole(std::string_view bytes);
    // The same for the file `fd`, whose whole lines end at `wholeLinesEnd`.
    static int AppendWhole(int fd, std::string_view bytes, off_t& wholeLinesEnd);
    // On the writing thread: the clock's file, the line, and how the outage stands.
    void WriteInOrder(const std::string& line, const ClockReading* at);
    void QueueReport(std::string text);
    // On the caller's thread: the queue's drops, the notes and the reports waiting.
    void NoteQueueState(bool posted);
    std::optional<std::string> TakeReport();
    void DeliverNotes();

    AcquisitionState& state_;
    ClockTexts& clock_;
    const NumberTexts& texts_;
    std::string path_;
    bool continuesAFile_ = false;
    off_t wholeLinesEnd_ = 0;  // file size up to the end of the last complete line
    std::atomic<std::uint64_t> linesWritten_ = 0;
    // Written on the writing thread only, between a failed write and the next good one.
    bool inOutage_ = false;
    std::uint64_t lostInOutage_ = 0;
    std::size_t queueBound_ = DefaultQueueBound;
    std::uint64_t droppedByQueue_ = 0;  // lines the full queue dropped since it last had room
    std::unique_ptr<OrderedWriter> writer_;
    mutable std::mutex outcomeMutex_;
    std::deque<std::string> reports_;  // for the operator, oldest first
    mutable std::deque<std::string> notes_;
    std::string pattern_;       // appending: the name asked for, with its clock fields
    std::string refusedPath_;   // the last name the clock gave that could not be opened
    std::string expandedName_;  // the name the clock gave for the file in use
    NoteSink note_;
};

// Syncs the folder that holds `path`, so that a file just created there survives a power cut.
void SyncFolderOf(const std::string& path);

// What ends a line found cut short at a start: a mark glued to its last field, then CR LF.
std::string_view TornLineEnd();

// Where the lines go when the file at `path` is damaged: "-suiteN" before its extension.
std::string ContinuationName(const std::string& path, int n);

// The backup name beside `path`: its last component up to the last dot, then ".BAK".
std::string BackupPath(const std::string& path);

}  // namespace morvane
