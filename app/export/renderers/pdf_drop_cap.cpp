// A paragraph of the vector PDF export opened by a drop cap: the first letter (with up to three
// opening marks before it) set large in the bold body face, two or three lines of text beside
// it, the rest of the paragraph at full width below. How much text stands beside the cap is
// estimated from the fonts' advance widths.
#include "export/renderers/pdf_drop_cap.h"

#include "core/typography/drop_cap_layout.h"
#include "export/renderers/pdf_semantic_renderer.h"
#include "export/renderers/pdf_text_elements.h"
#include "export/typography/pdf_font_metrics.h"
#include "export/typography/pdf_qt_fonts.h"
#include "export/typography/pdf_sfnt.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace zd {

namespace {

constexpr int kMostLines = 3;
// The cap height of a Latin capital as a fraction of the font size. Together with the body size it
// decides how large the cap must be to span its lines.
constexpr double kLatinCapHeight = 0.7;
constexpr double kCjkAscent = 0.88;
constexpr double kCapGap = 0.3;
// In multiples of the body font size: at 12 points, at least 36 points must remain beside the cap,
// otherwise the paragraph is set without one.
constexpr double kLeastBeside = 3;
// Lines are filled to 97 % of the width only, 194 of 200 points, because summed advances are an
// estimate and the real text layout may come out slightly wider.
constexpr double kFill = 0.97;

// Ideographs, kana, Hangul and fullwidth forms. They count as a full em when no font has them, and
// a line may break before or after them without a space.
bool isWide(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

struct CodePoints {
    std::vector<char32_t> cps;
    std::vector<int> offsets;  // UTF-16 offset of each, plus the text's length at the end
};

// An unpaired surrogate is kept as a code point of its own, so the offsets cover every UTF-16
// unit. The extra last offset lets the line breaker ask for the position after any code point, the
// last included.
CodePoints codePoints(const QString &text) {
    CodePoints out;
    const int n = int(text.size());
    for (int i = 0; i < n;) {
        out.offsets.push_back(i);
        if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            out.cps.push_back(QChar::surrogateToUcs4(text.at(i), text.at(i + 1)));
            i += 2;
        } else {
            out.cps.push_back(text.at(i).unicode());
            i += 1;
        }
    }
    out.offsets.push_back(n);
    return out;
}

// Cuts the units from `from` up to but not including `to` and rebases the spans. Span ends are
// inclusive: for the slice 2 to 10, a span 0..4 becomes 0..2 and a span 5..12 becomes 3..7, while
// spans wholly outside are dropped.
ExportTextRun slice(const ExportTextRun &run, int from, int to) {
    ExportTextRun out;
    out.text = run.text.mid(from, to - from);
    const int len = to - from;
    for (const ExportSpan &s : run.spans) {
        if (s.end < from || s.start >= to) continue;
        ExportSpan moved = s;
        moved.start = std::clamp(s.start - from, 0, std::max(0, len - 1));
        moved.end = std::clamp(s.end - from, 0, std::max(0, len - 1));
        out.spans.append(moved);
    }
    return out;
}

// The text beside the cap and the cap drawn over it, at least `minHeight` tall.
class PdfDropCapLead : public PdfElement {
public:
    PdfDropCapLead(PdfElementRef beside, double indent, QString cap, QFont capFont, QColor ink, double capBaseline,
                   double minHeight)
        : beside(std::move(beside)), indent(indent), cap(std::move(cap)), capFont(std::move(capFont)), ink(ink),
          capBaseline(capBaseline), minHeight(minHeight) {}
    // The text is placed to the right of the indent with the remaining width. The box is never
    // shorter than minHeight, so whatever follows starts below the cap even when the text beside
    // it is a single short line.
    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override {
        const double w = c.maxWidth == kPdfUnbounded ? kPdfUnbounded : std::max(1.0, c.maxWidth - indent);
        beside->layout(ctx, PdfConstraints{w == kPdfUnbounded ? 0 : w, w, 0, kPdfUnbounded});
        beside->box.x = indent;
        beside->box.y = 0;
        box.width = c.constrainWidth(indent + beside->box.width);
        box.height = std::max({minHeight, beside->box.height, c.minHeight});
    }
    void paint(PdfFlowContext &ctx) override {
        paintAt(ctx, *beside, box);
        if (!ctx.painter) return;
        ctx.painter->save();
        ctx.painter->setFont(capFont);
        ctx.painter->setPen(ink);
        ctx.painter->drawText(QPointF(box.x, box.y + capBaseline), cap);
        ctx.painter->restore();
    }
    PdfElementRef beside;
    double indent;
    QString cap;
    QFont capFont;
    QColor ink;
    double capBaseline, minHeight;
};

} // namespace

