// Placing a top-level window in the middle of a screen.
#pragma once

class QScreen;
class QWidget;

namespace morvane {

// Centres `window`, frame included, on the available area of `screen`; on a screen smaller than
// the window its title bar stays reachable. Does nothing without a screen.
void CentreOnScreen(QWidget& window, const QScreen* screen);

}  // namespace morvane
