/*
 * Keeps the notes and view state of the library page and derives the list to show. Setters change
 * state through libraryRebuild; getDisplayedNotesList then runs filtered, applyViewFilters and
 * sortByScoreThen in that order. Keyword search and scoring share lower-cased texts cached per
 * note, which keywordTexts refreshes when a note's strings change. Pin positions live in a map
 * stored as JSON in the vault folder. Timer callbacks hold `this` and are cancelled in
 * disposeLibrary, while coroutines check m_libraryAlive after they resume.
 */
#include "ui/library/home_page_library.h"

#include "models/note/note_tag_resolver.h"
#include "models/note/note_entry.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/text_find.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <nlohmann/json.hpp>

namespace zd {

// One sort choice for the whole program, read by compareBySort at each comparison; it must not
// change while a sort is running.
NoteSortBy noteSortBy = NoteSortBy::updated;

namespace {

constexpr qint64 kDayMs = 86'400'000;

// Lower-casing for search, the same as QString::toLower but through a table of the Basic
// Multilingual Plane: a unit whose lower case is not one unit (U+0130, surrogates) sends the
// whole text to QString::toLower. Text without capitals comes back shared, not copied.
struct LowerTable {
    // Indexed by UTF-16 unit. Where `special` is set the entry is the unit itself and must not be
    // taken for its lower case.
    char16_t lower[0x10000];
    bool special[0x10000];
    LowerTable() {
        for (char32_t c = 0; c < 0x10000; ++c) {
            const char16_t u = char16_t(c);
            // Half of a surrogate pair has no case of its own; the pair has to be lowered
            // together.
            if (QChar::isSurrogate(u)) {
                lower[c] = u;
                special[c] = true;
                continue;
            }
            const QString l = QString(QChar(u)).toLower();
            special[c] = l.size() != 1;
            lower[c] = special[c] ? u : l.at(0).unicode();
        }
    }
};

// Filled at the first call with 65,534 or fewer case conversions and kept for the run of the
// program. It takes about 192 KiB, so it belongs in static storage and not on a stack.
const LowerTable &lowerTable() {
    static const LowerTable table;
    return table;
}

// Writes the lowered text to a new buffer while noting whether a unit differed. The buffer is
// dropped if nothing changed or if a special unit turns up, even halfway through.
QString lowerForSearch(const QString &text) {
    const LowerTable &t = lowerTable();
    const char16_t *src = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    QString out(n, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    bool changed = false;
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight ASCII units at a time; a block with any other unit goes through the table.
    const __m128i notAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    // The compares below are strict, hence the neighbours of A and Z as bounds. They are also
    // signed, which is right only because the block has been shown to be ASCII.
    const __m128i beforeA = _mm_set1_epi16('A' - 1);
    const __m128i afterZ = _mm_set1_epi16('Z' + 1);
    const __m128i caseBit = _mm_set1_epi16(0x20);
    __m128i anyUpper = zero;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        // A unit below 0x80 has none of the masked bits, so its lane compares equal to zero;
        // 0xFFFF means that all sixteen bytes, thus all eight units, passed.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, notAscii), zero)) != 0xFFFF) {
            for (qsizetype j = i; j < i + 8; ++j) {
                const char16_t u = src[j];
                if (t.special[u])
                    return text.toLower();
                dst[j] = t.lower[u];
                changed |= dst[j] != u;
            }
            continue;
        }
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(v, beforeA), _mm_cmplt_epi16(v, afterZ));
        anyUpper = _mm_or_si128(anyUpper, upper);
        // Setting bit 0x20 turns a capital into its small letter: 'A' 0x41 becomes 0x61. The mask
        // leaves the other units as they are.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_or_si128(v, _mm_and_si128(upper, caseBit)));
    }
    // Capitals are gathered in one register and tested once after the loop, not in each block.
    changed |= _mm_movemask_epi8(anyUpper) != 0;
#endif
    // The last units, fewer than eight, or the whole text where SSE2 is not available.
    for (; i < n; ++i) {
        const char16_t u = src[i];
        if (t.special[u])
            return text.toLower();
        dst[i] = t.lower[u];
        changed |= dst[i] != u;
    }
    return changed ? out : text;
}

// The longest keyword the tables and block loops of countIn handle. A hit can end at 7 plus this
// length, which has to fit an unsigned char, so the limit may not exceed 248.
constexpr qsizetype kShortKeyword = textfind::kShortNeedle;
using textfind::middleEquals;

qsizetype findIn(QStringView haystack, QStringView keyword, qsizetype from) {
    return textfind::find(haystack, keyword, from);
}

// An empty keyword counts as not found.
bool containsIn(QStringView haystack, QStringView keyword) {
    return !keyword.isEmpty() && findIn(haystack, keyword, 0) >= 0;
}

// The greedy left-to-right choice of non-overlapping hits among the hits of a block of eight
// positions, for each keyword length up to kShortKeyword and each set of hit positions:
// how many are taken, and where the last one taken ends (relative to the block's start).
struct GreedyHits {
    // Row 0 is left unfilled, since countIn returns early for an empty keyword.
    unsigned char taken[kShortKeyword + 1][256];
    unsigned char end[kShortKeyword + 1][256];
    GreedyHits() {
        for (int m = 1; m <= kShortKeyword; ++m)
            for (int hits = 0; hits < 256; ++hits) {
                int count = 0, next = 0;
                // With m 2 and hits at 0, 1 and 2 (mask 7), position 0 is taken and moves next to
                // 2, position 1 is dropped, position 2 is taken: 2 hits, end 4.
                for (int j = 0; j < 8; ++j)
                    if ((hits >> j & 1) && j >= next) {
                        ++count;
                        next = j + m;
                    }
                taken[m][hits] = static_cast<unsigned char>(count);
                end[m][hits] = static_cast<unsigned char>(next);
            }
    }
};

