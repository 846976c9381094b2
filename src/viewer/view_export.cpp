// Exports of the view: pictures drawn by PaintView through the graph picture's scaled canvas
// and encoder, CSV streamed into a file that replaces its name only once complete.
#include "viewer/view_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <cerrno>
#include <cmath>
#include <limits>

#include "common/number_text.h"
#include "common/system_reason.h"
#include "common/unique_fd.h"
#include "qtcore_shared/locale_texts.h"
#include "recording/data_file_kind.h"
#include "recording/local_time.h"
#include "viewer/file_names.h"
#include "viewer/start_clock.h"
#include "widgets_shared/graph_menu.h"
#include "widgets_shared/graph_picture.h"

namespace morvane::viewer {
namespace {

// Turns a stretch of a recording's time line into a picture, an SVG or a CSV, and decides which
// targets an export must leave alone. Pictures and SVGs share one painting path: columns are
// computed for the plot's width, then PaintView draws them with the caption. For CSV a producer
// reads the lines and pushes them into a row callback, which formats and buffers them. View time
// and the file's own clock are kept apart throughout: FileTime leads from the first to the second,
// and the shifts in timeChanges lead back. The writers return a message on failure and nothing on
// success.
QString FileClockText(const Recording& recording, double viewTime) {
    // A view edge can fall between two seconds, and floor rounds it down on both sides of zero:
    // -0.5 gives -1, where a plain cast would give 0.
    const CivilTime c =
        CivilFromSeconds(recording.FileTime(static_cast<std::int64_t>(std::floor(viewTime))));
    return LocaleDateText(QDate(c.year, c.month, c.day)) + QStringLiteral(" ") +
           LocaleTimeText(QTime(c.hour, c.minute, c.second));
}

using ComputeColumns = std::function<ViewData(int plotWidth)>;

// The painter is scaled once by GraphScale, and everything after that is laid out in the units of
// screenSize, so the export keeps the proportions of the view. The columns are asked for here,
// through `compute`, because the plot's width is known only here.
void PaintForExport(QPainter& painter, const Recording& timeLine, const ComputeColumns& compute,
                    const ViewState& state, QSize screenSize, const QString& caption) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(GraphScale, GraphScale);
    // The width is in unscaled units and loses its fraction: a plot area 900.7 wide asks for 900
    // columns.
    const int width = static_cast<int>(PlotArea(screenSize, true).width());
    const ViewData data = compute(width);
    PaintExtras extras;
    extras.caption = caption;
    NoteMoment("colonnes calculées");
    PaintView(painter, screenSize, timeLine, state, data, extras);
}

// The closure holds references, so recording, source and state must outlive it. The callers here
// create it as an argument of PaintForExport, and it ends with that call.
ComputeColumns FileColumns(const Recording& recording, ByteSource& source, const ViewState& state) {
    return [&recording, &source, &state](int width) {
        return ComputeView(recording, source, state, width);
    };
}

// The text carries no zone, as the same form serves the file's clock and UTC; WriteCsvRows adds
// the "Z" to the instant alone.
std::string IsoTime(std::int64_t fileTime) {
    const CivilTime c = CivilFromSeconds(fileTime);
    // A time with a four-digit year takes 19 characters and the terminator; snprintf cuts longer
    // text rather than writing past the array.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    return text;
}

}  // namespace

// Both passes of a repeated hour carry the same clock reading, so `own` alone cannot tell them
// apart; the place on the view's line does. `moments` belongs to the caller, so that one object
// serves a whole run of lines.
std::int64_t InstantOf(const Recording& recording, LocalMoments& moments, std::int64_t viewTime,
                       std::int64_t own) {
    // The first pass of an hour given twice is read before any instant, the second after all.
    return moments.EpochOf(own, recording.InRepeatedHour(viewTime)
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : std::numeric_limits<std::int64_t>::min());
}

// Only the last suffix counts, in either case: "vue.2026.PNG" is Png. The exporters below take an
// unknown suffix as Png, while ParseViewerOptions refuses it beforehand.
std::optional<ExportFormat> ExportFormatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return ExportFormat::Png;
    if (suffix == QLatin1String("svg"))
        return ExportFormat::Svg;
    if (suffix == QLatin1String("csv"))
        return ExportFormat::Csv;
    return std::nullopt;
}

