#pragma once
// The selection toolbar's font-size control: the size of the selected text in pixels, a menu
// of preset sizes below it and, from its last entry, a dialog for a size of one's own. A size
// becomes the selection's relative size (the size over the body size). While the menu or the
// dialog is open the toolbar stays on screen.
#include <QColor>
#include <QToolButton>

#include <functional>

namespace zd {

class SelectionToolbarController;

struct FontSizeControlSpec {
    double bodyFontSize = 16;
    // The size the selection shows now (heading factor included).
    double currentSize = 16;
    // Runs with the chosen size's scale (size ÷ body size).
    std::function<void(double scale)> apply;
};

// The control (28 high, the size and a drop-down arrow); a tap opens the preset menu below it,
// a second tap while it is open closes it.
QToolButton *buildFontSizeControl(QWidget *parent, SelectionToolbarController &bar, const FontSizeControlSpec &spec,
                                  const QColor &ink, const QColor &surface);
// The preset menu below a control.
void showFontSizeDropdown(QWidget *control, SelectionToolbarController &bar, const FontSizeControlSpec &spec,
                          const QColor &ink, const QColor &surface);
// The custom size dialog over the window of `context`.
void showCustomFontSizeInput(QWidget *context, SelectionToolbarController &bar, const FontSizeControlSpec &spec,
                             const QColor &ink, const QColor &surface);

} // namespace zd
