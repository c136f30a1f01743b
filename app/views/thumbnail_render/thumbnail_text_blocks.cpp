// Text-like blocks of the page thumbnail: paragraphs with the drop cap, headings, list and
// task items, quotes, code, dividers, raw blocks, images, captions, the placeholders, and the
// rich text built from a block's text and its inline spans.
#include "views/thumbnail_render/thumbnail_renderer_impl.h"

#include "core/typography/body_font.h"
#include "core/typography/editor_typography.h"
#include "folivane/layout/quote_width.h"
#include "export/theme/export_theme.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// The character a text holds where an inline formula sits. richPieces swaps a formula in only
// where it finds this exact character at the span's start.
constexpr char16_t kThumbObjectChar = 0xFFFC;
// Most span entries one text reads; the rest of a damaged list is ignored.
constexpr int kThumbMaxSpans = 20000;

// A heading on ruled paper: its first baseline one rule unit below a body line's, with a
// band of paper behind the top of the block that hides the rows there.
class ThumbRuledHeading final : public ThumbBox {
public:
    // The text is owned here. firstBaseline is measured from the top of the block, and heading()
    // passes it as one rule unit plus the body baseline.
    ThumbRuledHeading(std::unique_ptr<ThumbText> text, double firstBaseline, QColor paper, ThumbAlign align)
        : m_text(std::move(text)), m_firstBaseline(firstBaseline), m_paper(std::move(paper)), m_align(align) {}

    // Takes the full width offered, so the paper band spans the column even when the text is
    // narrow. An unbounded width counts as 0, because the alignment below needs a finite number.
    QSizeF layout(double maxWidth) override {
        const double width = std::isfinite(maxWidth) ? std::max(0.0, maxWidth) : 0;
        const QSizeF t = m_text->layout(width);
        // The text is laid out first so that its own baseline can be subtracted. With a target of
        // 35 and a text baseline of 22, the text moves down 13. A text whose baseline is already
        // lower than the target stays at 0 and is never pulled above the block.
        const double top = std::max(0.0, m_firstBaseline - m_text->firstBaseline());
        double x = 0;
        if (m_align == ThumbAlign::center)
            x = (width - t.width()) / 2;
        else if (m_align == ThumbAlign::end)
            x = width - t.width();
        // paint and visitChildren both read this offset, so layout has to run before either of
        // them.
        m_offset = QPointF(x, top);
        m_size = QSizeF(width, top + t.height());
        return m_size;
    }
    void paint(QPainter &painter, const QPointF &topLeft) const override {
        // The band goes down before the text, or it would cover the glyphs. It ends at the first
        // baseline, or at the bottom of the block if that comes sooner, so rows further down stay
        // visible.
        painter.fillRect(QRectF(topLeft, QSizeF(m_size.width(), std::min(m_firstBaseline, m_size.height()))), m_paper);
        m_text->paint(painter, topLeft + m_offset);
    }
    void visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const override {
        // Reports the same offset that paint uses, so whoever walks the boxes finds the text where
        // it is drawn.
        visit(*m_text, m_offset);
    }

private:
    std::unique_ptr<ThumbText> m_text;
    double m_firstBaseline;
    QColor m_paper;
    ThumbAlign m_align;
    QPointF m_offset;
};

ThumbPaint thumbRoundedFill(QColor fill, double radius, QColor border = Qt::transparent, double borderWidth = 0) {
    // The colours and sizes are captured by value because the painter function runs later, after
    // the caller's locals are gone.
    return [fill, radius, border, borderWidth](QPainter &p, const QRectF &rect) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(rect, radius, radius);
        if (borderWidth > 0 && border.alpha() > 0) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(border, borderWidth));
            // A pen draws half its width on each side of the path, so the outline is moved in by
            // that half to stay inside the box. A border of 0.5 is inset by 0.25.
            const double h = borderWidth / 2;
            p.drawRoundedRect(rect.adjusted(h, h, -h, -h), radius, radius);
        }
    };
}

// A span position: a number cut to an integer, 0 when missing or of another kind.
qint64 thumbSpanPos(const Json &span, const char *key) {
    const std::optional<double> v = thumbNumber(span, key);
    if (!v)
        return 0;
    // The clamp comes before the cast because converting a double that qint64 cannot hold is
    // undefined. Within 1e15 a double still holds whole numbers exactly. 3.9 becomes 3 and -0.5
    // becomes 0.
    return qint64(std::clamp(std::trunc(*v), -1e15, 1e15));
}

} // namespace