std::optional<PdfDropCapSplit> pdfSplitDropCap(const QString &text) {
    // The same lead as the editor's drop cap takes.
    const std::optional<DropCapSplit> split = splitDropCap(text);
    if (!split) return std::nullopt;
    return PdfDropCapSplit{split->lead, split->restStart, split->hasDescender, split->isCjk};
}

double pdfRuneAdvanceEm(char32_t codePoint, const QList<PdfFontRef> &fonts) {
    for (const PdfFontRef &font : fonts) {
        if (!font || !font->isTrueType()) continue;
        const auto parser = parserOf(font);
        if (!parser) continue;
        const uint16_t glyph = parser->glyphOf(codePoint);
        // Glyph 0 is the missing glyph, so the next font in the list is asked.
        if (glyph == 0) continue;
        if (const auto advance = parser->advanceEmOf(glyph)) return *advance;
    }
    return isWide(codePoint) ? 1.0 : 0.6;
}

int pdfDropCapBreak(const QList<PdfFontRef> &fonts, int mostLines, const QString &text, double fontSize, double width) {
    const CodePoints cp = codePoints(text);
    const int N = int(cp.cps.size());
    const double limit = kFill * width;
    int line = 1, lineStart = 0, lastBreak = -1;
    double used = 0;
    for (int k = 0; k < N; ++k) {
        const char32_t c = cp.cps[size_t(k)];
        if (c == U'\n') {
            // A line break in the text ends the last permitted line, and the returned index lies
            // behind it, so the rest doesn't open with an empty line.
            if (line >= mostLines) return cp.offsets[size_t(k + 1)];
            ++line;
            lineStart = k + 1;
            lastBreak = -1;
            used = 0;
            continue;
        }
        const bool wide = isWide(c);
        if (wide && lineStart < k) lastBreak = k;
        const double adv = pdfRuneAdvanceEm(c, fonts) * fontSize;
        // A space never starts a new line; it may hang over the limit. The first character of a
        // line is accepted however wide it is, which guarantees progress in a very narrow column.
        if (used + adv > limit && lineStart < k && c != U' ') {
            // Breaks at the last opportunity, or inside the word when the line has none. With a
            // width of 50 (limit 48.5) and 6 points per character, "aaaa bbbbb" overflows at index
            // 8 and the new line starts at index 5.
            const int newStart = lastBreak > lineStart ? lastBreak : k;
            if (line >= mostLines) return cp.offsets[size_t(newStart)];
            ++line;
            lineStart = newStart;
            used = 0;
            // The characters between the break and the current one have moved to the new line, so
            // their widths are counted again: three of them, 18 points, in the example above.
            for (int j = newStart; j < k; ++j) used += pdfRuneAdvanceEm(cp.cps[size_t(j)], fonts) * fontSize;
            lastBreak = -1;
        }
        if (c == U' ' || wide) lastBreak = k + 1;
        used += adv;
    }
    return int(text.size());
}

