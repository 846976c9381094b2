// The viewer's plot: axes with ticks for any span, min-to-max columns, gaps, the clock's
// set-backs, the cursor line, and zoom, pan and rectangle by mouse and keys.
#include "viewer/recording_view.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/number_text.h"
#include "plot/channel_palette.h"
#include "plot/plot.h"
#include "qtcore_shared/locale_texts.h"
#include "recording/local_time.h"
#include "viewer/start_clock.h"
#include "viewer/time_ticks.h"
#include "viewer/view_export.h"
#include "widgets_shared/window_looks.h"

namespace morvane::viewer {
namespace {

// Draws a recording's curves on a widget or an exported picture, and turns mouse and keys into a
// new ViewState. Changes of range, channels or volts end in Changed, which marks the data stale,
// looks up the cursor's line again, asks for a repaint and tells listeners; Data recomputes the
// columns when they are next needed. The source is either a RecordingFile or a ViewContent, and
// setting one drops the other. PaintView needs a time span and a volt span above zero, which
// SetRange and FitVolts provide.
constexpr double kLeft = 64;
constexpr double kTop = 10;
constexpr double kRight = 14;
// Room for the two rows of tick texts, the second of which ends 35 pixels below the plot.
constexpr double kBottom = 40;
constexpr double kCaption = 20;
constexpr double kLegend = 18;
constexpr double kSwatch = 14;
constexpr double kLegendStep = 90;  // one channel's swatch and name
constexpr int kTickSpacing = 96;
constexpr double kShortestSpan = 5;  // seconds across the whole plot
const QColor kTimeChangeColour(230, 120, 0);
// Light grey: the live plot's green grid would be the colour of channel 4 on white.
const QColor kGridColour(190, 190, 190);

double VoltsOf(Millivolts mv) {
    return mv / 1000.0;
}

// UTC is used so that the machine's own time zone cannot shift the file's clock or refuse an hour
// skipped in spring.
QDateTime AsDateTime(std::int64_t fileTime) {
    const CivilTime c = CivilFromSeconds(fileTime);
    return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second), Qt::UTC);
}

QString TickText(TickUnit unit, const QDateTime& at) {
    switch (unit) {
        case TickUnit::Seconds:
            return QLocale().toString(at, QStringLiteral("HH:mm:ss"));
        case TickUnit::Minutes:
            return QLocale().toString(at, QStringLiteral("HH:mm"));
        case TickUnit::Days:
            return QLocale().toString(at, QStringLiteral("d MMM"));
        case TickUnit::Months:
            return QLocale().toString(at, QStringLiteral("MMM yyyy"));
    }
    return {};
}

// The second row under the ticks: the date where it changes, or the year for day ticks.
QString TickContext(TickUnit unit, const QDateTime& at) {
    if (unit == TickUnit::Months)
        return {};
    if (unit == TickUnit::Days)
        return QString::number(at.date().year());
    return LocaleDateText(at.date());
}

// A round step for about `count` volt ticks over [low, high].
double VoltStep(double low, double high, int count) {
    const double raw = (high - low) / std::max(count, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw)
            return std::max(m * power, 0.001);
    }
    return 10 * power;
}

// The decimals that tell neighbouring ticks apart: 0 for a step of 1, 1 for 0.5, 2 for 0.02. The
// small subtraction keeps a rounding error in the logarithm from adding a decimal.
int DecimalsOf(double step) {
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 3);
}

void PaintVoltAxis(QPainter& painter, const QRectF& plot, const ViewData& data) {
    const double step =
        VoltStep(data.voltsLow, data.voltsHigh, static_cast<int>(plot.height() / 40));
    const int decimals = DecimalsOf(step);
    const double span = data.voltsHigh - data.voltsLow;
    // Starts at the first multiple of the step inside the range; the tolerance keeps the top tick
    // when the repeated additions end a hair above it.
    for (double v = std::ceil(data.voltsLow / step) * step; v <= data.voltsHigh + 1e-9; v += step) {
        const double y = plot.bottom() - (v - data.voltsLow) / span * plot.height();
        painter.setPen(QPen(kGridColour, 1, Qt::DotLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, y - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         VoltsText(v, decimals));
    }
    // The unit is written upright along the axis: the origin moves to the text's centre before the
    // turn, and the restore undoes both.
    painter.save();
    painter.translate(10, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-40, -8, 80, 16), Qt::AlignCenter, QStringLiteral("V"));
    painter.restore();
}

