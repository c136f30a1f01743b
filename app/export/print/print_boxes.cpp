/*
 * Measures a tree of boxes for a given width and then draws it with QPainter. Widths travel down
 * through layout(), sizes come back up, and a container derives its children's positions from
 * those sizes. Each box keeps its latest result in members such as m_size, and paint() reads them,
 * so layout() has to run first and again whenever the width changes. An infinite width asks a box
 * for its natural width. The containers forward both calls to their children, while text, pictures
 * and frame decoration do the actual drawing.
 */
#include "export/print/print_boxes.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

namespace {

// QTextLayout does not break a line at a newline character but does at U+2028, so newlines are
// swapped for it.
constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kBoxStandIn = 0x00A0;
// Replaces an infinite width where the arithmetic or the text engine needs a finite number.
constexpr double kUnbounded = 1e7;

// Word wrapping looks ahead to the next break opportunity for every line, so a pasted run of
// many thousand characters without one costs its length once per line. Such a text wraps
// anywhere instead; ordinary text keeps its words whole.
QTextOption::WrapMode wrapModeFor(const QString &text) {
    constexpr int kLongestWord = 1000;
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongestWord)
            return QTextOption::WrapAnywhere;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

// A negative width becomes 0, and an infinite one becomes kUnbounded; callers that must tell the
// unbounded case apart test maxWidth themselves.
double finiteWidth(double maxWidth) { return std::isfinite(maxWidth) ? std::max(0.0, maxWidth) : kUnbounded; }

} // namespace

// Each box contributes exactly one character, as it does in the laid-out text, so offsets agree
// between the two strings.
QString PrintSpanTree::plainText() const {
    QString out;
    for (const PrintSpan &s : children)
        out += s.box ? QString(QChar(0xFFFC)) : s.text;
    return out;
}

void printRoundedBox(QPainter &painter, const QRectF &rect, double radius, const QColor &fill, const QColor &border,
                     double borderWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Half the shorter side is the largest usable radius: a 100 by 20 rect asked for radius 16
    // gets 10.
    const double r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, r, r);
    }
    if (border.alpha() > 0 && borderWidth > 0) {
        // A pen is centred on its path, so the path moves inwards by half the pen width to keep
        // the whole border inside rect. With radius 8 and a border of 2, the path is inset by 1
        // and has radius 7, which puts the outer edge back at radius 8.
        const double h = borderWidth / 2;
        painter.setPen(QPen(border, borderWidth));
        painter.setBrush(Qt::NoBrush);
        const double ri = std::max(0.0, r - h);
        painter.drawRoundedRect(rect.adjusted(h, h, -h, -h), ri, ri);
    }
    painter.restore();
}

// --- space ---

QSizeF PrintSpace::layout(double maxWidth) {
    // Empty space has no natural width, so an unbounded request gets width 0.
    m_size = QSizeF(std::isfinite(maxWidth) ? maxWidth : 0, std::max(0.0, m_height));
    return m_size;
}

// --- rich text ---