PdfElementRef PdfSemanticRenderer::renderDropCapParagraph(const ExportBlock &block, const TextBlockStyle &style,
                                                          const PdfFontSet &fonts, const ExportTheme &theme,
                                                          double width, bool leadDone, bool span) const {
    const QString &T = block.run.text;
    const double s = style.fontSize, B = theme.baseLineHeight;
    const double L = s * B;
    const double g = bodyLineSpacing(fonts, theme, s);
    const PdfPageSpaceRef space = m_pageSpace;
    const QColor ink = toPdfColor(theme.colors.text);
    const auto textBlock = [&](const ExportTextRun &run, bool continues) {
        PdfRichTextOptions o;
        o.continues = continues;
        o.space = space;
        o.defaultColor = ink;
        return std::make_shared<PdfRichText>(buildTextSpan(run, fonts, theme, s), std::move(o));
    };
    if (T.isEmpty()) return pdfSpacer(0);
    const std::optional<PdfDropCapSplit> split = pdfSplitDropCap(T);
    if (!split) return textBlock(block.run, span);

    const QString R = T.mid(split->restStart);
    // The same face order serves every span, so bold or italic words are measured with the regular
    // face too.
    QList<PdfFontRef> bodyFonts{fonts.bodyRegular};
    bodyFonts += fonts.fallbacks;
    QList<PdfFontRef> capFonts{fonts.bodyBold};
    capFonts += fonts.fallbacks;
    struct Layout {
        int breakIndex = 0, lines = 0;
        double capSize = 0, leadWidth = 0;
    };
    const auto layoutFor = [&](int n) -> std::optional<Layout> {
        Layout l;
        l.lines = n;
        // The Latin size makes the cap height reach from the top of the first line's capitals to
        // the baseline of line n. With s = 10, L = 15 and n = 3 it is (30 + 7) / 0.7, about 52.9.
        // A CJK character fills its em box, so 30 + 10 = 40 is enough.
        l.capSize = split->isCjk ? (n - 1) * L + s : ((n - 1) * L + kLatinCapHeight * s) / kLatinCapHeight;
        for (char32_t c : codePoints(split->lead).cps) l.leadWidth += pdfRuneAdvanceEm(c, capFonts) * l.capSize;
        l.leadWidth += kCapGap * s;
        const double beside = width - l.leadWidth;
        if (!(beside >= kLeastBeside * s)) return std::nullopt;
        // A letter with a descender keeps one more line beside it, so that no full-width line runs
        // through the part below the baseline.
        l.breakIndex = pdfDropCapBreak(bodyFonts, split->hasDescender ? n + 1 : n, R, s, beside);
        return l;
    };
    std::optional<Layout> chosen = layoutFor(kMostLines);
    if (!chosen) return textBlock(block.run, span);
    // When the remaining text fits into one or two lines beside the three-line cap, a two-line cap
    // is taken instead.
    for (int i = 1; i <= 2; ++i)
        if (pdfDropCapBreak(bodyFonts, i, R, s, width - chosen->leadWidth) >= R.size()) {
            if (const auto two = layoutFor(2)) chosen = two;
            break;
        }
    const int n = chosen->lines, o = split->restStart, b = chosen->breakIndex;
    const double C = chosen->capSize, w = chosen->leadWidth;
    // The break index counts from the start of the remaining text, the slice from the start of the
    // paragraph, hence the added offset.
    auto beside = textBlock(slice(block.run, o, o + b), false);
    const QFont capFont = pdfPointFont(pdfQtFont(fonts.bodyBold, fonts.fallbacks, C, kBoldUpright));
    // The cap's baseline: the first line's, then down to line n (Latin) or so that the em
    // boxes' tops meet (CJK).
    const double firstBaseline = g / 2 + pdfAscentEm(fonts.bodyRegular) * s;
    // With the sizes above, a Latin cap sits 30 points below the first baseline. A CJK cap sits
    // 0.88 * 30 = 26.4 below it, which puts its top, 35.2 higher, at the same height as the top of
    // the body text, 8.8 above the first baseline.
    const double capBaseline = firstBaseline + (split->isCjk ? kCjkAscent * (C - s) : (n - 1) * L);
    const double minHeight = (split->hasDescender ? n + 1 : n) * L;
    PdfElementRef lead = std::make_shared<PdfDropCapLead>(beside, w, sanitize(split->lead), capFont, ink, capBaseline,
                                                          minHeight);
    const bool hasTail = o + b < T.size();
    if (!hasTail) return lead;
    const ExportTextRun tailRun = slice(block.run, o + b, int(T.size()));
    if (span && space) return std::make_shared<PdfLeadThenSpan>(lead, space, textBlock(tailRun, true), 0, leadDone);
    auto tail = textBlock(tailRun, false);
    if (!space) return std::make_shared<PdfStack>(std::vector<PdfElementRef>{lead, tail});
    auto column = std::make_shared<PdfSpanColumn>(std::vector<PdfElementRef>{lead, tail}, space);
    // The builder holds this renderer and the font set by reference, so both must outlive the
    // returned element; block, style and theme are copied. Its call passes span as true and
    // returns at the lead-then-span branch, so it never nests a second split.
    PdfOversizeSplit::Builder build = [this, block, style, &fonts, theme, width](bool started) {
        return renderDropCapParagraph(block, style, fonts, theme, width, started, true);
    };
    // Only the tail decides: it is measured at full width without a painter and needs splitting
    // when it is taller than the height given.
    PdfOversizeSplit::NeedsSplit needs = [tail, width](double fresh) -> std::optional<bool> {
        PdfFlowContext measure;
        tail->layout(measure, PdfConstraints{width, width, 0, kPdfUnbounded});
        return tail->box.height > fresh - kPdfEpsilon;
    };
    return std::make_shared<PdfOversizeSplit>(column, std::move(build), space, std::move(needs));
}

} // namespace zd
