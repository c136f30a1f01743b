#pragma once
// The rows of the open frosted menu (or of its open submenu), found by the label they show to
// assistive tools.
#include "ui/common/frosted_menu.h"

#include <QStringList>
#include <QWidget>

namespace zd::test {

// The visible row showing `label` in the open menu's window; null without one.
inline QWidget *frostedMenuRow(const QString &label) {
    QWidget *panel = openFrostedMenuPanel();
    if (!panel)
        return nullptr;
    for (QWidget *w : panel->window()->findChildren<QWidget *>())
        if (w->accessibleName() == label && w->isVisible())
            return w;
    return nullptr;
}

// The labels of the open menu's visible rows, each once, in order.
inline QStringList frostedMenuLabels() {
    QStringList out;
    if (QWidget *panel = openFrostedMenuPanel())
        for (QWidget *w : panel->findChildren<QWidget *>())
            if (!w->accessibleName().isEmpty() && w->isVisible() && !out.contains(w->accessibleName()))
                out << w->accessibleName();
    return out;
}

} // namespace zd::test
