/*
 * Paints the built-in canvas cards: text, note reference, group, image or file, and web embed.
 * Except for the group, which draws its own frame, a paint works out fill, ink and accent, builds
 * a shaped card, and passes it a lambda that draws the content into the area the card leaves free.
 * What is shown depends on that area's pixel size, so zooming out drops details step by step.
 * Pictures, fitted texts, the open editor and link buttons go through the view store in the
 * context, which may be null. The shared helpers for lines, wrapped text and badges come first,
 * registration last.
 */
#include "views/canvas/canvas_node_renderers.h"

#include "core/canvas/canvas_node_colors.h"
#include "core/canvas/canvas_shape_path.h"
#include "core/canvas/spatial_card_look.h"
#include "theme/colors.h"
#include "views/canvas/canvas_node_views.h"
#include "l10n/app_localizations.h"
#include "views/spatial/shaped_card.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace zd {

// A colour that is missing or does not parse gives the card background derived from the paper, so
// callers get a fill either way.
QColor canvasNodeFill(const CanvasNode &node, const QColor &paper) {
    const std::optional<QColor> fill = parseHex(node.color);
    return fill ? *fill : spatialPaperCardBg(paper);
}

namespace {

QColor alpha(const QColor &c, double a) { return spatialAtAlpha(c, a); }

// Callers dereference emojiBadge after this check, so it has to cover both the missing and the
// empty badge.
bool hasBadge(const CanvasNode &node) { return node.emojiBadge && !node.emojiBadge->isEmpty(); }

// At most as many characters as a line of `width` pixels could show.
QString lineCut(const QString &text, double width) {
    // Allows one character for every two pixels plus 64 spare, so a 200 pixel line keeps at most
    // 164. This bounds the cost of measuring a very long text; the exact cut is left to the
    // eliding that follows. A negative width counts as 0.
    const qsizetype cap = qsizetype(std::max(0.0, width) / 2) + 64;
    return text.size() > cap ? text.left(cap) : text;
}

// One line, cut with an ellipsis, vertically centred in `rect`.
void drawLine(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment align = Qt::AlignLeft) {
    // Callers subtract icons and badges from the row without checking, so on a narrow card the
    // width can arrive here as zero or negative.
    if (rect.width() <= 0)
        return;
    const QFontMetricsF fm(font);
    const QString shown = fm.elidedText(lineCut(text, rect.width()), Qt::ElideRight, rect.width());
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

// Wrapped text from `top` within `width`, at most `maxLines` lines of `lineHeight` (and no more
// than fit in `maxHeight`), the last cut with an ellipsis when more follows. Answers the height.
double drawWrapped(QPainter &painter, QPointF topLeft, double width, double maxHeight, const QString &raw,
                   const QFont &font, double lineHeight, int maxLines, const QColor &color, bool centre = false) {
    if (width <= 0 || maxLines <= 0 || lineHeight <= 0)
        return 0;
    // The 0.01 absorbs rounding when the height was computed as a whole number of lines. A height
    // of 56 with 18 pixel lines gives 3 lines; a height below one line draws nothing and answers
    // 0.
    maxLines = std::min(maxLines, int(std::max(0.0, std::floor((maxHeight + 0.01) / lineHeight))));
    if (maxLines <= 0)
        return 0;
    // Only as much text as the allowed lines could hold is laid out: 200 pixels and 3 lines keep
    // 164 * 3 = 492 characters. `cut` remembers that something was dropped, since the layout
    // cannot notice it.
    QString text = raw.left(qsizetype(width / 2 + 64) * maxLines);
    const bool cut = text.size() < raw.size();
    // QTextLayout breaks at the line separator, not at a newline. The swap is one character for
    // one, so positions in `text` stay valid for the ellipsis step below.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    bool more = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // One line beyond the limit is created on purpose: if it is valid, more text follows. It
        // still belongs to the layout and would be drawn with it, so it is moved far out of sight.
        if (count == maxLines) {
            more = true;
            line.setPosition(QPointF(0, 1e7));
            break;
        }
        const double x = centre ? (width - line.naturalTextWidth()) / 2 : 0;
        // Centres the line's natural height in its fixed slot. With a line height of 18 and a
        // natural height of 15, the third line lands at 36 + 1.5 = 37.5.
        line.setPosition(QPointF(x, count * lineHeight + (lineHeight - line.height()) / 2));
        ++count;
    }
    layout.endLayout();
    painter.save();
    painter.setPen(color);
    // When text is missing at the end, the layout is clipped to the lines before the last one, and
    // the last is drawn again below with an ellipsis. Without the clip both versions would
    // overlap. With a single line the clip has no height, so just the redrawn line appears.
    const bool elide = (more || cut) && count > 0;
    if (elide)
        painter.setClipRect(QRectF(topLeft, QSizeF(width, (count - 1) * lineHeight)), Qt::IntersectClip);
    layout.draw(&painter, topLeft);
    painter.restore();
    if (elide) {
        const QTextLine last = layout.lineAt(count - 1);
        // Starts at the last line's first character and reads past its wrap point, so the ellipsis
        // falls at the edge instead of after the last whole word. Stopping at the separator keeps
        // the next paragraph from being pulled up into this line.
        QString rest = text.mid(last.textStart(), qsizetype(width / 2) + 64);
        const qsizetype br = rest.indexOf(QChar::LineSeparator);
        if (br >= 0)
            rest.truncate(br);
        const QFontMetricsF fm(font);
        QString shown = fm.elidedText(rest, Qt::ElideRight, width);
        // An unchanged result means the line fits by itself, for example because a paragraph ended
        // there. It is elided again with room for the ellipsis, which is then appended if still
        // absent, so the reader sees that text follows.
        if (shown == rest)
            shown = fm.elidedText(rest, Qt::ElideRight, width - fm.horizontalAdvance(QChar(0x2026)));
        if (!shown.endsWith(QChar(0x2026)))
            shown += QChar(0x2026);
        const QRectF r(topLeft.x(), topLeft.y() + (count - 1) * lineHeight, width, lineHeight);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(r, int((centre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    }
    // Counts in line slots, not natural text height, so callers can add the result to their y to
    // place what comes next.
    return count * lineHeight;
}

QFont uiFont(const std::optional<QString> &family, double px, int weight = 400) {
    return canvasCardFont(family, px, weight);
}

// The application's default font without the canvas family, used for badges and small messages.
// Sizes are rounded to whole pixels and kept at 1 or more, because QFont rejects a pixel size of
// zero or less.
QFont plainFont(double px, int weight = 400) {
    QFont f;
    f.setPixelSize(std::max(1, int(std::lround(px))));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// A badge and its gap before a label: answers the x after them.
double drawBadge(QPainter &painter, const CanvasNode &node, double x, const QRectF &row, double px, double gap) {
    // Without a badge x comes back unchanged, so no gap is left either. The pen is not set here:
    // callers choose the colour beforehand, and the font is left changed for whatever they draw
    // next.
    if (!hasBadge(node))
        return x;
    const QFont f = plainFont(px);
    const double w = QFontMetricsF(f).horizontalAdvance(*node.emojiBadge);
    painter.setFont(f);
    painter.drawText(QRectF(x, row.top(), w + 1, row.height()), Qt::AlignLeft | Qt::AlignVCenter, *node.emojiBadge);
    return x + w + gap;
}

void drawSpinner(QPainter &painter, const QPointF &centre, double size, const QColor &color, double turn) {
    painter.save();
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // The arc's rectangle is one pixel smaller on every side, so the 2 pixel stroke stays within
    // `size`: 24 gives a 22 pixel circle whose stroke reaches out to 24.
    const QRectF r(centre - QPointF(size / 2 - 1, size / 2 - 1), QSizeF(size - 2, size - 2));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. `turn` 0
    // starts at the top and 0.25 at three o'clock, so a growing turn rotates clockwise. The
    // negative span draws three quarters of the circle.
    painter.drawArc(r, int((90 - 360 * turn) * 16), -270 * 16);
    painter.restore();
}

// The size in device pixels, used to ask for pictures at the resolution they will be shown in.
// Taking the length of each transformed axis keeps the scale right under rotation, and the larger
// one wins. At scale 2, 100.2 x 50 becomes 201 x 100. A zero or non-finite scale counts as 1, and
// neither side goes below 1.
QSize deviceSizeOf(const QPainter &painter, const QSizeF &size) {
    const QTransform t = painter.deviceTransform();
    const double s = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    const double scale = std::isfinite(s) && s > 0 ? s : 1;
    return QSize(std::max(1, int(std::ceil(size.width() * scale))), std::max(1, int(std::ceil(size.height() * scale))));
}

void drawCover(QPainter &painter, const QImage &image, const QRectF &area) {
    if (image.isNull() || area.isEmpty())
        return;
    // The larger ratio fills the area in both directions and lets the rest overflow. A 400 x 200
    // image in a 100 x 100 area has ratios 0.25 and 0.5, is drawn 200 x 100, and loses 50 pixels
    // left and right to the clip. The null check above also keeps the divisions from hitting a
    // zero size.
    const double s = std::max(area.width() / image.width(), area.height() / image.height());
    const QSizeF drawn(image.width() * s, image.height() * s);
    const QRectF target(area.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
    painter.restore();
}

} // namespace

// --- text -------------------------------------------------------------------------------------

void TextNodeRenderer::paint(QPainter &painter, const CanvasNode &node, const QRectF &box, const CanvasContext &context,
                             double) const {
    const bool selected = context.isSelected(node.id);
    const bool hovered = context.isHovered(node.id);
    const bool editing = context.isEditing(node.id);
    const QColor fill = canvasNodeFill(node, context.paperColor);
    const QColor ink = textColorFor(fill);
    const QColor accent = canvasAccentFor(fill);
    const double base = context.baseFontSize;
    if (node.collapsed) {
        // The collapsed card is one row: expand icon, badge, then the text up to its first line
        // break, cut to the space that is left.
        buildShapedCardContainer(accent, fill, node.borderStyle, hovered, selected, node.shape, CardClip::hardEdge,
                                 QMarginsF(6, 4, 6, 4))
            .paint(painter, box, [&](QPainter &p, const QRectF &row) {
                paintCanvasIcon(p, CanvasNodeIcons::expand, QRectF(row.left(), row.top(), 14, row.height()), 14, alpha(ink, 0.4));
                // drawBadge uses the current pen, so the ink has to be set before it.
                p.setPen(ink);
                double x = drawBadge(p, node, row.left() + 14 + 6, row, 13, 4);
                const QString text = node.text.value_or(QString());
                const qsizetype br = text.indexOf(QLatin1Char('\n'));
                const QString first = br < 0 ? lineCut(text, row.width()) : text.left(br);
                drawLine(p, QRectF(x, row.top(), row.right() - x, row.height()), first, uiFont(context.fontFamily, base - 1, 500), ink);
            });
        return;
    }
    // Being marked as editing is not enough to hide the text: an editor for this very node must
    // exist. Until then the card keeps showing its text, and afterwards the two are not drawn over
    // each other.
    const bool editorShown = editing && context.views && context.views->editor() && context.views->editor()->nodeId() == node.id;
    buildShapedCardContainer(accent, fill, node.borderStyle, hovered, selected, node.shape, CardClip::none,
                             QMarginsF(8, 6, 8, 6))
        .paint(painter, box, [&](QPainter &p, const QRectF &area) {
            if (editorShown || area.width() <= 0 || area.height() <= 0)
                return;
            QString text = node.text.value_or(QString());
            const bool empty = text.isEmpty();
            // A space stands in for empty text so there is still something to fit. `empty` is
            // remembered because it also selects the paler ink, which then applies to a badge as
            // well.
            if (empty)
                text = QStringLiteral(" ");
            // The badge becomes part of the text before fitting, so the chosen font size and the
            // line breaks take its width into account.
            if (hasBadge(node))
                text = *node.emojiBadge + QLatin1Char(' ') + text;
            FittedCardText local;
            const FittedCardText *fitted = nullptr;
            // With a store the fitted text stays in the store and just its address is taken.
            // Without one it is computed for this paint, and `local` is declared outside the
            // branch so it outlives the drawing below.
            if (context.views) {
                fitted = &context.views->fittedText(node.id, text, context.fontFamily, base, area.width(), area.height());
            } else {
                local = fitCardText(text, context.fontFamily, base, area.width(), area.height());
                fitted = &local;
            }
            const QColor color = empty ? alpha(ink, 0.35) : ink;
            // Centres the text vertically: 40 pixels of text in an area of 100 start 30 down. Text
            // taller than the area gets a negative offset and sticks out evenly at both ends, up
            // to the clip on the whole box.
            const QPointF origin(area.left(), area.top() + (area.height() - fitted->height) / 2);
            p.save();
            p.setClipRect(box, Qt::IntersectClip);
            p.setPen(color);
            // The layout still holds the uncut last line, so drawing stops at lastLineY and the
            // shortened line is drawn in its place, with the same fitted font size and centred
            // like a single line.
            if (!fitted->elidedLastLine.isEmpty()) {
                p.save();
                p.setClipRect(QRectF(origin, QSizeF(area.width(), fitted->lastLineY)), Qt::IntersectClip);
                fitted->layout->draw(&p, origin);
                p.restore();
                p.setFont(canvasCardFont(context.fontFamily, fitted->fontSize));
                p.drawText(QRectF(origin.x(), origin.y() + fitted->lastLineY, area.width(), fitted->lineHeight),
                           int(Qt::AlignHCenter | Qt::AlignVCenter) | Qt::TextSingleLine, fitted->elidedLastLine);
            } else if (fitted->layout) {
                fitted->layout->draw(&p, origin);
            }
            p.restore();
        });
}

// A collapsed card has just a one-line row, so it offers no editor; callers must expect null here.
CanvasTextNodeEditor *TextNodeRenderer::createEditor(const CanvasNode &node, const CanvasContext &, QWidget *parent) const {
    if (node.collapsed)
        return nullptr;
    return new CanvasTextNodeEditor(parent);
}

// Uses the same 8 and 6 pixel margins that paint gives the open card, so the two have to change
// together. A small box would turn them into a negative size: 10 pixels wide gives -6, which
// becomes 0.
QRectF TextNodeRenderer::editorRect(const CanvasNode &, const QRectF &box) const {
    const QRectF r = box.adjusted(8, 6, -8, -6);
    return QRectF(r.topLeft(), QSizeF(std::max(0.0, r.width()), std::max(0.0, r.height())));
}

// --- note reference -----------------------------------------------------------------------------

QString NoteRefNodeRenderer::untitled() { return localizationsOrEnglish(QLocale())->canvas_untitled(); }
QString NoteRefNodeRenderer::openHint() {
    return localizationsOrEnglish(QLocale())->canvas_right_click_to_open_note();
}

// Picks how much of an open note card fits into `h` pixels. Written as a negated comparison, the
// first test also sends a NaN height to `nothing`.
NoteRefNodeRenderer::Body NoteRefNodeRenderer::bodyFor(double h, bool expanded, bool hasPreview) {
    if (!(h >= 9))
        return Body::nothing;
    if (h < 46)
        return Body::compactTitle;
    // A preview needs 70: paint then takes 20 for padding, 16 for the header and 14 for the
    // divider gap, which leaves 20 for one line of 18. The hint has a lower limit, so at 65 an
    // expanded card without a preview shows the hint, while one with a preview shows just its
    // header.
    if (expanded && hasPreview && h >= 70)
        return Body::headerAndPreview;
    if (expanded && !hasPreview && h >= 60)
        return Body::headerAndHint;
    return Body::header;
}

// The title looked up now wins over the one stored in the node, so a renamed note shows its new
// name. The stored title serves when the lookup is absent or has no answer, then the note's id.
// Just a missing value falls through; an empty title is returned as it is.
QString NoteRefNodeRenderer::titleFor(const CanvasNode &node, const CanvasContext &context) {
    if (node.targetNoteId && context.noteTitleLookup)
        if (const std::optional<QString> t = context.noteTitleLookup(*node.targetNoteId))
            return *t;
    if (node.targetTitle)
        return *node.targetTitle;
    if (node.targetNoteId)
        return *node.targetNoteId;
    return untitled();
}

void NoteRefNodeRenderer::paint(QPainter &painter, const CanvasNode &node, const QRectF &box, const CanvasContext &context,
                                double) const {
    const bool selected = context.isSelected(node.id);
    const bool hovered = context.isHovered(node.id);
    const bool expanded = context.expandedIds.contains(node.id);
    const QString title = titleFor(node, context);
    const std::optional<QColor> parsed = parseHex(node.color);
    const QColor bg = parsed ? *parsed : spatialPaperCardBg(context.paperColor);
    QColor bar(0x5B, 0x9B, 0xD5);
    // A coloured card tints its bar from its own colour, with a different setting for dark and
    // light colours so the bar stands out from the background. Cards without a colour keep the
    // fixed blue.
    if (parsed)
        bar = spatialWithHsl(*parsed, std::nullopt, isDark(*parsed) ? 0.7 : 0.35);
    const QColor ink = textColorFor(bg);
    const QColor secondary = alpha(ink, 0.55);
    // The preview is looked up for expanded cards alone, so the others cost no lookup while
    // painting. It stays unset when there is no target or no lookup function, and the card may
    // then show the hint instead.
    std::optional<QString> preview;
    if (expanded && node.targetNoteId && context.notePreviewLookup)
        preview = context.notePreviewLookup(*node.targetNoteId);
    // This card is built without content margins so the coloured bar can touch its edge; both
    // forms below add their own insets.
    const ShapedCardContainer card = buildShapedCardContainer(canvasAccentFor(bg), bg, node.borderStyle, hovered, selected,
                                                              node.shape, CardClip::hardEdge, QMarginsF());
    const std::optional<QString> family = context.fontFamily;
    if (node.collapsed) {
        card.paint(painter, box, [&](QPainter &p, const QRectF &row) {
            p.fillRect(QRectF(row.left(), row.top(), 4, row.height()), alpha(bar, 0.6));
            // The 4 pixel bar, a gap of 8, the 14 pixel icon and a gap of 6 put the title 32
            // pixels from the left when there is no badge.
            double x = row.left() + 4 + 8;
            paintCanvasIcon(p, CanvasNodeIcons::note, QRectF(x, row.top(), 14, row.height()), 14, secondary);
            x += 14 + 6;
            p.setPen(ink);
            x = drawBadge(p, node, x, row, 12, 4);
            drawLine(p, QRectF(x, row.top() + 6, row.right() - 8 - x, row.height() - 12), title, uiFont(family, 12, 600), ink);
        });
        return;
    }
    card.paint(painter, box, [&](QPainter &p, const QRectF &area) {
        p.fillRect(QRectF(area.left(), area.top(), 4, area.height()), selected ? canvasAccentFor(bg) : alpha(bar, 0.6));
        // Everything but the bar is drawn in `body`, and the clip keeps long content from running
        // over the bar. The width is held at 0 on cards narrower than the bar.
        const QRectF body(area.left() + 4, area.top(), std::max(0.0, area.width() - 4), area.height());
        p.save();
        p.setClipRect(body, Qt::IntersectClip);
        const double h = body.height();
        const Body mode = bodyFor(h, expanded, preview && !preview->isEmpty());
        // The early exits leave just this lambda, and each must restore the painter first to undo
        // the clip saved above.
        if (mode == Body::nothing) {
            p.restore();
            return;
        }
        if (mode == Body::compactTitle) {
            drawLine(p, body.adjusted(6, 0, -6, 0), title, uiFont(family, 11, 600), ink);
            p.restore();
            return;
        }
        // Low cards give up padding so the 16 pixel header still fits: at 48 high, padding of 4
        // leaves 40, while from 50 on padding of 10 leaves at least 30.
        const double vpad = h >= 50 ? 10 : 4;
        const QRectF col = body.adjusted(10, vpad, -10, -vpad);
        const double headerH = 13 * 1.2;
        const QRectF header(col.left(), col.top(), col.width(), std::max(16.0, headerH));
        paintCanvasIcon(p, expanded ? CanvasNodeIcons::collapse : CanvasNodeIcons::note,
                        QRectF(header.left(), header.top(), 16, header.height()), 16, secondary);
        double x = header.left() + 16 + 6;
        p.setPen(ink);
        x = drawBadge(p, node, x, header, 13, 4);
        drawLine(p, QRectF(x, header.top(), header.right() - x, header.height()), title, uiFont(family, 13, 600), ink);
        double y = header.bottom();
        const QColor divider = subtleInk(bg);
        if (mode == Body::headerAndPreview) {
            // The half pixel divider sits in the middle of the 14 pixel gap between header and
            // text, from 6.75 to 7.25 below the header.
            p.fillRect(QRectF(col.left(), y + 7 - 0.25, col.width(), 0.5), divider);
            y += 14;
            // The 999 leaves the limit to the height. A body 106 high has 86 after padding and 56
            // after header and gap, which makes three lines of 18.
            drawWrapped(p, QPointF(col.left(), y), col.width(), col.bottom() - y, *preview, uiFont(family, 12), 18, 999, secondary);
        } else if (mode == Body::headerAndHint) {
            p.fillRect(QRectF(col.left(), y + 7 - 0.25, col.width(), 0.5), divider);
            y += 14;
            QFont hint = uiFont(family, 11);
            hint.setItalic(true);
            drawWrapped(p, QPointF(col.left(), y), col.width(), col.bottom() - y, openHint(), hint, 11 * 1.3, 2, secondary);
        }
        p.restore();
    });
}

// --- group --------------------------------------------------------------------------------------

void GroupNodeRenderer::paint(QPainter &painter, const CanvasNode &node, const QRectF &box, const CanvasContext &context,
                              double) const {
    const bool selected = context.isSelected(node.id);
    const bool dropTarget = context.isDropTarget(node.id);
    const std::optional<QColor> parsed = parseHex(node.color);
    const QColor base = parsed ? *parsed : QColor(0x90, 0xA4, 0xAE);
    const QString label = node.label.value_or(QString());
    const QColor accent = canvasAccentFor(context.paperColor);
    QColor border = alpha(base, 0.35);
    double width = 1;
    std::optional<SpatialBoxShadow> shadow;
    // Being a drop target outranks being selected, so a selected group still shows the stronger
    // frame while something is dragged over it. A group in neither state has a thin border and no
    // shadow.
    if (dropTarget) {
        border = accent;
        width = 2;
        shadow = SpatialBoxShadow{alpha(accent, 0.28), QPointF(), 14, 2};
    } else if (selected) {
        border = accent;
        width = 1.5;
        shadow = SpatialBoxShadow{alpha(accent, 0.15), QPointF(), 10, 1};
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (shadow) {
        QPainterPath s;
        // The corner radius grows with the spread so the shadow's outline runs parallel to the
        // frame: a spread of 2 turns radius 14 into 16. The shadow is painted first and so lies
        // under the frame.
        const double sp = shadow->spreadRadius;
        s.addRoundedRect(box.adjusted(-sp, -sp, sp, sp), 14 + sp, 14 + sp);
        paintBlurredPath(painter, s, shadow->color, shadow->blurRadius / 2, QStringLiteral("group:%1").arg(sp));
    }
    QPainterPath frame;
    frame.addRoundedRect(box, 14, 14);
    painter.fillPath(frame, alpha(base, 0.12));
    QPainterPath edge;
    // A pen paints half its width on either side of the path. Moving the path in by that half
    // keeps the border inside the box: width 2 means an inset of 1 and a corner radius of 13.
    edge.addRoundedRect(box.adjusted(width / 2, width / 2, -width / 2, -width / 2), 14 - width / 2, 14 - width / 2);
    painter.setPen(QPen(border, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
    if (!label.isEmpty() || hasBadge(node)) {
        const QFont labelFont = [&] {
            QFont f = uiFont(context.fontFamily, 12, 600);
            f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
            return f;
        }();
        const QFont badgeFont = plainFont(12);
        const double badgeW = hasBadge(node) ? QFontMetricsF(badgeFont).horizontalAdvance(*node.emojiBadge) : 0;
        const double gap = hasBadge(node) && !label.isEmpty() ? 4 : 0;
        // The chip keeps 10 pixels free on both sides of the group, and a box narrower than 20
        // leaves it no width at all.
        const double maxChip = std::max(0.0, box.width() - 20);
        const double labelW = label.isEmpty() ? 0 : QFontMetricsF(labelFont).horizontalAdvance(lineCut(label, maxChip));
        // The 16 is the chip's padding of 8 on both sides. In a box 120 wide, a badge of 14, a gap
        // of 4 and a label of 90 would need 124, so the chip stops at 100. The label is then left
        // with 66 pixels and drawLine shortens it.
        const double chipW = std::min(maxChip, 16 + badgeW + gap + labelW);
        const double chipH = QFontMetricsF(labelFont).height() + 6;
        const QRectF chip(box.left() + 10, box.top() + 8, chipW, chipH);
        QPainterPath cp;
        cp.addRoundedRect(chip, 10, 10);
        painter.fillPath(cp, alpha(base, 0.18));
        // The label is seen against three layers: the chip's tint, the group's tint and the paper.
        // The lower two are blended here first, so the ink is chosen for the colour the chip
        // really lies on.
        const QColor under = alphaBlend(alpha(base, 0.12), opaqueColor(context.paperColor));
        const QColor labelInk = inkOnColor(alpha(base, 0.18), under);
        const QRectF row = chip.adjusted(8, 3, -8, -3);
        double x = row.left();
        if (hasBadge(node)) {
            painter.setFont(badgeFont);
            painter.setPen(labelInk);
            painter.drawText(QRectF(x, row.top(), badgeW + 1, row.height()), Qt::AlignLeft | Qt::AlignVCenter, *node.emojiBadge);
            x += badgeW + gap;
        }
        if (!label.isEmpty())
            drawLine(painter, QRectF(x, row.top(), row.right() - x, row.height()), label, labelFont, labelInk);
    }
    painter.restore();
}

// --- image and file -----------------------------------------------------------------------------

bool ImageNodeRenderer::isImage(const CanvasNode &node) {
    // A node without a mime type counts as an image, so it goes through picture loading and shows
    // a failure there instead of a file icon.
    return !node.mime || node.mime->isEmpty() || node.mime->startsWith(QLatin1String("image/"));
}

// An empty label or resource id is skipped like a missing one, so the result is not empty.
QString ImageNodeRenderer::labelFor(const CanvasNode &node) {
    if (node.label && !node.label->isEmpty())
        return *node.label;
    if (node.resourceId && !node.resourceId->isEmpty())
        return *node.resourceId;
    return QStringLiteral("file");
}

namespace {

// The badge sits on a mostly opaque patch of the card's own fill, because a picture may lie
// beneath it and the ink is chosen for the fill. The patch leaves about 2 pixels around the text.
void paintCardBadge(QPainter &painter, const CanvasNode &node, const QRectF &box, const QColor &fill) {
    if (!hasBadge(node))
        return;
    const QFont f = plainFont(14);
    const QFontMetricsF fm(f);
    const QRectF r(box.left() + 6, box.top() + 6, fm.horizontalAdvance(*node.emojiBadge) + 4, fm.height() + 4);
    painter.save();
    QPainterPath p;
    p.addRoundedRect(r, 4, 4);
    painter.fillPath(p, alpha(fill, 0.85));
    painter.setFont(f);
    painter.setPen(textColorFor(fill));
    painter.drawText(r, Qt::AlignCenter, *node.emojiBadge);
    painter.restore();
}

} // namespace

void ImageNodeRenderer::paint(QPainter &painter, const CanvasNode &node, const QRectF &box, const CanvasContext &context,
                              double) const {
    const bool selected = context.isSelected(node.id);
    const bool hovered = context.isHovered(node.id);
    const QColor fill = canvasNodeFill(node, context.paperColor);
    const QColor ink = textColorFor(fill);
    const QColor accent = canvasAccentFor(fill);
    const double f = context.baseFontSize;
    const char32_t typeIcon = canvasFileTypeIcon(node.mime);
    if (node.collapsed) {
        buildShapedCardContainer(accent, fill, node.borderStyle, hovered, selected, node.shape, CardClip::hardEdge,
                                 QMarginsF(10, 6, 10, 6))
            .paint(painter, box, [&](QPainter &p, const QRectF &row) {
                paintCanvasIcon(p, typeIcon, QRectF(row.left(), row.top(), 14, row.height()), 14, alpha(ink, 0.4));
                p.setPen(ink);
                // The 20 is the icon's 14 pixels plus a gap of 6.
                const double x = drawBadge(p, node, row.left() + 20, row, 13, 4);
                drawLine(p, QRectF(x, row.top(), row.right() - x, row.height()), labelFor(node), uiFont(context.fontFamily, f - 1, 500), ink);
            });
        return;
    }
    const bool image = isImage(node);
    buildShapedCardContainer(accent, fill, node.borderStyle, hovered, selected, node.shape, CardClip::antiAlias)
        .paint(painter, box, [&](QPainter &p, const QRectF &area) {
            const double W = area.width();
            const double H = area.height();
            p.save();
            p.setClipRect(area, Qt::IntersectClip);
            if (image) {
                CanvasNodeViewStore::Picture pic;
                if (context.views) {
                    // The store is asked for the picture at device resolution, measured with the
                    // painter that will draw it, so zoom and high density screens are covered.
                    pic = context.views->image(node, context, deviceSizeOf(p, area.size()));
                } else {
                    // Without a store nothing can be loaded, so the card goes straight to the
                    // failure look. Leaving the message empty selects the general text further
                    // down; a node without a resource says so instead.
                    pic.status = CanvasNodeViewStore::Picture::Status::failed;
                    pic.errorText = node.resourceId && !node.resourceId->isEmpty() ? QString() : localizationsOrEnglish(QLocale())->canvas_no_resource();
                }
                using St = CanvasNodeViewStore::Picture::Status;
                // Loading shows the spinner and a ready, non-null image is drawn. Any other
                // result, including ready with a null image, falls through to the failure look,
                // which adapts to the height.
                if (pic.status == St::loading) {
                    drawSpinner(p, area.center(), 24, alpha(ink, 0.3), context.views ? context.views->spinnerTurn() : 0);
                } else if (pic.status == St::ready && !pic.image.isNull()) {
                    drawCover(p, pic.image, area);
                } else if (H < 28) {
                    // Below 28 pixels there is room for the icon alone. It follows the height, so
                    // 12 gives 10, and the lower bound of 6 keeps it visible on very flat cards,
                    // where the clip cuts the rest.
                    const double s = std::clamp(H - 2, 6.0, 18.0);
                    paintCanvasIcon(p, CanvasNodeIcons::brokenImage, area, s, alpha(ink, 0.25));
                } else {
                    const double s = H < 40 ? 14 : H < 70 ? 20 : 28;
                    const bool withText = H >= 50 && W >= 70;
                    const QString message = pic.errorText.isEmpty()
                                                ? localizationsOrEnglish(QLocale())->canvas_failed_to_load_image()
                                                : pic.errorText;
                    const QFont mf = plainFont(11);
                    const double lh = QFontMetricsF(mf).height();
                    // Estimates the wrapped height from the message's width on one line: 150
                    // pixels of text with 100 available count as two lines, plus 4 for the gap.
                    // drawWrapped gets this as its height limit, so if wrapping at words needs
                    // more, the text is elided and the centred block keeps its size.
                    const double textH = withText ? 4 + std::min(2.0, std::ceil(QFontMetricsF(mf).horizontalAdvance(message) / std::max(1.0, W - 12))) * lh : 0;
                    // Icon and message are centred as one block. With H 100, an icon of 28 and
                    // text of 34, it starts 19 pixels down.
                    const double top = area.top() + (H - s - textH) / 2;
                    paintCanvasIcon(p, CanvasNodeIcons::brokenImage, QRectF(area.left(), top, W, s), s, alpha(ink, 0.25));
                    if (withText)
                        drawWrapped(p, QPointF(area.left() + 6, top + s + 4), W - 12, textH, message, mf, lh, 2, alpha(ink, 0.35), true);
                }
            } else if (H < 28) {
                paintCanvasIcon(p, typeIcon, area, std::clamp(H - 2, 6.0, 18.0), alpha(ink, 0.5));
            } else {
                const double m = H >= 50 ? 12 : 4;
                const QRectF in = area.adjusted(m, m, -m, -m);
                const double s = H < 50 ? 16 : H < 90 ? 22 : 36;
                // Details come back as the card grows: icon alone, then the label, then the type
                // line. Each also needs a minimum width, and the type line needs a mime type,
                // which makes the dereference further down valid.
                const bool withLabel = H >= 60 && W >= 80;
                const bool withType = H >= 110 && W >= 100 && node.mime && !node.mime->isEmpty();
                const QFont lf = uiFont(context.fontFamily, f - 1, 500);
                const double llh = QFontMetricsF(lf).height();
                const int labelLines = H >= 90 ? 2 : 1;
                const QString label = labelFor(node);
                // Same estimate as for the failure message, with a gap of 6. A label of 150 pixels
                // in 100 gets two lines from a height of 90 on; on a lower card it gets one line
                // and an ellipsis.
                const double labelH = withLabel ? 6 + std::min<double>(labelLines, std::ceil(QFontMetricsF(lf).horizontalAdvance(label) / std::max(1.0, in.width()))) * llh : 0;
                QFont tf = plainFont(10);
                tf.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
                const double typeH = withType ? 2 + QFontMetricsF(tf).height() : 0;
                // Icon, label and type line are centred together. Parts that are not shown have
                // height 0, so the remaining ones stay in the middle.
                double y = in.top() + (in.height() - s - labelH - typeH) / 2;
                paintCanvasIcon(p, typeIcon, QRectF(in.left(), y, in.width(), s), s, alpha(ink, 0.5));
                y += s;
                if (withLabel) {
                    drawWrapped(p, QPointF(in.left(), y + 6), in.width(), labelH, label, lf, llh, labelLines, alpha(ink, 0.7), true);
                    y += labelH;
                }
                if (withType) {
                    // Keeps what follows the last slash, so "application/pdf" is shown as "PDF".
                    const QString type = node.mime->section(QLatin1Char('/'), -1).toUpper();
                    drawLine(p, QRectF(in.left(), y + 2, in.width(), typeH - 2), type, tf, alpha(ink, 0.35), Qt::AlignHCenter);
                }
            }
            p.restore();
        });
    // Drawn after the card, so the badge lies on top of the picture and outside the content clip.
    // The collapsed form has returned by now, having put the badge in its row.
    paintCardBadge(painter, node, box, fill);
}

// --- web embed ----------------------------------------------------------------------------------

QString WebEmbedNodeRenderer::loadingPreview() { return localizationsOrEnglish(QLocale())->canvas_loading_preview(); }

// A title of blanks is treated as missing and the address takes its place; with neither, the
// loading text is shown. The title found is returned untrimmed.
QString WebEmbedNodeRenderer::titleFor(const CanvasNode &node) {
    if (node.embedTitle && !node.embedTitle->trimmed().isEmpty())
        return *node.embedTitle;
    if (node.url && !node.url->isEmpty())
        return *node.url;
    return loadingPreview();
}

QString WebEmbedNodeRenderer::displayHost(const CanvasNode &node) {
    const QString url = node.url.value_or(QString());
    // Strict parsing rejects malformed addresses, which are then shown as they were typed. So is
    // one without a host, such as a relative "notes.html".
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return url;
    return parsed.host().isEmpty() ? url : parsed.host();
}

// Decides which parts of the card fit, from sizes and flags alone and without drawing. paint calls
// it twice, so `compact` must go on depending on nothing but width and height.
WebEmbedNodeRenderer::Layout WebEmbedNodeRenderer::layoutFor(double W, double H, double f, bool hasThumb, bool loading,
                                                             bool hasDescription) {
    Layout out;
    if (H < 48 || W < 110) {
        out.compact = true;
        return out;
    }
    // Loading reserves the same strip as a finished thumbnail, so the text does not move when the
    // picture arrives. If loading ends without one, the strip goes and the text gets the room.
    if ((hasThumb || loading) && H >= 130 && W >= 160)
        out.strip = std::clamp(0.5 * H, 60.0, 160.0);
    // The 12 is the text block's padding in paint, 6 above and 6 below. Take W 200, H 160 and f
    // 13: a strip of 80 leaves 68, enough for the site row and two title lines, but 68 - 33.8 - 22
    // = 12.2 is too little for a description. Without the strip 148 remain, and the description
    // fits.
    const double rest = H - out.strip - 12;
    out.siteRow = W >= 130 && rest >= 20;
    const double r = out.siteRow ? 22 : 0;
    out.titleLines = rest - r >= 36 ? 2 : 1;
    out.description = hasDescription && W >= 160 && rest - 1.3 * f * out.titleLines - r >= 20;
    return out;
}

void WebEmbedNodeRenderer::paint(QPainter &painter, const CanvasNode &node, const QRectF &box, const CanvasContext &context,
                                 double) const {
    const bool selected = context.isSelected(node.id);
    const bool hovered = context.isHovered(node.id);
    const QColor fill = canvasNodeFill(node, context.paperColor);
    const QColor ink = textColorFor(fill);
    const QColor accent = canvasAccentFor(fill);
    const double f = context.baseFontSize;
    const QString title = titleFor(node);
    const std::optional<QString> family = context.fontFamily;
    if (node.collapsed) {
        buildShapedCardContainer(accent, fill, node.borderStyle, hovered, selected, node.shape, CardClip::hardEdge,
                                 QMarginsF(10, 6, 10, 6))
            .paint(painter, box, [&](QPainter &p, const QRectF &row) {
                paintCanvasIcon(p, CanvasNodeIcons::link, QRectF(row.left(), row.top(), 14, row.height()), 14, alpha(ink, 0.45));
                drawLine(p, row.adjusted(20, 0, 0, 0), title, uiFont(family, f - 1, 500), ink);
            });
        return;
    }
    buildShapedCardContainer(accent, fill, node.borderStyle, hovered, selected, node.shape, CardClip::antiAlias, QMarginsF())
        .paint(painter, box, [&](QPainter &p, const QRectF &area) {
            const double W = area.width();
            const double H = area.height();
            p.save();
            p.setClipRect(area, Qt::IntersectClip);
            const std::optional<QString> description =
                node.embedDescription ? std::optional<QString>(node.embedDescription->trimmed()) : std::nullopt;
            const bool hasDescription = description && !description->isEmpty();
            // This first call just asks whether the card is compact, which the thumbnail flags do
            // not affect. Passing false for them lets a small card return before any thumbnail is
            // requested.
            if (layoutFor(W, H, f, false, false, hasDescription).compact) {
                const QRectF row = area.adjusted(8, 4, -8, -4);
                paintCanvasIcon(p, CanvasNodeIcons::link, QRectF(row.left(), row.top(), 12, row.height()), 12, alpha(ink, 0.5));
                drawLine(p, row.adjusted(18, 0, 0, 0), title, uiFont(family, f - 1, 500), ink);
                p.restore();
                return;
            }
            CanvasNodeViewStore::Picture thumb;
            // The strip's height is not known yet, since it depends on the answer to this request.
            // The same formula as in layoutFor is used in advance, so the two must stay equal for
            // the picture to match the strip.
            if (context.views)
                thumb = context.views->thumbnail(node, context, deviceSizeOf(p, QSizeF(W, std::clamp(0.5 * H, 60.0, 160.0))));
            using St = CanvasNodeViewStore::Picture::Status;
            const bool hasThumb = thumb.status == St::ready && !thumb.image.isNull();
            const bool loading = thumb.status == St::loading;
            const Layout layout = layoutFor(W, H, f, hasThumb, loading, hasDescription);
            const double s = layout.strip;
            if (s > 0) {
                const QRectF strip(area.left(), area.top(), W, s);
                p.fillRect(strip, alpha(ink, 0.06));
                if (hasThumb)
                    drawCover(p, thumb.image, strip);
                else
                    drawSpinner(p, strip.center(), 18, alpha(ink, 0.3), context.views ? context.views->spinnerTurn() : 0);
            }
            const bool siteRow = layout.siteRow;
            const double r = siteRow ? 22 : 0;
            const int titleLines = layout.titleLines;
            const bool showDescription = layout.description;
            const QRectF block = QRectF(area.left(), area.top() + s, W, H - s).adjusted(10, 6, -10, -6);
            double y = block.top();
            y += drawWrapped(p, QPointF(block.left(), y), block.width(), block.height() - r, title, uiFont(family, f, 600),
                             1.25 * f, titleLines, ink);
            if (showDescription) {
                y += 4;
                // Limited to four lines and to the space above the site row. In the example with
                // 148 pixels and a two-line title, 89.5 remain, enough for six lines of 14.3, so
                // the limit of four applies.
                y += drawWrapped(p, QPointF(block.left(), y), block.width(), block.bottom() - r - y, *description,
                                 uiFont(family, f - 2), 1.3 * (f - 2), 4, alpha(ink, 0.7));
            }
            if (siteRow) {
                const QString site = node.embedSiteName && !node.embedSiteName->trimmed().isEmpty() ? *node.embedSiteName : displayHost(node);
                // The site row follows right after the description, but no lower than the block's
                // last 22 pixels. Without a description it stays at the bottom of the card, apart
                // from the title.
                const QRectF row(block.left(), showDescription ? std::min(y, block.bottom() - r) : block.bottom() - r, block.width(), r);
                paintCanvasIcon(p, CanvasNodeIcons::link, QRectF(row.left(), row.top(), 11, row.height()), 11, alpha(ink, 0.45));
                const QRectF button(row.right() - 20, row.center().y() - 8, 20, 16);
                drawLine(p, QRectF(row.left() + 15, row.top(), button.left() - row.left() - 15, row.height()), site,
                         uiFont(family, f - 3), alpha(ink, 0.55));
                paintCanvasIcon(p, CanvasNodeIcons::openInNew, button, 12, alpha(ink, 0.55));
                // Painting also records where the link can be clicked. The button is in the
                // painter's local coordinates, so its transform is applied first. Without an
                // address the icon is drawn but nothing is registered.
                if (context.views && node.url && !node.url->isEmpty())
                    context.views->addLinkButton(p.transform().mapRect(button), *node.url);
            }
            p.restore();
        });
}

// --- registration ---------------------------------------------------------------------------------

void registerBuiltInCanvasRenderers() {
    CanvasNodeRendererRegistry &registry = CanvasNodeRendererRegistry::instance();
    // Makes repeated calls harmless. The test looks for a "text" renderer alone, so if one was
    // registered beforehand, none of the built-in ones below are added.
    if (registry.hasRenderer())
        return;
    // These strings are the keys that get() is asked for; a node type that matches none of them is
    // drawn by the fallback.
    registry.registerRenderer(QStringLiteral("text"), std::make_shared<TextNodeRenderer>());
    registry.registerRenderer(QStringLiteral("note_ref"), std::make_shared<NoteRefNodeRenderer>());
    registry.registerRenderer(QStringLiteral("group"), std::make_shared<GroupNodeRenderer>());
    registry.registerRenderer(QStringLiteral("image"), std::make_shared<ImageNodeRenderer>());
    registry.registerRenderer(QStringLiteral("web_embed"), std::make_shared<WebEmbedNodeRenderer>());
}

} // namespace zd
