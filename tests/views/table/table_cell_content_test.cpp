// What a table cell shows: formula results, checkbox lines, styled spans with links and inline
// formulas, bare web addresses, tooltips, and where taps land.
#include "views/table/table_cell_content.h"

#include "core/editor/cell_markup.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/table_node.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextCharFormat>

#include <algorithm>

namespace zd {
namespace {

using folivane::AttributedText;
using SpanKind = CellSpanElement::Kind;

// Each string is parsed as cell markup, so the tests write bold, links and formulas as source
// text. The caller keeps the returned pointer alive while a CellContent uses the raw one.
std::shared_ptr<TableNode> tableOfMarkup(const std::vector<std::vector<QString>> &rows) {
    std::vector<TableNode::Row> cells;
    for (const auto &r : rows) {
        TableNode::Row row;
        for (const QString &m : r)
            row.push_back(cellTextToAttributed(m));
        cells.push_back(row);
    }
    return std::make_shared<TableNode>("tb", cells);
}

TEST(TableCellContent, ShownTextFormulaTooltipAndKind) {
    // Formulas count rows from 1 and include the heading row, so A2 is the cell at row 1, column
    // 0. A2:A4 holds 1, 2 and 3, giving 6, and =A2*10 gives 10.
    auto node = tableOfMarkup({{"Head", "=SUM(A2:A4)", "=hello", "`=A2`"},
                               {"1", QString(101, u'x'), QString(100, u'y'), "two\nlines"},
                               {"2", "**bold**", "see https://a.example/x", "plain"},
                               {"3", "$x^2$", "=A2*10", "[x] done"}});
    // Formula and italic are separate because they can differ: "=hello" counts as a formula but
    // has no result, so it shows its source upright.
    struct Case {
        int row, col;
        QString shown;
        bool formula, italic;
        std::optional<QString> tooltip;
        CellViewKind kind;
    };
    // The tooltip's limit lies between 100 and 101 characters, and a line break brings one at any
    // length. A formula's tooltip is its source. The code-styled "=A2" is not evaluated. Shown
    // text keeps its markup, as "**bold**" does, and a bare address is enough to make a cell one
    // of spans.
    const std::vector<Case> cases = {
        {0, 1, "6", true, true, QString("=SUM(A2:A4)"), CellViewKind::formula},
        {0, 2, "=hello", true, false, QString("=hello"), CellViewKind::formula},
        {0, 3, "=A2", false, false, std::nullopt, CellViewKind::spans},
        {1, 1, QString(101, u'x'), false, false, QString(101, u'x'), CellViewKind::plain},
        {1, 2, QString(100, u'y'), false, false, std::nullopt, CellViewKind::plain},
        {1, 3, "two\nlines", false, false, QString("two\nlines"), CellViewKind::plain},
        {2, 1, "**bold**", false, false, std::nullopt, CellViewKind::spans},
        {2, 2, "see https://a.example/x", false, false, std::nullopt, CellViewKind::spans},
        {2, 3, "plain", false, false, std::nullopt, CellViewKind::plain},
        {3, 1, "$x^2$", false, false, std::nullopt, CellViewKind::spans},
        {3, 2, "10", true, true, QString("=A2*10"), CellViewKind::formula},
    };
    for (const Case &c : cases) {
        // The inputs take a raw pointer to the node, so the shared pointer above has to outlive
        // the content built from it.
        CellContent::Inputs in;
        in.node = node.get();
        in.row = c.row;
        in.col = c.col;
        const CellContent content(in);
        const std::string at = std::to_string(c.row) + "," + std::to_string(c.col);
        EXPECT_EQ(content.shown().shown, c.shown) << at;
        EXPECT_EQ(content.shown().formula, c.formula) << at;
        EXPECT_EQ(content.italic(), c.italic) << at;
        EXPECT_EQ(content.tooltip(), c.tooltip) << at;
        EXPECT_EQ(content.kind(), c.kind) << at;
    }
}

TEST(TableCellContent, CheckboxLinesAndTheirToggle) {
    struct Case {
        QString shown;
        std::optional<bool> ticked; // none: no checkbox
        QString label;
        QString toggled;
    };
    // A mark counts at the very start of the text, followed by a space or the end: "[x]done" and "
    // [ ] x" have none, and neither does "[]". Toggling writes a lower-case x and one space after
    // the bracket, so "[ ]" becomes "[x] " and "[X] Big" becomes "[ ] Big".
    const std::vector<Case> cases = {
        {"[ ]", false, "", "[x] "},
        {"[ ] ", false, "", "[x] "},
        {"[ ] buy milk", false, "buy milk", "[x] buy milk"},
        {"[x] done", true, "done", "[ ] done"},
        {"[X]", true, "", "[ ] "},
        {"[X] Big", true, "Big", "[ ] Big"},
        {"[x]done", std::nullopt, "", ""},
        {"[]", std::nullopt, "", ""},
        {" [ ] x", std::nullopt, "", ""},
    };
    for (const Case &c : cases) {
        const auto box = cellCheckbox(c.shown);
        // Stops on a mismatch, because the lines below dereference both values once the box is
        // known to exist.
        ASSERT_EQ(box.has_value(), c.ticked.has_value()) << c.shown.toStdString();
        if (!box)
            continue;
        EXPECT_EQ(box->ticked, *c.ticked) << c.shown.toStdString();
        EXPECT_EQ(box->label, c.label) << c.shown.toStdString();
        EXPECT_EQ(cellCheckboxToggledText(*box), c.toggled) << c.shown.toStdString();
    }
    // A ticked label is struck through at 0.6 of the text colour.
    auto node = tableOfMarkup({{"[x] **done** now"}});
    // Row and column keep their defaults, which address the single cell of this table.
    CellContent::Inputs in;
    in.node = node.get();
    in.style.setForeground(QColor(10, 20, 30));
    const CellContent content(in);
    ASSERT_TRUE(content.checkbox());
    ASSERT_FALSE(content.elements().empty());
    // The drawn text leaves out both the checkbox mark and the bold markers.
    EXPECT_EQ(content.plainText(), "done now");
    for (const auto &e : content.elements()) {
        EXPECT_TRUE(e.format.fontStrikeOut());
        EXPECT_NEAR(e.format.foreground().color().alphaF(), 0.6, 0.01);
    }
    // The first element is "done". It is still bold, so the strike and the paler colour are added
    // to a span's own style and do not replace it.
    EXPECT_EQ(content.elements().front().format.fontWeight(), 700);
}

TEST(TableCellContent, SpansSplitByStyleLinkMathAndBareAddresses) {
    const QColor primary(1, 2, 200);
    QTextCharFormat base;
    base.setFontPointSize(14);
    // The two lists run in parallel: urls[i] belongs to elements[i], so they need the same length.
    // An empty url means the element is not a web link.
    struct Case {
        QString markup;
        std::vector<std::pair<SpanKind, QString>> elements;
        std::vector<QString> urls;
    };
    // An empty cell still gives one empty text element. A bare address ends before an opening
    // bracket, so "(1) now" goes back to plain text. An address inside bold text stays one element
    // without a link. A superscript is raised unless it is also a link, which makes it ordinary
    // text.
    const std::vector<Case> cases = {
        {"", {{SpanKind::text, ""}}, {""}},
        {"a **b** c", {{SpanKind::text, "a "}, {SpanKind::text, "b"}, {SpanKind::text, " c"}}, {"", "", ""}},
        {"go https://x.example/p(1) now", {{SpanKind::text, "go "}, {SpanKind::text, "https://x.example/p"}, {SpanKind::text, "(1) now"}},
         {"", "https://x.example/p", ""}},
        {"**https://bold.example**", {{SpanKind::text, "https://bold.example"}}, {""}},
        {"[site](https://s.example)", {{SpanKind::text, "site"}}, {"https://s.example"}},
        {"x<sup>2</sup>", {{SpanKind::text, "x"}, {SpanKind::raised, "2"}}, {"", ""}},
        {"H<sub>2</sub>O", {{SpanKind::text, "H"}, {SpanKind::lowered, "2"}, {SpanKind::text, "O"}}, {"", "", ""}},
        {"<sup>[n](https://n.example)</sup>", {{SpanKind::text, "n"}}, {"https://n.example"}},
        {"a $x^2$ b", {{SpanKind::text, "a "}, {SpanKind::math, "x^2"}, {SpanKind::text, " b"}}, {"", "", ""}},
    };
    for (const Case &c : cases) {
        // Follows the path from markup to attributed text to display text to spans, so a wrong
        // element can come from any of these steps.
        const auto els = buildCellSpans(displayTextOfCell(cellTextToAttributed(c.markup)), base, primary);
        // The loop indexes the expected lists by the actual size, so a difference in count has to
        // end the test here.
        ASSERT_EQ(els.size(), c.elements.size()) << c.markup.toStdString();
        for (size_t i = 0; i < els.size(); ++i) {
            EXPECT_EQ(els[i].kind, c.elements[i].first) << c.markup.toStdString() << " #" << i;
            EXPECT_EQ(els[i].text, c.elements[i].second) << c.markup.toStdString() << " #" << i;
            EXPECT_EQ(els[i].url, c.urls[i]) << c.markup.toStdString() << " #" << i;
            if (!els[i].url.isEmpty()) {
                EXPECT_EQ(els[i].format.foreground().color(), primary);
            }
        }
    }
    // A linked superscript is a link at 0.65 size, not raised.
    const auto sup = buildCellSpans(displayTextOfCell(cellTextToAttributed("<sup>[n](https://n.example)</sup>")), base, primary);
    // From the base size of 14 this comes to 9.1 points.
    EXPECT_NEAR(sup.front().format.fontPointSize(), 14 * 0.65, 1e-9);
    // A wiki link carries its target.
    const auto wiki = buildCellSpans(displayTextOfCell(cellTextToAttributed("[[Other note|shown]]")), base, primary);
    ASSERT_EQ(wiki.size(), 1u);
    // The part before the bar is the target. It travels in a field of its own and leaves url
    // empty, so code handling taps has to look at both.
    EXPECT_EQ(wiki.front().wikiTarget, "Other note");
    EXPECT_TRUE(wiki.front().url.isEmpty());
}

TEST(TableCellContent, InlineFormulaFallsBackToItsSourceAndTapsFindLinks) {
    // Row 0 holds a formula with an unclosed brace, and row 1 a link followed by plain text. The
    // doubled backslash is C++ escaping for a single one in the cell.
    auto node = tableOfMarkup({{"a $\\bad{$ b"}, {"[site](https://s.example) tail"}});
    CellContent::Inputs in;
    in.node = node.get();
    in.style.setForeground(Qt::black);
    // The typesetter answers with a value whose image is null. That counts as a failure, and the
    // cell falls back to the formula's source with its dollar signs.
    in.typeset = [](const QString &, const QColor &, qreal) { return std::optional<CellMathImage>(CellMathImage{}); };
    const CellContent failed(in);
    EXPECT_TRUE(failed.plainText().contains("$\\bad{$")) << failed.plainText().toStdString();

    // The same inputs are reused with a typesetter that gives a solid black image 30 pixels wide.
    // The content built earlier has already been checked by now.
    in.typeset = [](const QString &, const QColor &, qreal) {
        QImage img(30, 12, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        return std::optional<CellMathImage>(CellMathImage{img, 10});
    };
    const CellContent typeset(in);
    EXPECT_FALSE(typeset.plainText().contains("bad")) << "the typeset image stands in for the source";
    QImage canvas(200, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        // The painter has a block of its own so that it has finished with the canvas before the
        // pixels are read.
        QPainter p(&canvas);
        typeset.paint(p, QRectF(0, 0, 200, 40));
    }
    // Counts dark pixels along y = 20, the middle of the 40-pixel box. The image can give about 30
    // of them, and asking for 25 leaves room for its edges.
    int dark = 0;
    for (int x = 0; x < 200; ++x)
        dark += qGray(canvas.pixel(x, 20)) < 40;
    EXPECT_GE(dark, 25) << "the formula image is drawn";

    CellContent::Inputs linkIn;
    linkIn.node = node.get();
    linkIn.row = 1;
    const CellContent link(linkIn);
    const QRectF box(0, 0, 300, 30);
    // x = 6 at mid-height falls on "site" at the start of the line, while x = 280 lies past the
    // end of the short text, where no element is reported.
    const auto onLink = link.hitTest(box, QPointF(6, 15));
    ASSERT_NE(onLink.element, nullptr);
    EXPECT_EQ(onLink.element->url, "https://s.example");
    EXPECT_EQ(link.hitTest(box, QPointF(280, 15)).element, nullptr);
}

TEST(TableCellContent, HeroTagAndCheckboxHit) {
    // The tag joins its four arguments in order with underscores.
    EXPECT_EQ(heroTagOfCellImage("n1", 3, 0, "img.png"), "tableCellImg_n1_3_0_img.png");
    auto node = tableOfMarkup({{"[ ] task"}});
    // An iconX of -1 marks the right-aligned case, where just the empty left end is probed. In the
    // left-aligned case x = 5 must hit the checkbox and x = 290 must not.
    for (auto [align, iconX] : std::vector<std::pair<CellAlign, double>>{{CellAlign::left, 5}, {CellAlign::right, -1}}) {
        CellContent::Inputs in;
        in.node = node.get();
        in.align = align;
        const CellContent c(in);
        const QRectF box(0, 0, 300, 30);
        if (iconX >= 0) {
            EXPECT_TRUE(c.hitTest(box, QPointF(iconX, 15)).checkbox);
            EXPECT_FALSE(c.hitTest(box, QPointF(290, 15)).checkbox);
        } else {
            EXPECT_FALSE(c.hitTest(box, QPointF(5, 15)).checkbox) << "a right-aligned line starts at the right";
        }
    }
}

// Plain and formula cells paint exactly what the painter draws for their text in the box the
// content places it in, on the first paint and on every paint after it, and a cell whose text
// changed shows its new text.
TEST(TableCellContent, PlainTextPaintsAsThePainterDrawsIt) {
    QFont font;
    font.setPointSize(14);
    QTextCharFormat style;
    style.setFont(font);
    // The fractional corner makes a difference in rounding between the cell's painting and the
    // reference show up in the pixels.
    const QRectF box(10.25, 6.5, 120, 60);
    auto reference = [&](const QString &text, CellAlign align, bool formula) {
        QImage image(160, 90, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont f = font;
        f.setItalic(formula);
        const QFontMetricsF fm(f);
        p.setFont(f);
        p.setPen(Qt::black);
        if (formula) {
            const QSizeF natural(fm.horizontalAdvance(text), fm.height());
            // A formula stays on one line and shrinks to fit, but the 1.0 keeps it from growing. A
            // natural width of 240 in this 120-wide box gives 0.5, if the height asks for no less.
            const double scale = std::min({1.0, box.width() / natural.width(), box.height() / natural.height()});
            const QSizeF shown = natural * scale;
            double x = box.left();
            if (align == CellAlign::center)
                x = box.left() + (box.width() - shown.width()) / 2;
            else if (align == CellAlign::right)
                x = box.right() - shown.width();
            // Moving comes before scaling, so the offset stays in image pixels and just the text
            // is scaled.
            p.translate(x, box.center().y() - shown.height() / 2);
            p.scale(shown.width() / natural.width(), shown.width() / natural.width());
            // Drawing at a point places the baseline there, so the ascent is added to put the top
            // of the text at the origin.
            p.drawText(QPointF(0, fm.ascent()), text);
        } else {
            // Measures the wrapped height at the box's width, with 1e6 as a height that sets no
            // practical limit. The block is then centred vertically. Wrapping anywhere lets a word
            // longer than the line break inside.
            const double h = fm.boundingRect(QRectF(0, 0, box.width(), 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, text).height();
            const Qt::Alignment horizontal =
                align == CellAlign::left ? Qt::AlignLeft : align == CellAlign::center ? Qt::AlignHCenter : Qt::AlignRight;
            p.drawText(QRectF(box.left(), box.center().y() - h / 2, box.width(), h),
                       int(horizontal | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere), text);
        }
        return image;
    };
    // The first field is the text of A1, which the formulas add to the 20 in A2: 10 + 20 = 30, and
    // 123456789012 + 20 = 123456789032.
    struct Case {
        QString first;
        QString markup;
        QString shown;
        CellAlign align;
    };
    // "12" and "13" follow each other with the same neighbour and alignment, so a drawing carried
    // over from the first would fail the second. The others cover each alignment, wrapping between
    // and inside words, a line break and formula results.
    const std::vector<Case> cases = {
        {"10", "12", "12", CellAlign::left},
        {"10", "13", "13", CellAlign::left},
        {"10", "middle", "middle", CellAlign::center},
        {"10", "to the right", "to the right", CellAlign::right},
        {"10", "a longer text that wraps over lines", "a longer text that wraps over lines", CellAlign::left},
        {"10", "Supercalifragilisticexpialidocious", "Supercalifragilisticexpialidocious", CellAlign::center},
        {"10", "two\nlines", "two\nlines", CellAlign::right},
        {"10", "=SUM(A1:A2)", "30", CellAlign::left},
        {"123456789012", "=SUM(A1:A2)", "123456789032", CellAlign::right},
    };
    for (const Case &c : cases) {
        auto node = tableOfMarkup({{c.first, c.markup}, {"20", "x"}});
        CellContent::Inputs in;
        in.node = node.get();
        in.row = 0;
        in.col = 1;
        in.style = style;
        in.style.setForeground(Qt::black);
        in.align = c.align;
        const CellContent content(in);
        // Checked before any pixels, so that a picture mismatch further down is about drawing and
        // not about the wrong text.
        ASSERT_EQ(content.shown().shown, c.shown) << c.markup.toStdString();
        const QImage expected = reference(c.shown, c.align, content.shown().formula);
        // The same content paints twice, each time on a fresh canvas, so a second paint that
        // differs from the first is caught.
        for (int paint = 0; paint < 2; ++paint) {
            QImage image(160, 90, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            content.paint(p, box);
            // Painting has to be ended before the image is compared, since the painter is still
            // active on it until then.
            p.end();
            EXPECT_EQ(image, expected) << c.markup.toStdString() << " paint " << paint;
        }
    }
}

} // namespace
} // namespace zd
