// The graph picture: the plot's grid and trace from History, its labels and a caption line, drawn
// with QPainter so that the same drawing gives the PNG, the SVG and the clipboard's image.
#include "widgets_shared/graph_picture.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QSvgGenerator>
#include <optional>
#include <vector>

#include "plot/plot.h"
#include "qtcore_shared/locale_texts.h"
#include "widgets_shared/window_looks.h"

namespace morvane {
namespace {

// The layout in screen pixels, before the scale: the plot at the same distances from its labels
// as in the window, and the caption line under the time axis.
constexpr int kWidth = 656;
constexpr int kHeight = 392;
constexpr int kPlotLeft = 72;
constexpr int kPlotTop = 16;
constexpr int kLabelTop = kPlotTop + PlotHeight + 8;
constexpr int kCaptionTop = kLabelTop + 24;
constexpr int kCaptionHeight = 16;
constexpr int kMargin = 16;
constexpr int kGridPitch = 40;
// Segments are cut at the plot's top and bottom rows before they reach the painter: a value far
// off the scale keeps the slope of its segment on the plot, with no huge coordinates in the
// picture and nothing across the labels where the SVG has no clipping.
constexpr double kRowBand = 0.0;
// Screen pixels are taken to be 1/96 inch, so the picture prints at the size the plot has on
// screen.
constexpr int kDotsPerMetre = static_cast<int>(96 * GraphScale / 0.0254 + 0.5);

// The centre of the plot's pixel (x, y): lines through it cover the same pixels at every scale.
QPointF CentreOf(double x, double y) {
    return {kPlotLeft + x + 0.5, kPlotTop + y + 0.5};
}

void PaintGrid(QPainter& painter) {
    QPen pen(ToQColor(GridGreen), 1.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setDashPattern({1.0, 1.0});
    painter.setPen(pen);
    for (int y = 0; y <= PlotHeight; y += kGridPitch) {
        painter.drawLine(QPointF(kPlotLeft, kPlotTop + y + 0.5),
                         QPointF(kPlotLeft + PlotWidthPixels, kPlotTop + y + 0.5));
    }
    for (int x = 0; x <= SweepColumns; x += kGridPitch) {
        painter.drawLine(QPointF(kPlotLeft + x + 0.5, kPlotTop),
                         QPointF(kPlotLeft + x + 0.5, kPlotTop + PlotHeightPixels));
    }
}

bool InRowBand(double row) {
    return row >= -kRowBand && row <= PlotHeight + kRowBand;
}

// The segment between two trace points, cut to the rows near the plot; nothing when it lies
// wholly above or below them.
std::optional<QLineF> WithinRowBand(QPointF a, QPointF b) {
    const double top = -kRowBand;
    const double bottom = PlotHeight + kRowBand;
    if ((a.y() < top && b.y() < top) || (a.y() > bottom && b.y() > bottom))
        return std::nullopt;
    auto cut = [&](QPointF end, QPointF other) {
        if (InRowBand(end.y()))
            return CentreOf(end.x(), end.y());
        const double edge = end.y() < top ? top : bottom;
        const double t = (edge - end.y()) / (other.y() - end.y());
        return CentreOf(end.x() + t * (other.x() - end.x()), edge);
    };
    return QLineF(cut(a, b), cut(b, a));
}

// The trace point of a History column, on the row the raster draws it; none for a row beyond
// the integer range, or for a column of a device gap, which the raster does not draw either.
std::optional<QPointF> TracePoint(const AcquisitionState& state, int column) {
    if (state.DeviceGap[static_cast<std::size_t>(column)])
        return std::nullopt;
    const int s = state.SelectedChannel;
    const double v = state.History[static_cast<std::size_t>(column)][static_cast<std::size_t>(s)];
    const auto row = ToPixelY(state, v, s);
    if (!row)
        return std::nullopt;
    return QPointF(column, *row);
}

void PaintTrace(QPainter& painter, const AcquisitionState& state) {
    QPen pen(ToQColor(ChannelColour[static_cast<std::size_t>(state.SelectedChannel)]), 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    std::vector<QLineF> segments;
    std::vector<QPointF> dots;
    for (const ColumnRun& run : TraceRuns(state)) {
        if (run.first == run.last) {
            if (auto point = TracePoint(state, run.first); point && InRowBand(point->y()))
                dots.push_back(CentreOf(point->x(), point->y()));
        }
        for (int column = run.first + 1; column <= run.last; ++column) {
            const auto from = TracePoint(state, column - 1);
            const auto to = TracePoint(state, column);
            if (!from || !to)
                continue;
            if (auto segment = WithinRowBand(*from, *to))
                segments.push_back(*segment);
        }
    }
    painter.save();
    painter.setClipRect(QRectF(kPlotLeft, kPlotTop, PlotWidthPixels, PlotHeightPixels));
    painter.drawLines(segments.data(), static_cast<int>(segments.size()));
    painter.drawPoints(dots.data(), static_cast<int>(dots.size()));
    painter.restore();
}

void PaintText(QPainter& painter, int left, int top, const QString& text) {
    painter.drawText(QRectF(left, top, kWidth - left, kCaptionHeight),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// The labels at the places the window gives them around the plot.
void PaintAxisLabels(QPainter& painter, const AxisTexts& axis) {
    painter.setFont(WindowFont(11));
    painter.setPen(Qt::black);
    for (int k = 0; k < 9; ++k) {
        PaintText(painter, kPlotLeft - 56, kPlotTop + PlotHeight - kGridPitch * k - 8,
                  axis.volts[static_cast<std::size_t>(k)]);
    }
    PaintText(painter, kPlotLeft - 8, kLabelTop, axis.times[0]);
    for (int k = 1; k <= 12; ++k) {
        PaintText(painter, kPlotLeft + kGridPitch * k - 16, kLabelTop,
                  axis.times[static_cast<std::size_t>(k)]);
    }
    PaintText(painter, kPlotLeft + SweepColumns + 32, kLabelTop, axis.unit);
}

void PaintCaption(QPainter& painter, const QString& caption) {
    const QFont font = WindowFont(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int width = kWidth - 2 * kMargin;
    const QString shown = QFontMetricsF(font).elidedText(caption, Qt::ElideRight, width);
    painter.drawText(QRectF(kMargin, kCaptionTop, width, kCaptionHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace

QString GraphCaption(const AcquisitionState& state, const NumberTexts& texts, const QString& unit,
                     const QDateTime& when) {
    const auto s = static_cast<std::size_t>(state.SelectedChannel);
    return QStringLiteral("Canal %1 — %2 à %3 V — %4 %5 — %6 %7")
        .arg(state.SelectedChannel)
        .arg(QString::fromStdString(texts.Volts(state.Vmin[s])),
             QString::fromStdString(texts.Volts(state.Vmax[s])),
             QString::fromStdString(texts.TwoDecimals(state.SweepDuration)), unit,
             LocaleDateText(when.date()), LocaleTimeText(when.time()));
}

QSize GraphPictureSize() {
    return {kWidth * GraphScale, kHeight * GraphScale};
}

QPoint GraphPixelOf(int x, int y) {
    return {(kPlotLeft + x) * GraphScale + GraphScale / 2,
            (kPlotTop + y) * GraphScale + GraphScale / 2};
}

QRect GraphCaptionArea() {
    return {0, kCaptionTop * GraphScale, kWidth * GraphScale, kCaptionHeight * GraphScale};
}

void PaintGraph(QPainter& painter, const GraphContent& content) {
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(GraphScale, GraphScale);
    painter.fillRect(QRectF(0, 0, kWidth, kHeight), Qt::white);
    PaintGrid(painter);
    PaintTrace(painter, content.state);
    PaintAxisLabels(painter, content.axis);
    PaintCaption(painter, content.caption);
    painter.restore();
}

QImage GraphImage(const GraphContent& content) {
    return ScaledPicture({kWidth, kHeight},
                         [&](QPainter& painter) { PaintGraph(painter, content); });
}

QByteArray EncodePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding may leave the start of a file behind: nothing of it is a picture.
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

QByteArray GraphSvg(const GraphContent& content) {
    return ScaledSvg({kWidth, kHeight}, content.caption,
                     [&](QPainter& painter) { PaintGraph(painter, content); });
}

QImage ScaledPicture(QSize screenSize, const std::function<void(QPainter&)>& paint) {
    QImage image(screenSize * GraphScale, QImage::Format_RGB32);
    image.setDotsPerMeterX(kDotsPerMetre);
    image.setDotsPerMeterY(kDotsPerMetre);
    QPainter painter(&image);
    paint(painter);
    return image;
}

namespace {
// Qt's SVG generator writes its title and description into the file as they are: a name with
// '&' or '<' would break the XML, a tag in it would become part of the picture.
QString SvgText(const QString& text) {
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}
}  // namespace

QByteArray ScaledSvg(QSize screenSize, const QString& description,
                     const std::function<void(QPainter&)>& paint) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(screenSize * GraphScale);
    generator.setViewBox(QRect(QPoint(0, 0), screenSize * GraphScale));
    generator.setResolution(96 * GraphScale);
    generator.setTitle(SvgText(QStringLiteral("Graphique Morvane")));
    generator.setDescription(SvgText(description));
    QPainter painter(&generator);
    paint(painter);
    painter.end();
    return bytes;
}

}  // namespace morvane
