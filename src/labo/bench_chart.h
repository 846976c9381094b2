// A bench's history drawn as curves over a time span: the tiles' strip chart, the bench view and
// its picture all paint through this.
#pragma once

#include <QRectF>
#include <QString>
#include <bitset>
#include <cstdint>
#include <optional>

#include "labo/model/lab_model.h"

class QPainter;

namespace morvane {

struct ChartSpan {
    std::int64_t FromEpoch = 0;
    std::int64_t ToEpoch = 0;
    double MinVolts = 0.0;
    double MaxVolts = 5.0;
    // Ticks further apart than this are not joined: the bench was away.
    std::int64_t GapSeconds = 3;
};

// The span of the data the bench has, 0 to 5 V widened to its values, at most `seconds` up to its
// latest tick (none: all that is kept), and at least MinimumChartSeconds: a bench heard of for two
// minutes fills the graph.
inline constexpr std::int64_t MinimumChartSeconds = 60;
ChartSpan SpanOfData(const Bench& bench, std::optional<std::int64_t> seconds,
                     std::bitset<ChannelCount> channels = std::bitset<ChannelCount>().set());

// Each chosen channel in its plot colour inside `area`. A pixel column that covers several
// ticks shows their lowest and highest value, so that a spike is never hidden.
void PaintCurves(QPainter& painter, const QRectF& area, const SampleRing& history,
                 const ChartSpan& span, std::bitset<ChannelCount> channels, double lineWidth = 1.0);

}  // namespace morvane

namespace morvane {

// The bench view's graph: white ground, frame, volt and time labels, the seven curves and a
// caption, in `area`. The widget and its PNG and SVG pictures paint the same.
void PaintBenchGraph(QPainter& painter, const QRectF& area, const Bench& bench,
                     const ChartSpan& span, const QString& caption,
                     std::optional<std::int64_t> cursorEpoch = std::nullopt);
// Where the curves are drawn inside the graph's `area`.
QRectF BenchPlotArea(const QRectF& area);

}  // namespace morvane
