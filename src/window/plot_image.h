// Image1: shows the plot raster 1:1, repainting only what a handler drew.
#pragma once

#include <QImage>
#include <QWidget>

#include "plot/raster_canvas.h"

namespace morvane {

class PlotImage final : public QWidget {
    Q_OBJECT
  public:
    PlotImage(RasterCanvas& canvas, QWidget* parent);

    // Repaints what was drawn on the raster since the last call, and only that: a tick
    // changes a couple of columns, not the 481 x 321 pixels.
    void ShowChanges();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    RasterCanvas& canvas_;
    QImage image_;  // wraps the canvas's pixels; never copies them
};

}  // namespace morvane
