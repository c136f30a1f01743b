/*
 * Builds the small labels and buttons used across the panel, each handed to the caller's parent
 * widget, which owns it; icons are drawn as text in the symbol font, so font and text must both
 * come from MaterialIcons.
 */
#include "views/maintenance/maintenance_widgets.h"

#include "theme/colors.h"
#include "theme/theme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/material_icons.h"

#include <QLabel>
#include <QPalette>
#include <QToolButton>
#include <QWidget>

namespace zd::maintenance {

QLabel *glyph(char32_t codePoint, int size, const QColor &color, QWidget *parent, bool filled) {
    auto *l = new QLabel(MaterialIcons::text(codePoint), parent);
    l->setFont(MaterialIcons::font(size, filled));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
    // Two pixels of slack keep the glyph from being cut: size 20 gives a fixed 22 by 22 label that
    // layouts cannot stretch.
    l->setFixedSize(size + 2, size + 2);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

ColorScheme schemeFor(const QWidget *widget) { return brandScheme(widget); }

QLabel *textLabel(const QString &text, QWidget *parent, const char *objectName) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    // A null name, the default, leaves the label without an object name.
    if (objectName)
        l->setObjectName(QString::fromLatin1(objectName));
    return l;
}

QToolButton *iconButton(char32_t icon, const QString &tooltip, const char *name, const QColor &color, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setToolTip(tooltip);
    b->setFont(MaterialIcons::font(20));
    b->setText(MaterialIcons::text(icon));
    // The style sheet replaces the native frame, so the padding here sets the click area around
    // the glyph.
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 4px; }").arg(cssColor(color)));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace zd::maintenance
