// Image1.
#include "ui/plot_image.h"

#include <QPaintEvent>
#include <QPainter>

namespace morvane {

PlotImage::PlotImage(RasterCanvas& canvas, QWidget* parent)
    : QWidget(parent),
      image_(reinterpret_cast<uchar*>(canvas.Bits()), RasterCanvas::Width, RasterCanvas::Height,
             RasterCanvas::Width * 4, QImage::Format_RGB32) {
    setFixedSize(RasterCanvas::Width, RasterCanvas::Height);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotImage::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.drawImage(event->rect(), image_, event->rect());
}

}  // namespace morvane