PrintRichText::PrintRichText(QString key, PrintSpanTree spans, Qt::Alignment align, bool singleLineElided)
    : PrintBox(std::move(key)), m_spans(std::move(spans)), m_align(align), m_elide(singleLineElided) {
    const double baseSize = m_spans.style.fontSize.value_or(16);
    QList<QTextLayout::FormatRange> formats;
    std::vector<std::pair<folivane::TextStyle, QTextCharFormat>> formatCache;
    for (const PrintSpan &span : m_spans.children) {
        QTextLayout::FormatRange r;
        r.start = int(m_text.size());
        if (span.box) {
            // The text layout gives U+FFFC no advance: the box stands on a no-break space
            // widened to the box's width and drawn transparent.
            QFont f = m_spans.style.toFont(baseSize);
            const double width = span.box->leftSpace + span.box->size.width() + span.box->rightSpace;
            // Letter spacing is added to the character's own advance. If the box with its side
            // spaces needs 30 and the no-break space advances 4, the spacing is 26. The box's size
            // is read here, once, so it must be final before the text is constructed.
            f.setLetterSpacing(QFont::AbsoluteSpacing, width - QFontMetricsF(f).horizontalAdvance(QChar(kBoxStandIn)));
            r.length = 1;
            r.format.setFont(f);
            r.format.setForeground(Qt::transparent);
            // Remembers the character offset of the box, by which layout() and paint() later find
            // the line it landed on.
            m_boxes.emplace_back(r.start, span.box);
            m_text += QChar(kBoxStandIn);
        } else {
            QString t = span.text;
            t.replace(QLatin1Char('\n'), QChar(kLineSeparator));
            r.length = int(t.size());
            // A text has few distinct styles however many runs it has: each is made once.
            auto known = std::find_if(formatCache.begin(), formatCache.end(),
                                      [&span](const auto &entry) { return entry.first == span.style; });
            if (known == formatCache.end()) {
                // The cache stays at 16 entries by dropping the oldest. Erasing and appending can
                // both invalidate iterators, which is why known is fetched again afterwards.
                if (formatCache.size() >= 16)
                    formatCache.erase(formatCache.begin());
                formatCache.emplace_back(span.style, span.style.toCharFormat(baseSize));
                known = std::prev(formatCache.end());
            }
            r.format = known->second;
            m_text += t;
        }
        if (r.length > 0)
            formats.append(r);
    }
    if (m_elide) {
        // One character replaces one character, so the format ranges and box offsets collected
        // above stay valid.
        m_text.replace(QChar(kLineSeparator), QLatin1Char(' '));
    }
    m_layout.setText(m_text);
    m_layout.setFont(m_spans.style.toFont(baseSize));
    m_layout.setFormats(formats);
    QTextOption option(m_align);
    option.setWrapMode(m_elide ? QTextOption::NoWrap : wrapModeFor(m_text));
    m_layout.setTextOption(option);
    // Keeps the layout information that QTextLayout would otherwise mostly discard at endLayout(),
    // so drawing does not have to rebuild it.
    m_layout.setCacheEnabled(true);
}

// Breaks the text into lines and stacks them by their final heights. It starts from scratch on
// every call, so a parent may call it repeatedly with different widths.
QSizeF PrintRichText::layout(double maxWidth) {
    const double baseSize = m_spans.style.fontSize.value_or(16);
    // A style height is a multiple of the font size: size 16 with height 1.5 gives lines of at
    // least 24. Without one, 0 leaves the font's own line height in force.
    const double fixedLineHeight = m_spans.style.height ? baseSize * *m_spans.style.height : 0;
    const double width = std::max(1.0, finiteWidth(maxWidth));
    m_lineTops.clear();
    m_lineHeights.clear();
    m_layout.beginLayout();
    double y = 0;
    double natural = 0;
    for (;;) {
        QTextLine line = m_layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        double lh = std::max(line.height(), fixedLineHeight);
        // An inline box taller than the line makes the line taller.
        for (const auto &[offset, box] : m_boxes)
            if (offset >= line.textStart() && offset < line.textStart() + line.textLength())
                lh = std::max(lh, box->size.height());
        line.setPosition(QPointF(0, y + (lh - line.height()) / 2));
        m_lineTops.push_back(y);
        m_lineHeights.push_back(lh);
        natural = std::max(natural, line.naturalTextWidth());
        y += lh;
    }
    m_layout.endLayout();
    const bool shrink = !std::isfinite(maxWidth);
    // Unbounded text reports its widest line and wrapped text the full width offered. Elided text
    // takes no more than it needs, and when it is cut to the offered width, paint() sees that the
    // line's natural width exceeds m_size.
    m_size = QSizeF(shrink ? natural : (m_elide ? std::min(width, natural) : width), y);
    return m_size;
}

// Measured from the top of the box, including the shift that centres the line in its slot. Before
// layout() there are no lines and the result is 0.
double PrintRichText::firstBaseline() const {
    if (m_layout.lineCount() == 0)
        return 0;
    const QTextLine line = m_layout.lineAt(0);
    return line.position().y() + line.ascent();
}

