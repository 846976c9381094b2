// One bench's tile: its state lamp, the time of its last message, its seven values and a strip
// chart of the chosen channel over the last ten minutes (or the data it has, if fewer). Red while a
// value is beyond its limits.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <cstddef>

#include "common/number_text.h"
#include "labo/model/lab_model.h"

namespace morvane {

// What every tile reads when it paints.
struct TileContext {
    const Lab* lab = nullptr;
    NumberTexts texts;
    int chartChannel = 0;
    std::int64_t nowMs = 0;  // the lab's clock at the last refresh
    QDateTime now;           // the wall clock then, for the dates shown
};

inline constexpr std::int64_t StripChartSeconds = 600;

class BenchTile final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int Width = 236;
    static constexpr int Height = 176;

    BenchTile(const TileContext& context, std::size_t bench, QWidget* parent = nullptr);
    std::size_t BenchIndex() const { return bench_; }
    // Asks for a repaint.
    void Refresh();
    // What a screen reader says of the tile: name, state, time and the seven values. Its
    // accessible description is this, read from the data when asked, painted or not.
    QString Summary() const;
    QSize sizeHint() const override { return {Width, Height}; }

  signals:
    void Opened(std::size_t bench);
    // "Oublier ce banc" chosen in the tile's menu (a right click or the menu key).
    void ForgetAsked(std::size_t bench);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    const TileContext& context_;
    std::size_t bench_;
};

// Makes screen readers ask the tiles themselves for their descriptions; once per application.
void InstallTileAccessibility();

}  // namespace morvane
