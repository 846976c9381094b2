// morvane-make-recording: writes a realistic data file for the viewer's benchmarks and trials:
// seven drifting channels, a few gaps (device away, recorder stopped), one spike, a torn last
// line. Usage: morvane-make-recording --days N [--period S] [--locale fr|en] OUT
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "common/number_text.h"
#include "recording/data_file.h"
#include "recording/recording_line.h"

namespace {

using morvane::viewer::CivilFromSeconds;
using morvane::viewer::CivilTime;
using morvane::viewer::DaysFromCivil;

struct Options {
    double days = 1;
    int period = 1;
    bool english = false;
    const char* out = nullptr;
};

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--days") == 0 && hasValue) {
            options.days = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--period") == 0 && hasValue) {
            options.period = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--locale") == 0 && hasValue) {
            options.english = std::strcmp(argv[++i], "en") == 0;
        } else if (argv[i][0] != '-' && options.out == nullptr) {
            options.out = argv[i];
        } else {
            return false;
        }
    }
    return options.out != nullptr && options.days > 0 && options.period >= 1;
}

// The date and time texts as fr_FR (16/12/2026 14:03:55) or en_US (12/16/26 2:03:55 PM) write
// them.
int DateTimeText(const CivilTime& t, bool english, char* out, std::size_t size) {
    if (!english) {
        return std::snprintf(out, size, "%02d/%02d/%04d\t%02d:%02d:%02d", t.day, t.month, t.year,
                             t.hour, t.minute, t.second);
    }
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    return std::snprintf(out, size, "%d/%d/%02d\t%d:%02d:%02d %s", t.month, t.day, t.year % 100,
                         hour12, t.minute, t.second, t.hour < 12 ? "AM" : "PM");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: morvane-make-recording --days N [--period S] [--locale fr|en] OUT\n");
        return 2;
    }
    std::FILE* out = std::fopen(options.out, "wb");
    if (out == nullptr) {
        std::perror(options.out);
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    const std::string_view header = morvane::DataFileHeader();
    std::fwrite(header.data(), 1, header.size(), out);

    const std::string mark = options.english ? "." : ",";
    const std::int64_t start = DaysFromCivil(2026, 12, 1) * 86400 + 9 * 3600;
    const auto lines = static_cast<std::int64_t>(options.days * 86400 / options.period);
    std::mt19937_64 random(2026);
    std::normal_distribution<double> noise(0.0, 0.004);
    double walk = 2.0;
    double values[7];
    char line[256];
    std::int64_t t = start;
    for (std::int64_t i = 0; i < lines; ++i) {
        t += options.period;
        // A few gaps: the device away for two hours a tenth of the way in, the recorder
        // stopped for a day at the middle.
        if (i == lines / 10)
            t += 2 * 3600;
        if (i == lines / 2)
            t += 86400;
        const double x = static_cast<double>(t - start);
        walk = std::clamp(walk + noise(random) * 0.5, 0.2, 4.8);
        values[0] = 2.5 + 2.0 * std::sin(x / 86400.0 * 2 * M_PI);
        values[1] = 1.0 + 0.002 * std::fmod(x / 60.0, 1000.0);
        values[2] = walk;
        values[3] = (static_cast<std::int64_t>(x) / 3600) % 5 == 0 ? 4.2 : 0.8;
        values[4] = 1.0 + noise(random);
        values[5] = 3.3 + 0.5 * std::sin(x / 600.0) + noise(random);
        values[6] = 0.01 * static_cast<double>((i * options.period / 60) % 500);
        if (i == lines * 3 / 4)
            values[4] = 4.9;  // the one spike that no view may hide
        int n = DateTimeText(CivilFromSeconds(t), options.english, line, sizeof line);
        for (double v : values) {
            const std::string text = morvane::FormatFixed(v, 3, mark);
            line[n++] = '\t';
            std::memcpy(line + n, text.data(), text.size());
            n += static_cast<int>(text.size());
        }
        line[n++] = '\r';
        line[n++] = '\n';
        std::fwrite(line, 1, static_cast<std::size_t>(n), out);
    }
    std::fputs("01/01/2027\t00:00", out);  // the torn last line of a recording cut short
    return std::fclose(out) == 0 ? 0 : 1;
}
