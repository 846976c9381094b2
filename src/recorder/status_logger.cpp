// The status line and the log lines of the recorder.
#include "recorder/status_logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>

#include "mqtt/measurement_message.h"

namespace morvane {
namespace {

std::string LogStamp() {
    return IsoLocalTime(std::chrono::system_clock::now()) + " ";
}

// The time of day is enough beside the status.
std::string TerminalStamp() {
    return LogStamp().substr(11, 8) + " ";
}

std::string NoStamp() {
    return "";
}

using Stamper = std::string (*)();

Stamper StamperFor(StatusLogger::Mode mode, bool timestamps) {
    if (!timestamps)
        return NoStamp;
    return mode == StatusLogger::Mode::StatusLine ? TerminalStamp : LogStamp;
}

}  // namespace

StatusLogger::Mode StatusLogger::ModeFor(int fd) {
    return ::isatty(fd) ? Mode::StatusLine : Mode::LogLines;
}

StatusLogger::StatusLogger(std::FILE* out, Mode mode, const NumberTexts& numbers, bool timestamps)
    : mode_(mode),
      numbers_(numbers),
      timestamps_(timestamps),
      writer_(::fileno(out), mode == Mode::StatusLine, StamperFor(mode, timestamps)) {}

void StatusLogger::Event(std::string_view text) {
    writer_.Event(StamperFor(mode_, timestamps_)() + std::string(text));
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

void StatusLogger::ShowBrokerState(std::string_view state) {
    if (state == brokerState_)
        return;
    brokerState_ = state;
    if (mode_ == Mode::StatusLine)
        RedrawStatus();
}

void StatusLogger::ShowTick(const TickReport& report, std::uint64_t linesWritten) {
    linesWritten_ = linesWritten;
    if (mode_ == Mode::LogLines)
        return;  // no status line to show them on
    values_.clear();
    for (std::size_t channel = 0; channel < report.Volts.size(); ++channel) {
        if (!values_.empty())
            values_ += ' ';
        values_ += 'C' + std::to_string(channel) + ' ' +
                   (report.NeverMeasured[channel] ? std::string("—")
                                                  : numbers_.Volts(report.Volts[channel]));
    }
    RedrawStatus();
}

void StatusLogger::Finish() {
    writer_.Finish(std::chrono::seconds(1));
}

bool StatusLogger::Flush(std::chrono::milliseconds timeout) {
    return writer_.Flush(timeout);
}

std::string StatusLogger::StatusText() const {
    std::string text = "port " + portState_;
    if (!brokerState_.empty())
        text += " | MQTT " + brokerState_;
    text += " | " + std::to_string(linesWritten_) + (linesWritten_ > 1 ? " lignes" : " ligne");
    if (!values_.empty())
        text += " | " + values_;
    return text;
}

void StatusLogger::RedrawStatus() {
    writer_.Status(StatusText());
}

bool IsJournalStream(int fd, const char* journalStream) {
    if (journalStream == nullptr)
        return false;
    const char* end = journalStream + std::strlen(journalStream);
    unsigned long long device = 0;
    unsigned long long inode = 0;
    const auto [afterDevice, deviceError] = std::from_chars(journalStream, end, device);
    if (deviceError != std::errc() || afterDevice == end || *afterDevice != ':')
        return false;
    const auto [afterInode, inodeError] = std::from_chars(afterDevice + 1, end, inode);
    if (inodeError != std::errc() || afterInode != end)
        return false;
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

}  // namespace morvane
