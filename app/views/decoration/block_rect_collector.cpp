/*
 * Finds where the blocks and text lines of a widget tree lie, in coordinates of the tree's root.
 * Blocks are recognised by object names starting with "block:". A tree already on screen is
 * measured in place, while a view passed by ownership is first laid out in a temporary host by
 * measureOffscreen(). probe() then gathers block boxes, the first line of each block and the
 * visible text lines. Text positions come from TextRO, which lays the widget's text out again in a
 * document of its own, so the tree must have its final sizes beforehand.
 */
#include "views/decoration/block_rect_collector.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// The rest of the object name is the block's id: "block:a1" is stored under "a1".
const QLatin1String kBlockPrefix("block:");

// A box that has been given its place: resized by a layout or its owner, or shown.
bool laidOut(const QWidget *w) {
    // A size alone proves nothing, since Qt gives a new widget a default size before any layout
    // has run. The resize attribute or visibility shows that the size was really assigned.
    return w && !w->size().isEmpty() && (w->testAttribute(Qt::WA_Resized) || w->isVisible());
}

// mapTo() requires root to be w itself or one of its ancestors.
QRectF rectIn(const QWidget *w, const QWidget *root) {
    return QRectF(QPointF(w->mapTo(root, QPoint(0, 0))), QSizeF(w->size()));
}

void collectInto(const QWidget *w, const QWidget *root, BlockRectMap &out) {
    // Parents before children, and every child searched: blocks nest.
    const QString name = w->objectName();
    // The root is not reported as a block even if it bears such a name. A block without a place
    // yet is left out, but its children are still searched.
    if (w != root && name.startsWith(kBlockPrefix) && laidOut(w))
        out.insert(name.mid(kBlockPrefix.size()), rectIn(w, root));
    for (const QObject *child : w->children())
        if (const auto *cw = qobject_cast<const QWidget *>(child); cw && !cw->isWindow())
            collectInto(cw, root, out);
}

// Read-only access to a static or editable text widget: its text laid out as it shows it.
class TextRO {
public:
    // Returns null for a widget that is none of the four text kinds, which the functions below use
    // as their test for text. Each call for a text widget builds and lays out a new document.
    static std::unique_ptr<TextRO> of(const QWidget *w) {
        if (const auto *label = qobject_cast<const QLabel *>(w))
            return std::unique_ptr<TextRO>(new TextRO(w, labelText(label), label->font(), label->wordWrap(),
                                                      label->contentsRect()));
        if (const auto *line = qobject_cast<const QLineEdit *>(w))
            return std::unique_ptr<TextRO>(new TextRO(w, line->text(), line->font(), false, line->contentsRect()));
        // Both multi-line editors are measured over their viewport, which leaves out the frame,
        // and are taken as wrapping at its width.
        if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
            return std::unique_ptr<TextRO>(new TextRO(w, plain->toPlainText(), plain->font(), true, plain->viewport()->geometry()));
        if (const auto *rich = qobject_cast<const QTextEdit *>(w))
            return std::unique_ptr<TextRO>(new TextRO(w, rich->toPlainText(), rich->font(), true, rich->viewport()->geometry()));
        return nullptr;
    }

