#include "folivane/model/attributed_text.h"

#include <QHash>
#include <QStringList>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <array>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

namespace folivane {

namespace {

// Typing in a long styled paragraph moves every span after the caret, so this loop is what a
// keystroke costs there. A span is a pointer and its two offsets, 16 bytes: adding (0, 0, n, n)
// as four 32-bit lanes to each 16 bytes moves both offsets and leaves the pointer's bytes as
// they are, so the whole run is one vector add over memory, two spans at a time where the
// processor has 32-byte vectors.
static_assert(sizeof(AttributionSpan) == 16 && offsetof(AttributionSpan, start) == 8 && offsetof(AttributionSpan, end) == 12,
              "the span shift below relies on this layout");

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void shiftSpansAvx2(AttributionSpan *spans, int count, int by) {
    const __m256i add = _mm256_setr_epi32(0, 0, by, by, 0, 0, by, by);
    auto *p = reinterpret_cast<char *>(spans);
    int i = 0;
    for (; i + 2 <= count; i += 2, p += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p),
                            _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), add));
    for (; i < count; ++i) {
        spans[i].start += by;
        spans[i].end += by;
    }
}
#endif

void shiftSpans(AttributionSpan *spans, int count, int by) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return shiftSpansAvx2(spans, count, by);
#endif
    for (int i = 0; i < count; ++i) {
        spans[i].start += by;
        spans[i].end += by;
    }
}

} // namespace

AttributedText::AttributedText(QString text) : m_text(std::move(text)) {}

AttributedText::AttributedText(QString text, std::vector<AttributionSpan> spans, QMap<int, QVariant> placeholders)
    : m_text(std::move(text)), m_spans(std::make_shared<std::vector<AttributionSpan>>(std::move(spans))),
      m_placeholders(std::move(placeholders)) {
    for (auto it = m_placeholders.begin(); it != m_placeholders.end(); ++it) {
        if (it.key() < 0 || it.key() >= m_text.size())
            throw std::out_of_range("Inline placeholder outside the text");
        m_text[it.key()] = QChar(placeholderCharacter);
    }
    normalize();
}

const std::vector<AttributionSpan> &AttributedText::r() const {
    static const std::vector<AttributionSpan> none;
    return m_spans ? *m_spans : none;
}

std::vector<AttributionSpan> &AttributedText::w() {
    m_longestSpan = -1;
    if (!m_spans)
        m_spans = std::make_shared<std::vector<AttributionSpan>>();
    else if (m_spans.use_count() > 1)
        m_spans = std::make_shared<std::vector<AttributionSpan>>(*m_spans);
    return *m_spans;
}

AttributedText AttributedText::placeholder(const QVariant &object) {
    AttributedText t;
    t.m_text = QString(QChar(placeholderCharacter));
    t.m_placeholders.insert(0, object);
    return t;
}

namespace {

// Canonical span order: start, end, then the attribution's text form.
bool spanLess(const AttributionSpan &a, const AttributionSpan &b) {
    if (a.start != b.start)
        return a.start < b.start;
    if (a.end != b.end)
        return a.end < b.end;
    return a.attribution->sortText() < b.attribution->sortText();
}

bool joinable(const Attribution &a, const Attribution &b) { return a.sameAs(b) && a.canMergeWith(b); }

void sortCanonical(std::vector<AttributionSpan> &spans) {
    if (!std::is_sorted(spans.begin(), spans.end(), spanLess))
        std::stable_sort(spans.begin(), spans.end(), spanLess);
}

} // namespace

