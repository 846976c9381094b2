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
    // Painted before the event loop next waits: a lamp lit and darkened within one handler
    // costs one paint, not two round trips to the display.
    void SetLit(bool lit);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    LedKind kind_;
    bool lit_ = false;
};

}  // namespace morvane