// Callers pass the unscaled size, since textScale() is applied here. Scaling it beforehand would
// apply the factor twice. lineHeight is a multiple of the font size.
folivane::TextStyle ThumbnailDocumentRenderer::Impl::plainStyle(double size, const QColor &color, int weight,
                                                                double lineHeight, bool italic) const {
    folivane::TextStyle s;
    s.inherit = false;
    s.fontSize = size * r.textScale();
    s.color = color;
    s.fontWeight = weight;
    s.height = lineHeight;
    if (italic)
        s.italic = true;
    if (in.fontFamily)
        s.fontFamily = *in.fontFamily;
    return s;
}

// Falls back to 11 when there is no typeset, no size in it, or a size that is not above zero. The
// result is unscaled, so the styles built from it multiply by textScale() themselves.
double ThumbnailDocumentRenderer::Impl::lockedFontSize() const {
    return in.lockedTypeset && in.lockedTypeset->fontSize && *in.lockedTypeset->fontSize > 0 ? *in.lockedTypeset->fontSize
                                                                                                : 11.0;
}

double ThumbnailDocumentRenderer::Impl::lockedLineHeight() const { return r.bodyLineHeight(); }

// The base for paragraphs, list rows, quotes and captions, and for locked headings and locked
// code. Those callers overwrite single fields, so a change here reaches them all.
folivane::TextStyle ThumbnailDocumentRenderer::Impl::bodyStyle() const {
    folivane::TextStyle s;
    s.fontSize = r.bodyFontSize() * r.textScale();
    s.height = r.bodyLineHeight();
    s.fontWeight = 400;
    s.color = ink(0.92);
    // This branch reads lockedTypeset without a check, so lockedMode() may be true only while a
    // typeset is set.
    if (r.lockedMode()) {
        s.inherit = false;
        s.fontFamily = bodyFontFamilyFor(in.lockedTypeset->bodyFont, in.fontFamily);
        s.fontFamilyFallback = bodyFontFallbackFor(in.lockedTypeset->bodyFont, in.fontFamily);
    } else if (in.fontFamily) {
        s.fontFamily = *in.fontFamily;
    }
    return s;
}

folivane::TextStyle ThumbnailDocumentRenderer::Impl::headingStyle(int level) const {
    // Only a level 1 heading on ruled paper takes its size from the rule unit. The other levels
    // use the same ratios on ruled and plain paper.
    const double ratio = level == 1 && in.lined ? ruledH1Ratio(r.ruleUnit()) : unifiedHeadingRatio(level);
    const double size = ratio * 11;
    folivane::TextStyle s;
    s.inherit = false;
    s.fontSize = size * r.textScale();
    s.fontWeight = headingWeightValue(level);
    s.height = level == 1 ? 1.25 : level == 2 ? 1.3 : level == 3 ? 1.35 : 1.4;
    s.letterSpacing = level == 1 ? -0.02 * size : level == 2 ? -0.01 * size : 0.0;
    s.color = level == 6 ? exportSecondaryHeadingInk(in.textColor, in.paperColor) : in.textColor;
    if (in.fontFamily)
        s.fontFamily = *in.fontFamily;
    return s;
}

// Builds on bodyStyle(), so locked headings keep the body font and its fallbacks. Size, weight and
// spacing come from the three tables, one entry per level.
folivane::TextStyle ThumbnailDocumentRenderer::Impl::lockedHeadingStyle(int level) const {
    // Keeps the table index between 0 and 5 for a level outside 1 to 6.
    level = std::clamp(level, 1, 6);
    const double f = lockedFontSize();
    static constexpr double kSize[] = {2.0, 1.5, 1.25, 1.125, 1.1, 1.0};
    static constexpr int kWeight[] = {800, 700, 700, 700, 700, 600};
    static constexpr double kSpacing[] = {-0.02, -0.01, 0, 0, 0.08, 0.1};
    // With a font size of 12, level 2 gives 1.5 * 12 = 18, and its letter spacing is -0.01 * 18 =
    // -0.18.
    const double size = kSize[level - 1] * f;
    folivane::TextStyle s = bodyStyle();
    s.fontSize = size * r.textScale();
    s.fontWeight = kWeight[level - 1];
    s.letterSpacing = kSpacing[level - 1] * size;
    // On ruled paper the multiple is chosen so that a heading line is as high as a body line and
    // the text below stays on the rules. With f = 12 and a line height of 1.5, level 1 has size 24
    // and a multiple of 18 / 24 = 0.75, which is again 18.
    if (in.lined)
        s.height = f * lockedLineHeight() / size;
    else
        s.height = level == 1 ? 1.25 : level == 2 ? 1.3 : level == 3 ? 1.35 : lockedLineHeight();
    s.color = in.textColor;
    return s;
}

