/*
 * Lays out and paints a tree of boxes (text, frames, pictures, rows, wraps, columns, canvases)
 * with QPainter. A parent's layout takes the width on offer, lays its children out first, then
 * stores its own size and, where it computes them, the children's offsets, and returns the size.
 * Painting and visitChildren only read those stored results, so layout has to run first, and again
 * whenever the width changes. Offsets are relative to the parent's top left corner, and paint adds
 * them to the point it is given. collectBlockRects walks the same offsets to map block keys to
 * rectangles.
 */
#include "views/thumbnail_render/thumb_boxes.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// QTextLayout breaks a line at U+2028 but not at a plain newline, so newlines in the pieces are
// turned into this character.
constexpr char16_t kThumbLineSeparator = 0x2028;
constexpr char16_t kThumbInlineStandIn = 0x00A0;

// Turns the offered width into one that can be calculated with: negative becomes 0, while infinity
// and NaN become 1e7, so an unbounded parent still yields finite sizes.
double thumbFinite(double w) { return std::isfinite(w) ? std::max(0.0, w) : 1e7; }

// Word wrapping looks ahead to the next break for every line; a run of many thousand
// characters without one wraps anywhere instead.
QTextOption::WrapMode thumbWrapModeFor(const QString &text) {
    // Counts the characters since the last space. The 1001st in a row switches the whole text to
    // WrapAnywhere, not just that stretch.
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > 1000)
            return QTextOption::WrapAnywhere;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

} // namespace

QFont thumbFontOf(const folivane::TextStyle &style, double defaultSize) {
    return style.toFont(defaultSize);
}

// Fills the rectangle completely and crops what sticks out evenly on both sides. A 200 x 100 image
// in a 100 x 100 rectangle gets scale max(0.5, 1) = 1, so the middle 100 x 100 is shown, starting
// at x = 50.
void thumbPaintCover(QPainter &painter, const QImage &image, const QRectF &rect) {
    if (image.isNull() || rect.width() <= 0 || rect.height() <= 0)
        return;
    const QSizeF img = image.deviceIndependentSize();
    const double scale = std::max(rect.width() / img.width(), rect.height() / img.height());
    const QSizeF shown(rect.width() / scale, rect.height() / scale);
    const QRectF source(QPointF((img.width() - shown.width()) / 2, (img.height() - shown.height()) / 2), shown);
    // The crop was worked out in device independent units, but drawImage takes its source
    // rectangle in the image's own pixels, hence the factor.
    const double dpr = image.devicePixelRatio();
    painter.drawImage(rect, image,
                      QRectF(source.x() * dpr, source.y() * dpr, source.width() * dpr, source.height() * dpr));
}

