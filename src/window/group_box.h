// A group box that keeps a picture of itself for the small repaints beneath its children.
#pragma once

#include <QGroupBox>
#include <QImage>

#include "serial/com_led.h"

namespace morvane {

// A readout or a clock label is not opaque, so each of its updates repaints the group box
// beneath it, and a styled group box paint lays out its title and frame again however small
// the area. Inside the frame, the box is the same picture every time: it is drawn once and
// copied from then on; anything touching the frame or the title is painted as usual.
class GroupBox final : public QGroupBox, public LampBackground {
    Q_OBJECT
  public:
    GroupBox(const QString& title, QWidget* parent);

    // For a lamp inside the box, which paints its own background from the picture.
    const QImage& Picture() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // A new font, palette, style, state or activation: the picture is drawn again.
    void changeEvent(QEvent* event) override;

  private:
    QRect Interior() const;
    void DrawPictureIfOld();

    QImage picture_;
    // What else the picture depends on; the rest is told by changeEvent.
    QSize picturedSize_;
    QString picturedTitle_;
    bool changed_ = true;
};

}  // namespace morvane