// Uses the same pair of fonts as bodyStyle(), so the quote treatment matches the font the text is
// set in. Outside locked mode the default policy applies.
folivane::QuotePolicy ThumbnailDocumentRenderer::Impl::quotePolicy() const {
    if (r.lockedMode())
        return quotePolicyFor(in.lockedTypeset->bodyFont, in.fontFamily);
    return folivane::QuotePolicy{};
}

// An upper bound on how many characters are worth laying out, so a huge text is cut before the
// costly layout. It is meant to be generous: width 400, size 10 and 4 lines give 168 per line and
// 4 * 168 * 2 + 64 = 1408 characters.
int ThumbnailDocumentRenderer::Impl::textBudget(std::optional<int> maxLines, double fontSize) const {
    const double width = std::max(1.0, contentWidth());
    // The lower bounds on width and size keep the division below away from zero and the count per
    // line from exploding.
    const double size = std::max(4.0, fontSize);
    // A line rarely holds more characters than a quarter of the font size each allows.
    const int perLine = int(std::ceil(width / (size * 0.25))) + 8;
    int lines = 0;
    if (maxLines) {
        lines = std::max(1, *maxLines);
    } else {
        // Without a line limit, the page height sets how many lines could show. A live render uses
        // a height of 20000 instead, which at size 10 allows 2002 lines.
        const double pageHeight = in.live ? 20000.0 : std::max(in.height, 1.0);
        lines = int(std::ceil(pageHeight / size)) + 2;
    }
    // Computed in 64 bits because lines times characters can exceed an int. The cap of 4,000,000
    // then makes the cast back fit.
    const qint64 budget = qint64(lines) * perLine * 2 + 64;
    return int(std::min<qint64>(budget, 4'000'000));
}

// Returns a style with only the fields this kind changes, so richPieces can merge overlapping
// spans. No value means the kind adds no style. That includes font_size and math_inline_new, which
// richPieces handles itself.
std::optional<folivane::TextStyle> ThumbTextDrawer::spanStyleMod(const Json &span) const {
    const QString kind = thumbTextOr(span, "kind");
    const Json &data = thumbMap(span, "data");
    folivane::TextStyle s;
    if (kind == QLatin1String("bold"))
        s.fontWeight = 700;
    else if (kind == QLatin1String("italic"))
        s.italic = true;
    else if (kind == QLatin1String("underline"))
        s.decoration = folivane::decorationUnderline;
    else if (kind == QLatin1String("strike"))
        s.decoration = folivane::decorationLineThrough;
    else if (kind == QLatin1String("code")) {
        s.fontFamily = QStringLiteral("monospace");
        s.backgroundColor = d.ink(0.08);
    } else if (kind == QLatin1String("link")) {
        s.color = computeAdaptiveLinkColor(d.in.textColor, d.in.paperColor);
        s.decoration = folivane::decorationUnderline;
    } else if (kind == QLatin1String("wiki")) {
        // A wiki link takes the link colour but sets the decoration to none explicitly, where a
        // plain link is underlined.
        s.color = computeAdaptiveLinkColor(d.in.textColor, d.in.paperColor);
        s.decoration = folivane::decorationNone;
    } else if (kind == QLatin1String("highlight")) {
        const QString color = thumbTextOr(data, "color");
        // A colour that does not parse paints the default highlight.
        s.backgroundColor = color.isEmpty() ? QColor(0xFF, 0xF5, 0x9D)
                                            : thumbParseHex(color).value_or(QColor(0xFF, 0xF5, 0x9D));
    } else if (kind == QLatin1String("text_color")) {
        // Unlike a highlight, a text colour that is missing or does not parse has no default. The
        // span is dropped and the text keeps the colour it had.
        const QString color = thumbTextOr(data, "color");
        if (color.isEmpty())
            return std::nullopt;
        const std::optional<QColor> c = thumbParseHex(color);
        if (!c)
            return std::nullopt;
        s.color = *c;
    } else {
        return std::nullopt;
    }
    return s;
}