namespace {

struct Kept {
    size_t first; // index of the first source span, for a stable order
    size_t owner; // index of the source span whose attribution the joined span keeps
    AttributionSpan span;
};

bool keptLess(const Kept &a, const Kept &b) {
    if (a.span.start != b.span.start)
        return a.span.start < b.span.start;
    if (a.span.end != b.span.end)
        return a.span.end < b.span.end;
    const int c = a.span.attribution->sortText().compare(b.span.attribution->sortText());
    if (c != 0)
        return c < 0;
    return a.first < b.first;
}

// Joins the spans of one attribution that overlap or touch: spans visited grouped by the
// attribution's hash and, within a group, by start; only the last span kept for an
// attribution can touch the next one of it. The joined span keeps the attribution of its
// earliest span (by start, then by source order).
std::vector<Kept> joinByAttribution(std::vector<AttributionSpan> &clipped) {
    const size_t n = clipped.size();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::vector<size_t> hashes(n);
    for (size_t i = 0; i < n; ++i)
        hashes[i] = clipped[i].attribution->identityHash();
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (hashes[a] != hashes[b])
            return hashes[a] < hashes[b];
        return clipped[a].start < clipped[b].start;
    });
    std::vector<Kept> kept;
    kept.reserve(n);
    std::vector<size_t> open; // kept indices of the current hash group, the last one per attribution
    for (size_t k = 0; k < n; ++k) {
        const size_t i = order[k];
        if (k == 0 || hashes[order[k - 1]] != hashes[i])
            open.clear();
        AttributionSpan &s = clipped[i];
        bool joined = false;
        for (size_t &o : open) {
            AttributionSpan &m = kept[o].span;
            if (!joinable(*m.attribution, *s.attribution))
                continue;
            if (s.start <= m.end + 1) {
                m.end = std::max(m.end, s.end);
                kept[o].first = std::min(kept[o].first, i);
            } else {
                kept.push_back({i, i, std::move(s)});
                o = kept.size() - 1;
            }
            joined = true;
            break;
        }
        if (!joined) {
            kept.push_back({i, i, std::move(s)});
            open.push_back(kept.size() - 1);
        }
    }
    std::sort(kept.begin(), kept.end(), keptLess);
    return kept;
}

} // namespace

namespace {

// Spans inside a text of `len` units, in canonical order, none joinable with another: what
// normalize() makes of them is themselves. Checked without copying them.
bool alreadyCanonical(const std::vector<AttributionSpan> &spans, int len) {
    if (spans.empty())
        return true;
    if (len == 0)
        return false;
    constexpr size_t kMaxOpen = 64;
    std::array<size_t, kMaxOpen + 1> open; // spans that reach the current start or the offset before it
    size_t openCount = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const AttributionSpan &s = spans[i];
        if (!s.attribution || s.start < 0 || s.end > len - 1 || s.start > s.end)
            return false;
        if (i > 0 && spanLess(s, spans[i - 1]))
            return false;
        for (size_t j = 0; j < openCount;) {
            const AttributionSpan &m = spans[open[j]];
            if (m.end + 1 < s.start) {
                open[j] = open[--openCount];
                continue;
            }
            if (joinable(*m.attribution, *s.attribution))
                return false;
            ++j;
        }
        open[openCount++] = i;
        if (openCount > kMaxOpen)
            return false;
    }
    return true;
}

} // namespace

void AttributedText::normalize() {
    const int len = length();
    if (alreadyCanonical(r(), len))
        return;
    std::vector<AttributionSpan> clipped;
    clipped.reserve(w().size());
    for (auto &s : w()) {
        if (!s.attribution)
            continue;
        if (len == 0) {
            // Empty text keeps styles waiting at offset 0 for the first inserted text.
            if (s.start <= 0 && s.end >= 0)
                clipped.push_back({std::move(s.attribution), 0, 0});
            continue;
        }
        s.start = std::max(0, s.start);
        s.end = std::min(len - 1, s.end);
        if (s.start <= s.end)
            clipped.push_back(std::move(s));
    }
    const size_t n = clipped.size();
    // Most span lists come sorted already (a canonical list with a few spans appended): sort
    // by canonical order, ties in source order, and join in one sweep by start, keeping the
    // spans that can still be joined (those reaching the current start) aside. Many spans
    // open at once fall back to joining grouped by attribution.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    // A sorted head (the text's own spans) and a tail (spans added to them) are merged.
    auto less = [&](size_t a, size_t b) { return spanLess(clipped[a], clipped[b]); };
    size_t head = 1;
    while (head < n && !spanLess(clipped[head], clipped[head - 1]))
        ++head;
    if (head < n) {
        const auto middle = order.begin() + std::ptrdiff_t(head);
        if (!std::is_sorted(middle, order.end(), less))
            std::stable_sort(middle, order.end(), less);
        std::inplace_merge(order.begin(), middle, order.end(), less);
    }
    constexpr size_t kMaxOpen = 64;
    std::vector<Kept> kept;
    kept.reserve(n);
    std::vector<size_t> open; // kept spans that reach the current start or the offset before it
    bool anyJoin = false, tooMany = false;
    for (size_t k = 0; k < n && !tooMany; ++k) {
        const size_t i = order[k];
        AttributionSpan &s = clipped[i];
        bool joined = false;
        for (size_t j = 0; j < open.size();) {
            Kept &m = kept[open[j]];
            if (m.span.end + 1 < s.start) {
                open[j] = open.back();
                open.pop_back();
                continue;
            }
            if (!joined && joinable(*clipped[m.owner].attribution, *s.attribution)) {
                m.span.end = std::max(m.span.end, s.end);
                m.first = std::min(m.first, i);
                if (s.start == m.span.start && i < m.owner)
                    m.owner = i;
                joined = anyJoin = true;
            }
            ++j;
        }
        if (!joined) {
            // The attribution is taken from `clipped` once the sweep is done.
            kept.push_back({i, i, {nullptr, s.start, s.end}});
            open.push_back(kept.size() - 1);
            tooMany = open.size() > kMaxOpen;
        }
    }
    if (tooMany) {
        kept = joinByAttribution(clipped);
    } else {
        for (auto &k : kept)
            k.span.attribution = std::move(clipped[k.owner].attribution);
        if (anyJoin)
            std::sort(kept.begin(), kept.end(), keptLess);
    }
    auto &spans = w();
    spans.clear();
    spans.reserve(kept.size());
    for (auto &k : kept)
        spans.push_back(std::move(k.span));
}

