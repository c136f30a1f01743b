#include "core/editor/styled_display.h"

#include "core/editor/markdown_syntax.h"

#include <QRegularExpression>

#include <iterator>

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

void applyPairs(std::vector<AttributionSpan> &out, const std::vector<int> &positions, const AttributionPtr &marker,
                const AttributionPtr &style) {
    std::size_t lastMarker = SIZE_MAX;
    for (std::size_t p = 0; p + 1 < positions.size(); p += 2) {
        const int open = positions[p], close = positions[p + 1];
        addMarker(out, lastMarker, marker, open);
        if (open + 1 <= close - 1)
            out.push_back({style, open + 1, close - 1});
        addMarker(out, lastMarker, marker, close);
    }
}

} // namespace

AttributedText applyVisualStylesFromSentinels(const QString &text) {
    AttributedText t(text);
    // Each sentinel's places in one pass over the text; each sentinel's pairs in turn.
    std::vector<int> positions[std::size(kPairSentinels)];
    const char16_t *c = reinterpret_cast<const char16_t *>(text.constData());
    for (int i = 0, n = int(text.size()); i < n; ++i)
        if (c[i] >= Sentinel::bold) // every sentinel lies at or above the first
            if (const int k = pairSentinelIndex(c[i]); k >= 0)
                positions[k].push_back(i);
    static const AttributionPtr styles[] = {named(QStringLiteral("bold")),      named(QStringLiteral("italics")),
                                            named(QStringLiteral("strikethrough")), named(QStringLiteral("underline")),
                                            named(QStringLiteral("superscript")), named(QStringLiteral("subscript"))};
    const auto marker = named(QStringLiteral("inline_code_marker"));
    // Each sentinel's spans come in order; merged by start (ties by end, then by name, the
    // earlier sentinel first) they are mostly in the text's own order already, which spares
    // the text sorting and copying them.
    auto less = [](const AttributionSpan &a, const AttributionSpan &b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        return a.attribution->sortText() < b.attribution->sortText();
    };
    std::vector<AttributionSpan> spans, family, merged;
    for (std::size_t k = 0; k < std::size(kPairSentinels); ++k) {
        if (positions[k].size() < 2)
            continue;
        family.clear();
        family.reserve(positions[k].size() / 2 * 3);
        applyPairs(family, positions[k], marker, styles[k]);
        if (spans.empty()) {
            spans.swap(family);
            continue;
        }
        merged.clear();
        merged.reserve(spans.size() + family.size());
        std::merge(std::make_move_iterator(spans.begin()), std::make_move_iterator(spans.end()),
                   std::make_move_iterator(family.begin()), std::make_move_iterator(family.end()), std::back_inserter(merged),
                   less);
        spans.swap(merged);
    }
    t.addAttributions(std::move(spans));
    return t;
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
    AttributedText t = applyVisualStylesFromSentinels(s);

    if (!sources.isEmpty()) {
        QMap<int, QVariant> placeholders;
        int k = 0;
        for (int i = 0; i < s.size() && k < sources.size(); ++i)
            if (s.at(i).unicode() == kObjectChar)
                placeholders.insert(i, mathPlaceholder(sources.at(k++)));
        if (!placeholders.isEmpty())
            t = AttributedText(s, t.spans(), placeholders);
    }

    const auto marker = named(QStringLiteral("inline_code_marker"));
    auto pairUp = [&](char16_t sentinel, const AttributionPtr &style, bool emptyGetsMarkers) {
        const QString &text = t.text();
        std::vector<int> pos;
        pos.reserve(size_t(text.count(QChar(sentinel))));
        for (int i = 0; i < text.size(); ++i)
            if (text.at(i).unicode() == sentinel)
                pos.push_back(i);
        std::vector<AttributionSpan> spans;
        spans.reserve(pos.size() / 2 * 3);
        std::size_t lastMarker = SIZE_MAX;
        for (size_t p = 0; p + 1 < pos.size(); p += 2) {
            const int open = pos[p], close = pos[p + 1];
            if (!emptyGetsMarkers && close == open + 1)
                continue;
            addMarker(spans, lastMarker, marker, open);
            if (open + 1 <= close - 1)
                spans.push_back({style, open + 1, close - 1});
            addMarker(spans, lastMarker, marker, close);
        }
        t.addAttributions(std::move(spans));
    };
    pairUp(Sentinel::code, named(QStringLiteral("inline_code")), true);
    applyWikiLinkSyntax(t);
    applyPlainUrlAttribution(t);
    if (!t.isEmpty() && t.text().contains(QChar(Sentinel::oldMath)))
        pairUp(Sentinel::oldMath, named(QStringLiteral("math_inline")), false);
    return t;
}

