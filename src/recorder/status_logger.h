// What the recorder tells the person or the service manager watching it: on a terminal one
// status line rewritten in place, elsewhere short log lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "acquisition/tick_report.h"
#include "common/number_text.h"
#include "mqtt/event_log.h"

namespace morvane {

class StatusLogger : public EventLog {
  public:
    enum class Mode {
        StatusLine,  // a terminal: the line is rewritten after '\r', events go above it
        LogLines,    // a file, a pipe or the journal: one line per event, no tick lines
    };
    // StatusLine when `fd` is a terminal.
    static Mode ModeFor(int fd);

    // `timestamps`: log lines start with the local time; the journal stamps them itself.
    StatusLogger(std::FILE* out, Mode mode, const NumberTexts& numbers, bool timestamps = true);

    void Event(std::string_view text) override;
    // A few words on the port ("ouvert", "en attente du périphérique"); in log mode each change
    // is one line.
    void ShowPortState(std::string_view state);
    // After each sample tick: the lines written so far and the seven values.
    void ShowTick(const TickReport& report, std::uint64_t linesWritten);
    // Ends the status line, so that what follows starts on a line of its own.
    void Finish();

    // The status line as it stands, for tests and for the terminal.
    std::string StatusText() const;

  private:
    void Write(std::string_view text);
    void RedrawStatus();
    // `text` written over the status line now on the terminal, from its first column.
    std::string OverStatusLine(std::string_view text) const;
    std::string Stamp() const;

    std::FILE* out_;
    Mode mode_;
    const NumberTexts& numbers_;
    bool timestamps_;
    std::string portState_ = "fermé";
    std::uint64_t linesWritten_ = 0;
    std::string values_;
    std::size_t shownWidth_ = 0;  // characters of the status line now on the terminal
};

}  // namespace morvane
