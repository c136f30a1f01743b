/*
 * Finds titles inside a text, ignoring case, and keeps hits that stand at word boundaries and do
 * not overlap. The titles are folded and built into an Aho-Corasick automaton once; each text is
 * then folded unit by unit and run through it in a single pass. The raw hits are filtered by their
 * boundaries, ranked with longer titles first, accepted greedily and finally put back in text
 * order. Folding never changes the length, so a position in the folded text is also a position in
 * the original.
 */
#include "services/graph/title_mention_matcher.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <deque>
#include <map>

namespace zd::kg {

namespace {

// The single-unit lower-case form of every code unit above 127 (itself when the full
// lower-case mapping is not one unit long), made once.
const std::array<char16_t, 65536> &foldTable() {
    static const std::array<char16_t, 65536> table = [] {
        std::array<char16_t, 65536> t{};
        for (int u = 0; u < 65536; ++u) {
            if (u <= 127) {
                t[size_t(u)] = char16_t((u >= 'A' && u <= 'Z') ? u + 32 : u);
                continue;
            }
            const QChar c{char16_t(u)};
            // Half of a surrogate pair has no case of its own, so characters beyond the 16-bit
            // range match only in exactly the same form.
            if (c.isSurrogate()) {
                t[size_t(u)] = char16_t(u);
                continue;
            }
            const QString lower = QString(c).toLower();
            t[size_t(u)] = lower.size() == 1 ? lower.at(0).unicode() : char16_t(u);
        }
        return t;
    }();
    return table;
}

// Counts a surrogate pair as one character and a lone surrogate as one too, so the three-character
// limit for CJK titles is not reached by two characters stored in four units.
int codePointCount(const QString &s) {
    int n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

// One ideograph is enough and the other characters may be of any script: "AB中" counts as long,
// "中文" does not.
bool isLongCjk(const QString &title) {
    return hasCjk(title) && codePointCount(title) >= 3;
}

// `outside` is the unit just beyond the hit and `edge` the hit's own unit on that side. CJK text
// has no spaces between words, so a long CJK title may touch a word character if either of the two
// is an ideograph. "C语言" passes after "学" but not after "A", where two Latin letters would meet.
bool sideOk(const QString &text, qsizetype outside, qsizetype edge, bool longCjk) {
    const char16_t c = text.at(outside).unicode();
    if (!isWordChar(c)) return true;
    if (!longCjk) return false;
    if (isCjkIdeograph(c)) return true;
    return isCjkIdeograph(text.at(edge).unicode());
}

// The start and the end of the text count as boundaries; `end` is exclusive, so the hit's last
// unit is at `end - 1`.
bool boundaryOk(const QString &text, int start, int end, bool longCjk) {
    if (start > 0 && !sideOk(text, start - 1, start, longCjk)) return false;
    if (end < text.size() && !sideOk(text, end, end - 1, longCjk)) return false;
    return true;
}

} // namespace

char16_t foldUnit(char16_t u) {
    if (u <= 127) return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
    return foldTable()[u];
}

// Writes exactly one unit for each unit read, which lets the matcher use offsets of the folded
// copy to cut pieces from the original text.
std::vector<char16_t> foldUnits(const QString &text) {
    std::vector<char16_t> out(size_t(text.size()));
    const char16_t *src = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) out[size_t(i)] = foldUnit(src[i]);
    return out;
}

QString foldString(const QString &text) {
    const std::vector<char16_t> units = foldUnits(text);
    return QString(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
}

// Tests single 16-bit units, so an ideograph stored as a surrogate pair is not recognised; kana
// and Hangul lie outside these ranges as well and therefore end a word.
bool isCjkIdeograph(char16_t u) {
    return (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF);
}

bool isWordChar(char16_t u) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || isCjkIdeograph(u);
}

bool hasCjk(const QString &text) {
    for (QChar c : text) {
        if (isCjkIdeograph(c.unicode())) return true;
    }
    return false;
}

bool mentionBoundaryOk(const QString &text, int start, int end, const QString &title) {
    return boundaryOk(text, start, end, isLongCjk(title));
}

std::pair<QString, QString> mentionContext(const QString &text, int start, int end) {
    // Only the 24 units on either side are looked at: a long text without line breaks must
    // not be walked to its ends for every mention.
    qsizetype from = std::max(start - 24, 0);
    // Walks back from the hit to the nearest line break, which is itself left out. With a hit at
    // 30 the window opens at 6; a break at 20 moves it to 21 and leaves nine units before the hit.
    for (qsizetype i = start - 1; i >= from; --i) {
        if (text.at(i) == QLatin1Char('\n')) {
            from = i + 1;
            break;
        }
    }
    qsizetype to = std::min<qsizetype>(end + 24, text.size());
    for (qsizetype i = end; i < to; ++i) {
        if (text.at(i) == QLatin1Char('\n')) {
            to = i;
            break;
        }
    }
    return {text.mid(from, start - from), text.mid(end, to - end)};
}

// States keep their goto entries in insertion order while the automaton is built; matching
// reads a dense table for the root and an open-addressing table for the other states.
struct AhoCorasick::Impl {
    struct State {
        std::vector<std::pair<char16_t, int>> next;
        int failure = 0;
        int own = -1;      // the pattern ending here, if any
        int dictLink = -1; // nearest failure state with a pattern of its own
    };
    std::vector<State> states;
    std::vector<int> bfsOrder;
    std::vector<bool> flagged;
    std::vector<char> chainFlagged;
    // The root is consulted for nearly every unit that continues no match, so it gets a direct
    // lookup by unit; -1 means no edge.
    std::vector<int> root = std::vector<int>(65536, -1);
    std::vector<quint64> keys;
    std::vector<int> values;
    quint64 mask = 0;

