#include "core/editor/styled_display.h"

#include "core/editor/markdown_syntax.h"

#include <QRegularExpression>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <typeinfo>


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

bool isPandocMathClose(const QString &text, int i) {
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
        if (close >= 0 && isPandocMathClose(text, close)) {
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

const AttributionPtr &inlineCodeAttribution() {
    static const AttributionPtr code = named(QStringLiteral("inline_code"));
    return code;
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

// The canonical order of spans (start, end, the attribution's text form).
bool canonicalLess(const AttributionSpan &a, const AttributionSpan &b) {
    if (a.start != b.start)
        return a.start < b.start;
    if (a.end != b.end)
        return a.end < b.end;
    return a.attribution->sortText() < b.attribution->sortText();
}

// The canonical form checked span by span as spans are appended to a list in canonical order,
// while each is still at hand: the same test the text makes of spans it is given, without another pass over
// a list too long to stay in the cache.
class CanonicalCheck {
public:
    explicit CanonicalCheck(int length) : m_length(length) {}
    void next(const std::vector<AttributionSpan> &out) {
        if (!m_ok)
            return;
        const std::size_t i = out.size() - 1;
        const AttributionSpan &s = out[i];
        if (!s.attribution || s.start < 0 || s.end >= m_length || s.start > s.end) {
            m_ok = false;
            return;
        }
        if (i > 0) {
            const AttributionSpan &before = out[i - 1];
            // Spans of one range are told apart by their text form: left to the text.
            if (before.start > s.start || (before.start == s.start && before.end >= s.end)) {
                m_ok = false;
                return;
            }
        }
        for (std::size_t j = 0; j < m_openCount;) {
            const AttributionSpan &m = out[m_open[j]];
            if (m.end + 1 < s.start) {
                m_open[j] = m_open[--m_openCount];
                continue;
            }
            const folivane::Attribution &a = *m.attribution, &b = *s.attribution;
            if (a.sameAs(b) && a.canMergeWith(b)) {
                m_ok = false;
                return;
            }
            ++j;
        }
        if (m_openCount == kMaxOpen) {
            m_ok = false;
            return;
        }
        m_open[m_openCount++] = i;
    }
    bool canonical() const { return m_ok && m_length > 0; }

private:
    static constexpr std::size_t kMaxOpen = 64;
    int m_length;
    bool m_ok = true;
    std::array<std::size_t, kMaxOpen> m_open;
    std::size_t m_openCount = 0;
};


// Spans gathered in runs, each already in canonical order (the spans of one kind of markup,
// found left to right), then merged into one canonical list: a few comparisons per span,
// where sorting the many spans of a long styled paragraph takes far more.
class SpanRuns {
public:
    std::vector<AttributionSpan> spans;

    void endRun() {
        if (m_bounds.back() != spans.size())
            m_bounds.push_back(spans.size());
    }
    // The spans in canonical order, runs that tie keeping the order they came in. `length`:
    // the text's, for canonical().
    void merge(int length = 0) {
        m_canonical = false;
        endRun();
        const std::size_t runs = m_bounds.size() - 1;
        if (runs < 2)
            return;
        for (std::size_t i = 0; i < spans.size(); ++i)
            if (spans[i].start < 0 || spans[i].end < spans[i].start ||
                (i > 0 && spans[i].start <= spans[i - 1].start && canonicalLess(spans[i], spans[i - 1]) && !isBound(i))) {
                // Not the runs they were meant to be: sort them all.
                std::stable_sort(spans.begin(), spans.end(), canonicalLess);
                m_bounds = {0, spans.size()};
                return;
            }
        // Each run's next span, with its start and end in one number that orders them.
        struct Head {
            std::uint64_t key;
            std::size_t at, end;
        };
        auto keyOf = [&](std::size_t i) { return std::uint64_t(spans[i].start) << 32 | std::uint32_t(spans[i].end); };
        std::vector<Head> heads;
        for (std::size_t r = 0; r < runs; ++r)
            heads.push_back({keyOf(m_bounds[r]), m_bounds[r], m_bounds[r + 1]});
        auto before = [&](std::size_t a, std::size_t b) {
            if (heads[a].key != heads[b].key)
                return heads[a].key < heads[b].key;
            const AttributionSpan &x = spans[heads[a].at], &y = spans[heads[b].at];
            return canonicalLess(x, y) || (!canonicalLess(y, x) && a < b);
        };
        std::vector<AttributionSpan> out;
        out.reserve(spans.size());
        CanonicalCheck check(length);
        for (std::size_t live = runs; live > 0;) {
            std::size_t best = runs, second = runs;
            for (std::size_t r = 0; r < runs; ++r) {
                if (heads[r].at == heads[r].end)
                    continue;
                if (best == runs || before(r, best)) {
                    second = best;
                    best = r;
                } else if (second == runs || before(r, second)) {
                    second = r;
                }
            }
            // Spans of one run come in stretches (the markers and style of one pair): take
            // the best run's spans while they stay ahead of every other run.
            Head &h = heads[best];
            for (;;) {
                out.push_back(std::move(spans[h.at]));
                check.next(out);
                if (++h.at == h.end) {
                    --live;
                    break;
                }
                h.key = keyOf(h.at);
                if (second != runs && !before(best, second))
                    break;
            }
        }
        spans.swap(out);
        m_bounds = {0, spans.size()};
        m_canonical = check.canonical();
    }

    // After merge(): the merged spans are known to be canonical as they stand (in canonical
    // order, inside the text, none joinable with a span it touches or overlaps), checked while
    // they were merged. False says only that they were not checked so or are not.
    bool canonical() const { return m_canonical; }

    // Whether a span of the runs other than a pair style overlaps [from, to); asked with
    // `from` rising. The spans of each run lie apart from each other, in order.
    bool covers(int from, int to) {
        if (m_cursor.empty())
            m_cursor.assign(m_bounds.begin(), m_bounds.end() - 1);
        for (std::size_t r = 0; r + 1 < m_bounds.size(); ++r) {
            std::size_t &c = m_cursor[r];
            while (c < m_bounds[r + 1] && spans[c].end < from)
                ++c;
            for (std::size_t k = c; k < m_bounds[r + 1] && spans[k].start < to; ++k)
                if (!isPairStyle(spans[k].attribution.get()))
                    return true;
        }
        return false;
    }

private:
    bool isBound(std::size_t i) const { return std::find(m_bounds.begin(), m_bounds.end(), i) != m_bounds.end(); }

    std::vector<std::size_t> m_cursor;
    std::vector<std::size_t> m_bounds{0};
    bool m_canonical = false;
};

// Marker and style spans of every pair sentinel's pairs, a run per sentinel.
// `more`: the spans the caller will add after them, to hold them all in one list.
void appendSentinelPairSpans(const QString &text, SpanRuns &out, std::size_t more = 0) {
    std::vector<int> positions[std::size(kPairSentinels)];
    const char16_t *c = reinterpret_cast<const char16_t *>(text.constData());
    for (int i = 0, n = int(text.size()); i < n; ++i)
        if (c[i] >= Sentinel::bold) // every sentinel lies at or above the first
            if (const int k = pairSentinelIndex(c[i]); k >= 0)
                positions[k].push_back(i);
    std::size_t total = 0;
    for (const auto &p : positions)
        total += p.size() / 2 * 3;
    out.spans.reserve(out.spans.size() + total + more);
    for (std::size_t k = 0; k < std::size(kPairSentinels); ++k) {
        applyPairs(out.spans, positions[k], markerAttribution(), pairStyles()[k]);
        out.endRun();
    }
}

// Place of the first `c` in `v` at or after `from`, -1 when none. The markup characters come
// every few characters in styled text, where a search that is cheap to start pays off.
[[gnu::always_inline]] inline qsizetype find(QStringView v, char16_t c, qsizetype from = 0) {
    if (from < 0)
        from = 0;
    const char16_t *const begin = v.utf16(), *const end = begin + v.size();
    const char16_t *p = begin + std::min(from, v.size());
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi16(short(c));
    for (; end - p >= 8; p += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, needle))))
            return (p - begin) + (std::countr_zero(mask) >> 1);
    }
#endif
    for (; p < end; ++p)
        if (*p == c)
            return p - begin;
    return -1;
}

// Place of the first `a` or `b` in `v` at or after `from`, the size of `v` when none: one look
// for both.
[[gnu::always_inline]] inline qsizetype findEither(QStringView v, char16_t a, char16_t b, qsizetype from) {
    const char16_t *const begin = v.utf16(), *const end = begin + v.size();
    const char16_t *p = begin + std::clamp<qsizetype>(from, 0, v.size());
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(short(a)), second = _mm_set1_epi16(short(b));
    for (; end - p >= 8; p += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(chunk, first), _mm_cmpeq_epi16(chunk, second)))))
            return (p - begin) + (std::countr_zero(mask) >> 1);
    }
#endif
    for (; p < end; ++p)
        if (*p == a || *p == b)
            return p - begin;
    return v.size();
}

#if defined(__SSE2__)
// The units at or above the first sentinel (sentinels, placeholders, surrogates and what lies
// above them) of eight units: unsigned order through the signed comparison, both sides with
// the top bit flipped.
[[gnu::always_inline]] inline __m128i fromSentinelsOn(__m128i x) {
    return _mm_cmpgt_epi16(_mm_xor_si128(x, _mm_set1_epi16(short(0x8000))), _mm_set1_epi16(short((Sentinel::bold - 1) ^ 0x8000)));
}
#endif

// Whether a web address may start at a place in [from, to) of `v`: "://" there, or "www." in
// any case ending there.
bool mayStartWebAddress(QStringView v, qsizetype from, qsizetype to) {
    const char16_t *c = v.utf16();
    const qsizetype n = v.size();
    auto isW = [](char16_t u) { return (u | 0x20) == u'w'; };
    for (qsizetype i = find(v, u':', from); i >= 0 && i < to; i = find(v, u':', i + 1))
        if (i + 2 < n && c[i + 1] == u'/' && c[i + 2] == u'/')
            return true;
    for (qsizetype i = find(v, u'.', std::max<qsizetype>(from, 3)); i >= 0 && i < to; i = find(v, u'.', i + 1))
        if (isW(c[i - 1]) && isW(c[i - 2]) && isW(c[i - 3]))
            return true;
    return false;
}

