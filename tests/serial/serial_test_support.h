// Helpers of the serial tests: a Qt application, waiting on the event loop, and the test pty.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include "support/pty.h"
#include "support/qt_app.h"

namespace morvane::testing {

// Runs the event loop until `done` holds or `limitMs` passed; returns `done()`.
template <typename Predicate>
bool SpinUntil(Predicate done, int limitMs = 30000) {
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