QString ViewCaption(const Recording& recording, const QString& fileName, const ViewState& state) {
    // The form of arg with several texts replaces the markers in one pass, so a file name that
    // itself holds "%2" is left as it is.
    QString caption = QStringLiteral("%1 — %2 à %3")
                          .arg(fileName, FileClockText(recording, state.from),
                               FileClockText(recording, state.to));
    // The ends alone would hide a stretch dated back between them (a clock at 1970).
    int places = 0;
    QString first;
    for (const TimeChange& change : recording.timeChanges) {
        const auto at = static_cast<double>(change.at);
        // The range is half-open, as in WriteCsv: a change exactly at state.from counts, one
        // exactly at state.to does not.
        if (change.kind != TimeChangeKind::ClockBack || at < state.from || at >= state.to)
            continue;
        // The first match is the earliest one because timeChanges is in time order, which
        // ViewRangeOfFileClock relies on as well.
        if (places++ == 0)
            first = FileClockText(recording, at);
    }
    if (places == 1)
        caption += QStringLiteral(", dont des lignes datées en arrière (%1)").arg(first);
    else if (places > 1)
        caption += QStringLiteral(", dont des lignes datées en arrière en %1 endroits (dès %2)")
                       .arg(places)
                       .arg(first);
    return caption;
}

// The columns are computed inside the drawing callback, so `source` is read while the picture is
// being made, not before.
QImage ViewPicture(const Recording& recording, ByteSource& source, const ViewState& state,
                   QSize screenSize, const QString& caption) {
    return ScaledPicture(screenSize, [&](QPainter& painter) {
        PaintForExport(painter, recording, FileColumns(recording, source, state), state, screenSize,
                       caption);
    });
}

// Painted as in ViewPicture; the caption is also handed to ScaledSvg itself, besides being drawn
// in the view.
QByteArray ViewSvg(const Recording& recording, ByteSource& source, const ViewState& state,
                   QSize screenSize, const QString& caption) {
    return ScaledSvg(screenSize, caption, [&](QPainter& painter) {
        PaintForExport(painter, recording, FileColumns(recording, source, state), state, screenSize,
                       caption);
    });
}

// This function owns the file, the header row and the formatting, while `produce` drives the rows
// by calling back. Text gathers in one buffer and goes out in pieces to a QSaveFile, which holds
// them in a temporary file until commit. A return before the commit therefore leaves whatever
// stood under `path` as it was.
std::optional<QString> WriteCsvRows(
    const QString& path, const std::array<bool, kChannels>& shown,
    const std::function<std::optional<QString>(const CsvRow&)>& produce) {
    const QString where = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    // Cleared first, since open can fail without setting errno, and an older value would then be
    // told as the reason.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        // The system's reason in French; Qt's words for it are English.
        const int error = errno;
        // The code was copied out of errno before any text is built, as the calls that build it
        // may change errno.
        const QString reason = error != 0 ? QString::fromStdString(FrenchReason(error))
                                          : QStringLiteral("raison inconnue");
        return QStringLiteral("Le tableau ne peut pas être créé sous « %1 » : %2")
            .arg(where, reason);
    }
    // The header shares the rows' buffer, so a range without rows still gives a table with its
    // titles. With channels 0 and 3 shown it reads "temps,Canal0,Canal3,instant".
    std::string text = "temps";
    for (std::size_t c = 0; c < kChannels; ++c) {
        if (shown[c])
            text += ",Canal" + std::to_string(c);
    }
    // Last, so that the columns that tools read by their place stay where they were.
    text += ",instant\n";
    // Once set, this stays set: later rows are dropped and nothing more is written. `produce` has
    // no way to learn of it and runs to its end.
    bool failed = false;
    auto flush = [&] {
        // A count short of the full size is a failure just as -1 is; after an earlier failure the
        // || skips the write.
        failed = failed || file.write(text.data(), static_cast<qint64>(text.size())) !=
                               static_cast<qint64>(text.size());
        text.clear();
    };
    // The size is tested after a row is added, so the buffer passes 1,048,576 bytes by no more
    // than that one row.
    constexpr std::size_t kFlushAbove = 1 << 20;
    const auto readFailure = produce([&](std::int64_t clock, std::int64_t instant,
                                         const ChannelArray& values, std::uint8_t known) {
        if (failed)
            return;
        text += IsoTime(clock);
        for (std::size_t c = 0; c < kChannels; ++c) {
            if (!shown[c])
                continue;
            // The comma goes in before the value is tested, so an empty field still holds its
            // column. Bit c of `known` stands for channel c: 5 marks channels 0 and 2. A stored
            // 1234 is written as 1.234.
            text += ',';
            // A value never measured stays an empty field: a gap, not a zero.
            if ((known >> c & 1) != 0)
                text += FormatFixed(values[c] / 1000.0, 3, ".");
        }
        text += ',' + IsoTime(instant) + "Z\n";
        if (text.size() > kFlushAbove)
            flush();
    });
    // Tested before the last flush, and ahead of `failed`: when both reading and writing went
    // wrong, the reading's message is the one returned. Pieces already flushed are dropped with
    // the temporary file.
    if (readFailure) {
        file.cancelWriting();
        return QStringLiteral("%1\nAucun tableau n'a été écrit sous « %2 ».")
            .arg(*readFailure, where);
    }
    // Whatever stayed below the flush limit goes out here; for a small table that is the whole
    // text.
    flush();
    // The || keeps a table with a failed write from being committed. Only commit gives the file
    // its final name, so an earlier file there survives a failure.
    if (failed || !file.commit()) {
        return QStringLiteral(
                   "L'écriture du tableau sous « %1 » a échoué (disque plein ?).\nAucun fichier "
                   "incomplet n'a été laissé sous ce nom.")
            .arg(where);
    }
    return std::nullopt;
}

