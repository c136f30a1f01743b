/*
 * Turns note text into embedding vectors through the AI service, keeps them in an embedding store
 * and ranks them by cosine similarity. A note passes from text gathering through a hash check to
 * the provider, and its vector then goes into the store with the hash of the text that made it.
 * Batch runs and delayed single refreshes share that path, while searches embed a query or reuse a
 * stored vector. The store must be opened by init first, since generation and searches return
 * empty-handed while it is closed. Pending refresh timers, the progress value and a shared
 * liveness flag are the state that spans calls.
 */
#include "core/ai/embedding_service.h"

#include "core/ai/ai_note_visibility.h"
#include "core/ai/ai_service.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// Exception text passes through here before it is logged or handed to a search's error callback.
QString sanitized(const std::exception &e) { return AiService::sanitizeError(errorMessage(e)); }

} // namespace

// Works from its parameters alone, so search() can run it on a worker thread. Returns at most
// maxResults pairs of id and score, best first.
QList<std::pair<QString, double>> runSemanticSearch(const SearchParams &p) {
    QList<std::pair<QString, double>> out;
    // Rows are all `dims` long; a query of another length matches none of them.
    if (p.dims <= 0 || qsizetype(p.query.size()) != p.dims || p.maxResults <= 0)
        return out;
    QSet<QString> excluded;
    if (p.excludeIds)
        excluded = QSet<QString>(p.excludeIds->cbegin(), p.excludeIds->cend());
    // An absent restriction lets every row through, but a given empty list lets none through. That
    // is why the loop tests p.restrictToIds and not whether this set is empty.
    QSet<QString> restrict;
    if (p.restrictToIds)
        restrict = QSet<QString>(p.restrictToIds->cbegin(), p.restrictToIds->cend());
    // Bounded by both the ids and the whole rows present, so neither is read past its end: 3 ids
    // with 8 floats at dims 4 give 2 rows.
    const qsizetype rows = std::min<qsizetype>(p.noteIds.size(), p.matrix.size() / p.dims);
    const float *q = p.query.data();
    const float *m = p.matrix.constData();
    // Row numbers and scores; ids are copied only for the hits returned.
    std::vector<std::pair<qsizetype, double>> hits;
    // The same sums as cosineSimilarityF32, so both give the same score to the last bit;
    // the query's and (when given) the rows' sums of squares are taken once.
    const double queryNorm = std::sqrt(embeddingSumSquares(q, p.dims));
    // Precomputed sums are used only when they cover every row; a shorter list is ignored as a
    // whole and each row's sum is computed in the loop.
    const bool rowSums = p.sumSquares.size() >= rows;
    for (qsizetype i = 0; i < rows; ++i) {
        if (!excluded.isEmpty() && excluded.contains(p.noteIds[i]))
            continue;
        if (p.restrictToIds && !restrict.contains(p.noteIds[i]))
            continue;
        const float *row = m + i * p.dims;
        const double norms = queryNorm * std::sqrt(rowSums ? p.sumSquares[i] : embeddingSumSquares(row, p.dims));
        // A zero vector has no direction; scoring it 0 avoids dividing by zero. It can still be a
        // hit when minScore is 0 or less.
        const double score = norms == 0 ? 0 : embeddingDot(q, row, p.dims) / norms;
        if (score >= p.minScore)
            hits.emplace_back(i, score);
    }
    const auto better = [](const auto &a, const auto &b) { return a.second > b.second; };
    const size_t keep = std::min(hits.size(), size_t(p.maxResults));
    // Only the first keep places are put in order, which is cheaper than a full sort: with 500
    // hits and maxResults 10, the other 490 stay unsorted. Equal scores come in no fixed order.
    std::partial_sort(hits.begin(), hits.begin() + qsizetype(keep), hits.end(), better);
    out.reserve(qsizetype(keep));
    for (size_t k = 0; k < keep; ++k)
        out.append({p.noteIds[hits[k].first], hits[k].second});
    return out;
}

EmbeddingService &EmbeddingService::instance() {
    static EmbeddingService service;
    return service;
}

