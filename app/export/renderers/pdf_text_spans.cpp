// Text runs of the vector PDF export turned into styled span trees: the styles of all spans
// over a character merged into one, equal neighbours joined into one piece, invisible
// characters dropped, inline formulas shown as their source, and every piece cut into the
// units a line may break between (each CJK character its own unit, brackets and closing
// punctuation held with their neighbours).
#include "export/renderers/pdf_semantic_renderer.h"

#include "export/typography/pdf_font_metrics.h"
#include "folivane/layout/quote_width.h"

#include <QRegularExpression>

#include <algorithm>

namespace zd {

namespace {

const QColor kFormulaFallback(0x61, 0x61, 0x61);
const QColor kCodeBackground(0xF0, 0xF0, 0xF0);
const QColor kDefaultHighlight(0xFF, 0xF3, 0xCD);
// Both factors apply to code set as superscript or subscript: 10 points become 7, then 6.3.
constexpr double kScriptFactor = 0.7;
constexpr double kCodeFactor = 0.9;

// Zero width space, non-joiner and joiner, byte order mark and soft hyphen. Dropping one shifts
// the offsets after it, which is why styledPieces checks whether sanitize changed a piece.
bool isInvisible(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x200B || u == 0x200C || u == 0x200D || u == 0xFEFF || u == 0x00AD;
}

// The limit of 0x10000 matters because the cast keeps only the low 16 bits: U+2FF08 would
// otherwise be taken for U+FF08, the full-width bracket.
bool isOpening(char32_t c) { return QStringView(u"（「『【《〔｛").contains(QChar(char16_t(c))) && c < 0x10000; }
bool isClosing(char32_t c) { return c < 0x10000 && QStringView(u"。，、；：！？）」』】》〕｝．…％").contains(QChar(char16_t(c))); }
// Covers radicals, kana and ideographs. Hangul, full-width Latin letters and the ideographic space
// lie outside these ranges, so breakUnits puts them into its Latin run.
bool isCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF);
}
bool isCurlyQuote(char32_t c) { return c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D; }

// Appends units, joining each to the one before when both are set alike: the rich text breaks
// lines between CJK characters by itself, so a long CJK text needs no span per character.
void appendJoined(std::vector<PdfTextSpan> &out, std::vector<PdfTextSpan> units) {
    for (PdfTextSpan &u : units) {
        // A span with a link or with children stays apart, since adding text to it would extend
        // the link or mix text into a container.
        if (!out.empty() && !out.back().link && !u.link && out.back().children.empty() && u.children.empty() &&
            out.back().style == u.style) {
            out.back().text += u.text;
            continue;
        }
        out.push_back(std::move(u));
    }
}