// The view's range is first widened to whole blocks, then each line is tested on its own, so the
// block bounds may be generous without adding rows.
std::optional<QString> WriteCsv(const QString& path, const Recording& recording, ByteSource& source,
                                const ViewState& state) {
    return WriteCsvRows(path, state.shown, [&](const CsvRow& add) -> std::optional<QString> {
        LocalMoments moments;
        // This counts as success and leaves a table with titles only. It also keeps size() - 1
        // below from wrapping round at zero.
        if (recording.blocks.empty())
            return std::nullopt;
        const std::size_t first =
            BlockAtOrAfter(recording, static_cast<std::int64_t>(std::floor(state.from)));
        // Rounded outward and one second further, as this only picks blocks: an end at 120.5 looks
        // up 122.
        const std::size_t end =
            BlockAtOrAfter(recording, static_cast<std::int64_t>(std::ceil(state.to)) + 1);
        // `last` is inclusive, so a lookup that ends past the final block is brought back to it.
        const std::size_t last = std::min(end, recording.blocks.size() - 1);
        constexpr std::size_t kBlocksAtOnce = 4096;
        // Long ranges are read in portions: with first 0 and last 5000, the calls cover blocks 0
        // to 4095, then 4096 to 5000. Going upward keeps the portions in time order.
        for (std::size_t from = first; from <= last && first < recording.blocks.size();
             from += kBlocksAtOnce) {
            ReadLinesBack(
                recording, source, from, std::min(last, from + kBlocksAtOnce - 1),
                [&](const LineRead& line) {
                    // The end is exclusive, so exports of 0 to 60 and 60 to 120 do not both hold
                    // the line at 60.
                    const auto t = static_cast<double>(line.time);
                    if (t < state.from || t >= state.to)
                        return;
                    // Where a clock was set back, the view's stretch can take in lines dated
                    // outside the range asked for. This second test, on the file's own clock,
                    // drops them; RunExport sets fileClock only for recordings with time changes.
                    if (state.fileClock) {
                        const std::int64_t own = recording.FileTime(line.time);
                        if (own < state.fileClock->first || own >= state.fileClock->second)
                            return;
                    }
                    const std::int64_t own = recording.FileTime(line.time);
                    add(own, InstantOf(recording, moments, line.time, own), *line.values,
                        line.measured);
                });
        }
        return std::nullopt;
    });
}

// The range asked for is tried on each stretch of constant shift, and the result spans from the
// first line found to the last. It can therefore enclose lines dated outside the request, which a
// caller filters through state.fileClock.
std::optional<std::pair<double, double>> ViewRangeOfFileClock(const Recording& recording,
                                                              ByteSource& source,
                                                              std::int64_t fileFrom,
                                                              std::int64_t fileTo) {
    if (recording.blocks.empty())
        return std::nullopt;
    // Each stretch between two set-backs has one shift from the file's clock to the view's.
    std::optional<std::pair<double, double>> range;
    // n changes make n + 1 stretches, hence the <=. Stretch k runs from change k - 1 to change k,
    // and the two outer ones are open-ended.
    for (std::size_t k = 0; k <= recording.timeChanges.size(); ++k) {
        const std::int64_t shift = k == 0 ? 0 : recording.timeChanges[k - 1].shift;
        const std::int64_t stretchFrom =
            k == 0 ? std::numeric_limits<std::int64_t>::min() : recording.timeChanges[k - 1].at;
        const std::int64_t stretchTo = k == recording.timeChanges.size()
                                           ? std::numeric_limits<std::int64_t>::max()
                                           : recording.timeChanges[k].at;
        // Clipping to the stretch keeps a shift from being applied beyond its own lines. Take one
        // change at view time 1000 with shift 300, and a request of 800 to 900: the first stretch
        // gives 800 to 900, the second 1100 to 1200.
        const std::int64_t from = std::max(fileFrom + shift, stretchFrom);
        const std::int64_t to = std::min(fileTo + shift, stretchTo);
        if (from >= to)
            continue;
        // The stretch counts only when a line of the file falls in it.
        std::optional<std::int64_t> first;
        std::optional<std::int64_t> last;
        for (std::size_t b = BlockAtOrAfter(recording, from);
             b < recording.blocks.size() && recording.blocks[b].summary.first < to; ++b) {
            ReadLinesBack(recording, source, b, b, [&](const LineRead& line) {
                if (line.time < from || line.time >= to)
                    return;
                if (!first)
                    first = line.time;
                last = line.time;
            });
            // Blocks follow each other in time, so once one reaches `to`, later ones have no line
            // to add.
            if (first && recording.blocks[b].summary.last >= to)
                break;
        }
        if (!first)
            continue;
        const double start = static_cast<double>(*first);
        // The end is exclusive, so a second is added to keep the last line inside: lines from 800
        // to 899 give 800 to 900.
        const double end = static_cast<double>(*last + 1);
        range = range ? std::make_pair(std::min(range->first, start), std::max(range->second, end))
                      : std::make_pair(start, end);
    }
    return range;
}

