/*
 * Finds and counts the empty slots by plain text search; stepping either way goes round in a
 * circle, with no result once no slot is left.
 */
#include "core/math/latex_placeholder.h"

#include <algorithm>

namespace zd {

bool hasLatexPlaceholder(const QString &text) { return text.contains(kLatexPlaceholder); }

int countLatexPlaceholders(const QString &text) {
    return static_cast<int>(text.count(kLatexPlaceholder));
}

std::optional<int> nextLatexPlaceholder(const QString &text, int from) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const int start = std::clamp(from, 0, static_cast<int>(text.size()));
    // A slot exactly at `start` counts, so to move on from a slot the caller passes the offset
    // after it.
    qsizetype found = text.indexOf(kLatexPlaceholder, start);
    if (found < 0) {
        found = text.indexOf(kLatexPlaceholder, 0);
    }
    if (found < 0) {
        return std::nullopt;
    }
    return static_cast<int>(found);
}

std::optional<int> prevLatexPlaceholder(const QString &text, int from) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const int start = std::clamp(from, 0, static_cast<int>(text.size()));
    if (start >= 1) {
        // Starts one earlier because lastIndexOf also matches at its start: in "\frac{⬚}{⬚}",
        // going back from 9 gives 6.
        const qsizetype found = text.lastIndexOf(kLatexPlaceholder, start - 1);
        if (found >= 0) {
            return static_cast<int>(found);
        }
    }
    const qsizetype last = text.lastIndexOf(kLatexPlaceholder);
    if (last < 0) {
        return std::nullopt;
    }
    return static_cast<int>(last);
}

} // namespace zd