// on(i) for every place i of `v` whose unit u has test(u), in order. `chunk` gives the same
// test for eight units at once as a compare mask: the text is looked at eight units at a
// time, and each place found is taken from the mask without a search of its own.
template <typename Chunk, typename Test, typename On>
[[gnu::always_inline]] inline void forEachUnit(QStringView v, Chunk chunk, Test test, On on) {
    const char16_t *const c = v.utf16();
    const qsizetype n = v.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; n - i >= 8; i += 8) {
        unsigned mask = unsigned(_mm_movemask_epi8(chunk(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i)))));
        if (mask == 0xFFFF) { // all eight (a run of markers)
            for (qsizetype k = i; k < i + 8; ++k)
                on(k);
            continue;
        }
        while (mask) {
            const int bit = std::countr_zero(mask);
            on(i + bit / 2);
            mask &= mask - 1;
            mask &= mask - 1; // each unit sets two bits
        }
    }
#else
    (void)chunk;
#endif
    for (; i < n; ++i)
        if (test(c[i]))
            on(i);
}

// The places of `c` in `v`, in order.
std::vector<int> positionsOf(QStringView v, char16_t c, std::size_t room = 0) {
    std::vector<int> at;
    at.reserve(room);
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(short(c));
    auto chunk = [&](__m128i x) { return _mm_cmpeq_epi16(x, wanted); };
#else
    auto chunk = [](int) { return 0; };
#endif
    forEachUnit(v, chunk, [c](char16_t u) { return u == c; }, [&](qsizetype i) { at.push_back(int(i)); });
    return at;
}

// The first `c` at or after a position, for positions asked in rising order: each character
// is looked at once however many times it is asked for.
class NextChar {
public:
    // `present`: false when `s` is known to hold no `c`, which is then not looked for.
    NextChar(QStringView s, char16_t c, bool present = true) : m_s(s), m_c(c), m_at(present ? -1 : s.size()) {}
    qsizetype from(qsizetype i) {
        if (m_at < i) {
            m_at = find(m_s, m_c, i);
            if (m_at < 0)
                m_at = m_s.size();
        }
        return m_at; // the size when there is none
    }

private:
    QStringView m_s;
    char16_t m_c;
    qsizetype m_at;
};

// Which of the characters (at most 16) `v` holds: bit k for needles[k]. One look at the text
// for all of them, ending once every one has been seen.
template <std::size_t N>
unsigned charsPresent(QStringView v, const char16_t (&needles)[N]) {
    static_assert(N <= 16);
    constexpr unsigned all = (1u << N) - 1;
    unsigned found = 0;
    const char16_t *p = v.utf16(), *const end = p + v.size();
#if defined(__SSE2__)
    __m128i wanted[N];
    for (std::size_t k = 0; k < N; ++k)
        wanted[k] = _mm_set1_epi16(short(needles[k]));
    constexpr std::ptrdiff_t block = 64; // units looked at between checks for the end
    while (end - p >= block && found != all) {
        __m128i hits[N];
        for (std::size_t k = 0; k < N; ++k)
            hits[k] = _mm_setzero_si128();
        for (const char16_t *q = p; q != p + block; q += 8) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
            for (std::size_t k = 0; k < N; ++k)
                hits[k] = _mm_or_si128(hits[k], _mm_cmpeq_epi16(chunk, wanted[k]));
        }
        for (std::size_t k = 0; k < N; ++k)
            if (_mm_movemask_epi8(hits[k]))
                found |= 1u << k;
        p += block;
    }
#endif
    for (; p != end && found != all; ++p)
        for (std::size_t k = 0; k < N; ++k)
            if (*p == needles[k])
                found |= 1u << k;
    return found;
}

// Place of the two characters `ab` at or after `from`, -1 when none: eight places at a time,
// each unit and the one after it compared at once, so a text full of `a` alone (stray stars)
// costs no more than one without.
qsizetype indexOfPair(QStringView v, char16_t a, char16_t b, qsizetype from = 0) {
    const char16_t *const begin = v.utf16(), *const end = begin + v.size();
    const char16_t *p = begin + std::min(std::max<qsizetype>(from, 0), v.size());
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(short(a)), second = _mm_set1_epi16(short(b));
    for (; end - p >= 9; p += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi16(here, first), _mm_cmpeq_epi16(next, second));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(both)))
            return (p - begin) + (std::countr_zero(mask) >> 1);
    }
#endif
    for (; end - p >= 2; ++p)
        if (p[0] == a && p[1] == b)
            return p - begin;
    return -1;
}

bool containsPair(QStringView v, char16_t a, char16_t b) { return indexOfPair(v, a, b) >= 0; }

// Every `from` in the `n` units at `c` replaced by `to`, eight units at a time: how many, and
// the place of the last (-1 for none).
struct Replaced {
    qsizetype count, last;
};
// The units a compare mask of eight units marks (two bits each), counted without a call (the
// build targets processors without a population count instruction).
inline int unitsIn(unsigned mask) {
    unsigned x = mask & 0x5555u;
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return int((x + (x >> 8)) & 0x1Fu);
}

Replaced replaceAll(char16_t *c, qsizetype n, char16_t from, char16_t to) {
    Replaced r{0, -1};
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(short(from)), put = _mm_set1_epi16(short(to));
    for (; n - i >= 8; i += 8) {
        __m128i *at = reinterpret_cast<__m128i *>(c + i);
        const __m128i chunk = _mm_loadu_si128(at);
        const __m128i hit = _mm_cmpeq_epi16(chunk, wanted);
        const unsigned mask = unsigned(_mm_movemask_epi8(hit));
        if (!mask)
            continue;
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(hit, put), _mm_andnot_si128(hit, chunk)));
        r.count += unitsIn(mask);
        r.last = i + (31 - std::countl_zero(mask)) / 2;
    }
#endif
    for (; i < n; ++i)
        if (c[i] == from) {
            c[i] = to;
            ++r.count;
            r.last = i;
        }
    return r;
}

// Whether `v` is valid UTF-16: text without a surrogate unit is, and is told so eight units at
// a time; text with one is decoded.
bool isValidUtf16Text(QStringView v) {
    const char16_t *p = v.utf16(), *const end = p + v.size();
    bool surrogates = false;
#if defined(__SSE2__)
    // A unit is a surrogate when unit - 0xD800 lies below 0x800, compared without sign through
    // the signed comparison with the top bit flipped.
    const __m128i base = _mm_set1_epi16(short(0xD800)), flip = _mm_set1_epi16(short(0x8000)),
                  limit = _mm_set1_epi16(short(0x0800 ^ 0x8000));
    for (; end - p >= 8 && !surrogates; p += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i offset = _mm_xor_si128(_mm_sub_epi16(chunk, base), flip);
        surrogates = _mm_movemask_epi8(_mm_cmplt_epi16(offset, limit)) != 0;
    }
#endif
    for (; p < end && !surrogates; ++p)
        surrogates = *p >= 0xD800 && *p <= 0xDFFF;
    return !surrogates || v.isValidUtf16();
}

} // namespace

AttributedText applyVisualStylesFromSentinels(const QString &text) {
    SpanRuns runs;
    appendSentinelPairSpans(text, runs);
    runs.merge();
    return AttributedText(text, std::move(runs.spans));
}