// A null store is replaced by the shared one here, once. Null ai and clock stay null and are
// resolved to the shared ones at each use.
EmbeddingService::EmbeddingService(EmbeddingStore *store, AiService *ai, Clock *clock, QObject *parent)
    : QObject(parent), m_store(store ? store : &EmbeddingStore::instance()), m_ai(ai), m_clock(clock) {}

// Clearing the shared flag tells batch loops that hold a copy of the pointer to stop when they
// resume. The timers belong to the clock, which can outlive this object, so they are cancelled
// here.
EmbeddingService::~EmbeddingService() {
    *m_alive = false;
    Clock &clock = m_clock ? *m_clock : Clock::system();
    for (const quint64 id : std::as_const(m_refreshTimers))
        clock.cancelTimer(id);
}

// Trimmed, so a setting made only of spaces counts as no model and makes isAvailable() false.
QString EmbeddingService::embeddingModel() const {
    const AiService &ai = m_ai ? *m_ai : AiService::instance();
    return ai.config().embeddingModel.trimmed();
}

bool EmbeddingService::isAvailable() const {
    const AiService &ai = m_ai ? *m_ai : AiService::instance();
    return m_store->isOpen() && ai.supportsEmbedding() && !embeddingModel().isEmpty();
}

// Signals only on a real change, so clearing progress that is already clear stays silent.
void EmbeddingService::setProgress(std::optional<EmbedProgress> progress) {
    if (m_progress == progress)
        return;
    m_progress = std::move(progress);
    emit progressChanged();
}

// The store is opened before stale models are purged, since the purge works on what it loaded.
// With no model configured the purge is skipped, so an empty setting does not cause stored vectors
// to be judged stale.
QCoro::Task<void> EmbeddingService::init(QString rootPath, ExtraTextProvider extraText, ExtraTextReady extraReady,
                                         EmbeddingBlobReader reader, PrimaryJsonReader primaryJson,
                                         EmbeddingBlobWriter writer) {
    m_extraText = std::move(extraText);
    m_extraReady = std::move(extraReady);
    m_primaryJson = std::move(primaryJson);
    co_await m_store->init(std::move(rootPath), std::move(reader), std::move(writer));
    const QString model = embeddingModel();
    if (!model.isEmpty())
        (void)co_await m_store->purgeStaleModels(model);
    const AiService &ai = m_ai ? *m_ai : AiService::instance();
    qInfo().noquote() << QStringLiteral("[EmbeddingService] init: storeOk=%1 supportsEmbedding=%2 model=%3 aiEnabled=%4 "
                                        "provider=%5 available=%6 vectors=%7")
                             .arg(m_store->isOpen())
                             .arg(ai.supportsEmbedding())
                             .arg(model)
                             .arg(ai.config().enabled)
                             .arg(ai.provider() ? ai.provider()->id() : QString())
                             .arg(isAvailable())
                             .arg(m_store->count());
}

// The callbacks and timers go first, so no waiting refresh fires while the store is closing. An
// extraction already under way keeps its own copy of the callback it is awaiting.
QCoro::Task<void> EmbeddingService::dispose() {
    m_primaryJson = {};
    m_extraText = {};
    m_extraReady = {};
    Clock &clock = m_clock ? *m_clock : Clock::system();
    for (const quint64 id : std::as_const(m_refreshTimers))
        clock.cancelTimer(id);
    m_refreshTimers.clear();
    setProgress(std::nullopt);
    co_await m_store->dispose();
}

