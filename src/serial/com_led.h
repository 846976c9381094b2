// A port indicator lamp: a small round light in a grey ring, dark or lit.
#pragma once

#include <QWidget>

namespace morvane {

enum class LedKind { Green, Yellow, Red };

class ComLed : public QWidget {
    Q_OBJECT
  public:
    explicit ComLed(LedKind kind, QWidget* parent = nullptr);

    bool IsLit() const { return lit_; }
    // Painted before the event loop next waits, and only if the state differs from the one on
    // screen then: a lamp lit and darkened within one handler costs nothing to draw.
    void SetLit(bool lit);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    LedKind kind_;
    bool lit_ = false;
    bool paintedLit_ = false;
    bool paintPending_ = false;
};

}  // namespace morvane