// Cuts the text at every usable span edge, gives each stretch between two cuts one merged style,
// and emits the stretches in order. For 10 characters with bold on 2 to 6 and italic on 4 to 8,
// the cuts are 0, 2, 4, 6, 8, 10, and the stretch 4 to 6 gets both styles.
std::vector<ThumbTextPiece> ThumbTextDrawer::richPieces(const QString &fullText, const Json &spans,
                                                                        const folivane::TextStyle &base,
                                                                        std::optional<int> maxLines, double) const {
    const qint64 fullLength = fullText.size();
    // Only this much of the text is turned into pieces. Spans are still checked against the full
    // length, so one that runs past the shown part stays valid.
    const qint64 shownLength = std::min<qint64>(fullLength, d.textBudget(maxLines, base.fontSize.value_or(11)));
    std::vector<ThumbTextPiece> pieces;
    const folivane::QuotePolicy policy = d.quotePolicy();
    // Curly quotes get the typeset's quote treatment, each in a piece of its own.
    auto addRuns = [&](qint64 start, qint64 end, const folivane::TextStyle &style) {
        std::vector<folivane::TextRunSpan> runs;
        folivane::addQuoteAwareTextRun(runs, fullText, int(start), int(end), style, policy);
        for (folivane::TextRunSpan &run : runs)
            pieces.push_back({std::move(run.text), std::move(run.style), std::nullopt, {}});
    };
    // Without spans the text is one run with an empty style, and the look comes from the base
    // style given to ThumbText.
    if (!spans.is_array() || spans.empty()) {
        addRuns(0, shownLength, {});
        return pieces;
    }
    struct SpanRead {
        qint64 start, end;
        const Json *span;
    };
    // Holds pointers into the spans array, which has to stay unchanged until the styles are merged
    // below.
    std::vector<SpanRead> read;
    std::vector<qint64> cuts{0, shownLength};
    QHash<qint64, QString> formulas;
    int count = 0;
    for (const Json &span : spans) {
        if (++count > kThumbMaxSpans)
            break;
        if (!span.is_object())
            continue;
        // Missing or non-numeric positions read as 0 here, so such a span is kept rather than
        // rejected.
        const qint64 start = thumbSpanPos(span, "start");
        const qint64 end = thumbSpanPos(span, "end");
        read.push_back({start, end, &span});
        if (thumbTextOr(span, "kind") == QLatin1String("math_inline_new")) {
            // thumbSpanPos would turn 3.5 into 3, so the raw number is checked as well. A formula
            // with a fractional start is not placed.
            const auto startIt = span.find("start");
            const bool integral = startIt != span.end() && startIt->is_number() &&
                                  std::trunc(startIt->get<double>()) == startIt->get<double>();
            const QString latex = thumbTextOr(thumbMap(span, "data"), "latex");
            if (integral && start >= 0 && start < fullLength && !latex.isEmpty() &&
                fullText.at(start).unicode() == kThumbObjectChar && start < shownLength) {
                // Keyed by position, so if two formula spans start at the same character, the
                // later one in the list replaces the earlier.
                formulas.insert(start, latex);
                // Cuts on both sides of the character give it a stretch of length 1, which is what
                // the emitting loop looks for.
                cuts.push_back(start);
                cuts.push_back(std::min(start + 1, shownLength));
            }
        }
        // A reversed or out of range span adds no cuts, but it can still style stretches that
        // other cuts place wholly inside it. A valid span ending past the shown text adds only its
        // start and is covered up to shownLength, which is already a cut.
        if (start >= 0 && start <= end && end <= fullLength) {
            if (start <= shownLength)
                cuts.push_back(start);
            if (end <= shownLength)
                cuts.push_back(end);
        }
    }
    // Neighbouring cuts become the pieces, so they must be in order, and duplicates would give
    // empty pieces. The binary search below needs the order too.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const size_t pieceCount = cuts.size() > 0 ? cuts.size() - 1 : 0;
    std::vector<folivane::TextStyle> styles(pieceCount);
    const double baseSize = base.fontSize.value_or(14);
    for (const SpanRead &s : read) {
        // The pieces the span covers whole: start ≤ piece start and end ≥ piece end.
        const auto first = std::lower_bound(cuts.begin(), cuts.end(), s.start);
        // Index of the first cut at or after the span's start. In the example above, bold from 2
        // to 6 starts at index 1, takes the pieces ending at 4 and 6, and stops at the one ending
        // at 8.
        const size_t from = size_t(first - cuts.begin());
        const std::optional<folivane::TextStyle> mod = spanStyleMod(*s.span);
        const bool fontSize = thumbTextOr(*s.span, "kind") == QLatin1String("font_size");
        const std::optional<double> scale = fontSize ? thumbNumber(thumbMap(*s.span, "data"), "scale") : std::nullopt;
        if (!mod && !(scale && *scale > 0))
            continue;
        for (size_t i = from; i < pieceCount && cuts[i + 1] <= s.end; ++i) {
            // Spans are merged in list order, each on top of what earlier ones left in the piece.
            if (mod)
                styles[i] = styles[i].merge(*mod);
            // Scales multiply when spans overlap: on a base of 10, a scale of 1.5 gives 15 and a
            // further scale of 2 gives 30.
            if (scale && *scale > 0)
                styles[i].fontSize = styles[i].fontSize.value_or(baseSize) * *scale;
        }
    }
    for (size_t i = 0; i < pieceCount; ++i) {
        const qint64 a = cuts[i], b = cuts[i + 1];
        if (b <= a)
            continue;
        if (b - a == 1 && formulas.contains(a)) {
            // The piece starts with an empty image and size. It stays that way when there is no
            // formula source or the source returns nothing, so the character keeps its place in
            // the text.
            ThumbTextPiece piece{QString(QChar(kThumbObjectChar)), styles[i], QImage(), QSizeF()};
            // The formula is requested in the colour and size of the text around it, including
            // what the spans changed, so both styles are merged first.
            const folivane::TextStyle merged = base.merge(styles[i]);
            if (d.in.formulas) {
                if (const std::optional<ThumbnailFormula> f =
                        d.in.formulas->formula(formulas.value(a), false, merged.color.value_or(d.in.textColor),
                                             merged.fontSize.value_or(11))) {
                    piece.inlineImage = f->image;
                    piece.inlineSize = f->size;
                }
            }
            pieces.push_back(std::move(piece));
            continue;
        }
        addRuns(a, b, styles[i]);
    }
    return pieces;
}

