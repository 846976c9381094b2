// The wall clock stepped under a running program, as NTP steps it: the faketime library on the
// wall clock only, its offset read from a file at every reading of the clock.
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace morvane::testing {

// The thread-safe build of the library: the programs read the clock from several threads.
inline constexpr char FakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

inline bool FakeTimeAvailable() {
    return std::filesystem::exists(FakeTimeLibrary);
}

// Writes `spec` ("+0.6", "-1.9", "@1970-01-01 00:00:10") whole into the file the library reads:
// a reader never sees it half written. Offsets are seconds with a point: the programs run under
// C.UTF-8, whose decimal mark the library reads.
inline void SetFakeTime(const std::string& file, const std::string& spec) {
    const std::string next = file + ".next";
    std::ofstream(next, std::ios::binary | std::ios::trunc) << spec << "\n";
    std::filesystem::rename(next, file);
}

// The environment of a program whose wall clock follows `file`; its monotonic clock is left
// alone, as a real step leaves it.
inline QProcessEnvironment FakeTimeEnvironment(const std::string& file) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", FakeTimeLibrary);
    env.insert("FAKETIME_TIMESTAMP_FILE", QString::fromStdString(file));
    env.insert("FAKETIME_NO_CACHE", "1");
    env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    env.insert("LANG", "C.UTF-8");
    env.insert("LC_ALL", "C.UTF-8");
    // Under the sanitizers the library comes before their runtime: that is wanted here.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS",
               (asan.isEmpty() ? QString() : asan + ":") + "verify_asan_link_order=0");
    return env;
}

}  // namespace morvane::testing