void PaintTimeAxis(QPainter& painter, const QRectF& plot, const Recording& recording,
                   const ViewState& state) {
    const TickPlan plan = PlanTimeTicks(recording, state.from, state.to,
                                        static_cast<int>(plot.width()), kTickSpacing);
    const double span = state.to - state.from;
    QString lastContext;
    for (const std::int64_t tick : plan.ticks) {
        const double x =
            plot.left() + (static_cast<double>(tick) - state.from) / span * plot.width();
        painter.setPen(QPen(kGridColour, 1, Qt::DotLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(Qt::black);
        // Ticks are placed by the time line but labelled with the file's own time, which can
        // differ after a clock change.
        const QDateTime at = AsDateTime(recording.FileTime(tick));
        painter.drawText(QRectF(x - 50, plot.bottom() + 3, 100, 16), Qt::AlignCenter,
                         TickText(plan.unit, at));
        const QString context = TickContext(plan.unit, at);
        // The context is written only where it differs from the tick before, so a run of hours
        // within one day shows its date once.
        if (context != lastContext) {
            painter.drawText(QRectF(x - 50, plot.bottom() + 19, 100, 16), Qt::AlignCenter, context);
            lastContext = context;
        }
    }
}

// Where a channel's values fall on the plot, and where its columns stand.
struct ChannelGeometry {
    const QRectF& plot;
    const ViewData& data;
    std::size_t channel;

    double Y(Millivolts mv) const {
        const double span = data.voltsHigh - data.voltsLow;
        return plot.bottom() - (VoltsOf(mv) - data.voltsLow) / span * plot.height();
    }
    // The middle of a column: with 400 columns on 800 pixels the pitch is 2, and column 0 stands 1
    // pixel right of the plot's edge.
    double X(std::size_t column) const {
        const double pitch = plot.width() / static_cast<double>(data.columns.size());
        return plot.left() + (static_cast<double>(column) + 0.5) * pitch;
    }
    QPen Pen() const {
        return QPen(ToQColor(CurveColour(static_cast<int>(channel), PlotGround::Light)), 1.0,
                    Qt::SolidLine, Qt::FlatCap);
    }
};

// Each column is drawn from its minimum to its maximum; neighbouring columns are joined from
// the last value of one to the first of the next unless the lines are further apart than a gap.
void PaintChannelColumns(QPainter& painter, const ChannelGeometry& g, const Recording& recording,
                         std::vector<QLineF>& lines) {
    const std::size_t c = g.channel;
    lines.clear();
    const Column* previous = nullptr;
    double previousX = 0;
    // `known` has one bit per channel for each column. When its length differs from the columns',
    // it is not consulted and every channel counts as measured.
    const bool everyChannel = g.data.known.size() != g.data.columns.size();
    for (std::size_t k = 0; k < g.data.columns.size(); ++k) {
        const Column& column = g.data.columns[k];
        // An empty column leaves `previous` in place: zoomed in, many columns can lie between two
        // successive lines, and the time between those lines decides below whether they are
        // joined.
        if (!column.has)
            continue;
        if (!everyChannel && (g.data.known[k] >> c & 1) == 0) {
            previous = nullptr;  // a value never measured is a gap, not a line to zero
            continue;
        }
        const Summary& s = column.summary;
        const double x = g.X(k);
        // Half a pixel more at each end keeps a column visible when its minimum equals its
        // maximum.
        lines.emplace_back(x, g.Y(s.max[c]) - 0.5, x, g.Y(s.min[c]) + 0.5);
        if (previous != nullptr && s.first - previous->summary.last <= recording.GapAbove())
            lines.emplace_back(previousX, g.Y(previous->summary.lastValue[c]), x,
                               g.Y(s.firstValue[c]));
        previous = &column;
        previousX = x;
    }
    painter.setPen(g.Pen());
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

// A pixel at each column's minimum and maximum. Drawn once every channel's columns are down, so
// that a channel drawn later covers only the inside of an earlier one's columns, never the
// extremes an operator looks for.
void PaintChannelExtremes(QPainter& painter, const ChannelGeometry& g, std::vector<QLineF>& lines) {
    const std::size_t c = g.channel;
    lines.clear();
    const bool everyChannel = g.data.known.size() != g.data.columns.size();
    for (std::size_t k = 0; k < g.data.columns.size(); ++k) {
        const Column& column = g.data.columns[k];
        if (!column.has || (!everyChannel && (g.data.known[k] >> c & 1) == 0))
            continue;
        const double x = g.X(k);
        for (const Millivolts mv : {column.summary.max[c], column.summary.min[c]})
            lines.emplace_back(x, g.Y(mv) - 0.5, x, g.Y(mv) + 0.5);
    }
    painter.setPen(g.Pen());
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

void PaintChannels(QPainter& painter, const QRectF& plot, const Recording& recording,
                   const ViewState& state, const ViewData& data) {
    if (data.columns.empty())
        return;
    std::vector<QLineF> lines;
    // Two passes over the channels: every column has to be down before the first extreme is drawn,
    // or a later channel would cover it.
    for (std::size_t c = 0; c < kChannels; ++c) {
        if (state.shown[c])
            PaintChannelColumns(painter, {plot, data, c}, recording, lines);
    }
    for (std::size_t c = 0; c < kChannels; ++c) {
        if (state.shown[c])
            PaintChannelExtremes(painter, {plot, data, c}, lines);
    }
}

// A swatch and the name of each shown channel, in a row; closer together on a narrow picture.
void PaintLegend(QPainter& painter, QSizeF size, const ViewState& state) {
    const QRectF band = LegendArea(size);
    const auto shown = std::count(state.shown.begin(), state.shown.end(), true);
    // Four channels on a picture 364 pixels wide have 300 to share, so 75 each instead of 90, of
    // which 57 remain for the name. The lower bound keeps the swatches from overlapping, and the 1
    // avoids a division by zero when no channel is shown.
    const double step =
        std::max(kSwatch + 4, std::min(kLegendStep, band.width() / std::max<double>(1, shown)));
    double x = band.left();
    painter.setFont(WindowFont(11));
    for (std::size_t c = 0; c < kChannels; ++c) {
        if (!state.shown[c])
            continue;
        painter.fillRect(QRectF(x, band.top() + 5, kSwatch, band.height() - 10),
                         ToQColor(CurveColour(static_cast<int>(c), PlotGround::Light)));
        painter.setPen(Qt::black);
        const QRectF name(x + kSwatch + 4, band.top(), step - kSwatch - 4, band.height());
        painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, ChannelName(static_cast<int>(c)));
        x += step;
    }
}

// What a change of the time line is called where it is drawn.
QString ChangeMark(TimeChangeKind kind) {
    switch (kind) {
        case TimeChangeKind::ClockBack:
        case TimeChangeKind::HourBack:
            return QStringLiteral("↶ heure reculée");
        case TimeChangeKind::HourForward:
            return QStringLiteral("↷ heure avancée");
        case TimeChangeKind::OwnDates:
            return QStringLiteral("↷ heure rétablie");
    }
    return {};
}

void PaintTimeChanges(QPainter& painter, const QRectF& plot, const Recording& recording,
                      const ViewState& state) {
    for (const TimeChange& mark : recording.timeChanges) {
        const double t = static_cast<double>(mark.at);
        if (t < state.from || t > state.to)
            continue;
        const double x = plot.left() + (t - state.from) / (state.to - state.from) * plot.width();
        painter.setPen(QPen(kTimeChangeColour, 1.5, Qt::DashLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.drawText(QRectF(x + 3, plot.top() + 2, 140, 16), Qt::AlignLeft,
                         ChangeMark(mark.kind));
    }
}

}  // namespace

QString VoltsText(double volts, int decimals) {
    return QString::fromStdString(FormatFixed(volts, decimals, LocaleNumberTexts().separator));
}

// An export keeps 38 more pixels free at the bottom for legend and caption. Width and height are
// at least 1, since other methods divide by them.
QRectF PlotArea(QSizeF size, bool forExport) {
    const double bottom = kBottom + (forExport ? kLegend + kCaption : 0);
    return QRectF(kLeft, kTop, std::max(1.0, size.width() - kLeft - kRight),
                  std::max(1.0, size.height() - kTop - bottom));
}

// Lies directly above the caption strip, in the room PlotArea leaves free for an export.
QRectF LegendArea(QSizeF size) {
    return QRectF(kLeft, size.height() - kCaption - kLegend, std::max(1.0, size.width() - kLeft),
                  kLegend);
}

QString ChannelName(int channel) {
    return QStringLiteral("Canal %1").arg(channel);
}

// The counts must be filled before FitVolts, which passes over channels with a count of 0. Here
// each channel gets the same count, that of the lines.
ViewData ComputeView(const Recording& recording, ByteSource& source, const ViewState& state,
                     int plotWidth) {
    ViewData data;
    ViewColumns(recording, source, state.from, state.to, plotWidth, data.columns, data.stats);
    data.counts.fill(data.stats.count);
    FitVolts(data, state);
    return data;
}

// Sets the volt range, always with some height because the axis and the curves divide by it. Fixed
// volts are kept at least 1 mV apart. Automatic ones span the shown channels that have values, or
// 0 to 5 V when there are none.
void FitVolts(ViewData& data, const ViewState& state) {
    if (!state.autoVolts) {
        data.voltsLow = state.voltsLow;
        data.voltsHigh = std::max(state.voltsHigh, state.voltsLow + 0.001);
        return;
    }
    double low = 0;
    double high = 0;
    bool any = false;
    for (std::size_t c = 0; c < kChannels; ++c) {
        if (!state.shown[c] || data.counts[c] == 0)
            continue;
        low = any ? std::min(low, VoltsOf(data.stats.min[c])) : VoltsOf(data.stats.min[c]);
        high = any ? std::max(high, VoltsOf(data.stats.max[c])) : VoltsOf(data.stats.max[c]);
        any = true;
    }
    if (!any) {
        low = 0;
        high = 5;
    }
    // A margin of 5 %, but 50 mV at least: a constant 2 V is shown from 1.95 to 2.05, and the
    // range of 0 to 5 becomes -0.25 to 5.25.
    const double pad = std::max((high - low) * 0.05, 0.05);
    data.voltsLow = low - pad;
    data.voltsHigh = high + pad;
}

// Serves both the screen and exports; a caption is what makes it an export, with the legend and a
// shorter plot. `data` must have been computed for this same `state`, or curves and axes would
// disagree.
void PaintView(QPainter& painter, QSizeF size, const Recording& recording, const ViewState& state,
               const ViewData& data, const PaintExtras& extras) {
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    painter.setFont(WindowFont(11));
    const bool forExport = !extras.caption.isEmpty();
    const QRectF plot = PlotArea(size, forExport);
    PaintVoltAxis(painter, plot, data);
    PaintTimeAxis(painter, plot, recording, state);
    painter.save();
    // Curves, change marks and the cursor may reach beyond the plot and are cut there. The clip is
    // lifted before the frame, whose line lies on the very edge.
    painter.setClipRect(plot);
    PaintChannels(painter, plot, recording, state, data);
    PaintTimeChanges(painter, plot, recording, state);
    if (extras.cursorX) {
        painter.setPen(QPen(Qt::darkGray, 1));
        painter.drawLine(QPointF(*extras.cursorX, plot.top()),
                         QPointF(*extras.cursorX, plot.bottom()));
    }
    painter.restore();
    painter.setPen(Qt::black);
    painter.drawRect(plot);
    if (forExport) {
        PaintLegend(painter, size, state);
        painter.setFont(WindowFont(12));
        painter.drawText(QRectF(12, size.height() - kCaption, size.width() - 24, kCaption - 2),
                         Qt::AlignLeft | Qt::AlignVCenter, extras.caption);
    }
    painter.restore();
}

QString PassText(std::int64_t own, std::int64_t instant) {
    return QString::fromStdString(RepeatedHourPass(own, instant));
}

// Finds the block for this time and looks through it and the one before, as the nearest line may
// be the last of that earlier block. Nothing comes back when the recording has no blocks or no
// line could be read.
std::optional<NearestLine> FindNearestLine(const Recording& recording, ByteSource& source,
                                           double time) {
    if (recording.blocks.empty())
        return std::nullopt;
    // A time beyond the last block is brought back to it.
    const std::size_t at =
        std::min(BlockAtOrAfter(recording, static_cast<std::int64_t>(std::floor(time))),
                 recording.blocks.size() - 1);
    std::optional<NearestLine> best;
    double bestDistance = 0;
    ReadLinesBack(recording, source, at == 0 ? 0 : at - 1, at, [&](const LineRead& line) {
        const double distance = std::fabs(static_cast<double>(line.time) - time);
        // At equal distance the line handed over first stays.
        if (best && distance >= bestDistance)
            return;
        bestDistance = distance;
        // The texts are copied into QStrings, so the result does not depend on the bytes being
        // read.
        best = NearestLine{
            line.time, QString::fromUtf8(line.date.data(), static_cast<int>(line.date.size())),
            QString::fromUtf8(line.timeText.data(), static_cast<int>(line.timeText.size())),
            *line.values, line.measured};
    });
    if (best) {
        LocalMoments moments;
        // Worked out after the search, for the one line kept, rather than for each candidate.
        best->instant = InstantOf(recording, moments, best->time, recording.FileTime(best->time));
    }
    return best;
}

RecordingView::RecordingView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Qt no longer clears the widget first, so paintEvent has to cover all of it; both of its
    // paths begin with a white fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Courbes de l'enregistrement"));
    setAccessibleDescription(QStringLiteral(
        "Molette : zoom sur le temps ; glisser : déplacer ; Maj + glisser : zoomer sur un "
        "rectangle ; Origine : tout le fichier"));
    setMinimumSize(320, 200);
}

// The view keeps the pointer without owning it: the file must live until another source is set.
// Null is allowed and shows the text for no open file. The cursor is dropped before ShowWhole, so
// that Changed has none to look up in the new source.
void RecordingView::SetFile(RecordingFile* file) {
    file_ = file;
    content_ = nullptr;
    ForgetCursor();
    ShowWhole();
}

void RecordingView::SetContent(ViewContent* content) {
    file_ = nullptr;
    content_ = content;
    ForgetCursor();
    ShowWhole();
}

// The line under the cursor was the source's before: the panel must not go on showing it.
void RecordingView::ForgetCursor() {
    cursorX_.reset();
    cursorLine_.reset();
    cursorText_.clear();
    emit CursorMoved(cursorText_);
}

void RecordingView::SetLoading(const QString& text) {
    loading_ = text;
    update();
}

// The loading text comes before any source's own reason. It appears only while there are no lines,
// as paintEvent draws the curves otherwise.
QString RecordingView::EmptyText() const {
    if (!loading_.isEmpty())
        return loading_;
    if (content_ != nullptr)
        return content_->EmptyText();
    if (file_ != nullptr)
        return QString::fromStdString(EmptyReason(file_->Get()));
    return QStringLiteral("Aucun fichier ouvert : Fichier ▸ Ouvrir…");
}

bool RecordingView::HasLines() const {
    return content_ != nullptr ? content_->HasLines()
                               : file_ != nullptr && !file_->Get().blocks.empty();
}

// First time, last time and period, in this order, from whichever source is set; nothing when it
// has no lines.
std::optional<std::array<std::int64_t, 3>> RecordingView::Span() const {
    if (!HasLines())
        return std::nullopt;
    if (content_ != nullptr)
        return std::array<std::int64_t, 3>{content_->First(), content_->Last(),
                                           content_->TimeLine().period};
    const Recording& r = file_->Get();
    return std::array<std::int64_t, 3>{r.First(), r.Last(), r.period};
}

void RecordingView::ShowWhole() {
    const auto span = Span();
    if (!span) {
        Changed();
        return;
    }
    const double first = static_cast<double>((*span)[0]);
    // The last line still stands for one period, so the view ends after it.
    const double last = static_cast<double>((*span)[1]) + static_cast<double>((*span)[2]);
    if (last - first < kShortestSpan * 6)
        SetRange(first - kShortestSpan * 3, first + kShortestSpan * 3);
    else
        SetRange(first, last);
}

// Automatic volts are set first, so that the one Changed from ShowWhole covers both; ShowWhole
// alone leaves fixed volts as they are.
void RecordingView::ReturnHome() {
    state_.autoVolts = true;
    ShowWhole();
}

// To be called after the file has been extended, with the last time from before. A view that
// reached that time follows the new end; one further back stays where the operator put it.
void RecordingView::DataGrew(std::int64_t previousLast) {
    if (file_ == nullptr)
        return;
    const Recording& r = file_->Get();
    const bool showedEnd = state_.to >= static_cast<double>(previousLast);
    if (r.blocks.empty()) {
        Changed();
    } else if (previousLast == 0 || r.blocks.size() == 1) {
        ShowWhole();
    } else if (showedEnd) {
        const double end = static_cast<double>(r.Last()) + static_cast<double>(r.period);
        // Both ends move by the same amount, so the zoom is kept: a view of 0 to 100 with a new
        // end at 110 becomes 10 to 110. It never moves back when the view already reaches past the
        // end.
        const double shift = std::max(0.0, end - state_.to);
        SetRange(state_.from + shift, state_.to + shift);
    } else {
        Changed();
    }
}

void RecordingView::SetRange(double from, double to) {
    // A range that is too short, or reversed, becomes 5 seconds around its middle: 100 to 102
    // gives 98.5 to 103.5.
    if (!(to - from >= kShortestSpan)) {
        const double middle = (from + to) / 2;
        from = middle - kShortestSpan / 2;
        to = middle + kShortestSpan / 2;
    }
    state_.from = from;
    state_.to = to;
    Changed();
}

// `channel` indexes the array unchecked and must lie in 0 to kChannels - 1. Automatic volts follow
// the shown channels, so the data is computed anew as well.
void RecordingView::SetChannelShown(int channel, bool shown) {
    state_.shown[static_cast<std::size_t>(channel)] = shown;
    Changed();
}

// The two volts are stored even when `automatic` is true, but FitVolts then ignores them.
void RecordingView::SetVolts(bool automatic, double low, double high) {
    state_.autoVolts = automatic;
    state_.voltsLow = low;
    state_.voltsHigh = high;
    Changed();
}

// Computes only when something changed, so several changes before a repaint cost one reading.
// While Showing() is false the old data is returned and stays marked stale.
const ViewData& RecordingView::Data() {
    if (dirty_ && Showing()) {
        const int width = static_cast<int>(PlotArea(size(), false).width());
        data_ = content_ != nullptr ? content_->Compute(state_, width)
                                    : ComputeView(file_->Get(), file_->Source(), state_, width);
        dirty_ = false;
    }
    return data_;
}

void RecordingView::Changed() {
    // Marked first, because a listener to ViewChanged may ask for volts or data at once and must
    // get the new ones.
    dirty_ = true;
    // The pointer stays at its pixel, but another time may now lie under it. MoveCursor does not
    // call Changed, so this cannot loop.
    if (cursorX_)
        MoveCursor(*cursorX_);
    update();
    emit ViewChanged();
}

// Not limited to the plot: a pixel left of it gives a time before state_.from.
double RecordingView::TimeAtX(double x) const {
    const QRectF plot = PlotArea(size(), false);
    return state_.from + (x - plot.left()) / plot.width() * (state_.to - state_.from);
}

// Goes through Data() because automatic volts are known only once the columns are computed.
double RecordingView::VoltsAtY(double y) {
    const ViewData& data = Data();
    const QRectF plot = PlotArea(size(), false);
    return data.voltsLow + (plot.bottom() - y) / plot.height() * (data.voltsHigh - data.voltsLow);
}

// Keeps the time under `x` at its pixel. With 0 to 100 shown, x at a quarter and a factor of 0.8,
// the time is 25, the span 80 and the new range 5 to 85, where 25 is again at a quarter.
void RecordingView::ZoomAround(double x, double factor) {
    const double t = TimeAtX(x);
    double span = (state_.to - state_.from) * factor;
    if (const auto whole = Span()) {
        const auto [first, last, period] = *whole;
        // Zooming out stops at twice the recording plus a minute, so the curves cannot shrink to
        // nothing: 100 seconds allow 260.
        span = std::min(span, 2.0 * static_cast<double>(last - first + period) + 60);
    }
    span = std::max(span, kShortestSpan);
    const double left = (t - state_.from) / (state_.to - state_.from);
    SetRange(t - left * span, t - left * span + span);
}

// Looks up the line nearest to the pixel and builds the panel's text from it. Outside the plot, or
// with nothing showing, it clears the cursor and sends an empty text, so that the panel empties
// too.
void RecordingView::MoveCursor(double x) {
    const QRectF plot = PlotArea(size(), false);
    if (!Showing() || x < plot.left() || x > plot.right()) {
        cursorX_.reset();
        cursorLine_.reset();
        cursorText_.clear();
        emit CursorMoved(cursorText_);
        return;
    }
    cursorX_ = x;
    cursorLine_ = content_ != nullptr ? content_->Nearest(TimeAtX(x))
                                      : FindNearestLine(file_->Get(), file_->Source(), TimeAtX(x));
    cursorText_.clear();
    if (cursorLine_) {
        cursorText_ = cursorLine_->date + QStringLiteral(" ") + cursorLine_->clock;
        // A file's line carries a time on the time line, which must be turned into the file's own
        // before the repeated hour is judged; a content's line is used as it is.
        const std::int64_t own =
            content_ != nullptr ? cursorLine_->time : file_->Get().FileTime(cursorLine_->time);
        if (const QString pass = PassText(own, cursorLine_->instant); !pass.isEmpty())
            cursorText_ += QStringLiteral("\n(") + pass + QStringLiteral(")");
        for (std::size_t c = 0; c < kChannels; ++c) {
            // A channel whose bit is not set has no value to show, so words stand there instead of
            // a misleading voltage.
            const bool known = (cursorLine_->known >> c & 1) != 0;
            cursorText_ +=
                QStringLiteral("\n%1 : %2")
                    .arg(ChannelName(static_cast<int>(c)),
                         known ? VoltsText(VoltsOf(cursorLine_->values[c])) + QStringLiteral(" V")
                               : QStringLiteral("jamais mesuré"));
        }
    }
    update();
    emit CursorMoved(cursorText_);
}

void RecordingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!HasLines()) {
        painter.fillRect(rect(), Qt::white);
        painter.setFont(WindowFont(13));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, EmptyText());
        return;
    }
    PaintExtras extras;
    extras.cursorX = cursorX_;
    PaintView(painter, size(), content_ != nullptr ? content_->TimeLine() : file_->Get(), state_,
              Data(), extras);
    // Noted once in the widget's life, at the first painting that had lines to show.
    if (!painted_) {
        painted_ = true;
        NoteMoment("première vue complète");
    }
}