const GreedyHits &greedyHits() {
    static const GreedyHits table;
    return table;
}

// Non-overlapping occurrences of `keyword` in `haystack`, counted from the left: after a hit
// at p the count goes on at p plus the keyword's length. One pass over the text, eight
// positions at a time: the positions whose first and last unit agree with the keyword are
// checked in full, those before the end of the last hit are dropped, and a table gives the
// hits the left-to-right count takes among the rest, so a text where the keyword occurs
// everywhere costs a few operations per eight positions, not a new search per hit.
int countIn(QStringView haystack, QStringView keyword) {
    const qsizetype m = keyword.size();
    const qsizetype n = haystack.size();
    if (m == 0 || n < m)
        return 0;
    int count = 0;
    // Longer keywords have no row in the tables; here indexOf restarts behind each hit.
    if (m > kShortKeyword) {
        for (qsizetype from = 0; (from = haystack.indexOf(keyword, from, Qt::CaseSensitive)) >= 0; from += m)
            ++count;
        return count;
    }
    const char16_t *h = haystack.utf16();
    const char16_t *k = keyword.utf16();
    qsizetype next = 0; // the first position a further hit may start at
    qsizetype i = 0;
#ifdef __SSE2__
    const GreedyHits &greedy = greedyHits();
    const __m128i first = _mm_set1_epi16(short(k[0]));
    const __m128i last = _mm_set1_epi16(short(k[m - 1]));
    // Takes the hits of eight positions from `at` on (bit j: a hit at at + j).
    const auto take = [&](qsizetype at, unsigned hits) {
        // Removes hits that overlap the last one taken. With at 16 and next 19 the mask 0xFF << 3
        // drops bits 0 to 2; at a distance of 8 or more nothing remains.
        if (next > at)
            hits &= next - at < 8 ? 0xFFu << (next - at) : 0u;
        if (hits) {
            count += greedy.taken[m][hits];
            next = at + greedy.end[m][hits];
        }
    };
    // Sixteen positions a round while the text lasts, the common case of no candidate at
    // all costing one test; then eight.
    for (; i + m - 1 + 16 <= n; i += 16) {
        // The last hit covers the whole round, so no hit can start in it.
        if (next >= i + 16)
            continue;
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + 8));
        // Loads the units m - 1 further on, so that lane j holds the last unit of a match starting
        // at i + j. The loop bound keeps this load inside the text.
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1 + 8));
        const __m128i both0 = _mm_and_si128(_mm_cmpeq_epi16(a0, first), _mm_cmpeq_epi16(b0, last));
        const __m128i both1 = _mm_and_si128(_mm_cmpeq_epi16(a1, first), _mm_cmpeq_epi16(b1, last));
        // Packing turns each 16-bit lane into one byte, so the mask has one bit per position: bits
        // 0 to 7 from both0, 8 to 15 from both1.
        unsigned hits = unsigned(_mm_movemask_epi8(_mm_packs_epi16(both0, both1)));
        if (!hits)
            continue;
        // With one or two units the first and last are the whole keyword. Otherwise each candidate
        // bit is visited from the lowest up, `rest & (rest - 1)` clearing the one just seen.
        if (m > 2)
            for (unsigned rest = hits; rest; rest &= rest - 1) {
                const int j = __builtin_ctz(rest);
                if (!middleEquals(h + i + j, k, m))
                    hits &= ~(1u << j);
            }
        // The lower half must go first: it moves `next`, which decides what the upper half may
        // still take.
        take(i, hits & 0xFFu);
        take(i + 8, hits >> 8);
    }
    for (; i + m - 1 + 8 <= n; i += 8) {
        if (next >= i + 8)
            continue;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, last));
        unsigned hits = unsigned(_mm_movemask_epi8(_mm_packs_epi16(both, _mm_setzero_si128())));
        // Here next - i is between 1 and 7, because a block covered entirely was skipped above.
        // Masking first also spares the middle check for hits that would be dropped anyway.
        if (next > i)
            hits &= 0xFFu << (next - i);
        if (!hits)
            continue;
        if (m > 2)
            for (unsigned rest = hits; rest; rest &= rest - 1) {
                const int j = __builtin_ctz(rest);
                if (!middleEquals(h + i + j, k, m))
                    hits &= ~(1u << j);
            }
        if (hits) {
            count += greedy.taken[m][hits];
            next = i + greedy.end[m][hits];
        }
    }
#endif
    // The last hit may reach past the blocks already scanned, so the tail starts at whichever is
    // later. Without SSE2 this loop does all the counting for short keywords.
    for (i = std::max(i, next); i + m <= n;) {
        if (h[i] == k[0] && h[i + m - 1] == k[m - 1] && middleEquals(h + i, k, m)) {
            ++count;
            i += m;
        } else {
            ++i;
        }
    }
    return count;
}

