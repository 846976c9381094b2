// Qt's own texts and layout for a program that speaks French whatever the locale.
#pragma once

class QTranslator;

namespace morvane {

// Installs Qt's French catalogue (file dialogs, standard buttons) and keeps the layout left to
// right: a Persian or Arabic locale governs the numbers and dates, not the language or the
// direction of the window, whose own texts are all French. Returns the installed translator,
// owned by the application, or nullptr when Qt's French catalogue is missing. Call it once the
// application exists, before any window.
QTranslator* SpeakFrench();

}  // namespace morvane