namespace {

// "XX(.+?)XX" replaced by sentinel, content, sentinel, matched left to right: the shortest
// run of at least one character up to the next XX, on one line. In place: what is kept is
// moved down over the second character of each marker, behind the characters still read.
qsizetype pairDoubled(QString &s, char16_t x, char16_t sentinel, bool newlines) {
    qsizetype i = find(s, x);
    if (i < 0)
        return 0;
    const qsizetype n = s.size();
    char16_t *c = reinterpret_cast<char16_t *>(s.data());
    const QStringView v(c, n);
    NextChar newline(v, u'\n', newlines);
    qsizetype to = -1, copied = 0; // written up to `to`, read up to `copied`
    qsizetype placed = 0;
    auto move = [&](qsizetype from, qsizetype count) {
        std::memmove(c + to, c + from, std::size_t(count) * sizeof(char16_t));
        to += count;
    };
    for (i = indexOfPair(v, x, x, i); i >= 0; i = indexOfPair(v, x, x, i)) {
        const qsizetype lineEnd = newline.from(i + 2);
        const qsizetype close = indexOfPair(v.first(lineEnd), x, x, i + 3);
        if (close < 0) {
            ++i;
            continue;
        }
        if (to < 0)
            to = i; // the text before the first pair stays where it is
        else
            move(copied, i - copied);
        c[to++] = sentinel;
        move(i + 2, close - i - 2);
        c[to++] = sentinel;
        placed += 2;
        i = copied = close + 2;
    }
    if (to < 0)
        return 0;
    move(copied, n - copied);
    s.truncate(to);
    return placed;
}

// "(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)" replaced the same way: single stars, neither
// next to another star. Both stars of a pair become the sentinel where they stand.
qsizetype pairSingleStars(QString &s, char16_t sentinel, bool newlines) {
    const std::vector<int> stars = positionsOf(s, u'*');
    if (stars.empty())
        return 0;
    const qsizetype n = s.size();
    char16_t *c = reinterpret_cast<char16_t *>(s.data());
    const QStringView v(c, n);
    qsizetype placed = 0;
    qsizetype replaced = -1; // the closing star replaced last, a star still for the one after it
    auto single = [&](qsizetype k) {
        return c[k] == u'*' && (k == 0 || (k - 1 != replaced && c[k - 1] != u'*')) && (k + 1 == n || c[k + 1] != u'*');
    };
    NextChar newline(v, u'\n', newlines);
    // Each star is looked at as an opener in order; its closer is the first single star at
    // least two places on, on its line.
    for (std::size_t at = 0; at < stars.size();) {
        const qsizetype i = stars[at];
        if (!single(i)) {
            ++at;
            continue;
        }
        const qsizetype lineEnd = newline.from(i + 1);
        std::size_t closeAt = at + 1;
        while (closeAt < stars.size() && stars[closeAt] < i + 2)
            ++closeAt;
        for (; closeAt < stars.size() && stars[closeAt] < lineEnd && !single(stars[closeAt]); ++closeAt) {
        }
        if (closeAt == stars.size() || stars[closeAt] >= lineEnd) {
            ++at;
            continue;
        }
        const qsizetype close = stars[closeAt];
        c[i] = c[close] = sentinel;
        replaced = close;
        placed += 2;
        at = closeAt + 1;
    }
    return placed;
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
    for (qsizetype dot = find(s, u'.', 3); dot >= 0; dot = find(s, u'.', dot + 1))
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
    // Mostly a word or an address, which starts and ends with ASCII that is no space.
    auto asciiNoSpace = [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x80; };
    if (v.isEmpty() || (asciiNoSpace(v.front()) && asciiNoSpace(v.back())))
        return v;
    qsizetype a = 0, b = v.size();
    while (a < b && md::isTrimSpace(v[a]))
        ++a;
    while (b > a && md::isTrimSpace(v[b - 1]))
        --b;
    return v.mid(a, b - a);
}

// The attributions of this pass that are shared objects (named styles, markers, wiki syntax).
bool isSharedHere(const folivane::Attribution *a) {
    static const std::array<const folivane::Attribution *, 10> shared = {
        markerAttribution().get(),    pairStyles()[0].get(), pairStyles()[1].get(), pairStyles()[2].get(),
        pairStyles()[3].get(),        pairStyles()[4].get(), pairStyles()[5].get(), named(QStringLiteral("inline_code")).get(),
        WikiSyntaxAttribution::shared().get(), named(QStringLiteral("math_inline")).get()};
    return std::find(shared.begin(), shared.end(), a) != shared.end();
}

// Spans inside a text of `length` units, in order and apart from each other, none touching
// one that is equal to it: canonical as they stand (what the text makes of mostly unnested
// markup).
bool canonicalApart(const std::vector<AttributionSpan> &spans, int length) {
    // Most spans that touch are a marker or wiki syntax beside what it marks.
    const folivane::Attribution *marker = markerAttribution().get(), *syntax = WikiSyntaxAttribution::shared().get();
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const AttributionSpan &s = spans[i];
        if (!s.attribution || s.start < 0 || s.end < s.start || s.end >= length)
            return false;
        if (i == 0)
            continue;
        const AttributionSpan &before = spans[i - 1];
        if (before.end >= s.start)
            return false;
        const folivane::Attribution &a = *before.attribution, &b = *s.attribution;
        if (before.end + 1 != s.start || &a != &b) {
            // The styles, markers and syntax this pass adds are one shared object each, and
            // the others it adds (links, wiki links, formulas) are values of other classes:
            // one of them is equal to no other attribution here.
            if (before.end + 1 != s.start || &a == marker || &b == marker || &a == syntax || &b == syntax ||
                isSharedHere(&a) || isSharedHere(&b))
                continue;
            if (typeid(a) == typeid(b) && a.equals(b))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// The places of "[", "]", "(" and ")" in a text, each kind in order: taken in one look at the
// text, eight units at a time, for the link searches to step from bracket to bracket instead
// of searching the text again from each.
struct Brackets {
    std::vector<int> open, close, parenOpen, parenClose;
    // The bracket `u` at `i`.
    void add(char16_t u, int i) {
        switch (u) {
        case u'[': open.push_back(i); break;
        case u']': close.push_back(i); break;
        case u'(': parenOpen.push_back(i); break;
        default: parenClose.push_back(i); break;
        }
    }
};

Brackets bracketsOf(QStringView v) {
    Brackets b;
    const char16_t *c = v.utf16();
#if defined(__SSE2__)
    const __m128i l = _mm_set1_epi16(short(u'[')), r = _mm_set1_epi16(short(u']')), pl = _mm_set1_epi16(short(u'(')),
                  pr = _mm_set1_epi16(short(u')'));
    auto chunk = [&](__m128i x) {
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, l), _mm_cmpeq_epi16(x, r)),
                            _mm_or_si128(_mm_cmpeq_epi16(x, pl), _mm_cmpeq_epi16(x, pr)));
    };
#else
    auto chunk = [](int) { return 0; };
#endif
    forEachUnit(
        v, chunk, [](char16_t u) { return u == u'[' || u == u']' || u == u'(' || u == u')'; },
        [&](qsizetype i) { b.add(c[i], int(i)); });
    return b;
}

// The first place of a list (in order) at or after a place, `none` when there is none; for
// places asked in rising order, each entry looked at once.
class NextIn {
public:
    NextIn(const std::vector<int> &at, int none) : m_at(at), m_none(none) {}
    int from(int i) {
        while (m_k < m_at.size() && m_at[m_k] < i)
            ++m_k;
        return m_k < m_at.size() ? m_at[m_k] : m_none;
    }

private:
    const std::vector<int> &m_at;
    int m_none;
    std::size_t m_k = 0;
};

// The wiki links of `s` as "\[\[([^\]]+?)\]\]" finds them left to right: each "[[" with at
// least one character before the first "]" after it, that "]" doubled. on(start, close):
// close is the first "]". `b`: the brackets of `s`.
template <typename On>
void findWikiLinks(QStringView s, const Brackets &b, On on) {
    const int n = int(s.size());
    const std::vector<int> &open = b.open;
    NextIn close(b.close, n);
    std::size_t t = 0;
    // The next "[[" at or after `from`, -1 for none; asked with `from` rising.
    auto pairFrom = [&](int from) {
        while (t + 1 < open.size() && (open[t] < from || open[t + 1] != open[t] + 1))
            ++t;
        return t + 1 < open.size() ? open[t] : -1;
    };
    for (int i = pairFrom(0); i >= 0;) {
        const int j = close.from(i + 2);
        if (j > i + 2 && j + 1 < n && s[j + 1] == u']') {
            on(i, j);
            i = pairFrom(j + 2);
        } else {
            i = pairFrom(i + 1);
        }
    }
}

// The Markdown links of `s` as "\[([^\]]+)\]\(([^)]+)\)" finds them left to right: a label of
// at least one character up to the first "]", "(" right after it and at least one character
// up to the first ")". on(start, close, paren): close is that "]", paren that ")". `b`: the
// brackets of `s`.
template <typename On>
void findMarkdownLinks(QStringView s, const Brackets &b, On on) {
    const int n = int(s.size());
    NextIn open(b.open, -1), bracket(b.close, n), paren(b.parenClose, n);
    for (int i = open.from(0); i >= 0;) {
        const int j = bracket.from(i + 1);
        if (j > i + 1 && j + 1 < n && s[j + 1] == u'(') {
            const int k = paren.from(j + 2);
            if (k < n && k > j + 2) {
                on(i, j, k);
                i = open.from(k + 1);
                continue;
            }
        }
        i = open.from(i + 1);
    }
}

// The ")" that closes a "(", counting the parentheses between them; -1 for one left open.
class ParenMatches {
public:
    explicit ParenMatches(QStringView s) : m_s(s) {}
    int closing(int open) {
        if (!m_built) {
            m_built = true;
            std::vector<std::size_t> opened;
            qsizetype open = find(m_s, u'('), close = find(m_s, u')');
            while (open >= 0 || close >= 0) {
                if (close < 0 || (open >= 0 && open < close)) {
                    opened.push_back(m_pairs.size());
                    m_pairs.push_back({int(open), -1});
                    open = find(m_s, u'(', open + 1);
                } else {
                    if (!opened.empty()) {
                        m_pairs[opened.back()].second = int(close);
                        opened.pop_back();
                    }
                    close = find(m_s, u')', close + 1);
                }
            }
        }
        const auto it = std::lower_bound(m_pairs.begin(), m_pairs.end(), open,
                                         [](const std::pair<int, int> &p, int v) { return p.first < v; });
        return it != m_pairs.end() && it->first == open ? it->second : -1;
    }

private:
    QStringView m_s;
    bool m_built = false;
    std::vector<std::pair<int, int>> m_pairs; // each "(" by place, with its ")"
};

// A typed wiki link or a Markdown link as found; its spans lie in [start, last].
struct LinkItem {
    int start, last;
    int close; // the "]" after the label (of a wiki link, the first of "]]")
    int bar;   // of a wiki link: the place of "|" in its inner text, -1 for none
    AttributionPtr value; // the wiki link (none without a target or a label) or the link
    bool valued = false;  // made with a value (which may have moved into its span since)
};

