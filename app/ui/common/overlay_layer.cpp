/*
 * Finds the widget that menus and dialogs are placed in by walking up from a context to the first
 * marked layer or window.
 */
#include "ui/common/overlay_layer.h"

#include <QVariant>
#include <QWidget>

namespace zd {

namespace {
constexpr const char *kOverlayProperty = "zdOverlay";
}

QWidget *overlayFor(QWidget *context) {
    if (!context)
        return nullptr;
    for (QWidget *w = context; w; w = w->parentWidget()) {
        // Tested before the window check, so a marked window also matches here.
        if (w->property(kOverlayProperty).toBool())
            return w;
        if (w->isWindow())
            return w;
    }
    return nullptr;
}

void markAsOverlay(QWidget *layer) { layer->setProperty(kOverlayProperty, true); }

} // namespace zd
