// The text blocks of the vector PDF export: the dispatch from block kind to element, and the
// paragraphs, headings (with their outline entries), list items with bullets or numbers, tasks
// with checkboxes, block quotes and rules. Each text block is built whole first and switches to
// a form that continues line by line only when it is taller than a fresh page.
#include "export/renderers/pdf_semantic_renderer.h"

#include "export/renderers/pdf_mark_geometry.h"
#include "export/renderers/pdf_table.h"
#include "export/renderers/pdf_text_elements.h"
#include "export/typography/pdf_qt_fonts.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zd {

namespace {

constexpr double kLevelIndent = 18;
// Added to the level indent, so even items of level 0 start 8 points in.
constexpr double kItemIndent = 8;
constexpr double kOrderedColumn = 24;
constexpr double kBulletColumn = 12;
// Space kept free between a number, bullet or checkbox and the text after it.
constexpr double kMarkerGap = 4;
// Pen width of the hollow bullet shapes.
constexpr double kHollowWidth = 0.8;
const QColor kCheckDone(0x4A, 0x90, 0xD9);
const QColor kCheckOpen(0x99, 0x99, 0x99);
const QColor kQuoteBar(0xBD, 0xBD, 0xBD);
constexpr double kQuoteBarWidth = 3;
constexpr double kQuoteInset = 16;

// A marker column beside a text, placed whole: the row is as tall as the taller of the two.
class PdfBesideRow : public PdfElement {
public:
    PdfBesideRow(PdfElementRef marker, PdfElementRef body) : marker(std::move(marker)), body(std::move(body)) {}
    // The marker takes its natural width and the body exactly what is left: with 500 available and
    // a marker of 48, the body is laid out at 452. The marker must therefore be measured first.
    // Without a width limit the body chooses its own width.
    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override {
        marker->layout(ctx, PdfConstraints{0, kPdfUnbounded, 0, kPdfUnbounded});
        const double m = marker->box.width;
        // A marker wider than the space would leave the body a negative width, so at least 1 point
        // is kept.
        const double b = c.maxWidth == kPdfUnbounded ? kPdfUnbounded : std::max(1.0, c.maxWidth - m);
        body->layout(ctx, PdfConstraints{b == kPdfUnbounded ? 0 : b, b, 0, kPdfUnbounded});
        marker->box.x = marker->box.y = 0;
        body->box.x = m;
        body->box.y = 0;
        box.width = c.constrainWidth(m + body->box.width);
        // A minimum height from the constraints is respected, while both parts stay at the top.
        box.height = std::max({marker->box.height, body->box.height, c.minHeight});
    }
    void paint(PdfFlowContext &ctx) override {
        paintAt(ctx, *marker, box);
        paintAt(ctx, *body, box);
    }
    PdfElementRef marker, body;
};

// A heading: its child, and on its first painting an entry of the document outline at its
// top-left corner.
class PdfOutlineOnce : public PdfElement {
public:
    PdfOutlineOnce(PdfElementRef child, QString title, int level, QString destination)
        : child(std::move(child)), title(std::move(title)), level(level), destination(std::move(destination)) {}
    // The wrapper takes on the child's size, so it does not change the flow.
    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override {
        child->layout(ctx, c);
        child->box.x = child->box.y = 0;
        box.width = child->box.width;
        box.height = child->box.height;
    }
    void paint(PdfFlowContext &ctx) override {
        // Nothing is recorded when there is no painter or no marks to write to. The flag takes the
        // result of the call, so a false result leaves the entry to the next painting, and a true
        // one keeps a heading continued on another page from being listed again.
        if (!painted && ctx.painter && ctx.marks) painted = pdfRecordHeading(ctx, QPointF(box.x, box.y), level, title);
        paintAt(ctx, *child, box);
    }
    // Continuation is passed straight to the child, so a long heading can break over pages inside
    // the same wrapper.
    bool canContinue() const override { return child->canContinue(); }
    bool moreRemains() const override { return child->moreRemains(); }
    PdfPlace *savePlace() override { return child->savePlace(); }
    void continueAfter(const PdfPlace &record) override { child->continueAfter(record); }
    void applyPlace(const PdfPlace &record) override { child->applyPlace(record); }

    PdfElementRef child;
    QString title;
    int level;
    QString destination;
    bool painted = false;
};

// Level 0 gives 8 points and level 2 gives 44; a negative level counts as 0.
double indentOf(const ExportBlock &block) { return std::max(0, block.level) * kLevelIndent + kItemIndent; }

} // namespace