    // The state sits above the 16 bits of the unit: state 2 with unit 0x61 gives 0x20061. States
    // are never negative, so no real key can equal the all-ones value that marks an empty slot.
    static quint64 keyOf(int state, char16_t unit) { return (quint64(quint32(state)) << 16) | unit; }
    static quint64 mix(quint64 k) { return (k * 0x9E3779B97F4A7C15ull) >> 17; }

    // Needs `buildTables` to have run. The root also answers -1 for a missing edge, and the
    // callers then stay at the root.
    int gotoOf(int state, char16_t unit) const {
        if (state == 0) return root[unit];
        const quint64 k = keyOf(state, unit);
        for (quint64 i = mix(k) & mask;; i = (i + 1) & mask) {
            if (keys[i] == k) return values[i];
            if (keys[i] == ~0ull) return -1;
        }
    }

    // A linear search of the build-time lists, used while the automaton is being made because the
    // lookup tables do not exist yet.
    int findChild(int state, char16_t unit) const {
        for (const auto &[u, q] : states[size_t(state)].next) {
            if (u == unit) return q;
        }
        return -1;
    }

    void buildTables() {
        size_t edges = 0;
        for (const State &s : states) edges += s.next.size();
        // The capacity stays a power of two so that `mask` can replace a modulo, and at least
        // twice the edge count so that probing always meets an empty slot and stops. Ten edges
        // need 22 slots and get 32.
        size_t cap = 16;
        while (cap < edges * 2 + 2) cap <<= 1;
        keys.assign(cap, ~0ull);
        values.assign(cap, -1);
        mask = cap - 1;
        for (size_t s = 0; s < states.size(); ++s) {
            for (const auto &[u, q] : states[s].next) {
                if (s == 0) {
                    root[u] = q;
                    continue;
                }
                const quint64 k = keyOf(int(s), u);
                quint64 i = mix(k) & mask;
                while (keys[i] != ~0ull) i = (i + 1) & mask;
                keys[i] = k;
                values[i] = q;
            }
        }
    }
};

AhoCorasick::AhoCorasick(const std::vector<std::vector<char16_t>> &patterns) : m_impl(std::make_unique<Impl>()) {
    Impl &d = *m_impl;
    d.states.emplace_back();
    for (size_t p = 0; p < patterns.size(); ++p) {
        int cur = 0;
        for (char16_t u : patterns[p]) {
            int q = d.findChild(cur, u);
            if (q < 0) {
                q = int(d.states.size());
                // Growing the vector can move all states, so `cur` is an index and the parent is
                // looked up again afterwards; a reference held across this line would dangle.
                d.states.emplace_back();
                d.states[size_t(cur)].next.emplace_back(u, q);
            }
            cur = q;
        }
        // Callers pass distinct patterns; a repeat keeps the first index, which is the one
        // that sorts first and so the only one that can be accepted.
        if (d.states[size_t(cur)].own < 0) d.states[size_t(cur)].own = int(p);
        m_lengths.push_back(int(patterns[p].size()));
    }
    std::deque<int> queue;
    // The root's children keep failure 0, since the only shorter suffix of a single unit is the
    // empty one.
    for (const auto &[u, q] : d.states[0].next) queue.push_back(q);
    while (!queue.empty()) {
        const int r = queue.front();
        queue.pop_front();
        d.bfsOrder.push_back(r);
        for (const auto &[u, q] : d.states[size_t(r)].next) {
            queue.push_back(q);
            // Breadth-first order means that every shallower state already has its final links.
            // The search follows the parent's failures until one can be extended by `u`. With
            // "she" and "he", the state for "she" fails to the one for "he", which also becomes
            // its output link.
            int f = d.states[size_t(r)].failure;
            while (f != 0 && d.findChild(f, u) < 0) f = d.states[size_t(f)].failure;
            const int t = d.findChild(f, u);
            const int fail = (t >= 0 && t != q) ? t : 0;
            d.states[size_t(q)].failure = fail;
            const Impl::State &fs = d.states[size_t(fail)];
            d.states[size_t(q)].dictLink = fs.own >= 0 ? fail : fs.dictLink;
        }
    }
    d.buildTables();
    // Sizes the flag vectors, so that `findAllOpen` can index them even if no flags are set later.
    setFlags({});
}

// The destructor and moves are defined here because destroying the held `Impl` needs its complete
// type.
AhoCorasick::~AhoCorasick() = default;
AhoCorasick::AhoCorasick(AhoCorasick &&) noexcept = default;
AhoCorasick &AhoCorasick::operator=(AhoCorasick &&) noexcept = default;

int AhoCorasick::stateCount() const {
    return int(m_impl->states.size());
}

// Reports every occurrence, overlapping ones included, as start and pattern index. Hits come in
// order of their end and, for the same end, longest first.
std::vector<std::pair<int, int>> AhoCorasick::findAll(const char16_t *units, qsizetype length) const {
    const Impl &d = *m_impl;
    std::vector<std::pair<int, int>> out;
    int state = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t u = units[i];
        int next = d.gotoOf(state, u);
        while (next < 0 && state != 0) {
            state = d.states[size_t(state)].failure;
            next = d.gotoOf(state, u);
        }
        state = next < 0 ? 0 : next;
        const Impl::State &s = d.states[size_t(state)];
        int hit = s.own >= 0 ? state : s.dictLink;
        while (hit >= 0) {
            const Impl::State &e = d.states[size_t(hit)];
            out.emplace_back(int(i) - m_lengths[size_t(e.own)] + 1, e.own);
            hit = e.dictLink;
        }
    }
    return out;
}

