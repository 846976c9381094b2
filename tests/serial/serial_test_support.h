// Helpers of the serial tests: a Qt application, waiting on the event loop, and the test pty.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include "support/pty.h"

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

}  // namespace morvane::testing
