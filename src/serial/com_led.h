// A port indicator lamp: a small round light in a grey ring, dark or lit.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <array>

namespace morvane {

enum class LedKind { Green, Yellow, Red };

// What lies beneath a lamp, painted by the lamp itself: Qt then need not repaint the parent
// beneath each blink, a costly paint for a styled group box.
class LampBackground {
  public:
    virtual ~LampBackground() = default;
    // The parent's own picture, up to date; a new picture has a new cacheKey().
    virtual const QImage& Picture() = 0;
};

class ComLed : public QWidget {
    Q_OBJECT
  public:
    explicit ComLed(LedKind kind, QWidget* parent = nullptr);

    ~ComLed() override;

    bool IsLit() const { return lit_; }
    // Painted before the event loop next waits, and only if the state differs from the one on
    // screen then. A blinking lamp darkened soon after it was lit stays lit for MinimumLitMs
    // first, so that a byte that leaves or arrives at once still shows as a blink.
    void SetLit(bool lit);
    void SetBlinks(bool blinks) { blinks_ = blinks; }
    // A blinking lamp lit first of a pair (TX before the reply's RX) waits for the next lamp
    // to be lit, at most ShowWaitMs, so that both reach the screen in one update.
    void SetShownWithNext(bool shownWithNext) { showsWithNext_ = shownWithNext; }
    // `background` is the parent, which paints what the lamp's transparent corners show.
    void SetBackground(LampBackground* background);

    static constexpr int MinimumLitMs = 30;
    static constexpr int ShowWaitMs = 15;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    friend class LampScheduler;
    void Show(bool lit);
    void ShowLit();
    void ShowWaited();

    LedKind kind_;
    bool lit_ = false;
    bool paintedLit_ = false;
    bool paintPending_ = false;
    bool blinks_ = false;
    bool showsWithNext_ = false;
    bool wanted_ = false;  // the state asked for last, whatever is on screen
    LampBackground* background_ = nullptr;
    // The lamp over its background, dark and lit, made again when the background changes.
    std::array<QImage, 2> composed_;
    qint64 composedFrom_ = 0;
    QPoint composedAt_;
    QElapsedTimer litSince_;
};

}  // namespace morvane
