/*
 * Works out what a table cell shows, measures it, paints it and finds what lies under a point. The
 * CellContent constructor resolves formulas first and then picks one of two routes: single-style
 * text is drawn straight by the painter with a cache of shaped texts, while checkboxes, links,
 * styled runs and math are put into a QTextDocument. Painting and hit testing go through the same
 * rectangle helpers, so a tap lands on what was drawn. The document's width is changed by
 * measuring as well as painting, so it must be laid out again before its sizes are read. Cell
 * images load separately and take the top of the cell, above the text.
 */
#include "views/table/table_cell_content.h"

#include "core/editor/cell_markup.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/table_node.h"
#include "core/editor/table_sizes.h"
#include "views/table/table_component_state.h"
#include "views/table/table_component.h"
#include "theme/cjk_fallback.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QStaticText>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include <algorithm>

namespace zd {

namespace {

using folivane::AttributedText;

// Compares the lists without regard to order: equal sizes, and each entry of the first found in
// the second. It relies on neither list repeating an entry.
bool sameAttributionSet(const std::vector<AttributionPtr> &a, const std::vector<AttributionPtr> &b) {
    if (a.size() != b.size())
        return false;
    for (const auto &x : a)
        if (std::none_of(b.begin(), b.end(), [&x](const AttributionPtr &y) { return y->equals(*x); }))
            return false;
    return true;
}

// Scales the alpha the colour already has: 0.5 scaled by 0.6 becomes 0.3.
QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

// Single-style cell text shaped once for its font, width and alignment. A table draws the rows
// in view again after every commit; each cell's text would otherwise be shaped twice per paint
// (measured, then drawn). Entries depend on nothing but the text and how it is set, so no
// table's or editor's data rides along; the cache empties itself when it grows past its bound.
struct PreparedCellText {
    QStaticText text;       // one line; none set for text that wraps (drawn by the painter)
    double wrappedHeight;   // the height of the wrapped text, as the painter measures it
    double naturalWidth;    // the one-line advance (of text shrunk to fit; 0 otherwise)
    // Also set for text shrunk to fit, whatever it contains, so the shrinking case has to be
    // tested before this flag.
    bool oneLine;
};

class PreparedCellTexts {
public:
    static constexpr int kBound = 4096;

    // The result points into the cache and holds only until the next call, which may insert or
    // clear entries. Null means the caller must measure and draw the text itself. The cache has no
    // lock, so calls must stay on one thread.
    static const PreparedCellText *find(const QString &text, const QFont &font, double width, CellAlign align,
                                        bool scaleDown) {
        // Tabs and carriage returns are set by the painter's own rules: those texts are drawn
        // as before, unprepared.
        if (text.contains(u'\t') || text.contains(u'\r'))
            return nullptr;
        static PreparedCellTexts cache;
        // Shrunk text is shaped without a width, so one entry serves all column widths. Wrapping
        // text gets an entry for each width it is shown at.
        const Key key{text, font, scaleDown ? -1.0 : width, align};
        if (const auto it = cache.m_entries.constFind(key); it != cache.m_entries.cend())
            return &it.value();
        // Clearing comes before the insertion, so the entry whose address is returned survives.
        if (cache.m_entries.size() >= kBound)
            cache.m_entries.clear();
        return &cache.m_entries.insert(key, prepare(text, font, width, align, scaleDown)).value();
    }

private:
    // The hash covers the same four fields as the comparison; a field added to one must go into
    // the other as well.
    struct Key {
        QString text;
        QFont font;
        double width; // negative: one line, shrunk to fit
        CellAlign align;
        bool operator==(const Key &o) const {
            return width == o.width && align == o.align && text == o.text && font == o.font;
        }
        friend size_t qHash(const Key &k, size_t seed = 0) noexcept {
            return qHashMulti(seed, k.text, k.font, k.width, int(k.align));
        }
    };