// 32-bit FNV-1a taken over whole UTF-16 units instead of bytes, wrapping on overflow; empty text
// gives 2166136261. The results are compared with stored hashes, so changing the function would
// make unchanged notes look edited and be embedded again.
quint32 EmbeddingService::embeddingTextHash(const QString &text) {
    quint32 h = 2166136261u;
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

// Returns the body unchanged when the opening or the closing mark is missing. For "---\ntitle:
// x\n---\n\nHello" the closing mark is found at 12, the scan starts at 16, skips two line breaks
// and returns "Hello".
QString EmbeddingService::stripFrontMatter(const QString &body) {
    if (!body.startsWith(QStringLiteral("---")))
        return body;
    const qsizetype end = body.indexOf(QStringLiteral("\n---"), 3);
    if (end < 0)
        return body;
    qsizetype from = end + 4;
    while (from < body.size() && body[from].isSpace())
        ++from;
    return body.mid(from);
}

// "a/n1.md.enc" and "a/n1.md" both give "n1"; another ending loses its last suffix, so "n1.v2.txt"
// gives "n1.v2". A file named just ".md" gives an empty id, which generateForNote and
// refreshForNote reject.
QString EmbeddingService::noteIdFromPath(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    for (const char *ext : {".md.enc", ".md"})
        if (name.endsWith(QLatin1String(ext)))
            return name.left(name.size() - qsizetype(strlen(ext)));
    return QFileInfo(path).completeBaseName().isEmpty() ? name : QFileInfo(name).completeBaseName();
}

// None means the stored document could not be used: no reader, nothing stored, no block map, or an
// exception. A usable document without text gives an empty string instead. composeNoteText falls
// back to the note's body in both cases.
QCoro::Task<std::optional<QString>> EmbeddingService::extractFromPrimaryJson(QString noteId) {
    if (!m_primaryJson)
        co_return std::nullopt;
    try {
        // A copy is held in the coroutine because dispose() may clear the member while the read is
        // suspended.
        const PrimaryJsonReader reader = m_primaryJson;
        std::optional<Json> stored = co_await reader(noteId);
        if (!stored)
            co_return std::nullopt;
        const auto docIt = stored->find("doc");
        if (docIt == stored->end())
            co_return std::nullopt;
        const Json &doc = *docIt;
        const auto blocksIt = doc.find("blocks");
        if (blocksIt == doc.end() || !blocksIt->is_object())
            co_return std::nullopt;
        const Json &blocks = *blocksIt;
        QStringList order;
        const auto rootIt = doc.find("root");
        if (rootIt != doc.end() && rootIt->is_array()) {
            // Document order comes from the root list, and blocks it does not name are left out.
            // An id that is not a string throws, which ends in the outer catch and yields none.
            for (const Json &id : *rootIt)
                order << fromStd(id.get<std::string>());
        } else {
            // Without a root list the blocks are taken in the map's own order.
            for (auto it = blocks.begin(); it != blocks.end(); ++it)
                order << fromStd(it.key());
        }
        QString out;
        for (const QString &id : std::as_const(order)) {
            const auto b = blocks.find(id.toStdString());
            if (b == blocks.end() || !b->is_object())
                continue;
            const auto content = b->find("content");
            if (content == b->end() || !content->is_object())
                continue;
            // One block may add several lines: text "a" with latex "x" adds "a" and then "x", each
            // ended by a line break. Values that are empty or not strings add nothing.
            for (const char *key : {"text", "code", "latex"}) {
                const auto v = content->find(key);
                if (v != content->end() && v->is_string() && !v->get<std::string>().empty())
                    out += fromStd(v->get<std::string>()) + QLatin1Char('\n');
            }
        }
        if (m_extraText) {
            // Caught separately from the rest, so a failing provider costs only the extra text and
            // the block text already gathered is still returned.
            try {
                const ExtraTextProvider extra = m_extraText;
                // The document is moved, not copied, so *stored must not be read after this.
                // Shared ownership keeps it alive for as long as the provider holds it.
                auto document = std::make_shared<const Json>(std::move(*stored));
                const std::optional<QString> more = co_await extra(noteId, document);
                if (more && !more->trimmed().isEmpty())
                    out += more->trimmed() + QLatin1Char('\n');
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[EmbeddingService] extraTextProvider failed: ") + sanitized(e);
            }
        }
        co_return out;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EmbeddingService] _extractFromPrimaryJson failed: ") + sanitized(e);
    }
    co_return std::nullopt;
}