void RecordingView::resizeEvent(QResizeEvent*) {
    // The number of columns follows the width, so the old ones no longer fit. Qt repaints after a
    // resize, and Data computes them then.
    dirty_ = true;
}

void RecordingView::wheelEvent(QWheelEvent* event) {
    // Qt counts 120 for one wheel notch. Two notches up give 0.64 of the span, one down 1.25
    // times; touchpads send fractions, which the power handles as smoothly.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        ZoomAround(event->position().x(), std::pow(0.8, notches));
    event->accept();
}

void RecordingView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragStart_ = event->position();
    // A pan is worked out from the range at the press, not from the last move, so rounding does
    // not add up and returning to the start restores the view.
    dragState_ = state_;
    // Decided at the press: letting go of Shift during the drag does not turn a rectangle into a
    // pan.
    rectangle_ = (event->modifiers() & Qt::ShiftModifier) != 0;
    if (rectangle_) {
        // Made at the first rectangle and used again after; as a child of this widget it is
        // deleted with it.
        if (band_ == nullptr)
            band_ = new QRubberBand(QRubberBand::Rectangle, this);
        band_->setGeometry(QRect(event->position().toPoint(), QSize()));
        band_->show();
    }
}

void RecordingView::mouseMoveEvent(QMouseEvent* event) {
    if (dragStart_ && rectangle_) {
        band_->setGeometry(QRectF(*dragStart_, event->position()).normalized().toRect());
    } else if (dragStart_) {
        const QRectF plot = PlotArea(size(), false);
        const double span = dragState_.to - dragState_.from;
        // The curves follow the hand: 50 pixels to the right on a plot of 500 showing 100 seconds
        // give 10, and the range moves 10 seconds earlier.
        const double dt = (event->position().x() - dragStart_->x()) / plot.width() * span;
        SetRange(dragState_.from - dt, dragState_.to - dt);
    }
    // Mouse tracking is on, so this also runs without a button held, and the cursor follows the
    // bare pointer.
    MoveCursor(event->position().x());
}

