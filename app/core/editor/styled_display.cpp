#include "core/editor/styled_display.h"

#include "core/editor/markdown_syntax.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

namespace zd {

bool isMarkupSentinel(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x2061 && u <= 0x2066) || u == 0xE000 || u == 0xE001;
}

QString plainText(const AttributedText &text) {
    if (text.placeholders().isEmpty())
        return text.text();
    QString s;
    const QString &t = text.text();
    for (int i = 0; i < t.size(); ++i)
        if (!text.placeholders().contains(i))
            s += t.at(i);
    return s;
}

bool isHiddenAttribution(const AttributionPtr &a) {
    if (!a)
        return false;
    if (attrAs<WikiSyntaxAttribution>(a))
        return true;
    static const QStringList ids = {"inline_code_marker", "quote_prefix", "header_prefix", "h1_prefix", "h2_prefix",
                                    "h3_prefix",          "h4_prefix",    "h5_prefix",     "h6_prefix", "code_fence_marker",
                                    "latex_block",        "hr_line",      "table_line"};
    const auto *n = attrAs<folivane::NamedAttribution>(a);
    return n && ids.contains(n->name());
}

bool hasInlineStyles(const QString &text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '$' || u == '~' || u == '<' || u == '*' || u == '`' || u == '[')
            return true;
    }
    return false;
}

bool qxIsPandocMathClose(const QString &text, int i) {
    if (i < 1 || i >= text.size())
        return false;
    if (md::isTrimSpace(text.at(i - 1)))
        return false;
    if (i == text.size() - 1)
        return true;
    const QChar next = text.at(i + 1);
    return next != QLatin1Char('$') && !(next >= QLatin1Char('0') && next <= QLatin1Char('9'));
}

