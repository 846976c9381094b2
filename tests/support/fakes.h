// Small stand-ins for the window's side of the core interfaces.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/board_link.h"
#include "acquisition/serial_port.h"
#include "common/outside.h"

namespace morvane::testing {

// A port whose received bytes the test queues and whose written bytes it reads back.
class ScriptedPort : public SerialPort {
  public:
    // Only Connected() looks at this flag: Write and Read go on working when it is false, so a
    // test that wants them to fail sets the errors below.
    bool open = true;
    std::vector<std::uint8_t> written;
    std::deque<std::uint8_t> incoming;
    // Stays set until the test resets it, so every Read fails meanwhile and the queued bytes are
    // kept for later.
    std::optional<std::string> readError;
    std::optional<std::string> writeError;

    bool Connected() const override { return open; }
    PortResult Write(const std::uint8_t* data, std::size_t count) override {
        // Checked before anything is recorded: a failed write leaves no bytes in `written`.
        if (writeError)
            return {0, writeError};
        written.insert(written.end(), data, data + count);
        return {count, std::nullopt};
    }
    PortResult Read(std::uint8_t* buffer, std::size_t count) override {
        if (readError)
            return {0, readError};
        std::size_t n = 0;
        // Never waits: with three bytes queued and a count of 2, successive reads return 2, 1,
        // then 0 without an error.
        for (; n < count && !incoming.empty(); ++n) {
            buffer[n] = incoming.front();
            incoming.pop_front();
        }
        return {n, std::nullopt};
    }
};

struct ShownMessage {
    std::string text;
    std::string caption;
};

class RecordingMessageBox : public MessageBox {
  public:
    std::vector<ShownMessage> shown;
    void Show(const std::string& text, const std::string& caption) override {
        shown.push_back({text, caption});
    }
};

class ReadoutTexts : public Readouts {
  public:
    std::array<std::string, 7> texts{"0,000", "0,000", "0,000", "0,000", "0,000", "0,000", "0,000"};
    // Counts every call, even one that sets the text already there.
    int writes = 0;
    void SetReadout(int channel, const std::string& text) override {
        // The index is unchecked: `channel` must be 0 to 6.
        texts[static_cast<std::size_t>(channel)] = text;
        ++writes;
    }
};

class FixedClock : public ClockTexts {
  public:
    std::string time = "09:41:27";
    std::string date = "14/03/2008";
    std::string TimeText() override { return time; }
    std::string DateText() override { return date; }
};

}  // namespace morvane::testing