// The text element shared by paragraphs, list items, tasks and quotes. A run with links,
// highlights or inline math goes to the rich builder, others are made directly, and the same
// indent, strikethrough and opacity are handed to either path.
std::shared_ptr<PdfRichText> PdfSemanticRenderer::blockText(const ExportTextRun &run, const PdfFontSet &fonts,
                                                            const ExportTheme &theme, double size, bool span,
                                                            bool strikethrough, double firstLineIndent,
                                                            double opacity) const {
    if (hasLinks(run) || hasHighlight(run) || hasInlineMath(run)) {
        RichContentOptions options;
        options.firstLineIndent = firstLineIndent;
        options.strikethrough = strikethrough;
        options.opacity = opacity;
        return buildRichContentWithMath(run, fonts, theme, span, size, options);
    }
    TextSpanOptions spanOptions;
    spanOptions.strikethrough = strikethrough;
    PdfRichTextOptions o;
    // A negative indent would start the first line left of the text, so it is raised to 0.
    o.firstLineIndent = std::max(0.0, firstLineIndent);
    // The continuing form needs the page space to know where its lines must break.
    o.continues = span;
    o.space = m_pageSpace;
    o.opacity = opacity;
    o.defaultColor = toPdfColor(theme.colors.text);
    return std::make_shared<PdfRichText>(buildTextSpan(run, fonts, theme, size, spanOptions), std::move(o));
}

// For most text kinds this builds the whole form now and passes splittable a builder for the
// continuing form, so the second layout is prepared only when asked for.
PdfElementRef PdfSemanticRenderer::renderBlock(const ExportBlock &block, const BlockStyleMap &styles,
                                               const PdfFontSet &fonts, const OrderedMap<ResolvedResource> &resources,
                                               const ExportTheme &theme, double contentWidth) const {
    switch (block.type) {
    case ExportBlockType::paragraph: {
        PdfElementRef whole = renderParagraph(block, styles.paragraph, fonts, theme);
        // An empty paragraph is only a spacer and has no lines to continue.
        if (block.run.text.isEmpty()) return whole;
        // The continuing form shares the whole form's laid-out lines.
        if (const auto text = std::dynamic_pointer_cast<PdfRichText>(whole)) {
            const PdfPageSpaceRef space = m_pageSpace;
            return splittable(whole, [text, space] { return text->continuing(space); });
        }
        // An element that is not a rich text is built again from the block with span set. The
        // builder can outlive this call, so it copies the block, styles and theme; the fonts are
        // held by reference and must live as long.
        return splittable(whole, [this, block, styles, &fonts, theme] {
            return renderParagraph(block, styles.paragraph, fonts, theme, true);
        });
    }
    // Headings call splittable themselves, because the outline wrapper has to enclose both forms.
    case ExportBlockType::heading: return renderHeading(block, styles.headings, fonts, theme);
    case ExportBlockType::blockquote:
        // The quote, list and task cases build the same element twice with the same arguments,
        // differing only in the final span flag.
        return splittable(renderBlockquote(block, styles.quote, fonts, theme), [this, block, styles, &fonts, theme] {
            return renderBlockquote(block, styles.quote, fonts, theme, true);
        });
    case ExportBlockType::listItem:
        return splittable(renderListItem(block, fonts, theme, styles.paragraph), [this, block, styles, &fonts, theme] {
            return renderListItem(block, fonts, theme, styles.paragraph, true);
        });
    case ExportBlockType::todoItem:
        return splittable(renderTodoItem(block, fonts, theme, styles.paragraph), [this, block, styles, &fonts, theme] {
            return renderTodoItem(block, fonts, theme, styles.paragraph, true);
        });
    // Tables are not wrapped in splittable: they break between rows and bring their own test for
    // rows that are too tall.
    case ExportBlockType::table:
        return renderTable(block, styles.table, fonts, theme, styles.paragraph, contentWidth, resources);
    case ExportBlockType::hr: return renderHr(styles.hr);
    default:
        // Kinds without a styled form yet are written as their plain text.
        return renderPlainBlock(block, styles, fonts, resources, theme, contentWidth);
    }
}

PdfElementRef PdfSemanticRenderer::renderParagraph(const ExportBlock &block, const TextBlockStyle &style,
                                                   const PdfFontSet &fonts, const ExportTheme &theme, bool span) const {
    const double s = style.fontSize;
    // A blank paragraph keeps the height of one line: 18 points at size 12 with a line height of
    // 1.5.
    if (block.run.text.isEmpty()) return pdfSpacer(s * theme.baseLineHeight);
    return blockText(block.run, fonts, theme, s, span, false, style.firstLineIndent.value_or(0));
}