// The line-breaking units of a text, handed out as they are found: each span with its text and
// which of the three styles it takes. With `join`, a span set like the one before it is added
// to that one (the rich text breaks between CJK characters by itself), so a long CJK text never
// holds one span per character.
std::vector<PdfTextSpan> breakUnits(const QString &text, const PdfSpanStyle &style,
                                    const std::optional<QString> &context, int contextStart, bool join) {
    // Three buffers hold text not handed out yet: latin for a run outside CJK, lastCjk for the
    // newest CJK unit, and pending for opening brackets waiting for the character they belong to.
    // Without join, 他说（你好）。ok gives 他, 说, （你, 好）。 and ok; with join the first four become one
    // span.
    std::vector<PdfTextSpan> out;
    if (text.isEmpty()) return out;
    PdfSpanStyle cjkStyle = style;
    cjkStyle.wordSpacing = 0;
    // Qt draws a face through its family and cannot ask for the proportional-quote glyphs, so
    // quotes beside CJK text always take the full-width fallback.
    const PdfFontRef wide = PdfSemanticRenderer::wideQuoteFallback(style);
    PdfSpanStyle quoteStyle = style;
    if (wide) quoteStyle.face = wide;
    enum Kind { body, cjk, quote };
    // Runs parallel to out, one entry per span, so that joining can compare kinds instead of whole
    // styles.
    std::vector<Kind> kinds;
    const auto put = [&](QString piece, Kind kind) {
        // A quote at the edge of a run, or two quotes in a row, leaves an empty piece beside it.
        if (piece.isEmpty()) return;
        if (join && !out.empty() && kinds.back() == kind) {
            out.back().text += piece;
            return;
        }
        out.push_back(PdfTextSpan{std::move(piece), kind == cjk ? cjkStyle : kind == quote ? quoteStyle : style,
                                  std::nullopt, {}});
        kinds.push_back(kind);
    };
    QString latin;
    std::vector<int> quotes;
    QString pending;
    QString lastCjk;  // the CJK unit not handed out yet, which closing punctuation may join
    bool lastIsCjk = false;
    const auto flushCjk = [&] {
        if (!lastCjk.isEmpty()) put(std::move(lastCjk), cjk);
        lastCjk.clear();
    };
    // Hands out the waiting CJK unit first, because it stands before the Latin run in the text.
    const auto flushLatin = [&] {
        if (latin.isEmpty()) return;
        flushCjk();
        if (quotes.empty() || !wide) {
            put(std::move(latin), body);
        } else {
            // Cuts the run around its recorded quotes: for a“b with a quote at 1, a and b keep the
            // body style and the quote takes the wide face. A curly quote is a single UTF-16 unit,
            // hence the length of 1.
            int at = 0;
            for (int q : quotes) {
                put(latin.mid(at, q - at), body);
                put(latin.mid(q, 1), quote);
                at = q + 1;
            }
            put(latin.mid(at), body);
        }
        latin.clear();
        quotes.clear();
        lastIsCjk = false;
    };
    const int n = int(text.size());
    for (int p = 0; p < n;) {
        char32_t c = text.at(p).unicode();
        int len = 1;
        // A surrogate pair counts as one character and moves p by 2, so it is not split between
        // units. A lone half is handled as a character of its own and lands in the Latin run.
        if (text.at(p).isHighSurrogate() && p + 1 < n && text.at(p + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(p), text.at(p + 1));
            len = 2;
        }
        const QStringView cp = QStringView(text).mid(p, len);
        if (isOpening(c)) {
            pending += cp;
        } else if (isClosing(c)) {
            // Closing punctuation joins the CJK unit only if nothing has come in between.
            // Otherwise it follows the Latin run, after any pending brackets, which keeps the text
            // in order: 中（） gives 中 and （）.
            if (lastIsCjk && latin.isEmpty() && pending.isEmpty()) {
                lastCjk += cp;
            } else {
                latin += pending;
                pending.clear();
                latin += cp;
            }
        } else if (isCjk(c)) {
            // Both calls are needed: flushLatin returns at once when the Latin run is empty, and
            // then flushCjk has to hand out the previous unit before lastCjk is overwritten.
            flushLatin();
            flushCjk();
            lastCjk = pending + cp.toString();
            pending.clear();
            lastIsCjk = true;
        } else {
            latin += pending;
            pending.clear();
            lastIsCjk = false;
            if (isCurlyQuote(c)) {
                // When a context is given, text must be an unchanged slice of it starting at
                // contextStart; otherwise the quote is judged by the wrong neighbours.
                const folivane::QuoteContext cls = context ? folivane::quoteContextAt(*context, contextStart + p)
                                                             : folivane::quoteContextAt(text, p);
                // Taken after the pending brackets were added and before the quote itself is, so
                // the size is the index the quote will have in latin.
                if (cls != folivane::QuoteContext::western && wide) quotes.push_back(int(latin.size()));
            }
            latin += cp;
        }
        p += len;
    }
    // Opening brackets with nothing after them would be lost without this; they end the last Latin
    // run or form one themselves.
    latin += pending;
    flushLatin();
    flushCjk();
    return out;
}