// The wiki links and Markdown links of `s` (valid UTF-16). Links starting inside inline code
// or right after "!" are left alone.
// `brackets`: those of `s`.
template <typename IsCode>
__attribute__((flatten)) void findLinkItems(const QString &s, const Brackets &brackets, IsCode isCodeAt, std::vector<LinkItem> &wikis,
                   std::vector<LinkItem> &links) {
    const QStringView v(s);
    folivane::AttributionBlocks<WikiLinkAttribution> wikiBlocks;
    folivane::AttributionBlocks<folivane::LinkAttribution> linkBlocks;
    folivane::TextBlocks texts;
    findWikiLinks(v, brackets, [&](int start, int close) {
        if ((start > 0 && v[start - 1] == u'!') || isCodeAt(start))
            return;
        const int innerStart = start + 2, innerEnd = close - 1;
        const QStringView inner = v.mid(innerStart, close - innerStart);
        const int bar = int(find(inner, u'|'));
        const QStringView target = trimmedView(bar >= 0 ? inner.left(bar) : inner);
        const int labelStart = bar >= 0 ? innerStart + bar + 1 : innerStart;
        AttributionPtr value;
        if (!target.isEmpty() && labelStart <= innerEnd)
            value = wikiBlocks.make<folivane::Attribution>(texts.copy(target));
        const bool valued = bool(value);
        wikis.push_back({start, close + 1, close, bar, std::move(value), valued});
    });
    if (!containsPair(v, u']', u'('))
        return;
    ParenMatches parens(v);
    NextIn parenOpen(brackets.parenOpen, int(v.size()));
    int lastEnd = -1;
    findMarkdownLinks(v, brackets, [&](int start, int close, int paren) {
        if (start < lastEnd || (start > 0 && v[start - 1] == u'!') || isCodeAt(start))
            return;
        // The address reaches over balanced parentheses when they close; mostly it holds none.
        const int balanced = parenOpen.from(close + 2) >= paren ? paren : parens.closing(close + 1);
        const int end = balanced >= 0 ? balanced + 1 : paren + 1;
        const QStringView address = v.mid(close + 2, end - 1 - (close + 2));
        lastEnd = end;
        links.push_back({start, end - 1, close, -1, linkBlocks.make<folivane::Attribution>(texts.copy(trimmedView(address))), true});
    });
}

// The spans of a wiki link, in the order of their starts: hidden syntax and the wiki link
// over the label.
template <typename Add>
void addWikiSpans(const LinkItem &w, Add add) {
    static const AttributionPtr syntax = WikiSyntaxAttribution::shared();
    const int innerStart = w.start + 2;
    add(syntax, w.start, w.start + 1);
    if (w.bar >= 0)
        add(syntax, innerStart, innerStart + w.bar);
    if (w.value)
        add(w.value, w.bar >= 0 ? innerStart + w.bar + 1 : innerStart, w.close - 1);
    add(syntax, w.close, w.close + 1);
}

// The spans of a Markdown link: its markers and the link over the label.
template <typename Add>
void addMarkdownLinkSpans(const LinkItem &l, Add add) {
    add(markerAttribution(), l.start, l.start);
    add(l.value, l.start + 1, l.close - 1);
    add(markerAttribution(), l.close, l.last);
}

// A span added to the run that begins at `run`, after its last span: joined to that when it
// holds the same attribution and touches or overlaps it, as the text would join them.
[[gnu::always_inline]] inline void addJoined(std::vector<AttributionSpan> &out, std::size_t run, const AttributionPtr &a, int start, int end) {
    if (out.size() > run) {
        AttributionSpan &last = out.back();
        if (last.attribution.get() == a.get() && last.end + 1 >= start) {
            last.end = std::max(last.end, end);
            return;
        }
    }
    out.push_back({a, start, end});
}

// A Markdown link's spans after those of its run from `run` on: its markers and the link over
// the label, the link's value moved into its span.
[[gnu::always_inline]] inline void placeMarkdownLinkSpans(LinkItem &l, std::vector<AttributionSpan> &out, std::size_t run) {
    addJoined(out, run, markerAttribution(), l.start, l.start);
    out.push_back({std::move(l.value), l.start + 1, l.close - 1});
    addJoined(out, run, markerAttribution(), l.close, l.last);
}

// A wiki link's spans as addWikiSpans() makes them, after those of its run from `run` on: the
// label between syntax, the wiki link's value moved into its span.
[[gnu::always_inline]] inline void placeWikiSpans(LinkItem &w, std::vector<AttributionSpan> &out, std::size_t run) {
    static const AttributionPtr syntax = WikiSyntaxAttribution::shared();
    const int innerStart = w.start + 2;
    addJoined(out, run, syntax, w.start, w.start + 1);
    if (w.bar >= 0)
        addJoined(out, run, syntax, innerStart, innerStart + w.bar);
    if (w.value)
        out.push_back({std::move(w.value), w.bar >= 0 ? innerStart + w.bar + 1 : innerStart, w.close - 1});
    addJoined(out, run, syntax, w.close, w.close + 1);
}

// The pairs of each sentinel's places, inline code and links of a display text, and whether
// web addresses may be in it; taken in one look at every character.
struct Markup {
    std::vector<int> pairs[std::size(kPairSentinels)];
    std::vector<int> code;
    bool links = false;     // "[[" or "]("
    bool addresses = false; // "://" or "www." in any case
    std::vector<LinkItem> wikis, markdownLinks;
    Brackets brackets; // taken when there may be links
};

// `expected`: the sentinels the caller placed, of each pair kind and of code, to make room
// for at once.
Markup takeMarkup(QStringView v, const qsizetype (&expected)[std::size(kPairSentinels) + 1]) {
    Markup m;
    for (std::size_t k = 0; k < std::size(kPairSentinels); ++k)
        m.pairs[k].reserve(std::size_t(expected[k]));
    m.code.reserve(std::size_t(expected[std::size(kPairSentinels)]));
    const char16_t *c = v.utf16();
    const qsizetype n = v.size();
    auto sentinel = [&](qsizetype i) {
        if (c[i] == Sentinel::code)
            m.code.push_back(int(i));
        else if (const int k = pairSentinelIndex(c[i]); k >= 0)
            m.pairs[k].push_back(int(i));
    };
    // Link brackets and the start of an address anywhere in the text, each looked for by
    // itself: a search for its first character at a time.
    m.links = containsPair(v, u'[', u'[') || containsPair(v, u']', u'(');
    m.addresses = mayStartWebAddress(v, 0, n);
    // The sentinels (every one lies at or above the first), taken from eight units at a time.
#if defined(__SSE2__)
    auto chunk = [](__m128i x) { return fromSentinelsOn(x); };
#else
    auto chunk = [](int) { return 0; };
#endif
    if (m.links) {
        // The brackets the link searches step through, taken in the same look.
#if defined(__SSE2__)
        const __m128i l = _mm_set1_epi16(short(u'[')), r = _mm_set1_epi16(short(u']')), pl = _mm_set1_epi16(short(u'(')),
                      pr = _mm_set1_epi16(short(u')'));
        auto both = [&](__m128i x) {
            return _mm_or_si128(chunk(x), _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, l), _mm_cmpeq_epi16(x, r)),
                                                       _mm_or_si128(_mm_cmpeq_epi16(x, pl), _mm_cmpeq_epi16(x, pr))));
        };
#else
        auto both = [](int) { return 0; };
#endif
        forEachUnit(
            v, both, [](char16_t u) { return u >= Sentinel::bold || u == u'[' || u == u']' || u == u'(' || u == u')'; },
            [&](qsizetype i) {
                if (c[i] >= Sentinel::bold)
                    sentinel(i);
                else
                    m.brackets.add(c[i], int(i));
            });
    } else {
        forEachUnit(v, chunk, [](char16_t u) { return u >= Sentinel::bold; }, sentinel);
    }
    for (auto &p : m.pairs)
        p.resize(p.size() / 2 * 2);
    m.code.resize(m.code.size() / 2 * 2);
    return m;
}

// The units the readers of common markup look for: the markers they read (backticks, stars,
// brackets, parentheses) and the units that send a text to the general steps ("~", "<", "$",
// a line break, a unit at or above the first sentinel).
struct CommonUnits {
    static bool marks(char16_t u) { return u == u'`' || u == u'*' || u == u'[' || u == u']' || u == u'(' || u == u')'; }
    static bool stops(char16_t u) { return u == u'~' || u == u'<' || u == u'$' || u == u'\n' || u >= Sentinel::bold; }
#if defined(__SSE2__)
    static __m128i is(__m128i x, char16_t u) { return _mm_cmpeq_epi16(x, _mm_set1_epi16(short(u))); }
    [[gnu::always_inline]] static __m128i marks(__m128i x) {
        return _mm_or_si128(_mm_or_si128(_mm_or_si128(is(x, u'`'), is(x, u'*')), _mm_or_si128(is(x, u'['), is(x, u']'))),
                            _mm_or_si128(is(x, u'('), is(x, u')')));
    }
    [[gnu::always_inline]] static __m128i stops(__m128i x) {
        return _mm_or_si128(_mm_or_si128(_mm_or_si128(is(x, u'~'), is(x, u'<')), _mm_or_si128(is(x, u'$'), is(x, u'\n'))),
                            fromSentinelsOn(x));
    }
#endif
};

// The display text and markup of text whose only markup characters are backticks, stars and
// brackets, the most common kind, read without the passes the general steps make over the
// text: one look at the input finds every marker (and turns down any other text), pairing
// works on the places found, and the display text is written once. It makes what the general
// steps make of such text (backticks, then doubled stars, then single stars, paired left to
// right). False, with nothing made, for any other text: one holding "~", "<", "$", a line
// break or a unit at or above the first sentinel (a sentinel, a placeholder, a surrogate).
class CommonMarkupReader {
public:
    [[gnu::noinline]] bool read(const QString &input, QString &out, Markup &m) {
        const QStringView in(input);
        if (!scan(in))
            return false;
        pairBackticks();
        pairDoubledStars();
        pairSingleStars();
        write(in, out);
        fill(QStringView(out), m);
        return true;
    }

private:
    // The places of the markers in the input, turning down text the general steps must read.
    [[gnu::noinline]] bool scan(QStringView v) {
        const char16_t *c = v.utf16();
        const qsizetype n = v.size();
        // Room for markup every few words, as in text that is mostly styled.
        m_ticks.reserve(std::size_t(n / 32));
        m_stars.reserve(std::size_t(n / 8));
        for (std::vector<int> *brackets : {&m_brackets.open, &m_brackets.close, &m_brackets.parenOpen, &m_brackets.parenClose})
            brackets->reserve(std::size_t(n / 48));
        auto take = [&](qsizetype i) {
            switch (c[i]) {
            case u'`': m_ticks.push_back(int(i)); break;
            case u'*': m_stars.push_back(int(i)); break;
            default: m_brackets.add(c[i], int(i)); break;
            }
        };
        qsizetype i = 0;
#if defined(__SSE2__)
        for (; n - i >= 8; i += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i));
            if (_mm_movemask_epi8(CommonUnits::stops(x)))
                return false;
            for (unsigned mask = unsigned(_mm_movemask_epi8(CommonUnits::marks(x))); mask; mask &= mask - 1) {
                take(i + std::countr_zero(mask) / 2);
                mask &= mask - 1; // each unit sets two bits
            }
        }
