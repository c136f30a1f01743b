// The inline styles that reach paper, inline formulas, and the numerals of ordered lists.
#include "export/print/print_document_renderer.h"

#include "core/editor/inline_attributions.h"
#include "theme/cjk_fallback.h"

#include <QPainter>

#include <algorithm>
#include <limits>
#include <typeinfo>

namespace zd {

using folivane::AttributedText;
using folivane::AttributionPtr;
using folivane::AttributionSet;
using folivane::TextStyle;

namespace {

// A null attribution answers false, because hasInlineMath passes span attributions on unchecked.
// Two ids count as inline math.
bool isInlineMathAttribution(const AttributionPtr &a) {
    if (!a)
        return false;
    const QString id = a->id();
    return id == QLatin1String("math_inline") || id == QLatin1String("qx_math_inline");
}

// The attribution must not be null: the id is read straight away. The sets SpanSweep::at builds
// leave null attributions out, so the style loop can call this on each member. When the id
// differs, the run-time type name decides; it is searched for the class name as a substring
// because typeid names may carry extra characters around it.
bool isWikiLink(const AttributionPtr &a) {
    if (a->id() == QLatin1String("wiki_link"))
        return true;
    return QString::fromLatin1(typeid(*a).name()).contains(QLatin1String("WikiLinkAttribution"));
}

// Builds one family list, the style's own family first and its fallbacks after it, lets
// CjkFallback extend the list, then splits the result back into first family and rest. A style
// that names no family starts from the application's default font, so the list handed over is not
// empty.
TextStyle withCjkFallback(TextStyle style) {
    QFont probe;
    QStringList families;
    if (style.fontFamily)
        families << *style.fontFamily;
    if (style.fontFamilyFallback)
        families << *style.fontFamilyFallback;
    if (families.isEmpty())
        families << QFont().family();
    probe.setFamilies(families);
    const QStringList all = CjkFallback::withQxCjkFallback(probe).families();
    if (!all.isEmpty()) {
        style.fontFamily = all.front();
        style.fontFamilyFallback = all.mid(1);
    }
    return style;
}

// Removes one pair of delimiters, the double form first: "$$x$$" and "$x$" both give "x". The size
// checks keep the opening and closing signs from being the same characters, so a lone "$" stays as
// it is, while "$$" and "$$$$" give an empty string. Only the outside is trimmed, not what stood
// between the signs.
QString stripDollars(QString s) {
    s = s.trimmed();
    if (s.size() >= 4 && s.startsWith(QLatin1String("$$")) && s.endsWith(QLatin1String("$$")))
        return s.mid(2, s.size() - 4);
    if (s.size() >= 2 && s.startsWith(QLatin1Char('$')) && s.endsWith(QLatin1Char('$')))
        return s.mid(1, s.size() - 2);
    return s;
}

// The attributions in force at offsets asked for in increasing order, in the order the text
// keeps its spans: a sweep over the spans, so a text with many spans is read in one pass.
class SpanSweep {
public:
    // Sorts indices instead of the spans, so that the position in the original list stays known.
    // The spans are held by reference and must outlive the sweep.
    explicit SpanSweep(const std::vector<folivane::AttributionSpan> &spans) : m_spans(spans) {
        m_byStart.resize(spans.size());
        for (size_t k = 0; k < spans.size(); ++k)
            m_byStart[k] = k;
        std::stable_sort(m_byStart.begin(), m_byStart.end(),
                         [&spans](size_t a, size_t b) { return spans[a].start < spans[b].start; });
    }

