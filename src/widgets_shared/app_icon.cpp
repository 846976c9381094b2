// The application's icon, drawn rather than shipped so that every size is sharp.
#include "widgets_shared/app_icon.h"

#include <QPainter>

namespace morvane {

QImage DrawApplicationIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor(255, 221, 0));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    // Eight pins a side, then the body over them.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 150, 150));
    for (int i = 0; i < 6; ++i) {
        const double y = 7.0 + i * 3.5;
        p.drawRect(QRectF(4.0, y, 4.0, 1.8));
        p.drawRect(QRectF(24.0, y, 4.0, 1.8));
    }
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(8.0, 5.0, 16.0, 22.0), 1.5, 1.5);
    p.setBrush(QColor(90, 90, 90));
    p.drawEllipse(QRectF(10.0, 7.0, 3.0, 3.0));  // pin-1 mark
    return image;
}

QIcon ApplicationIcon() {
    QIcon icon;
    // The title bar and task switcher sizes only: the menus take the installed PNG icons, and
    // drawing the large ones would lengthen every start-up.
    for (int size : {16, 24, 32, 48, 64}) {
        icon.addPixmap(QPixmap::fromImage(DrawApplicationIcon(size)));
    }
    return icon;
}

}  // namespace morvane
