// What the recorder tells the person or the service manager watching it: on a terminal one
// status line rewritten in place, elsewhere short log lines. Nothing here ever waits for the
// output: a thread of its own writes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "acquisition/tick_report.h"
#include "common/number_text.h"
#include "mqtt/event_log.h"
#include "recorder/terminal_writer.h"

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

    // From any thread.
    void Event(std::string_view text) override;
    // A few words on the port ("ouvert", "en attente du périphérique"); in log mode each change
    // is one line.
    void ShowPortState(std::string_view state);
    // The broker's state on the status line ("connecté"); empty when there is no broker.
    void ShowBrokerState(std::string_view state);
    // After each sample tick: the lines written so far and the seven values.
    void ShowTick(const TickReport& report, std::uint64_t linesWritten);
    // Ends the status line, so that what follows starts on a line of its own; waits a moment
    // for the output, never longer.
    void Finish();
    // Waits at most `timeout` until everything so far is written; false if the output is held.
    bool Flush(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The status line as it stands, for tests and for the terminal.
    std::string StatusText() const;

  private:
    void RedrawStatus();

    Mode mode_;
    const NumberTexts& numbers_;
    bool timestamps_;
    std::string portState_ = "fermé";
    std::string brokerState_;
    std::uint64_t linesWritten_ = 0;
    std::string values_;
    TerminalWriter writer_;
};

// Whether `fd` is the journal's stream that systemd announced in JOURNAL_STREAM ("DEV:INODE"):
// a variable inherited from a desktop session names another stream.
bool IsJournalStream(int fd, const char* journalStream);

}  // namespace morvane