    // Offsets must not decrease from call to call, since a span that was passed is dropped for
    // good; asking for the same offset again is fine. Span ends are inclusive: a span 2..4 is
    // active at 4 and gone at 5.
    AttributionSet at(int offset) {
        while (m_next < m_byStart.size() && m_spans[m_byStart[m_next]].start <= offset) {
            const size_t k = m_byStart[m_next++];
            // Inserting by index keeps the active list in the text's span order, although spans
            // arrive here in order of their start.
            m_active.insert(std::upper_bound(m_active.begin(), m_active.end(), k), k);
        }
        // Runs after the insertion, so a span that both started and ended since the previous call
        // is taken in and removed at once.
        m_active.erase(std::remove_if(m_active.begin(), m_active.end(), [&](size_t k) { return m_spans[k].end < offset; }),
                       m_active.end());
        AttributionSet set;
        for (size_t k : m_active)
            if (m_spans[k].attribution)
                set.insert(m_spans[k].attribution);
        return set;
    }

private:
    const std::vector<folivane::AttributionSpan> &m_spans;
    std::vector<size_t> m_byStart;
    size_t m_next = 0;
    std::vector<size_t> m_active;
};

} // namespace

// Formulas come in two forms, as placeholders with LaTeX and as attributed text, so both are
// searched; the first hit ends the search.
bool PrintDocumentRenderer::hasInlineMath(const AttributedText &text) {
    for (auto it = text.placeholders().cbegin(); it != text.placeholders().cend(); ++it)
        if (mathPlaceholderLatex(it.value()))
            return true;
    for (const auto &span : text.spans())
        if (isInlineMathAttribution(span.attribution))
            return true;
    return false;
}

// Empty text still takes up the height of one line, font size times line height: 16 × 1.5 = 24
// when the style sets neither. The first-line indent plays no part there.
PrintBoxPtr PrintDocumentRenderer::buildAttributedText(const AttributedText &text, const TextStyle &style,
                                                       double firstLineIndent) const {
    if (text.isEmpty())
        return std::make_unique<PrintSpace>(QString(), style.fontSize.value_or(16) * style.height.value_or(1.5));
    return std::make_unique<PrintRichText>(QString(), attributedTextSpan(text, style, firstLineIndent));
}

// Returns null when there is no typesetter, when it gives no formula or when its image is null;
// the callers then write text instead. `sideSpace` is set on both sides of the box.
std::shared_ptr<const PrintInlineBox> PrintDocumentRenderer::inlineFormula(const QString &latex, const TextStyle &style,
                                                                           double sideSpace) const {
    if (!m_in.typesetMath)
        return nullptr;
    const std::optional<PrintFormulaImage> formula = m_in.typesetMath(latex, false, ink(), style.fontSize.value_or(16));
    if (!formula || formula->image.isNull())
        return nullptr;
    auto box = std::make_shared<PrintInlineBox>();
    box->size = formula->size;
    box->ascent = formula->ascent;
    box->leftSpace = sideSpace;
    box->rightSpace = sideSpace;
    // The paint function can run long after this call has returned, so it captures its own QImage,
    // which shares the pixels, and nothing of the local `formula`.
    const QImage image = formula->image;
    box->paint = [image](QPainter &p, const QRectF &r) {
        p.save();
        // The image is scaled into whatever rectangle the layout passes, so it is filtered
        // smoothly.
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(r, image);
        p.restore();
    };
    return box;
}

// The source stays readable between dollar signs at nine tenths of the text size: 16 becomes 14.4.
// Without a font size the result is 14, as the default is divided by 0.9 beforehand.
PrintSpan PrintDocumentRenderer::fallbackFormulaSpan(const QString &source, const TextStyle &style) const {
    TextStyle s = style;
    s.fontFamily = QStringLiteral("monospace");
    s.fontFamilyFallback.reset();
    s.fontSize = 0.9 * style.fontSize.value_or(14.0 / 0.9);
    s.color = inkAt(60);
    return PrintSpan{QLatin1Char('$') + source + QLatin1Char('$'), s, nullptr};
}

// Walks the text once from left to right and cuts it into runs [i, j) with the same attributions.
// Each step either emits a formula, as a box or as text, or hands the run with its merged style to
// the quote-aware splitter. Every path moves `i` forward, so the sweep is asked for offsets that
// never decrease.
PrintSpanTree PrintDocumentRenderer::attributedTextSpan(const AttributedText &attributed, const TextStyle &style,
                                                        double firstLineIndent) const {
    PrintSpanTree tree;
    tree.style = withCjkFallback(style);
    if (firstLineIndent > 0) {
        // The indent is an empty inline box at the front, as wide as the indent and without height
        // of its own, so it moves only the line it stands on.
        auto indent = std::make_shared<PrintInlineBox>();
        indent->size = QSizeF(firstLineIndent, 0);
        tree.children.push_back(PrintSpan{QString(), style, indent});
    }
    const QString &text = attributed.text();
    const int length = int(text.size());
    const auto &placeholders = attributed.placeholders();

    // The attributions change only where a span starts or ends: the run grows from one such
    // boundary to the next instead of one offset at a time.
    std::vector<int> boundaries;
    boundaries.reserve(attributed.spans().size() * 2);
    for (const auto &span : attributed.spans()) {
        boundaries.push_back(span.start);
        // Ends are inclusive, so the attributions change one past them: a span 2..4 contributes
        // the boundaries 2 and 5.
        boundaries.push_back(span.end + 1);
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    // Looks strictly after the given offset. With no boundary left it returns the largest int, so
    // that the text length wins the minimum taken below.
    auto nextBoundary = [&boundaries](int after) {
        const auto it = std::upper_bound(boundaries.begin(), boundaries.end(), after);
        return it == boundaries.end() ? std::numeric_limits<int>::max() : *it;
    };
    auto nextPlaceholder = [&placeholders](int after) {
        const auto it = placeholders.upperBound(after);
        return it == placeholders.cend() ? std::numeric_limits<int>::max() : it.key();
    };
    std::vector<folivane::TextRunSpan> runs;
    SpanSweep sweep(attributed.spans());

    int i = 0;
    while (i < length) {
        if (const auto ph = placeholders.constFind(i); ph != placeholders.cend()) {
            if (const auto latex = mathPlaceholderLatex(ph.value())) {
                const QString body = stripDollars(*latex);
                // A formula with nothing between its signs draws nothing, but its placeholder
                // still uses up one offset.
                if (!body.isEmpty()) {
                    if (auto box = inlineFormula(body, style, 2))
                        tree.children.push_back(PrintSpan{QString(), style, std::move(box)});
                    else
                        tree.children.push_back(fallbackFormulaSpan(*latex, style));
                }
                ++i;
                continue;
            }
        }
        const AttributionSet attributions = sweep.at(i);
        int j = i + 1;
        // A placeholder that is not a formula is a run of its own.
        if (!placeholders.contains(i)) {
            // With length 10 and one span 0..4, j starts at 1, jumps to boundary 5, finds another
            // set there and stops: the run is 0..4. If a second span with an equal attribution
            // covers 5..7, the sets match at 5 and the run grows on to boundary 8.
            for (;;) {
                // No span starts or ends before `stop`: the offsets up to it share j - 1's set.
                const int stop = std::min({nextBoundary(j - 1), nextPlaceholder(j - 1), length});
                j = std::max(j, stop);
                if (j >= length || placeholders.contains(j) || !(sweep.at(j) == attributions))
                    break;
                ++j;
            }
        }

        // The pointer refers into `attributions`, which lives until the end of this pass. The
        // first math attribution found decides.
        const AttributionPtr *math = nullptr;
        for (const auto &a : attributions)
            if (isInlineMathAttribution(a)) {
                math = &a;
                break;
            }
        if (math) {
            QString latex;
            // The attribution may carry its LaTeX itself; otherwise the covered text is taken as
            // the source. An empty source falls through, and the run is drawn as ordinary text.
            if (const auto *m = attrAs<MathInlineAttribution>(*math))
                latex = m->latex();
            else
                latex = text.mid(i, j - i);
            if (!latex.isEmpty()) {
                // Math takes the whole run: the other attributions on it are not applied, and a
                // formula that cannot be typeset shows its covered text in the base style.
                if (auto box = inlineFormula(latex, style, 0))
                    tree.children.push_back(PrintSpan{QString(), style, std::move(box)});
                else
                    tree.children.push_back(PrintSpan{text.mid(i, j - i), style, nullptr});
                i = j;
                continue;
            }
        }

        // Starts from the base style and lets each attribution change its own fields. Where two
        // set the same field, the one visited later stands.
        TextStyle run = style;
        for (const auto &a : attributions) {
            const QString id = a->id();
            if (id == QLatin1String("bold")) {
                run.fontWeight = 700;
            } else if (id == QLatin1String("italics")) {
                run.italic = true;
            } else if (id == QLatin1String("underline")) {
                run.decoration = folivane::decorationUnderline;
            } else if (id == QLatin1String("strikethrough")) {
                run.decoration = folivane::decorationLineThrough;
            } else if (id == QLatin1String("code") || id == QLatin1String("inline_code")) {
                // The editor marks inline code "inline_code"; "code" is read as the same.
                run.fontFamily = QStringLiteral("monospace");
                // The fallbacks of the base font are dropped, then rebuilt for the monospace
                // family by the call below, so Chinese, Japanese and Korean characters in code
                // still find a font.
                run.fontFamilyFallback.reset();
                run.backgroundColor = inkAt(8);
                run.letterSpacing = 0.2;
                run = withCjkFallback(run);
            } else if (folivane::attributionAs<folivane::LinkAttribution>(*a)) {
                run.color = QColor(0xFF2196F3);
                run.decoration = folivane::decorationUnderline;
                // QColor takes an opaque colour from such a number whatever its top byte, so the
                // translucency of the underline has to be set separately.
                QColor under(0xFF2196F3);
                under.setAlpha(230);
                run.decorationColor = under;
            } else if (isWikiLink(a)) {
                run.backgroundColor = inkAt(10);
                run.decoration = folivane::decorationUnderline;
                run.decorationColor = inkAt(55);
                run.fontWeight = 600;
            }
        }
        // One run can become several spans, so the splitter appends to a list. The list is
        // declared outside the loop and emptied here to reuse its storage.
        runs.clear();
        folivane::addQuoteAwareTextRun(runs, text, i, j, run, m_in.quotePolicy);
        for (auto &r : runs)
            tree.children.push_back(PrintSpan{std::move(r.text), std::move(r.style), nullptr});
        i = j;
    }
    return tree;
}

// --- numerals ---

QString PrintDocumentRenderer::generateOrderedListNumeral(int number, int level, const QString &style) {
    // Negative levels count as the top level. A style name that is not listed below gets the
    // simple numerals.
    const int d = std::max(0, level);
    if (style == QLatin1String("academic"))
        return academicStyleNumeral(number, d);
    if (style == QLatin1String("chinese"))
        return chineseStyleNumeral(number, d);
    if (style == QLatin1String("numeric") || style == QLatin1String("outline"))
        return QString::number(number) + QLatin1Char('.');
    return simpleStyleNumeral(number, d);
}

// The form repeats every three levels: number 3 is "3." at level 0, "3)" at 1, "(3)" at 2 and "3."
// again at 3.
QString PrintDocumentRenderer::simpleStyleNumeral(int number, int level) {
    const QString n = QString::number(number);
    switch (std::max(0, level) % 3) {
    case 0: return n + QLatin1Char('.');
    case 1: return n + QLatin1Char(')');
    default: return QLatin1Char('(') + n + QLatin1Char(')');
    }
}

// Number 3 is "三、" at level 0, "（三）" at level 1 and "3." at level 2, then the cycle starts over.
QString PrintDocumentRenderer::chineseStyleNumeral(int number, int level) {
    switch (std::max(0, level) % 3) {
    case 0: return intToChinese(number) + QStringLiteral("\u3001");
    case 1: return QStringLiteral("\uFF08") + intToChinese(number) + QStringLiteral("\uFF09");
    default: return QString::number(number) + QLatin1Char('.');
    }
}

// Number 4 is "4.", "d)" and "iv." at levels 0 to 2. Where no Roman form exists, the decimal
// digits stand in.
QString PrintDocumentRenderer::academicStyleNumeral(int number, int level) {
    switch (std::max(0, level) % 3) {
    case 0: return QString::number(number) + QLatin1Char('.');
    case 1: return intToAlpha(number).toLower() + QLatin1Char(')');
    default: return intToRoman(number).value_or(QString::number(number)).toLower() + QLatin1Char('.');
    }
}

// Spells out 1 to 99; other numbers stay in decimal digits. From 10 to 19 the leading one is left
// out and a zero unit is not written: 10 is 十, 15 is 十五, 20 is 二十, 42 is 四十二.
QString PrintDocumentRenderer::intToChinese(int n) {
    static const char16_t *digits[] = {u"\u96F6", u"\u4E00", u"\u4E8C", u"\u4E09", u"\u56DB",
                                       u"\u4E94", u"\u516D", u"\u4E03", u"\u516B", u"\u4E5D"};
    const QString ten = QStringLiteral("\u5341");
    if (n >= 1 && n <= 9)
        return QString::fromUtf16(digits[n]);
    if (n >= 10 && n <= 99) {
        QString out = n < 20 ? ten : QString::fromUtf16(digits[n / 10]) + ten;
        if (n % 10 != 0)
            out += QString::fromUtf16(digits[n % 10]);
        return out;
    }
    return QString::number(n);
}

// Takes the largest value that still fits, over and over. This needs the table in falling order
// with the subtractive pairs in it: 1994 gives M, CM, XC, IV. Outside 1 to 3999 there is no
// result.
std::optional<QString> PrintDocumentRenderer::intToRoman(int n) {
    if (n < 1 || n > 3999)
        return std::nullopt;
    static const std::pair<int, const char *> table[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                                                         {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                                                         {5, "V"},    {4, "IV"},   {1, "I"}};
    QString out;
    for (const auto &[value, letters] : table)
        while (n >= value) {
            out += QLatin1String(letters);
            n -= value;
        }
    return out;
}

// One letter only, and the alphabet starts over: 1 is A, 26 is Z, 27 is A again. Zero and negative
// numbers stay in digits.
QString PrintDocumentRenderer::intToAlpha(int n) {
    if (n <= 0)
        return QString::number(n);
    return QString(QChar(u'A' + (n - 1) % 26));
}

} // namespace zd
