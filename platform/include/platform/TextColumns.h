#pragma once
// How wide a text stands in a fixed-pitch display (the log panel's stage
// lines, a terminal's progress line): East Asian wide characters take two
// columns, everything else one.

#include <QString>

namespace qm9 {

int TextColumns(const QString& text);

}  // namespace qm9