void RecordingView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragStart_)
        return QWidget::mouseReleaseEvent(event);
    const QRectF area = QRectF(*dragStart_, event->position()).normalized();
    // The drag ends here whatever follows, even when the rectangle turns out too small.
    dragStart_.reset();
    if (!rectangle_)
        return;
    band_->hide();
    // Under 4 pixels either way it was more likely a click than a rectangle, and the view stays as
    // it is.
    if (area.width() < 4 || area.height() < 4)
        return;
    // The volts must be read before SetRange marks the data stale; later, Data() would answer with
    // the new scale. The lower edge of the rectangle has the larger y and gives the low volts.
    const double low = VoltsAtY(area.bottom());
    const double high = VoltsAtY(area.top());
    state_.autoVolts = false;
    state_.voltsLow = low;
    state_.voltsHigh = high;
    SetRange(TimeAtX(area.left()), TimeAtX(area.right()));
}

// Arrows move the range by a tenth of its span: 0 to 100 becomes -10 to 90 on Left. The factors of
// Plus and Minus undo each other, as 0.8 times 1.25 is 1, unless a limit of the zoom was met.
void RecordingView::keyPressEvent(QKeyEvent* event) {
    const QRectF plot = PlotArea(size(), false);
    const double span = state_.to - state_.from;
    switch (event->key()) {
        case Qt::Key_Home:
            ReturnHome();
            break;
        case Qt::Key_Left:
            SetRange(state_.from - span / 10, state_.to - span / 10);
            break;
        case Qt::Key_Right:
            SetRange(state_.from + span / 10, state_.to + span / 10);
            break;
        case Qt::Key_Plus:
            ZoomAround(plot.center().x(), 0.8);
            break;
        case Qt::Key_Minus:
            ZoomAround(plot.center().x(), 1.25);
            break;
        default:
            // Other keys go to the base class, which leaves them unaccepted so that the parent
            // widget can have them.
            QWidget::keyPressEvent(event);
    }
}

}  // namespace morvane::viewer
