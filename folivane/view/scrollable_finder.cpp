/*
 * Walks up from a widget's parent to the first scroll area, so a scroll area passed in does not
 * find itself, and a null widget has none.
 */
#include "folivane/view/scrollable_finder.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <stdexcept>

namespace folivane {

QWidget *ScrollableFinder::findViewportBox(QWidget *widget) {
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) return area->viewport();
    throw std::logic_error("No RenderAbstractViewport ancestor found");
}

QAbstractScrollArea *ScrollableFinder::findAncestorScrollableWithVerticalScroll(QWidget *widget) {
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            // The policy decides: a bar shown as needed counts even while nothing overflows.
            return area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ? area : nullptr;
        }
    }
    return nullptr;
}

} // namespace folivane