// A formula span with its source, or none.
std::optional<QString> formulaSource(const ExportSpan &span) {
    // A mathInline span that gives no source here is treated by styledPieces as an ordinary span,
    // and mergedStyle then adds nothing for it.
    if (span.type != ExportSpanType::mathInline) return std::nullopt;
    return span.latex();
}

// Builds the style from scratch, so bold, colour or highlight spans over the formula have no
// effect on it. A 10 point run shows its formulas at 9 points.
PdfTextSpan formulaFallback(const QString &latex, const PdfFontSet &fonts, double size) {
    PdfTextSpan span;
    span.text = QLatin1Char('$') + latex + QLatin1Char('$');
    span.style.face = fonts.mono;
    span.style.fallbacks = fonts.fallbacks;
    span.style.fontSize = kCodeFactor * size;
    span.style.color = kFormulaFallback;
    return span;
}

// The run cut into pieces of equal span sets, each piece styled and broken into units; link
// pieces carry their target when `withLinks`.
std::vector<PdfTextSpan> styledPieces(const ExportTextRun &run, const PdfFontSet &fonts, const ExportTheme &theme,
                                      double size, bool strikethrough, bool withLinks) {
    // Cuts the text wherever a span begins or ends, then joins neighbours with equal sets again.
    // For abcdef with bold over 0 to 2 and italic over 2 to 4, the cuts are 0, 2, 3, 5 and 6, and
    // the pieces are ab in bold, c in both, de in italic and f plain.
    std::vector<PdfTextSpan> out;
    const QString &text = run.text;
    const int n = int(text.size());
    // Boundaries where the set of covering spans may change.
    std::vector<int> cuts{0, n};
    struct Clamped {
        const ExportSpan *span;
        int from, to;
        bool formula;
    };
    std::vector<Clamped> spans;
    spans.reserve(size_t(run.spans.size()));
    for (const ExportSpan &span : run.spans) {
        // The end of a span is the last character it covers, so 1 is added to get a half-open
        // range. Clamping turns a span outside the text into an empty range, which is skipped when
        // the segments are filled.
        const int from = std::clamp(span.start, 0, n), to = std::clamp(span.end + 1, 0, n);
        spans.push_back(Clamped{&span, from, to, formulaSource(span).has_value()});
        cuts.push_back(from);
        cuts.push_back(to);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    struct Segment {
        int from, to;
        PdfSemanticRenderer::SpanSet set;
        const Clamped *formula = nullptr;
    };
    std::vector<Segment> segments;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        Segment seg{cuts[k], cuts[k + 1], {}, nullptr};
        if (seg.from >= seg.to) continue;
        for (const Clamped &c : spans) {
            // Both edges of a span are cuts, so it covers a segment fully or not at all.
            if (c.from > seg.from || c.to < seg.to || c.from >= c.to) continue;
            // The pointer refers to an element of spans, so that vector must not grow from here
            // on.
            if (c.formula) seg.formula = &c;  // a later formula wins on shared characters
            else seg.set.push_back(c.span);
        }
        segments.push_back(std::move(seg));
    }
    // Where links overlap, the first one in the set with a non-empty target wins.
    const auto linkOf = [](const PdfSemanticRenderer::SpanSet &set) -> std::optional<QString> {
        for (const ExportSpan *s : set)
            if (s->type == ExportSpanType::link)
                if (auto url = s->url(); url && !url->isEmpty()) return url;
        return std::nullopt;
    };
    size_t k = 0;
    // i is the next character to hand out and k the segment that holds it. A formula can move i
    // past several segments, which the inner loop then skips.
    int i = 0;
    while (i < n && k < segments.size()) {
        while (k < segments.size() && segments[k].to <= i) ++k;
        if (k >= segments.size()) break;
        const Segment &seg = segments[k];
        if (seg.formula) {
            const QString latex = *formulaSource(*seg.formula->span);
            out.push_back(formulaFallback(latex, fonts, size));
            // The source stands for the formula as a whole, so its remaining characters are passed
            // in one step even if other spans cut it into several segments.
            i = std::clamp(seg.formula->span->end + 1, 0, n);
            if (i <= seg.from) i = seg.to;  // a span ending before it starts still moves on
            continue;
        }
        // Joins neighbours that are styled alike, such as two adjoining bold spans. The target is
        // compared as well, because sameSpanSet ignores the order of spans while linkOf depends on
        // it.
        size_t j = k + 1;
        const std::optional<QString> link = withLinks ? linkOf(seg.set) : std::nullopt;
        while (j < segments.size() && !segments[j].formula &&
               PdfSemanticRenderer::sameSpanSet(segments[j].set, seg.set) &&
               (!withLinks || linkOf(segments[j].set) == link))
            ++j;
        const int to = segments[j - 1].to;
        const QString raw = text.mid(i, to - i);
        const QString clean = PdfSemanticRenderer::sanitize(raw);
        // A piece made up of invisible characters alone leaves no span behind.
        if (!clean.isEmpty()) {
            const PdfSpanStyle style = PdfSemanticRenderer::mergedStyle(seg.set, fonts, theme, strikethrough, size);
            // The full run is the context, so a quote at the edge of a piece is judged by the
            // characters beyond that edge. Once characters have been dropped, offsets no longer
            // match the run, and the cleaned piece is judged by itself.
            std::vector<PdfTextSpan> units = clean == raw ? breakUnits(clean, style, text, i, true)
                                                          : breakUnits(clean, style, std::nullopt, 0, true);
            if (link) {
                // The target sits on a parent span with the units as its children, so CJK text and
                // quotes in different styles remain under one link.
                PdfTextSpan linked;
                linked.link = link;
                appendJoined(linked.children, std::move(units));
                out.push_back(std::move(linked));
            } else {
                // Joined within the piece only: pieces of different spans stay apart.
                std::vector<PdfTextSpan> joined;
                appendJoined(joined, std::move(units));
                for (PdfTextSpan &j : joined) out.push_back(std::move(j));
            }
        }
        i = to;
        k = j;
    }
    return out;
}

} // namespace