// Shows the whole image, centred, with free space left on one axis. A 200 x 100 image in a 100 x
// 100 rectangle gets scale min(0.5, 1) = 0.5 and is drawn 100 x 50, 25 below the top.
void thumbPaintContain(QPainter &painter, const QImage &image, const QRectF &rect) {
    if (image.isNull() || rect.width() <= 0 || rect.height() <= 0)
        return;
    const QSizeF img = image.deviceIndependentSize();
    const double scale = std::min(rect.width() / img.width(), rect.height() / img.height());
    const QSizeF shown(img.width() * scale, img.height() * scale);
    const QRectF target(rect.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
    painter.drawImage(target, image);
}

// Goes depth first with the parent before its children, so when a key occurs twice the outermost
// or earliest box keeps the entry. The origin is this box's top left corner in the caller's
// coordinates, and each child's offset is added on the way down.
void ThumbBox::collectBlockRects(const QPointF &origin, QHash<QString, QRectF> &out) const {
    if (m_key.startsWith(QLatin1String("block:")) && !out.contains(m_key))
        out.insert(m_key, QRectF(origin, m_size));
    visitChildren([&](const ThumbBox &child, const QPointF &offset) { child.collectBlockRects(origin + offset, out); });
}

// --- space ---

QSizeF ThumbSpace::layout(double maxWidth) {
    // A set width is taken as it is, even when it exceeds the offered one. Without one the space
    // fills the offer.
    m_size = QSizeF(m_width ? *m_width : thumbFinite(maxWidth), std::max(0.0, m_height));
    return m_size;
}

// --- text ---

ThumbText::ThumbText(std::vector<ThumbTextPiece> pieces, folivane::TextStyle base, ThumbTextOptions options, QString key)
    : ThumbBox(std::move(key)), m_pieces(std::move(pieces)), m_base(std::move(base)), m_options(options) {
    // Joins the pieces into one string with a format range for each non-empty piece, so the layout
    // can break lines across piece borders. None of this depends on the width, which is why it is
    // done once here and layout() can run repeatedly.
    const double baseSize = m_base.fontSize.value_or(11);
    QList<QTextLayout::FormatRange> formats;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        const ThumbTextPiece &piece = m_pieces[i];
        const folivane::TextStyle style = m_base.merge(piece.style);
        QTextLayout::FormatRange r;
        // The range starts where the text built so far ends, so it has to be read before the piece
        // is appended.
        r.start = int(m_text.size());
        if (piece.inlineImage) {
            // U+FFFC has no advance in a text layout: the picture stands on a no-break
            // space widened to its width and drawn transparent.
            QFont f = style.toFont(baseSize);
            // Letter spacing is added to the character's own advance, so only the difference is
            // set: a picture 20 wide on a space 3 wide needs 17.
            f.setLetterSpacing(QFont::AbsoluteSpacing,
                               piece.inlineSize.width() - QFontMetricsF(f).horizontalAdvance(QChar(kThumbInlineStandIn)));
            r.length = 1;
            r.format.setFont(f);
            r.format.setForeground(Qt::transparent);
            // Remembers the text position and the piece index. layout() uses the pair to make the
            // line tall enough, and paint() to find where the picture goes.
            m_inline.emplace_back(r.start, i);
            m_text += QChar(kThumbInlineStandIn);
        } else {
            QString t = piece.text;
            t.replace(QLatin1Char('\n'), QChar(kThumbLineSeparator));
            r.length = int(t.size());
            r.format = style.toCharFormat(baseSize);
            m_text += t;
        }
        if (r.length > 0)
            formats.append(r);
    }
    // Without wrapping, forced breaks become spaces. One character replaces one character, so the
    // format ranges and picture positions stay valid.
    if (m_options.noWrap)
        m_text.replace(QChar(kThumbLineSeparator), QLatin1Char(' '));
    m_layout.setText(m_text);
    m_layout.setFont(m_base.toFont(baseSize));
    m_layout.setFormats(formats);
    QTextOption option(m_options.align);
    option.setWrapMode(m_options.noWrap ? QTextOption::NoWrap : thumbWrapModeFor(m_text));
    m_layout.setTextOption(option);
    m_layout.setCacheEnabled(true);
    // The ellipsis takes the style of the text's last piece.
    folivane::TextStyle last = m_base;
    // Searches from the end and passes over pictures and empty pieces. When no text piece is left,
    // the base style stays.
    for (auto it = m_pieces.rbegin(); it != m_pieces.rend(); ++it)
        if (!it->inlineImage && !it->text.isEmpty()) {
            last = m_base.merge(it->style);
            break;
        }
    m_ellipsisFont = last.toFont(baseSize);
    m_ellipsisColor = last.color.value_or(QColor(Qt::black));
}