AttributedText AttributedText::fromCanonicalSpans(QString text, std::vector<AttributionSpan> spans,
                                                  QMap<int, QVariant> placeholders) {
    AttributedText t(std::move(text));
    for (auto it = placeholders.begin(); it != placeholders.end(); ++it) {
        if (it.key() < 0 || it.key() >= t.m_text.size())
            throw std::out_of_range("Inline placeholder outside the text");
        t.m_text[it.key()] = QChar(placeholderCharacter);
    }
    t.m_placeholders = std::move(placeholders);
    if (!spans.empty())
        t.m_spans = std::make_shared<std::vector<AttributionSpan>>(std::move(spans));
    Q_ASSERT(alreadyCanonical(t.r(), t.length()));
    return t;
}

void AttributedText::setCanonicalSpans(std::vector<AttributionSpan> spans) {
    if (!r().empty())
        throw std::logic_error("Canonical spans given to a text holding spans");
    m_longestSpan = -1;
    m_spans = spans.empty() ? nullptr : std::make_shared<std::vector<AttributionSpan>>(std::move(spans));
    Q_ASSERT(alreadyCanonical(r(), length()));
}

void AttributedText::setCanonicalSpans(std::shared_ptr<std::vector<AttributionSpan>> spans) {
    if (!r().empty())
        throw std::logic_error("Canonical spans given to a text holding spans");
    m_longestSpan = -1;
    m_spans = spans && !spans->empty() ? std::move(spans) : nullptr;
    Q_ASSERT(alreadyCanonical(r(), length()));
}

