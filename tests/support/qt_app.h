// The one QApplication of a test program, made on first use.
#pragma once

#include <QApplication>

namespace morvane::testing {

inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "morvane_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QApplication(argc, argv);
}

}  // namespace morvane::testing