// Puts the title on its own first line, then the document text or, failing that, the body without
// front matter. The cut comes last and callers hash the result, so an edit wholly beyond
// kMaxTextUnits does not cause a new embedding.
QString EmbeddingService::composeNoteText(const EmbedNote &note, const std::optional<QString> &documentText) {
    QString text;
    if (!note.title.isEmpty())
        text = note.title + QLatin1Char('\n');
    if (documentText && !documentText->isEmpty())
        text += *documentText;
    else if (!note.bodyMasked)
        // A masked body is the placeholder shown for a note not decrypted in memory.
        text += stripFrontMatter(note.body);
    return text.left(kMaxTextUnits);
}

// None means there is nothing to send. A note with a current vector is sent again only if its text
// hash changed; one without is sent whenever its text is not blank.
QCoro::Task<std::optional<QString>> EmbeddingService::textToEmbedIfNeeded(EmbedNote note, QString noteId) {
    if (m_store->hasUpToDate(noteId, embeddingModel())) {
        const qint64 now = (m_clock ? *m_clock : Clock::system()).nowMs();
        // A recent check ends the work before the document is read, which keeps repeated batch
        // runs cheap.
        if (const std::optional<qint64> checked = m_store->lastCheckedMs(noteId); checked && now - *checked < kRecheckMs)
            co_return std::nullopt;
        // Text composed before the extra text is ready would hash differently from the stored text
        // and replace a fuller vector with a poorer one.
        if (m_extraText && m_extraReady && !m_extraReady())
            co_return std::nullopt;
        const std::optional<QString> doc = co_await extractFromPrimaryJson(noteId);
        // No fallback to the body here: its text could differ from the document's, and the
        // existing vector would be replaced for no edit.
        if (!doc || doc->trimmed().isEmpty())
            co_return std::nullopt;
        const QString text = composeNoteText(note, doc);
        const quint32 hash = embeddingTextHash(text);
        const std::optional<quint32> stored = m_store->storedHash(noteId);
        // A vector with no stored hash is taken as matching: its hash is handed to markChecked
        // below and nothing is sent.
        if (stored && *stored != hash)
            co_return text;
        m_store->markChecked(noteId, hash, now);
        co_return std::nullopt;
    }
    const std::optional<QString> doc = co_await extractFromPrimaryJson(noteId);
    const QString text = composeNoteText(note, doc);
    if (text.trimmed().isEmpty())
        co_return std::nullopt;
    co_return text;
}

// True only when a new vector was stored; a skipped note and a failed one both give false.
// Failures in gathering or embedding are logged and not thrown, so a batch goes on to its next
// note.
QCoro::Task<bool> EmbeddingService::generateForNote(EmbedNote note) {
    if (!isAvailable() || note.hasOwnPassword)
        co_return false;
    const QString id = noteIdFromPath(note.filePath);
    if (id.isEmpty())
        co_return false;
    // Embedding sends a note's text to the provider in the background, unasked: hidden
    // notes are withheld even while the library shows them, as are protected ones.
    if (!AiNoteVisibility::instance().canReadContent(id, AiReader::externalAgent))
        co_return false;
    try {
        const std::optional<QString> text = co_await textToEmbedIfNeeded(note, id);
        if (!text)
            co_return false;
        AiEmbedRequest request;
        request.input = QStringList{*text};
        request.model = embeddingModel();
        AiService &ai = m_ai ? *m_ai : AiService::instance();
        const std::optional<AiEmbedResult> result = co_await ai.embed(std::move(request));
        if (!result || result->vectors.isEmpty() || result->vectors.first().isEmpty())
            co_return false;
        const qint64 now = (m_clock ? *m_clock : Clock::system()).nowMs();
        EmbeddingVector v = toFloat32(result->vectors.first());
        // Read before the vector is moved into the store, because the log line below still needs
        // it.
        const qsizetype dims = qsizetype(v.size());
        m_store->put(id, std::move(v), result->model, now, embeddingTextHash(*text));
        qInfo().noquote() << QStringLiteral("[EmbeddingService] generated embedding for %1 (%2 dims)").arg(id).arg(dims);
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EmbeddingService] embed failed for %1: %2").arg(id, sanitized(e));
    }
    co_return false;
}

