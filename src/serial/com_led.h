// A port indicator lamp: a small round light in a grey ring, dark or lit.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

namespace morvane {

enum class LedKind { Green, Yellow, Red };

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
    QElapsedTimer litSince_;
};

}  // namespace morvane
