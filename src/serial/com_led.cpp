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

// Shows and darkens the blinking lamps at their times with one timer for them all. A lamp lit
// for MinimumLitMs is darkened, and lamps falling due within a few milliseconds of each other
// are darkened together; a lamp shown with the next one (TX) waits for its partner (RX, the
// reply, mostly a moment later) at most ShowWaitMs. A request and its reply then reach the
// screen in one update with the readout, and go dark in one more.
class LampScheduler {
  public:
    static LampScheduler& Instance() {
        static LampScheduler scheduler;
        return scheduler;
    }

    void DarkenIn(ComLed* lamp, qint64 ms) { Add(lamp, ms, Action::Darken); }
    void ShowWithin(ComLed* lamp, qint64 ms) { Add(lamp, ms, Action::Show); }

    void Forget(ComLed* lamp) {
        std::erase_if(pending_, [lamp](const Pending& p) { return p.lamp == lamp; });
        Arm();
    }

    // A lamp was shown lit: those waiting for a partner are shown with it.
    void ShowWaiting() { Run(Action::Show, Now() + ComLed::ShowWaitMs); }

  private:
    enum class Action { Show, Darken };
    struct Pending {
        ComLed* lamp;
        qint64 due;
        Action action;
    };
    static constexpr qint64 ToleranceMs = 20;

    LampScheduler() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { RunDue(); });
        clock_.start();
    }

    qint64 Now() const { return clock_.elapsed(); }

    void Add(ComLed* lamp, qint64 ms, Action action) {
        std::erase_if(pending_, [lamp](const Pending& p) { return p.lamp == lamp; });
        pending_.push_back({lamp, Now() + ms, action});
        Arm();
    }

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

    // Runs `action` for every lamp due by `until`.
    void Run(Action action, qint64 until) {
        std::vector<ComLed*> due;
        for (const Pending& p : pending_) {
            if (p.action == action && p.due <= until)
                due.push_back(p.lamp);
        }
        std::erase_if(pending_,
                      [&](const Pending& p) { return p.action == action && p.due <= until; });
        for (ComLed* lamp : due) {
            if (action == Action::Show)
                lamp->ShowWaited();
            else
                lamp->Show(false);
        }
        Arm();
    }

    void RunDue() {
        const qint64 until = Now() + ToleranceMs;
        Run(Action::Show, until);
        Run(Action::Darken, until);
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
    LampScheduler::Instance().Forget(this);
}

void ComLed::SetLit(bool lit) {
    wanted_ = lit;
    if (!blinks_) {
        Show(lit);
        return;
    }
    if (lit) {
        if (lit_) {
            litSince_.start();  // lit again while on screen: a new blink from now
            LampScheduler::Instance().Forget(this);
        } else if (showsWithNext_) {
            LampScheduler::Instance().ShowWithin(this, ShowWaitMs);
        } else {
            ShowLit();
        }
        return;
    }
    // Darkened while still waiting to be shown: it is shown all the same, then darkened.
    if (!lit_)
        return;
    const qint64 shown = litSince_.elapsed();
    if (shown >= MinimumLitMs)
        Show(false);
    else
        LampScheduler::Instance().DarkenIn(this, MinimumLitMs - shown);
}

void ComLed::ShowLit() {
    ShowWaited();
    LampScheduler::Instance().ShowWaiting();
}

void ComLed::ShowWaited() {
    litSince_.start();
    Show(true);
    if (!wanted_)
        LampScheduler::Instance().DarkenIn(this, MinimumLitMs);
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
    if (background_ == nullptr) {
        painter.drawImage(0, 0, LampImage(kind_, lit_));
        return;
    }
    const QImage& picture = background_->Picture();
    if (composedFrom_ != picture.cacheKey() || composedAt_ != pos() || composed_[0].isNull()) {
        for (const bool lit : {false, true}) {
            QImage& composed = composed_[lit ? 1 : 0];
            composed = picture.copy(geometry());
            QPainter(&composed).drawImage(0, 0, LampImage(kind_, lit));
        }
        composedFrom_ = picture.cacheKey();
        composedAt_ = pos();
    }
    painter.drawImage(0, 0, composed_[lit_ ? 1 : 0]);
}

}  // namespace morvane