// Reduces a difference to -1, 0 or 1, since a plain cast to int can lose it: 4294967296 would
// become 0 and look like a tie.
int sign(qint64 v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

// A null clock selects the system clock.
HomePageLibrary::HomePageLibrary(Clock *clock) : m_clock(clock ? clock : &Clock::system()) {}

// The flag is cleared for coroutines that are still suspended: they hold their own pointer to it
// and stop when they see false. Then the pending timers go, as their callbacks use `this`.
HomePageLibrary::~HomePageLibrary() {
    *m_libraryAlive = false;
    disposeLibrary();
}

// Cancels what is pending and empties both containers, so a second call finds nothing to do.
void HomePageLibrary::disposeLibrary() {
    for (const Clock::TimerId id : std::as_const(m_indexStampTimers))
        m_clock->cancelTimer(id);
    m_indexStampTimers.clear();
    for (const Clock::TimerId id : std::as_const(m_rangeFlashTimers))
        m_clock->cancelTimer(id);
    m_rangeFlashTimers.clear();
}

// ---- setters

void HomePageLibrary::setNotes(NoteList notes) {
    // Pruning comes after the swap because it keeps the cached texts of the notes now in m_notes.
    libraryRebuild([&] { m_notes = std::move(notes); });
    pruneKeywordTexts();
}

// The counts hold for this very list, so they are set just for the duration of setNotes and
// dropped afterwards.
void HomePageLibrary::setScannedNotes(NoteList notes, qsizetype pinned, qsizetype hidden) {
    m_scannedOrder = ScannedOrder{pinned, hidden};
    setNotes(std::move(notes));
    m_scannedOrder.reset();
}

// The same buffer and size mean that `list` is still m_notes, shared and unfiltered. A filtered
// copy has a buffer of its own and gets no counts.
std::optional<HomePageLibrary::ScannedOrder> HomePageLibrary::scannedOrderOf(const NoteList &list) const {
    if (m_scannedOrder && list.constData() == m_notes.constData() && list.size() == m_notes.size())
        return m_scannedOrder;
    return std::nullopt;
}

void HomePageLibrary::setSearchText(const QString &text) {
    libraryRebuild([&] { m_searchText = text; });
}

void HomePageLibrary::setKindFilter(const std::optional<NoteKind> &kind) {
    libraryRebuild([&] { m_kindFilter = kind; });
}

void HomePageLibrary::setTaskStatusFilter(const std::optional<QString> &status) {
    libraryRebuild([&] { m_taskStatusFilter = status; });
}

void HomePageLibrary::setTaskPriorityFilter(const std::optional<QString> &priority) {
    libraryRebuild([&] { m_taskPriorityFilter = priority; });
}

void HomePageLibrary::setFocusFilter(FocusFilter filter) {
    libraryRebuild([&] { m_focusFilter = filter; });
}

void HomePageLibrary::setPinnedOnly(bool on) {
    libraryRebuild([&] { m_pinnedOnly = on; });
}

// The service hears of the change after the library's own state has been updated, and only if a
// callback is set.
void HomePageLibrary::setShowHidden(bool show) {
    libraryRebuild([&] { m_showHidden = show; });
    if (m_services.setAiNoteVisibility)
        m_services.setAiNoteVisibility(show);
}

// True keeps the notes with hasNp, false those without it, and no value keeps both.
void HomePageLibrary::setLockedFilter(const std::optional<bool> &locked) {
    libraryRebuild([&] { m_lockedFilter = locked; });
}

void HomePageLibrary::setTimeRange(const std::optional<TimeRange> &range) {
    libraryRebuild([&] { m_timeRange = range; });
}

void HomePageLibrary::setTagFilters(const QSet<QString> &tags) {
    libraryRebuild([&] { m_tagFilters = tags; });
}

void HomePageLibrary::setSidebarCollapsed(bool collapsed) {
    libraryRebuild([&] { m_sidebarCollapsed = collapsed; });
}

// Hiding the pinned notes also folds them, so they are folded when shown again.
void HomePageLibrary::togglePinnedHidden() {
    libraryRebuild([&] {
        m_pinnedHidden = !m_pinnedHidden;
        if (m_pinnedHidden)
            m_pinnedExpanded = false;
    });
}

void HomePageLibrary::togglePinnedExpanded() {
    libraryRebuild([&] { m_pinnedExpanded = !m_pinnedExpanded; });
}

void HomePageLibrary::setSearchBarHidden(bool hidden) {
    libraryRebuild([&] { m_searchBarHidden = hidden; });
}

void HomePageLibrary::setExplorerSubView(ExplorerSubView view) {
    libraryRebuild([&] { m_explorerSubView = view; });
}

void HomePageLibrary::setSemanticResults(const QStringList &noteIds) {
    libraryRebuild([&] { m_semanticResults = noteIds; });
}

// ---- keyword texts

const HomePageLibrary::KeywordTexts &HomePageLibrary::keywordTexts(const NoteEntry &note, bool withBody) const {
    // Entries are keyed by the note's address. Should a new note get the address of a freed one,
    // the string checks below notice the different texts. The returned reference points into the
    // hash: finish with it before asking for another note, since an insertion can move the
    // entries.
    KeywordTexts &t = m_keywordTexts[&note];
    const NoteMeta &meta = note.meta();
    // The note's own strings unchanged since the last call: nothing to compare or copy.
    if (t.valid && !meta.tagsV2 && t.title.isSharedWith(meta.title) && t.tags.isSharedWith(meta.tags)
        && (!withBody || (t.bodyLowered && t.body.isSharedWith(note.body()))))
        return t;
    t.countedKeyword.clear(); // the counts are of texts that may change here
    // The pointer test goes first; the texts are compared only if the buffers differ, which saves
    // lowering an equal title again.
    const bool titleSame = t.valid && (t.title.isSharedWith(meta.title) || t.title == meta.title);
    QStringList tags;
    bool tagsSame = false;
    if (!meta.tagsV2) {
        tagsSame = t.valid && (t.tags.isSharedWith(meta.tags) || t.tags == meta.tags);
        tags = meta.tags;
    } else {
        // These tags also depend on the library's tags, so they are worked out at each call and
        // compared by content.
        tags = meta.displayTags(libraryTags());
        tagsSame = t.valid && t.tags == tags;
    }
    if (!titleSame)
        t.lowTitle = lowerForSearch(meta.title);
    if (!tagsSame)
        t.lowTags = lowerForSearch(tags.join(QLatin1Char(',')));
    // One string lets a match test cover title and tags in a single search: title "Plan" with tags
    // Work and Home gives "plan work,home".
    if (!titleSame || !tagsSame)
        t.lowTitleTags = t.lowTitle + QLatin1Char(' ') + t.lowTags;
    // Holding the note's own strings keeps the next check a pointer comparison.
    t.title = meta.title;
    t.tags = std::move(tags);
    t.valid = true;
    // The body is lowered on request, so a note already found by its title does not pay for it.
    if (withBody)
        lowerBody(t, note);
    return t;
}

void HomePageLibrary::lowerBody(KeywordTexts &t, const NoteEntry &note) {
    if (t.bodyLowered && t.body.isSharedWith(note.body()))
        return;
    // Counts made from the old body must not outlive it.
    t.countedKeyword.clear();
    // An equal body in another buffer keeps its lowered text; just the held string is replaced, so
    // that the next check is a pointer test again.
    if (!t.bodyLowered || t.body != note.body())
        t.lowBody = lowerForSearch(note.body());
    t.body = note.body();
    t.bodyLowered = true;
}

void HomePageLibrary::pruneKeywordTexts() const {
    // Leaves room for some stale entries so that the hash is not rebuilt at each small change:
    // with 1000 notes it is pruned beyond 1314 entries.
    if (m_keywordTexts.size() <= m_notes.size() + m_notes.size() / 4 + 64)
        return;
    QHash<const NoteEntry *, KeywordTexts> kept;
    kept.reserve(m_notes.size());
    for (const auto &n : m_notes) {
        auto it = m_keywordTexts.find(n.get());
        if (it != m_keywordTexts.end())
            kept.insert(n.get(), std::move(it.value()));
    }
    m_keywordTexts = std::move(kept);
}

// ---- the pipeline

QString HomePageLibrary::keyword() const {
    // Trimmed and lower-cased, because the cached texts it is compared with are lower-cased too.
    return m_searchText.trimmed().toLower();
}

bool HomePageLibrary::embeddingsAvailable() const {
    return m_services.embeddingsAvailable && m_services.embeddingsAvailable();
}

void HomePageLibrary::refreshDerivedHits(const QString &keyword) {
    const bool initialised = m_services.derivedInitialized && m_services.derivedInitialized();
    // Without a keyword or a ready index the remembered keyword is cleared as well, so the same
    // keyword is searched afresh later.
    if (keyword.isEmpty() || !initialised || !m_services.derivedSearch) {
        m_derivedSearchHits.clear();
        m_derivedSearchKeyword.clear();
        return;
    }
    // The hits at hand belong to this keyword, so repeated rebuilds cost no further search.
    if (keyword == m_derivedSearchKeyword)
        return;
    QHash<QString, SearchResult> hits;
    // If a note occurs twice in the results, the later one replaces the earlier.
    for (const SearchResult &r : m_services.derivedSearch(keyword, kDerivedSearchLimit))
        hits.insert(r.noteId, r);
    m_derivedSearchHits = std::move(hits);
    m_derivedSearchKeyword = keyword;
}

NoteList HomePageLibrary::filtered() {
    const QString kw = keyword();
    // Has to run before any matching, since noteMatchesKeyword reads the hits it stores.
    refreshDerivedHits(kw);
    if (embeddingsAvailable() && (!m_semanticResults.isEmpty() || !kw.isEmpty()))
        return filteredSemanticMerged(kw);
    pruneKeywordTexts();
    // Nothing to narrow by: the notes as they stand (shared, not copied).
    if (!m_pinnedOnly && !m_timeRange && !m_lockedFilter && kw.isEmpty())
        return m_notes;
    // The limits are converted once, so the loop compares plain integers. The range applies to the
    // creation time and includes both ends.
    const qint64 startMs = m_timeRange ? m_timeRange->start.toMSecsSinceEpoch() : 0;
    const qint64 endMs = m_timeRange ? m_timeRange->end.toMSecsSinceEpoch() : 0;
    NoteList out;
    for (const auto &n : m_notes) {
        const NoteEntry &note = *n;
        if (m_pinnedOnly && !note.meta().pinned)
            continue;
        if (m_timeRange && !inRangeMs(creationMs(note), startMs, endMs))
            continue;
        // With the filter true a note lacking hasNp is skipped, with false a note having it.
        if (m_lockedFilter && (*m_lockedFilter ? !note.meta().hasNp : note.meta().hasNp))
            continue;
        if (!kw.isEmpty() && !noteMatchesKeyword(note, kw))
            continue;
        out.append(n);
    }
    return out;
}

// Puts keyword hits first, in library order, then the semantic results in their own order, each id
// once. Keyword hits A and B with semantic results C, A and an unknown X give A, B, C.
NoteList HomePageLibrary::filteredSemanticMerged(const QString &keyword) {
    QHash<QString, std::shared_ptr<NoteEntry>> byId;
    for (const auto &n : m_notes)
        byId.insert(noteIdFromPath(n->file()), n);
    NoteList out;
    QSet<QString> taken;
    // Reset at each merge, even without a keyword, so no ids of an earlier search remain.
    m_keywordHitIds = {};
    if (!keyword.isEmpty()) {
        for (const auto &n : m_notes) {
            if (!noteMatchesKeyword(*n, keyword))
                continue;
            const QString id = noteIdFromPath(n->file());
            if (taken.contains(id))
                continue;
            taken.insert(id);
            out.append(n);
            m_keywordHitIds.insert(id);
        }
    }
    for (const QString &id : std::as_const(m_semanticResults)) {
        if (taken.contains(id))
            continue;
        taken.insert(id);
        // A semantic result may name a note that is not in the library; it is passed over.
        if (const auto it = byId.constFind(id); it != byId.cend())
            out.append(it.value());
    }
    return out;
}

bool HomePageLibrary::noteMatchesKeyword(const NoteEntry &note, const QString &keyword) const {
    if (keyword.isEmpty())
        return false;
    // The cache entry is filled in further by lowerBody, hence the cast. No other entry is
    // requested in this method, so the reference stays valid.
    KeywordTexts &t = const_cast<KeywordTexts &>(keywordTexts(note, false));
    if (containsIn(t.lowTitleTags, keyword))
        return true;
    if (!m_derivedSearchHits.isEmpty() && m_derivedSearchHits.contains(noteIdFromPath(note.file())))
        return true;
    // From here on the body would decide, and the body of a masked note is not searched; its
    // title, tags and index hits have already had their say.
    if (note.masked())
        return false;
    lowerBody(t, note);
    return containsIn(t.lowBody, keyword);
}

// Both ends belong to the range, and without a range every instant passes.
bool HomePageLibrary::dtInRange(const QDateTime &instant) const {
    if (!m_timeRange)
        return true;
    return !(instant < m_timeRange->start) && !(instant > m_timeRange->end);
}

bool HomePageLibrary::inRangeMs(qint64 instantMs, qint64 startMs, qint64 endMs) {
    return instantMs >= startMs && instantMs <= endMs;
}

QDateTime HomePageLibrary::nowLocal() const {
    return QDateTime::fromMSecsSinceEpoch(m_clock->nowMs());
}

bool HomePageLibrary::passesFocus(const NoteEntry &note, const QDateTime &now) const {
    switch (m_focusFilter) {
    case FocusFilter::none:
        return true;
    case FocusFilter::pinned:
        return note.meta().pinned;
    // Compares calendar days, so a note from 23:00 yesterday is not of today at 08:00, though it
    // is nine hours old.
    case FocusFilter::today:
        return note.updated().date() == now.date();
    // Counts full 24-hour spans: an age of 6 days and 23 hours gives 6 and passes, exactly 7 days
    // fails. Today's notes are left out, so the two filters do not overlap. A note without an
    // update time counts from 1970 and fails.
    case FocusFilter::recent7: {
        const qint64 days = (now.toMSecsSinceEpoch() - note.meta().updatedMs.value_or(0)) / kDayMs;
        return days >= 0 && days < 7 && note.updated().date() != now.date();
    }
    }
    return true;
}

bool HomePageLibrary::passesRole(const NoteEntry &note) const {
    return !m_kindFilter || note.meta().kind == *m_kindFilter;
}

bool HomePageLibrary::passesTask(const NoteEntry &note) const {
    const NoteMeta &m = note.meta();
    // A task without a status counts as pending. Notes of other kinds fail as soon as a status is
    // asked for.
    if (m_taskStatusFilter
        && (m.kind != NoteKind::Task || m.taskStatus.value_or(QStringLiteral("pending")) != *m_taskStatusFilter))
        return false;
    // Unlike the status, a missing priority has no default and matches no priority filter.
    if (m_taskPriorityFilter && (m.kind != NoteKind::Task || !m.taskPriority || *m.taskPriority != *m_taskPriorityFilter))
        return false;
    return true;
}

// A note has to pass all the filters; the tag test comes after the cheaper ones because it builds
// a set of the note's tags. Callers that handle tags on their own pass withTags false.
bool HomePageLibrary::passesViewFilters(const NoteEntry &note, const QDateTime &now, bool withTags) const {
    if (!m_showHidden && note.meta().hidden)
        return false;
    if (!passesFocus(note, now) || !passesRole(note) || !passesTask(note))
        return false;
    if (withTags && !m_tagFilters.isEmpty()) {
        QSet<QString> own;
        for (const QString &t : note.meta().displayTags(libraryTags()))
            own.insert(t.toLower());
        bool any = false;
        // One shared tag is enough, whatever its case: the filters Work and Home keep a note
        // tagged "home".
        for (const QString &f : m_tagFilters)
            if (own.contains(f.toLower())) {
                any = true;
                break;
            }
        if (!any)
            return false;
    }
    return !m_pinnedOnly || note.meta().pinned;
}

NoteList HomePageLibrary::applyFocusFilter(const NoteList &notes) const {
    // Read once, so all notes are judged against the same moment even if midnight passes during
    // the loop.
    const QDateTime now = nowLocal();
    NoteList out;
    for (const auto &n : notes)
        if (passesFocus(*n, now))
            out.append(n);
    return out;
}

NoteList HomePageLibrary::applyRoleFilter(const NoteList &notes) const {
    NoteList out;
    for (const auto &n : notes)
        if (passesRole(*n))
            out.append(n);
    return out;
}

NoteList HomePageLibrary::applyTaskFilters(const NoteList &notes) const {
    NoteList out;
    for (const auto &n : notes)
        if (passesTask(*n))
            out.append(n);
    return out;
}

NoteList HomePageLibrary::applyViewFilters(const NoteList &notes, bool withTags) const {
    // The list the scan is handing over passes whole when only the hidden filter is on and the
    // scan counted no hidden note.
    if (const std::optional<ScannedOrder> scanned = scannedOrderOf(notes)) {
        const bool onlyHiddenFilter = m_focusFilter == FocusFilter::none && !m_kindFilter && !m_taskStatusFilter
            && !m_taskPriorityFilter && (!withTags || m_tagFilters.isEmpty()) && !m_pinnedOnly;
        // Every other filter is off here, so the note-by-note check can be left out.
        if (onlyHiddenFilter && (m_showHidden || scanned->hidden == 0))
            return notes;
    }
    const QDateTime now = nowLocal();
    // The list itself (shared, not copied) while every note passes, as a rule at an open.
    qsizetype first = 0;
    for (; first < notes.size(); ++first) {
        prefetchNotesAhead(notes, first);
        if (!passesViewFilters(*notes[first], now, withTags))
            break;
    }
    if (first == notes.size())
        return notes;
    // All notes before `first` passed and the one at `first` failed, so the copy starts with that
    // prefix and the loop goes on one further.
    NoteList out = notes.first(first);
    out.reserve(notes.size());
    for (qsizetype i = first + 1; i < notes.size(); ++i) {
        prefetchNotesAhead(notes, i);
        if (passesViewFilters(*notes[i], now, withTags))
            out.append(notes[i]);
    }
    return out;
}

double HomePageLibrary::searchScore(const NoteEntry &note, const QString &keyword) const {
    const AppSettings &s = librarySettings();
    const bool derivedHit = !m_derivedSearchHits.isEmpty();
    const auto hit = derivedHit ? m_derivedSearchHits.constFind(noteIdFromPath(note.file())) : m_derivedSearchHits.cend();
    // For a note among the index hits the body is not counted: its body weight is added once if
    // the content matched. For other notes each occurrence in the body adds the weight.
    const bool countBody = hit == m_derivedSearchHits.cend();
    KeywordTexts &t = const_cast<KeywordTexts &>(keywordTexts(note, countBody));
    // Counts are kept for one keyword per note, so sorting again under the same keyword counts
    // nothing anew.
    if (t.countedKeyword != keyword) {
        t.countedKeyword = keyword;
        t.titleHits = countIn(t.lowTitle, keyword);
        t.tagHits = countIn(t.lowTags, keyword);
        // -1 marks the body as not yet counted, which differs from a count of 0.
        t.bodyHits = -1;
    }
    if (countBody && t.bodyHits < 0)
        t.bodyHits = countIn(t.lowBody, keyword);
    double score = s.searchWeightTitle * t.titleHits;
    score += s.searchWeightTag * t.tagHits;
    if (!countBody)
        score += hit->contentMatch ? s.searchWeightBody : 0.0;
    else
        score += s.searchWeightBody * t.bodyHits;
    if (note.meta().pinned)
        score += s.searchWeightPin;
    return score;
}

// Lowers the text but not the keyword, which the caller must pass in lower case. Hits do not
// overlap: "aa" occurs twice in "aaaa".
int HomePageLibrary::countOccurrences(const QString &text, const QString &keyword) {
    if (keyword.isEmpty())
        return 0;
    return countIn(lowerForSearch(text), keyword);
}

// Falls back to the update time, then to 0, so a note without either dates from 1970.
qint64 HomePageLibrary::creationMs(const NoteEntry &note) {
    return note.meta().createdMs.value_or(note.meta().updatedMs.value_or(0));
}

int HomePageLibrary::compareUpdatedNewestFirst(const NoteEntry &a, const NoteEntry &b) {
    // Milliseconds, not local date-times: the order is the same and no time zone is read.
    return sign(b.meta().updatedMs.value_or(0) - a.meta().updatedMs.value_or(0));
}

// The earlier of the note's own reminder and the linked one; with one of them missing the other
// counts, with both missing there is none.
std::optional<qint64> HomePageLibrary::reminderAtMs(const NoteEntry &note) const {
    std::optional<qint64> own = note.meta().remindAtMs;
    std::optional<qint64> linked;
    if (m_services.linkedReminderAtMs)
        linked = m_services.linkedReminderAtMs(note);
    if (own && linked)
        return std::min(*own, *linked);
    return own ? own : linked;
}

int HomePageLibrary::compareBySort(const NoteEntry &a, const NoteEntry &b) const {
    switch (noteSortBy) {
    case NoteSortBy::updated:
        return compareUpdatedNewestFirst(a, b);
    case NoteSortBy::created:
        return sign(creationMs(b) - creationMs(a));
    case NoteSortBy::title:
        // Compares lowered titles, so "apple" and "Apple" tie.
        return lowerForSearch(a.meta().title).compare(lowerForSearch(b.meta().title), Qt::CaseSensitive);
    // Notes with a reminder come first, the soonest at the top; those without follow, the newest
    // update first.
    case NoteSortBy::remindAt: {
        const auto ra = reminderAtMs(a);
        const auto rb = reminderAtMs(b);
        if (ra && rb)
            return sign(*ra - *rb);
        if (ra)
            return -1;
        if (rb)
            return 1;
        return compareUpdatedNewestFirst(a, b);
    }
    case NoteSortBy::fileSize:
        return sign(notePrimaryJsonSize(b) - notePrimaryJsonSize(a));
    }
    return 0;
}

qint64 HomePageLibrary::notePrimaryJsonSize(const NoteEntry &note) {
    QString path = note.file();
    // The suffix has 7 characters: "a.md.enc" becomes "a.json.enc", the file whose size counts.
    // Other paths are measured as they are, and a missing file has size 0.
    if (path.endsWith(QLatin1String(".md.enc")))
        path = path.left(path.size() - 7) + QLatin1String(".json.enc");
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

HomePageLibrary::NoteComparison HomePageLibrary::sortComparison(const NoteList &list) const {
    // This comparison holds `this`, so it must not be kept longer than the library.
    if (noteSortBy != NoteSortBy::fileSize)
        return [this](const NoteEntry &a, const NoteEntry &b) { return compareBySort(a, b); };
    // Sizes recorded here take precedence during the sort, so a file that grows meanwhile cannot
    // make two comparisons contradict each other. The map is shared because the returned function
    // outlives this call.
    auto sizes = std::make_shared<QHash<const NoteEntry *, qint64>>();
    for (const auto &n : list)
        sizes->insert(n.get(), notePrimaryJsonSize(*n));
    return [sizes](const NoteEntry &a, const NoteEntry &b) {
        return sign(sizes->value(&b, notePrimaryJsonSize(b)) - sizes->value(&a, notePrimaryJsonSize(a)));
    };
}

void HomePageLibrary::sortByScoreThen(NoteList &list, const QString &keyword, const NoteComparison &fallback) const {
    if (keyword.isEmpty()) {
        // Stable, so notes that compare equal keep the order they came in.
        std::stable_sort(list.begin(), list.end(),
                         [&](const auto &a, const auto &b) { return fallback(*a, *b) < 0; });
        return;
    }
    struct Scored {
        double score;
        std::shared_ptr<NoteEntry> note;
    };
    std::vector<Scored> scored;
    scored.reserve(size_t(list.size()));
    // Scores each note once instead of at each comparison. The braces evaluate from left to right,
    // so the score is taken before the note is moved out; until the last loop the list holds empty
    // pointers.
    for (auto &n : list)
        scored.push_back({searchScore(*n, keyword), std::move(n)});
    std::stable_sort(scored.begin(), scored.end(), [&](const Scored &a, const Scored &b) {
        // The higher score goes first, and the fallback decides between equal scores.
        if (a.score != b.score)
            return a.score > b.score;
        return fallback(*a.note, *b.note) < 0;
    });
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i] = std::move(scored[size_t(i)].note);
}

NoteList HomePageLibrary::getDisplayedNotesList() {
    // With embeddings available the scores are left out and the list is ordered by update time
    // alone.
    const QString sortKeyword = embeddingsAvailable() ? QString() : keyword();
    NoteList list = applyViewFilters(filtered(), false);
    // Sorts a list of its own: if it still shares its buffer with m_notes, the first write access
    // detaches it and the library order stays.
    sortByScoreThen(list, sortKeyword, &compareUpdatedNewestFirst);
    return list;
}

// Strips the folder, with either kind of slash, and the extension. ".md.enc" needs its own test,
// because cutting at the last dot would turn "ab.md.enc" into "ab.md" and not "ab".
QString HomePageLibrary::noteIdFromPath(const QString &path) {
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString base = slash >= 0 ? path.mid(slash + 1) : path;
    if (base.endsWith(QLatin1String(".md.enc")))
        return base.left(base.size() - 7);
    if (base.endsWith(QLatin1String(".md")))
        return base.left(base.size() - 3);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? base.left(dot) : base;
}

void HomePageLibrary::onNoteIndexStamped(const QString &noteId, qint64 updatedAtMs) {
    // A new stamp for the same note replaces the waiting one, so of several in quick succession
    // the last is applied.
    if (const auto it = m_indexStampTimers.find(noteId); it != m_indexStampTimers.end()) {
        m_clock->cancelTimer(it.value());
        m_indexStampTimers.erase(it);
    }
    const Clock::TimerId id = m_clock->startTimer(kIndexStampDebounceMs, [this, noteId, updatedAtMs] {
        // Removes its own entry first, so that no later call tries to cancel a timer that has
        // already fired.
        m_indexStampTimers.remove(noteId);
        if (!libraryShown())
            return;
        for (const auto &n : std::as_const(m_notes)) {
            if (noteIdFromPath(n->file()) != noteId)
                continue;
            // Listeners are told only if the time really differs.
            if (n->meta().updatedMs != updatedAtMs) {
                n->meta().updatedMs = updatedAtMs;
                n->notifyChanged();
            }
            return;
        }
    });
    m_indexStampTimers.insert(noteId, id);
}

// ---- pin order

std::optional<QString> HomePageLibrary::pinOrderFile() const {
    // Without a vault folder there is no file, and pin order is neither loaded nor saved.
    const std::optional<QString> dir = libraryVaultDir();
    if (!dir || dir->isEmpty())
        return std::nullopt;
    return *dir + QStringLiteral("/pin_order.json");
}

QCoro::Task<void> HomePageLibrary::loadPinOrder() {
    // Positions are gathered here and handed over at the end, so a failure halfway leaves an empty
    // order and not half of one. A missing file gives an empty order too, without a warning.
    QMap<QString, qint64> loaded;
    const std::optional<QString> file = pinOrderFile();
    if (file && QFileInfo::exists(*file)) {
        try {
            QFile f(*file);
            if (!f.open(QIODevice::ReadOnly))
                throw IoError(QStringLiteral("cannot read %1: %2").arg(*file, f.errorString()));
            const Json doc = Json::parse(f.readAll().toStdString());
            if (!doc.is_object())
                throw FormatError(QStringLiteral("pin order is not an object"));
            for (auto it = doc.begin(); it != doc.end(); ++it) {
                const Json &v = it.value();
                qint64 position = 0;
                // Whole numbers are taken as they are and fractions cut, 3.7 to 3. The bound lies
                // just under 2^53 (about 9.007e15), up to which a double holds each whole number
                // exactly. Any other value rejects the whole file.
                if (v.is_number_integer())
                    position = v.get<qint64>();
                else if (v.is_number_float() && std::isfinite(v.get<double>()) && std::fabs(v.get<double>()) < 9.0e15)
                    position = qint64(std::trunc(v.get<double>()));
                else
                    throw FormatError(QStringLiteral("pin position of a note is not a number"));
                loaded.insert(QString::fromStdString(it.key()), position);
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[PinOrder] load failed, no pin order: %1").arg(QString::fromUtf8(e.what()));
            loaded.clear();
        }
    }
    m_pinOrder = std::move(loaded);
    co_return;
}

QCoro::Task<void> HomePageLibrary::savePinOrder() {
    const std::optional<QString> file = pinOrderFile();
    if (!file)
        co_return;
    // A failed write is logged and goes no further; the order in memory stays as changed.
    try {
        Json doc = Json::object();
        for (auto it = m_pinOrder.cbegin(); it != m_pinOrder.cend(); ++it)
            doc[it.key().toStdString()] = it.value();
        writeFileAtomic(*file, QByteArray::fromStdString(doc.dump(2)));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[PinOrder] save failed, the file stays as it was: %1").arg(QString::fromUtf8(e.what()));
    }
    co_return;
}

// One above the highest position, not the number of pins: removing pins leaves gaps, and with 0, 1
// and 4 in use the count 3 would sort the new pin before the last one.
qint64 HomePageLibrary::nextPinOrderIndex() const {
    if (m_pinOrder.isEmpty())
        return 0;
    return *std::max_element(m_pinOrder.cbegin(), m_pinOrder.cend()) + 1;
}

// Pinned notes come first, by rising position, those without a stored one at
// kUnorderedPinPosition. The rest follow by update time, newest first.
int HomePageLibrary::compareLibraryOrder(const NoteEntry &a, const NoteEntry &b, const QMap<QString, qint64> &pinOrder) {
    const bool pa = a.meta().pinned;
    const bool pb = b.meta().pinned;
    if (pa != pb)
        return pa ? -1 : 1;
    if (pa)
        return sign(pinOrder.value(a.file(), kUnorderedPinPosition) - pinOrder.value(b.file(), kUnorderedPinPosition));
    return compareUpdatedNewestFirst(a, b);
}

void HomePageLibrary::sortNotesInLibraryOrder() {
    std::stable_sort(m_notes.begin(), m_notes.end(),
                     [&](const auto &a, const auto &b) { return compareLibraryOrder(*a, *b, m_pinOrder) < 0; });
}

QCoro::Task<void> HomePageLibrary::togglePin() {
    const std::shared_ptr<NoteEntry> note = libraryCurrentNote();
    if (!note)
        co_return;
    // Notes are matched by path from here on, since the list may hold a different object for the
    // same file.
    const QString path = note->file();
    bool pinned = false;
    libraryRebuild([&] {
        pinned = !note->meta().pinned;
        note->setPinned(pinned);
    });
    for (const auto &n : std::as_const(m_notes)) {
        if (n->file() != path)
            continue;
        n->meta().pinned = pinned;
        n->notifyChanged();
        break;
    }
    // The coroutine keeps its own pointer to the flag, as the library may be gone after any
    // co_await; check it before touching a member again.
    const std::shared_ptr<bool> alive = m_libraryAlive;
    // A note that already has a position keeps it; a new one goes to the end.
    if (pinned && !m_pinOrder.contains(path)) {
        m_pinOrder.insert(path, nextPinOrderIndex());
        co_await savePinOrder();
    } else if (!pinned) {
        m_pinOrder.remove(path);
        co_await savePinOrder();
    }
    if (!*alive)
        co_return;
    // If saving fails the pin still stands in memory, and the list is sorted all the same.
    try {
        co_await librarySaveCurrent();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[PinOrder] saving the pinned note failed: %1").arg(QString::fromUtf8(e.what()));
    }
    if (!*alive)
        co_return;
    sortNotesInLibraryOrder();
    if (libraryShown())
        libraryRebuild({});
}

// ---- range selection

void HomePageLibrary::selectNoteRange(const QString &anchorPath, const QString &targetPath) {
    const NoteList list = getDisplayedNotesList();
    if (list.isEmpty())
        return;
    qsizetype ia = -1, it = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i]->file() == anchorPath)
            ia = i;
        if (list[i]->file() == targetPath)
            it = i;
    }
    // Both ends must be in the displayed list; if a filter hides one of them, nothing is selected.
    if (ia < 0 || it < 0)
        return;
    QStringList paths;
    // The anchor may lie below the target: anchor 5 and target 2 select 2 to 5, both included.
    for (qsizetype i = std::min(ia, it); i <= std::max(ia, it); ++i)
        paths.append(list[i]->file());
    libraryRebuild([&] {
        addPathsToSelection(paths);
        m_rangeFlashPaths = QSet<QString>(paths.cbegin(), paths.cend());
        m_rangeFlashActive = true;
    });
    // The target becomes the anchor from which the next range starts.
    m_selectionAnchorPath = targetPath;
    // The callback needs its own timer id, which is known only once startTimer returns; the shared
    // holder passes it in afterwards.
    auto idHolder = std::make_shared<Clock::TimerId>(0);
    *idHolder = m_clock->startTimer(kRangeFlashMs, [this, idHolder] {
        m_rangeFlashTimers.removeAll(*idHolder);
        if (!libraryShown())
            return;
        libraryRebuild([&] {
            m_rangeFlashActive = false;
            m_rangeFlashPaths = {};
        });
    });
    m_rangeFlashTimers.append(*idHolder);
}

} // namespace zd
