#include "gui/StationLayout.h"

#include <algorithm>

namespace qm9::gui {

int GridRows(int count, int columns) {
    columns = std::max(columns, 1);
    return std::max(1, (count + columns - 1) / columns);
}

int GridColumns(int count, QSize area) {
    if (count <= 1) return 1;
    int best = 1;
    double bestScale = -1;
    int bestEmpty = 0;
    for (int columns = 1; columns <= count; ++columns) {
        const int rows = GridRows(count, columns);
        // A second arrangement with the same rows only adds empty places.
        if (columns > 1 && GridRows(count, columns - 1) == rows) continue;
        const double wide = static_cast<double>(area.width()) / columns / kComfortableTile.width();
        const double high = static_cast<double>(area.height()) / rows / kComfortableTile.height();
        const double scale = std::min(wide, high);
        const int empty = columns * rows - count;
        if (scale > bestScale * 1.02 || (scale > bestScale * 0.98 && empty < bestEmpty)) {
            best = columns;
            bestScale = scale;
            bestEmpty = empty;
        }
    }
    return best;
}

QSize OpeningSize(int count, QSize screen, QSize chrome) {
    const QSize room = screen - chrome;
    const int columns = GridColumns(std::max(count, 1), room);
    const int rows = GridRows(std::max(count, 1), columns);
    const QSize wanted(columns * kComfortableTile.width(), rows * kComfortableTile.height());
    // No smaller than a window an operator reads at a glance from a step
    // away: at least 800x600 and most of the screen.
    const QSize least(std::max(800, screen.width() * 7 / 10), std::max(600, screen.height() * 7 / 10));
    return (wanted + chrome).expandedTo(least).boundedTo(screen);
}

}  // namespace qm9::gui
