// Painting of the indicator lamp: halo when lit, a dim disc when dark, always a grey ring.
#include "serial/com_led.h"

#include <QPainter>
#include <QRadialGradient>

namespace morvane {

namespace {

constexpr int AreaSize = 25;
constexpr int LampSize = 15;

QColor BrightColour(LedKind kind) {
    switch (kind) {
        case LedKind::Green:
            return QColor(40, 255, 40);
        case LedKind::Yellow:
            return QColor(255, 230, 30);
        case LedKind::Red:
            return QColor(255, 40, 40);
    }
    return Qt::white;
}

QColor DarkColour(LedKind kind) {
    return BrightColour(kind).darker(400);
}

}  // namespace

ComLed::ComLed(LedKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setFixedSize(AreaSize, AreaSize);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void ComLed::SetLit(bool lit) {
    if (lit_ == lit)
        return;
    lit_ = lit;
    repaint();
}

void ComLed::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(AreaSize / 2.0, AreaSize / 2.0);
    const QColor bright = BrightColour(kind_);
    if (lit_) {
        QRadialGradient halo(centre, AreaSize / 2.0);
        QColor glow = bright;
        glow.setAlpha(150);
        halo.setColorAt(LampSize / double(AreaSize), glow);
        glow.setAlpha(0);
        halo.setColorAt(1.0, glow);
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(centre, AreaSize / 2.0, AreaSize / 2.0);
    }
    // A highlight towards the top left gives the lamp its round look.
    const QColor body = lit_ ? bright : DarkColour(kind_);
    QRadialGradient shine(centre - QPointF(2.5, 2.5), LampSize / 2.0);
    shine.setColorAt(0.0, lit_ ? Qt::white : body.lighter(160));
    shine.setColorAt(0.5, body);
    shine.setColorAt(1.0, body.darker(130));
    painter.setBrush(shine);
    painter.setPen(QPen(QColor(128, 128, 128), 1.5));
    painter.drawEllipse(centre, LampSize / 2.0 - 0.75, LampSize / 2.0 - 0.75);
}

}  // namespace morvane