QString replaceInlineMathDollarWithPlaceholder(const QString &text, QStringList &sources) {
    if (text.isEmpty())
        return text;
    QString out;
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('$')) {
            out += c;
            ++i;
            continue;
        }
        const bool escaped = i > 0 && text.at(i - 1) == QLatin1Char('\\');
        if (!escaped && i + 1 < n && text.at(i + 1) == QLatin1Char('$')) {
            out += QStringLiteral("$$");
            i += 2;
            continue;
        }
        const bool opens = !escaped && i + 1 < n && text.at(i + 1) != QLatin1Char('$') && !md::isTrimSpace(text.at(i + 1));
        if (!opens) {
            out += c;
            ++i;
            continue;
        }
        int j = i + 1;
        int close = -1;
        while (j < n) {
            const QChar d = text.at(j);
            if (d == QLatin1Char('\n'))
                break;
            if (d == QLatin1Char('$') && text.at(j - 1) != QLatin1Char('\\')) {
                close = j;
                break;
            }
            ++j;
        }
        if (close >= 0 && qxIsPandocMathClose(text, close)) {
            sources << text.mid(i + 1, close - i - 1);
            out += QChar(kObjectChar);
            i = close + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

namespace {

// The sentinels of applyVisualStylesFromSentinels(), in the order their spans are added.
constexpr char16_t kPairSentinels[] = {Sentinel::bold,      Sentinel::italics,     Sentinel::strike,
                                       Sentinel::underline, Sentinel::superscript, Sentinel::subscript};

int pairSentinelIndex(char16_t c) {
    switch (c) {
    case Sentinel::bold: return 0;
    case Sentinel::italics: return 1;
    case Sentinel::strike: return 2;
    case Sentinel::underline: return 3;
    case Sentinel::superscript: return 4;
    case Sentinel::subscript: return 5;
    default: return -1;
    }
}

// Marker, style, marker spans of each pair of `positions` (a sentinel's places, in order).
// A marker at `at`: it lengthens the marker span last added when that ends just before (the
// text joins touching spans of one attribution anyway), else it is added.
void addMarker(std::vector<AttributionSpan> &out, std::size_t &lastMarker, const AttributionPtr &marker, int at) {
    if (lastMarker < out.size() && out[lastMarker].end + 1 == at) {
        out[lastMarker].end = at;
        return;
    }
    lastMarker = out.size();
    out.push_back({marker, at, at});
}

// Pairs without a character between them get markers only when `emptyGetsMarkers`.
void applyPairs(std::vector<AttributionSpan> &out, const std::vector<int> &positions, const AttributionPtr &marker,
                const AttributionPtr &style, bool emptyGetsMarkers = true) {
    std::size_t lastMarker = SIZE_MAX;
    for (std::size_t p = 0; p + 1 < positions.size(); p += 2) {
        const int open = positions[p], close = positions[p + 1];
        if (!emptyGetsMarkers && close == open + 1)
            continue;
        addMarker(out, lastMarker, marker, open);
        if (open + 1 <= close - 1)
            out.push_back({style, open + 1, close - 1});
        addMarker(out, lastMarker, marker, close);
    }
}

const AttributionPtr &markerAttribution() {
    static const AttributionPtr marker = named(QStringLiteral("inline_code_marker"));
    return marker;
}

// The styles of the pair sentinels, in the order of kPairSentinels.
const AttributionPtr *pairStyles() {
    static const AttributionPtr styles[] = {named(QStringLiteral("bold")),      named(QStringLiteral("italics")),
                                            named(QStringLiteral("strikethrough")), named(QStringLiteral("underline")),
                                            named(QStringLiteral("superscript")), named(QStringLiteral("subscript"))};
    return styles;
}

bool isPairStyle(const folivane::Attribution *a) {
    const AttributionPtr *styles = pairStyles();
    for (std::size_t k = 0; k < std::size(kPairSentinels); ++k)
        if (styles[k].get() == a)
            return true;
    return false;
}

// Marker and style spans of every pair sentinel's pairs, appended kind after kind.
void appendSentinelPairSpans(const QString &text, std::vector<AttributionSpan> &out) {
    std::vector<int> positions[std::size(kPairSentinels)];
    const char16_t *c = reinterpret_cast<const char16_t *>(text.constData());
    for (int i = 0, n = int(text.size()); i < n; ++i)
        if (c[i] >= Sentinel::bold) // every sentinel lies at or above the first
            if (const int k = pairSentinelIndex(c[i]); k >= 0)
                positions[k].push_back(i);
    std::size_t total = 0;
    for (const auto &p : positions)
        total += p.size() / 2 * 3;
    out.reserve(out.size() + total);
    for (std::size_t k = 0; k < std::size(kPairSentinels); ++k)
        applyPairs(out, positions[k], markerAttribution(), pairStyles()[k]);
}

std::vector<int> positionsOf(const QString &text, char16_t c) {
    std::vector<int> at;
    for (qsizetype i = text.indexOf(QChar(c)); i >= 0; i = text.indexOf(QChar(c), i + 1))
        at.push_back(int(i));
    return at;
}

// The canonical order of spans (start, end, the attribution's text form).
bool canonicalLess(const AttributionSpan &a, const AttributionSpan &b) {
    if (a.start != b.start)
        return a.start < b.start;
    if (a.end != b.end)
        return a.end < b.end;
    return a.attribution->sortText() < b.attribution->sortText();
}

// Spans inside a text of `length` units put in canonical order by a count of the spans at
// each start: linear in the spans and the text, where a comparison sort of the many spans
// of a long styled paragraph is not.
void sortCanonically(std::vector<AttributionSpan> &spans, int length) {
    if (spans.size() < 2)
        return;
    std::vector<int> slot(std::size_t(length) + 1, 0);
    for (const auto &s : spans) {
        if (s.start < 0 || s.start >= length)
            return; // left to the text's own normalisation
        ++slot[std::size_t(s.start) + 1];
    }
    for (std::size_t i = 1; i < slot.size(); ++i)
        slot[i] += slot[i - 1];
    std::vector<AttributionSpan> out(spans.size());
    for (auto &s : spans)
        out[std::size_t(slot[std::size_t(s.start)]++)] = std::move(s);
    for (std::size_t g = 0; g < out.size();) {
        std::size_t e = g + 1;
        while (e < out.size() && out[e].start == out[g].start)
            ++e;
        if (e - g > 1)
            std::stable_sort(out.begin() + std::ptrdiff_t(g), out.begin() + std::ptrdiff_t(e), canonicalLess);
        g = e;
    }
    spans.swap(out);
}

} // namespace

AttributedText applyVisualStylesFromSentinels(const QString &text) {
    std::vector<AttributionSpan> spans;
    appendSentinelPairSpans(text, spans);
    sortCanonically(spans, int(text.size()));
    return AttributedText(text, std::move(spans));
}

namespace {

bool endsLine(QChar c) { return c == QLatin1Char('\n'); }

// Each marker of `width` characters (isMarker tells where one starts) paired with the next
// on the same line, at least one character apart; both replaced by the sentinel, matched
// left to right.
template <typename IsMarker>
QString pairMarkers(const QString &s, qsizetype width, QChar sentinel, IsMarker isMarker) {
    const qsizetype n = s.size();
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n;) {
        if (!isMarker(i)) {
            ++i;
            continue;
        }
        qsizetype close = -1;
        for (qsizetype j = i + width; j + width <= n && !endsLine(s.at(j)); ++j)
            if (j > i + width && isMarker(j)) {
                close = j;
                break;
            }
        if (close < 0) {
            ++i;
            continue;
        }
        if (out.isNull())
            out.reserve(n);
        out.append(QStringView(s).mid(copied, i - copied)).append(sentinel);
        out.append(QStringView(s).mid(i + width, close - i - width)).append(sentinel);
        i = copied = close + width;
    }
    if (out.isNull())
        return s;
    out.append(QStringView(s).mid(copied));
    return out;
}

// "XX(.+?)XX" replaced by sentinel, content, sentinel, matched left to right: the shortest
// run of at least one character up to the next XX, on one line.
QString pairDoubled(const QString &s, QChar x, QChar sentinel) {
    const qsizetype n = s.size();
    return pairMarkers(s, 2, sentinel, [&](qsizetype k) { return k + 1 < n && s.at(k) == x && s.at(k + 1) == x; });
}

// "(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)" replaced the same way: single stars, neither
// next to another star.
QString pairSingleStars(const QString &s, QChar sentinel) {
    const qsizetype n = s.size();
    const QChar star = QLatin1Char('*');
    return pairMarkers(s, 1, sentinel, [&](qsizetype k) {
        return s.at(k) == star && (k == 0 || s.at(k - 1) != star) && (k + 1 == n || s.at(k + 1) != star);
    });
}

} // namespace

