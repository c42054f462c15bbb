/*
 * Measures text in display columns, two for each character in the wide ranges and one otherwise.
 */
#include "platform/TextColumns.h"

namespace qm9 {

int TextColumns(const QString& text) {
    int width = 0;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Surrogates match no range, so a pair counts 1 + 1 = 2.
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                          (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

}  // namespace qm9