// Embeds the notes one after another and returns how many got a new vector. Unchanged notes
// advance the progress but are not counted.
QCoro::Task<int> EmbeddingService::generateForAll(QList<EmbedNote> notes) {
    if (!isAvailable())
        co_return 0;
    // The flag is held by its own pointer because the member cannot be read once the service is
    // gone.
    const std::shared_ptr<bool> alive = m_alive;
    const int total = int(notes.size());
    int generated = 0;
    for (int j = 0; j < total; ++j) {
        setProgress(EmbedProgress{j + 1, total, notes[j].title});
        const bool made = co_await generateForNote(notes[j]);
        if (!*alive)
            co_return generated;
        // Flushing in steps limits how many paid-for vectors an abrupt end can lose. Testing made
        // first keeps skipped notes from flushing again while the count rests on a multiple of
        // kFlushEvery.
        if (made && ++generated % kFlushEvery == 0)
            (void)co_await m_store->flush();
    }
    setProgress(std::nullopt);
    (void)co_await m_store->flush();
    if (generated > 0)
        qInfo().noquote() << QStringLiteral("[EmbeddingService] batch complete: %1/%2 generated").arg(generated).arg(total);
    co_return generated;
}

// Each call for the same note restarts its timer, so a burst of saves leads to one refresh,
// kRefreshDelayMs after the last, using the note as last passed.
void EmbeddingService::refreshForNote(const EmbedNote &note) {
    const QString id = noteIdFromPath(note.filePath);
    if (id.isEmpty())
        return;
    Clock &clock = m_clock ? *m_clock : Clock::system();
    if (const auto it = m_refreshTimers.constFind(id); it != m_refreshTimers.cend())
        clock.cancelTimer(*it);
    const QPointer<EmbeddingService> self(this);
    m_refreshTimers.insert(id, clock.startTimer(kRefreshDelayMs, [self, note, id] {
                               if (!self)
                                   return;
                               // The timer has fired, so its id is dropped before the refresh
                               // starts; a later call then has no spent timer to cancel.
                               self->m_refreshTimers.remove(id);
                               self->runRefresh(note, id);
                           }));
}

// Started without being awaited, so it takes its arguments by value and catches its own
// exceptions.
QCoro::Task<void> EmbeddingService::runRefresh(EmbedNote note, QString id) {
    try {
        // Removing the old vector first makes generateForNote treat the note as new, skipping the
        // recheck interval. It also means a note that has gained its own password, or whose
        // embedding fails, is left without a vector.
        m_store->remove(id);
        if (isAvailable() && !note.hasOwnPassword)
            (void)co_await generateForNote(note);
        (void)co_await m_store->flush();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EmbeddingService] refresh failed for %1: %2").arg(id, sanitized(e));
    }
}

QCoro::Task<void> EmbeddingService::removeForNote(QString noteId) {
    m_store->remove(noteId);
    (void)co_await m_store->flush();
}

// Drops the whole store before starting, so every open note is sent again whatever its hash. Notes
// with their own password are left out of the total: 10 notes with 2 such show progress up to 8.
QCoro::Task<int> EmbeddingService::reEmbedAll(QList<EmbedNote> notes, std::function<bool(const EmbedProgress &)> onProgress) {
    if (!isAvailable())
        co_return 0;
    const std::shared_ptr<bool> alive = m_alive;
    for (const QString &id : m_store->noteIds())
        m_store->remove(id);
    QList<EmbedNote> open;
    for (EmbedNote &n : notes)
        if (!n.hasOwnPassword)
            open.append(std::move(n));
    const int total = int(open.size());
    int generated = 0;
    bool stopped = false;
    for (int i = 0; i < total; ++i) {
        const EmbedProgress p{i + 1, total, open[i].title};
        setProgress(p);
        // A false answer stops before this note is embedded; it and those after it stay without
        // vectors, as the old ones are already gone.
        if (onProgress && !onProgress(p)) {
            stopped = true;
            break;
        }
        if (co_await generateForNote(open[i]))
            ++generated;
        if (!*alive)
            co_return generated;
        if (generated > 0 && generated % kFlushEvery == 0)
            (void)co_await m_store->flush();
    }
    // A stopped run keeps what it made and shows no progress any more.
    (void)co_await m_store->flush();
    setProgress(std::nullopt);
    qInfo().noquote() << QStringLiteral("[EmbeddingService] reEmbedAll %1: %2/%3 generated")
                             .arg(stopped ? QStringLiteral("stopped") : QStringLiteral("complete"))
                             .arg(generated)
                             .arg(total);
    co_return generated;
}

