// The status line and the log lines of the recorder.
#include "recorder/status_logger.h"

#include <unistd.h>

#include <chrono>

#include "mqtt/measurement_message.h"

namespace morvane {
namespace {

// Characters on screen: UTF-8 continuation bytes take no column.
std::size_t Columns(std::string_view text) {
    std::size_t columns = 0;
    for (unsigned char c : text)
        columns += (c & 0xC0) != 0x80;
    return columns;
}

}  // namespace

StatusLogger::Mode StatusLogger::ModeFor(int fd) {
    return ::isatty(fd) ? Mode::StatusLine : Mode::LogLines;
}

StatusLogger::StatusLogger(std::FILE* out, Mode mode, const NumberTexts& numbers, bool timestamps)
    : out_(out), mode_(mode), numbers_(numbers), timestamps_(timestamps) {}

void StatusLogger::Event(std::string_view text) {
    std::string line = Stamp();
    line += text;
    if (mode_ == Mode::StatusLine) {
        // The event takes the status line's place; the status comes back below it.
        Write(OverStatusLine(line) + '\n');
        shownWidth_ = 0;
        RedrawStatus();
        return;
    }
    Write(line + '\n');
}

void StatusLogger::ShowPortState(std::string_view state) {
    if (state == portState_)
        return;
    portState_ = state;
    if (mode_ == Mode::LogLines)
        Event("port : " + portState_);
    else
        RedrawStatus();
}

void StatusLogger::ShowTick(const TickReport& report, std::uint64_t linesWritten) {
    linesWritten_ = linesWritten;
    values_.clear();
    for (double volts : report.Volts) {
        if (!values_.empty())
            values_ += ' ';
        values_ += numbers_.Volts(volts);
    }
    if (mode_ == Mode::StatusLine)
        RedrawStatus();
}

void StatusLogger::Finish() {
    if (mode_ == Mode::StatusLine && shownWidth_ > 0) {
        Write("\n");
        shownWidth_ = 0;
    }
}

std::string StatusLogger::StatusText() const {
    std::string text = "port " + portState_ + " | " + std::to_string(linesWritten_) +
                       (linesWritten_ > 1 ? " lignes" : " ligne");
    if (!values_.empty())
        text += " | " + values_;
    return text;
}

void StatusLogger::RedrawStatus() {
    const std::string status = StatusText();
    Write(OverStatusLine(status));
    shownWidth_ = Columns(status);
}

std::string StatusLogger::OverStatusLine(std::string_view text) const {
    std::string line = "\r";
    line += text;
    // Blanks over what a longer line left on the screen.
    const std::size_t width = Columns(text);
    if (width < shownWidth_)
        line.append(shownWidth_ - width, ' ');
    return line;
}

void StatusLogger::Write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

std::string StatusLogger::Stamp() const {
    if (!timestamps_)
        return "";
    const std::string iso = IsoLocalTime(std::chrono::system_clock::now());
    if (mode_ == Mode::StatusLine)
        return iso.substr(11, 8) + " ";  // the time of day is enough beside the status
    return iso + " ";
}

}  // namespace morvane