QString PdfSemanticRenderer::sanitize(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isInvisible(c)) out.append(c);
    return out;
}

// Accepts exactly a # and six hex digits: #FFF3CD gives 255, 243 and 205. Short forms and colours
// with alpha give nothing.
std::optional<QColor> PdfSemanticRenderer::parseColor(const QString &text) {
    if (text.size() != 7 || !text.startsWith(QLatin1Char('#'))) return std::nullopt;
    bool ok = false;
    const uint value = text.mid(1).toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    // In base 16, toUInt also accepts a 0x prefix, so #0x12ab would pass without this look at the
    // single characters.
    for (QChar c : QStringView(text).mid(1))
        if (!std::isxdigit(c.toLatin1())) return std::nullopt;
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

// Spans are equal when type and data match, so two highlights with different data keep their
// pieces apart. Order does not count, but length does: bold twice differs from bold once.
bool PdfSemanticRenderer::sameSpanSet(const SpanSet &a, const SpanSet &b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    const auto same = [](const ExportSpan *x, const ExportSpan *y) { return x->type == y->type && x->data == y->data; };
    std::vector<const ExportSpan *> keysA, keysB;
    for (const ExportSpan *s : a)
        if (std::none_of(keysA.begin(), keysA.end(), [&](const ExportSpan *k) { return same(k, s); })) keysA.push_back(s);
    for (const ExportSpan *s : b)
        if (std::none_of(keysB.begin(), keysB.end(), [&](const ExportSpan *k) { return same(k, s); })) keysB.push_back(s);
    if (keysA.size() != keysB.size()) return false;
    // Both sides now hold distinct keys in equal number, so finding each key of one side in the
    // other is enough to prove them equal.
    return std::all_of(keysA.begin(), keysA.end(), [&](const ExportSpan *k) {
        return std::any_of(keysB.begin(), keysB.end(), [&](const ExportSpan *o) { return same(k, o); });
    });
}

// The order of the spans settles conflicts. The first code or highlight span sets the background,
// while the last link, wikilink or readable textColor span sets the colour, and the last fontSize
// span the size.
PdfSpanStyle PdfSemanticRenderer::mergedStyle(const SpanSet &spans, const PdfFontSet &fonts, const ExportTheme &theme,
                                              bool strikethrough, double fontSize) {
    PdfSpanStyle style;
    style.fallbacks = fonts.fallbacks;
    if (spans.empty()) {
        style.face = fonts.bodyRegular;
        style.fontSize = fontSize;
        if (strikethrough) style.decoration = PdfTextDecoration::lineThrough;
        return style;
    }
    bool bold = false, italic = false, underline = false, code = false, script = false, lineThrough = strikethrough;
    std::optional<QColor> color, background;
    double size = fontSize;
    for (const ExportSpan *span : spans) {
        switch (span->type) {
        case ExportSpanType::bold: bold = true; break;
        case ExportSpanType::italic: italic = true; break;
        case ExportSpanType::underline: underline = true; break;
        case ExportSpanType::superscript:
        case ExportSpanType::subscript: script = true; break;
        case ExportSpanType::strikethrough: lineThrough = true; break;
        case ExportSpanType::code:
            code = true;
            if (!background) background = kCodeBackground;
            break;
        case ExportSpanType::link:
        case ExportSpanType::wikilink:
            color = theme.colors.link;
            underline = true;
            break;
        case ExportSpanType::mathInline: break;
        case ExportSpanType::highlight:
            if (!background) {
                // A highlight whose colour is missing or unreadable is still shown, in the default
                // colour.
                const auto hex = ExportSpan::normalizeHex(span->highlightColor());
                background = (hex ? parseColor(*hex) : std::nullopt).value_or(kDefaultHighlight);
            }
            break;
        case ExportSpanType::textColor:
            if (const auto hex = ExportSpan::normalizeHex(span->textColor()))
                if (const auto c = parseColor(*hex)) color = *c;
            break;
        case ExportSpanType::fontSize: size = span->fontScale().value_or(1) * fontSize; break;
        }
    }
    // Starts from the base size and so replaces the result of a fontSize span: at 10 points with a
    // scale of 2, a superscript gets 7 and not 14. The factor for code is applied afterwards.
    if (script) size = kScriptFactor * fontSize;
    if (code) {
        // The monospace face is chosen by weight alone; for italic code only the italic flag below
        // is set.
        style.face = bold ? fonts.monoBold : fonts.mono;
        size *= kCodeFactor;
        style.bold = bold;
    } else {
        style.face = bold && italic ? fonts.bodyBoldItalic : bold ? fonts.bodyBold : italic ? fonts.bodyItalic : fonts.bodyRegular;
        style.bold = bold;
    }
    style.fontSize = size;
    if (italic) style.italic = true;
    if (color) style.color = *color;
    if (background) style.background = *background;
    if (underline && lineThrough) style.decoration = PdfTextDecoration::both;
    else if (underline) style.decoration = PdfTextDecoration::underline;
    else if (lineThrough) style.decoration = PdfTextDecoration::lineThrough;
    return style;
}

// Passes false for withLinks, so link spans get their colour and underline but no target.
// buildRichContentWithMath is the variant that keeps targets.
PdfTextSpan PdfSemanticRenderer::buildTextSpan(const ExportTextRun &run, const PdfFontSet &fonts,
                                               const ExportTheme &theme, double fontSize,
                                               const TextSpanOptions &options) {
    PdfTextSpan root;
    root.style.lineSpacing =
        pdfLineSpacingFor(fonts.bodyRegular, fontSize, options.lineHeight.value_or(theme.baseLineHeight));
    if (options.color) root.style.color = *options.color;
    if (options.letterSpacing) root.style.letterSpacing = *options.letterSpacing;
    // Set to an empty list, since the pieces below bring their own fallbacks.
    root.style.fallbacks = QList<PdfFontRef>();
    if (run.spans.isEmpty()) {
        // Without spans there is nothing to cut: the cleaned text takes the plain body style and
        // is its own context for quotes.
        root.children = breakUnits(sanitize(run.text), mergedStyle({}, fonts, theme, options.strikethrough, fontSize),
                                   std::nullopt, 0, true);
        return root;
    }
    root.children = styledPieces(run, fonts, theme, fontSize, options.strikethrough, false);
    return root;
}

// The order of the fallbacks decides: the first TrueType face whose measured advance reaches
// kFullWidthQuoteEm is taken. A null result makes breakUnits leave curly quotes in the face of the
// text around them.
PdfFontRef PdfSemanticRenderer::wideQuoteFallback(const PdfSpanStyle &style) {
    for (const PdfFontRef &font : style.fallbacks.value_or(QList<PdfFontRef>())) {
        if (!font || !font->isTrueType()) continue;
        if (const auto advance = pdfGlyphAdvanceEm(font); advance && *advance >= kFullWidthQuoteEm) return font;
    }
    return nullptr;
}

// Keeps one span per unit, unlike the builders here, which join them. The text is not sanitized on
// the way, so invisible characters passed in stay in the units.
std::vector<PdfTextSpan> PdfSemanticRenderer::cjkBreakSpans(const QString &text, const PdfSpanStyle &style,
                                                            const std::optional<QString> &context, int contextStart) {
    return breakUnits(text, style, context, contextStart, false);
}

bool PdfSemanticRenderer::hasHighlight(const ExportTextRun &run) {
    return std::any_of(run.spans.begin(), run.spans.end(),
                       [](const ExportSpan &s) { return s.type == ExportSpanType::highlight; });
}

bool PdfSemanticRenderer::hasLinks(const ExportTextRun &run) {
    return std::any_of(run.spans.begin(), run.spans.end(),
                       [](const ExportSpan &s) { return s.type == ExportSpanType::link && s.url(); });
}

// Uses the same test as styledPieces, so a mathInline span without a source does not count.
bool PdfSemanticRenderer::hasInlineMath(const ExportTextRun &run) {
    return std::any_of(run.spans.begin(), run.spans.end(), [](const ExportSpan &s) { return formulaSource(s).has_value(); });
}

// Based on the regular body face whatever faces the run uses, so paragraphs of one size get the
// same spacing.
double PdfSemanticRenderer::bodyLineSpacing(const PdfFontSet &fonts, const ExportTheme &theme, double size) {
    return pdfLineSpacingFor(fonts.bodyRegular, size, theme.baseLineHeight);
}

// Builds the same kind of tree as buildTextSpan, with link targets kept, and wraps it in an
// element for the page flow. A run without spans needs no special case, because styledPieces then
// finds a single segment with an empty set.
std::shared_ptr<PdfRichText> PdfSemanticRenderer::buildRichContentWithMath(const ExportTextRun &run,
                                                                           const PdfFontSet &fonts,
                                                                           const ExportTheme &theme, bool span,
                                                                           double size,
                                                                           const RichContentOptions &options) const {
    PdfTextSpan root;
    root.style.lineSpacing = bodyLineSpacing(fonts, theme, size);
    root.style.fallbacks = QList<PdfFontRef>();
    root.children = styledPieces(run, fonts, theme, size, options.strikethrough, true);
    PdfRichTextOptions o;
    o.align = options.align;
    o.justify = options.justify;
    o.opacity = options.opacity;
    // A negative indent is cut to 0, so the first line cannot hang out to the left.
    o.firstLineIndent = std::max(0.0, options.firstLineIndent);
    o.continues = span;
    o.space = m_pageSpace;
    o.defaultColor = toPdfColor(theme.colors.text);
    return std::make_shared<PdfRichText>(std::move(root), std::move(o));
}

} // namespace zd