#endif
        for (; i < n; ++i) {
            if (CommonUnits::stops(c[i]))
                return false;
            if (CommonUnits::marks(c[i]))
                take(i);
        }
        m_length = int(n);
        return true;
    }

    // Every backtick becomes code's sentinel, pairing each with the next; an odd last one stays.
    void pairBackticks() { m_ticks.resize(m_ticks.size() / 2 * 2); }

    // "**(.+?)**" left to right: each "**" with the first "**" after it that leaves a character
    // between; each becomes bold's sentinel, its second star dropped.
    [[gnu::noinline]] void pairDoubledStars() {
        const std::vector<int> &st = m_stars;
        std::size_t j = 0;
        // The place in `st` of the first "**" at or after `from`, -1 for none; asked with `from` rising.
        auto doubledFrom = [&](int from) -> std::ptrdiff_t {
            while (j + 1 < st.size() && (st[j] < from || st[j + 1] != st[j] + 1))
                ++j;
            return j + 1 < st.size() ? std::ptrdiff_t(j) : -1;
        };
        // Each "**" paired takes two stars.
        m_doubled.reserve(st.size() / 2);
        for (std::ptrdiff_t open = doubledFrom(0); open >= 0;) {
            const int i = st[std::size_t(open)];
            const std::ptrdiff_t close = doubledFrom(i + 3);
            if (close < 0)
                break; // no later "**" finds one either
            m_doubled.push_back(std::size_t(open));
            m_doubled.push_back(std::size_t(close));
            open = doubledFrom(st[std::size_t(close)] + 2);
        }
        // The stars left, in the places they take once the second star of each pair is dropped.
        m_dropped.reserve(m_doubled.size() + 1);
        for (std::size_t k : m_doubled)
            m_dropped.push_back(st[k] + 1);
        m_dropped.push_back(INT_MAX); // the end mark
        // The stars between one "**" paired and the next move back by the second stars dropped
        // before them: written a stretch at a time, without a test per star for a pair there.
        m_single.resize(st.size() - 2 * m_doubled.size());
        int *single = m_single.data();
        std::size_t k = 0;
        for (std::size_t d = 0; d <= m_doubled.size(); ++d) {
            const std::size_t stop = d < m_doubled.size() ? m_doubled[d] : st.size();
            for (; k < stop; ++k)
                *single++ = st[k] - int(d);
            k = stop + 2; // past the pair's two stars
        }
        m_bold.resize(m_doubled.size());
        for (std::size_t p = 0; p < m_doubled.size(); ++p)
            m_bold[p] = st[m_doubled[p]] - int(p); // p second stars dropped before it
    }

    // "(?<!\*)\*(?!\*)(.+?)(?<!\*)\*(?!\*)" left to right on the text left: single stars, neither
    // next to another star, each with the first such star at least two places on.
    [[gnu::noinline]] void pairSingleStars() {
        const std::vector<int> &st = m_single;
        const std::size_t count = st.size();
        auto single = [&](std::size_t k) {
            return (k == 0 || st[k - 1] != st[k] - 1) && (k + 1 == count || st[k + 1] != st[k] + 1);
        };
        for (std::size_t at = 0; at < count;) {
            const int i = st[at];
            if (!single(at)) {
                ++at;
                continue;
            }
            std::size_t closeAt = at + 1;
            while (closeAt < count && st[closeAt] < i + 2)
                ++closeAt;
            while (closeAt < count && !single(closeAt))
                ++closeAt;
            if (closeAt == count) {
                ++at;
                continue;
            }
            m_italics.push_back(i);
            m_italics.push_back(st[closeAt]);
            at = closeAt + 1;
        }
    }

    // The display text: the input less the dropped stars, the sentinels in place.
    [[gnu::noinline]] void write(QStringView in, QString &out) {
        const std::size_t dropped = m_dropped.size() - 1; // less the end mark
        out = QString(in.size() - qsizetype(dropped), Qt::Uninitialized);
        char16_t *to = reinterpret_cast<char16_t *>(out.data());
        const char16_t *from = in.utf16();
        // The stretches between dropped stars are short.
        auto copy = [](char16_t *at, const char16_t *source, int n) { folivane::copyShortUnits(at, source, n); };
        int read = 0;
        for (std::size_t k = 0; k < dropped; ++k) {
            const int drop = m_dropped[k];
            copy(to, from + read, drop - read);
            to += drop - read;
            read = drop + 1;
        }
        std::memcpy(to, from + read, std::size_t(m_length - read) * sizeof(char16_t));
        char16_t *c = reinterpret_cast<char16_t *>(out.data());
        shift(m_ticks);
        for (int k : m_ticks)
            c[k] = Sentinel::code;
        for (int k : m_bold)
            c[k] = Sentinel::bold;
        for (int k : m_italics)
            c[k] = Sentinel::italics;
    }

    // Places in the input (in order) moved to their places in the display text: less the stars
    // dropped before them (m_dropped ends with a mark past every place).
    void shift(std::vector<int> &places) const {
        if (m_dropped.size() == 1)
            return; // no star dropped: every place stays
        const int *const dropped = m_dropped.data();
        std::size_t d = 0;
        for (int &p : places) {
            while (dropped[d] < p)
                ++d;
            p -= int(d);
        }
    }

    // What takeMarkup() finds in the display text.
    [[gnu::noinline]] void fill(QStringView v, Markup &m) {
        m.pairs[0] = std::move(m_bold);
        m.pairs[1] = std::move(m_italics);
        m.code = std::move(m_ticks);
        m.links = containsPair(v, u'[', u'[') || containsPair(v, u']', u'(');
        m.addresses = mayStartWebAddress(v, 0, v.size());
        if (m.links) {
            // Brackets are neither dropped nor replaced: only moved.
            for (std::vector<int> *places : {&m_brackets.open, &m_brackets.close, &m_brackets.parenOpen, &m_brackets.parenClose})
                shift(*places);
            m.brackets = std::move(m_brackets);
        }
    }

    int m_length = 0;
    std::vector<int> m_ticks, m_stars;
    Brackets m_brackets;
    std::vector<std::size_t> m_doubled; // places in m_stars of each "**" paired, opening and closing in turn
    std::vector<int> m_dropped;         // input places of the second star of each of them, then INT_MAX
    std::vector<int> m_single;          // the other stars' places in the display text
    std::vector<int> m_bold, m_italics; // the sentinels' places in the display text
};

// Each pair and link of `m` in the order of their starts: on(kind, start, last, spans) with
// the item's kind (a pair kind in the order of kPairSentinels, then inline code, wiki links and
// links) and first and last place, where spans(add) makes its spans through add(attribution,
// start, end) in the order of their starts. Stops when on() returns false; returns whether it
// went through every item.
template <typename On>
bool forEachMarkupItem(const Markup &m, On on) {
    const AttributionPtr &inlineCode = inlineCodeAttribution();
    constexpr std::size_t pairKinds = std::size(kPairSentinels), codeKind = pairKinds, wikiKind = pairKinds + 1,
                          linkKind = pairKinds + 2, kinds = pairKinds + 3;
    std::size_t at[kinds] = {}, count[kinds];
    for (std::size_t k = 0; k < pairKinds; ++k)
        count[k] = m.pairs[k].size() / 2;
    count[codeKind] = m.code.size() / 2;
    count[wikiKind] = m.wikis.size();
    count[linkKind] = m.markdownLinks.size();
    auto positions = [&](std::size_t k) -> const std::vector<int> & { return k == codeKind ? m.code : m.pairs[k]; };
    auto startOf = [&](std::size_t k, std::size_t i) {
        return k == wikiKind ? m.wikis[i].start : k == linkKind ? m.markdownLinks[i].start : positions(k)[2 * i];
    };
    const AttributionPtr &marker = markerAttribution();
    const AttributionPtr *styles = pairStyles();
    // Only the kinds the text holds are looked at, each with the start of its next item.
    std::size_t active[kinds], activeCount = 0;
    int next[kinds];
    for (std::size_t k = 0; k < kinds; ++k)
        if (count[k] > 0) {
            next[activeCount] = startOf(k, 0);
            active[activeCount++] = k;
        }
    for (;;) {
        std::size_t bestAt = activeCount;
        int bestStart = INT_MAX;
        for (std::size_t a = 0; a < activeCount; ++a)
            if (next[a] < bestStart) {
                bestAt = a;
                bestStart = next[a];
            }
        if (bestAt == activeCount)
            return true;
        const std::size_t best = active[bestAt];
        next[bestAt] = at[best] + 1 < count[best] ? startOf(best, at[best] + 1) : INT_MAX;
        const std::size_t i = at[best]++;
        bool goOn;
        if (best == wikiKind) {
            const LinkItem &w = m.wikis[i];
            goOn = on(best, w.start, w.last, [&](auto add) { addWikiSpans(w, add); });
        } else if (best == linkKind) {
            const LinkItem &l = m.markdownLinks[i];
            goOn = on(best, l.start, l.last, [&](auto add) { addMarkdownLinkSpans(l, add); });
        } else {
            const int open = positions(best)[2 * i], close = positions(best)[2 * i + 1];
            const AttributionPtr &style = best == codeKind ? inlineCode : styles[best];
            goOn = on(best, open, close, [&](auto add) {
                add(marker, open, open);
                if (open + 1 <= close - 1)
                    add(style, open + 1, close - 1);
                add(marker, close, close);
            });
        }
        if (!goOn)
            return false;
    }
}

