/*
 * Turns a decoration into a StickyNoteLook and paints it, either through a host's painter or in
 * StickyNoteWidget. paintStickyNote() asks the look for its layout, scales the painter, then draws
 * shadow, paper, text and the locked outline in unscaled note units. Line-broken text comes from a
 * small cache shared by all notes, apart from the cache of layouts.
 */
#include "views/decoration/sticky_note_widget.h"

#include "views/decoration/decoration_colors.h"
#include "views/decoration/decoration_paint_support.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <list>

namespace zd {

namespace {

// The laid-out texts most recently drawn, so that a repaint does not lay a note out again.
struct DrawnText {
    QString text;
    double fontSize;
    StickyTextBlock block;
};

// Keeps up to 32 blocks with the last used in front. The returned reference holds only until later
// calls evict its entry, so use it straight away. Colour is not part of the key because the
// painter's pen supplies it when drawing; black here is only a filler.
const StickyTextBlock &drawnTextBlock(const QString &text, double fontSize) {
    static std::list<DrawnText> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->fontSize == fontSize && it->text == text) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().block;
        }
    // 120 - 12 - 15 = 93, the same width as kTextWidth, so lines break here as they did when the
    // note was measured.
    const double textWidth = StickyNoteGeometry::kWidth - StickyNoteGeometry::kMarginLeft - StickyNoteGeometry::kMarginRight;
    cache.push_front(DrawnText{text, fontSize, layoutStickyText(text, stickyNoteTextStyle(Qt::black, fontSize), textWidth)});
    while (cache.size() > 32)
        cache.pop_back();
    return cache.front().block;
}

} // namespace

StickyNoteLook StickyNoteLook::fromDecoration(const Decoration &decoration, double hostScale) {
    StickyNoteLook look;
    look.text = decorationExtraString(decoration.extras, "text");
    look.bgColorHex = decorationExtraString(decoration.extras, "bg_color");
    look.textColorHex = decorationExtraString(decoration.extras, "text_color");
    // Not checked here; scaledSize() and paintStickyNote() each test it before use.
    look.scale = decoration.transform.scale() * hostScale;
    look.locked = decoration.locked;
    return look;
}

QColor StickyNoteLook::backgroundColor() const {
    return decorationColorFromHex(bgColorHex).value_or(QColor::fromRgba(StickyNoteGeometry::kDefaultBackground));
}

QColor StickyNoteLook::textColor() const {
    return decorationColorFromHex(textColorHex).value_or(QColor::fromRgba(StickyNoteGeometry::kDefaultText));
}

// An unusable scale gives an invalid size, and so an invalid size hint. Otherwise a 120 × 120 note
// at 1.5 gives 180 × 180.
QSizeF StickyNoteLook::scaledSize() const {
    if (!usableScale(scale))
        return {};
    return layout().size * scale;
}

void paintStickyNote(QPainter &painter, const StickyNoteLook &look, QPointF topLeft) {
    using namespace StickyNoteGeometry;
    if (!usableScale(look.scale) || !std::isfinite(topLeft.x()) || !std::isfinite(topLeft.y()))
        return;
    const StickyNoteLayout layout = look.layout();
    const QRectF box(QPointF(0, 0), layout.size);
    painter.save();
    painter.translate(topLeft);
    painter.scale(look.scale, look.scale);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
    paintDropShadow(painter, shape, QColor(0, 0, 0, qRound(0.15 * 255)), QPointF(2, 2), 8);
    painter.fillPath(shape, look.backgroundColor());

    // A note without text shows an ellipsis, at the default 14.0 that the layout gives for null
    // and empty text.
    const bool missing = !look.text || look.text->isEmpty();
    const QString shown = missing ? QString(QChar(0x2026)) : *look.text;
    const StickyTextBlock &block = drawnTextBlock(shown, layout.fontSize);
    painter.setPen(look.textColor());
    // Only the lines that can be seen are drawn: a very long note paints its visible part.
    std::optional<QRectF> visible;
    // The clip is reported in the painter's scaled coordinates, which are note units here.
    // Shifting it by the margins makes it relative to the text's origin, as drawStickyText()
    // expects.
    if (painter.hasClipping())
        visible = painter.clipBoundingRect().translated(-kMarginLeft, -kMarginTop);
    drawStickyText(painter, block, QPointF(kMarginLeft, kMarginTop), visible);
    if (look.locked) {
        // Dividing by the scale keeps the outline 1.5 wide in the caller's units: at scale 3 the
        // pen is 0.5.
        const double w = look.scale > 0 ? 1.5 / look.scale : 1.5;
        painter.setPen(QPen(QColor(0, 0, 0, qRound(0.4 * 255)), w));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen, so the whole stroke stays within the paper.
        painter.drawRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), kCornerRadius, kCornerRadius);
    }
    painter.restore();
}

StickyNoteWidget::StickyNoteWidget(StickyNoteLook look, QWidget *parent) : QWidget(parent), m_look(std::move(look)) {
    setAttribute(Qt::WA_TranslucentBackground);
    resize(sizeHint());
}

// updateGeometry() only tells a parent layout that the size hint changed; the widget does not
// resize itself here as it does in the constructor.
void StickyNoteWidget::setLook(StickyNoteLook look) {
    m_look = std::move(look);
    updateGeometry();
    update();
}

QSize StickyNoteWidget::sizeHint() const { return m_look.scaledSize().toSize(); }

void StickyNoteWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintStickyNote(p, m_look);
}

} // namespace zd