// A list shorter than the patterns is filled up with false. `chainFlagged` records whether a state
// or anything along its output links is flagged, which lets a search drop a whole chain with one
// test.
void AhoCorasick::setFlags(const std::vector<bool> &flagged) {
    Impl &d = *m_impl;
    d.flagged = flagged;
    d.flagged.resize(m_lengths.size(), false);
    d.chainFlagged.assign(d.states.size(), 0);
    // Output links lead to shallower states, which come earlier in breadth-first order.
    for (int s : d.bfsOrder) {
        const Impl::State &st = d.states[size_t(s)];
        d.chainFlagged[size_t(s)] =
            char((st.own >= 0 && d.flagged[size_t(st.own)]) || (st.dictLink >= 0 && d.chainFlagged[size_t(st.dictLink)]));
    }
}

// Works like `findAll`, but where `closedAt` returns true for the exclusive end of a hit, only
// flagged patterns are reported. The callback is asked only at positions where some pattern ends.
std::vector<std::pair<int, int>> AhoCorasick::findAllOpen(const char16_t *units, qsizetype length,
                                                          const std::function<bool(qsizetype)> &closedAt) const {
    const Impl &d = *m_impl;
    const std::vector<bool> &flagged = d.flagged;
    const std::vector<char> &chainFlagged = d.chainFlagged;
    std::vector<std::pair<int, int>> out;
    int state = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t u = units[i];
        int next = d.gotoOf(state, u);
        while (next < 0 && state != 0) {
            state = d.states[size_t(state)].failure;
            next = d.gotoOf(state, u);
        }
        state = next < 0 ? 0 : next;
        const Impl::State &s = d.states[size_t(state)];
        int hit = s.own >= 0 ? state : s.dictLink;
        if (hit < 0) continue;
        const bool closed = closedAt(i + 1);
        if (closed && !chainFlagged[size_t(hit)]) continue;
        while (hit >= 0) {
            const Impl::State &e = d.states[size_t(hit)];
            if (!closed || flagged[size_t(e.own)]) out.emplace_back(int(i) - m_lengths[size_t(e.own)] + 1, e.own);
            hit = e.dictLink;
            // Nothing further down the chain is flagged, so the rest could not be reported at a
            // closed end.
            if (closed && hit >= 0 && !chainFlagged[size_t(hit)]) break;
        }
    }
    return out;
}