// Breaks the text into lines for this width and records the top and height of each, since the
// height used here can differ from QTextLine's own. The lists, the elided flag and the old lines
// are reset first, so the method can be called again with another width.
QSizeF ThumbText::layout(double maxWidth) {
    const double baseSize = m_base.fontSize.value_or(11);
    // Zero means that no multiple is set and lines keep their natural height. With font size 10
    // and a multiple of 1.5 this is 15.
    const double fixedLineHeight = m_base.height ? baseSize * *m_base.height : 0;
    const double width = std::max(1.0, thumbFinite(maxWidth));
    m_lineTops.clear();
    m_lineHeights.clear();
    m_elided = false;
    // The empty begin and end pair drops lines of an earlier layout, so paint() and
    // firstBaseline() see a line count of 0 and return early. The box still takes the height of
    // one line if keepEmptyLine is set, otherwise it has no size.
    if (m_text.isEmpty()) {
        m_layout.beginLayout();
        m_layout.endLayout();
        if (m_options.keepEmptyLine) {
            const double lh = std::max(fixedLineHeight, QFontMetricsF(m_base.toFont(baseSize)).height());
            m_lineTops.push_back(0);
            m_lineHeights.push_back(lh);
            m_size = QSizeF(m_options.shrinkWrap ? 0 : width, lh);
        } else {
            m_size = QSizeF(0, 0);
        }
        return m_size;
    }
    const double ellipsisWidth = QFontMetricsF(m_ellipsisFont).horizontalAdvance(QStringLiteral("…"));
    const double naturalBase = std::max(1.0, QFontMetricsF(m_layout.font()).height());
    // A limit below 1 counts as 1, so text that isn't empty gets at least one line.
    const int limit = m_options.maxLines ? std::max(1, *m_options.maxLines) : std::numeric_limits<int>::max();
    m_layout.beginLayout();
    double y = 0;
    double natural = 0;
    for (int index = 0; index < limit; ++index) {
        QTextLine line = m_layout.createLine();
        if (!line.isValid())
            break;
        // The line gets the full width first, because only then is it known whether the text ends
        // in it. Only a last allowed line with text left over is broken again at the narrower
        // width.
        line.setLineWidth(width);
        const bool lastAllowed = index == limit - 1;
        if (lastAllowed && line.textStart() + line.textLength() < m_text.size()) {
            // More text follows the last shown line: it is cut, with room for the ellipsis.
            m_elided = true;
            if (m_options.ellipsis)
                line.setLineWidth(std::max(1.0, width - ellipsisWidth));
        }
        // A line height multiple sets the line's height, as the editor does; a line with
        // larger text in it grows in proportion.
        double lh = line.height();
        if (fixedLineHeight > 0)
            lh = line.height() <= naturalBase + 0.5 ? fixedLineHeight
                                                    : std::max(fixedLineHeight, line.height() * fixedLineHeight / naturalBase);
        // A picture taller than the line raises the line's height. The test uses the line's final
        // text range, after any shortening for the ellipsis.
        for (const auto &[offset, pieceIndex] : m_inline)
            if (offset >= line.textStart() && offset < line.textStart() + line.textLength())
                lh = std::max(lh, m_pieces[pieceIndex].inlineSize.height());
        // Centres the glyphs in the height chosen. When that height is smaller than the natural
        // one, the offset is negative and the text starts above the recorded top.
        line.setPosition(QPointF(0, y + (lh - line.height()) / 2));
        m_lineTops.push_back(y);
        m_lineHeights.push_back(lh);
        // The widest line decides the shrink-wrapped width. The ellipsis is added because it is
        // drawn after the line's text and isn't part of the layout.
        natural = std::max(natural, line.naturalTextWidth() + (m_elided && m_options.ellipsis ? ellipsisWidth : 0));
        y += lh;
    }
    m_layout.endLayout();
    m_size = QSizeF(m_options.shrinkWrap ? std::min(width, natural) : width, y);
    return m_size;
}

// Distance from the top of the box to the baseline of the first line, including the shift from
// centring the glyphs in the line height. It is 0 when there are no lines.
double ThumbText::firstBaseline() const {
    if (m_layout.lineCount() == 0)
        return 0;
    const QTextLine line = m_layout.lineAt(0);
    return line.position().y() + line.ascent();
}

