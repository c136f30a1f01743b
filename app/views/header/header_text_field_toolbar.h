#pragma once
// The context menu of a note-header field: a small frosted toolbar with Cut, Copy, Paste and
// Select All, each drawn faint and doing nothing when the field does not allow it at that
// moment, and, when the header offers it, a shortcut to the header's style settings. It sits
// above the selection when it fits there, else below.
#include <QColor>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class QTextEdit;

namespace zd {

struct HeaderFieldToolbarActions {
    std::function<void()> cut;
    std::function<void()> copy;
    std::function<void()> paste;
    std::function<void()> selectAll;
    // Opens the header's style settings; none shows no divider and no button.
    std::function<void()> headerStyle;
};

// What a field allows now: cut and copy with a selection (cut not when read-only), paste when
// the clipboard has something the field takes, select all with text not all selected.
HeaderFieldToolbarActions headerFieldToolbarActions(QTextEdit &field, std::function<void()> headerStyle);

// Shows the toolbar for a field, anchored at a global point above the selection and one below
// it (the primary one when there is none); it goes on the next press elsewhere, on Escape and
// when the field loses the keyboard. Returns the toolbar (null without a window to show it in).
QWidget *showHeaderFieldSelectionToolbar(QTextEdit &field, QPointF primaryAnchor, std::optional<QPointF> secondaryAnchor,
                                         const QColor &paper, const QColor &ink, HeaderFieldToolbarActions actions);

} // namespace zd