void PrintRichText::paint(QPainter &painter, const QPointF &topLeft) const {
    painter.save();
    // The half unit of tolerance keeps rounding differences from eliding text that fits.
    if (m_elide && m_layout.lineCount() > 0 && m_layout.lineAt(0).naturalTextWidth() > m_size.width() + 0.5) {
        // One line cut with an ellipsis: drawn as the elided plain text in the root style.
        const double baseSize = m_spans.style.fontSize.value_or(16);
        const QFont font = m_spans.style.toFont(baseSize);
        const QFontMetricsF fm(font);
        painter.setFont(font);
        painter.setPen(m_spans.style.color.value_or(Qt::black));
        const QString elided = fm.elidedText(m_text, Qt::ElideRight, m_size.width());
        const QTextLine line = m_layout.lineAt(0);
        painter.drawText(QPointF(topLeft.x(), topLeft.y() + line.position().y() + fm.ascent()), elided);
        painter.restore();
        return;
    }
    m_layout.draw(&painter, topLeft, {}, painter.hasClipping() ? painter.clipBoundingRect() : QRectF());
    for (const auto &[offset, box] : m_boxes) {
        if (!box->paint)
            continue;
        for (int li = 0; li < m_layout.lineCount(); ++li) {
            const QTextLine line = m_layout.lineAt(li);
            if (offset < line.textStart() || offset >= line.textStart() + line.textLength())
                continue;
            const double baseline = topLeft.y() + line.position().y() + line.ascent();
            const QRectF r(topLeft.x() + line.cursorToX(offset) + box->leftSpace, baseline - box->ascent,
                           box->size.width(), box->size.height());
            box->paint(painter, r);
            break;
        }
    }
    painter.restore();
}

// --- frame ---

PrintFrame::PrintFrame(QString key, PrintBoxPtr child, Look look)
    : PrintBox(std::move(key)), m_child(std::move(child)), m_look(std::move(look)) {}

QSizeF PrintFrame::layout(double maxWidth) {
    const auto &in = m_look.insets;
    const double outer = finiteWidth(maxWidth);
    const double inner = std::max(0.0, outer - in.horizontal());
    QSizeF c;
    // The child is measured unbounded first and laid out again only if it is too wide; the second
    // call also replaces the line breaks and positions it will paint with. For a width of 200 and
    // insets of 10 on each side, a child of natural width 120 gives a frame of 140, while one of
    // 300 is laid out again at 180.
    if (m_child && m_look.shrinkWrap) {
        // A shrink-wrapped frame is as wide as its child's natural width, at most the width.
        c = m_child->layout(std::numeric_limits<double>::infinity());
        if (c.width() > inner)
            c = m_child->layout(inner);
    } else if (m_child) {
        c = m_child->layout(inner);
    }
    const double width = m_look.shrinkWrap || !std::isfinite(maxWidth) ? std::min(outer, c.width() + in.horizontal()) : outer;
    // A minimum height adds room below the child, which always stays at the top inset.
    const double height = std::max(m_look.minHeight, c.height() + in.vertical());
    double x = in.left;
    if (m_look.childAlign & Qt::AlignHCenter)
        x = in.left + std::max(0.0, (width - in.horizontal() - c.width()) / 2);
    else if (m_look.childAlign & Qt::AlignRight)
        x = width - in.right - c.width();
    m_childOffset = QPointF(x, in.top);
    m_size = QSizeF(width, height);
    return m_size;
}

// The order matters: the background lies under the child and the foreground over it. Both receive
// the full frame rect, insets included.
void PrintFrame::paint(QPainter &painter, const QPointF &topLeft) const {
    const QRectF rect(topLeft, m_size);
    if (m_look.background)
        m_look.background(painter, rect);
    if (m_child)
        m_child->paint(painter, topLeft + m_childOffset);
    if (m_look.foreground)
        m_look.foreground(painter, rect);
}

// --- picture ---

PrintPicture::PrintPicture(QString key, QSizeF size, PrintPaint paint, Qt::Alignment align)
    : PrintBox(std::move(key)), m_natural(size), m_paint(std::move(paint)), m_align(align) {}

QSizeF PrintPicture::layout(double maxWidth) {
    const bool aligned = m_align & (Qt::AlignHCenter | Qt::AlignRight);
    // A centred or right-aligned picture claims the whole finite width so that paint() has spare
    // room to shift it in. The picture is never scaled, so it may be wider than maxWidth.
    m_size = QSizeF(aligned && std::isfinite(maxWidth) ? std::max(maxWidth, m_natural.width()) : m_natural.width(),
                    m_natural.height());
    return m_size;
}

