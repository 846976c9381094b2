// A pseudo-terminal for tests: the master side plays the board, the slave path is the port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace morvane::testing {

// The slave fd is kept so the line settings can be read back with tcgetattr and the master does
// not see a hang-up between openings.
struct Pty {
    UniqueFd master;
    UniqueFd slave;
    std::string path;

    Pty() {
        master.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
        ::grantpt(master.Get());
        ::unlockpt(master.Get());
        char name[128] = {};
        ::ptsname_r(master.Get(), name, sizeof name);
        path = name;
        slave.Reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK));
        termios raw{};
        ::tcgetattr(slave.Get(), &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave.Get(), TCSANOW, &raw);
    }

    void Send(std::vector<std::uint8_t> bytes) const {
        (void)!::write(master.Get(), bytes.data(), bytes.size());
    }
    // What the port has sent so far.
    std::vector<std::uint8_t> Received() const {
        std::vector<std::uint8_t> bytes(256);
        const ssize_t got = ::read(master.Get(), bytes.data(), bytes.size());
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }
    // What the port sent, waiting up to `timeoutMs` for the first byte.
    std::vector<std::uint8_t> Receive(int timeoutMs = 30000) const {
        pollfd ready{master.Get(), POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) <= 0)
            return {};
        return Received();
    }
    // The device vanishes, as an unplugged adapter would.
    void HangUp() {
        slave.Reset();
        master.Reset();
    }
};

}  // namespace morvane::testing
