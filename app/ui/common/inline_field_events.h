#pragma once
// The key and focus rules of a field opened in place over a row (renaming a note): Escape
// belongs to the field before any shortcut of the window, and leaving the field gives up,
// unless a menu or another window only borrowed the focus.
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>

namespace zd {

enum class InlineFieldEvent { none, taken, cancel };

// What `event`, sent to the field, asks for: taken (Escape claimed from the window's
// shortcuts), cancel (Escape pressed, or the focus left the field for good) or none.
inline InlineFieldEvent inlineFieldEvent(const QEvent *event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape ? InlineFieldEvent::taken
                                                                               : InlineFieldEvent::none;
    case QEvent::KeyPress:
        return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape ? InlineFieldEvent::cancel
                                                                               : InlineFieldEvent::none;
    case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
        return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason ? InlineFieldEvent::cancel
                                                                                      : InlineFieldEvent::none;
    }
    default:
        return InlineFieldEvent::none;
    }
}

} // namespace zd
