// The process's age read from /proc, for start-up measurements.
#include "viewer/start_clock.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace morvane::viewer {
namespace {

// The 22nd field of /proc/self/stat: when the process started, in clock ticks since boot.
double StartSinceBootMs() {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The command name may hold spaces: fields are counted after its closing parenthesis.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int k = 3; k <= 22 && fields >> field; ++k) {
    }
    return std::strtod(field.c_str(), nullptr) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

double MillisecondsSinceStart() {
    static const double start = StartSinceBootMs();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6 -
           start;
}

void NoteMoment(const char* moment) {
    static const bool wanted = std::getenv("MORVANE_VIEW_TIMING") != nullptr;
    if (wanted)
        std::fprintf(stderr, "morvane-view : %s à %.0f ms\n", moment, MillisecondsSinceStart());
}

}  // namespace morvane::viewer