ThumbBoxPtr ThumbTextDrawer::richText(const QString &text, const Json &spans,
                                                      const folivane::TextStyle &base, std::optional<int> maxLines,
                                                      ThumbTextOptions options) const {
    // An empty text takes no room in free mode. In locked mode it keeps one line, so an empty
    // paragraph still pushes down what follows.
    if (text.isEmpty()) {
        if (!d.r.lockedMode())
            return std::make_unique<ThumbSpace>(0, 0);
        options.keepEmptyLine = true;
        return std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{}, base, options);
    }
    options.maxLines = maxLines;
    return std::make_unique<ThumbText>(richPieces(text, spans, base, maxLines, d.contentWidth()), base, options);
}

// Free mode limits the height: four lines for a plain paragraph, eight with a drop cap. Locked
// mode shows the whole text. On the drop cap path the pieces come from the plain text and the
// spans are not read.
ThumbBoxPtr ThumbTextDrawer::paragraph(const Json &content, bool dropCap) const {
    const QString text = thumbTextOr(content, "text");
    const bool locked = d.r.lockedMode();
    const folivane::TextStyle body = d.bodyStyle();
    if (!dropCap || text.isEmpty())
        return richText(text, content.contains("spans") ? content["spans"] : Json(), body,
                        locked ? std::nullopt : std::optional<int>(4));
    // A length in QChars, since the first glyph can take more than one. left() and mid() split at
    // it, so nothing is lost or repeated.
    const int first = thumbnailFirstGlyphLen(text);
    const int budget = d.textBudget(locked ? std::nullopt : std::optional<int>(8), body.fontSize.value_or(11));
    folivane::TextStyle capStyle;
    capStyle.fontSize = 24 * d.r.textScale();
    capStyle.fontWeight = 700;
    capStyle.height = 1.0;
    std::vector<ThumbTextPiece> pieces;
    pieces.push_back({text.left(first), capStyle, std::nullopt, {}});
    if (text.size() > first)
        pieces.push_back({text.mid(first, budget), {}, std::nullopt, {}});
    ThumbTextOptions options;
    options.maxLines = locked ? std::nullopt : std::optional<int>(8);
    options.ellipsis = !locked;
    return std::make_unique<ThumbText>(std::move(pieces), body, options);
}

// Locked headings have no line limit and free ones have two. Only a free heading on ruled paper
// needs ThumbRuledHeading to put its baseline on a rule.
ThumbBoxPtr ThumbTextDrawer::heading(const Json &content, int level) const {
    const QString text = thumbTextOr(content, "text");
    const Json spans = content.contains("spans") ? content["spans"] : Json();
    if (d.r.lockedMode())
        return richText(text, spans, d.lockedHeadingStyle(level), std::nullopt);
    const folivane::TextStyle style = d.headingStyle(level);
    if (!d.in.lined)
        return richText(text, spans, style, 2);
    ThumbTextOptions options;
    options.maxLines = 2;
    // Shrunk to its own width, the text leaves room that ThumbRuledHeading can use to centre or
    // end-align it. When stretched, it starts at the left and needs no such room.
    options.shrinkWrap = d.r.headerCrossAxis() != ThumbnailCrossAxis::stretch;
    auto t = std::make_unique<ThumbText>(richPieces(text, spans, style, 2, d.contentWidth()), style, options);
    const ThumbnailCrossAxis cross = d.r.headerCrossAxis();
    const ThumbAlign align = cross == ThumbnailCrossAxis::center ? ThumbAlign::center
                             : cross == ThumbnailCrossAxis::end  ? ThumbAlign::end
                                                                 : ThumbAlign::start;
    return std::make_unique<ThumbRuledHeading>(std::move(t), d.r.ruleUnit() + d.r.bodyBaseline(), d.in.paperColor, align);
}