    // The height the painter gives a text set in `width`: a text of printable ASCII the font
    // holds that surely fits in the width is one line of the font's own, whatever its
    // characters; anything else is measured.
    static double wrappedHeight(const QString &text, const QFont &font, const QFontMetricsF &fm, double width) {
        // A column narrower than a pixel is measured as one pixel wide, the same floor the
        // painting and measuring code uses elsewhere.
        const double box = std::max(1.0, width);
        const auto measured = [&](const QString &t) {
            return fm.boundingRect(QRectF(0, 0, box, 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, t).height();
        };
        const auto advance = plainAsciiAdvanceBound(text, font);
        // The negated test also sends a bound equal to the width, or one that is not a number, to
        // the real measurement.
        if (!advance || !(*advance < box))
            return measured(text);
        // One height per font is enough here, because the text is already known to fit on a single
        // line.
        static QHash<QFont, double> lineHeights;
        if (const auto it = lineHeights.constFind(font); it != lineHeights.cend())
            return *it;
        if (lineHeights.size() > 64)
            lineHeights.clear();
        // The sample is a single character, which cannot be broken, so its height is that of one
        // line at whatever width the font is first met.
        return lineHeights.insert(font, measured(QStringLiteral("0"))).value();
    }

    static PreparedCellText prepare(const QString &text, const QFont &font, double width, CellAlign align, bool scaleDown) {
        const QFontMetricsF fm(font);
        const double height = scaleDown ? fm.height() : wrappedHeight(text, font, fm, width);
        // Lines after the first are placed by the painter's own rounding: wrapped text is left
        // to it, only its measure is kept.
        const bool oneLine = !text.contains(u'\n') && height <= fm.height() + 0.5;
        // Left empty for wrapping text; find still returns an entry, and callers take only its
        // height.
        QStaticText prepared;
        if (oneLine || scaleDown) {
            prepared.setText(text);
            prepared.setTextFormat(Qt::PlainText);
            prepared.setPerformanceHint(QStaticText::AggressiveCaching);
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            // Alignment takes effect only within a text width. Shrunk text gets neither, since
            // simpleTextRect positions it.
            if (!scaleDown) {
                option.setAlignment(align == CellAlign::left ? Qt::AlignLeft : align == CellAlign::center ? Qt::AlignHCenter : Qt::AlignRight);
                prepared.setTextWidth(std::max(1.0, width));
            }
            prepared.setTextOption(option);
            // Shapes the text now rather than at the first draw. The painter must carry the same
            // font when drawing, or the work is done again.
            prepared.prepare(QTransform(), font);
        }
        // The natural width is read only to shrink a text to its cell.
        return {prepared, height, scaleDown ? fm.horizontalAdvance(text) : 0.0, oneLine || scaleDown};
    }

    QHash<Key, PreparedCellText> m_entries;
};

} // namespace

// The reader keeps a reference to the node, so it must not outlive it. Cells outside the table
// read as empty text and never reach cellAt.
TableFormulaEvaluator::CellReader tableFormulaCellReader(const TableNode &node) {
    return [&node](int r, int c) -> QString {
        if (r < 0 || c < 0 || r >= node.rowCount() || c >= node.colCount())
            return QString();
        return node.cellAt(r, c).text();
    };
}

// Keeps the text for editing apart from the text on show. They differ only for a formula that gave
// a result; a formula without one shows its own source.
CellShown cellShownText(const TableNode &node, int row, int col, TableFormulaEvaluator::Pass *pass) {
    CellShown out;
    const AttributedText &cell = node.cellAt(row, col);
    out.edit = cellEditText(cell);
    // A cell that is wholly inline code keeps its leading equals sign as literal text.
    out.formula = out.edit.startsWith(u'=') && !textIsWhollyInlineCode(cell);
    out.shown = out.edit;
    if (out.formula) {
        // Both calls take the column before the row, the reverse of cellAt and of the cell reader.
        std::optional<QString> result;
        if (pass)
            result = pass->evaluate(out.edit, col, row);
        else
            result = TableFormulaEvaluator::evaluate(out.edit, tableFormulaCellReader(node), node.colCount(), col, row,
                                                     node.rowCount());
        if (result) {
            out.shown = *result;
            out.hasResult = true;
        }
    }
    return out;
}

// The brackets must be followed by a space or be the whole text: "[x]done" is no checkbox. "[ ]
// milk" gives an unticked box labelled "milk", and "[x]" a ticked one with an empty label.
std::optional<CellCheckbox> cellCheckbox(const QString &shown) {
    const bool open = shown.startsWith(QLatin1String("[ ] ")) || shown == QLatin1String("[ ]");
    const bool ticked = shown.startsWith(QLatin1String("[x] ")) || shown.startsWith(QLatin1String("[X] ")) ||
                        shown == QLatin1String("[x]") || shown == QLatin1String("[X]");
    if (!open && !ticked)
        return std::nullopt;
    return CellCheckbox{ticked, shown.size() > 4 ? shown.mid(4) : QString()};
}

// A capital X does not survive toggling: "[X] a" becomes "[ ] a" and then "[x] a". With an empty
// label the trailing space stays, which cellCheckbox still recognises.
QString cellCheckboxToggledText(const CellCheckbox &box) {
    return (box.ticked ? QStringLiteral("[ ] ") : QStringLiteral("[x] ")) + box.label;
}

// A formula offers its source, since the cell may show only the result. Other text is repeated
// when it has a line break or at least 101 characters; shorter text gets no tooltip.
std::optional<QString> cellTooltip(const CellShown &shown) {
    if (shown.formula)
        return shown.edit;
    if (shown.shown.contains(u'\n') || shown.shown.size() > 100)
        return shown.shown;
    return std::nullopt;
}

// Formula is tested first, so a formula's result is never split into spans even when it contains a
// web address. For other cells, math, structure or a web address is enough to need spans.
CellViewKind cellViewKind(const AttributedText &cell, const CellShown &shown) {
    if (shown.formula)
        return CellViewKind::formula;
    const AttributedText display = displayTextOfCell(cell);
    bool math = false;
    for (auto it = display.placeholders().begin(); it != display.placeholders().end(); ++it)
        if (mathPlaceholderLatex(it.value()))
            math = true;
    if (math || cellHasStructure(display) || shown.shown.contains(QLatin1String("http://")) ||
        shown.shown.contains(QLatin1String("https://")))
        return CellViewKind::spans;
    return CellViewKind::plain;
}

// Cuts text into plain pieces and underlined, tappable web addresses. With an address at positions
// 4 to 14 of a 20-character text, the pieces are 0 to 4, 4 to 14 and 14 to 20.
std::vector<CellSpanElement> buildRichCellTextSpans(const QString &text, const QTextCharFormat &style, const QColor &primary) {
    std::vector<CellSpanElement> out;
    static const QRegularExpression bareUrl(QStringLiteral(R"(https?://[^\s<>\[\]()]+)"));
    int at = 0;
    // Skips empty pieces, as when an address opens the text or two matches touch.
    auto plain = [&](int from, int to) {
        if (to > from)
            out.push_back({CellSpanElement::Kind::text, text.mid(from, to - from), style, {}, {}});
    };
    for (auto it = bareUrl.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        plain(at, int(m.capturedStart()));
        QTextCharFormat f = style;
        f.setForeground(primary);
        f.setFontUnderline(true);
        f.setUnderlineColor(primary);
        out.push_back({CellSpanElement::Kind::text, m.captured(), f, m.captured(), {}});
        at = int(m.capturedEnd());
    }
    plain(at, int(text.size()));
    // Empty input still gives one empty element.
    if (out.empty())
        out.push_back({CellSpanElement::Kind::text, text, style, {}, {}});
    return out;
}

// Joins neighbouring characters with the same attributions into one run and closes the run when
// the set changes or math intervenes. If the first two of four characters are bold, the change at
// index 2 emits the bold run, and the rest follows after the loop.
std::vector<CellSpanElement> buildCellSpans(const AttributedText &text, const QTextCharFormat &base, const QColor &primary) {
    std::vector<CellSpanElement> out;
    if (text.isEmpty()) {
        out.push_back({CellSpanElement::Kind::text, QString(), base, {}, {}});
        return out;
    }
    // Inline code gets a background of the text's own colour at 8 percent, so it follows the
    // colour of the cell.
    QColor codeBackground = base.hasProperty(QTextFormat::ForegroundBrush) ? base.foreground().color() : QColor(Qt::black);
    codeBackground.setAlphaF(0.08f);
    QString buffer;
    std::vector<AttributionPtr> runSet;
    // Emits the buffered characters with the attributions in runSet. It must therefore run before
    // runSet is replaced, or the old characters would take on the new style.
    auto flush = [&] {
        if (buffer.isEmpty())
            return;
        const QTextCharFormat style = cellRunStyle(runSet, base, codeBackground, primary);
        // Taking the text out empties the buffer, so a further flush with nothing added does
        // nothing.
        const QString run = std::exchange(buffer, QString());
        QString url;
        QString wiki;
        bool raised = false;
        bool lowered = false;
        for (const auto &a : runSet) {
            if (const auto *link = attrAs<folivane::LinkAttribution>(a))
                url = link->launchableUri().toString();
            else if (const auto *w = attrAs<WikiLinkAttribution>(a))
                wiki = w->target();
            else if (isNamed(a, QStringLiteral("superscript")))
                raised = true;
            else if (isNamed(a, QStringLiteral("subscript")))
                lowered = true;
        }
        // Raised and lowered runs keep their position only without a link; a linked one becomes an
        // ordinary text element. Web addresses are looked for only in runs without attributions,
        // so a bold address stays a single run without a link.
        if (url.isEmpty() && wiki.isEmpty()) {
            if (raised)
                out.push_back({CellSpanElement::Kind::raised, run, style, {}, {}});
            else if (lowered)
                out.push_back({CellSpanElement::Kind::lowered, run, style, {}, {}});
            else if (runSet.empty())
                for (auto &e : buildRichCellTextSpans(run, style, primary))
                    out.push_back(std::move(e));
            else
                out.push_back({CellSpanElement::Kind::text, run, style, {}, {}});
            return;
        }
        // When a run carries both kinds of link, the address wins and the wiki target is dropped.
        out.push_back({CellSpanElement::Kind::text, run, style, url, url.isEmpty() ? wiki : QString()});
    };
    const QString &s = text.text();
    for (int i = 0; i < int(s.size()); ++i) {
        const auto ph = text.placeholders().find(i);
        if (ph != text.placeholders().end()) {
            // Only math placeholders become elements of their own. Other placeholders fall through
            // and are handled like ordinary characters.
            if (const auto latex = mathPlaceholderLatex(ph.value())) {
                flush();
                out.push_back({CellSpanElement::Kind::math, *latex, base, {}, {}});
                continue;
            }
        }
        // Attributions that do not round-trip are left out before the comparison, so they do not
        // split a run.
        std::vector<AttributionPtr> set;
        for (const auto &a : text.getAllAttributionsAt(i))
            if (cellAttributionIsRoundTrippable(a))
                set.push_back(a);
        if (!sameAttributionSet(set, runSet)) {
            flush();
            runSet = std::move(set);
        }
        buffer.append(s.at(i));
    }
    // No change of attributions follows the last run, so it has to be emitted here.
    flush();
    return out;
}

// Row and column are part of the tag, so one image used in two cells of a table gets two different
// tags.
QString heroTagOfCellImage(const QString &nodeId, int row, int col, const QString &imageId) {
    return QStringLiteral("tableCellImg_%1_%2_%3_%4").arg(nodeId).arg(row).arg(col).arg(imageId);
}

// Loading starts at once, so the id, host and aspect callback must be initialised before the body
// runs.
TableCellImageWidget::TableCellImageWidget(QString id, TableEditHost *tableHost, std::function<void(const QString &, double)> aspect)
    : imageId(std::move(id)), host(tableHost), onAspect(std::move(aspect)) {
    fetchImage();
}

void TableCellImageWidget::setImageId(const QString &id) {
    if (id == imageId)
        return;
    imageId = id;
    fetchImage();
}

// Gives each request a state of its own and marks the previous one dead. If the id changes from
// one image to another while the first is loading, the late answer finds its state dead or gone
// and is dropped, so it cannot replace the newer picture.
void TableCellImageWidget::fetchImage() {
    m_state->alive = false;
    m_state = std::make_shared<LoadState>();
    // Callbacks hold the state weakly. The widget owns it, so an answer that comes after the
    // widget is gone finds nothing to lock and returns before touching it.
    std::weak_ptr<LoadState> weak = m_state;
    const QString id = imageId;
    auto aspect = onAspect;
    auto changed = [this, weak] {
        const auto state = weak.lock();
        if (state && state->alive && onChanged)
            onChanged();
    };
    // No bytes, empty bytes and bytes that do not decode all end as missing. The host may call
    // this at once or later.
    auto finish = [weak, id, aspect, changed](std::optional<QByteArray> bytes) {
        const auto state = weak.lock();
        if (!state || !state->alive)
            return;
        if (!bytes || bytes->isEmpty()) {
            state->status = Status::missing;
        } else {
            QImage decoded;
            if (decoded.loadFromData(*bytes) && !decoded.isNull()) {
                state->image = std::move(decoded);
                state->status = Status::image;
                // The aspect is width over height, so a picture of 400 by 200 reports 2.0. It is
                // reported before onChanged runs.
                if (state->image.height() > 0 && aspect)
                    aspect(id, double(state->image.width()) / state->image.height());
            } else {
                state->status = Status::missing;
            }
        }
        changed();
    };
    // Without a host able to supply bytes the image is missing straight away, rather than pending
    // for good.
    if (!host || !host->resolveResourceBytes) {
        finish(std::nullopt);
        return;
    }
    host->resolveResourceBytes(id, finish);
}

void TableCellImageWidget::paint(QPainter &painter, const QRectF &box) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    switch (m_state->status) {
    case Status::pending: {
        const QRectF spinner(box.center() - QPointF(8, 8), QSizeF(16, 16));
        painter.setPen(QPen(QColor(128, 128, 128), 1.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise: three
        // quarters of a circle, starting at the top. The inset of 0.75 is half the pen's width and
        // keeps the stroke inside the 16 px square.
        painter.drawArc(spinner.adjusted(0.75, 0.75, -0.75, -0.75), 90 * 16, -270 * 16);
        break;
    }
    case Status::missing: {
        // A grey picture frame with a crack, 20 px.
        const QRectF icon(box.center() - QPointF(10, 10), QSizeF(20, 20));
        painter.setPen(QPen(QColor(150, 150, 150), 1.6));
        painter.drawRoundedRect(icon.adjusted(2, 3, -2, -3), 2, 2);
        painter.drawPolyline(QPolygonF({QPointF(icon.left() + 4, icon.bottom() - 6), QPointF(icon.center().x() - 1, icon.center().y()),
                                        QPointF(icon.center().x() + 2, icon.center().y() + 3), QPointF(icon.right() - 4, icon.top() + 7)}));
        break;
    }
    case Status::image: {
        // Fits the whole picture into the box and centres it, enlarging small ones too. A 400 by
        // 200 picture in a 100 by 100 box becomes 100 by 50 with 25 px free above and below.
        const QSizeF fitted = QSizeF(m_state->image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, m_state->image);
        break;
    }
    }
    painter.restore();
}

// Resolves the shown text before the kind, checkbox and tooltip, which are derived from it. Then
// it builds the elements, and for content that is not simple also the document. The node must not
// be null.
CellContent::CellContent(const Inputs &in) : m_align(in.align), m_image(in.image), m_imageHeight(in.imageHeight) {
    const TableNode &node = *in.node;
    const AttributedText &cell = node.cellAt(in.row, in.col);
    m_shown = cellShownText(node, in.row, in.col, in.pass);
    m_kind = cellViewKind(cell, m_shown);
    m_checkbox = cellCheckbox(m_shown.shown);
    m_tooltip = cellTooltip(m_shown);
    // Only a computed result is slanted; a formula showing its source stays upright.
    m_italic = m_shown.formula && m_shown.hasResult;

    QTextCharFormat style = in.style;
    if (!style.hasProperty(QTextFormat::FontPointSize))
        style.setFontPointSize(14);
    // The colour is taken from the style, or from the theme if the style has none, and written
    // back so that the elements inherit it.
    m_textColor = style.hasProperty(QTextFormat::ForegroundBrush) ? style.foreground().color() : in.theme.onSurface;
    if (!style.hasProperty(QTextFormat::ForegroundBrush))
        style.setForeground(m_textColor);
    // Styled spans and checkbox labels fall back to CJK faces; single-style text is drawn by the
    // painter with the cell's own font.
    auto cjkStyle = [&style] {
        QTextCharFormat cjk = style;
        cjk.setFont(CjkFallback::withQxCjkFallback(style.font()), QTextCharFormat::FontPropertiesSpecifiedOnly);
        return cjk;
    };

    // The checkbox is tested before the kind, so a ticked line containing links or math still gets
    // a box with a label beside it. Shrinking is not switched on in this branch, so the label
    // wraps.
    if (m_checkbox) {
        if (!m_checkbox->label.isEmpty()) {
            QTextCharFormat labelStyle = cjkStyle();
            if (m_checkbox->ticked) {
                labelStyle.setFontStrikeOut(true);
                labelStyle.setForeground(withAlpha(m_textColor, 0.6));
            }
            const AttributedText display = displayTextOfCell(cell);
            // Skips the four characters of the marker but keeps the label's attributions. The
            // minimum covers a bare "[x]", which is only three long.
            m_elements = buildCellSpans(display.copyText(std::min(4, display.length())), labelStyle, in.theme.primary);
        }
    } else if (m_kind == CellViewKind::spans) {
        const AttributedText display = displayTextOfCell(cell);
        m_elements = buildCellSpans(display, cjkStyle(), in.theme.primary);
        // One piece of math puts the whole cell on a single line that shrinks to fit, instead of
        // wrapping around the image.
        m_scaleDown = std::any_of(m_elements.begin(), m_elements.end(),
                                  [](const CellSpanElement &e) { return e.kind == CellSpanElement::Kind::math; });
    } else {
        if (m_italic)
            style.setFontItalic(true);
        m_elements.push_back({CellSpanElement::Kind::text, m_shown.shown, style, {}, {}});
        // Formulas shrink to the cell's width, while plain text wraps.
        m_scaleDown = m_kind == CellViewKind::formula;
        // Single-style text needs no document: it is drawn and measured by the painter.
        m_simpleFont = style.font();
        // Returning here leaves the document unset, so the other methods must check this flag
        // before they use it.
        m_simple = true;
        return;
    }

    m_doc = std::make_unique<QTextDocument>();
    // Qt's default document margin would shift the text inside its rectangle and add to the
    // measured height.
    m_doc->setDocumentMargin(0);
    m_doc->setDefaultFont(style.font());
    QTextOption option;
    option.setAlignment(m_align == CellAlign::left ? Qt::AlignLeft : m_align == CellAlign::center ? Qt::AlignHCenter : Qt::AlignRight);
    option.setWrapMode(m_scaleDown ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_doc->setDefaultTextOption(option);
    QTextCursor cursor(m_doc.get());
    int mathIndex = 0;
    for (const CellSpanElement &e : m_elements) {
        // The positions before and after the insertion give the element's half-open range. Two
        // letters, a formula image and one letter give 0 to 2, 2 to 3 and 3 to 4, as an image
        // takes one position.
        const int start = cursor.position();
        QTextCharFormat f = e.format;
        switch (e.kind) {
        case CellSpanElement::Kind::raised:
            f.setVerticalAlignment(QTextCharFormat::AlignTop);
            cursor.insertText(e.text, f);
            break;
        case CellSpanElement::Kind::lowered:
            f.setVerticalAlignment(QTextCharFormat::AlignBottom);
            cursor.insertText(e.text, f);
            break;
        case CellSpanElement::Kind::text:
            cursor.insertText(e.text, f);
            break;
        case CellSpanElement::Kind::math: {
            const QColor ink = e.format.hasProperty(QTextFormat::ForegroundBrush) ? e.format.foreground().color() : in.theme.onSurface;
            const qreal size = e.format.hasProperty(QTextFormat::FontPointSize) ? e.format.fontPointSize() : 14;
            // An absent result means the formula is not typeset, while a result holding a null
            // image means it failed; the fallback colours only the second as an error.
            std::optional<CellMathImage> typeset = in.typeset ? in.typeset(e.text, ink, size) : std::nullopt;
            if (typeset && !typeset->image.isNull()) {
                // Numbered names keep several formulas in one cell from replacing each other's
                // image.
                const QString name = QStringLiteral("cellmath:%1").arg(mathIndex++);
                m_doc->addResource(QTextDocument::ImageResource, QUrl(name), typeset->image);
                QTextImageFormat img;
                img.setName(name);
                // Pixels are divided by the device ratio to get the layout size: an image 120
                // pixels wide at a ratio of 2 takes up 60.
                const qreal dpr = typeset->image.devicePixelRatio();
                img.setWidth(typeset->image.width() / dpr);
                img.setHeight(typeset->image.height() / dpr);
                img.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                cursor.insertImage(img);
            } else {
                // Not typeset (yet or at all): the source between dollars, red when it failed.
                QTextCharFormat src = e.format;
                src.setFontItalic(true);
                if (typeset)
                    src.setForeground(in.theme.error);
                cursor.insertText(QLatin1Char('$') + e.text + QLatin1Char('$'), src);
            }
            break;
        }
        }
        // Runs once for each element, so the ranges keep the same indices as m_elements, which
        // hitTest depends on.
        m_elementRanges.emplace_back(start, cursor.position());
    }
}

// For a checkbox this is the label without its marker, because only the label went into the
// document.
QString CellContent::plainText() const { return m_simple ? m_shown.shown : m_doc->toPlainText(); }

// Places single-style text centred vertically in the box. Shrunk text of 200 by 20 in a box of 100
// by 40 is scaled by 0.5 to 100 by 10 and starts 15 px down. Wrapped text keeps its full height,
// so 34 px of text in a 20 px box starts 7 px above it.
QRectF CellContent::simpleTextRect(const QRectF &box) const {
    const PreparedCellText *prepared = PreparedCellTexts::find(m_shown.shown, m_simpleFont, box.width(), m_align, m_scaleDown);
    const QFontMetricsF fm(m_simpleFont);
    if (m_scaleDown) {
        const QSizeF natural(prepared ? prepared->naturalWidth : fm.horizontalAdvance(m_shown.shown), fm.height());
        double scale = 1.0;
        // The cap of 1.0 means text is never enlarged. The check before it keeps empty text from
        // dividing by zero.
        if (natural.width() > 0 && natural.height() > 0)
            scale = std::min({1.0, box.width() / natural.width(), box.height() / natural.height()});
        const QSizeF shown = natural * scale;
        double x = box.left();
        if (m_align == CellAlign::center)
            x = box.left() + (box.width() - shown.width()) / 2;
        else if (m_align == CellAlign::right)
            x = box.right() - shown.width();
        return QRectF(QPointF(x, box.center().y() - shown.height() / 2), shown);
    }
    const double h = prepared ? prepared->wrappedHeight
                              : fm.boundingRect(QRectF(0, 0, std::max(1.0, box.width()), 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, m_shown.shown).height();
    return QRectF(box.left(), box.center().y() - h / 2, box.width(), h);
}

// A checkbox without a label still counts as text, so it keeps its place below the image.
bool CellContent::textFollowsImage() const { return m_checkbox.has_value() || !m_shown.shown.isEmpty(); }

// Gives the image the top of the box, cut down to the room there is. In a box 60 high an 80 px
// image gets 60 when alone, but 56 when text follows, which leaves the gap of 4.
std::optional<QRectF> CellContent::imageRect(const QRectF &box) const {
    if (!m_image)
        return std::nullopt;
    const double room = textFollowsImage() ? std::max(0.0, box.height() - 4) : box.height();
    const double h = std::max(0.0, std::min(m_imageHeight, room));
    return QRectF(box.left(), box.top(), box.width(), h);
}

// Takes what remains below the image and the gap: in a box 100 high with a 40 px image, the text
// starts at 44 and has 56. The height stops at zero when the image uses up the room.
QRectF CellContent::textBox(const QRectF &box) const {
    if (const auto image = imageRect(box))
        return QRectF(box.left(), image->bottom() + 4, box.width(), std::max(0.0, box.bottom() - image->bottom() - 4));
    return box;
}

// Sets the width on the shared document, so sizes read afterwards belong to the latest call. A
// width of -1 turns wrapping limits off, which makes idealWidth the natural width used for
// shrinking. Not for simple content, which has no document.
void CellContent::layoutDocument(double width) const {
    if (m_scaleDown)
        m_doc->setTextWidth(-1);
    else
        m_doc->setTextWidth(std::max(1.0, width));
}

// Aligns the box and its label as one group. In a cell 200 wide with a group of 80, the box starts
// at 0, 60 or 120 for left, centre or right. It leaves the document laid out at the label's width.
QRectF CellContent::checkboxRect(const QRectF &box) const {
    double total = kCheckboxSize;
    if (!m_elements.empty()) {
        layoutDocument(std::max(1.0, box.width() - kCheckboxSize - kCheckboxGap));
        // A label that wraps counts only up to the room beside the box, so the group never becomes
        // wider than the cell on its account.
        total += kCheckboxGap + std::min(m_doc->idealWidth(), box.width() - kCheckboxSize - kCheckboxGap);
    }
    double x = box.left();
    if (m_align == CellAlign::center)
        x = box.left() + (box.width() - total) / 2;
    else if (m_align == CellAlign::right)
        x = box.right() - total;
    return QRectF(x, box.center().y() - kCheckboxSize / 2, kCheckboxSize, kCheckboxSize);
}

// Gives the rectangle the document is drawn in, shrunk if needed and centred vertically. Painting
// and hit testing both start from it.
QRectF CellContent::placedTextRect(const QRectF &box) const {
    QRectF area = box;
    if (m_checkbox) {
        const QRectF icon = checkboxRect(box);
        area.setLeft(icon.right() + kCheckboxGap);
        // In a cell too narrow for the box and the gap, the area becomes empty instead of getting
        // a negative width.
        area.setRight(std::max(area.left(), box.right()));
    }
    // This has to follow checkboxRect, which may have laid the document out at another width.
    layoutDocument(area.width());
    const QSizeF natural(m_scaleDown ? m_doc->idealWidth() : area.width(), m_doc->size().height());
    double scale = 1.0;
    if (m_scaleDown && natural.width() > 0 && natural.height() > 0)
        scale = std::min({1.0, area.width() / natural.width(), area.height() / natural.height()});
    const QSizeF shown = natural * scale;
    double x = area.left();
    // Text that is not shrunk spans the whole area and is aligned by the document's own option.
    // With a checkbox the alignment is already in the box's position, so shifting the label again
    // would move it away from the box.
    if (m_scaleDown || m_checkbox) {
        if (m_align == CellAlign::center && !m_checkbox)
            x = area.left() + (area.width() - shown.width()) / 2;
        else if (m_align == CellAlign::right && !m_checkbox)
            x = area.right() - shown.width();
    }
    return QRectF(QPointF(x, area.center().y() - shown.height() / 2), shown);
}

// Adds the same gap of 4 that imageRect and textBox take away: an 80 px image with 20 px of text
// needs 104, and the image alone 80.
double CellContent::heightForWidth(double width) const {
    if (m_image && !textFollowsImage())
        return m_imageHeight;
    const double imagePart = m_image ? m_imageHeight + 4 : 0;
    return imagePart + textHeightForWidth(width);
}

double CellContent::textHeightForWidth(double width) const {
    if (m_simple) {
        const QFontMetricsF fm(m_simpleFont);
        if (m_scaleDown) {
            const double natural = fm.horizontalAdvance(m_shown.shown);
            // Shrinking to the width lowers the height in proportion: text 200 wide and 20 high
            // needs 10 at a width of 100.
            return natural > width && natural > 0 ? fm.height() * width / natural : fm.height();
        }
        // The wrap flags and the width floor match those used for placing and drawing, so a row
        // sized by this value fits the text as painted.
        return fm.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, m_shown.shown).height();
    }
    // An empty document still has the height of a line, so a box without a label is answered
    // before the document is asked.
    if (m_checkbox && m_elements.empty())
        return kCheckboxSize;
    double w = width;
    if (m_checkbox)
        w = std::max(1.0, width - kCheckboxSize - kCheckboxGap);
    layoutDocument(w);
    double h = m_doc->size().height();
    if (m_scaleDown && m_doc->idealWidth() > w && m_doc->idealWidth() > 0)
        h *= w / m_doc->idealWidth();
    // A short label does not make the row lower than the box beside it.
    return m_checkbox ? std::max(kCheckboxSize, h) : h;
}

// Draws the image first, then the text by the painter or from the document. The painter is saved
// once the text begins, so each way out after that has to restore it.
void CellContent::paint(QPainter &painter, const QRectF &whole) const {
    if (const auto image = imageRect(whole))
        m_image->paint(painter, *image);
    if (m_image && !textFollowsImage())
        return;
    const QRectF box = textBox(whole);
    painter.save();
    if (m_simple) {
        const QRectF rect = simpleTextRect(box);
        painter.setFont(m_simpleFont);
        painter.setPen(m_textColor);
        const PreparedCellText *prepared = PreparedCellTexts::find(m_shown.shown, m_simpleFont, box.width(), m_align, m_scaleDown);
        if (prepared && m_scaleDown) {
            const double scale = prepared->naturalWidth > 0 ? rect.width() / prepared->naturalWidth : 1.0;
            // Moving comes before scaling, so the offset stays in cell units and only the glyphs
            // shrink.
            painter.translate(rect.topLeft());
            painter.scale(scale, scale);
            painter.drawStaticText(QPointF(0, 0), prepared->text);
        } else if (prepared && prepared->oneLine) {
            // The half pixel of tolerance avoids clipping for mere rounding differences.
            const QSizeF size = prepared->text.size();
            // As the painter does with a rectangle: what reaches outside it is cut off.
            if (size.width() > rect.width() + 0.5 || size.height() > rect.height() + 0.5)
                painter.setClipRect(rect, Qt::IntersectClip);
            painter.drawStaticText(rect.topLeft(), prepared->text);
        } else if (m_scaleDown) {
            const QFontMetricsF fm(m_simpleFont);
            const double natural = fm.horizontalAdvance(m_shown.shown);
            const double scale = natural > 0 ? rect.width() / natural : 1.0;
            painter.translate(rect.topLeft());
            painter.scale(scale, scale);
            // Text without a prepared form is drawn from its baseline, so the ascent is added;
            // drawStaticText takes the top-left corner instead.
            painter.drawText(QPointF(0, fm.ascent()), m_shown.shown);
        } else {
            const Qt::Alignment h = m_align == CellAlign::left ? Qt::AlignLeft : m_align == CellAlign::center ? Qt::AlignHCenter : Qt::AlignRight;
            // The rectangle is already centred and as high as the text, so the lines start at its
            // top.
            painter.drawText(rect, int(h | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere), m_shown.shown);
        }
        painter.restore();
        return;
    }
    if (m_checkbox) {
        // The drawn square is 2.5 px smaller on each side than the rectangle hitTest accepts,
        // which leaves a margin for taps.
        const QRectF icon = checkboxRect(box).adjusted(2.5, 2.5, -2.5, -2.5);
        QColor ink = m_textColor;
        ink.setAlphaF(float(ink.alphaF() * 0.8));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(ink, 1.6));
        painter.setBrush(m_checkbox->ticked ? QBrush(ink) : QBrush(Qt::NoBrush));
        painter.drawRoundedRect(icon, 2, 2);
        if (m_checkbox->ticked) {
            painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The tick's corners are fractions of the square, so it scales with the checkbox size.
            const QPointF a(icon.left() + icon.width() * 0.22, icon.top() + icon.height() * 0.52);
            const QPointF b(icon.left() + icon.width() * 0.42, icon.top() + icon.height() * 0.72);
            const QPointF c(icon.left() + icon.width() * 0.78, icon.top() + icon.height() * 0.3);
            painter.drawPolyline(QPolygonF({a, b, c}));
        }
        if (m_elements.empty()) {
            painter.restore();
            return;
        }
    }
    // Also lays the document out for this box, so it must come before the ideal width is read and
    // the document drawn.
    const QRectF text = placedTextRect(box);
    painter.translate(text.topLeft());
    if (m_scaleDown && m_doc->idealWidth() > 0) {
        const double scale = text.width() / m_doc->idealWidth();
        painter.scale(scale, scale);
    }
    QAbstractTextDocumentLayout::PaintContext context;
    // The palette colour applies to characters whose format has no colour of its own.
    context.palette.setColor(QPalette::Text, m_textColor);
    m_doc->documentLayout()->draw(&painter, context);
    painter.restore();
}

// Finds the checkbox or the tappable element under a point, given the same cell rectangle that was
// painted. Simple content and an image standing alone report nothing.
CellContent::Hit CellContent::hitTest(const QRectF &whole, const QPointF &point) const {
    Hit hit;
    if ((m_image && !textFollowsImage()) || m_simple)
        return hit;
    const QRectF box = textBox(whole);
    if (m_checkbox && checkboxRect(box).contains(point)) {
        hit.checkbox = true;
        return hit;
    }
    if (m_checkbox && m_elements.empty())
        return hit;
    const QRectF text = placedTextRect(box);
    if (!text.contains(point))
        return hit;
    // Undoes paint's transform in reverse: with a scale of 0.5, a tap 30 px into the text is 60 in
    // the document. The scale cannot be zero here, since an empty rectangle contains no point.
    QPointF local = point - text.topLeft();
    if (m_scaleDown && m_doc->idealWidth() > 0)
        local /= text.width() / m_doc->idealWidth();
    // An exact hit gives -1 beside the glyphs, so a tap in the empty part of a line does not open
    // a link.
    const int pos = m_doc->documentLayout()->hitTest(local, Qt::ExactHit);
    if (pos < 0)
        return hit;
    // The element returned points into this object's own list and is valid only while the object
    // lives.
    for (size_t i = 0; i < m_elementRanges.size(); ++i)
        if (pos >= m_elementRanges[i].first && pos < m_elementRanges[i].second && m_elements[i].tappable())
            hit.element = &m_elements[i];
    return hit;
}

} // namespace zd