void PrintPicture::paint(QPainter &painter, const QPointF &topLeft) const {
    if (!m_paint)
        return;
    double x = topLeft.x();
    if (m_align & Qt::AlignHCenter)
        x += (m_size.width() - m_natural.width()) / 2;
    else if (m_align & Qt::AlignRight)
        x += m_size.width() - m_natural.width();
    // Saving around the callback keeps its pen, brush or transform changes from reaching the boxes
    // painted next.
    painter.save();
    m_paint(painter, QRectF(QPointF(x, topLeft.y()), m_natural));
    painter.restore();
}

// --- row ---

PrintRow::PrintRow(QString key, std::vector<Cell> cells, int flex)
    : PrintBox(std::move(key)), m_cells(std::move(cells)), m_flex(flex) {}

// Fixed cells and gaps are subtracted first and the cell at index m_flex gets the rest. With width
// 300, fixed cells of 40 and 60 around the flexible one and gaps of 10 between them, it gets 180
// and the cells start at 0, 50 and 240. A negative m_flex matches no cell, leaving them all fixed.
QSizeF PrintRow::layout(double maxWidth) {
    const bool unbounded = !std::isfinite(maxWidth);
    const double width = finiteWidth(maxWidth);
    double fixed = 0;
    for (size_t i = 0; i < m_cells.size(); ++i)
        fixed += (int(i) == m_flex ? 0 : m_cells[i].width) + m_cells[i].gapAfter;
    const double flexWidth = unbounded ? std::numeric_limits<double>::infinity() : std::max(0.0, width - fixed);
    m_x.assign(m_cells.size(), 0);
    double x = 0;
    double height = 0;
    for (size_t i = 0; i < m_cells.size(); ++i) {
        Cell &c = m_cells[i];
        double w = int(i) == m_flex ? flexWidth : c.width;
        m_x[i] = x;
        if (c.box) {
            const QSizeF s = c.box->layout(w);
            height = std::max(height, s.height());
            // In an unbounded row the flexible cell has no width to fill, so it takes the width
            // its box reports; the next x must be finite.
            if (!std::isfinite(w))
                w = s.width();
        }
        x += w + c.gapAfter;
    }
    m_size = QSizeF(std::isfinite(maxWidth) ? width : x, height);
    return m_size;
}

void PrintRow::paint(QPainter &painter, const QPointF &topLeft) const {
    for (size_t i = 0; i < m_cells.size(); ++i)
        if (m_cells[i].box)
            m_cells[i].box->paint(painter, topLeft + QPointF(m_x[i], 0));
}

// --- column ---

PrintColumn::PrintColumn(QString key, std::vector<Item> items) : PrintBox(std::move(key)), m_items(std::move(items)) {}

QSizeF PrintColumn::layout(double maxWidth) {
    const double width = finiteWidth(maxWidth);
    m_rects.clear();
    m_rects.reserve(m_items.size());
    double y = 0;
    double widest = 0;
    for (Item &item : m_items) {
        // Negative spacing counts as 0, so items never overlap through it.
        y += std::max(0.0, item.spaceAbove);
        const double inner = std::max(0.0, width - item.indent);
        const QSizeF s = item.box->layout(inner);
        // Rects are relative to the column's own corner, so painting at another place needs no new
        // layout.
        m_rects.emplace_back(item.indent, y, s.width(), s.height());
        widest = std::max(widest, item.indent + s.width());
        y += s.height();
    }
    m_size = QSizeF(std::isfinite(maxWidth) ? width : widest, y);
    return m_size;
}

void PrintColumn::paint(QPainter &painter, const QPointF &topLeft) const {
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    // The second bound means that nothing is painted before the first layout().
    for (size_t i = 0; i < m_items.size() && i < m_rects.size(); ++i) {
        const QRectF r = m_rects[i].translated(topLeft);
        // Items wholly above or below the clip are skipped, which saves work when a tall column is
        // painted one slice at a time. A null rect stands for no clipping, and then everything is
        // painted.
        if (!clip.isNull() && (r.bottom() < clip.top() || r.top() > clip.bottom()))
            continue;
        m_items[i].box->paint(painter, r.topLeft());
    }
}

} // namespace zd
