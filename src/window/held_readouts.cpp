// Greyed readouts with an accessible description while their values are from before a loss.
#include "window/held_readouts.h"

namespace morvane {

const char* const HeldReadouts::Description =
    "Valeur retenue : mesurée avant la perte de l'appareil, pas encore renouvelée";

void HeldReadouts::HoldAll() {
    for (std::size_t ch = 0; ch < readouts_.size(); ++ch) {
        // A second loss may come before the channel has answered. Saving the palette again would
        // then store the grey one as normal, and Release would restore grey.
        if (held_[ch])
            continue;
        QLineEdit* readout = readouts_[ch];
        normal_[ch] = readout->palette();
        QPalette greyed = normal_[ch];
        // The disabled text colour is borrowed for the active and inactive groups, so the readout
        // looks greyed while its enabled state stays as it was.
        const QColor grey = greyed.color(QPalette::Disabled, QPalette::Text);
        greyed.setColor(QPalette::Active, QPalette::Text, grey);
        greyed.setColor(QPalette::Inactive, QPalette::Text, grey);
        readout->setPalette(greyed);
        readout->setAccessibleDescription(QString::fromUtf8(Description));
        held_[ch] = true;
    }
}

void HeldReadouts::Answered(int channel) {
    const auto ch = static_cast<std::size_t>(channel);
    // normal_ holds a saved palette only once the channel has been held, so Release must not run
    // before that.
    if (held_[ch])
        Release(ch);
}

void HeldReadouts::ReleaseAll() {
    for (std::size_t ch = 0; ch < readouts_.size(); ++ch) {
        if (held_[ch])
            Release(ch);
    }
}

void HeldReadouts::Release(std::size_t channel) {
    readouts_[channel]->setPalette(normal_[channel]);
    readouts_[channel]->setAccessibleDescription(QString());
    held_[channel] = false;
}

}  // namespace morvane
