// The tab-separated data file: start with backup and header, one line per tick, stop.
#pragma once

#include <optional>
#include <string>

#include "acquisition/acquisition_state.h"
#include "common/number_text.h"
#include "common/outside.h"

namespace morvane {

class DataRecorder {
public:
    DataRecorder(AcquisitionState& state, ClockTexts& clock, const NumberTexts& texts);

    // Starts a recording into `path` (chosen in the save dialog). Returns a French message
    // for the operator when it cannot start; then nothing is recording and no existing file
    // was lost.
    std::optional<std::string> StartRecording(const std::string& path);
    // The record step of the sample tick. Returns a French message the first time a write
    // fails in this recording; the recording goes on.
    std::optional<std::string> WriteRecordLine();
    // Closes the file; every line written stays in it.
    void StopRecording();

private:
    AcquisitionState& state_;
    ClockTexts& clock_;
    const NumberTexts& texts_;
    bool writeFailureReported_ = false;
};

// The backup name beside `path`: its last component up to the last dot, then ".BAK".
std::string BackupPath(const std::string& path);

}  // namespace morvane
