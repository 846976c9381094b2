// A port indicator lamp: a small round light in a grey ring, dark or lit.
#pragma once

#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>

namespace morvane {

enum class LedKind { Green, Yellow, Red };

// What lies beneath a lamp, painted by the lamp itself: Qt then need not repaint the parent
// beneath each blink, a costly paint for a styled group box.
class LampBackground {
  public:
    virtual ~LampBackground() = default;
    // Paints the part `area` (in the parent's coordinates) of the parent's own picture.
    virtual void PaintBeneath(QPainter& painter, const QRect& area) = 0;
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
    // `background` is the parent, which paints what the lamp's transparent corners show.
    void SetBackground(LampBackground* background);

    static constexpr int MinimumLitMs = 30;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    friend class LampDarkener;
    void Show(bool lit);

    LedKind kind_;
    bool lit_ = false;
    bool paintedLit_ = false;
    bool paintPending_ = false;
    bool blinks_ = false;
    LampBackground* background_ = nullptr;
    QElapsedTimer litSince_;
};

}  // namespace morvane