    const QString &plainText() const { return m_text; }
    double fontSize() const {
        // A font set in points reports a pixel size of -1, so the point size is used instead; 14
        // is the last resort.
        if (m_font.pixelSize() > 0)
            return m_font.pixelSize();
        return m_font.pointSizeF() > 0 ? m_font.pointSizeF() : 14.0;
    }
    // Boxes of the characters [start, end), one per line piece, in the widget's coordinates.
    QList<QRectF> boxes(int start, int end) const {
        // Intersects the range with each laid-out line. If "hello world" wraps after the space,
        // the lines cover 0 to 6 and 6 to 11, and the range 3 to 8 gives two boxes, for 3 to 6 and
        // 6 to 8. An empty range gives none.
        QList<QRectF> out;
        for (QTextBlock b = m_doc.begin(); b.isValid(); b = b.next()) {
            const QTextLayout *layout = b.layout();
            const QPointF origin = m_doc.documentLayout()->blockBoundingRect(b).topLeft() + m_origin;
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                // A line counts its characters from the start of its block; adding the block's
                // position gives offsets in the whole text, comparable with start and end.
                const int ls = b.position() + line.textStart(), le = ls + line.textLength();
                const int s = std::max(start, ls), e = std::min(end, le);
                if (s >= e)
                    continue;
                const double x0 = line.cursorToX(s - b.position()), x1 = line.cursorToX(e - b.position());
                // In right-to-left text x falls as the offset grows, so the smaller x is the left
                // edge and the width is the absolute difference.
                out.append(QRectF(origin.x() + std::min(x0, x1), origin.y() + line.y(), std::abs(x1 - x0), line.height()));
            }
        }
        return out;
    }
    int offsetAt(QPointF p) const {
        // The fuzzy hit takes the nearest character for a point beside the text. A miss is
        // reported as -1, which the clamp turns into 0.
        const int hit = m_doc.documentLayout()->hitTest(p - m_origin, Qt::FuzzyHit);
        return std::clamp(hit, 0, int(m_text.size()));
    }
    // The caret at offset 0: its top and height in the widget's coordinates.
    std::pair<double, double> caretAtStart() const {
        const QTextBlock b = m_doc.begin();
        const QTextLayout *layout = b.isValid() ? b.layout() : nullptr;
        // Without a laid-out line the caret sits at the top of the text area and is as high as the
        // font.
        if (!layout || layout->lineCount() == 0)
            return {m_origin.y(), QFontMetricsF(m_font).height()};
        const QPointF origin = m_doc.documentLayout()->blockBoundingRect(b).topLeft() + m_origin;
        const QTextLine line = layout->lineAt(0);
        return {origin.y() + line.y(), line.height()};
    }

private:
    TextRO(const QWidget *, QString text, const QFont &font, bool wrap, const QRect &area)
        : m_text(std::move(text)), m_font(font), m_origin(area.topLeft()) {
        // The document's default margin would shift every box away from the widget's text.
        m_doc.setDocumentMargin(0);
        m_doc.setDefaultFont(font);
        m_doc.setPlainText(m_text);
        // A width of -1 means no wrapping. A wrapped text gets at least 1, so an area without
        // width still has a valid line width.
        m_doc.setTextWidth(wrap ? std::max(1, area.width()) : -1);
        // Lay every block out now.
        m_doc.documentLayout()->documentSize();
    }
    static QString labelText(const QLabel *label) {
        // Markup is reduced to the text a reader sees: "<b>Hi</b>" becomes "Hi". A label set to
        // plain text shows its tags, so they are kept.
        if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText) {
            QTextDocument doc;
            doc.setHtml(label->text());
            return doc.toPlainText();
        }
        return label->text();
    }

    QString m_text;
    QFont m_font;
    QPointF m_origin;
    QTextDocument m_doc;
};

// Reports an enabled effect with an opacity of exactly 0; a widget that is merely faint still
// counts as visible.
bool transparent(const QWidget *w) {
    if (const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(w->graphicsEffect()))
        return effect->isEnabled() && effect->opacity() == 0.0;
    return false;
}

// Hidden or fully transparent widgets are left out with everything below them. The search stops at
// a text widget, so the inner widgets of an editor are not collected a second time.
void collectTexts(const QWidget *w, QList<const QWidget *> &out) {
    if (w->isHidden() || transparent(w))
        return;
    if (TextRO::of(w)) {
        out.append(w);
        return;
    }
    for (const QObject *child : w->children())
        if (const auto *cw = qobject_cast<const QWidget *>(child); cw && !cw->isWindow())
            collectTexts(cw, out);
}