namespace {

// Per character: whether a span accepted by `test` covers it.
std::vector<char> coverage(const AttributedText &t, const std::function<bool(const AttributionPtr &)> &test) {
    const int n = t.length();
    std::vector<int> delta(size_t(n) + 1, 0);
    for (const auto &s : t.spans())
        if (s.start <= s.end && s.start < n && s.end >= 0 && test(s.attribution)) {
            ++delta[size_t(std::max(0, s.start))];
            --delta[size_t(std::min(n - 1, s.end)) + 1];
        }
    std::vector<char> covered(size_t(n), 0);
    int depth = 0;
    for (int i = 0; i < n; ++i) {
        depth += delta[size_t(i)];
        covered[size_t(i)] = depth > 0;
    }
    return covered;
}

// "www." in any case; a search for the dot is much faster than a case-blind search.
bool containsWwwDot(const QString &s) {
    auto isW = [](QChar c) { return c == QLatin1Char('w') || c == QLatin1Char('W'); };
    for (qsizetype dot = s.indexOf(QLatin1Char('.'), 3); dot >= 0; dot = s.indexOf(QLatin1Char('.'), dot + 1))
        if (isW(s.at(dot - 1)) && isW(s.at(dot - 2)) && isW(s.at(dot - 3)))
            return true;
    return false;
}

void addQuietly(SpanBatch &batch, int length, const AttributionPtr &a, int start, int end) {
    if (start < 0 || end >= length || end < start)
        return;
    batch.addNoOverwrite(a, start, end); // a span that cannot be added is skipped
}

QStringView trimmedView(QStringView v) {
    qsizetype a = 0, b = v.size();
    while (a < b && md::isTrimSpace(v[a]))
        ++a;
    while (b > a && md::isTrimSpace(v[b - 1]))
        --b;
    return v.mid(a, b - a);
}

// The first `c` at or after a position, for positions asked in rising order: each character
// is looked at once however many times it is asked for.
class NextChar {
public:
    NextChar(QStringView s, char16_t c) : m_s(s), m_c(c) {}
    qsizetype from(qsizetype i) {
        if (m_at < i) {
            m_at = m_s.indexOf(QChar(m_c), i);
            if (m_at < 0)
                m_at = m_s.size();
        }
        return m_at; // the size when there is none
    }

private:
    QStringView m_s;
    char16_t m_c;
    qsizetype m_at = -1;
};

// The wiki links of `s` as "\[\[([^\]]+?)\]\]" finds them left to right: each "[[" with at
// least one character before the first "]" after it, that "]" doubled. on(start, close):
// close is the first "]".
template <typename On>
void findWikiLinks(QStringView s, On on) {
    const qsizetype n = s.size();
    NextChar close(s, u']');
    for (qsizetype i = s.indexOf(u"[["); i >= 0;) {
        const qsizetype j = close.from(i + 2);
        if (j > i + 2 && j + 1 < n && s[j + 1] == u']') {
            on(int(i), int(j));
            i = s.indexOf(u"[[", j + 2);
        } else {
            i = s.indexOf(u"[[", i + 1);
        }
    }
}

// The Markdown links of `s` as "\[([^\]]+)\]\(([^)]+)\)" finds them left to right: a label of
// at least one character up to the first "]", "(" right after it and at least one character
// up to the first ")". on(start, close, paren): close is that "]", paren that ")".
template <typename On>
void findMarkdownLinks(QStringView s, On on) {
    const qsizetype n = s.size();
    NextChar bracket(s, u']'), paren(s, u')');
    for (qsizetype i = s.indexOf(u'['); i >= 0;) {
        const qsizetype j = bracket.from(i + 1);
        if (j > i + 1 && j + 1 < n && s[j + 1] == u'(') {
            const qsizetype k = paren.from(j + 2);
            if (k < n && k > j + 2) {
                on(int(i), int(j), int(k));
                i = s.indexOf(u'[', k + 1);
                continue;
            }
        }
        i = s.indexOf(u'[', i + 1);
    }
}

// The ")" that closes each "(", counting the parentheses between them; -1 for one left open.
class ParenMatches {
public:
    explicit ParenMatches(QStringView s) : m_s(s) {}
    int closing(int open) {
        if (m_close.empty()) {
            m_close.assign(std::size_t(m_s.size()), -1);
            std::vector<int> opened;
            for (qsizetype i = 0; i < m_s.size(); ++i) {
                if (m_s[i] == u'(') {
                    opened.push_back(int(i));
                } else if (m_s[i] == u')' && !opened.empty()) {
                    m_close[std::size_t(opened.back())] = int(i);
                    opened.pop_back();
                }
            }
        }
        return m_close[std::size_t(open)];
    }

private:
    QStringView m_s;
    std::vector<int> m_close;
};

// The spans of typed wiki links and Markdown links in `s` (valid UTF-16): hidden syntax, the
// wiki link or link over the label, the markers of a Markdown link. Links starting inside
// inline code or right after "!" are left alone. add(attribution, start, end).
template <typename IsCode, typename Add>
void addLinkSyntaxSpans(const QString &s, IsCode isCodeAt, Add add) {
    const QStringView v(s);
    const AttributionPtr syntax = WikiSyntaxAttribution::shared();
    findWikiLinks(v, [&](int start, int close) {
        if ((start > 0 && v[start - 1] == u'!') || isCodeAt(start))
            return;
        const int innerStart = start + 2, innerEnd = close - 1;
        const QStringView inner = v.mid(innerStart, close - innerStart);
        const int bar = int(inner.indexOf(u'|'));
        const QStringView target = trimmedView(bar >= 0 ? inner.left(bar) : inner);
        add(syntax, start, start + 1);
        add(syntax, innerEnd + 1, innerEnd + 2);
        if (bar >= 0)
            add(syntax, innerStart, innerStart + bar);
        const int labelStart = bar >= 0 ? innerStart + bar + 1 : innerStart;
        if (!target.isEmpty() && labelStart <= innerEnd)
            add(std::make_shared<WikiLinkAttribution>(target.toString()), labelStart, innerEnd);
    });
    if (!v.contains(u"]("))
        return;
    const AttributionPtr &marker = markerAttribution();
    ParenMatches parens(v);
    int lastEnd = -1;
    findMarkdownLinks(v, [&](int start, int close, int paren) {
        if (start < lastEnd || (start > 0 && v[start - 1] == u'!') || isCodeAt(start))
            return;
        // The address reaches over balanced parentheses when they close.
        const int balanced = parens.closing(close + 1);
        const int end = balanced >= 0 ? balanced + 1 : paren + 1;
        const QStringView address = v.mid(close + 2, end - 1 - (close + 2));
        lastEnd = end;
        const int labelStart = start + 1, labelEnd = close - 1;
        add(marker, start, start);
        add(std::make_shared<folivane::LinkAttribution>(trimmedView(address).toString()), labelStart, labelEnd);
        add(marker, labelEnd + 1, end - 1);
    });
}

bool endsWebAddress(char16_t c) {
    switch (c) {
    case u'<': case u'>': case u'[': case u']': case u'(': case u')': case u'{': case u'}': case u'"': case u'\'':
    case u' ': case 0xFF0C: case 0x3002: case 0xFF01: case 0xFF1F: case 0xFF1B: case 0xFF1A: case 0x3001:
        return true;
    default:
        break;
    }
    if (c >= 0x09 && c <= 0x0D)
        return true;
    if (c < 0x85)
        return false;
    // White space as the pattern engine knows it: its horizontal and vertical space lists and
    // the separators.
    switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x180E: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        break;
    }
    if (c >= 0x2000 && c <= 0x200A)
        return true;
    const auto category = QChar::category(char32_t(c));
    return category == QChar::Separator_Space || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

// Length of "https://", "http://" or "www." in any case at i, else 0. A case-blind "s" also
// takes the long s, as the pattern engine's case folding does.
int webAddressPrefix(QStringView s, qsizetype i) {
    const qsizetype n = s.size();
    auto is = [&](qsizetype k, char16_t lower) { return k < n && (s[k].unicode() | 0x20) == lower; };
    if (is(i, u'h') && is(i + 1, u't') && is(i + 2, u't') && is(i + 3, u'p')) {
        qsizetype k = i + 4;
        if (k < n && (is(k, u's') || s[k].unicode() == 0x017F))
            ++k;
        if (k + 2 < n && s[k] == u':' && s[k + 1] == u'/' && s[k + 2] == u'/')
            return int(k + 3 - i);
        return 0;
    }
    if (is(i, u'w') && is(i + 1, u'w') && is(i + 2, u'w') && i + 3 < n && s[i + 3] == u'.')
        return 4;
    return 0;
}

// The bare web addresses of `s` (valid UTF-16) as
// "(?:https?://|www\.)[^\s<>\[\](){}\"'，。！？；：、]+" finds them left to right (case-blind),
// less trailing punctuation; those with a character for which covered(from, to) is true in
// [from, to) are left alone. add(attribution, start, end).
template <typename Covered, typename Add>
void addWebAddressSpans(const QString &s, Covered covered, Add add) {
    const QStringView v(s);
    const qsizetype n = v.size();
    // Trailing punctuation ends a sentence, not the address; full-width closing brackets
    // inside an address stay part of it.
    static const QString trailing = QStringLiteral(".,;:)]}!?\"'\uFF0C\u3002\uFF01\uFF1F\uFF1B\uFF1A\u3001\uFF09\u3011\u300F\u300B");
    for (qsizetype i = 0; i < n;) {
        const char16_t c = v[i].unicode() | 0x20;
        const int prefix = c == u'h' || c == u'w' ? webAddressPrefix(v, i) : 0;
        qsizetype m = i + prefix;
        if (prefix > 0)
            while (m < n && !endsWebAddress(v[m].unicode()))
                ++m;
        if (prefix == 0 || m == i + prefix) {
            ++i;
            continue;
        }
        const int a = int(i);
        int b = int(m) - 1;
        i = m;
        while (b > a && trailing.contains(v[b]))
            --b;
        if (covered(a, b + 1))
            continue;
        QString text = v.mid(a, b - a + 1).toString();
        if (text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
            text.prepend(QStringLiteral("https://"));
        add(std::make_shared<folivane::LinkAttribution>(std::move(text)), a, b);
    }
}

} // namespace

AttributedText toDisplayWithStyling(const QString &input, bool inFence) {
    if (inFence)
        return AttributedText(input);
    struct Rule {
        QRegularExpression re;
        char16_t sentinel;
        char16_t needs; // a character every match holds: without it the text is left as it is
    };
    static const auto ci = QRegularExpression::CaseInsensitiveOption;
    // Applied in this order, each to the text the one before left.
    static const Rule rules[] = {
        {QRegularExpression(QStringLiteral("`([^`]*)`")), Sentinel::code, u'`'},
        {QRegularExpression(QStringLiteral("~~(.+?)~~")), Sentinel::strike, u'~'},
        {QRegularExpression(QStringLiteral("<u>(.+?)</u>"), ci), Sentinel::underline, u'<'},
        {QRegularExpression(QStringLiteral("<sup>(.*?)</sup>"), ci), Sentinel::superscript, u'<'},
        {QRegularExpression(QStringLiteral("<sub>(.*?)</sub>"), ci), Sentinel::subscript, u'<'},
        {QRegularExpression(QStringLiteral("\\*\\*(.+?)\\*\\*")), Sentinel::bold, u'*'},
        {QRegularExpression(QStringLiteral("(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)")), Sentinel::italics, u'*'},
    };
    enum { codeRule, strikeRule, boldRule = 5, italicsRule = 6 };
    QString s = input;
    // The pattern engine matches nothing in text that is not valid UTF-16; elsewhere code,
    // strike, bold and italics are paired by a scan that makes what the patterns make without
    // a match object per pair.
    const bool scan = QStringView(input).isValidUtf16();
    for (int k = 0; k < int(std::size(rules)); ++k) {
        const Rule &r = rules[k];
        if (!s.contains(QChar(r.needs)))
            continue;
        const QChar sen(r.sentinel);
        if (scan && k == codeRule) {
            // "`([^`]*)`" left to right pairs each backtick with the next one and only puts a
            // sentinel in place of each: every backtick but an odd last one becomes a sentinel.
            qsizetype ticks = s.count(QLatin1Char('`'));
            ticks -= ticks % 2;
            QChar *c = s.data();
            for (qsizetype i = 0; ticks > 0; ++i)
                if (c[i] == QLatin1Char('`')) {
                    c[i] = sen;
                    --ticks;
                }
        } else if (scan && (k == strikeRule || k == boldRule)) {
            s = pairDoubled(s, QChar(r.needs), sen);
        } else if (scan && k == italicsRule) {
            s = pairSingleStars(s, sen);
        } else {
            s.replace(r.re, QString(sen) + QStringLiteral("\\1") + sen);
        }
    }
    QStringList sources;
    if (s.contains(QLatin1Char('$')))
        s = replaceInlineMathDollarWithPlaceholder(s, sources);
    QMap<int, QVariant> placeholders;
    if (!sources.isEmpty()) {
        int k = 0;
        for (int i = 0; i < s.size() && k < sources.size(); ++i)
            if (s.at(i).unicode() == kObjectChar)
                placeholders.insert(i, mathPlaceholder(sources.at(k++)));
    }

    // Every span is collected first and the text built once with them: the spans of pairs,
    // inline code, links and web addresses never cut each other, so adding them one kind
    // after the other would give the same.
    const int length = int(s.size());
    std::vector<AttributionSpan> spans;
    appendSentinelPairSpans(s, spans);
    const AttributionPtr &marker = markerAttribution();
    static const AttributionPtr inlineCode = named(QStringLiteral("inline_code"));
    std::vector<char> code; // per character: inside inline code
    if (s.contains(QChar(Sentinel::code))) {
        const std::vector<int> at = positionsOf(s, Sentinel::code);
        applyPairs(spans, at, marker, inlineCode);
        code.assign(std::size_t(length), 0);
        for (std::size_t p = 0; p + 1 < at.size(); p += 2)
            std::fill(code.begin() + at[p] + 1, code.begin() + at[p + 1], char(1));
    }
    auto add = [&](const AttributionPtr &a, int start, int end) {
        if (start >= 0 && end < length && start <= end)
            spans.push_back({a, start, end});
    };
    // The link patterns match nothing in text that is not valid UTF-16.
    const bool valid = QStringView(s).isValidUtf16();
    if (valid && (s.contains(QStringLiteral("[[")) || s.contains(QStringLiteral("]("))))
        addLinkSyntaxSpans(s, [&](int i) { return !code.empty() && i >= 0 && i < length && code[std::size_t(i)]; }, add);
    if (valid && (s.contains(QStringLiteral("://")) || containsWwwDot(s))) {
        // Characters under a link, a wiki link, its syntax, inline code or a marker: counted
        // before each offset once the first address is found.
        std::vector<int> coveredBefore;
        auto covered = [&](int from, int to) {
            if (coveredBefore.empty()) {
                std::vector<int> delta(std::size_t(length) + 1, 0);
                for (const auto &sp : spans)
                    if (!isPairStyle(sp.attribution.get())) {
                        ++delta[std::size_t(sp.start)];
                        --delta[std::size_t(sp.end) + 1];
                    }
                coveredBefore.assign(std::size_t(length) + 1, 0);
                int depth = 0;
                for (int i = 0; i < length; ++i) {
                    depth += delta[std::size_t(i)];
                    coveredBefore[std::size_t(i) + 1] = coveredBefore[std::size_t(i)] + (depth > 0);
                }
            }
            const int f = std::clamp(from, 0, length), t = std::clamp(to, f, length);
            return coveredBefore[std::size_t(t)] > coveredBefore[std::size_t(f)];
        };
        addWebAddressSpans(s, covered, add);
    }
    if (length > 0 && s.contains(QChar(Sentinel::oldMath))) {
        static const AttributionPtr math = named(QStringLiteral("math_inline"));
        applyPairs(spans, positionsOf(s, Sentinel::oldMath), marker, math, false);
    }
    sortCanonically(spans, length);
    return AttributedText(std::move(s), std::move(spans), std::move(placeholders));
}

AttributedText cloneAttributedTextWithAllAttributions(const AttributedText &text) {
    if (text.isEmpty())
        return {};
    return AttributedText(text.text(), text.spans());
}

int balancedWebLinkEnd(const QString &s, const QRegularExpressionMatch &m, QString &address) {
    const int close = int(m.capturedEnd(1));
    if (close + 1 < s.size() && s.at(close) == QLatin1Char(']') && s.at(close + 1) == QLatin1Char('(')) {
        int depth = 0;
        for (int i = close + 1; i < s.size(); ++i) {
            if (s.at(i) == QLatin1Char('('))
                ++depth;
            else if (s.at(i) == QLatin1Char(')') && --depth == 0) {
                address = s.mid(close + 2, i - close - 2);
                return i + 1;
            }
        }
    }
    address = m.captured(2);
    return int(m.capturedEnd(0));
}

void applyWikiLinkSyntax(AttributedText &t) {
    if (t.isEmpty())
        return;
    const QString s = t.text();
    // Both link kinds need their brackets, and the patterns match nothing in text that is not
    // valid UTF-16.
    if ((!s.contains(QStringLiteral("[[")) && !s.contains(QStringLiteral("]("))) || !QStringView(s).isValidUtf16())
        return;
    const int length = t.length();
    const auto inlineCode = named(QStringLiteral("inline_code"));
    // Nothing below adds inline code, so where it lies is known once.
    const std::vector<char> code = coverage(t, [&](const AttributionPtr &a) { return a->sameAs(*inlineCode); });
    SpanBatch batch(t);
    addLinkSyntaxSpans(
        s, [&](int i) { return i >= 0 && i < length && code[size_t(i)]; },
        [&](const AttributionPtr &a, int start, int end) { addQuietly(batch, length, a, start, end); });
    batch.commitTo(t);
}

void applyPlainUrlAttribution(AttributedText &t) {
    const QString s = t.text();
    if ((!s.contains(QStringLiteral("://")) && !containsWwwDot(s)) || !QStringView(s).isValidUtf16())
        return;
    // Characters already under a link, wiki link or inline code. Matches do not overlap, so
    // the links added here never cover a later match.
    const std::vector<char> covered = coverage(t, [](const AttributionPtr &x) {
        if (attrAs<folivane::LinkAttribution>(x) || attrAs<WikiLinkAttribution>(x) || attrAs<WikiSyntaxAttribution>(x))
            return true;
        if (const auto *n = attrAs<folivane::NamedAttribution>(x))
            return n->name() == QLatin1String("link") || n->name() == QLatin1String("inline_code") ||
                   n->name() == QLatin1String("inline_code_marker");
        return x->id() == QLatin1String("link");
    });
    std::vector<int> coveredBefore(covered.size() + 1, 0);
    for (size_t i = 0; i < covered.size(); ++i)
        coveredBefore[i + 1] = coveredBefore[i] + covered[i];
    const int length = t.length();
    SpanBatch batch(t);
    addWebAddressSpans(
        s,
        [&](int a, int b) {
            const int from = std::clamp(a, 0, length), to = std::clamp(b, from, length);
            return coveredBefore[size_t(to)] > coveredBefore[size_t(from)];
        },
        [&](const AttributionPtr &a, int start, int end) { addQuietly(batch, length, a, start, end); });
    batch.commitTo(t);
}

} // namespace zd
