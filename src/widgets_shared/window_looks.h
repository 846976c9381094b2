// The window's font and the plot's colours as Qt takes them, for the window and the pictures.
#pragma once

#include <QColor>
#include <QFont>

#include "plot/canvas.h"

namespace morvane {

// Liberation Sans, metric-compatible with the face the window was laid out for, at a pixel size.
inline QFont WindowFont(int pixelSize = 11, bool bold = false, bool italic = false) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

inline QColor ToQColor(Rgb rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

}  // namespace morvane