void ThumbText::paint(QPainter &painter, const QPointF &topLeft) const {
    if (m_layout.lineCount() == 0)
        return;
    painter.save();
    m_layout.draw(&painter, topLeft);
    // The ellipsis is drawn by hand on the last line's baseline, right after its text, in the
    // space layout() kept free. Cut text without the ellipsis option just ends.
    if (m_elided && m_options.ellipsis) {
        const QTextLine line = m_layout.lineAt(m_layout.lineCount() - 1);
        painter.setFont(m_ellipsisFont);
        painter.setPen(m_ellipsisColor);
        const double x = topLeft.x() + line.x() + line.naturalTextWidth();
        painter.drawText(QPointF(x, topLeft.y() + line.position().y() + line.ascent()), QStringLiteral("…"));
    }
    for (const auto &[offset, pieceIndex] : m_inline) {
        const ThumbTextPiece &piece = m_pieces[pieceIndex];
        for (int li = 0; li < m_layout.lineCount(); ++li) {
            const QTextLine line = m_layout.lineAt(li);
            if (offset < line.textStart() || offset >= line.textStart() + line.textLength())
                continue;
            // Centres the picture in the recorded line box, not on the glyphs, since that box was
            // made at least as tall as the picture.
            const double top = topLeft.y() + m_lineTops[size_t(li)] + (m_lineHeights[size_t(li)] - piece.inlineSize.height()) / 2;
            painter.drawImage(QRectF(QPointF(topLeft.x() + line.cursorToX(offset), top), piece.inlineSize), *piece.inlineImage);
            break;
        }
    }
    painter.restore();
}

// --- frame ---

ThumbFrame::ThumbFrame(ThumbBoxPtr child, Look look, QString key)
    : ThumbBox(std::move(key)), m_child(std::move(child)), m_look(std::move(look)) {}

// Takes the padding off the width, lays the child out in the rest and places it. With 300 on
// offer, 10 of padding left and right and a centred child 100 wide, the frame is 300 wide and the
// child starts at 10 + (300 - 20 - 100) / 2 = 100. With shrinkWrap the frame would be 120 wide.
QSizeF ThumbFrame::layout(double maxWidth) {
    double outer = thumbFinite(maxWidth);
    if (m_look.maxWidth)
        outer = std::min(outer, *m_look.maxWidth);
    const double horizontal = m_look.left + m_look.right;
    const double vertical = m_look.top + m_look.bottom;
    const double inner = std::max(0.0, outer - horizontal);
    QSizeF c;
    if (m_child)
        c = m_child->layout(inner);
    const double width = m_look.shrinkWrap ? std::min(outer, c.width() + horizontal) : outer;
    double height = std::max(m_look.minHeight, c.height() + vertical);
    // A fixed height wins over both the minimum and the child's height. The child keeps its own
    // size and can reach past the frame unless a clip radius is set.
    if (m_look.fixedHeight)
        height = *m_look.fixedHeight;
    double x = m_look.left;
    if (m_look.childAlign & Qt::AlignHCenter)
        x = m_look.left + (width - horizontal - c.width()) / 2;
    else if (m_look.childAlign & Qt::AlignRight)
        x = width - m_look.right - c.width();
    double y = m_look.top;
    // Uses the final height, so a minimum or fixed height also moves a centred child. Any other
    // vertical alignment leaves it at the top padding.
    if (m_look.childAlign & Qt::AlignVCenter)
        y = m_look.top + (height - vertical - c.height()) / 2;
    m_childOffset = QPointF(x, y);
    m_size = QSizeF(width, height);
    return m_size;
}

void ThumbFrame::paint(QPainter &painter, const QPointF &topLeft) const {
    const QRectF rect(topLeft, m_size);
    painter.save();
    if (m_look.clipRadius) {
        QPainterPath clip;
        clip.addRoundedRect(rect, *m_look.clipRadius, *m_look.clipRadius);
        // Intersecting keeps a clip that an outer frame has already set, where replacing it would
        // let the child draw beyond that frame.
        painter.setClipPath(clip, Qt::IntersectClip);
    }
    if (m_look.background)
        m_look.background(painter, rect);
    if (m_child)
        m_child->paint(painter, topLeft + m_childOffset);
    // Ends the rounded clip before the foreground is drawn, so a border there isn't cut at the
    // corners.
    painter.restore();
    if (m_look.foreground) {
        painter.save();
        m_look.foreground(painter, rect);
        painter.restore();
    }
}

void ThumbFrame::visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const {
    if (m_child)
        visit(*m_child, m_childOffset);
}

// --- pictures ---

ThumbPicture::ThumbPicture(std::optional<double> width, double height, ThumbPaint paint, QString key)
    : ThumbBox(std::move(key)), m_width(width), m_height(height), m_paint(std::move(paint)) {}

