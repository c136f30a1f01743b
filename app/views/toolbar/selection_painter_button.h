#pragma once
// The format painter's button on the floating selection toolbar: a tap copies the format at
// the caret, a second tap within 400 ms locks the painter, a later tap turns it off. Its look
// follows the painter: filled while armed, " (ESC)" in the tooltip while locked.
#include <QColor>

#include <functional>

class QToolButton;
class QWidget;

namespace zd {

class RichDocEditorState;
class SelectionToolbarController;

struct SelectionPainterButtonHost {
    RichDocEditorState *state = nullptr;
    SelectionToolbarController *toolbar = nullptr;
    // Builds the toolbar's rows anew (the button's look follows the painter).
    std::function<void()> rebuildToolbar;
    QColor ink = Qt::black;
};

// The button, a child of `parent`.
QToolButton *makeSelectionPainterButton(SelectionPainterButtonHost host, QWidget *parent);

} // namespace zd
