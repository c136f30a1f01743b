/*
 * Builds a translucent layer over a page with a centred card holding an icon and two lines of
 * text. The constructor takes the card's colours from the page's scheme once, while paintEvent()
 * asks for the scheme again at each repaint of the dimmed background.
 */
#include "main/home/file_drag_overlay.h"

#include "l10n/localization_scope.h"
#include "main/library/library_chrome.h"
#include "theme/color_scheme.h"
#include "ui/common/material_icons.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zd {

FileDragOverlay::FileDragOverlay(QWidget *page) : QWidget(page) {
    setObjectName(QStringLiteral("fileDragOverlay"));
    // The attribute covers child widgets as well, so the card and its labels need no setting of
    // their own.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const ColorScheme scheme = library_chrome::schemeFor(page);
    auto *outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("fileDragCard"));
    QColor border = scheme.primary;
    border.setAlphaF(0.5);
    // The border is written as #AARRGGBB because the plain name() would drop its alpha: #339D82 at
    // half opacity becomes #80339d82. The first arg() call fills %1 and %2, the second puts the
    // radius 20 into %3. The id selector keeps the frame off the labels inside.
    card->setStyleSheet(QStringLiteral("QWidget#fileDragCard { background: %1; border: 2px solid %2; border-radius: %3px; }")
                            .arg(scheme.surfaceContainer.value_or(scheme.surface).name(),
                                 border.name(QColor::HexArgb))
                            .arg(kCardRadius));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 40));
    // The card takes ownership of the effect.
    card->setGraphicsEffect(shadow);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(40, 32, 40, 32);
    col->setSpacing(12);
    auto *icon = new QLabel(MaterialIcons::text(0xE24D), card);
    icon->setFont(MaterialIcons::font(64));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(scheme.primary.name()));
    col->addWidget(icon);
    auto *title = new QLabel(S::current().drop_overlay_title(), card);
    title->setObjectName(QStringLiteral("fileDragTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setPixelSize(20);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(scheme.onSurface.name()));
    col->addWidget(title);
    auto *supports = new QLabel(S::current().drop_overlay_supports(), card);
    supports->setObjectName(QStringLiteral("fileDragSupports"));
    supports->setAlignment(Qt::AlignCenter);
    supports->setWordWrap(true);
    supports->setStyleSheet(
        QStringLiteral("color: %1; border: none; background: transparent;").arg(scheme.onSurfaceVariant.name()));
    col->addWidget(supports);
    outer->addWidget(card);
    // A child is placed in its parent's coordinates, so the page's own rect, starting at 0,0,
    // covers it whole.
    setGeometry(page->rect());
}

void FileDragOverlay::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = library_chrome::schemeFor(this);
    QColor fill = scheme.surface;
    // At 0.92 in a dark scheme 8 percent of the page still shows through, at 0.88 in a light one
    // 12 percent.
    fill.setAlphaF(scheme.isDark() ? kDarkOpacity : kLightOpacity);
    QPainter(this).fillRect(rect(), fill);
}

} // namespace zd
