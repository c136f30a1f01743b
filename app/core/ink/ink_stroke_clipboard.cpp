/*
 * Keeps the last copied strokes and entities in one process-wide store, which a copy replaces as a
 * whole and pastes read.
 */
#include "core/ink/ink_stroke_clipboard.h"

#include <optional>

namespace zd {

namespace {

struct ClipboardLists {
    std::optional<QList<InkStroke>> strokes;
    std::optional<QList<InkEntityPtr>> entities;
};

ClipboardLists &clipboardLists() {
    // Created on first use and kept until the process ends.
    static ClipboardLists lists;
    return lists;
}

} // namespace

void InkStrokeClipboard::setMixed(const QList<InkStroke> &strokes, const QList<InkEntityPtr> &entities) {
    ClipboardLists &c = clipboardLists();
    c.strokes = strokes.isEmpty() ? std::nullopt : std::optional(strokes);
    c.entities = entities.isEmpty() ? std::nullopt : std::optional(entities);
}

// Returns a copy of the list, so a caller may change its own without altering the clipboard.
QList<InkStroke> InkStrokeClipboard::strokes() { return clipboardLists().strokes.value_or(QList<InkStroke>()); }

QList<InkEntityPtr> InkStrokeClipboard::entities() {
    return clipboardLists().entities.value_or(QList<InkEntityPtr>());
}

bool InkStrokeClipboard::hasContent() {
    const ClipboardLists &c = clipboardLists();
    return (c.strokes && !c.strokes->isEmpty()) || (c.entities && !c.entities->isEmpty());
}

} // namespace zd
