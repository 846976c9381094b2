// The tiles in rows as wide as the window allows, in a scroll area: the grid reflows when the
// window is resized and grows downwards as benches appear.
#pragma once

#include <QWidget>
#include <vector>

namespace morvane {

class BenchTile;

class TileGrid final : public QWidget {
    Q_OBJECT
  public:
    explicit TileGrid(QWidget* parent = nullptr);
    // Places `tile` at `position` in the order of the tiles.
    void Insert(std::size_t position, BenchTile* tile);
    const std::vector<BenchTile*>& Tiles() const { return tiles_; }
    // Deletes every tile.
    void Clear();
    int Columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    int ColumnsFor(int width) const;
    void Place();

    std::vector<BenchTile*> tiles_;
};

}  // namespace morvane