void AttributedText::mergeIn(std::vector<AttributionSpan> extra) {
    const int len = length();
    if (len == 0 || extra.size() > 16) {
        w().insert(w().end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
        normalize();
        return;
    }
    // Joining keeps the bound on span lengths when one is known: only the spans that start
    // within it of a joined span are looked at, and the joined span is moved to its place
    // among its neighbours instead of through the whole list (typing into a long styled
    // paragraph joins one span near the caret).
    int longest = m_longestSpan;
    auto &spans = w();
    auto startBefore = [](const AttributionSpan &s, int v) { return s.start < v; };
    for (auto &e : extra) {
        if (!e.attribution)
            continue;
        e.start = std::max(0, e.start);
        e.end = std::min(len - 1, e.end);
        if (e.start > e.end)
            continue;
        // Absorb every span of the same attribution that overlaps or touches; a joined span
        // may reach the next one, so look again until nothing joins. The first span joined
        // becomes the joined span's place, the others go.
        std::ptrdiff_t home = -1;
        for (bool again = true; again;) {
            again = false;
            auto it = longest >= 0 ? std::lower_bound(spans.begin(), spans.end(), e.start - 1 - longest, startBefore)
                                   : spans.begin();
            for (; it != spans.end() && it->start <= e.end + 1; ++it) {
                const std::ptrdiff_t i = it - spans.begin();
                if (i == home || it->end + 1 < e.start || !joinable(*it->attribution, *e.attribution))
                    continue;
                e.start = std::min(e.start, it->start);
                e.end = std::max(e.end, it->end);
                if (home < 0) {
                    home = i;
                } else {
                    spans.erase(it);
                    if (i < home)
                        --home;
                }
                again = true;
                break;
            }
        }
        if (longest >= 0)
            longest = std::max(longest, e.end - e.start);
        if (home < 0) {
            spans.insert(std::upper_bound(spans.begin(), spans.end(), e, spanLess), std::move(e));
            continue;
        }
        // The others are in order without it: it goes before the first of them after it.
        const auto at = spans.begin() + home;
        *at = std::move(e);
        if (const auto before = std::upper_bound(spans.begin(), at, *at, spanLess); before != at)
            std::rotate(before, at, at + 1);
        else
            std::rotate(at, at + 1, std::upper_bound(at + 1, spans.end(), *at, spanLess));
    }
    m_longestSpan = longest;
}

namespace {
// The spans that may hold `offset`: spans are sorted by start, so none from the first one
// starting after it; and none starting more than the longest span's length before it, when
// that length is known (-1 when not).
std::pair<std::vector<AttributionSpan>::const_iterator, std::vector<AttributionSpan>::const_iterator>
spansThatMayHold(const std::vector<AttributionSpan> &spans, int offset, int longestSpan) {
    auto startBefore = [](const AttributionSpan &s, int v) { return s.start < v; };
    auto from = longestSpan >= 0 ? std::lower_bound(spans.begin(), spans.end(), offset - longestSpan, startBefore)
                                 : spans.begin();
    auto to = std::upper_bound(from, spans.end(), offset,
                               [](int v, const AttributionSpan &s) { return v < s.start; });
    return {from, to};
}
} // namespace

AttributionSet AttributedText::getAllAttributionsAt(int offset) const {
    AttributionSet set;
    const auto [from, to] = spansThatMayHold(r(), offset, m_longestSpan);
    for (auto it = from; it != to; ++it)
        if (offset <= it->end)
            set.insert(it->attribution);
    return set;
}

bool AttributedText::hasAttributionAt(int offset, const AttributionPtr &attribution) const {
    const auto [from, to] = spansThatMayHold(r(), offset, m_longestSpan);
    for (auto it = from; it != to; ++it)
        if (offset <= it->end && it->attribution->sameAs(*attribution))
            return true;
    return false;
}

bool AttributedText::hasAttributionsThroughout(const AttributionSet &attributions, SpanRange range) const {
    for (const auto &a : attributions) {
        // Spans come sorted by start: walk them and extend the covered prefix of the range.
        int covered = range.start - 1;
        for (const auto &s : r()) {
            if (covered >= range.end || s.start > covered + 1)
                break;
            if (s.end > covered && s.attribution->sameAs(*a))
                covered = s.end;
        }
        if (covered < range.end)
            return false;
    }
    return true;
}

std::optional<SpanRange> AttributedText::getAttributedRange(const AttributionPtr &attribution, int offset) const {
    for (const auto &s : r())
        if (s.start <= offset && offset <= s.end && s.attribution->sameAs(*attribution))
            return SpanRange{s.start, s.end};
    return std::nullopt;
}

static void cutSpans(std::vector<AttributionSpan> &spans, SpanRange range,
                     const std::function<bool(const Attribution &)> &matches) {
    std::vector<AttributionSpan> out;
    for (const auto &s : spans) {
        if (!matches(*s.attribution) || s.end < range.start || s.start > range.end) {
            out.push_back(s);
            continue;
        }
        if (s.start < range.start)
            out.push_back({s.attribution, s.start, range.start - 1});
        if (s.end > range.end)
            out.push_back({s.attribution, range.end + 1, s.end});
    }
    spans = std::move(out);
}

void AttributedText::addAttribution(const AttributionPtr &attribution, SpanRange range) {
    if (!attribution || range.start > range.end)
        return;
    const QString kind = attribution->id();
    bool cut = false;
    for (const auto &s : r())
        if (s.end >= range.start && s.start <= range.end && s.attribution->id() == kind && !s.attribution->sameAs(*attribution)) {
            cut = true;
            break;
        }
    if (cut) {
        cutSpans(w(), range, [&](const Attribution &a) { return a.id() == kind && !a.sameAs(*attribution); });
        // Cut pieces keep their order but may now tie with neighbours.
        sortCanonical(w());
    }
    mergeIn({{attribution, range.start, range.end}});
}

void AttributedText::addNonConflictingAttributions(std::vector<AttributionSpan> spans) {
    if (spans.empty())
        return;
    if (r().empty()) {
        // Nothing to join them to: the spans become the text's own, without a copy.
        m_longestSpan = -1;
        m_spans = std::make_shared<std::vector<AttributionSpan>>(std::move(spans));
    } else {
        w().insert(w().end(), std::make_move_iterator(spans.begin()), std::make_move_iterator(spans.end()));
    }
    normalize();
}

void AttributedText::addAttributions(const std::vector<AttributionSpan> &spans) {
    const int len = length();
    if (len == 0 || spans.size() == 1) {
        for (const auto &s : spans)
            addAttribution(s.attribution, {s.start, s.end});
        return;
    }
    // Ranges outside the text add nothing and cut nothing: clip them first.
    std::vector<AttributionSpan> added;
    added.reserve(spans.size());
    for (const auto &s : spans) {
        const int start = std::max(0, s.start), end = std::min(len - 1, s.end);
        if (s.attribution && start <= end)
            added.push_back({s.attribution, start, end});
    }
    addClipped(std::move(added));
}

void AttributedText::addAttributions(std::vector<AttributionSpan> &&spans) {
    const int len = length();
    if (len == 0 || spans.size() == 1) {
        for (const auto &s : spans)
            addAttribution(s.attribution, {s.start, s.end});
        return;
    }
    // As above, clipped in place: the spans move instead of being copied.
    std::size_t kept = 0;
    for (auto &s : spans) {
        const int start = std::max(0, s.start), end = std::min(len - 1, s.end);
        if (s.attribution && start <= end)
            spans[kept++] = AttributionSpan{std::move(s.attribution), start, end};
    }
    spans.resize(kept);
    addClipped(std::move(spans));
}

void AttributedText::addClipped(std::vector<AttributionSpan> &&added) {
    if (added.empty())
        return;
    // An added span cuts spans of another value of its kind out of its range. Kinds that hold
    // a single value (in the text and among the added spans) never cut.
    struct KindState {
        AttributionPtr value;
        bool severalValues = false;
    };
    QHash<QString, KindState> kinds;
    const Attribution *lastNoted = nullptr; // runs of one shared attribution are common
    // A few shared attributions (a marker, a style) alternating are common too: noting one
    // again changes nothing.
    std::array<const Attribution *, 16> noted{};
    size_t notedCount = 0;
    auto seen = [&](const Attribution *a) {
        return a == lastNoted || std::find(noted.begin(), noted.begin() + std::ptrdiff_t(notedCount), a) !=
                                     noted.begin() + std::ptrdiff_t(notedCount);
    };
    auto note = [&](const AttributionPtr &a) {
        if (seen(a.get()))
            return;
        lastNoted = a.get();
        if (notedCount < noted.size())
            noted[notedCount++] = a.get();
        KindState &k = kinds[a->id()];
        if (!k.value)
            k.value = a;
        else if (!k.severalValues && !k.value->sameAs(*a))
            k.severalValues = true;
    };
    for (const auto &s : added)
        note(s.attribution);
    for (const auto &s : r())
        if (!seen(s.attribution.get()) && kinds.contains(s.attribution->id()))
            note(s.attribution);
    bool anyCut = false;
    for (const auto &k : kinds)
        anyCut = anyCut || k.severalValues;
    if (!anyCut) {
        w().insert(w().end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        normalize();
        return;
    }
    // Replay the kinds with several values in order, spans of each kind kept by start, so
    // each added span finds the spans it overlaps without a walk over the whole text.
    struct Entry {
        int end;
        AttributionPtr attribution;
    };
    struct KindSpans {
        std::multimap<int, Entry> byStart;
        int longest = 0;
        void put(int start, int end, AttributionPtr a) {
            longest = std::max(longest, end - start);
            byStart.emplace(start, Entry{end, std::move(a)});
        }
    };
    QHash<QString, KindSpans> replay;
    std::vector<AttributionSpan> result;
    result.reserve(w().size() + added.size());
    for (auto &s : w()) {
        const QString kind = s.attribution->id();
        if (kinds.value(kind).severalValues)
            replay[kind].put(s.start, s.end, std::move(s.attribution));
        else
            result.push_back(std::move(s));
    }
    for (auto &s : added) {
        const QString kind = s.attribution->id();
        if (!kinds.value(kind).severalValues) {
            result.push_back(std::move(s));
            continue;
        }
        KindSpans &k = replay[kind];
        std::vector<std::pair<int, Entry>> pieces;
        for (auto it = k.byStart.lower_bound(s.start - k.longest); it != k.byStart.end() && it->first <= s.end;) {
            const Entry &e = it->second;
            if (e.end < s.start || e.attribution->sameAs(*s.attribution)) {
                ++it;
                continue;
            }
            if (it->first < s.start)
                pieces.push_back({it->first, Entry{s.start - 1, e.attribution}});
            if (e.end > s.end)
                pieces.push_back({s.end + 1, Entry{e.end, e.attribution}});
            it = k.byStart.erase(it);
        }
        for (auto &p : pieces)
            k.put(p.first, p.second.end, std::move(p.second.attribution));
        k.put(s.start, s.end, std::move(s.attribution));
    }
    for (auto k = replay.begin(); k != replay.end(); ++k)
        for (auto &[start, e] : k->byStart)
            result.push_back({std::move(e.attribution), start, e.end});
    w() = std::move(result);
    normalize();
}

void AttributedText::removeAttribution(const AttributionPtr &attribution, SpanRange range) {
    if (!attribution)
        return;
    cutSpans(w(), range, [&](const Attribution &a) { return a.sameAs(*attribution); });
    normalize();
}

AttributedText AttributedText::copyText(int start, int end) const {
    if (end < 0)
        end = length();
    start = std::clamp(start, 0, length());
    end = std::clamp(end, start, length());
    AttributedText t;
    t.m_text = m_text.mid(start, end - start);
    for (const auto &s : r()) {
        const int ns = std::max(s.start, start), ne = std::min(s.end, end - 1);
        if (ns <= ne)
            t.w().push_back({s.attribution, ns - start, ne - start});
    }
    for (auto it = m_placeholders.begin(); it != m_placeholders.end(); ++it)
        if (it.key() >= start && it.key() < end)
            t.m_placeholders.insert(it.key() - start, it.value());
    // Clipping keeps the order and cannot make two spans of one attribution touch; it can
    // only make spans tie on their range.
    sortCanonical(t.w());
    return t;
}

AttributedText AttributedText::insertString(int offset, const QString &text, const AttributionSet &attributions) const {
    AttributedText inserted(text);
    if (!text.isEmpty())
        for (const auto &a : attributions)
            inserted.addAttribution(a, {0, int(text.size()) - 1});
    return insert(offset, inserted);
}

AttributedText AttributedText::insert(int offset, const AttributedText &text) && {
    if (offset < 0 || offset > length())
        throw std::out_of_range("Insertion offset outside the text");
    const int n = text.length();
    if (n == 0 || m_text.isEmpty() || !m_spans || m_spans.use_count() != 1 || !m_placeholders.isEmpty() ||
        !text.m_placeholders.isEmpty())
        return std::as_const(*this).insert(offset, text);
    m_text.insert(offset, text.m_text);
    // As the copying insert moves them: the order holds, spans of one attribution that did
    // not touch still do not. Spans are sorted by start: those from the caret on move, and
    // of those before it only the ones starting within the longest span's length of it can
    // reach it and grow.
    auto &spans = *m_spans;
    if (m_longestSpan < 0) {
        m_longestSpan = 0;
        for (const auto &s : spans)
            m_longestSpan = std::max(m_longestSpan, s.end - s.start);
    }
    auto startBefore = [](const AttributionSpan &s, int v) { return s.start < v; };
    auto it = std::lower_bound(spans.begin(), spans.end(), offset - m_longestSpan, startBefore);
    for (; it != spans.end() && it->start < offset; ++it)
        if (it->end >= offset) {
            it->end += n;
            m_longestSpan = std::max(m_longestSpan, it->end - it->start);
        }
    shiftSpans(spans.data() + (it - spans.begin()), int(spans.end() - it), n);
    if (!text.r().empty()) {
        std::vector<AttributionSpan> extra;
        extra.reserve(text.r().size());
        for (const auto &s : text.r())
            extra.push_back({s.attribution, s.start + offset, s.end + offset});
        mergeIn(std::move(extra));
    }
    return std::move(*this);
}

AttributedText AttributedText::insert(int offset, const AttributedText &text) const & {
    if (offset < 0 || offset > length())
        throw std::out_of_range("Insertion offset outside the text");
    const int n = text.length();
    AttributedText t;
    t.m_text = m_text;
    t.m_text.insert(offset, text.m_text);
    // Moving the spans keeps them canonical: the order holds, and spans of one attribution
    // that did not touch still do not.
    t.w().reserve(r().size() + text.r().size());
    for (auto s : r()) {
        if (m_text.isEmpty() && n > 0) {
            s.end = n - 1;
        } else if (s.start >= offset) {
            s.start += n;
            s.end += n;
        } else if (s.end >= offset) {
            s.end += n;
        }
        t.w().push_back(std::move(s));
    }
    for (auto it = m_placeholders.begin(); it != m_placeholders.end(); ++it)
        t.m_placeholders.insert(it.key() >= offset ? it.key() + n : it.key(), it.value());
    for (auto it = text.m_placeholders.begin(); it != text.m_placeholders.end(); ++it)
        t.m_placeholders.insert(it.key() + offset, it.value());
    if (!text.r().empty()) {
        std::vector<AttributionSpan> extra;
        extra.reserve(text.r().size());
        for (const auto &s : text.r())
            extra.push_back({s.attribution, s.start + offset, s.end + offset});
        t.mergeIn(std::move(extra));
    } else if (t.m_text.isEmpty()) {
        t.normalize();
    }
    return t;
}

AttributedText AttributedText::removeRegion(int start, int end) const {
    start = std::clamp(start, 0, length());
    end = std::clamp(end, start, length());
    const int n = end - start;
    if (n == 0)
        return *this;
    AttributedText t;
    t.m_text = m_text;
    t.m_text.remove(start, n);
    // Spans away from the cut keep their order and cannot come to touch one another; only
    // the spans at the cut are joined in again.
    std::vector<AttributionSpan> atCut;
    t.w().reserve(r().size());
    for (const auto &s : r()) {
        const int ns = s.start < start ? s.start : (s.start >= end ? s.start - n : start);
        const int ne = s.end >= end ? s.end - n : (s.end < start ? s.end : start - 1);
        if (ns > ne)
            continue;
        if (ne >= start - 1 && ns <= start)
            atCut.push_back({s.attribution, ns, ne});
        else
            t.w().push_back({s.attribution, ns, ne});
    }
    for (auto it = m_placeholders.begin(); it != m_placeholders.end(); ++it) {
        if (it.key() < start)
            t.m_placeholders.insert(it.key(), it.value());
        else if (it.key() >= end)
            t.m_placeholders.insert(it.key() - n, it.value());
    }
    t.mergeIn(std::move(atCut));
    return t;
}

AttributedText AttributedText::copyAndAppend(const AttributedText &other) const { return insert(length(), other); }

bool AttributedText::operator==(const AttributedText &other) const {
    if (m_text != other.m_text || r().size() != other.r().size() || m_placeholders != other.m_placeholders)
        return false;
    // Both span lists are canonical; spans of one range are still compared as sets, so that
    // equal attributions whose text forms collide cannot make their order matter.
    const size_t n = r().size();
    for (size_t g = 0; g < n;) {
        size_t e = g + 1;
        while (e < n && r()[e].start == r()[g].start && r()[e].end == r()[g].end)
            ++e;
        for (size_t i = g; i < e; ++i) {
            const AttributionSpan &o = other.r()[i];
            if (o.start != r()[g].start || o.end != r()[g].end)
                return false;
        }
        for (size_t i = g; i < e; ++i) {
            if (r()[i].attribution->sameAs(*other.r()[i].attribution))
                continue;
            bool found = false;
            for (size_t j = g; j < e && !found; ++j)
                found = other.r()[j].attribution->sameAs(*r()[i].attribution);
            if (!found)
                return false;
        }
        g = e;
    }
    return true;
}

size_t AttributedText::hash() const {
    size_t h = qHash(m_text);
    for (const auto &s : r())
        h = h * 31 + (s.attribution->hash() ^ size_t(s.start) * 7 ^ size_t(s.end) * 13);
    return h;
}

QString AttributedText::toDebugString() const {
    QString s = m_text;
    s.replace(QChar(0x200B), QStringLiteral("\\u200B"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    if (r().empty())
        return s;
    QStringList parts;
    for (const auto &sp : r())
        parts << QStringLiteral("%1 %2-%3").arg(sp.attribution->toString()).arg(sp.start).arg(sp.end);
    return s + QStringLiteral(" {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace folivane
