// The writer thread behind the status line and the log lines.
#include "recorder/terminal_writer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace morvane {
namespace {

// Characters on screen: UTF-8 continuation bytes take no column.
std::size_t Columns(std::string_view text) {
    std::size_t columns = 0;
    for (unsigned char c : text)
        columns += (c & 0xC0) != 0x80;
    return columns;
}

// `text` cut to `columns` characters, never inside a character.
std::string_view Cut(std::string_view text, std::size_t columns) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == columns)
            return text.substr(0, i);
    }
    return text;
}

// Columns of the terminal less one, so that the status never wraps; 0 when unknown.
std::size_t StatusRoom(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
        return 0;
    return size.ws_col - 1u;
}

// False when the output is gone for good (a reader that ended, a closed terminal).
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

struct TerminalWriter::Shared {
    int fd;
    bool statusLine;
    std::string (*stamp)();

    std::mutex mutex;
    std::condition_variable wake;  // work for the thread
    std::condition_variable done;  // the thread wrote what it took
    std::deque<std::string> events;
    std::optional<std::string> status;
    std::uint64_t dropped = 0;
    bool busy = false;
    bool finishing = false;
    bool finished = false;  // the thread has returned, or is about to

    // Owned by the thread alone.
    std::string shownStatus;
    std::size_t shownWidth = 0;
    bool broken = false;

    void Run();
    std::string Render(std::vector<std::string> lines, std::optional<std::string> newStatus,
                       bool last);
    std::string OverStatusLine(std::string_view text) const;
};

void TerminalWriter::Shared::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return !events.empty() || status || finishing; });
        std::vector<std::string> lines(std::make_move_iterator(events.begin()),
                                       std::make_move_iterator(events.end()));
        events.clear();
        if (dropped > 0) {
            lines.push_back(stamp() + std::to_string(dropped) +
                            " message(s) non écrit(s) : la sortie était bloquée");
            dropped = 0;
        }
        auto newStatus = std::move(status);
        status.reset();
        const bool last = finishing;
        busy = true;
        lock.unlock();
        const std::string out = Render(std::move(lines), std::move(newStatus), last);
        if (!broken && !out.empty())
            broken = !WriteAll(fd, out);
        lock.lock();
        busy = false;
        if (last) {
            finished = true;
            done.notify_all();
            return;
        }
        done.notify_all();
    }
}

std::string TerminalWriter::Shared::Render(std::vector<std::string> lines,
                                           std::optional<std::string> newStatus, bool last) {
    std::string out;
    for (const std::string& line : lines) {
        out += statusLine ? OverStatusLine(line) : line;
        out += '\n';
        shownWidth = 0;
    }
    if (!statusLine)
        return out;
    if (newStatus)
        shownStatus = std::move(*newStatus);
    if (!shownStatus.empty() && (newStatus || !lines.empty())) {
        const std::size_t room = StatusRoom(fd);
        const std::string_view status =
            room > 0 ? Cut(shownStatus, room) : std::string_view(shownStatus);
        out += OverStatusLine(status);
        shownWidth = Columns(status);
    }
    if (last && shownWidth > 0) {
        out += '\n';
        shownWidth = 0;
    }
    return out;
}

std::string TerminalWriter::Shared::OverStatusLine(std::string_view text) const {
    std::string line = "\r";
    line += text;
    // Blanks over what a longer line left on the screen.
    const std::size_t width = Columns(text);
    if (width < shownWidth)
        line.append(shownWidth - width, ' ');
    return line;
}

TerminalWriter::TerminalWriter(int fd, bool statusLine, std::string (*stamp)())
    : shared_(std::make_shared<Shared>()) {
    shared_->fd = fd;
    shared_->statusLine = statusLine;
    shared_->stamp = stamp;
    // The thread holds the shared state too: if the output never lets it go, it may outlive us.
    thread_ = std::thread([shared = shared_] { shared->Run(); });
}

TerminalWriter::~TerminalWriter() {
    Finish(std::chrono::seconds(1));
}

void TerminalWriter::Event(std::string line) {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->finishing)
            return;
        if (shared_->events.size() >= MaxQueuedEvents) {
            ++shared_->dropped;
            return;
        }
        shared_->events.push_back(std::move(line));
    }
    shared_->wake.notify_one();
}

void TerminalWriter::Status(std::string text) {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->finishing)
            return;
        shared_->status = std::move(text);
    }
    shared_->wake.notify_one();
}

bool TerminalWriter::Flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    return shared_->done.wait_for(lock, timeout, [&] {
        return shared_->events.empty() && !shared_->status && shared_->dropped == 0 &&
               !shared_->busy;
    });
}

void TerminalWriter::Finish(std::chrono::milliseconds timeout) {
    if (!thread_.joinable())
        return;
    bool ended = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->finishing = true;
        shared_->wake.notify_one();
        ended = shared_->done.wait_for(lock, timeout, [&] { return shared_->finished; });
    }
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

}  // namespace morvane
