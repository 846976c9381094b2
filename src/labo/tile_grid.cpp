// Tiles placed by hand at fixed pitches: a layout engine over hundreds of widgets would cost
// more at each resize than this loop.
#include "labo/tile_grid.h"

#include <algorithm>

#include "labo/bench_tile.h"

namespace morvane {
namespace {
// Lays child tiles out left to right, then downwards, from their index in the vector and the
// widget's width alone. Inserting and resizing both refresh the minimum height, then move every
// tile again, so no position is stored.
constexpr int kGap = 8;
}

TileGrid::TileGrid(QWidget* parent) : QWidget(parent) {}

void TileGrid::Insert(std::size_t position, BenchTile* tile) {
    // Reparenting hides a widget, hence the show() once it is in place.
    tile->setParent(this);
    position = std::min(position, tiles_.size());
    tiles_.insert(tiles_.begin() + static_cast<long>(position), tile);
    setMinimumHeight(heightForWidth(width()));
    Place();
    tile->show();
    // Tab goes through the tiles in their order.
    if (position > 0)
        setTabOrder(tiles_[position - 1], tile);
    if (position + 1 < tiles_.size())
        setTabOrder(tile, tiles_[position + 1]);
}

void TileGrid::Clear() {
    qDeleteAll(tiles_);
    tiles_.clear();
    setMinimumHeight(heightForWidth(width()));
}

int TileGrid::ColumnsFor(int width) const {
    // The left margin comes off first, then each column costs a tile and the gap on its right. At
    // least one column, as the others divide by this count.
    return std::max(1, (width - kGap) / (BenchTile::Width + kGap));
}

int TileGrid::Columns() const {
    return ColumnsFor(width());
}

int TileGrid::heightForWidth(int width) const {
    const int columns = ColumnsFor(width);
    // Rounded up: 9 tiles in 4 columns give 12 / 4 = 3 rows; no tile gives 0.
    const int rows = (static_cast<int>(tiles_.size()) + columns - 1) / columns;
    return kGap + rows * (BenchTile::Height + kGap);
}

QSize TileGrid::sizeHint() const {
    return {4 * (BenchTile::Width + kGap) + kGap,
            heightForWidth(4 * (BenchTile::Width + kGap) + kGap)};
}

void TileGrid::resizeEvent(QResizeEvent*) {
    setMinimumHeight(heightForWidth(width()));
    Place();
}

void TileGrid::Place() {
    const int columns = Columns();
    for (std::size_t k = 0; k < tiles_.size(); ++k) {
        // With 4 columns, tile 6 goes to column 2, row 1.
        const int column = static_cast<int>(k) % columns, row = static_cast<int>(k) / columns;
        tiles_[k]->move(kGap + column * (BenchTile::Width + kGap),
                        kGap + row * (BenchTile::Height + kGap));
    }
}

}  // namespace morvane
