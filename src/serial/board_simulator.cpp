// The board's side of the protocol on a pty master: one request byte in, three bytes out.
#include "serial/board_simulator.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "common/constants.h"
#include "serial/board_signals.h"
#include "serial/port_settings.h"

namespace morvane {

BoardSimulator::BoardSimulator(BoardOptions options, QObject* parent)
    : QObject(parent), options_(options) {}

BoardSimulator::~BoardSimulator() {
    if (!options_.linkPath.empty())
        ::unlink(options_.linkPath.c_str());
}

std::optional<std::string> BoardSimulator::Start() {
    if (auto failure = OpenPty())
        return failure;
    clock_.start();
    if (options_.hangUpAfterMs >= 0) {
        QTimer::singleShot(options_.hangUpAfterMs, this, &BoardSimulator::HangUp);
    }
    return std::nullopt;
}

QString BoardSimulator::Path() const {
    return options_.linkPath.empty() ? slavePath_ : QString::fromStdString(options_.linkPath);
}

std::optional<std::string> BoardSimulator::OpenPty() {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
    char name[128] = {};
    if (!master.Valid() || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0 ||
        ::ptsname_r(master.Get(), name, sizeof name) != 0) {
        return PortErrorMessage("Unable to open com port", errno);
    }
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (!slave.Valid())
        return PortErrorMessage("Unable to open com port", errno);
    // Raw from the start: a cooked line would echo the board's replies back as requests.
    termios raw{};
    ::tcgetattr(slave.Get(), &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave.Get(), TCSANOW, &raw);

    master_ = std::move(master);
    slave_ = std::move(slave);
    slavePath_ = QString::fromLocal8Bit(name);
    sincePlugged_.start();
    notifier_ = std::make_unique<QSocketNotifier>(master_.Get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &BoardSimulator::OnReadable);
    if (!options_.linkPath.empty()) {
        // Replaced in one step, so that a client never finds the path missing while plugged.
        const std::string temporary = options_.linkPath + ".new";
        ::unlink(temporary.c_str());
        if (::symlink(name, temporary.c_str()) != 0 ||
            ::rename(temporary.c_str(), options_.linkPath.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            return PortErrorMessage("Unable to open com port", error);
        }
    }
    return std::nullopt;
}

void BoardSimulator::Unplug() {
    if (!options_.linkPath.empty())
        ::unlink(options_.linkPath.c_str());
    CloseLine();
}

std::optional<std::string> BoardSimulator::PlugBack() {
    if (Running())
        return std::nullopt;
    return OpenPty();
}

void BoardSimulator::HangUp() {
    if (!Running())
        return;
    CloseLine();
    emit HungUp();
}

void BoardSimulator::CloseLine() {
    notifier_.reset();
    slave_.Reset();
    master_.Reset();
}

void BoardSimulator::OnReadable() {
    std::uint8_t requests[64];
    const ssize_t got = ::read(master_.Get(), requests, sizeof requests);
    if (got <= 0)
        return;
    const bool booting = sincePlugged_.elapsed() < options_.bootMs;
    for (ssize_t i = 0; i < got; ++i) {
        // A real board has no answer for a channel it does not have.
        if (requests[i] >= ChannelCount)
            continue;
        emit Requested(requests[i]);
        if (!options_.silent && !booting && !options_.muted[requests[i]])
            Answer(requests[i]);
    }
}

void BoardSimulator::Answer(int channel) {
    const auto fixed = options_.fixedCounts[static_cast<std::size_t>(channel)];
    const double seconds = static_cast<double>(clock_.elapsed()) / 1000.0;
    const auto reply = ReplyBytes(fixed ? *fixed : BoardCount(channel, seconds));
    if (options_.replyDelayMs > 0) {
        QTimer::singleShot(options_.replyDelayMs, this, [this, reply] { SendReply(reply); });
    } else {
        SendReply(reply);
    }
}

void BoardSimulator::SendReply(const std::array<std::uint8_t, 3>& reply) {
    ++replies_;
    const bool stray = options_.strayEvery > 0 && replies_ % options_.strayEvery == 0;
    const std::size_t first = options_.splitReplies ? 1 : reply.size();
    Send(reply.data(), first);
    // The stray byte follows the whole reply, never falls inside it.
    auto rest = [this, reply, first, stray] {
        Send(reply.data() + first, reply.size() - first);
        if (stray)
            Send(&StrayByte, 1);
    };
    if (options_.splitReplies) {
        QTimer::singleShot(options_.splitGapMs, this, rest);
    } else {
        rest();
    }
}

void BoardSimulator::Send(const std::uint8_t* data, std::size_t size) {
    // A few bytes always fit in the pty's buffer; after a hang-up there is nobody to tell.
    if (Running() && size > 0)
        (void)!::write(master_.Get(), data, size);
}

}  // namespace morvane
