// Data files for the viewer's tests, written by the project's own recorder or, for big ones,
// line by line with its number writer; in a temporary folder that goes away with the test.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "acquisition/acquisition_state.h"
#include "common/number_text.h"
#include "common/outside.h"
#include "recording/data_file.h"

namespace morvane::testing {

namespace fs = std::filesystem;

// A whole file's bytes; empty when it cannot be read (not there yet).
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ViewerTempDir {
  public:
    ViewerTempDir() {
        const fs::path shm = "/dev/shm";
        const fs::path parent = fs::is_directory(shm) ? shm : fs::temp_directory_path();
        std::string pattern = (parent / "morvane-view-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ViewerTempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// A clock that gives the date and time texts it is told.
class ScriptedClock : public ClockTexts {
  public:
    std::string date;
    std::string time;
    std::string TimeText() override { return time; }
    std::string DateText() override { return date; }
};

struct TickText {
    std::string date;
    std::string time;
    ChannelValues values{};
    std::uint8_t answered = 0x7f;  // bit c: channel c has answered since the start
};

// Records `ticks` into `path` through DataRecorder, with `separator` as the decimal mark.
inline void RecordTicks(const fs::path& path, const std::vector<TickText>& ticks,
                        const std::string& separator) {
    AcquisitionState state;
    ScriptedClock clock;
    const NumberTexts texts{separator};
    DataRecorder recorder(state, clock, texts);
    recorder.StartRecording(path.string());
    for (const TickText& tick : ticks) {
        clock.date = tick.date;
        clock.time = tick.time;
        state.SampleValue = tick.values;
        for (std::size_t c = 0; c < state.MeasuredSinceStart.size(); ++c)
            state.MeasuredSinceStart[c] = (tick.answered >> c & 1) != 0;
        recorder.WriteRecordLine();
    }
    recorder.StopRecording();
}

// "HH:MM:SS" of a second of the day.
inline std::string ClockText(int second) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", second / 3600 % 24, second / 60 % 60,
                  second % 60);
    return text;
}

// One record line as the recorder writes it, for files too long to record tick by tick.
inline std::string RecordLineText(const std::string& date, const std::string& time,
                                  const ChannelValues& values, const std::string& separator) {
    std::string line = date + "\t" + time;
    // Appended piece by piece: GCC 12 at -O2 warns falsely (-Wrestrict) on "\t" + text.
    for (double v : values)
        line.append(1, '\t').append(FormatFixed(v, 3, separator));
    return line + "\r\n";
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void AppendBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

}  // namespace morvane::testing
