// Pictures of the graph for reports: the plot drawn again from History at three times its size
// on screen, with the axis labels the window shows and a caption line.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <array>
#include <functional>

#include "acquisition/acquisition_state.h"
#include "common/number_text.h"

class QPainter;

namespace morvane {

// Every length of the picture is this many times its length on screen.
inline constexpr int GraphScale = 3;

// The texts around the plot, as the window shows them.
struct AxisTexts {
    std::array<QString, 9> volts;   // Labelx0 (bottom grid line) to Labelx8 (top grid line)
    std::array<QString, 13> times;  // Labelt0 (left edge) to Labelt12 (right edge)
    QString unit;                   // LabelUniteTemps
};

struct GraphContent {
    const AcquisitionState& state;
    AxisTexts axis;
    QString caption;
};

// "Canal 3 — 0,000 à 5,000 V — 480,00 secondes — 16/12/2026 14:03:55": the selected channel,
// its scale, the sweep in the unit the time axis shows, and `when` as the clock writes it.
QString GraphCaption(const AcquisitionState& state, const NumberTexts& texts, const QString& unit,
                     const QDateTime& when);

// The picture's size in its own pixels.
QSize GraphPictureSize();
// The picture pixel at the centre of the plot's pixel (x, y).
QPoint GraphPixelOf(int x, int y);
// The band of the picture that holds the caption line.
QRect GraphCaptionArea();

// Paints the picture on a device of GraphPictureSize().
void PaintGraph(QPainter& painter, const GraphContent& content);

// The picture as an image, and that image as a PNG file's bytes. The encoding takes many times
// longer than the drawing, and reads nothing but the image: it may run on any thread.
QImage GraphImage(const GraphContent& content);
// An empty result means the encoding failed (a null image, as when there was no memory for the
// picture): a PNG file is never empty.
QByteArray EncodePng(const QImage& image);
// The picture as an SVG file's bytes, in vectors.
QByteArray GraphSvg(const GraphContent& content);

// Any picture drawn for a report (the window's graph, a recording's view, a bench's graph):
// `screenSize` screen pixels at GraphScale, printing at the size it has on screen. `paint` draws
// on the whole picture and scales its own drawing.
QImage ScaledPicture(QSize screenSize, const std::function<void(QPainter&)>& paint);
QByteArray ScaledSvg(QSize screenSize, const QString& description,
                     const std::function<void(QPainter&)>& paint);

}  // namespace morvane
