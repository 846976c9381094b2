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

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;  // wraps the canvas's pixels; never copies them
};

}  // namespace morvane