// The spans of every pair and link in text order, when none of them overlaps another (as in
// most text): one run whose spans lie apart, in order. False, with nothing added, otherwise.
// The spans made are canonical as they stand: each lies inside the text and starts after the
// one before ends; spans that touch hold different attributions (a pair's style, a link or a
// wiki link lies between markers or syntax), save markers or syntax, which are joined.
// Flattened: each span is written where it is made, without a call.
// The values of links and wiki links are moved into their spans (the links' places stay):
// nothing reads them from `m` after this succeeds, and a copy would count each one up and down
// again.
__attribute__((flatten)) bool addMarkupInTextOrder(Markup &m, std::vector<AttributionSpan> &out) {
    constexpr std::size_t wikiKind = std::size(kPairSentinels) + 1, linkKind = wikiKind + 1;
    const std::size_t first = out.size();
    // A span after the last one made: joined to it when it holds the same attribution and
    // touches or overlaps it, as the text would join them.
    auto add = [&](const AttributionPtr &a, int start, int end) { addJoined(out, first, a, start, end); };
    const AttributionPtr &marker = markerAttribution();
    static const AttributionPtr syntax = WikiSyntaxAttribution::shared();
    std::size_t links = 0, wikis = 0; // the Markdown links and wiki links met, in order
    int lastEnd = -1;
    const bool apart = forEachMarkupItem(m, [&](std::size_t kind, int start, int last, auto spans) {
        if (start <= lastEnd)
            return false;
        if (kind == linkKind) {
            placeMarkdownLinkSpans(m.markdownLinks[links++], out, first);
        } else if (kind == wikiKind) {
            placeWikiSpans(m.wikis[wikis++], out, first);
        } else {
            spans(add);
        }
        lastEnd = last;
        return true;
    });
    if (!apart) {
        // The values moved go back to their links: each is the span that starts after the
        // link's first marker, the links lying apart in the spans' order.
        std::size_t at = first;
        for (std::size_t k = 0; k < links; ++k) {
            LinkItem &l = m.markdownLinks[k];
            while (!(out[at].start == l.start + 1 && out[at].attribution.get() != marker.get()))
                ++at;
            l.value = std::move(out[at].attribution);
        }
        // Each wiki link's value is the span that starts at its label.
        at = first;
        for (std::size_t k = 0; k < wikis; ++k) {
            LinkItem &w = m.wikis[k];
            if (!w.valued)
                continue;
            const int label = w.bar >= 0 ? w.start + 2 + w.bar + 1 : w.start + 2;
            while (!(out[at].start == label && out[at].attribution.get() != syntax.get()))
                ++at;
            w.value = std::move(out[at].attribution);
        }
        out.erase(out.begin() + std::ptrdiff_t(first), out.end());
    }
    return apart;
}

// The spans of markup that is pairs only (bold, italics, inline code) with no two sentinels
// side by side, overlapping pairs too, as the sentinels come in the text: each span starts at a
// place of its own (a marker at its sentinel, a style right after its opening one), so text
// order is canonical order, and no two spans of one attribution touch (pairs of a kind follow
// each other). False, with nothing added, for any other markup.
__attribute__((flatten)) bool addPairsInTextOrder(const Markup &m, QStringView v, std::vector<AttributionSpan> &out) {
    if (!out.empty() || !m.wikis.empty() || !m.markdownLinks.empty())
        return false;
    for (std::size_t k = 2; k < std::size(kPairSentinels); ++k)
        if (!m.pairs[k].empty())
            return false;
    static_assert(Sentinel::italics == Sentinel::bold + 1 && Sentinel::code == Sentinel::bold + 2);
    const std::vector<int> *lists[3] = {&m.pairs[0], &m.pairs[1], &m.code};
    const std::size_t total = lists[0]->size() + lists[1]->size() + lists[2]->size();
    if (total == 0)
        return false;
    const AttributionPtr *styles[3] = {&pairStyles()[0], &pairStyles()[1], &inlineCodeAttribution()};
    const AttributionPtr &marker = markerAttribution();
    const char16_t *c = v.utf16();
    out.reserve(total + total / 2);
    std::size_t at[3] = {}, seen = 0;
    qsizetype last = -2;
    bool ok = true;
#if defined(__SSE2__)
    auto chunk = [](__m128i x) { return fromSentinelsOn(x); };
#else
    auto chunk = [](int) { return 0; };
#endif
    forEachUnit(
        v, chunk, [](char16_t u) { return u >= Sentinel::bold; },
        [&](qsizetype i) {
            const unsigned k = unsigned(c[i] - Sentinel::bold);
            // Another unit, a sentinel next to the last, or one that is not the next of its kind.
            if (!ok || k > 2 || i == last + 1 || at[k] >= lists[k]->size() || (*lists[k])[at[k]] != int(i)) {
                ok = false;
                return;
            }
            last = i;
            out.push_back({marker, int(i), int(i)});
            if (at[k] % 2 == 0)
                out.push_back({*styles[k], int(i) + 1, (*lists[k])[at[k] + 1] - 1});
            ++at[k];
            ++seen;
        });
    if (ok && seen == total)
        return true;
    out.clear();
    return false;
}

// The spans of every pair and link, overlapping ones too, straight in canonical order (start,
// end, text form): items are taken by their start, and each span is written out once no span
// still to come can go before it, that is once an item starts after it. Only the spans of
// items that overlap the place reached wait, a few. True when the spans are canonical as they
// stand; false, with nothing added, when two that touch or overlap would be joined (the runs
// of each kind are merged and joined then).
// `out` holds no other span.
bool addMarkupInCanonicalOrder(const Markup &m, std::vector<AttributionSpan> &out, int length) {
    if (!out.empty() || length <= 0)
        return false;
    constexpr std::size_t pairKinds = std::size(kPairSentinels), codeKind = pairKinds, wikiKind = pairKinds + 1;
    // Each span's attribution is a shared one (a marker, a pair's style, inline code, wiki
    // syntax: a slot each) or a link's or a wiki link's own value (no slot). Spans of a shared
    // attribution must neither touch nor overlap one another to be canonical; those of values
    // never do (links lie apart, each value between its markers or syntax), and no value
    // equals a shared attribution.
    constexpr std::uint8_t markerSlot = 0, syntaxSlot = pairKinds + 2, noSlot = 0xFF;
    int lastEnd[pairKinds + 3];
    std::fill(std::begin(lastEnd), std::end(lastEnd), -2);
    const folivane::Attribution *marker = markerAttribution().get(), *syntax = WikiSyntaxAttribution::shared().get();
    // The spans waiting, by start and end, a few at a time. Spans of one range are never
    // canonical whatever their order: they are turned down as they are written.
    struct Waiting {
        std::uint64_t key; // start and end in one number that orders them
        const AttributionPtr *attribution;
        std::uint8_t slot;
    };
    constexpr std::size_t room = 32;
    std::array<Waiting, room> waiting;
    std::size_t head = 0, tail = 0; // waiting[head, tail) wait, in order
    bool ok = true;
    std::uint64_t lastKey = 0;
    auto release = [&](int before) {
        for (; head < tail && int(waiting[head].key >> 32) < before; ++head) {
            const Waiting &w = waiting[head];
            const int start = int(w.key >> 32), end = int(std::uint32_t(w.key));
            if ((!out.empty() && w.key <= lastKey) || end >= length)
                ok = false;
            if (w.slot != noSlot) {
                if (start <= lastEnd[w.slot] + 1)
                    ok = false;
                lastEnd[w.slot] = std::max(lastEnd[w.slot], end);
            }
            lastKey = w.key;
            out.push_back({*w.attribution, start, end});
        }
        if (head == tail)
            head = tail = 0;
    };
    forEachMarkupItem(m, [&](std::size_t kind, int start, int, auto spans) {
        release(start);
        // The shared attribution of this kind of item other than the marker.
        const std::uint8_t own = kind < pairKinds ? std::uint8_t(1 + kind) : kind == codeKind ? std::uint8_t(1 + pairKinds) : noSlot;
        spans([&](const AttributionPtr &a, int from, int to) {
            if (tail == room) {
                if (head == 0) {
                    ok = false;
                    return;
                }
                std::copy(waiting.begin() + std::ptrdiff_t(head), waiting.begin() + std::ptrdiff_t(tail), waiting.begin());
                tail -= head;
                head = 0;
            }
            const std::uint8_t slot = a.get() == marker ? markerSlot
                                      : kind == wikiKind ? (a.get() == syntax ? syntaxSlot : noSlot)
                                                         : own;
            const Waiting w{std::uint64_t(std::uint32_t(from)) << 32 | std::uint32_t(to), &a, slot};
            std::size_t k = tail++;
            for (; k > head && w.key < waiting[k - 1].key; --k)
                waiting[k] = waiting[k - 1];
            waiting[k] = w;
        });
        return ok;
    });
    release(INT_MAX);
    if (ok)
        return true;
    out.clear();
    return false;
}

// The same spans a run per kind of markup, for the runs to be merged.
void addMarkupByKind(const Markup &m, SpanRuns &runs) {
    const AttributionPtr &inlineCode = inlineCodeAttribution();
    std::size_t run = 0;
    auto add = [&](const AttributionPtr &a, int start, int end) { addJoined(runs.spans, run, a, start, end); };
    for (std::size_t k = 0; k < std::size(kPairSentinels); ++k) {
        applyPairs(runs.spans, m.pairs[k], markerAttribution(), pairStyles()[k]);
        runs.endRun();
    }
    applyPairs(runs.spans, m.code, markerAttribution(), inlineCode);
    runs.endRun();
    run = runs.spans.size();
    for (const LinkItem &w : m.wikis)
        addWikiSpans(w, add);
    runs.endRun();
    run = runs.spans.size();
    for (const LinkItem &l : m.markdownLinks)
        addMarkdownLinkSpans(l, add);
    runs.endRun();
}

