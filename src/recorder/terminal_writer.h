// Writes the recorder's status and log output on a thread of its own, so that a stopped
// terminal, a full pipe or a slow console never holds a poll, a tick or a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace morvane {

class TerminalWriter {
  public:
    // `statusLine`: a terminal, where the status is one line rewritten in place and each event
    // takes its place before the status comes back below; otherwise one line per event and no
    // status. `stamp` makes the time prefix of the writer's own notes.
    TerminalWriter(int fd, bool statusLine, std::string (*stamp)());
    ~TerminalWriter();
    TerminalWriter(const TerminalWriter&) = delete;
    TerminalWriter& operator=(const TerminalWriter&) = delete;

    // Queues a log line (without its line end); never blocks. From any thread. Past
    // MaxQueuedEvents lines not yet written, new ones are dropped and counted, and a note says
    // later how many.
    void Event(std::string line);
    // The status to show; only the latest one not yet written is kept. Never blocks.
    void Status(std::string text);
    // Waits at most `timeout` until everything asked so far is written; false when the output
    // is still held.
    bool Flush(std::chrono::milliseconds timeout);
    // Ends the status line and stops the thread, waiting at most `timeout` for the output; a
    // thread still held by it is left to the end of the process.
    void Finish(std::chrono::milliseconds timeout);

    static constexpr std::size_t MaxQueuedEvents = 200;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace morvane