// The tests go from the file's identity to its content and then to its permissions, and the first
// that applies gives the message. RunExport calls this before anything is drawn or written.
std::optional<QString> RefusedExportTarget(const QString& path, dev_t device, ino_t inode) {
    const QByteArray name = NameBytes(path);
    const QString shown = ShownName(QDir::toNativeSeparators(path));
    struct stat target {};
    if (::stat(name.constData(), &target) != 0)
        return std::nullopt;  // a new name: nothing there to protect
    // stat follows symbolic links and hard links share an inode, so the file shown is recognised
    // under another name too. An export from the archive shows no file and passes zeros.
    if (target.st_dev == device && target.st_ino == inode) {
        return QStringLiteral(
                   "« %1 » est le fichier de données affiché : l'export ne le remplace pas.")
            .arg(shown);
    }
    // Non-blocking, so that a named pipe at that name cannot hold the export.
    const UniqueFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // A target that cannot be opened for reading, or is not a regular file, skips the look at its
    // content and goes on to the permission test.
    if (fd.Valid() && S_ISREG(target.st_mode)) {
        const auto start = ReadFileStart(fd.Get());
        // A start that cannot be read is taken as Empty, which by itself refuses nothing.
        const DataFileKind kind = start ? DataFileKindOf(*start) : DataFileKind::Empty;
        if (kind == DataFileKind::DataFile || kind == DataFileKind::TornHeader) {
            return QStringLiteral(
                       "« %1 » est un fichier de données Morvane : l'export ne le remplace pas.")
                .arg(shown);
        }
    }
    // The mode bits too: root may write anywhere, yet a file made read-only says "keep me".
    if (::access(name.constData(), W_OK) != 0 ||
        (target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return QStringLiteral("« %1 » est protégé en écriture : l'export ne le remplace pas.")
            .arg(shown);
    }
    return std::nullopt;
}

// Here the columns come from content.Compute, called while the painter is at work, so a failure of
// the content's source can arise in the middle of an export.
std::optional<QString> ExportContent(const QString& path, ViewContent& content,
                                     const ViewState& state, QSize screenSize,
                                     const QString& caption) {
    const ComputeColumns compute = [&](int width) { return content.Compute(state, width); };
    const auto paint = [&](QPainter& painter) {
        PaintForExport(painter, content.TimeLine(), compute, state, screenSize, caption);
    };
    // The Png case only leaves the switch; the picture is written after it, so each path through
    // the function returns a value.
    switch (ExportFormatOf(path).value_or(ExportFormat::Png)) {
        case ExportFormat::Csv:
            return content.WriteCsv(path, state);
        case ExportFormat::Svg:
            return WriteWholeFile(path, ScaledSvg(screenSize, caption, paint));
        case ExportFormat::Png:
            break;
    }
    return WritePngFile(path, ScaledPicture(screenSize, paint));
}

std::optional<QString> ExportView(const QString& path, const Recording& recording,
                                  ByteSource& source, const ViewState& state, QSize screenSize,
                                  const QString& caption) {
    // The format is taken from `path` rather than from the `name` given to the callback, so it
    // does not depend on what WriteUnderName passes there.
    const ExportFormat format = ExportFormatOf(path).value_or(ExportFormat::Png);
    return WriteUnderName(path, [&](const QString& name) -> std::optional<QString> {
        switch (format) {
            case ExportFormat::Csv:
                return WriteCsv(name, recording, source, state);
            case ExportFormat::Svg:
                return WriteWholeFile(name, ViewSvg(recording, source, state, screenSize, caption));
            case ExportFormat::Png:
                break;
        }
        // The picture is complete in memory before WritePngFile is called.
        const QImage picture = ViewPicture(recording, source, state, screenSize, caption);
        NoteMoment("image dessinée");
        return WritePngFile(name, picture);
    });
}

}  // namespace morvane::viewer