// A run without spans becomes bold text in the heading face directly. One with spans goes through
// buildTextSpan with the heading faces put in place of the body faces, so links or emphasis inside
// a heading still work.
PdfTextSpan PdfSemanticRenderer::buildHeadingSpan(const ExportTextRun &run, const PdfFontSet &fonts,
                                                  const ExportTheme &theme, std::optional<QColor> color, double size,
                                                  double letterSpacing, double lineHeight) {
    if (run.spans.isEmpty()) {
        PdfTextSpan root;
        // Without a colour the root is left unset, and renderHeading supplies the theme's text
        // colour as the default.
        if (color) root.style.color = *color;
        if (letterSpacing != 0) root.style.letterSpacing = letterSpacing;
        root.style.lineSpacing = pdfLineSpacingFor(fonts.headingBold, size, lineHeight);
        PdfSpanStyle style;
        style.face = fonts.headingBold;
        style.bold = true;
        style.fallbacks = fonts.fallbacks;
        style.fontSize = size;
        // The face, size and fallbacks sit on the children, while the root holds the colour,
        // letter spacing and line spacing they share.
        root.children = cjkBreakSpans(sanitize(run.text), style);
        return root;
    }
    ExportTextRun bolded = run;
    // The bold span covers the whole text, with an inclusive end, and comes before the run's own
    // spans.
    bolded.spans.prepend(ExportSpan{ExportSpanType::bold, 0, int(run.text.size()) - 1, std::nullopt});
    // Only this copy has its body faces replaced; the caller's font set stays unchanged.
    PdfFontSet headingFonts = fonts;
    headingFonts.bodyRegular = fonts.headingRegular;
    headingFonts.bodyBold = fonts.headingBold;
    TextSpanOptions options;
    options.color = color;
    options.letterSpacing = letterSpacing;
    options.lineHeight = lineHeight;
    return buildTextSpan(bolded, headingFonts, theme, size, options);
}

// Styles the heading by its level, lets it continue over pages and wraps the result for the
// outline.
PdfElementRef PdfSemanticRenderer::renderHeading(const ExportBlock &block, const HeadingBlockStyle &styles,
                                                 const PdfFontSet &fonts, const ExportTheme &theme) const {
    const int level = block.headingLevel();
    // Levels outside 2 to 6 use the style of level 1.
    const TextBlockStyle &style = styles.level(level >= 2 && level <= 6 ? level : 1);
    // Only level 6 takes a colour from its style; the others keep the theme's text colour.
    const std::optional<QColor> color =
        level == 6 && style.color.isValid() ? std::optional<QColor>(toPdfColor(style.color)) : std::nullopt;
    // The style gives letter spacing as a fraction of the font size: 0.02 at size 20 becomes 0.4
    // points.
    const double letterSpacing = style.letterSpacing.value_or(0) * style.fontSize;
    PdfRichTextOptions options;
    options.space = m_pageSpace;
    options.defaultColor = toPdfColor(theme.colors.text);
    auto whole = std::make_shared<PdfRichText>(
        buildHeadingSpan(block.run, fonts, theme, color, style.fontSize, letterSpacing, style.lineHeight), options);
    const PdfPageSpaceRef space = m_pageSpace;
    // The builder holds the whole element, so the lines it shares with the continuing form remain
    // available.
    PdfElementRef element = splittable(whole, [whole, space] { return whole->continuing(space); });
    // The wrapper lies outside the split, so one painted flag serves both forms and the heading
    // gets one outline entry whichever is drawn. The outline level is at least 1.
    return std::make_shared<PdfOutlineOnce>(element, block.run.text, std::max(1, level), block.id);
}

