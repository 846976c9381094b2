// Painting of the indicator lamp: halo when lit, a dim disc when dark, always a grey ring.
#include "serial/com_led.h"

#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

#include <algorithm>
#include <vector>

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

// The lamp's look in one state, drawn once per colour and state: a lamp changes state several
// times a second, and antialiased gradients are not cheap to draw each time.
QImage DrawLamp(LedKind kind, bool lit) {
    QImage image(AreaSize, AreaSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(AreaSize / 2.0, AreaSize / 2.0);
    const QColor bright = BrightColour(kind);
    if (lit) {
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
    const QColor body = lit ? bright : DarkColour(kind);
    QRadialGradient shine(centre - QPointF(2.5, 2.5), LampSize / 2.0);
    shine.setColorAt(0.0, lit ? QColor(Qt::white) : body.lighter(160));
    shine.setColorAt(0.5, body);
    shine.setColorAt(1.0, body.darker(130));
    painter.setBrush(shine);
    painter.setPen(QPen(QColor(128, 128, 128), 1.5));
    painter.drawEllipse(centre, LampSize / 2.0 - 0.75, LampSize / 2.0 - 0.75);
    return image;
}

const QImage& LampImage(LedKind kind, bool lit) {
    static const QImage images[3][2] = {
        {DrawLamp(LedKind::Green, false), DrawLamp(LedKind::Green, true)},
        {DrawLamp(LedKind::Yellow, false), DrawLamp(LedKind::Yellow, true)},
        {DrawLamp(LedKind::Red, false), DrawLamp(LedKind::Red, true)}};
    return images[static_cast<int>(kind)][lit ? 1 : 0];
}

}  // namespace

// Darkens lamps once they have been lit long enough to be seen. One timer serves every lamp,
// and lamps falling due within a few milliseconds of each other are darkened together, so a
// request and its reply (TX then RX, a moment apart) cost one wake-up between them.
class LampDarkener {
  public:
    static LampDarkener& Instance() {
        static LampDarkener darkener;
        return darkener;
    }

    void Schedule(ComLed* lamp, qint64 dueInMs) {
        Forget(lamp);
        pending_.push_back({lamp, Now() + dueInMs});
        Arm();
    }

    void Forget(ComLed* lamp) {
        std::erase_if(pending_, [lamp](const Pending& p) { return p.lamp == lamp; });
    }

  private:
    struct Pending {
        ComLed* lamp;
        qint64 due;
    };
    static constexpr qint64 ToleranceMs = 20;

    LampDarkener() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { DarkenDue(); });
        clock_.start();
    }

    qint64 Now() const { return clock_.elapsed(); }

    void Arm() {
        if (pending_.empty()) {
            timer_.stop();
            return;
        }
        const auto earliest =
            std::min_element(pending_.begin(), pending_.end(),
                             [](const Pending& a, const Pending& b) { return a.due < b.due; });
        timer_.start(static_cast<int>(std::max<qint64>(0, earliest->due - Now())));
    }

    void DarkenDue() {
        const qint64 now = Now();
        std::vector<ComLed*> due;
        for (const Pending& p : pending_) {
            if (p.due <= now + ToleranceMs)
                due.push_back(p.lamp);
        }
        std::erase_if(pending_, [now](const Pending& p) { return p.due <= now + ToleranceMs; });
        for (ComLed* lamp : due)
            lamp->Show(false);
        Arm();
    }

    QTimer timer_;
    QElapsedTimer clock_;
    std::vector<Pending> pending_;
};

ComLed::ComLed(LedKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setFixedSize(AreaSize, AreaSize);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

ComLed::~ComLed() {
    LampDarkener::Instance().Forget(this);
}

void ComLed::SetLit(bool lit) {
    if (lit) {
        LampDarkener::Instance().Forget(this);
        litSince_.start();
        Show(true);
        return;
    }
    if (!lit_ || !blinks_) {
        Show(false);
        return;
    }
    const qint64 shown = litSince_.isValid() ? litSince_.elapsed() : MinimumLitMs;
    if (shown >= MinimumLitMs) {
        Show(false);
        return;
    }
    LampDarkener::Instance().Schedule(this, MinimumLitMs - shown);
}

void ComLed::Show(bool lit) {
    if (lit_ == lit)
        return;
    lit_ = lit;
    if (paintPending_)
        return;
    // Looked at once the handler that changed the lamp is over, still before the event loop
    // waits: a lamp lit and darkened within one handler (a byte sent to a port that takes it at
    // once) then costs no paint at all.
    paintPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            paintPending_ = false;
            if (lit_ != paintedLit_)
                update();
        },
        Qt::QueuedConnection);
}

void ComLed::SetBackground(LampBackground* background) {
    background_ = background;
    setAttribute(Qt::WA_OpaquePaintEvent, background != nullptr);
}

void ComLed::paintEvent(QPaintEvent*) {
    paintedLit_ = lit_;
    QPainter painter(this);
    if (background_ != nullptr) {
        painter.save();
        painter.translate(-pos());
        background_->PaintBeneath(painter, geometry());
        painter.restore();
    }
    painter.drawImage(0, 0, LampImage(kind_, lit_));
}

}  // namespace morvane
