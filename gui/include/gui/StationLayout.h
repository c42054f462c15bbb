#pragma once
// How the station window lays out its tiles: as many columns as make the
// tiles largest for their shape, every tile the same size, and the size
// the window opens at.

#include <QSize>

namespace qm9::gui {

// A tile's comfortable size: every row, the log included, readable.
inline constexpr QSize kComfortableTile{330, 300};

// The columns that `count` tiles take in `area` (pixels): the arrangement
// whose tiles come closest to the comfortable size; between two as good,
// the one with fewer empty places.
int GridColumns(int count, QSize area);

// The rows of `count` tiles in `columns` columns.
int GridRows(int count, int columns);

// The size the window opens with for `count` tiles on a screen whose free
// area is `screen` (`chrome`: what the window needs around its tiles):
// comfortable tiles, and no less than most of the screen; never more than
// the screen's free area.
QSize OpeningSize(int count, QSize screen, QSize chrome);

}  // namespace qm9::gui
