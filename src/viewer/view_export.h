// The view written to a file: a PNG or SVG picture through the graph picture code, or the
// lines of its range as CSV for other tools; each file whole or not at all.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

#include "recording/local_time.h"
#include "viewer/recording_view.h"

namespace morvane::viewer {

enum class ExportFormat { Png, Svg, Csv };

// The format a file name asks for by its suffix; none for another suffix.
std::optional<ExportFormat> ExportFormatOf(const QString& path);

// "mesures.txt — 16/12/2026 14:03:55 à 17/12/2026 09:00:00": the file and the range shown, and
// where lines in it are dated before the line before them.
QString ViewCaption(const Recording& recording, const QString& fileName, const ViewState& state);

// The picture of the view at GraphScale times `screenSize`.
QImage ViewPicture(const Recording& recording, ByteSource& source, const ViewState& state,
                   QSize screenSize, const QString& caption);
QByteArray ViewSvg(const Recording& recording, ByteSource& source, const ViewState& state,
                   QSize screenSize, const QString& caption);

// One line of a CSV: its time on the clock of the lines, the instant it stands for (seconds
// since 1970 UTC), its values, which of them have one.
using CsvRow = std::function<void(std::int64_t clock, std::int64_t instant,
                                  const ChannelArray& values, std::uint8_t known)>;
// Writes the CSV whose rows `produce` hands to its argument in time order; `produce` returns
// the reading's failure, if any. The file is whole or not at all.
std::optional<QString> WriteCsvRows(
    const QString& path, const std::array<bool, kChannels>& shown,
    const std::function<std::optional<QString>(const CsvRow&)>& produce);

// Writes the lines of the view's range, shown channels only: a header row, ISO 8601 times of
// the file's clock, a point as the decimal mark, and last each line's instant in UTC, which
// orders the two passes of an hour that the clocks gave twice. Returns the operator's message on
// failure; nothing is then left under `path`.
std::optional<QString> WriteCsv(const QString& path, const Recording& recording, ByteSource& source,
                                const ViewState& state);

// Why an export may not be written at `path`, or nothing when it may: the file shown (device
// `device`, inode `inode`, whatever its name), any other Morvane data file, and a file its owner
// made read-only are never replaced by an export.
std::optional<QString> RefusedExportTarget(const QString& path, dev_t device, ino_t inode);

// The instant (seconds since 1970 UTC) of a file's line at `viewTime` dated `own`, read in the
// process's zone; in the hour the clocks gave twice, the pass the view's line puts it in.
std::int64_t InstantOf(const Recording& recording, LocalMoments& moments, std::int64_t viewTime,
                       std::int64_t own);

// The stretch of the view's time line that holds every line stamped in [fileFrom, fileTo) by the
// file's own clock, from every pass of a clock set back; nothing when no line is stamped there.
std::optional<std::pair<double, double>> ViewRangeOfFileClock(const Recording& recording,
                                                              ByteSource& source,
                                                              std::int64_t fileFrom,
                                                              std::int64_t fileTo);

// The same exports of what a ViewContent shows.
std::optional<QString> ExportContent(const QString& path, ViewContent& content,
                                     const ViewState& state, QSize screenSize,
                                     const QString& caption);

// Writes the view in the format of `path`'s suffix.
std::optional<QString> ExportView(const QString& path, const Recording& recording,
                                  ByteSource& source, const ViewState& state, QSize screenSize,
                                  const QString& caption);

}  // namespace morvane::viewer