ThumbBoxPtr ThumbTextDrawer::bulletRichRow(const QString &marker, const Json &content, int indent) const {
    const folivane::TextStyle body = d.bodyStyle();
    std::vector<ThumbRow::Cell> cells;
    cells.push_back({std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{marker, {}, std::nullopt, {}}}, body,
                                                 ThumbTextOptions{1, false, Qt::AlignLeft, true, false, false}),
                     14.0, 4.0});
    cells.push_back({richText(thumbTextOr(content, "text"), content.contains("spans") ? content["spans"] : Json(), body, 3),
                     std::nullopt, 0});
    ThumbFrame::Look look;
    // A negative indent counts as 0. Each level adds 10 to a base of 4, so indent 2 starts at 24.
    look.left = 10.0 * std::max(0, indent) + 4;
    return std::make_unique<ThumbFrame>(std::make_unique<ThumbRow>(std::move(cells)), look);
}

// The locked form has no line limit, and its markers are right-aligned, so markers of different
// widths end at the same edge beside the text.
ThumbBoxPtr ThumbTextDrawer::lockedBulletRow(const QString &marker, const Json &content, int indent) const {
    const folivane::TextStyle body = d.bodyStyle();
    std::vector<ThumbRow::Cell> cells;
    cells.push_back({std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{marker, {}, std::nullopt, {}}}, body,
                                                 ThumbTextOptions{1, false, Qt::AlignRight, true, false, false}),
                     22.0, 6.0});
    cells.push_back({richText(thumbTextOr(content, "text"), content.contains("spans") ? content["spans"] : Json(), body,
                              std::nullopt),
                     std::nullopt, 0});
    ThumbFrame::Look look;
    // Indents by whole rule units: with a unit of 20, indent 2 starts at 40.
    look.left = d.r.ruleUnit() * std::max(0, indent);
    return std::make_unique<ThumbFrame>(std::make_unique<ThumbRow>(std::move(cells)), look);
}

ThumbBoxPtr ThumbTextDrawer::quote(const Json &content) const {
    folivane::TextStyle style = d.bodyStyle();
    style.italic = true;
    style.color = d.ink(0.9);
    ThumbFrame::Look look;
    look.left = 10;
    look.right = 6;
    // Padding above the text would move its lines off the rules, so ruled paper gets none.
    look.top = look.bottom = d.in.lined ? 0 : 4;
    const QColor bar = d.ink(0.3);
    look.background = [bar](QPainter &p, const QRectF &rect) { p.fillRect(QRectF(rect.topLeft(), QSizeF(3, rect.height())), bar); };
    return std::make_unique<ThumbFrame>(
        richText(thumbTextOr(content, "text"), content.contains("spans") ? content["spans"] : Json(), style, 3), look);
}

ThumbBoxPtr ThumbTextDrawer::lockedQuote(const Json &content) const {
    folivane::TextStyle style = d.bodyStyle();
    style.color = d.ink(0.9);
    ThumbFrame::Look look;
    // The padding of 16 holds the bar, which covers 8 to 11 from the left edge and leaves 5 before
    // the text.
    look.left = look.top = look.right = look.bottom = 16;
    look.background = thumbRoundedFill(d.ink(0.035), 6);
    const QColor bar = d.ink(0.34);
    look.foreground = [bar](QPainter &p, const QRectF &rect) {
        // The bar stops 8 short of the top and bottom, so a box 60 high gets a bar of 44. The
        // maximum keeps the height from going negative in a box under 16.
        p.fillRect(QRectF(rect.left() + 8, rect.top() + 8, 3, std::max(0.0, rect.height() - 16)), bar);
    };
    return std::make_unique<ThumbFrame>(
        richText(thumbTextOr(content, "text"), content.contains("spans") ? content["spans"] : Json(), style, std::nullopt),
        look);
}

