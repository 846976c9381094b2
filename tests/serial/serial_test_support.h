// Helpers of the serial tests: a Qt application, a pseudo-terminal, waiting on the event loop.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace morvane::testing {

inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "serial_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QApplication(argc, argv);
}

// Runs the event loop until `done` holds or `limitMs` passed; returns `done()`.
template <typename Predicate>
bool SpinUntil(Predicate done, int limitMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

inline void Spin(int ms) {
    SpinUntil([] { return false; }, ms);
}

// A pty whose slave end plays the serial device. The slave fd is kept so the line settings can
// be read back with tcgetattr and the master does not see a hang-up between openings.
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
    void HangUp() {
        slave.Reset();
        master.Reset();
    }
};

}  // namespace morvane::testing