// A triangle pointing right in a square of side m, with its tip halfway down the right side. The
// height and the width of the box are both m.
PdfElementRef PdfSemanticRenderer::buildTriangleMarker(bool outlined, double m) {
    return std::make_shared<PdfFixedBox>(
        m,
        [outlined, m](PdfFlowContext &ctx, const QRectF &r) {
            // The paint callbacks can be called without a painter and then draw nothing.
            if (!ctx.painter) return;
            QPainterPath path;
            path.moveTo(r.x(), r.y());
            path.lineTo(r.x() + m, r.y() + m / 2);
            path.lineTo(r.x(), r.y() + m);
            path.closeSubpath();
            ctx.painter->save();
            ctx.painter->setRenderHint(QPainter::Antialiasing);
            if (outlined) ctx.painter->strokePath(path, QPen(Qt::black, kHollowWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            else ctx.painter->fillPath(path, Qt::black);
            ctx.painter->restore();
        },
        m);
}

// Builds a marker column one line pitch tall and sets the text beside it. The painting code
// captures copies of its values, since it runs after this function has returned.
PdfElementRef PdfSemanticRenderer::renderListItem(const ExportBlock &block, const PdfFontSet &fonts,
                                                  const ExportTheme &theme, const TextBlockStyle &paragraph,
                                                  bool span) const {
    const double s = paragraph.fontSize, B = theme.baseLineHeight;
    const bool ordered = block.listType() == QStringLiteral("ordered");
    // About a fifth of the line pitch: 3.78 points at size 12 with a line height of 1.5. The upper
    // limit of 8 is also what the 12 point bullet column leaves after its gap of 4.
    const double m = std::clamp(0.21 * B * s, 3.0, 8.0);
    const double indent = indentOf(block);
    const double column = ordered ? kOrderedColumn : kBulletColumn;
    const double pitch = B * s;
    // The five shapes repeat with depth: disc, circle, square, filled triangle, hollow triangle,
    // and at level 5 the disc again.
    const int shape = std::max(0, block.level) % 5;
    // An item without a number is shown as 1.
    const QString number = QString::number(block.listNumber.value_or(1)) + QLatin1Char('.');
    const QFont numberFont = pdfPointFont(pdfQtFont(fonts.bodyRegular, fonts.fallbacks, s));
    const QColor ink = toPdfColor(theme.colors.text);
    // Made once here rather than at each painting. It is null for the first three shapes, which
    // never reach the branch that uses it.
    const PdfElementRef triangle = shape >= 3 ? buildTriangleMarker(shape == 4, m) : nullptr;
    // The marker column carries the item's indent, so the text starts right after it.
    auto marker = std::make_shared<PdfFixedBox>(
        pitch,
        [=](PdfFlowContext &ctx, const QRectF &r) {
            if (!ctx.painter) return;
            QPainter &p = *ctx.painter;
            // The cell leaves out the indent at its left and the marker gap at its right, so a
            // number has 20 points and a bullet 8.
            const QRectF cell(r.x() + indent, r.y(), column - kMarkerGap, pitch);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            if (ordered) {
                p.setFont(numberFont);
                p.setPen(ink);
                // Numbers are aligned to the right, so their full stops line up between items of
                // one and two digits.
                p.drawText(cell, Qt::AlignRight | Qt::AlignVCenter, number);
            } else {
                // Centred on the first line's height, so the bullet stays beside that line when
                // the text wraps.
                const QRectF mark(cell.x(), cell.center().y() - m / 2, m, m);
                switch (shape) {
                case 0:
                    p.setPen(Qt::NoPen);
                    p.setBrush(Qt::black);
                    p.drawEllipse(mark);
                    break;
                case 1:
                    p.setPen(QPen(Qt::black, kHollowWidth));
                    p.setBrush(Qt::NoBrush);
                    // The outline is drawn half inside and half outside its path. Moving the path
                    // in by half the pen width keeps the circle the same outer size as the disc.
                    p.drawEllipse(mark.adjusted(kHollowWidth / 2, kHollowWidth / 2, -kHollowWidth / 2, -kHollowWidth / 2));
                    break;
                case 2: p.fillRect(mark, Qt::black); break;
                default:
                    // The triangle is never laid out, so its box must be set to the place of the
                    // mark before it is painted.
                    triangle->box = PdfBox{mark.x(), mark.y(), m, m};
                    triangle->paint(ctx);
                }
            }
            p.restore();
        },
        indent + column);
    auto text = blockText(block.run, fonts, theme, s, span);
    // The row that places its two parts whole cannot break, so the continuing form uses another
    // element.
    if (span) return std::make_shared<PdfMarkerBesideSpan>(marker, text, m_pageSpace);
    return std::make_shared<PdfBesideRow>(marker, text);
}

// A checkbox of side x with a blank strip of 0.15 x above it. The box is therefore 1.15 x tall
// and, with the gap before the text, x + 4 wide.
PdfElementRef PdfSemanticRenderer::buildCheckbox(bool done, double x) {
    const double top = 0.15 * x;
    return std::make_shared<PdfFixedBox>(
        top + x,
        [done, x, top](PdfFlowContext &ctx, const QRectF &r) {
            if (!ctx.painter) return;
            QPainter &p = *ctx.painter;
            const QRectF boxRect(r.x(), r.y() + top, x, x);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            if (done) {
                p.setPen(Qt::NoPen);
                p.setBrush(kCheckDone);
                p.drawRoundedRect(boxRect, 0.2 * x, 0.2 * x);
                QPainterPath tick;
                // The tick runs through three points given as fractions of the side, and its pen
                // width scales with the side too, so it keeps its shape at any font size.
                tick.moveTo(boxRect.x() + 0.2 * x, boxRect.y() + 0.55 * x);
                tick.lineTo(boxRect.x() + 0.42 * x, boxRect.y() + 0.75 * x);
                tick.lineTo(boxRect.x() + 0.8 * x, boxRect.y() + 0.3 * x);
                p.strokePath(tick, QPen(Qt::white, 0.14 * x, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            } else {
                p.setPen(QPen(kCheckOpen, 1));
                p.setBrush(Qt::NoBrush);
                // Moved in by half of the 1 point pen, so the open box has the same outer size as
                // the filled one.
                p.drawRoundedRect(boxRect.adjusted(0.5, 0.5, -0.5, -0.5), 0.2 * x, 0.2 * x);
            }
            p.restore();
        },
        x + kMarkerGap);
}

// Lays out like a list item, with a checkbox in the marker column, and draws a finished task
// struck through and at half opacity.
PdfElementRef PdfSemanticRenderer::renderTodoItem(const ExportBlock &block, const PdfFontSet &fonts,
                                                  const ExportTheme &theme, const TextBlockStyle &paragraph,
                                                  bool span) const {
    const double s = paragraph.fontSize, B = theme.baseLineHeight;
    const bool done = block.isChecked();
    const double indent = indentOf(block);
    const double pitch = B * s;
    PdfElementRef checkbox = buildCheckbox(done, 0.9 * s);
    PdfFlowContext measure;
    // Laid out once with a context used only for measuring. The column below places the checkbox
    // itself and needs its natural size beforehand.
    checkbox->layout(measure, PdfConstraints{0, kPdfUnbounded, 0, kPdfUnbounded});
    const double boxWidth = checkbox->box.width, boxHeight = checkbox->box.height;
    // Indent, then the checkbox centred in a column one line pitch tall.
    auto column = std::make_shared<PdfFixedBox>(
        pitch,
        [checkbox, indent, pitch, boxWidth, boxHeight](PdfFlowContext &ctx, const QRectF &r) {
            // Centres the checkbox on the first line. At size 12 and line height 1.5 the side is
            // 10.8, the height with its top strip 12.42 and the pitch 18, so it starts 2.79 points
            // down. The box is set at each painting because the place of the row is known only
            // then.
            checkbox->box = PdfBox{r.x() + indent, r.y() + (pitch - boxHeight) / 2, boxWidth, boxHeight};
            checkbox->paint(ctx);
        },
        indent + boxWidth);
    auto text = blockText(block.run, fonts, theme, s, span, done, 0, done ? 0.5 : 1);
    if (span) return std::make_shared<PdfMarkerBesideSpan>(column, text, m_pageSpace);
    return std::make_shared<PdfBesideRow>(column, text);
}

// The quote is its text inside a padded box with a grey bar at the left edge.
PdfElementRef PdfSemanticRenderer::renderBlockquote(const ExportBlock &block, const QuoteBlockStyle &style,
                                                    const PdfFontSet &fonts, const ExportTheme &theme,
                                                    bool span) const {
    // A style without a positive size falls back to 11 points, and one without a line height to
    // the theme's.
    const double s = style.fontSize > 0 ? style.fontSize : 11;
    const double f = style.lineHeight > 0 ? style.lineHeight : theme.baseLineHeight;
    auto text = blockText(block.run, fonts, theme, s, span);
    // A quarter of a line above and below the text: 4.8 points at size 12 with a line height of
    // 1.6.
    const double v = 0.25 * s * f;
    // The left padding holds the 3 point bar and 16 points of space, so the text starts 19 points
    // in.
    return std::make_shared<PdfInsetBox>(text, PdfPadding{kQuoteBarWidth + kQuoteInset, v, 0, v}, kQuoteBar,
                                            kQuoteBarWidth);
}

// A 1 point line across the full width with the same margin above and below: a margin of 8 makes
// the block 17 points tall. A negative margin counts as 0.
PdfElementRef PdfSemanticRenderer::renderHr(const HrBlockStyle &style) {
    const double margin = std::max(0.0, style.marginTop);
    const QColor color = toPdfColor(style.color.isValid() ? style.color : QColor(0xBD, 0xBD, 0xBD));
    return std::make_shared<PdfFixedBox>(2 * margin + 1, [margin, color](PdfFlowContext &ctx, const QRectF &r) {
        if (ctx.painter) ctx.painter->fillRect(QRectF(r.x(), r.y() + margin, r.width(), 1), color);
    });
}

} // namespace zd