// On ruled paper the tint is blended into opaque paper so the rules do not show through the code.
// Elsewhere the translucent tint is enough.
QColor ThumbnailDocumentRenderer::Impl::codeBackground() const {
    const QColor tint = ink(0.06);
    return in.lined ? alphaBlend(tint, opaqueColor(in.paperColor)) : tint;
}

ThumbBoxPtr ThumbTextDrawer::code(const QString &text) const {
    folivane::TextStyle style = d.plainStyle(10, d.ink(0.85), 400, 1.35);
    style.fontFamily = QStringLiteral("monospace");
    ThumbFrame::Look look;
    look.left = look.right = 8;
    look.top = look.bottom = 6;
    look.background = thumbRoundedFill(d.codeBackground(), 4);
    ThumbTextOptions options;
    options.maxLines = 4;
    // The text is cut to the budget for four lines before it reaches ThumbText, using the same
    // size of 10 as the style.
    return std::make_unique<ThumbFrame>(
        std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{text.left(d.textBudget(4, 10)), {}, std::nullopt, {}}}, style,
                                    options),
        look);
}

ThumbBoxPtr ThumbTextDrawer::lockedCode(const QString &text) const {
    const double u = d.r.ruleUnit();
    folivane::TextStyle style = d.bodyStyle();
    style.fontFamily = QStringLiteral("monospace");
    // bodyStyle() may have set fallbacks that belong to the body font. They are cleared so they do
    // not go along with the monospace family.
    style.fontFamilyFallback.reset();
    style.fontSize = 0.95 * d.lockedFontSize() * d.r.textScale();
    style.height = 1.4;
    style.color = d.ink(0.85);
    ThumbFrame::Look look;
    look.left = look.right = 0.6 * u;
    // One whole rule unit above and below on ruled paper, and one and a half otherwise: 20 or 30
    // for a unit of 20.
    look.top = look.bottom = d.in.lined ? u : 1.5 * u;
    look.background = thumbRoundedFill(d.codeBackground(), 10);
    const QColor border = d.ink(0.12);
    look.foreground = [border](QPainter &p, const QRectF &rect) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(border, 1));
        // The foreground must not be filled, or it would hide the code beneath the border.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    };
    ThumbTextOptions options;
    // An empty code block still shows one line instead of shrinking to its padding.
    options.keepEmptyLine = true;
    return std::make_unique<ThumbFrame>(
        std::make_unique<ThumbText>(
            std::vector<ThumbTextPiece>{{text.left(d.textBudget(std::nullopt, 0.95 * d.lockedFontSize())), {}, std::nullopt, {}}},
            style, options),
        look);
}

ThumbBoxPtr ThumbTextDrawer::hr() const {
    const QColor line = d.ink(0.15);
    // The box is 9 high with a line of 1 placed 4 down, which leaves 4 on each side.
    return std::make_unique<ThumbPicture>(std::nullopt, 9.0, [line](QPainter &p, const QRectF &rect) {
        p.fillRect(QRectF(rect.left(), rect.top() + 4, rect.width(), 1), line);
    });
}

ThumbBoxPtr ThumbTextDrawer::lockedHr() const {
    const QColor line = d.ink(0.15);
    // Whole rule units keep the blocks after the divider in step with the rules. Plain paper gets
    // two, so a unit of 20 makes a box 40 high with the line from 19.5 to 20.5.
    const double h = (d.in.lined ? 1 : 2) * d.r.ruleUnit();
    return std::make_unique<ThumbPicture>(std::nullopt, h, [line](QPainter &p, const QRectF &rect) {
        p.fillRect(QRectF(rect.left(), rect.center().y() - 0.5, rect.width(), 1), line);
    });
}

ThumbBoxPtr ThumbTextDrawer::raw(const Json &content) const {
    std::optional<QString> text = thumbText(content, "raw");
    // The "text" entry is consulted only when the lookup of "raw" gives nothing.
    if (!text)
        text = thumbText(content, "text");
    const QString shown = text.value_or(QString()).left(d.textBudget(4, 9.5));
    // A block whose shown part is only white space takes no room, not even the frame's padding.
    if (shown.trimmed().isEmpty())
        return std::make_unique<ThumbSpace>(0, 0);
    folivane::TextStyle style = d.plainStyle(9.5, d.ink(0.78), 400, 1.35);
    style.fontFamily = QStringLiteral("monospace");
    ThumbFrame::Look look;
    look.left = look.right = 8;
    look.top = look.bottom = 6;
    const QColor fill = d.ink(0.05), bar = d.ink(0.25);
    look.background = [fill, bar](QPainter &p, const QRectF &rect) {
        QPainterPath path;
        path.addRoundedRect(rect, 4, 4);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(path, fill);
        p.save();
        // The clip makes the straight bar follow the rounded left corners. save and restore limit
        // it to the bar, so the text drawn later is not clipped by it.
        p.setClipPath(path);
        p.fillRect(QRectF(rect.topLeft(), QSizeF(1.5, rect.height())), bar);
        p.restore();
    };
    ThumbTextOptions options;
    options.maxLines = 4;
    return std::make_unique<ThumbFrame>(
        std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{shown, {}, std::nullopt, {}}}, style, options), look);
}