// Titles under two units are left out, and of titles that differ only in case the first is kept:
// "Plan" before "plan" reports "Plan". `m_titles`, `m_longCjk` and the patterns grow together,
// because the pattern index addresses all three.
TitleMatcher::TitleMatcher(const QStringList &titles) {
    std::vector<std::vector<char16_t>> patterns;
    QHash<QString, int> seen;
    for (const QString &title : titles) {
        if (title.size() < 2) continue;
        const QString folded = foldString(title);
        if (seen.contains(folded)) continue;
        seen.insert(folded, int(patterns.size()));
        const char16_t *p = reinterpret_cast<const char16_t *>(folded.constData());
        patterns.emplace_back(p, p + folded.size());
        m_titles.append(title);
        m_longCjk.push_back(isLongCjk(title));
    }
    // Without a usable title there is no automaton, and `find` then returns an empty list.
    if (!patterns.empty()) {
        m_automaton = std::make_unique<AhoCorasick>(patterns);
        m_automaton->setFlags(m_longCjk);
    }
}

QList<TitleMention> TitleMatcher::find(const QString &text) const {
    QList<TitleMention> out;
    if (text.isEmpty() || !m_automaton) return out;
    const std::vector<char16_t> folded = foldUnits(text);
    // A hit ending before a word character passes only for long CJK titles.
    auto closedAt = [&text](qsizetype end) { return end < text.size() && isWordChar(text.at(end).unicode()); };
    std::vector<std::pair<int, int>> candidates =
        m_automaton->findAllOpen(folded.data(), qsizetype(folded.size()), closedAt);
    if (candidates.empty()) return out;
    // The boundary test does not depend on earlier hits, and a candidate that fails it sets
    // no flags, so it can be applied before sorting without changing the outcome.
    const AhoCorasick &ac = *m_automaton;
    std::erase_if(candidates, [&](const std::pair<int, int> &c) {
        return !boundaryOk(text, c.first, c.first + ac.patternLength(c.second), m_longCjk[size_t(c.second)]);
    });
    // Acceptance below is greedy, so this order decides which of two overlapping hits survives:
    // the longer title, then the one earlier in the list, then the leftmost. "machine learning"
    // thus wins over "learning" inside it.
    std::sort(candidates.begin(), candidates.end(), [&ac](const auto &x, const auto &y) {
        const int lx = ac.patternLength(x.second), ly = ac.patternLength(y.second);
        if (lx != ly) return lx > ly;
        if (x.second != y.second) return x.second < y.second;
        return x.first < y.first;
    });
    // Accepted hits never overlap: keep them by start and test a candidate against its two
    // neighbours instead of a flag per unit.
    std::map<int, int> taken; // start -> end
    std::vector<std::pair<int, int>> accepted;
    for (const auto &[start, pattern] : candidates) {
        const int end = start + ac.patternLength(pattern);
        // `after` is the nearest accepted hit starting at or beyond `start`; the one before it is
        // the only earlier hit that can reach in. With 4 to 10 taken, a candidate from 8 to 12 is
        // refused and one from 10 to 12 fits.
        auto after = taken.lower_bound(start);
        if (after != taken.end() && after->first < end) continue;
        if (after != taken.begin() && std::prev(after)->second > start) continue;
        taken.emplace(start, end);
        accepted.emplace_back(start, pattern);
    }
    std::sort(accepted.begin(), accepted.end());
    QHash<QString, int> counts;
    out.reserve(qsizetype(accepted.size()));
    for (const auto &[start, pattern] : accepted) {
        const int end = start + ac.patternLength(pattern);
        const QString matched = text.mid(start, end - start);
        // Numbers the accepted hits with the same folded text from zero in text order, so "Note"
        // followed later by "note" gets 0 and 1. The reported match keeps the text's own case.
        int &count = counts[QString(reinterpret_cast<const QChar *>(folded.data() + start), end - start)];
        out.append({m_titles.at(pattern), matched, start, end, count});
        ++count;
    }
    return out;
}

// Builds the automaton anew on each call; for many texts with the same titles, keep one
// `TitleMatcher` and call `find` on it.
QList<TitleMention> findTitleMentions(const QString &text, const QStringList &titles) {
    if (text.isEmpty() || titles.isEmpty()) return {};
    return TitleMatcher(titles).find(text);
}

} // namespace zd::kg