QSizeF ThumbPicture::layout(double maxWidth) {
    const double outer = thumbFinite(maxWidth);
    // Unlike ThumbSpace, a set width is limited to the offered one.
    m_size = QSizeF(m_width ? std::min(*m_width, outer) : outer, std::max(0.0, m_height));
    return m_size;
}

void ThumbPicture::paint(QPainter &painter, const QPointF &topLeft) const {
    if (!m_paint || m_size.isEmpty())
        return;
    painter.save();
    m_paint(painter, QRectF(topLeft, m_size));
    painter.restore();
}

// An aspect (width divided by height) that is zero, negative or not finite becomes 1, so layout()
// can divide by it.
ThumbAspectPicture::ThumbAspectPicture(double aspect, ThumbPaint paint, std::optional<double> maxHeight, QString key)
    : ThumbBox(std::move(key)), m_aspect(aspect > 0 && std::isfinite(aspect) ? aspect : 1), m_paint(std::move(paint)),
      m_maxHeight(maxHeight) {}

QSizeF ThumbAspectPicture::layout(double maxWidth) {
    double w = thumbFinite(maxWidth);
    double h = w / m_aspect;
    // At the height limit the width shrinks too, to keep the aspect: with aspect 2, 400 on offer
    // and a limit of 100, the box is 200 x 100 rather than 400 x 200. The box is then narrower
    // than the offer, and the parent decides where it stands.
    if (m_maxHeight && h > *m_maxHeight) {
        h = *m_maxHeight;
        w = h * m_aspect;
    }
    m_size = QSizeF(w, h);
    return m_size;
}

void ThumbAspectPicture::paint(QPainter &painter, const QPointF &topLeft) const {
    if (!m_paint || m_size.isEmpty())
        return;
    painter.save();
    m_paint(painter, QRectF(topLeft, m_size));
    painter.restore();
}

// --- row ---

ThumbRow::ThumbRow(std::vector<Cell> cells, VAlign valign, QString key)
    : ThumbBox(std::move(key)), m_cells(std::move(cells)), m_valign(valign) {}

// Cells with a width get it, and the others share what is left equally. With 300 on offer, one
// cell of 100 with a gap of 20 and two flexible cells without gaps, each flexible cell gets (300 -
// 120) / 2 = 90. The gap after the last cell counts as well.
QSizeF ThumbRow::layout(double maxWidth) {
    const double width = thumbFinite(maxWidth);
    double fixed = 0;
    int flexible = 0;
    for (const Cell &c : m_cells) {
        fixed += c.gapAfter;
        if (c.width)
            fixed += *c.width;
        else
            ++flexible;
    }
    // If the set widths and gaps already use up the row, flexible cells get 0. The set widths are
    // not reduced, so such cells can run past the row's right edge.
    const double share = flexible > 0 ? std::max(0.0, width - fixed) / flexible : 0;
    m_rects.clear();
    double x = 0;
    double height = 0;
    std::vector<QSizeF> sizes;
    for (Cell &c : m_cells) {
        const double w = c.width ? *c.width : share;
        const QSizeF s = c.box ? c.box->layout(w) : QSizeF(w, 0);
        sizes.push_back(s);
        // The rectangle has the cell's width, not the child's, so a narrower child stands at the
        // left of its cell.
        m_rects.emplace_back(x, 0, w, s.height());
        height = std::max(height, s.height());
        x += w + c.gapAfter;
    }
    // Needs a second pass, because the row's height is known only once all cells are laid out.
    for (size_t i = 0; i < m_rects.size(); ++i) {
        if (m_valign == VAlign::center)
            m_rects[i].moveTop((height - sizes[i].height()) / 2);
    }
    m_size = QSizeF(width, height);
    return m_size;
}

void ThumbRow::paint(QPainter &painter, const QPointF &topLeft) const {
    // Before the first layout there are no rectangles, so nothing is drawn.
    for (size_t i = 0; i < m_cells.size() && i < m_rects.size(); ++i)
        if (m_cells[i].box)
            m_cells[i].box->paint(painter, topLeft + m_rects[i].topLeft());
}

void ThumbRow::visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const {
    for (size_t i = 0; i < m_cells.size() && i < m_rects.size(); ++i)
        if (m_cells[i].box)
            visit(*m_cells[i].box, m_rects[i].topLeft());
}

