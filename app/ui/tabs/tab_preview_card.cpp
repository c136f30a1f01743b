/*
 * Fits a preview widget into a rounded card and paints the shadow, fill and border around it. The
 * constructor fixes the sizes and hands the preview to a clip child; resizeEvent rounds that
 * child's corners with a mask, and paintEvent draws in the room left around it.
 */
#include "ui/tabs/tab_preview_card.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace zd {

TabPreviewCard::TabPreviewCard(QWidget *preview, QWidget *parent) : QWidget(parent), m_clip(new QWidget(this)), m_preview(preview) {
    setObjectName(QStringLiteral("tabPreviewCard"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    // 280 / 0.72 rounds to 389, so the widget is 316 by 431 with the shadow's room and 6 more
    // pixels below.
    const int height = int(std::lround(kWidth / kAspect));
    setFixedSize(kWidth + 2 * kShadowMargin, height + 2 * kShadowMargin + 6);
    m_clip->setObjectName(QStringLiteral("tabPreviewClip"));
    m_clip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_clip->setGeometry(cardRect().adjusted(1, 1, -1, -1));
    if (m_preview) {
        m_preview->setParent(m_clip);
        m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A short preview is stretched to the clip's height; a taller one keeps its height and is
        // cut at the lower edge.
        const int wanted = std::max(m_clip->height(), m_preview->sizeHint().height());
        m_preview->setGeometry(0, 0, m_clip->width(), wanted);
        m_preview->show();
    }
}

QRect TabPreviewCard::cardRect() const {
    return QRect(kShadowMargin, kShadowMargin, kWidth, int(std::lround(kWidth / kAspect)));
}

void TabPreviewCard::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(0, 0, m_clip->width(), m_clip->height()), kRadius - 1, kRadius - 1);
    m_clip->setMask(QRegion(inner.toFillPolygon().toPolygon()));
}

void TabPreviewCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    // A soft shadow, black at 18 % at its core, 6 pixels down, fading over 18 pixels.
    p.setPen(Qt::NoPen);
    // Nine nested layers, i = 18 down to 2, go from clear to 4 %; where they overlap, their alphas
    // add up to 18 %.
    for (int i = kShadowMargin; i > 0; i -= 2) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(0.18f * float(1.0 - double(i) / kShadowMargin) / 4.0f);
        p.setBrush(shade);
        p.drawRoundedRect(card.translated(0, 6).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), kRadius + i / 2.0,
                          kRadius + i / 2.0);
    }
    p.setBrush(palette().color(QPalette::Window));
    QColor border = palette().color(QPalette::Mid);
    border.setAlphaF(0.5f);
    p.setPen(QPen(border, 1));
    // Half a pixel inwards, so the 1-pixel pen falls on whole pixels and stays sharp.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

} // namespace zd
