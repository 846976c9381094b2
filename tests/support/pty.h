// A pseudo-terminal for tests: the master side plays the board, the slave path is the port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace morvane::testing {

class Pty {
  public:
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (!master_.Valid() || ::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0) {
            throw std::runtime_error("no pty");
        }
        slavePath_ = ::ptsname(master_.Get());
        // Raw, so that request bytes come through as they are.
        termios t{};
        ::tcgetattr(master_.Get(), &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master_.Get(), TCSANOW, &t);
    }

    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_.Get(); }
    void Send(std::vector<std::uint8_t> bytes) {
        if (::write(master_.Get(), bytes.data(), bytes.size()) !=
            static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("pty write");
        }
    }
    // The bytes the program sent, waiting up to `timeoutMs` for the first.
    std::vector<std::uint8_t> Receive(int timeoutMs = 1000) {
        pollfd p{master_.Get(), POLLIN, 0};
        std::vector<std::uint8_t> out;
        if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
            return out;
        std::uint8_t buf[256];
        const auto n = ::read(master_.Get(), buf, sizeof buf);
        if (n > 0)
            out.assign(buf, buf + n);
        return out;
    }
    // Hangs up: the device vanishes as an unplugged adapter would.
    void Close() { master_.Reset(); }

  private:
    UniqueFd master_;
    std::string slavePath_;
};

}  // namespace morvane::testing
