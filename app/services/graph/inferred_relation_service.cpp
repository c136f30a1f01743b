/*
 * Suggests links between notes from three sources: titles mentioned in another note's text, pairs
 * from a replaceable semantic source, and stored AI verdicts. The stages run in that order, and a
 * later one annotates the edge a pair already has or appends a new one. Dismissals and verdicts
 * are kept in vault blobs, loaded once on demand and merged with the stored copy on saving. Both
 * carry 32-bit fingerprints of the two texts, so they lapse when a text changes a lot. A reset
 * raises a generation number, which coroutines compare after waiting so that old results stay out
 * of the new state.
 */
#include "services/graph/inferred_relation_service.h"

#include "core/derived/derived_service.h"
#include "services/graph/title_mention_matcher.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>

namespace zd::kg {

namespace {

// White space as the pattern "\s" of ECMAScript sees it.
bool isJsSpace(char16_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// A line break closes a sentence as well. A dot counts wherever it stands, so "3.5" is split too.
bool isSentenceEnd(QChar c) {
    switch (c.unicode()) {
    case '.': case '!': case '?': case 0x3002: case 0xFF01: case 0xFF1F: case '\n':
        return true;
    default:
        return false;
    }
}

// A run of white space is only remembered, and its single blank is written when the next visible
// character arrives: "  a \n b " becomes "a b".
QString collapseSpaces(const QString &text) {
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (QChar c : text) {
        if (isJsSpace(c.unicode())) {
            inSpace = true;
            continue;
        }
        if (inSpace && !out.isEmpty()) out += QLatin1Char(' ');
        inSpace = false;
        out += c;
    }
    return out; // leading and trailing runs are dropped: trimmed
}

// The final mix of MurmurHash3: every input bit reaches every output bit.
quint32 mixBits(quint32 h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// Depends on the order of the list, since each hash is seeded with the one before it. An empty
// list gives 0.
size_t hashOfList(const QStringList &list) {
    size_t h = 0;
    for (const QString &s : list) h = qHashMulti(h, s);
    return h;
}

bool isNumber(const Json &j) {
    return j.is_number();
}

// Integers are read directly, without a detour through double that could round large values. A
// fraction is cut off: 3.9 gives 3.
qint64 asInteger(const Json &j) {
    if (j.is_number_integer()) return j.get<qint64>();
    if (j.is_number_unsigned()) return qint64(j.get<quint64>());
    return qint64(j.get<double>());
}

} // namespace

// Takes one step per UTF-16 unit, not per byte, and wraps at 32 bits by design. The fingerprints
// built on it are stored in the vault, so a changed step or constant would make stored values
// disagree with fresh ones.
quint32 fnv32(const QString &text) {
    quint32 h = 0x811C9DC5u;
    for (QChar c : text) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

// Similar texts get fingerprints that differ in few bits. Every two neighbouring characters are
// hashed together and vote +1 or -1 on each of the 32 bits, and the majority decides. "Ab c"
// becomes "abc" with the pairs "ab" and "bc", so a bit is set only where both hashes have it. Case
// and white space are removed first, so reformatting a note changes nothing.
quint32 simhash32(const QString &text) {
    QString stripped;
    stripped.reserve(text.size());
    for (QChar c : text) {
        if (!isJsSpace(c.unicode())) stripped += c;
    }
    const QString t = stripped.toLower();
    // No pair can be formed from fewer than two units: empty text is fixed at 0, and a single unit
    // uses its own hash.
    if (t.isEmpty()) return 0;
    if (t.size() == 1) return fnv32(t);
    int counters[32] = {};
    for (qsizetype i = 0; i + 1 < t.size(); ++i) {
        // FNV-1a of two UTF-16 units leaves its bits strongly tied to the character range
        // (two unrelated English texts differ in about five bits), so each pair's hash is
        // mixed before it votes; otherwise a dismissal would outlive any rewrite of a note.
        const quint32 h = mixBits(fnv32(t.mid(i, 2)));
        for (int k = 0; k < 32; ++k) counters[k] += (h >> k) & 1u ? 1 : -1;
    }
    quint32 out = 0;
    for (int k = 0; k < 32; ++k) {
        // A tie leaves the bit clear.
        if (counters[k] > 0) out |= 1u << k;
    }
    return out;
}

// Counts the differing bits, from 0 to 32: 1011 and 0010 differ in two places.
int hamming(quint32 x, quint32 y) {
    return std::popcount(x ^ y);
}

// Takes up to 48 units on either side of the mention [start, end) and stops earlier at a sentence
// end. In "Hi. See Foo now! Ok" the mention of "Foo" is 8 to 11; the search back finds the dot at
// 2, so begin is 3, and the search forward finds "!" at 15, so stop is 16. The result is "See Foo
// now!", without an ellipsis on either side.
QString mentionEvidence(const QString &text, int start, int end) {
    const qsizetype length = text.size();
    qsizetype begin = std::max(start - 48, 0);
    for (qsizetype i = start - 1; i >= std::max(start - 48, 0); --i) {
        if (isSentenceEnd(text.at(i))) {
            begin = i + 1;
            // The nearest sentence end wins because the loop runs backwards from the mention; the
            // mark itself stays outside the snippet.
            break;
        }
    }
    const qsizetype limit = std::min<qsizetype>(end + 48, length);
    qsizetype stop = limit;
    for (qsizetype i = end; i < limit; ++i) {
        if (isSentenceEnd(text.at(i))) {
            stop = i + 1;
            break;
        }
    }
    QString cut = collapseSpaces(text.mid(begin, stop - begin));
    // An ellipsis shows that the snippet starts in the middle of a sentence. At the start of the
    // text, or straight after a sentence end, none is needed.
    if (begin > 0 && !isSentenceEnd(text.at(begin - 1))) cut.prepend(QChar(0x2026));
    if (stop < length && (cut.isEmpty() || !isSentenceEnd(cut.back()))) cut.append(QChar(0x2026));
    return cut;
}

// Works on its arguments alone, so mentionEdges can call it directly or on a worker. The matcher
// is built once and serves all documents. A document without mentions still gets an entry with an
// empty list.
QHash<QString, QList<RawMention>> scanDocs(const QList<std::pair<QString, QString>> &docs, const QStringList &titles) {
    QHash<QString, QList<RawMention>> out;
    const TitleMatcher matcher(titles);
    for (const auto &[id, text] : docs) {
        QList<RawMention> list;
        for (const TitleMention &m : matcher.find(text))
            list.append({m.title, m.start, m.end, mentionEvidence(text, m.start, m.end)});
        out.insert(id, std::move(list));
    }
    return out;
}

namespace blob {

// Data that is not JSON or lacks the "pairs" object gives an empty map and no error text. An entry
// that is not an array of at least two values is skipped, while one holding something other than a
// number ends the reading: the entries before it are kept and the error names its key.
DismissalMap decodeDismissals(const QByteArray &utf8, QString *error) {
    DismissalMap out;
    const std::optional<Json> root = parseJson(utf8);
    if (!root || !root->is_object()) return out;
    const auto pairs = root->find("pairs");
    if (pairs == root->end() || !pairs->is_object()) return out;
    for (const auto &[key, value] : pairs->items()) {
        if (!value.is_array() || value.size() < 2) continue;
        if (!isNumber(value[0]) || !isNumber(value[1])) {
            if (error) *error = QStringLiteral("entry %1 holds a value that is not a number").arg(fromStd(key));
            break;
        }
        out[fromStd(key)] = {asInteger(value[0]), asInteger(value[1])};
    }
    return out;
}

// Writes {"v":1,"pairs":{key:[lo,hi]}}, where lo is the fingerprint of the note whose id sorts
// first. isDismissed relies on that order.
QByteArray encodeDismissals(const DismissalMap &map) {
    Json pairs = Json::object();
    for (const auto &[key, value] : map) pairs[toStd(key)] = Json::array({value.first, value.second});
    Json root = Json::object();
    root["v"] = 1;
    root["pairs"] = std::move(pairs);
    return dumpJson(root);
}

// A version other than 1 gives an empty map. Past that, records are checked one by one, so a
// malformed one is left out without costing the others.
std::map<QString, AiRecord> decodeAi(const QByteArray &utf8) {
    std::map<QString, AiRecord> out;
    const std::optional<Json> root = parseJson(utf8);
    if (!root || !root->is_object()) return out;
    const auto v = root->find("v");
    if (v == root->end() || !v->is_number() || v->get<double>() != 1) return out;
    const auto pairs = root->find("pairs");
    if (pairs == root->end() || !pairs->is_object()) return out;
    for (const auto &[key, j] : pairs->items()) {
        if (!j.is_object()) continue;
        const auto s = j.find("s"), t = j.find("t"), sim = j.find("sim");
        if (s == j.end() || !s->is_string() || t == j.end() || !t->is_string()) continue;
        if (sim == j.end() || !sim->is_array() || sim->size() < 2) continue;
        const Json &a = (*sim)[0], &b = (*sim)[1];
        // Null is allowed for a fingerprint that has not been taken yet; mergeAi fills it in once
        // both texts are known.
        if (!(a.is_null() || a.is_number()) || !(b.is_null() || b.is_number())) continue;
        AiRecord r;
        r.s = fromStd(s->get<std::string>());
        r.t = fromStd(t->get<std::string>());
        const auto rel = j.find("rel");
        if (rel != j.end() && rel->is_string()) {
            r.rel = aiLinkRelationFromName(fromStd(rel->get<std::string>()));
            // A relation name that is not recognised drops the record, whereas a missing relation
            // keeps it with the field unset.
            if (!r.rel) continue;
        }
        auto text = [&j](const char *name) {
            const auto it = j.find(name);
            return it != j.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
        };
        r.why = text("why");
        r.model = text("model");
        r.anchor = text("anchor");
        if (!a.is_null()) r.simLo = asInteger(a);
        if (!b.is_null()) r.simHi = asInteger(b);
        out[fromStd(key)] = std::move(r);
    }
    return out;
}

QByteArray encodeAi(const std::map<QString, AiRecord> &records) {
    Json pairs = Json::object();
    for (const auto &[key, r] : records) {
        Json j = Json::object();
        j["s"] = toStd(r.s);
        j["t"] = toStd(r.t);
        if (r.rel) j["rel"] = toStd(aiLinkRelationName(*r.rel));
        j["why"] = toStd(r.why);
        j["model"] = toStd(r.model);
        if (!r.anchor.isEmpty()) j["anchor"] = toStd(r.anchor);
        // Absent fingerprints are written as null, not left out, because decodeAi requires two
        // positions in the array.
        j["sim"] = Json::array({r.simLo ? Json(*r.simLo) : Json(nullptr), r.simHi ? Json(*r.simHi) : Json(nullptr)});
        pairs[toStd(key)] = std::move(j);
    }
    Json root = Json::object();
    root["v"] = 1;
    root["pairs"] = std::move(pairs);
    return dumpJson(root);
}

// Accepts a missing blob directly and returns an empty cache for it. After the version check the
// model, the fingerprints and the pairs are read independently, so a missing part stays at its
// default and the others are still used.
SemanticCache decodeSemantic(const std::optional<QByteArray> &utf8) {
    SemanticCache out;
    if (!utf8) return out;
    const std::optional<Json> root = parseJson(*utf8);
    if (!root || !root->is_object()) return out;
    const auto v = root->find("v");
    if (v == root->end() || !v->is_number() || v->get<double>() != 1) return out;
    const auto model = root->find("model");
    if (model != root->end() && model->is_string()) out.model = fromStd(model->get<std::string>());
    const auto fps = root->find("fps");
    if (fps != root->end() && fps->is_object()) {
        for (const auto &[key, value] : fps->items()) {
            if (value.is_number()) out.fingerprints[fromStd(key)] = asInteger(value);
        }
    }
    const auto pairs = root->find("pairs");
    if (pairs != root->end() && pairs->is_array()) {
        for (const Json &p : *pairs) {
            if (!p.is_object()) continue;
            const auto a = p.find("a"), b = p.find("b"), s = p.find("s"), ra = p.find("ra"), rb = p.find("rb"),
                       z = p.find("z");
            if (a == p.end() || !a->is_string() || b == p.end() || !b->is_string()) continue;
            // A pair counts only with both ids and all four numbers present; no default is put in
            // for a missing value.
            if (s == p.end() || !s->is_number() || ra == p.end() || !ra->is_number() || rb == p.end() ||
                !rb->is_number() || z == p.end() || !z->is_number())
                continue;
            out.pairs.append({fromStd(a->get<std::string>()), fromStd(b->get<std::string>()), s->get<double>(),
                              int(asInteger(*ra)), int(asInteger(*rb)), z->get<double>()});
        }
    }
    return out;
}

QByteArray encodeSemantic(const SemanticCache &cache) {
    Json root = Json::object();
    root["v"] = 1;
    root["model"] = toStd(cache.model);
    Json fps = Json::object();
    for (const auto &[id, fp] : cache.fingerprints) fps[toStd(id)] = fp;
    root["fps"] = std::move(fps);
    Json pairs = Json::array();
    // A braced list of entries that each start with a string becomes a JSON object, so every pair
    // is appended as one object.
    for (const SemanticPair &p : cache.pairs)
        pairs.push_back({{"a", toStd(p.a)}, {"b", toStd(p.b)}, {"s", p.s}, {"ra", p.ra}, {"rb", p.rb}, {"z", p.z}});
    root["pairs"] = std::move(pairs);
    return dumpJson(root);
}

} // namespace blob

// The default reader and writer look the slot up at each call and so use the store it holds at
// that moment.
StoreSlot &inferredRelationStore() {
    static StoreSlot slot;
    return slot;
}

namespace {

QCoro::Task<std::optional<QByteArray>> readFromVault(QString name) {
    co_return co_await inferredRelationStore().require().readVaultBlob(std::move(name));
}

// The name and bytes are taken by value because the coroutine may still be suspended when the
// caller's own variables are gone.
QCoro::Task<void> writeToVault(QString name, QByteArray utf8) {
    co_await inferredRelationStore().require().writeVaultBlob(std::move(name), std::move(utf8));
}

// Stands in when there is no semantic source. The status says "unavailable", which lets a caller
// tell this from a computation that found no pairs.
QCoro::Task<std::pair<QList<SemanticPair>, SemanticState>> noVectors(QList<InferenceNote>) {
    co_return std::pair<QList<SemanticPair>, SemanticState>{{}, SemanticState{SemanticStatus::unavailable, 0, 0}};
}

} // namespace

InferredRelationService::InferredRelationService()
    : readBlob(readFromVault), writeBlob(writeToVault), derived(&DerivedService::instance()), semanticSource(noVectors) {}

InferredRelationService::~InferredRelationService() = default;

InferredRelationService &InferredRelationService::instance() {
    static InferredRelationService service;
    return service;
}

// Raising the generation makes coroutines already under way drop their results at their next
// check. m_pendingSaves is left alone, since the saves still running count themselves down.
void InferredRelationService::reset() {
    ++m_generation;
    m_mentionCache.clear();
    m_simCache.clear();
    m_revokedDismissals.clear();
    m_dismissals.reset();
    m_dismissalLoad.reset();
    m_aiRecords.reset();
    m_droppedAi.clear();
    m_aiLoad.reset();
}

// No value means that the index is not ready or does not know the note; an empty string means a
// known note without text. mergeAi depends on the difference.
std::optional<QString> InferredRelationService::derivedPlainText(const QString &id) const {
    if (!derived || !derived->isInitialized()) return std::nullopt;
    const std::optional<SearchIndexEntry> entry = derived->getSearchEntry(id);
    if (!entry) return std::nullopt;
    return entry->plainText;
}

QStringList InferredRelationService::derivedOutgoing(const QString &id) const {
    QStringList out;
    if (!derived || !derived->isInitialized()) return out;
    for (const BacklinkIndexEntry &e : derived->getOutgoingLinksFrom(id)) out.append(e.targetNoteId);
    return out;
}

// Cached under the hash of the text, not the id, so an edited note is computed afresh without
// being invalidated, and notes with equal text share a value. Clearing the whole cache at the
// limit costs only recomputation. A note with no known text counts as empty and gets 0.
quint32 InferredRelationService::simOf(const QString &id) {
    const QString text = derivedPlainText(id).value_or(QString());
    if (m_simCache.size() > kSimCacheLimit) m_simCache.clear();
    const size_t key = qHash(text);
    auto it = m_simCache.constFind(key);
    if (it != m_simCache.constEnd()) return *it;
    const quint32 value = simhash32(text);
    m_simCache.insert(key, value);
    return value;
}

// Collects the keys of pairs that already have a real link, so that they are not suggested again.
// Links to notes outside the given list are ignored.
QSet<QString> InferredRelationService::writtenPairs(const QList<InferenceNote> &notes) const {
    QSet<QString> ids, out;
    for (const InferenceNote &n : notes) ids.insert(n.id);
    for (const InferenceNote &n : notes) {
        for (const QString &target : derivedOutgoing(n.id)) {
            if (ids.contains(target)) out.insert(inferredPairKey(n.id, target));
        }
    }
    return out;
}

// A missing blob is an empty map, and a partly readable one gives what could be read plus a
// warning. A failing read raises to the caller, and the callers differ: loading goes on with an
// empty map, while saving gives up.
QCoro::Task<DismissalMap> InferredRelationService::readDismissalsFromDisk() {
    const std::optional<QByteArray> bytes = co_await readBlob(blob::kDismissed);
    if (!bytes) co_return DismissalMap{};
    QString error;
    DismissalMap map = blob::decodeDismissals(*bytes, &error);
    if (!error.isEmpty()) qWarning().noquote() << "[InferredRelation] dismiss record unreadable: " + error;
    co_return map;
}

// Callers that arrive during a load wait for the same read. A failed read also leaves an empty map
// behind, so it is not tried again on the next call.
QCoro::Task<void> InferredRelationService::ensureDismissalsLoaded() {
    if (m_dismissals) co_return;
    if (!m_dismissalLoad || m_dismissalLoadGeneration != m_generation) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        m_dismissalLoad = promise->future();
        m_dismissalLoadGeneration = m_generation;
        const quint64 g = m_generation;
        // Runs until its first wait here; later callers join through the future.
        [](InferredRelationService *self, quint64 gen, std::shared_ptr<QPromise<void>> done) -> QCoro::Task<void> {
            DismissalMap map;
            try {
                map = co_await self->readDismissalsFromDisk();
            } catch (const std::exception &e) {
                qWarning().noquote() << "[InferredRelation] dismiss record unreadable: " + errorMessage(e);
            }
            // Stored only if no reset came in between, and never over a map that was put in place
            // while the read was running.
            if (self->m_generation == gen && !self->m_dismissals) self->m_dismissals = std::move(map);
            // After a reset this member may already belong to a newer load, which must not be
            // cleared from here.
            if (self->m_generation == gen) self->m_dismissalLoad.reset();
            // Reached after a caught read error or a reset too; otherwise the callers waiting on
            // the future would never go on.
            done->finish();
        }(this, g, promise);
    }
    if (m_dismissals) co_return;
    if (m_dismissalLoad) {
        // A copy is awaited because the loading coroutine resets the member before it finishes the
        // promise.
        QFuture<void> future = *m_dismissalLoad;
        co_await future;
    }
}

// More than a lookup: when either text has moved more than kDismissBits from its stored
// fingerprint, the dismissal is withdrawn and a save is started. The two ids may come in either
// order, since they are sorted here the way dismiss sorts them. While nothing is loaded the answer
// is false.
bool InferredRelationService::isDismissed(const QString &key, const QString &x, const QString &y) {
    if (!m_dismissals) return false;
    const auto it = m_dismissals->find(key);
    if (it == m_dismissals->end()) return false;
    const QString &lo = x < y ? x : y;
    const QString &hi = x < y ? y : x;
    const auto stored = it->second;
    if (hamming(simOf(lo), quint32(stored.first)) <= kDismissBits && hamming(simOf(hi), quint32(stored.second)) <= kDismissBits)
        return true;
    m_dismissals->erase(key);
    // Remembered because the stored blob still holds the entry, and the merge in saveDismissals
    // would bring it back.
    m_revokedDismissals.insert(key);
    saveDismissalsDetached();
    return false;
}

void InferredRelationService::saveDismissalsDetached() {
    ++m_pendingSaves;
    // The service is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while captures would vanish with the temporary lambda at the first wait.
    [](InferredRelationService *self) -> QCoro::Task<void> {
        (void)co_await self->saveDismissals();
        --self->m_pendingSaves;
    }(this);
}

// Reads the stored map, merges it into memory and writes the result. With A in memory, A, B and C
// stored and C revoked, it writes A and B, and A keeps the value from memory.
QCoro::Task<bool> InferredRelationService::saveDismissals() {
    const quint64 g = m_generation;
    DismissalMap stored;
    try {
        stored = co_await readDismissalsFromDisk();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[InferredRelation] dismiss record not saved: " + errorMessage(e);
        // Without the stored map there is nothing to merge, and writing only what is in memory
        // would wipe out the stored entries.
        co_return false;
    }
    // After a reset the members no longer belong to the state this save was started for.
    if (m_generation != g) co_return false;
    if (!m_dismissals) m_dismissals = DismissalMap{};
    for (const auto &[key, value] : stored) {
        if (!m_dismissals->count(key) && !m_revokedDismissals.contains(key)) (*m_dismissals)[key] = value;
    }
    try {
        co_await writeBlob(blob::kDismissed, blob::encodeDismissals(*m_dismissals));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[InferredRelation] dismiss record not saved: " + errorMessage(e);
        co_return false;
    }
    co_return true;
}

// Ties the dismissal to both texts as they are now. The result tells only whether it reached the
// vault; if the save fails, it still holds in memory until a reset.
QCoro::Task<bool> InferredRelationService::dismiss(InferredEdge edge) {
    co_await ensureDismissalsLoaded();
    // A reset during the wait can leave the map unset.
    if (!m_dismissals) m_dismissals = DismissalMap{};
    const QString key = inferredPairKey(edge.source, edge.target);
    const QString lo = edge.source < edge.target ? edge.source : edge.target;
    const QString hi = edge.source < edge.target ? edge.target : edge.source;
    m_revokedDismissals.remove(key);
    (*m_dismissals)[key] = {qint64(simOf(lo)), qint64(simOf(hi))};
    co_return co_await saveDismissals();
}

// Works in three steps: collect the titles that point to exactly one note, scan the texts whose
// cached result no longer fits, then turn mentions into edges. A reset during one of the waits
// gives an empty list.
QCoro::Task<QList<InferredEdge>> InferredRelationService::mentionEdges(QList<InferenceNote> notes) {
    const quint64 g = m_generation;
    co_await ensureDismissalsLoaded();
    if (m_generation != g) co_return {};

    // Targets: titles that exactly one unlocked note carries (after folding).
    QHash<QString, QList<const InferenceNote *>> byTitle;
    QStringList folds;
    for (const InferenceNote &n : notes) {
        if (n.locked || n.title.size() < 2) continue;
        const QString f = foldString(n.title);
        if (!byTitle.contains(f)) folds.append(f);
        // The pointers lead into the by-value parameter, which lives in the coroutine's frame and
        // is not changed here.
        byTitle[f].append(&n);
    }
    QHash<QString, QString> targets;
    QStringList titles;
    for (const QString &f : folds) {
        const auto &group = byTitle[f];
        // A title shared by two notes does not say which one is meant, so neither becomes a
        // target.
        if (group.size() != 1) continue;
        targets.insert(f, group.first()->id);
        titles.append(group.first()->title);
    }
    // Titles of equal length keep the order of the notes. That order enters titlesHash, so a
    // different one causes a rescan.
    std::stable_sort(titles.begin(), titles.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    const size_t titlesHash = hashOfList(titles);

    QList<std::pair<QString, QString>> sources, toScan;
    for (const InferenceNote &n : notes) {
        // Imported notes are not searched for mentions, though they may be the target of one;
        // locked notes are neither.
        if (n.locked || n.imported) continue;
        const std::optional<QString> text = derivedPlainText(n.id);
        if (!text || text->isEmpty()) continue;
        sources.append({n.id, *text});
        const auto it = m_mentionCache.constFind(n.id);
        // A cached scan holds only for the same text and the same title list. Editing one note
        // rescans that note, while adding or renaming a title rescans them all.
        if (it == m_mentionCache.constEnd() || it->textHash != qHash(*text) || it->titlesHash != titlesHash)
            toScan.append({n.id, *text});
    }
    m_lastScanCount = int(toScan.size());
    if (!toScan.isEmpty()) {
        QHash<QString, QList<RawMention>> scanned;
        // Small batches are scanned right here, without a trip to a worker; larger ones must not
        // hold up the calling thread.
        if (toScan.size() < kBackgroundScanFrom) {
            scanned = scanDocs(toScan, titles);
        } else {
            // Copies of both lists go to the worker.
            const auto job = [toScan, titles] { return scanDocs(toScan, titles); };
            QFuture<QHash<QString, QList<RawMention>>> future = QtConcurrent::run(job);
            scanned = co_await future;
            if (m_generation != g) co_return {};
        }
        for (const auto &[id, text] : toScan) m_mentionCache.insert(id, {qHash(text), titlesHash, scanned.value(id)});
    }

    const QSet<QString> written = writtenPairs(notes);
    QSet<QString> produced;
    QList<InferredEdge> out;
    for (const auto &[id, text] : sources) {
        for (const RawMention &m : m_mentionCache.value(id).mentions) {
            const auto target = targets.constFind(foldString(m.title));
            // A note that mentions its own title gives no edge.
            if (target == targets.constEnd() || *target == id) continue;
            const QString key = inferredPairKey(id, *target);
            // isDismissed comes last because it can withdraw a dismissal and start a save; pairs
            // that are linked or already produced never get that far. The first mention of a pair
            // supplies its edge.
            if (written.contains(key) || produced.contains(key) || isDismissed(key, id, *target)) continue;
            produced.insert(key);
            // The edge quotes the words as they stand in the source text, which may differ from
            // the title's spelling.
            out.append({id, *target, InferredKind::mention, text.mid(m.start, m.end - m.start), m.snippet, {}, {}});
        }
    }
    co_return out;
}

QCoro::Task<std::pair<QList<SemanticPair>, SemanticState>> InferredRelationService::semanticPairs(QList<InferenceNote> notes) {
    // One computation at a time, in call order: each call waits for the one before it,
    // whatever its outcome. A reset leaves the queue alone.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The predecessor is read and replaced with no wait in between, so the queue keeps the order
    // of the calls.
    const std::optional<QFuture<void>> previous = m_semanticChain;
    m_semanticChain = done->future();
    if (previous) {
        QFuture<void> before = *previous;
        co_await before;
    }
    std::pair<QList<SemanticPair>, SemanticState> result;
    std::exception_ptr failure;
    try {
        if (semanticSource) {
            result = co_await semanticSource(std::move(notes));
        } else {
            result = co_await noVectors(std::move(notes));
        }
    } catch (...) {
        // Held back until the promise is finished. Raising at once would leave the next call in
        // the queue waiting for good.
        failure = std::current_exception();
    }
    done->finish();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<std::map<QString, AiRecord>> InferredRelationService::readAiFromDisk() {
    const std::optional<QByteArray> bytes = co_await readBlob(blob::kAi);
    if (!bytes) co_return std::map<QString, AiRecord>{};
    co_return blob::decodeAi(*bytes);
}

// Shares one read among callers as ensureDismissalsLoaded does, with its own future and generation
// mark. After a failed read the records start out empty, until a successful save merges the stored
// ones back in.
QCoro::Task<void> InferredRelationService::ensureAiLoaded() {
    if (m_aiRecords) co_return;
    if (!m_aiLoad || m_aiLoadGeneration != m_generation) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        m_aiLoad = promise->future();
        m_aiLoadGeneration = m_generation;
        const quint64 g = m_generation;
        [](InferredRelationService *self, quint64 gen, std::shared_ptr<QPromise<void>> done) -> QCoro::Task<void> {
            std::map<QString, AiRecord> records;
            try {
                records = co_await self->readAiFromDisk();
            } catch (const std::exception &e) {
                qWarning().noquote() << "[InferredRelation] ai verdicts unreadable: " + errorMessage(e);
            }
            if (self->m_generation == gen && !self->m_aiRecords) self->m_aiRecords = std::move(records);
            if (self->m_generation == gen) self->m_aiLoad.reset();
            done->finish();
        }(this, g, promise);
    }
    if (m_aiRecords) co_return;
    if (m_aiLoad) {
        QFuture<void> future = *m_aiLoad;
        co_await future;
    }
}

// Follows the same read, merge and write order as saveDismissals, with m_droppedAi keeping erased
// records from coming back. If the stored records cannot be read, nothing is written.
QCoro::Task<bool> InferredRelationService::saveAi() {
    const quint64 g = m_generation;
    std::map<QString, AiRecord> stored;
    try {
        stored = co_await readAiFromDisk();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[InferredRelation] ai verdicts not saved: " + errorMessage(e);
        co_return false;
    }
    if (m_generation != g) co_return false;
    if (!m_aiRecords) m_aiRecords = std::map<QString, AiRecord>{};
    for (const auto &[key, record] : stored) {
        if (!m_aiRecords->count(key) && !m_droppedAi.contains(key)) (*m_aiRecords)[key] = record;
    }
    const QByteArray bytes = blob::encodeAi(*m_aiRecords);
    try {
        co_await writeBlob(blob::kAi, bytes);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[InferredRelation] ai verdicts not saved: " + errorMessage(e);
        co_return false;
    }
    co_return true;
}

// Applies the stored verdicts to the edges found so far. A pair that has an edge gets the verdict
// attached; one without gets a new edge unless it is unrelated, linked, dismissed or between two
// imported notes. The caller passes its own generation, so a reset before this call is noticed as
// well.
QCoro::Task<QList<InferredEdge>> InferredRelationService::mergeAi(QList<InferredEdge> edges, QList<InferenceNote> notes,
                                                                  quint64 g) {
    co_await ensureAiLoaded();
    if (m_generation != g) co_return {};
    if (!m_aiRecords || m_aiRecords->empty()) co_return edges;
    QHash<QString, const InferenceNote *> byId;
    for (const InferenceNote &n : notes) byId.insert(n.id, &n);
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < edges.size(); ++i) {
        const QString key = inferredPairKey(edges[i].source, edges[i].target);
        if (!at.contains(key)) at.insert(key, i);
    }
    // Filled at the first verdict that has no edge yet, since it means walking the links of all
    // notes.
    std::optional<QSet<QString>> written;
    bool changed = false;
    // The loop erases and rewrites entries of m_aiRecords, so it runs over a copy.
    const std::vector<std::pair<QString, AiRecord>> snapshot(m_aiRecords->begin(), m_aiRecords->end());
    for (const auto &[key, stored] : snapshot) {
        AiRecord record = stored;
        const InferenceNote *s = byId.value(record.s), *t = byId.value(record.t);
        // A verdict about a note outside the list gives no edge but stays stored.
        if (!s || !t) continue;
        const QString &lo = record.s < record.t ? record.s : record.t;
        const QString &hi = record.s < record.t ? record.t : record.s;
        // An unknown text would get the fingerprint of an empty one and look like a rewrite, so
        // staleness is judged only when both texts are in the index.
        const bool textsKnown = derivedPlainText(lo).has_value() && derivedPlainText(hi).has_value();
        const bool stale = textsKnown && record.simLo && record.simHi &&
                           (hamming(simOf(lo), quint32(*record.simLo)) > kDismissBits ||
                            hamming(simOf(hi), quint32(*record.simHi)) > kDismissBits);
        // A verdict is discarded for good once either note is locked or has changed too much since
        // it was given.
        if (s->locked || t->locked || stale) {
            m_aiRecords->erase(key);
            m_droppedAi.insert(key);
            changed = true;
            continue;
        }
        // Records without fingerprints get them from the current texts, and later changes are
        // measured from there.
        if (textsKnown && (!record.simLo || !record.simHi)) {
            record.simLo = qint64(simOf(lo));
            record.simHi = qint64(simOf(hi));
            (*m_aiRecords)[key] = record;
            changed = true;
        }
        const AiLinkVerdict verdict{record.rel, record.why, record.model};
        const bool unrelated = record.rel == AiLinkRelation::unrelated;
        const auto found = at.constFind(key);
        if (found != at.constEnd()) {
            InferredEdge &e = edges[*found];
            e.verdict = verdict;
            // An "unrelated" verdict leaves the edge its mention or semantic kind, with the
            // verdict attached for the caller to see.
            if (!unrelated) e.kind = InferredKind::ai;
            continue;
        }
        if (unrelated || (s->imported && t->imported)) continue;
        if (!written) written = writtenPairs(notes);
        if (written->contains(key) || isDismissed(key, record.s, record.t)) continue;
        InferredEdge e;
        e.kind = InferredKind::ai;
        e.verdict = verdict;
        // An imported note is not made the source of a suggestion. If s is imported the edge is
        // turned round, and the anchor, recorded for the other direction, is left out.
        if (!s->imported) {
            e.source = record.s;
            e.target = record.t;
            e.anchor = record.anchor;
        } else {
            e.source = record.t;
            e.target = record.s;
        }
        // The size before the append is the position the new edge will take.
        at.insert(key, edges.size());
        edges.append(std::move(e));
    }
    if (changed) {
        // One save covers all records changed in the loop, and the edges are returned without
        // waiting for it to finish.
        ++m_pendingSaves;
        [](InferredRelationService *self) -> QCoro::Task<void> {
            (void)co_await self->saveAi();
            --self->m_pendingSaves;
        }(this);
    }
    co_return edges;
}

// Joins the three stages and returns the edges with the state of the semantic source. The
// generation is checked after the mention and semantic stages, and mergeAi repeats the check, so a
// reset never mixes two vaults' results. Without semantic pairs the mention edges go straight to
// mergeAi.
QCoro::Task<InferredResult> InferredRelationService::inferredEdges(QList<InferenceNote> notes) {
    const quint64 g = m_generation;
    QList<InferredEdge> mentions = co_await mentionEdges(notes);
    if (m_generation != g) co_return InferredResult{};
    auto [pairs, state] = co_await semanticPairs(notes);
    if (m_generation != g) co_return InferredResult{};
    if (pairs.isEmpty()) {
        QList<InferredEdge> merged = co_await mergeAi(std::move(mentions), notes, g);
        co_return InferredResult{std::move(merged), state};
    }
    QHash<QString, const InferenceNote *> byId;
    for (const InferenceNote &n : notes) byId.insert(n.id, &n);
    const QSet<QString> written = writtenPairs(notes);
    QList<InferredEdge> edges = mentions;
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < edges.size(); ++i) at.insert(inferredPairKey(edges[i].source, edges[i].target), i);
    for (const SemanticPair &p : pairs) {
        const InferenceNote *a = byId.value(p.a), *b = byId.value(p.b);
        if (!a || !b || a->locked || b->locked || (a->imported && b->imported)) continue;
        // Put together by hand but looked up among keys from inferredPairKey, so a and b have to
        // arrive in the order that function uses.
        const QString key = p.a + QLatin1Char('|') + p.b;
        if (written.contains(key)) continue;
        const auto found = at.constFind(key);
        if (found != at.constEnd()) {
            // A pair already found by mention stays a mention and only gains the semantic score.
            edges[*found].evidence = SemanticEvidence{p.z};
            continue;
        }
        if (isDismissed(key, p.a, p.b)) continue;
        InferredEdge e;
        e.kind = InferredKind::semantic;
        e.evidence = SemanticEvidence{p.z};
        // Semantic pairs have no direction of their own, so one is chosen: from the user's note to
        // the imported one, else from the newer to the older, else from a to b. With a created at
        // 1000 and b at 2000, the edge runs from b to a.
        if (a->imported != b->imported) {
            e.source = a->imported ? b->id : a->id;
            e.target = a->imported ? a->id : b->id;
        } else if (a->createdMs != b->createdMs) {
            e.source = a->createdMs > b->createdMs ? a->id : b->id;
            e.target = a->createdMs > b->createdMs ? b->id : a->id;
        } else {
            e.source = a->id;
            e.target = b->id;
        }
        at.insert(key, edges.size());
        edges.append(std::move(e));
    }
    QList<InferredEdge> merged = co_await mergeAi(std::move(edges), notes, g);
    co_return InferredResult{std::move(merged), state};
}

} // namespace zd::kg
