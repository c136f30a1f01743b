#include "views/decoration/sticker_style_segmented.h"

#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "l10n/app_localizations.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zd {

namespace {

constexpr double kBoxHeight = 36;
constexpr char32_t kStyleGlyph = 0xE838; // star

QFont labelFont(bool bold) {
    QFont f;
    f.setPixelSize(12);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

} // namespace

StickerStyleSegmented::StickerStyleSegmented(QColor ink, bool outline, std::function<void(bool)> onChanged,
                                             bool headingShown, QMargins outerMargin, QWidget *parent)
    : QWidget(parent), m_ink(ink), m_outline(outline), m_onChanged(std::move(onChanged)), m_headingShown(headingShown),
      m_margin(outerMargin) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StickerStyleSegmented::setOutline(bool outline) {
    if (m_outline == outline)
        return;
    m_outline = outline;
    update();
}

int StickerStyleSegmented::headingHeight() const {
    if (!m_headingShown)
        return 0;
    QFont f;
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return QFontMetrics(f).height() + 6;
}

QSize StickerStyleSegmented::sizeHint() const {
    return {m_margin.left() + m_margin.right() + 160,
            m_margin.top() + m_margin.bottom() + headingHeight() + int(kBoxHeight)};
}

QRectF StickerStyleSegmented::boxRect() const {
    const QRectF inner = QRectF(rect()).adjusted(m_margin.left(), m_margin.top(), -m_margin.right(), -m_margin.bottom());
    return QRectF(inner.left(), inner.top() + headingHeight(), inner.width(), kBoxHeight);
}

QRectF StickerStyleSegmented::segmentRect(bool outline) const {
    const QRectF box = boxRect();
    const double half = box.width() / 2;
    return QRectF(box.left() + (outline ? half : 0), box.top(), half, box.height());
}

void StickerStyleSegmented::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = QRectF(rect()).adjusted(m_margin.left(), m_margin.top(), -m_margin.right(), -m_margin.bottom());
    if (m_headingShown) {
        QFont f;
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(colorWithOpacity(m_ink, 0.55 * m_ink.alphaF()));
        p.drawText(QRectF(inner.left(), inner.top(), inner.width(), headingHeight() - 6), Qt::AlignLeft | Qt::AlignVCenter,
                   localizationsOrEnglish(QLocale())->decoration_style());
    }
    const QRectF box = boxRect().adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(box, 10, 10);
    p.save();
    p.setClipPath(clip);
    p.fillRect(segmentRect(m_outline), colorWithOpacity(m_ink, 0.10 * m_ink.alphaF()));
    p.restore();
    p.setPen(QPen(colorWithOpacity(m_ink, 0.14 * m_ink.alphaF()), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
    for (const bool outline : {false, true}) {
        const QRectF seg = segmentRect(outline);
        const bool current = outline == m_outline;
        const QString label = outline ? localizationsOrEnglish(QLocale())->decoration_outline()
                                      : localizationsOrEnglish(QLocale())->decoration_filled();
        const QFont font = labelFont(current);
        const double labelWidth = QFontMetricsF(font).horizontalAdvance(label);
        const double glyph = 16;
        const double gap = 6;
        const double x = seg.center().x() - (glyph + gap + labelWidth) / 2;
        p.setPen(m_ink);
        if (MaterialIcons::available()) {
            p.setFont(MaterialIcons::font(int(glyph), !outline));
            p.drawText(QRectF(x, seg.top(), glyph, seg.height()), Qt::AlignCenter, MaterialIcons::text(kStyleGlyph));
        }
        p.setFont(font);
        p.drawText(QRectF(x + glyph + gap, seg.top(), labelWidth + 1, seg.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
}

void StickerStyleSegmented::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    for (const bool outline : {false, true}) {
        if (outline == m_outline || !segmentRect(outline).contains(event->position()))
            continue;
        if (m_onChanged)
            m_onChanged(outline);
        return;
    }
}

} // namespace zd
