// The tab-separated data file: start with backup and header, one line per tick, stop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "acquisition/acquisition_state.h"
#include "common/number_text.h"
#include "common/outside.h"
#include "recording/data_file_kind.h"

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
    // The record step of the sample tick. Returns a French message the first time a write
    // fails in this recording; the recording goes on. Never throws.
    std::optional<std::string> WriteRecordLine();
    // The same with the tick's one reading of the clock, which also names the file to write to
    // when the recording follows the clock.
    std::optional<std::string> WriteRecordLine(const ClockReading& at);
    // Closes the file; every line written stays in it.
    void StopRecording();
    // The record lines this recording has written whole.
    std::uint64_t LinesWritten() const { return linesWritten_; }
    // The file now written to.
    const std::string& Path() const { return path_; }

  private:
    std::optional<std::string> MoveExistingFileAside(const std::string& path, bool& movedAside);
    std::optional<std::string> CreateWithHeader(const std::string& path);
    std::optional<std::string> CreateFile(const std::string& path);
    std::optional<std::string> WriteLine(const ClockReading* at);
    std::string RecordLine(const std::string& date) const;
    std::optional<AppendRefusal> OpenForAppending(const std::string& path);
    std::optional<std::string> CompleteHeaderAndLastLine(int fd, const std::string& path,
                                                         DataFileKind kind) const;
    void FollowTheClock(std::chrono::system_clock::time_point time);
    void Note(const std::string& text) const;
    // Hands `bytes` to the file in one piece and syncs it; on failure the file is cut back
    // to its last whole line. Returns the failure's errno, 0 on success.
    int AppendWhole(std::string_view bytes);
    // The same for the file `fd`, whose whole lines end at `wholeLinesEnd`.
    static int AppendWhole(int fd, std::string_view bytes, off_t& wholeLinesEnd);
    std::optional<std::string> ReportOnce(const std::string& reason);

    AcquisitionState& state_;
    ClockTexts& clock_;
    const NumberTexts& texts_;
    std::string path_;
    off_t wholeLinesEnd_ = 0;  // file size up to the end of the last complete line
    bool writeFailureReported_ = false;
    std::uint64_t linesWritten_ = 0;
    std::string pattern_;      // appending: the name asked for, with its clock fields
    std::string refusedPath_;  // the last name the clock gave that could not be opened
    NoteSink note_;
};

// The backup name beside `path`: its last component up to the last dot, then ".BAK".
std::string BackupPath(const std::string& path);

}  // namespace morvane