// The stretches of text a link or a wiki link with a target covers whole with its spans
// (markers, syntax and the link): an address starting in one is covered and ends inside it,
// at the ")" or "]" that closes it at the latest.
class LinkedStretches {
public:
    explicit LinkedStretches(const Markup &m) : m_wikis(m.wikis), m_links(m.markdownLinks) {}
    // The place after the stretch that holds i, else i; asked with i rising.
    int after(int i) {
        for (;;) {
            while (m_wikiAt < m_wikis.size() && (m_wikis[m_wikiAt].last < i || !m_wikis[m_wikiAt].valued))
                ++m_wikiAt;
            while (m_linkAt < m_links.size() && m_links[m_linkAt].last < i)
                ++m_linkAt;
            const int on = std::max(within(m_wikis, m_wikiAt, i), within(m_links, m_linkAt, i));
            if (on == i)
                return i;
            i = on; // a stretch may end inside the next
        }
    }

private:
    static int within(const std::vector<LinkItem> &items, std::size_t at, int i) {
        return at < items.size() && items[at].start <= i ? items[at].last + 1 : i;
    }
    const std::vector<LinkItem> &m_wikis, &m_links;
    std::size_t m_wikiAt = 0, m_linkAt = 0;
};

bool endsWebAddressSlow(char16_t c);

// Mostly ASCII, looked up in a table.
inline bool endsWebAddress(char16_t c) {
    static const auto ascii = [] {
        std::array<bool, 128> t{};
        for (char16_t k = 0; k < 128; ++k)
            t[k] = endsWebAddressSlow(k);
        return t;
    }();
    return c < 128 ? ascii[c] : endsWebAddressSlow(c);
}

bool endsWebAddressSlow(char16_t c) {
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
// [from, to) are left alone. add(attribution, start, end). skipFrom(i), asked with i rising:
// where to look on from i; past i only when every address that starts between would be left
// alone and ends before that place.
template <typename Covered, typename Add, typename Skip>
void addWebAddressSpans(const QString &s, Covered covered, Add add, Skip skipFrom) {
    const QStringView v(s);
    const qsizetype n = v.size();
    // Trailing punctuation ends a sentence, not the address; full-width closing brackets
    // inside an address stay part of it.
    static const QString trailing = QStringLiteral(".,;:)]}!?\"'\uFF0C\u3002\uFF01\uFF1F\uFF1B\uFF1A\u3001\uFF09\u3011\u300F\u300B");
    // Every address starts at most five characters before a ":" or a ".": the first of them at
    // or after a place, for places asked in rising order.
    qsizetype mark = -1;
    auto markFrom = [&](qsizetype i) {
        if (mark < i)
            mark = findEither(v, u':', u'.', i);
        return mark;
    };
    for (qsizetype i = 0; i < n;) {
        if (const qsizetype on = skipFrom(i); on > i) {
            i = on;
            continue;
        }
        const qsizetype hint = markFrom(i) - 5;
        if (hint > i) {
            i = hint;
            continue;
        }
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
        add(folivane::makeAttribution<folivane::LinkAttribution>(std::move(text)), a, b);
    }
}

} // namespace

namespace {

// Text of the most common styled kind read in one pass: each pair of backticks, doubled stars
// or single stars, each Markdown link and each wiki link stands apart from the others and holds
// plain text (parentheses allowed), so that every marker pairs with the next one of its kind,
// as the patterns pair them, and the spans come out in text order. The display text and the
// spans are written as the markers are met, without lists of marker places to pair, merge and
// look up. False as soon as the text is of another kind (markup inside markup, a marker left
// open, a lone bracket, a run of three stars, "!" before a link, or what the common reader
// turns down): the readers of any markup take it then, from the start.
class ApartMarkupReader {
public:
    [[gnu::noinline]] __attribute__((flatten)) bool read(const QString &input, QString &out, Markup &m, std::vector<AttributionSpan> &spans) {
        m_c = reinterpret_cast<const char16_t *>(input.utf16());
        m_n = input.size();
        if (m_n > INT_MAX / 2)
            return false;
        out = QString(m_n, Qt::Uninitialized);
        m_out = reinterpret_cast<char16_t *>(out.data());
        m_spans = &spans;
        static const AttributionPtr &marker = markerAttribution();
        const AttributionPtr &bold = pairStyles()[0], &italics = pairStyles()[1];
        const AttributionPtr &code = inlineCodeAttribution();
        folivane::AttributionBlocks<WikiLinkAttribution> wikiBlocks;
        folivane::AttributionBlocks<folivane::LinkAttribution> linkBlocks;
        folivane::TextBlocks texts;
        qsizetype i = 0;
        int gap = 0; // where the text outside links and wiki links with a value starts again
        for (;;) {
            const qsizetype j = nextMark(i);
            copy(i, j);
            if (j == m_n)
                break;
            const char16_t u = m_c[j];
            if (u == u'(' || u == u')') {
                m_out[m_o++] = u;
                i = j + 1;
                continue;
            }
            if (spans.capacity() == 0) {
                // Room, at the first marker, for the spans of text styled throughout: a span
                // for every three characters of what is left (a short word in a pair is three
                // spans: its two markers and its style). Text without markers reserves nothing,
                // and room left far from used is given back at the end.
                const std::size_t left = std::size_t(m_n - j);
                spans.reserve(left / 3 + 8);
                // And for a link every few dozen characters, as in text that is mostly links.
                m.wikis.reserve(left / 64);
                m.markdownLinks.reserve(left / 64);
            }
            if (u == u'`') {
                // Plain text and parentheses up to the next backtick, none between allowed.
                // Backticks side by side are left to the other readers: runs of them are
                // mostly fences or code that holds backticks, which pair otherwise.
                const qsizetype k = closing(j + 1, u'`');
                if (k <= j + 1)
                    return false;
                pair(j, k, 1, Sentinel::code, marker, code);
                i = k + 1;
            } else if (u == u'*') {
                const bool doubled = j + 1 < m_n && m_c[j + 1] == u'*';
                const qsizetype width = doubled ? 2 : 1;
                if (j + width < m_n && m_c[j + width] == u'*')
                    return false; // three stars or more
                const qsizetype k = closing(j + width, u'*');
                // Something between, and a closing run as wide as the opening one.
                if (k <= j + width || !runOf(k, width))
                    return false;
                pair(j, k, width, doubled ? Sentinel::bold : Sentinel::italics, marker, doubled ? bold : italics);
                i = k + width;
            } else if (u == u'[') {
                if (j > 0 && m_c[j - 1] == u'!')
                    return false;
                const int start = m_o;
                if (j + 1 < m_n && m_c[j + 1] == u'[') {
                    // "[[inner]]": inner is plain text, parentheses and bars.
                    const qsizetype k = closing(j + 2, u']');
                    if (k <= j + 2 || k + 1 >= m_n || m_c[k + 1] != u']' || (k + 2 < m_n && m_c[k + 2] == u'('))
                        return false;
                    const QStringView inner(m_c + j + 2, k - (j + 2));
                    int bar = -1; // the first "|", looked for here: an inner text is a word or two
                    for (qsizetype b = 0; b < inner.size() && bar < 0; ++b)
                        if (inner[b] == u'|')
                            bar = int(b);
                    const QStringView target = trimmedView(bar >= 0 ? inner.left(bar) : inner);
                    const int innerStart = start + 2, close = start + 2 + int(inner.size());
                    const int labelStart = bar >= 0 ? innerStart + bar + 1 : innerStart;
                    AttributionPtr value;
                    if (!target.isEmpty() && labelStart <= close - 1)
                        value = wikiBlocks.make<folivane::Attribution>(texts.copy(target));
                    copy(j, k + 2);
                    const bool valued = bool(value);
                    m.wikis.push_back({start, close + 1, close, bar, std::move(value), valued});
                    placeWikiSpans(m.wikis.back(), spans, 0);
                    if (valued) {
                        m.addresses = m.addresses || addressIn(gap, start);
                        gap = close + 2;
                    }
                    i = k + 2;
                } else {
                    // "[label](address)": a label of plain text and parentheses, an address
                    // of plain text.
                    const qsizetype k = closing(j + 1, u']');
                    if (k <= j + 1 || k + 1 >= m_n || m_c[k + 1] != u'(')
                        return false;
                    const qsizetype e = nextMark(k + 2);
                    if (e == m_n || m_c[e] != u')' || e == k + 2)
                        return false;
                    const int close = start + int(k - j), last = start + int(e - j);
                    AttributionPtr value = linkBlocks.make<folivane::Attribution>(texts.copy(trimmedView(QStringView(m_c + k + 2, e - (k + 2)))));
                    copy(j, e + 1);
                    m.markdownLinks.push_back({start, last, close, -1, std::move(value), true});
                    placeMarkdownLinkSpans(m.markdownLinks.back(), spans, 0);
                    m.addresses = m.addresses || addressIn(gap, start);
                    gap = last + 1;
                    i = e + 1;
                }
            } else {
                return false; // a lone "]", or a unit the common reader turns down
            }
        }
        m.addresses = m.addresses || addressIn(gap, m_o);
        if (spans.capacity() > 2 * spans.size() + 64)
            spans.shrink_to_fit();
        out.truncate(m_o);
        m.links = !m.wikis.empty() || !m.markdownLinks.empty();
        return true;
    }

private:
    // Whether a web address may start in the display text [from, to) written so far, as the
    // common reader looks for one. The text inside links and wiki links with a value is not
    // looked at: addresses found there are left, under the link's spans.
    bool addressIn(int from, int to) const { return mayStartWebAddress(QStringView(m_out, m_o), from, to); }

    // The first marker or unit turned down at or after `i`, m_n for none.
    [[gnu::always_inline]] qsizetype nextMark(qsizetype i) const {
#if defined(__SSE2__)
        for (; m_n - i >= 8; i += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_c + i));
            if (const unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(CommonUnits::marks(x), CommonUnits::stops(x)))))
                return i + std::countr_zero(mask) / 2;
        }
