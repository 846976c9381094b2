// Image1.
#include "window/plot_image.h"

#include <QPaintEvent>
#include <QPainter>

namespace morvane {

// image_ points straight into the canvas's pixels, four bytes each, so the canvas must outlive
// this widget.
PlotImage::PlotImage(RasterCanvas& canvas, QWidget* parent)
    : QWidget(parent),
      canvas_(canvas),
      image_(reinterpret_cast<uchar*>(canvas.Bits()), RasterCanvas::Width, RasterCanvas::Height,
             RasterCanvas::Width * 4, QImage::Format_RGB32) {
    setFixedSize(RasterCanvas::Width, RasterCanvas::Height);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotImage::ShowChanges() {
    const auto dirty = canvas_.TakeDirtyRect();
    // Both corners belong to the QRect: left 10 and right 11 repaint two columns.
    if (!dirty.Empty())
        update(QRect(QPoint(dirty.left, dirty.top), QPoint(dirty.right, dirty.bottom)));
}

void PlotImage::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.drawImage(event->rect(), image_, event->rect());
}

}  // namespace morvane