// --- wrap ---

ThumbWrap::ThumbWrap(std::vector<ThumbBoxPtr> children, double spacing, double runSpacing, bool center, QString key)
    : ThumbBox(std::move(key)), m_children(std::move(children)), m_spacing(spacing), m_runSpacing(runSpacing),
      m_center(center) {}

// Places children from left to right and starts a new run when the next one doesn't fit. With
// width 100, spacing 10 and three children 40 wide, the first two stand at 0 and 50, and the third
// would end at 140, so it moves to the next run. Entries must not be null.
QSizeF ThumbWrap::layout(double maxWidth) {
    const double width = thumbFinite(maxWidth);
    m_pos.assign(m_children.size(), QPointF());
    double x = 0, y = 0, runHeight = 0, widest = 0;
    std::vector<size_t> run;
    // Centring needs the finished run's width, so the shift is applied afterwards to the children
    // collected in the run. In the example the run is 90 wide and moves by 5.
    auto finishRun = [&](double runWidth) {
        const double shift = m_center ? std::max(0.0, (width - runWidth) / 2) : 0;
        for (size_t i : run)
            m_pos[i].rx() += shift;
        run.clear();
    };
    for (size_t i = 0; i < m_children.size(); ++i) {
        const QSizeF s = m_children[i]->layout(width);
        // The first child of a run is placed even if it is wider than the box. Otherwise an
        // oversized child would leave an empty run behind.
        if (!run.empty() && x + s.width() > width) {
            finishRun(x - m_spacing);
            y += runHeight + m_runSpacing;
            x = 0;
            runHeight = 0;
        }
        m_pos[i] = QPointF(x, y);
        run.push_back(i);
        x += s.width() + m_spacing;
        widest = std::max(widest, x - m_spacing);
        runHeight = std::max(runHeight, s.height());
    }
    // The loop closes a run only when another begins, so the last one is closed here. x includes
    // the spacing after the last child, which is taken off again.
    finishRun(x - m_spacing);
    // A centred wrap reports the full width, because its shifts were worked out against it.
    m_size = QSizeF(m_center ? width : std::min(width, widest), m_children.empty() ? 0 : y + runHeight);
    return m_size;
}

void ThumbWrap::paint(QPainter &painter, const QPointF &topLeft) const {
    for (size_t i = 0; i < m_children.size() && i < m_pos.size(); ++i)
        m_children[i]->paint(painter, topLeft + m_pos[i]);
}

void ThumbWrap::visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const {
    for (size_t i = 0; i < m_children.size() && i < m_pos.size(); ++i)
        visit(*m_children[i], m_pos[i]);
}

// --- column ---

ThumbColumn::ThumbColumn(std::vector<Item> items, ThumbAlign align, QString key)
    : ThumbBox(std::move(key)), m_items(std::move(items)), m_align(align) {}

QSizeF ThumbColumn::layout(double maxWidth) {
    const double width = thumbFinite(maxWidth);
    m_rects.clear();
    m_laidOut = 0;
    double y = 0;
    for (Item &item : m_items) {
        // Stops once an item would begin below the limit, which saves laying out what won't be
        // seen. With a limit of 100 and items 60 high, the items at 0 and 60 are laid out and the
        // one at 120 is not. The reported height is then 120, not that of the full list.
        if (m_stopBelow && y > *m_stopBelow)
            break;
        y += item.spaceAbove;
        const double available = std::max(0.0, width - item.indent);
        // The indent narrows the room for the item, and alignment works within that narrower room.
        // An entry without a box still adds its space above.
        const QSizeF s = item.box ? item.box->layout(available) : QSizeF();
        double x = item.indent;
        if (m_align == ThumbAlign::center)
            x += (available - s.width()) / 2;
        else if (m_align == ThumbAlign::end)
            x += available - s.width();
        m_rects.emplace_back(x, y, s.width(), s.height());
        y += s.height();
        ++m_laidOut;
    }
    m_size = QSizeF(width, y);
    return m_size;
}