// Searches depth first in the order of children(), which need not be the order on screen.
const QWidget *firstTextIn(const QWidget *w) {
    if (TextRO::of(w))
        return w;
    for (const QObject *child : w->children())
        if (const auto *cw = qobject_cast<const QWidget *>(child); cw && !cw->isWindow())
            if (const QWidget *found = firstTextIn(cw))
                return found;
    return nullptr;
}

// Groups the text's boxes into visual lines, finds the offset at which each line begins and cuts
// the text there. Widgets without a place, with blank text or without boxes add nothing.
void linesOf(const QWidget *w, const QWidget *root, QList<ProbedTextLine> &out) {
    const std::unique_ptr<TextRO> text = TextRO::of(w);
    if (!text || !laidOut(w) || text->plainText().trimmed().isEmpty())
        return;
    // A label made up of icon glyphs is a picture and not a line of text.
    if (qobject_cast<const QLabel *>(w) && isIconGlyphText(text->plainText()))
        return;
    const QList<QRectF> boxes = text->boxes(0, int(text->plainText().size()));
    if (boxes.isEmpty())
        return;
    QList<QRectF> lines;
    for (const QRectF &box : boxes) {
        // Boxes whose tops differ by less than half a pixel belong to one line: 20.0 and 20.3 are
        // united, 20 and 38 stay apart.
        auto it = std::find_if(lines.begin(), lines.end(), [&](const QRectF &l) { return std::abs(l.top() - box.top()) < 0.5; });
        if (it != lines.end())
            *it = it->united(box);
        else
            lines.append(box);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const QRectF &a, const QRectF &b) { return a.top() < b.top(); });
    const QString &all = text->plainText();
    QList<int> starts;
    // Probes half a pixel inside the line's left edge at mid-height. For "hello world" wrapped
    // after the space the starts are 0 and 6, so the pieces are "hello " and "world".
    for (qsizetype i = 0; i < lines.size(); ++i)
        starts.append(i == 0 ? 0 : text->offsetAt(QPointF(lines[i].left() + 0.5, lines[i].center().y())));
    const QPointF shift = QPointF(w->mapTo(root, QPoint(0, 0)));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int start = std::clamp(starts[i], 0, int(all.size()));
        int end = i + 1 < lines.size() ? std::clamp(starts[i + 1], 0, int(all.size())) : int(all.size());
        // Hit tests could give starts out of order; this keeps the length from going negative, and
        // the empty piece is dropped below.
        end = std::max(end, start);
        QString piece = all.mid(start, end - start);
        piece.remove(QLatin1Char('\n'));
        piece.remove(QChar(QChar::ParagraphSeparator));
        if (piece.trimmed().isEmpty())
            continue;
        out.append(ProbedTextLine{piece, lines[i].translated(shift), text->fontSize()});
    }
}

OffscreenLayoutProbe probe(const QWidget *root) {
    OffscreenLayoutProbe result;
    collectInto(root, root, result.blockRects);
    // First lines: for every block view found.
    std::function<void(const QWidget *)> visit = [&](const QWidget *w) {
        const QString name = w->objectName();
        if (w != root && name.startsWith(kBlockPrefix) && laidOut(w)) {
            const QString id = name.mid(kBlockPrefix.size());
            const QRectF block = rectIn(w, root);
            // The search goes through nested blocks, so an outer block whose first text lies in an
            // inner one gets the same first line as the inner block.
            const QWidget *text = firstTextIn(w);
            std::unique_ptr<TextRO> ro = text && laidOut(text) ? TextRO::of(text) : nullptr;
            if (!ro) {
                // Without measurable text the first line is a strip of no width along the block's
                // left edge, as high as the block.
                result.firstLineRects.insert(id, QRectF(block.topLeft(), QSizeF(0, block.height())));
            } else {
                // The first character's box gives the horizontal start, and caretAtStart() gives
                // top and height even for empty text.
                const QList<QRectF> first = ro->plainText().isEmpty() ? QList<QRectF>() : ro->boxes(0, 1);
                const double x = first.isEmpty() ? 0.0 : first.first().left();
                const auto [top, height] = ro->caretAtStart();
                const QPointF at = QPointF(text->mapTo(root, QPoint(0, 0))) + QPointF(x, top);
                result.firstLineRects.insert(id, QRectF(at, QSizeF(0, height)));
            }
        }
        for (const QObject *child : w->children())
            if (const auto *cw = qobject_cast<const QWidget *>(child); cw && !cw->isWindow())
                visit(cw);
    };
    visit(root);
    QList<const QWidget *> texts;
    collectTexts(root, texts);
    // Lines are sorted from top to bottom within one widget; across widgets they follow the tree
    // order.
    for (const QWidget *t : texts)
        linesOf(t, root, result.lines);
    return result;
}