// Empty hits can mean no match, no usable model or a failure; only an exception reaches onError,
// with its sanitized text.
QCoro::Task<EmbeddingService::Hits> EmbeddingService::search(QString query, int topK, std::optional<double> minScore,
                                                             ErrorCallback onError, std::optional<QSet<QString>> excludeIds,
                                                             std::optional<QSet<QString>> restrictToIds) {
    if (!isAvailable() || query.trimmed().isEmpty())
        co_return Hits{};
    const QString model = embeddingModel();
    // Scores between vectors of different models mean nothing, so this returns before the query is
    // sent to the provider.
    if (m_store->count() > 0 && !m_store->anyModelMatches(model))
        co_return Hits{};
    try {
        AiEmbedRequest request;
        request.input = QStringList{query};
        request.model = model;
        AiService &ai = m_ai ? *m_ai : AiService::instance();
        const std::optional<AiEmbedResult> result = co_await ai.embed(std::move(request));
        if (!result || result->vectors.isEmpty() || result->vectors.first().isEmpty())
            co_return Hits{};
        const double threshold = minScore.value_or(EmbeddingStore::kDefaultMinScore);
        EmbeddingVector q = toFloat32(result->vectors.first());
        // Large stores are scored on a worker thread to keep the calling thread free. Smaller
        // ones, and those that give no snapshot for this vector length, use the store's own search
        // below.
        if (m_store->count() > kWorkerThreshold) {
            std::optional<EmbeddingSnapshot> snap = m_store->snapshot(int(q.size()));
            if (snap) {
                SearchParams params;
                // The query is moved only once a snapshot exists; the fallback search still needs
                // it otherwise.
                params.query = std::move(q);
                params.noteIds = std::move(snap->ids);
                params.matrix = std::move(snap->matrix);
                params.dims = snap->dims;
                params.sumSquares = std::move(snap->sumSquares);
                params.maxResults = topK;
                params.minScore = threshold;
                if (excludeIds)
                    params.excludeIds = QStringList(excludeIds->cbegin(), excludeIds->cend());
                if (restrictToIds)
                    params.restrictToIds = QStringList(restrictToIds->cbegin(), restrictToIds->cend());
                // The task owns its parameters, so the worker never reads the store while other
                // code changes it.
                QFuture<Hits> future = QtConcurrent::run([params = std::move(params)] { return runSemanticSearch(params); });
                Hits hits = co_await future;
                co_return hits;
            }
        }
        co_return m_store->search(q, excludeIds, topK, threshold, restrictToIds);
    } catch (const std::exception &e) {
        const QString message = sanitized(e);
        qWarning().noquote() << QStringLiteral("[EmbeddingService] search failed: ") + message;
        if (onError)
            onError(message);
    }
    co_return Hits{};
}

// Compares the note's stored vector with the others, so no text goes to the provider. A note
// without a vector has no related notes.
QCoro::Task<EmbeddingService::Hits> EmbeddingService::findRelated(QString noteId, std::optional<QSet<QString>> excludeIds,
                                                                  int limit) {
    if (!isAvailable())
        co_return Hits{};
    const std::optional<EmbeddingVector> v = m_store->get(noteId);
    if (!v)
        co_return Hits{};
    try {
        QSet<QString> exclude = excludeIds.value_or(QSet<QString>());
        // Compared with itself the note would score about 1 and take the first place.
        exclude.insert(noteId);
        co_return m_store->search(*v, exclude, limit, EmbeddingStore::kDefaultMinScore);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EmbeddingService] findRelated failed: ") + sanitized(e);
    }
    co_return Hits{};
}

} // namespace zd