ThumbBoxPtr ThumbnailDocumentRenderer::Impl::image(const Json &content,
                                                   const std::optional<QString> &resourceIdOverride) const {
    // An override wins over the block's own id even when it is empty, and an empty id then gives a
    // box of no size.
    const std::optional<QString> id = resourceIdOverride ? resourceIdOverride : thumbText(content, "resource_id");
    if (!id || id->isEmpty())
        return std::make_unique<ThumbSpace>(0, 0);
    const auto found = in.images.constFind(*id);
    // An id with no picture, or with a null one, shows the labelled placeholder, so the reader
    // still sees that an image belongs here.
    if (found == in.images.constEnd() || found->isNull())
        return placeholder(S::current().thumbnail_render_image_placeholder());
    // A QImage copy shares its pixels, so this is cheap, and it keeps them alive for the paint
    // function that runs later.
    const QImage picture = *found;
    auto paintRounded = [picture](bool cover) {
        return [picture, cover](QPainter &p, const QRectF &rect) {
            QPainterPath clip;
            clip.addRoundedRect(rect, 4, 4);
            // Intersecting keeps any clip already on the painter. Replacing it would let the
            // picture draw outside the area the caller allowed.
            p.setClipPath(clip, Qt::IntersectClip);
            if (cover)
                thumbPaintCover(p, picture, rect);
            else
                thumbPaintContain(p, picture, rect);
        };
    };
    if (in.live) {
        const QSizeF size = picture.deviceIndependentSize();
        // A picture of 800 by 400 gives 2.0. A height under 1 counts as square, which avoids
        // dividing by zero.
        const double aspect = size.height() < 1 ? 1.0 : size.width() / size.height();
        return std::make_unique<ThumbAspectPicture>(aspect, paintRounded(false));
    }
    // Outside a live render each picture gets a fixed height of 120 and fills the box, while the
    // live branch fits the whole picture at its own aspect ratio.
    return std::make_unique<ThumbPicture>(std::nullopt, 120.0, paintRounded(true));
}

ThumbBoxPtr ThumbTextDrawer::caption(const Json &content) const {
    folivane::TextStyle style = d.bodyStyle();
    // Replaces the body size with 9.5 in both modes, so a caption does not follow the typeset's
    // font size. Locked mode lifts the two line limit.
    style.fontSize = 9.5 * d.r.textScale();
    style.italic = true;
    style.color = d.ink(0.6);
    return richText(thumbTextOr(content, "text"), content.contains("spans") ? content["spans"] : Json(), style,
                    d.r.lockedMode() ? std::nullopt : std::optional<int>(2));
}

ThumbBoxPtr ThumbnailDocumentRenderer::Impl::placeholder(const QString &text) const {
    ThumbFrame::Look look;
    look.left = look.right = 10;
    look.top = look.bottom = 12;
    look.background = thumbRoundedFill(ink(0.06), 4);
    ThumbTextOptions options;
    options.maxLines = 1;
    return std::make_unique<ThumbFrame>(
        std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{text, {}, std::nullopt, {}}}, plainStyle(11, ink(0.55), 400, 1.2),
                                    options),
        look);
}

ThumbBoxPtr ThumbTextDrawer::placeholderStrip(const QString &glyph) const {
    ThumbFrame::Look look;
    // The height is fixed, so the strip stays 22 high whatever the glyph's font measures.
    look.fixedHeight = 22;
    look.childAlign = Qt::AlignCenter;
    look.background = thumbRoundedFill(d.ink(0.05), 4, d.ink(0.12), 0.5);
    ThumbTextOptions options;
    options.maxLines = 1;
    // The frame centres its child, which only shows if the text is as narrow as its glyph. A text
    // filling the width would leave the glyph at its start.
    options.shrinkWrap = true;
    options.noWrap = true;
    return std::make_unique<ThumbFrame>(
        std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{glyph, {}, std::nullopt, {}}}, d.plainStyle(11, d.ink(0.45), 400, 1.2),
                                    options),
        look);
}

} // namespace zd