void ThumbColumn::paint(QPainter &painter, const QPointF &topLeft) const {
    // Goes by m_laidOut, not the number of items: those after the stop have no rectangle and may
    // never have been laid out.
    for (int i = 0; i < m_laidOut; ++i)
        if (m_items[size_t(i)].box)
            m_items[size_t(i)].box->paint(painter, topLeft + m_rects[size_t(i)].topLeft());
}

void ThumbColumn::visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const {
    for (int i = 0; i < m_laidOut; ++i)
        if (m_items[size_t(i)].box)
            visit(*m_items[size_t(i)].box, m_rects[size_t(i)].topLeft());
}

// --- canvas ---

ThumbCanvas::ThumbCanvas(std::vector<Placed> children, double height, ThumbPaint underlay, QString key)
    : ThumbBox(std::move(key)), m_children(std::move(children)), m_height(height), m_underlay(std::move(underlay)) {}

// Children have fixed places, so only their width is passed on. The height their layout returns
// doesn't change the canvas or their rectangle, and a child can extend past either.
QSizeF ThumbCanvas::layout(double maxWidth) {
    for (Placed &p : m_children)
        if (p.box)
            p.box->layout(p.rect.width());
    m_size = QSizeF(thumbFinite(maxWidth), std::max(0.0, m_height));
    return m_size;
}

void ThumbCanvas::paint(QPainter &painter, const QPointF &topLeft) const {
    if (m_underlay) {
        painter.save();
        m_underlay(painter, QRectF(topLeft, m_size));
        painter.restore();
    }
    // Children are drawn in list order over the underlay, so a later one covers an earlier one
    // where they overlap.
    for (const Placed &p : m_children)
        if (p.box)
            p.box->paint(painter, topLeft + p.rect.topLeft());
}

void ThumbCanvas::visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const {
    for (const Placed &p : m_children)
        if (p.box)
            visit(*p.box, p.rect.topLeft());
}

// --- scaled ---

ThumbScaled::ThumbScaled(ThumbBoxPtr child, double scale, QString key)
    : ThumbBox(std::move(key)), m_child(std::move(child)), m_scale(scale > 0 && std::isfinite(scale) ? scale : 1) {}

// The child is laid out in its own unscaled units: at scale 0.5 and 200 on offer it gets 400, and
// a resulting height of 300 counts as 150 here.
QSizeF ThumbScaled::layout(double maxWidth) {
    const double width = thumbFinite(maxWidth);
    const QSizeF c = m_child ? m_child->layout(width / m_scale) : QSizeF();
    m_size = QSizeF(width, c.height() * m_scale);
    return m_size;
}

void ThumbScaled::paint(QPainter &painter, const QPointF &topLeft) const {
    if (!m_child)
        return;
    painter.save();
    // Moving comes before scaling, so topLeft stays in the parent's units. The child is then
    // painted at the origin of its own coordinates.
    painter.translate(topLeft);
    painter.scale(m_scale, m_scale);
    m_child->paint(painter, QPointF());
    painter.restore();
}

void ThumbScaled::visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const {
    Q_UNUSED(visit)
    // Keys inside a scaled box are not collected: their rectangles would not be on the page's
    // scale.
}

// --- snap ---

ThumbSnap::ThumbSnap(ThumbBoxPtr child, double unit, QString key)
    : ThumbBox(std::move(key)), m_child(std::move(child)), m_unit(unit) {}

QSizeF ThumbSnap::layout(double maxWidth) {
    const QSizeF c = m_child ? m_child->layout(maxWidth) : QSizeF();
    double h = c.height();
    // Rounds the height up to a whole multiple of the unit: 41 with unit 20 becomes 60. The small
    // deduction keeps rounding noise from adding a unit, so 40.00001 stays at 40. A unit of 0 or
    // less leaves the height alone.
    if (m_unit > 0 && h > 0)
        h = std::ceil(h / m_unit - 1e-6) * m_unit;
    m_size = QSizeF(c.width(), h);
    return m_size;
}

void ThumbSnap::paint(QPainter &painter, const QPointF &topLeft) const {
    // The child stays at the top, so the height added by rounding is empty space below it.
    if (m_child)
        m_child->paint(painter, topLeft);
}

void ThumbSnap::visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const {
    if (m_child)
        visit(*m_child, QPointF());
}

} // namespace zd
