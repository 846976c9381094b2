// morvane-view's command line: the file to show, or an export without a window.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <variant>

#include "recording/recording_line.h"

namespace morvane::viewer {

struct ViewerOptions {
    QString file;      // empty: the window opens on no file
    QString database;  // a libpq connection string: a bench of the archive
    QString bench;
    QString exportPath;                // empty: the window
    std::optional<std::int64_t> from;  // seconds of the file's clock
    std::optional<std::int64_t> to;
    std::array<bool, kChannels> channels{true, true, true, true, true, true, true};
    std::optional<DayOrder> order;
    QSize size{960, 540};
    bool help = false;
};

// The options, or the message that refuses them (French).
std::variant<ViewerOptions, QString> ParseViewerOptions(const QStringList& arguments);

QString ViewerHelp();

// The exit status of an export whose range holds no line of the file.
inline constexpr int kEmptyRange = 3;
// The exit statuses of an export from the archive that cannot reach it (or finds no archive
// there), and of one whose bench the archive does not know.
inline constexpr int kArchiveUnreachable = 4;
inline constexpr int kUnknownBench = 5;

// Writes the export the options ask for. Returns the exit status: 0 written, 2 refused options
// or an unreadable file (nothing written), 1 the writing failed, kEmptyRange; messages and the
// reading's notes (lines skipped, a torn last line) go to `errors`.
int RunExport(const ViewerOptions& options, QString& errors);

// The order of day and month in the short date of the running locale.
DayOrder LocaleDayOrder();

}  // namespace morvane::viewer