AttributedText cloneAttributedTextWithAllAttributions(const AttributedText &text) {
    if (text.isEmpty())
        return {};
    return AttributedText(text.text(), text.spans());
}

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

} // namespace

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
    static const QRegularExpression wiki(QStringLiteral("\\[\\[([^\\]]+?)\\]\\]"));
    static const QRegularExpression mdLink(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)"));
    const QString s = t.text();
    // Both patterns need their brackets: without them nothing below adds a span.
    if (!s.contains(QStringLiteral("[[")) && !s.contains(QStringLiteral("](")))
        return;
    const int length = t.length();
    const auto syntax = WikiSyntaxAttribution::shared();
    const auto inlineCode = named(QStringLiteral("inline_code"));
    // Nothing below adds inline code, so where it lies is known once.
    const std::vector<char> code = coverage(t, [&](const AttributionPtr &a) { return a->sameAs(*inlineCode); });
    auto isCodeAt = [&](int i) { return i >= 0 && i < length && code[size_t(i)]; };
    SpanBatch batch(t);
    auto it = wiki.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        const int start = int(m.capturedStart(0));
        if ((start > 0 && s.at(start - 1) == QLatin1Char('!')) || isCodeAt(start))
            continue;
        const QString inner = m.captured(1);
        const int innerStart = start + 2;
        const int innerEnd = innerStart + int(inner.size()) - 1;
        const int bar = int(inner.indexOf(QLatin1Char('|')));
        const QString target = md::trim(bar >= 0 ? inner.left(bar) : inner);
        addQuietly(batch, length, syntax, start, start + 1);
        addQuietly(batch, length, syntax, innerEnd + 1, innerEnd + 2);
        if (bar >= 0)
            addQuietly(batch, length, syntax, innerStart, innerStart + bar);
        const int labelStart = bar >= 0 ? innerStart + bar + 1 : innerStart;
        if (!target.isEmpty() && labelStart <= innerEnd)
            addQuietly(batch, length, std::make_shared<WikiLinkAttribution>(target), labelStart, innerEnd);
    }
    if (!s.contains(QStringLiteral("]("))) {
        batch.commitTo(t);
        return;
    }
    const auto marker = named(QStringLiteral("inline_code_marker"));
    int lastEnd = -1;
    auto links = mdLink.globalMatch(s);
    while (links.hasNext()) {
        const auto m = links.next();
        const int start = int(m.capturedStart(0));
        if (start < lastEnd || (start > 0 && s.at(start - 1) == QLatin1Char('!')) || isCodeAt(start))
            continue;
        QString address;
        const int end = balancedWebLinkEnd(s, m, address);
        lastEnd = end;
        const int labelStart = start + 1, labelEnd = int(m.capturedEnd(1)) - 1;
        addQuietly(batch, length, marker, start, start);
        addQuietly(batch, length, std::make_shared<folivane::LinkAttribution>(md::trim(address)), labelStart, labelEnd);
        addQuietly(batch, length, marker, labelEnd + 1, end - 1);
    }
    batch.commitTo(t);
}

void applyPlainUrlAttribution(AttributedText &t) {
    static const QRegularExpression url(
        QStringLiteral("(?:https?://|www\\.)[^\\s<>\\[\\](){}\"'\\x{FF0C}\\x{3002}\\x{FF01}\\x{FF1F}\\x{FF1B}\\x{FF1A}\\x{3001}]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QString s = t.text();
    if (!s.contains(QStringLiteral("://")) && !containsWwwDot(s))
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
    auto it = url.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        const int a = int(m.capturedStart(0));
        int b = int(m.capturedEnd(0)) - 1;
        // Trailing punctuation ends a sentence, not the address; full-width closing brackets
        // inside an address stay part of it.
        static const QString trailing = QStringLiteral(".,;:)]}!?\"'\uFF0C\u3002\uFF01\uFF1F\uFF1B\uFF1A\u3001\uFF09\u3011\u300F\u300B");
        while (b > a && trailing.contains(s.at(b)))
            --b;
        const int from = std::clamp(a, 0, length), to = std::clamp(b + 1, from, length);
        if (coveredBefore[size_t(to)] > coveredBefore[size_t(from)])
            continue;
        QString text = s.mid(a, b - a + 1);
        if (text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
            text.prepend(QStringLiteral("https://"));
        addQuietly(batch, length, std::make_shared<folivane::LinkAttribution>(text), a, b);
    }
    batch.commitTo(t);
}

} // namespace zd
