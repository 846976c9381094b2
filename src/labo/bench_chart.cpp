// Curves from a bench's ring buffer, reduced to one lowest-highest pair per pixel column.
#include "labo/bench_chart.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <vector>

#include "labo/lab_texts.h"
#include "plot/channel_palette.h"
#include "plot/plot.h"
#include "qtcore_shared/locale_texts.h"
#include "widgets_shared/window_looks.h"

namespace morvane {

namespace {

// Works out which times and voltages a bench's chart covers, then draws grid, labels, curves and
// cursor from that span. SpanOfData chooses the time window and measures the voltages in it;
// PaintCurves reduces each channel to pixel columns and joins them into lines. PaintBenchGraph
// lays the frame around the curves, in the rectangle given by BenchPlotArea. The span ties the
// steps together: curves, labels and cursor agree only when all are given the same one.
ChartSpan SpanBetween(const Bench& bench, std::int64_t from, std::int64_t to,
                      std::bitset<ChannelCount> channels) {
    ChartSpan span;
    const SampleRing& history = bench.History();
    span.ToEpoch = to;
    span.FromEpoch = from;
    span.GapSeconds = SilentIntervals * bench.PeriodSeconds();
    for (std::size_t k = history.FirstAtOrAfter(span.FromEpoch); k < history.Size(); ++k) {
        for (int c = 0; c < ChannelCount; ++c) {
            const double v = history[k].Volts[static_cast<std::size_t>(c)];
            if (channels[static_cast<std::size_t>(c)] && std::isfinite(v)) {
                span.MinVolts = std::min(span.MinVolts, v);
                span.MaxVolts = std::max(span.MaxVolts, v);
            }
        }
    }
    return span;
}

}  // namespace

ChartSpan SpanOfData(const Bench& bench, std::optional<std::int64_t> seconds,
                     std::bitset<ChannelCount> channels) {
    const SampleRing& history = bench.History();
    const std::int64_t to = bench.Latest() ? bench.Latest()->EpochSeconds : 0;
    // The oldest sample is capped at the latest time, so the window cannot start after its end.
    std::int64_t from =
        history.Size() > 0 ? std::min<std::int64_t>(history[0].EpochSeconds, to) : to;
    // Keeps the last `seconds`, but no earlier than the history goes: with data from 4000 to
    // 10000, 3600 seconds start at 6400, while 7200 would give 2800 and start at 4000.
    if (seconds)
        from = std::max(from, to - *seconds);
    // A short history is widened backwards to the minimum length.
    from = std::min(from, to - MinimumChartSeconds);
    return SpanBetween(bench, from, to, channels);
}

namespace {

// One pixel column of a curve: `x` counts from the area's left edge, `low` and `high` bound the
// values that fall in it, `first` and `last` link it to its neighbours.
struct Column {
    int x;
    double low, high, first, last;
};

// The columns of one channel, a new run started at each gap.
std::vector<std::vector<Column>> ColumnsOf(const QRectF& area, const SampleRing& history,
                                           const ChartSpan& span, std::size_t channel) {
    std::vector<std::vector<Column>> runs;
    // At least one second, so that a span of no length does not divide by zero.
    const double seconds = std::max<double>(1.0, double(span.ToEpoch - span.FromEpoch));
    std::int64_t previous = 0;
    for (std::size_t k = history.FirstAtOrAfter(span.FromEpoch); k < history.Size(); ++k) {
        const Sample& s = history[k];
        const double v = s.Volts[channel];
        // Skipped before `previous` is updated, so a long stretch of missing values breaks the
        // curve just as silence does.
        if (!std::isfinite(v) || s.EpochSeconds > span.ToEpoch)
            continue;
        // With a width of 301 and a span of 600 seconds, a sample at 300 seconds falls in column
        // 150 and one at 600 in column 300, the last.
        const int x = static_cast<int>((area.width() - 1) *
                                       double(s.EpochSeconds - span.FromEpoch) / seconds);
        // With a gap of 30 seconds, a sample 30 seconds after the previous one continues the run
        // and one 31 seconds after starts another.
        if (runs.empty() || std::int64_t(s.EpochSeconds) - previous > span.GapSeconds)
            runs.emplace_back();
        previous = s.EpochSeconds;
        auto& run = runs.back();
        if (!run.empty() && run.back().x == x) {
            run.back().low = std::min(run.back().low, v);
            run.back().high = std::max(run.back().high, v);
            run.back().last = v;
        } else {
            run.push_back({x, v, v, v, v});
        }
    }
    return runs;
}

}  // namespace

void PaintCurves(QPainter& painter, const QRectF& area, const SampleRing& history,
                 const ChartSpan& span, std::bitset<ChannelCount> channels, double lineWidth) {
    // The floor avoids dividing by zero when all values are equal; such a curve lies on the bottom
    // edge.
    const double range = std::max(1e-9, span.MaxVolts - span.MinVolts);
    const auto y = [&](double v) {
        return area.bottom() - (v - span.MinVolts) / range * area.height();
    };
    painter.save();
    painter.setClipRect(area);
    for (int c = 0; c < ChannelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        if (!channels[k])
            continue;
        QPen pen(ToQColor(CurveColour(c, PlotGround::Dark)), lineWidth);
        painter.setPen(pen);
        std::vector<QLineF> lines;
        for (const auto& run : ColumnsOf(area, history, span, k)) {
            for (std::size_t i = 0; i < run.size(); ++i) {
                const double x = area.left() + run[i].x + 0.5;
                // Joins the last value of one column to the first of the next, even across empty
                // columns. Runs are not joined, which leaves the gaps blank.
                if (i > 0)
                    lines.emplace_back(area.left() + run[i - 1].x + 0.5, y(run[i - 1].last), x,
                                       y(run[i].first));
                // The vertical stroke shows the extremes within a column. A run of one column has
                // no neighbour to be joined to, so its stroke is made one pixel taller to stay
                // visible.
                if (run[i].high > run[i].low || run.size() == 1)
                    lines.emplace_back(x, y(run[i].low), x, y(run[i].high) - (run.size() == 1));
            }
        }
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
    painter.restore();
}

}  // namespace morvane

namespace morvane {

QRectF BenchPlotArea(const QRectF& area) {
    const QFontMetricsF metrics(WindowFont(11));
    const double left = area.left() + metrics.horizontalAdvance(QStringLiteral("-00,000 V")) + 8;
    const double bottom = area.bottom() - 2.5 * metrics.height();
    return QRectF(left, area.top() + metrics.height(), area.right() - 8 - left,
                  bottom - area.top() - metrics.height());
}

void PaintBenchGraph(QPainter& painter, const QRectF& area, const Bench& bench,
                     const ChartSpan& span, const QString& caption,
                     std::optional<std::int64_t> cursorEpoch) {
    const NumberTexts texts = LocaleNumberTexts();
    painter.save();
    painter.fillRect(area, Qt::white);
    painter.setFont(WindowFont(11));
    const QFontMetricsF metrics(painter.font());
    const QRectF plot = BenchPlotArea(area);
    const double left = plot.left();
    const double bottom = plot.bottom();
    painter.fillRect(plot, ToQColor(GroundColour(PlotGround::Dark)));
    QPen grid(ToQColor(GridGreen), 1.0);
    grid.setDashPattern({1.0, 2.0});
    painter.setPen(grid);
    constexpr int kRows = 5, kColumns = 6;
    for (int r = 0; r <= kRows; ++r) {
        const double y = plot.bottom() - r * plot.height() / kRows;
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    for (int c = 0; c <= kColumns; ++c) {
        const double x = plot.left() + c * plot.width() / kColumns;
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    painter.setPen(Qt::black);
    for (int r = 0; r <= kRows; ++r) {
        const double volts = span.MinVolts + r * (span.MaxVolts - span.MinVolts) / kRows;
        const double y = plot.bottom() - r * plot.height() / kRows;
        painter.drawText(
            QRectF(area.left(), y - metrics.height() / 2, left - area.left() - 4, metrics.height()),
            Qt::AlignRight | Qt::AlignVCenter, VoltsText(volts, texts));
    }
    // The latest sample's offset serves for all the time labels, even if the bench's clock changed
    // its offset within the span.
    const int offset = bench.Latest() ? bench.Latest()->OffsetMinutes : 0;
    for (int c = 0; c <= kColumns; c += 2) {
        // Multiplied before the integer division, to lose less than a second: over 600 seconds,
        // column 2 is at 200.
        const std::int64_t epoch = span.FromEpoch + c * (span.ToEpoch - span.FromEpoch) / kColumns;
        const double x = plot.left() + c * plot.width() / kColumns;
        const Qt::Alignment align = c == 0          ? Qt::AlignLeft
                                    : c == kColumns ? Qt::AlignRight
                                                    : Qt::AlignHCenter;
        const double w = 120;
        // The first label starts at its grid line and the last ends at its own, so neither runs
        // past the plot; those between are centred.
        const double at = c == 0 ? x : c == kColumns ? x - w : x - w / 2;
        painter.drawText(QRectF(at, plot.bottom() + 2, w, metrics.height()), align | Qt::AlignTop,
                         BenchTime(epoch, offset));
    }
    painter.drawText(
        QRectF(area.left(), bottom + metrics.height() * 1.2, area.width(), metrics.height()),
        Qt::AlignHCenter | Qt::AlignTop, caption);
    PaintCurves(painter, plot.adjusted(1, 1, -1, -1), bench.History(), span,
                std::bitset<ChannelCount>().set(), 1.0);
    if (cursorEpoch && span.ToEpoch > span.FromEpoch) {
        // Matches the curves' scale: they are inset by one pixel on each side and use their width
        // less one, hence 3 in all. In a plot 303 wide, a cursor halfway is 151 pixels from the
        // left.
        const double x = plot.left() + 1 +
                         (plot.width() - 3) * double(*cursorEpoch - span.FromEpoch) /
                             double(span.ToEpoch - span.FromEpoch);
        painter.setPen(QPen(QColor(255, 255, 255, 160), 1.0, Qt::DashLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    painter.restore();
}

}  // namespace morvane
