// The tab-separated data file: start with backup and header, one line per tick, stop.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "acquisition/acquisition_state.h"
#include "common/number_text.h"
#include "common/outside.h"

namespace morvane {

// The eight header lines, CR LF included, exactly as they start every data file.
std::string_view DataFileHeader();

class DataRecorder {
  public:
    DataRecorder(AcquisitionState& state, ClockTexts& clock, const NumberTexts& texts);

    // Starts a recording into `path` (chosen in the save dialog). Returns a French message
    // for the operator when it cannot start; then nothing is recording and no existing file
    // was lost (when it was already moved to its backup name, the message says where it is).
    // Does nothing while a recording runs.
    std::optional<std::string> StartRecording(const std::string& path);
    // The record step of the sample tick. Returns a French message the first time a write
    // fails in this recording; the recording goes on. Never throws.
    std::optional<std::string> WriteRecordLine();
    // Closes the file; every line written stays in it.
    void StopRecording();
    // The record lines this recording has written whole.
    std::uint64_t LinesWritten() const { return linesWritten_; }

  private:
    std::optional<std::string> MoveExistingFileAside(const std::string& path, bool& movedAside);
    std::optional<std::string> CreateWithHeader(const std::string& path);
    std::optional<std::string> CreateFile(const std::string& path);
    std::string RecordLine() const;
    // Hands `bytes` to the file in one piece and syncs it; on failure the file is cut back
    // to its last whole line. Returns the failure's errno, 0 on success.
    int AppendWhole(std::string_view bytes);
    std::optional<std::string> ReportOnce(const std::string& reason);

    AcquisitionState& state_;
    ClockTexts& clock_;
    const NumberTexts& texts_;
    std::string path_;
    off_t wholeLinesEnd_ = 0;  // file size up to the end of the last complete line
    bool writeFailureReported_ = false;
    std::uint64_t linesWritten_ = 0;
};

// The backup name beside `path`: its last component up to the last dot, then ".BAK".
std::string BackupPath(const std::string& path);

}  // namespace morvane