// Lays the view out in a root that is never shown on screen, measures, and tears it down.
OffscreenLayoutProbe measureOffscreen(std::unique_ptr<QWidget> view, QSize size, double) {
    QWidget host;
    // Lets show() polish the widgets and run their layouts as for a real window, while nothing
    // appears on screen.
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    host.setPalette(palette);
    // Direction and locale are fixed, as the white background is, so that the user's own settings
    // do not move the result through inheritance.
    host.setLayoutDirection(Qt::LeftToRight);
    host.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    host.resize(size);
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    // addWidget() makes the host the parent, so the view is destroyed with the host on return. The
    // result holds rectangles and strings and no widget pointers.
    QWidget *measured = view.release();
    measured->setMaximumSize(size);
    // The alignment keeps the view from being stretched to the host's size. Centring does not
    // affect the numbers, because probe() measures relative to the view itself.
    layout->addWidget(measured, 0, Qt::AlignTop | Qt::AlignHCenter);
    host.show();
    layout->activate();
    // Nested layouts post their requests instead of running at once; flushing them settles the
    // inner sizes before probe() reads them. The null receiver means that pending layout requests
    // of other widgets in this thread are handled too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    OffscreenLayoutProbe result = probe(measured);
    host.hide();
    return result;
}

} // namespace

// True for text with at least one private use character and otherwise just spaces, tabs or line
// breaks. An empty string gives false, and so does an icon followed by a letter.
bool isIconGlyphText(const QString &text) {
    bool any = false;
    // UTF-32 joins surrogate pairs, so the private use planes from U+F0000 up can be tested as
    // single values.
    for (const char32_t c : text.toUcs4()) {
        if (c == U' ' || c == U'\n' || c == U'\t')
            continue;
        const bool privateUse = (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
        if (!privateUse)
            return false;
        any = true;
    }
    return any;
}

BlockRectMap collectBlockRectsFromMounted(const QWidget *root) {
    BlockRectMap out;
    // An empty map therefore has two meanings: the tree is not on screen yet, or it holds no
    // blocks.
    if (!root || !root->isVisible() || !laidOut(root))
        return out;
    collectInto(root, root, out);
    return out;
}

// Unlike collectBlockRectsFromMounted() this does not ask whether the root is visible; the caller
// must have laid it out. A null root gives an empty result.
OffscreenLayoutProbe probeLaidOutTree(const QWidget *root) { return root ? probe(root) : OffscreenLayoutProbe(); }

// Takes ownership of the view and destroys it before finishing. There is no waiting point inside,
// so the measurement runs in one go and has to happen on the GUI thread.
QCoro::Task<BlockRectMap> measureBlockRectsOffscreen(std::unique_ptr<QWidget> view, QSize size, double pixelRatio) {
    if (!view)
        co_return BlockRectMap();
    co_return measureOffscreen(std::move(view), size, pixelRatio).blockRects;
}

QCoro::Task<OffscreenLayoutProbe> measureLayoutOffscreen(std::unique_ptr<QWidget> view, QSize size, double pixelRatio) {
    if (!view)
        co_return OffscreenLayoutProbe();
    co_return measureOffscreen(std::move(view), size, pixelRatio);
}

} // namespace zd
