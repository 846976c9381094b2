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
    // Painted at once, not at the next pass of the event loop.
    void SetLit(bool lit);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    LedKind kind_;
    bool lit_ = false;
};

}  // namespace morvane
