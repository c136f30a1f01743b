/*
 * Gives the decoration toolbar and its panels one shared look, from the frosted surface to
 * paper-based colours and faded ink, and measures a panel's height after a change inside it.
 */
#include "views/decoration/decoration_panel_frame.h"

#include "core/overlay/frost_style.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace zd {

FrostedPanel *decorationPanelFrost(QWidget *content, const QColor &ink, const QColor &base, QWidget *parent) {
    FrostStyle style;
    style.blurSigma = 26;
    style.fillAlpha = 0.4;
    style.sheen = 0.18;
    style.shade = 0.03;
    FrostedPanelOptions options;
    options.borderRadius = 8;
    options.shadowAlpha = 0.1;
    options.shadowBlur = 12;
    return FrostedPanel::level(style, content, ink, base, options, parent);
}

QColor decorationPanelColor(const QString &paperColorHex) { return colorOfHex(paperColorHex); }

QColor decorationPanelInk(const QString &paperColorHex) { return getHighContrastInkColor(decorationPanelColor(paperColorHex)); }

int decorationPanelHeight(QWidget *panel, QWidget *changed) {
    // Goes from the changed widget up to and including the panel, as a stale size at any level
    // between would give the old height.
    for (QWidget *w = changed; w; w = w->parentWidget()) {
        if (w->layout())
            w->layout()->invalidate();
        if (w == panel)
            break;
    }
    return panel->layout() ? panel->layout()->sizeHint().height() : panel->sizeHint().height();
}

QColor decorationInkAt(QColor c, double alpha) {
    // Multiplies the opacity the colour already has: 0.5 at alpha 0.5 becomes 0.25.
    c.setAlphaF(std::clamp(c.alphaF() * alpha, 0.0, 1.0));
    return c;
}

} // namespace zd
