// A simulated acquisition board served on a pseudo-terminal, so the real serial path is used.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/unique_fd.h"

class QSocketNotifier;

namespace morvane {

// Ways of misbehaving that tests and demonstrations ask of the board.
struct BoardOptions {
    std::array<std::optional<std::uint32_t>, 7> fixedCounts{};  // per channel, else the signal
    bool silent = false;                                        // reads requests, never answers
    std::array<bool, 7> muted{};  // per channel: never answers that one (a broken input)
    bool splitReplies = false;    // first byte at once, the other two splitGapMs later
    int splitGapMs = 30;
    int replyDelayMs = 0;    // answers this late
    int strayEvery = 0;      // after every n-th reply, one extra byte (0: never)
    int hangUpAfterMs = -1;  // hangs up this long after starting (negative: never)
    // Reads requests but answers none for this long after starting and after each plug-back,
    // as a board still booting.
    int bootMs = 0;
    // A symbolic link kept pointing at the board's pty, so that it keeps one path across
    // unplugging and plugging back (empty: none).
    std::string linkPath;
};

inline constexpr std::uint8_t StrayByte = 0xA5;

class BoardSimulator : public QObject {
    Q_OBJECT
  public:
    explicit BoardSimulator(BoardOptions options = {}, QObject* parent = nullptr);
    ~BoardSimulator() override;

    // Opens a new pseudo-terminal and starts answering on it; returns the failure message
    // with its error number, or nullopt.
    std::optional<std::string> Start();
    // The device that a client opens, e.g. "/dev/pts/3"; empty before Start().
    QString SlavePath() const { return slavePath_; }
    bool Running() const { return master_.Valid(); }
    // The path a client should open: the link when there is one, else the pty.
    QString Path() const;
    // Closes the line as an unplugged board would; the client sees a hang-up.
    void HangUp();
    // Unplugged: hung up and the link removed, as a USB adapter's device node goes away; unlike
    // HangUp, the board stays ready to be plugged back.
    void Unplug();
    // Plugged back: a new pty, the link pointing at it again.
    std::optional<std::string> PlugBack();

  signals:
    void Requested(int channel);
    void HungUp();

  private:
    std::optional<std::string> OpenPty();
    void CloseLine();
    void OnReadable();
    void Answer(int channel);
    void SendReply(const std::array<std::uint8_t, 3>& reply);
    void Send(const std::uint8_t* data, std::size_t size);

    BoardOptions options_;
    UniqueFd master_;
    // Held open so that the master does not see a hang-up between clients.
    UniqueFd slave_;
    QString slavePath_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QElapsedTimer clock_;
    QElapsedTimer sincePlugged_;
    int replies_ = 0;
};

}  // namespace morvane
