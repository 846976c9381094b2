// Placing a top-level window in the middle of a screen.
#include "serial/centre_on_screen.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace morvane {

void CentreOnScreen(QWidget& window, const QScreen* screen) {
    if (screen == nullptr)
        return;
    const QRect available = screen->availableGeometry();
    // The frame's size is only known once the native window exists.
    window.winId();
    QRect frame = window.frameGeometry();
    frame.moveCenter(available.center());
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    window.move(frame.topLeft());
}

}  // namespace morvane