#endif
        for (; i < m_n; ++i)
            if (CommonUnits::marks(m_c[i]) || CommonUnits::stops(m_c[i]))
                return i;
        return m_n;
    }

    // The first `closer` at or after `i` with only plain text and parentheses before it, -1 when
    // another marker or a unit turned down comes first or the text ends.
    [[gnu::always_inline]] qsizetype closing(qsizetype i, char16_t closer) const {
        for (;;) {
            const qsizetype k = nextMark(i);
            if (k == m_n)
                return -1;
            if (m_c[k] == closer)
                return k;
            if (m_c[k] != u'(' && m_c[k] != u')')
                return -1;
            i = k + 1;
        }
    }

    // Exactly `width` stars at `k`.
    bool runOf(qsizetype k, qsizetype width) const {
        if (width == 2 && (k + 1 >= m_n || m_c[k + 1] != u'*'))
            return false;
        return k + width >= m_n || m_c[k + width] != u'*';
    }

    // The input [from, to) onto the display text.
    [[gnu::always_inline]] void copy(qsizetype from, qsizetype to) {
        folivane::copyShortUnits(m_out + m_o, m_c + from, to - from);
        m_o += int(to - from);
    }

    // A pair whose opening run of `width` markers is at `j` and closing one at `k`: each run
    // becomes one sentinel, the text between is copied; its spans are the markers and the
    // style over the text between.
    [[gnu::always_inline]] void pair(qsizetype j, qsizetype k, qsizetype width, char16_t sentinel, const AttributionPtr &marker,
                                     const AttributionPtr &style) {
        const int open = m_o;
        m_out[m_o++] = sentinel;
        copy(j + width, k);
        const int close = m_o;
        m_out[m_o++] = sentinel;
        addJoined(*m_spans, 0, marker, open, open);
        if (open + 1 <= close - 1)
            m_spans->push_back({style, open + 1, close - 1});
        addJoined(*m_spans, 0, marker, close, close);
    }

    const char16_t *m_c = nullptr;
    qsizetype m_n = 0;
    char16_t *m_out = nullptr;
    int m_o = 0;
    std::vector<AttributionSpan> *m_spans = nullptr;
};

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
    QString s;
    Markup markup;
    // The pattern engine matches nothing in text that is not valid UTF-16; elsewhere code,
    // strike, bold and italics are paired by a scan that makes what the patterns make without
    // a match object per pair.
    bool scan = true;
    // The characters the rules and the steps after them look for, looked up at once. The rules
    // only take characters away: one that is missing stays missing, and one a rule may have
    // taken the last of is looked for again before the next rule that needs it.
    static constexpr char16_t looked[] = {u'`', u'~', u'<', u'*', u'$', Sentinel::oldMath, u'\n'};
    auto bit = [](char16_t c) { return 1u << (std::find(std::begin(looked), std::end(looked), c) - std::begin(looked)); };
    unsigned present = 0; // none of them but backticks and stars, which are read by now, in common text
    QStringList sources;
    QMap<int, QVariant> placeholders;
    SpanRuns runs;
    // Markup that stands apart, the most common kind, is read to its spans in one pass.
    const bool apart = ApartMarkupReader().read(input, s, markup, runs.spans);
    if (!apart) {
        std::vector<AttributionSpan>().swap(runs.spans);
        markup = Markup();
    }
    if (!apart && !CommonMarkupReader().read(input, s, markup)) {
        s = input;
        scan = isValidUtf16Text(input);
        // Sentinels placed below: bold, italics, strike, then the pair kinds the patterns make
        // (not counted), then code.
        qsizetype placed[std::size(kPairSentinels) + 1] = {};
        present = charsPresent(input, looked);
        for (int k = 0; k < int(std::size(rules)); ++k) {
            const Rule &r = rules[k];
            if (!(present & bit(r.needs)))
                continue;
            if (k > 0 && rules[k - 1].needs == r.needs && !s.contains(QChar(r.needs))) {
                present &= ~bit(r.needs);
                continue;
            }
            const QChar sen(r.sentinel);
            if (scan && k == codeRule) {
                // "`([^`]*)`" left to right pairs each backtick with the next one and only puts a
                // sentinel in place of each: every backtick but an odd last one becomes a sentinel.
                // One pass: each backtick becomes a sentinel, and an odd last one a backtick again.
                char16_t *c = reinterpret_cast<char16_t *>(s.data());
                auto [ticks, last] = replaceAll(c, s.size(), u'`', r.sentinel);
                if (ticks % 2) {
                    c[last] = u'`';
                    --ticks;
                }
                placed[std::size(kPairSentinels)] = ticks;
            } else if (scan && (k == strikeRule || k == boldRule)) {
                placed[k == boldRule ? 0 : 2] = pairDoubled(s, r.needs, r.sentinel, present & bit(u'\n'));
            } else if (scan && k == italicsRule) {
                placed[1] = pairSingleStars(s, r.sentinel, present & bit(u'\n'));
            } else {
                s.replace(r.re, QString(sen) + QStringLiteral("\\1") + sen);
            }
        }
        if (present & bit(u'$'))
            s = replaceInlineMathDollarWithPlaceholder(s, sources);
        if (!sources.isEmpty()) {
            int k = 0;
            for (int i = 0; i < s.size() && k < sources.size(); ++i)
                if (s.at(i).unicode() == kObjectChar)
                    placeholders.insert(i, mathPlaceholder(sources.at(k++)));
        }
        markup = takeMarkup(s, placed);
    }

    // Every span is collected first and the text built once with them: the spans of pairs,
    // inline code, links and web addresses never cut each other, so adding them one kind
    // after the other would give the same.
    const int length = int(s.size());
    const QStringView v(s);
    const std::vector<int> &codeAt = markup.code; // each pair holds inline code between
    // Links are looked up in text order, a pass for each kind: the count of sentinels up to the
    // place asked moves on from the last answer, and starts again for a place before it.
    std::size_t codeCount = 0;
    int codeAsked = -1;
    auto isCodeAt = [&](int i) {
        if (i < codeAsked)
            codeCount = 0;
        codeAsked = i;
        while (codeCount < codeAt.size() && codeAt[codeCount] <= i)
            ++codeCount;
        // Odd count of sentinels up to i: the last one opens a pair, and i lies after it.
        const std::size_t k = codeCount;
        return k % 2 == 1 && k < codeAt.size() && codeAt[k - 1] < i;
    };
    // The link patterns match nothing in text that is not valid UTF-16. Pairing markers keeps
    // valid text valid; taking formulas out may make invalid text valid.
    const bool valid =
        (markup.links || markup.addresses) && (scan || (!sources.isEmpty() && v.isValidUtf16()));
    if (valid && markup.links && !apart) {
        // Room for a link every few dozen characters, as in text that is mostly links.
        markup.wikis.reserve(std::size_t(length / 48));
        markup.markdownLinks.reserve(std::size_t(length / 48));
        findLinkItems(s, markup.brackets, isCodeAt, markup.wikis, markup.markdownLinks);
    }
    if (!apart) {
        std::size_t room = (codeAt.size() / 2 + markup.markdownLinks.size()) * 3 + markup.wikis.size() * 4;
        for (const auto &p : markup.pairs)
            room += p.size() / 2 * 3;
        runs.spans.reserve(room);
    }
    const bool addresses = markup.addresses;
    // Markup that overlaps is put in canonical order straight when no other spans join it:
    // addresses are looked for in the runs of each kind, and formulas of the older form make
    // a run of their own.
    const bool canonicalMarkup = apart || addMarkupInTextOrder(markup, runs.spans) ||
                                 (!(valid && addresses) && !(present & bit(Sentinel::oldMath)) &&
                                  (addPairsInTextOrder(markup, v, runs.spans) || addMarkupInCanonicalOrder(markup, runs.spans, length)));
    if (!canonicalMarkup)
        addMarkupByKind(markup, runs);
    const std::size_t markupSpans = runs.spans.size();
    const AttributionPtr &marker = markerAttribution();
    if (valid && addresses) {
        // Addresses under a link, a wiki link, its syntax, inline code or a marker are left.
        runs.endRun();
        LinkedStretches linked(markup);
        std::vector<AttributionSpan> found;
        addWebAddressSpans(
            s, [&](int from, int to) { return runs.covers(from, to); },
            [&](const AttributionPtr &a, int start, int end) {
                if (start >= 0 && end < length && start <= end)
                    found.push_back({a, start, end});
            },
            [&](qsizetype i) { return linked.after(int(i)); });
        runs.spans.insert(runs.spans.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        runs.endRun();
    }
    if (length > 0 && (present & bit(Sentinel::oldMath))) {
        static const AttributionPtr math = named(QStringLiteral("math_inline"));
        applyPairs(runs.spans, positionsOf(s, Sentinel::oldMath), marker, math, false);
        runs.endRun();
    }
    if (canonicalMarkup && runs.spans.size() == markupSpans)
        return AttributedText::fromCanonicalSpans(std::move(s), std::move(runs.spans), std::move(placeholders));
    runs.merge(length);
    if (runs.canonical() || canonicalApart(runs.spans, length))
        return AttributedText::fromCanonicalSpans(std::move(s), std::move(runs.spans), std::move(placeholders));
    return AttributedText(std::move(s), std::move(runs.spans), std::move(placeholders));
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
    std::vector<LinkItem> wikis, links;
    findLinkItems(s, bracketsOf(s), [&](int i) { return i >= 0 && i < length && code[size_t(i)]; }, wikis, links);
    auto add = [&](const AttributionPtr &a, int start, int end) { addQuietly(batch, length, a, start, end); };
    for (const LinkItem &w : wikis)
        addWikiSpans(w, add);
    for (const LinkItem &l : links)
        addMarkdownLinkSpans(l, add);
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
        [&](const AttributionPtr &a, int start, int end) { addQuietly(batch, length, a, start, end); },
        [](qsizetype i) { return i; });
    batch.commitTo(t);
}

} // namespace zd
