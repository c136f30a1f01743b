/*
 * Holds one vault's tag graph, styles, usage counts and suggestions in memory and keeps them in
 * encrypted files. A load fills that state through m_reader; a change edits it, awaits save() and
 * then posts an event; a save turns it into JSON that m_persister encrypts and writes. Another
 * vault can be opened during an await, so each load and unload raises m_generation, and load code
 * checks its own number before it touches members again. m_hardLoadFailure blocks saving after an
 * unreadable load, and m_writeChains puts writes of the same path in a queue. Until loadForVault
 * sets a persister, the state lives in memory alone.
 */
#include "core/tags/tag_service.h"
#include "core/tags/json_members.h"

#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDateTime>
#include <algorithm>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <coroutine>
#include <nlohmann/json.hpp>
#include <typeinfo>
#include <vector>

namespace zd {

namespace {

// Without noquote(), qInfo would print a QString in quotation marks and escape its special
// characters.
void logLine(const QString &line) {
    qInfo().noquote() << line;
}

void warnLine(const QString &line) {
    qWarning().noquote() << line;
}

// Gives nullopt when the file cannot be opened and an empty string when it is empty; callers that
// add value_or(QString()) treat both alike. Bytes that are not valid UTF-8 become replacement
// characters instead of an error.
std::optional<QString> readFileText(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(f.readAll());
}

// Parses a tag file's text as one JSON object; FormatError otherwise.
Json parseObject(const QString &text, const QString &key) {
    // Text that does not parse and valid JSON of another kind, such as [1, 2], end in the same
    // FormatError, so callers can go straight to reading members.
    std::optional<Json> j = parseJson(text);
    if (!j || !j->is_object())
        throw FormatError(key + QStringLiteral(" is not a JSON object"));
    return std::move(*j);
}


} // namespace

// One write of a tag file path; the next write of that path waits for it.
struct TagService::Completion {
    // Stays true after complete(), so a coroutine that awaits late goes on at once instead of
    // waiting for a signal that has already passed.
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
    void complete() {
        done = true;
        // The handles move to a local list first: a resumed coroutine runs right inside this loop,
        // and anything it does to waiters must not disturb the iteration.
        const auto resumed = std::move(waiters);
        for (std::coroutine_handle<> h : resumed)
            h.resume();
    }
    // The awaiter keeps a bare pointer, so whoever awaits must hold the Completion alive;
    // serializedPerPath does this with its shared_ptr named previous.
    auto operator co_await() {
        struct Awaiter {
            Completion *c;
            bool await_ready() const noexcept { return c->done; }
            void await_suspend(std::coroutine_handle<> h) { c->waiters.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
};

// What one load binds its reader and persister to.
struct TagService::LoadContext {
    // Shared through a shared_ptr by the reader and persister lambdas, so folder and cipher
    // outlive the load and stay those of the vault they were made for.
    QString folder;
    TagFileCipher cipher;
    // The number of the load that made this context. persistTagFile compares it, so a persister
    // kept from an earlier vault throws instead of writing.
    quint64 generation = 0;
    // Synced keys that readTagFile found in plaintext form only. If it is not empty at the end of
    // a load, loadForVault saves once to write them encrypted.
    QSet<QString> migratedKeys;

    QString encryptedPath(const QString &key) const { return QDir(folder).filePath(encryptedTagFileName(key)); }
    QString plainPath(const QString &key) const { return QDir(folder).filePath(plaintextTagFileName(key)); }
};

TagService::TagService() : nowMs([] { return QDateTime::currentMSecsSinceEpoch(); }), m_fileWriter(defaultTagFileWriter()) {}

TagService &TagService::instance() {
    // Created on the first call and not deleted, so no destructor runs during program exit, when
    // other Qt objects may already be gone.
    static TagService *service = new TagService();
    return *service;
}

void TagService::setFileWriter(TagFileWriter writer) {
    // An empty function selects the default writer. persistTagFile copies the writer for each
    // write, so a change here does not affect writes already started.
    m_fileWriter = writer ? std::move(writer) : defaultTagFileWriter();
}

// Clears the data but not the generation, reader, persister or folder, which each caller sets
// itself. Dropping m_posted keeps events of the old state from reaching listeners.
// m_deliveryQueued stays as it is: a delivery already queued still arrives, finds whatever the
// list then holds and resets the flag.
void TagService::resetState() {
    m_graph = TagGraph();
    m_styles = TagStyleRegistry();
    m_usageCounts.clear();
    m_recentTags.clear();
    m_suggestions.clear();
    m_rejections.clear();
    m_posted.clear();
}

// Listeners are called from the event loop, not in the middle of a change. The first post queues
// one delivery and later ones join it: three posts in a row give one deliverPosted call that runs
// three emitters.
void TagService::post(std::function<void()> emitter) {
    m_posted.append(std::move(emitter));
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    QMetaObject::invokeMethod(this, &TagService::deliverPosted, Qt::QueuedConnection);
}

void TagService::post(const TagUpdateEvent &event) {
    // The event is captured by value because the caller's object may be gone when the emitter
    // runs.
    post([this, event] { emit updated(event); });
}

void TagService::deliverPosted() {
    // Reset before the emitters run, so a post made by a listener queues a new delivery; reset
    // afterwards, that post would find the flag set and nothing would deliver it.
    m_deliveryQueued = false;
    // A listener may start another operation whose events queue behind these.
    const QList<std::function<void()>> batch = std::exchange(m_posted, {});
    for (const auto &emitter : batch)
        emitter();
}

// Fills the service from memory with no vault behind it. With an empty persister, createTag starts
// no save and saveChecked returns without an error. Raising the generation also stops a
// loadForVault still under way at its next check.
void TagService::load(QList<TagNode> nodes, QSet<QString> purgedIds) {
    ++m_generation;
    resetState();
    m_reader = {};
    m_persister = {};
    m_vaultFolder.reset();
    m_hardLoadFailure = false;
    for (TagNode &n : nodes)
        m_graph.addTag(std::move(n));
    for (const QString &id : purgedIds)
        m_graph.purgedTagIds.insert(id, 0);
    m_loaded = true;
}

// The raised generation cuts off the closed vault's persister: a later call of it throws
// StateError in persistTagFile.
void TagService::unload() {
    ++m_generation;
    resetState();
    m_reader = {};
    m_persister = {};
    m_vaultFolder.reset();
    m_hardLoadFailure = false;
    m_loaded = false;
    // A failure already reported for this folder is reported again if the vault is reopened and
    // fails once more.
    m_reportedFailures.clear();
    // The hooks reach the closed vault's notes.
    removeTagFromNotesHook = {};
    renameTagInNotesHook = {};
    TagDomainService::instance().unload();
}

// ---- load ---------------------------------------------------------------------------------------

QCoro::Task<void> TagService::loadForVault(QString vaultFolder, TagFileCipher cipher) {
    // This number identifies the load. If one load gets 5 and a second starts and gets 6, the
    // first finds current(5) false after its next await and returns without touching the state of
    // the second.
    const quint64 generation = ++m_generation;
    // The hooks reach the notes of the vault loaded before; the new vault's owner installs its own.
    removeTagFromNotesHook = {};
    renameTagInNotesHook = {};
    m_vaultFolder = vaultFolder;
    m_hardLoadFailure = false;
    m_reportedFailures.clear();
    // Stays false until the last step. Meanwhile tagIdsForNewNote and adoptReferencedTags create
    // no tags, and isPurgedTagId answers false.
    m_loaded = false;
    resetState();
    auto ctx = std::make_shared<LoadContext>(LoadContext{vaultFolder, std::move(cipher), generation, {}});
    m_reader = makeReader(ctx);
    m_persister = makePersister(ctx);

    // Has to be asked after each await in this function, before any member is read or written: by
    // then the members may belong to another vault.
    const auto superseded = [&] {
        if (current(generation))
            return false;
        logLine(QStringLiteral("[TagService] load of ") + vaultFolder + QStringLiteral(" superseded"));
        return true;
    };

    // The graph comes first because loadSynced replaces m_graph as a whole; an inference cache
    // imported earlier would be lost with the old object.
    co_await loadSynced(generation);
    if (superseded())
        co_return;
    co_await loadInferenceCache();
    if (superseded())
        co_return;
    co_await loadSuggestions();
    if (superseded())
        co_return;
    co_await loadUsageStats();
    if (superseded())
        co_return;
    // Local copies stay bound to this load's context, even if another load replaces the members
    // while the domain service is still reading.
    const Persister domainWriter = m_persister;
    const Reader domainReader = m_reader;
    co_await TagDomainService::instance().loadForVault(domainWriter, domainReader);
    if (superseded())
        co_return;
    // After a hard failure m_styles is empty too, but because the file could not be read, not
    // because it is missing. Migrating then would put old styles in place of the unreadable ones.
    if (m_styles.isEmpty() && !m_hardLoadFailure) {
        co_await tryMigrateLegacyStyles(generation);
        if (superseded())
            co_return;
    }
    // m_loaded stays false here, and the flag makes later saves and cache writes refuse. The files
    // on disk are left as they are.
    if (m_hardLoadFailure) {
        warnLine(QStringLiteral("[TagService] hard load failure — writes disabled for ") + vaultFolder);
        co_return;
    }
    if (!ctx->migratedKeys.isEmpty()) {
        // saveImpl, not save, so an open batch cannot put the migration off. persistTagFile
        // deletes each plaintext file once its encrypted form is written.
        co_await saveImpl();
        if (superseded())
            co_return;
        logLine(QStringLiteral("[TagService] migrated %1 tag file(s) to encrypted form").arg(ctx->migratedKeys.size()));
    }
    // The older styles file goes only once the encrypted styles on disk hold what is in
    // memory: styles migrated from it in this load live nowhere else until then.
    const QString legacy = QDir(vaultFolder).filePath(kLegacyTagStylesFileName);
    if (!m_styles.isEmpty() && QFileInfo::exists(legacy)) {
        const QString stored = readFileText(ctx->encryptedPath(TagFileKeys::styles)).value_or(QString());
        const std::optional<QString> onDisk = co_await ctx->cipher.decrypt(stored);
        if (superseded())
            co_return;
        // Stays false when the encrypted file does not decrypt, does not parse or differs from
        // memory; in each of these cases the older file is kept.
        bool persisted = false;
        if (onDisk) {
            try {
                // The stored text goes through the registry and back to JSON before the
                // comparison, so differences in spacing do not count as differences in styles.
                persisted = TagStyleRegistry::fromJson(parseObject(*onDisk, TagFileKeys::styles)).toJson() ==
                            m_styles.toJson();
            } catch (const std::exception &e) {
                warnLine(QStringLiteral("[TagService] encrypted styles unreadable: ") + errorMessage(e));
            }
        }
        if (persisted) {
            if (QFile::remove(legacy))
                logLine(QStringLiteral("[TagService] removed legacy plaintext tag_styles.json"));
        } else {
            warnLine(QStringLiteral("[TagService] kept legacy tag_styles.json: the encrypted styles are not written yet"));
        }
    }
    // Reached only when the load had no hard failure. A copy that cannot be removed is logged and
    // does not stop the load; the next load tries again.
    for (const QString &key : syncedTagFileKeys()) {
        const QString base = QDir(tagBaseCopyFolder(vaultFolder)).filePath(plaintextTagFileName(key));
        if (QFileInfo::exists(base) && !QFile::remove(base))
            warnLine(QStringLiteral("[TagService] could not remove plaintext base copy ") + plaintextTagFileName(key));
    }
    m_loaded = true;
    logLine(QStringLiteral("[TagService] Loaded for vault: ") + vaultFolder);
}

// Reads the graph, then the styles. A failure is not thrown on but recorded in m_hardLoadFailure,
// which loadForVault looks at later. A file that does not exist leaves the empty state from
// resetState, as in a new vault.
QCoro::Task<void> TagService::loadSynced(quint64 generation) {
    // Names the file being read, so the general handler below can log which of the two failed.
    QString step = TagFileKeys::graph;
    try {
        const std::optional<QString> graphText = co_await m_reader(TagFileKeys::graph);
        // Checked between the await and the assignment: the result of an older load must not
        // overwrite the graph of a newer one.
        if (!current(generation))
            co_return;
        if (graphText)
            m_graph = TagGraph::fromJson(parseObject(*graphText, TagFileKeys::graph));
        // Moved on before the await, so an error raised while reading the styles is logged under
        // their key and not under the graph's.
        step = TagFileKeys::styles;
        const std::optional<QString> stylesText = co_await m_reader(TagFileKeys::styles);
        if (!current(generation))
            co_return;
        logLine(QStringLiteral("[TagService] Loaded styles JSON: ") +
                (stylesText ? QStringLiteral("%1 chars").arg(stylesText->size()) : QStringLiteral("null")));
        if (stylesText) {
            const Json obj = parseObject(*stylesText, TagFileKeys::styles);
            logLine(QStringLiteral("[TagService] Decoded %1 style entries").arg(obj.size()));
            m_styles = TagStyleRegistry::fromJson(obj);
        }
        logLine(QStringLiteral("[TagService] Loaded %1 tags, %2 registered styles")
                    .arg(m_graph.nodes().size())
                    .arg(m_styles.size()));
    } catch (const TagFileUndecryptable &e) {
        // The handlers check as well, because a late error from a replaced load would otherwise
        // disable writes for the vault that is open now.
        if (!current(generation))
            co_return;
        m_hardLoadFailure = true;
        reportSaveFailure(TagSaveFailureKind::undecryptable);
        warnLine(QStringLiteral("[TagService] Load aborted: ") + e.message());
    } catch (const std::exception &e) {
        if (!current(generation))
            co_return;
        // A synced file that decrypts but does not read: writing now would replace it (and
        // its partner) with an empty state, so the file is kept and writes are refused.
        m_hardLoadFailure = true;
        reportSaveFailure(TagSaveFailureKind::undecryptable);
        warnLine(QStringLiteral("[TagService] Load error: ") + step + QStringLiteral(": ") + errorMessage(e));
    }
}

// Takes over styles from the older plaintext file and adds graph nodes for the tags it names.
// Called when no styles were loaded; a missing or blank file changes nothing. It does not delete
// the file: loadForVault does so after comparing it with what was written.
QCoro::Task<void> TagService::tryMigrateLegacyStyles(quint64 generation) {
    try {
        const QString path = QDir(*m_vaultFolder).filePath(kLegacyTagStylesFileName);
        const std::optional<QString> text = readFileText(path);
        if (!text || text->trimmed().isEmpty())
            co_return;
        const Json obj = parseObject(*text, kLegacyTagStylesFileName);
        // Converted in full before m_styles is assigned, so a malformed file that throws here
        // leaves the registry empty and not half filled.
        TagStyleRegistry registry = TagStyleRegistry::fromLegacyTagStyles(obj);
        m_styles = std::move(registry);
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const QString name = fromStd(it.key());
            if (m_graph.hasTag(name))
                continue;
            // The older file knows tags by name alone, so the name serves as the id too. Tags the
            // graph already has keep their nodes.
            TagNode n(name, name);
            n.createdAt = nowMs();
            m_graph.addTag(std::move(n));
        }
        // A failed write does not throw here, since save() reports it and returns. Whether the
        // styles reached the disk is settled by the comparison in loadForVault.
        co_await save();
        if (!current(generation))
            co_return;
        logLine(QStringLiteral("[TagService] Migrated %1 legacy styles").arg(obj.size()));
    } catch (const std::exception &e) {
        warnLine(QStringLiteral("[TagService] Legacy migration error: ") + errorMessage(e));
    }
}

// The reader and persister hand out member coroutines through plain lambdas: a coroutine
// lambda with captures is not used here (its frame would refer to the closure object).
TagService::Reader TagService::makeReader(std::shared_ptr<LoadContext> ctx) {
    return [this, ctx](QString key) { return readTagFile(ctx, std::move(key)); };
}

// Treats keys in three ways. A local cache that cannot be decrypted counts as absent, a synced
// file that cannot be decrypted throws, and a key of neither group is read as plain text. For the
// first two groups an encrypted file takes precedence over a plaintext one.
QCoro::Task<std::optional<QString>> TagService::readTagFile(std::shared_ptr<LoadContext> ctx, QString key) {
    const QString enc = ctx->encryptedPath(key);
    const QString plain = ctx->plainPath(key);
    if (isLocalTagCacheKey(key)) {
        if (QFileInfo::exists(enc)) {
            const QString stored = readFileText(enc).value_or(QString());
            std::optional<QString> text = co_await ctx->cipher.decrypt(stored);
            // Loading goes on without this cache, unlike the synced case below, where nullopt
            // would pass for a vault without that file.
            if (!text)
                co_return std::nullopt;
            // A plaintext file no newer than the encrypted one is a leftover and is removed. If
            // plaintext dates from 10:00 and encrypted from 10:05 it goes; the other way round it
            // stays, though the encrypted text is still what is returned.
            if (QFileInfo::exists(plain) && QFileInfo(plain).lastModified() <= QFileInfo(enc).lastModified())
                QFile::remove(plain);
            co_return text;
        }
        if (QFileInfo::exists(plain)) {
            const std::optional<QString> text = readFileText(plain);
            if (text && current(ctx->generation)) {
                // Moves the cache to encrypted form during the read. If that fails, the plaintext
                // file remains for another try at a later load, and the text already read is
                // returned all the same.
                try {
                    const QString json = *text;
                    co_await persistTagFile(ctx, key, json);
                } catch (const std::exception &e) {
                    warnLine(QStringLiteral("[TagService] cache migration deferred: %1 (%2)")
                                 .arg(key, QString::fromLatin1(typeid(e).name())));
                }
            }
            co_return text;
        }
        co_return std::nullopt;
    }
    if (isSyncedTagFileKey(key)) {
        if (QFileInfo::exists(enc)) {
            const QString stored = readFileText(enc).value_or(QString());
            std::optional<QString> text = co_await ctx->cipher.decrypt(stored);
            // Throwing keeps an unreadable file apart from a missing one. With nullopt the load
            // would go on with an empty state and the next save would write it over the file.
            if (!text)
                throw TagFileUndecryptable(key);
            co_return text;
        }
        if (QFileInfo::exists(plain)) {
            // Noted here but not written yet: loadForVault saves after all files are read, so a
            // hard failure in one file leaves the other in its plaintext form too.
            ctx->migratedKeys.insert(key);
            co_return readFileText(plain);
        }
        co_return std::nullopt;
    }
    if (QFileInfo::exists(plain))
        co_return readFileText(plain);
    co_return std::nullopt;
}

TagService::Persister TagService::makePersister(std::shared_ptr<LoadContext> ctx) {
    return [this, ctx](QString key, QString json) { return persistTagFile(ctx, std::move(key), std::move(json)); };
}

// Stores one JSON text under its key. The call is refused by exception for an unknown key, a vault
// no longer open or a cache after a hard failure; otherwise it waits its turn for the path, writes
// if the content changed and then removes the plaintext file.
QCoro::Task<void> TagService::persistTagFile(std::shared_ptr<LoadContext> ctx, QString key, QString json) {
    if (!isSyncedTagFileKey(key) && !isLocalTagCacheKey(key))
        throw StateError(QStringLiteral("unregistered tag file key: ") + key);
    if (!current(ctx->generation))
        throw StateError(QStringLiteral("the tag files of this vault are no longer open"));
    // Graph and styles are stopped earlier, in saveChecked. Caches reach the persister directly,
    // so the refusal for them sits here.
    if (isLocalTagCacheKey(key) && m_hardLoadFailure)
        throw TagFileUndecryptable(key);
    const QString enc = ctx->encryptedPath(key);
    const TagFileWriter writer = m_fileWriter;
    // Captures by value because the action may run much later, after earlier writes of this path.
    // It passes everything on as by-value parameters, which the called coroutine keeps in its own
    // frame.
    std::function<QCoro::Task<void>()> action = [ctx, key, json, enc, writer] {
        return writeTagFileIfChanged(ctx, key, json, enc, writer);
    };
    co_await serializedPerPath(enc, std::move(action));
    // Reached only if the write, or the finding that nothing changed, ended without an exception.
    // A failed write therefore leaves the plaintext file as the remaining copy.
    const QString plain = ctx->plainPath(key);
    if (QFileInfo::exists(plain))
        QFile::remove(plain);
}

QCoro::Task<void> TagService::writeTagFileIfChanged(std::shared_ptr<LoadContext> ctx, QString key, QString json,
                                                      QString path, TagFileWriter writer) {
    // Compares plaintexts inside the queued action, so it sees the result of the write before it.
    // An unchanged file is not touched and keeps its modification time.
    const bool same = co_await ctx->cipher.holdsSamePlaintext(path, json);
    if (same) {
        logLine(QStringLiteral("[TagService] unchanged, skip write: ") + key);
        co_return;
    }
    // No result means the text could not be encrypted. The exception reaches saveChecked, which
    // reports it as locked.
    const std::optional<QString> box = co_await ctx->cipher.encrypt(json);
    if (!box)
        throw TagFileUndecryptable(key);
    const QString text = *box;
    co_await writer(path, text);
}

// Runs actions for one path one after another. Each call leaves its own Completion in the map and
// waits for the one it found there: of three writes A, B and C, B awaits A and C awaits B. Writes
// of different paths do not wait for each other.
QCoro::Task<void> TagService::serializedPerPath(QString path, std::function<QCoro::Task<void>()> action) {
    // No await stands between this look-up and the insert below, so two calls on the same thread
    // cannot pick the same predecessor.
    std::shared_ptr<Completion> previous = m_writeChains.value(path);
    auto mine = std::make_shared<Completion>();
    m_writeChains.insert(path, mine);
    if (previous)
        co_await *previous;
    // Held back until the queue has moved on. Leaving at once would skip complete(), and the
    // writes waiting behind this one would not resume. They do not receive this error; it goes to
    // this call's own caller.
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // Removed only while this call is still the last in line. If a later write has taken the
    // entry, removing it would let the next write start without waiting for that one.
    if (m_writeChains.value(path) == mine)
        m_writeChains.remove(path);
    mine->complete();
    if (failure)
        std::rethrow_exception(failure);
}

// ---- save ---------------------------------------------------------------------------------------

QCoro::Task<void> TagService::save() {
    // Inside a batch the change is only noted, so returning from here does not mean that anything
    // was written; endBatchChecked does the write.
    if (m_batchMode) {
        m_savePending = true;
        co_return;
    }
    co_await saveImpl();
}

// Ignores batch mode and drops the result; failures have been reported by then through
// reportSaveFailure.
QCoro::Task<void> TagService::saveImpl() { co_await saveChecked(); }

// Writes the graph and the styles and returns the kind of failure. nullopt stands for success and
// also for a service without a persister. Standard exceptions end here and become a kind, so
// callers of save() go on to post their events even when the write failed.
QCoro::Task<std::optional<TagSaveFailureKind>> TagService::saveChecked() {
    if (!m_persister) {
        // A graph held only in memory has no files to save.
        warnLine(QStringLiteral("[TagService] _save: no persister set!"));
        co_return std::nullopt;
    }
    if (m_hardLoadFailure) {
        warnLine(QStringLiteral("[TagService] save refused: tag data on disk is unreadable"));
        reportSaveFailure(TagSaveFailureKind::undecryptable);
        co_return TagSaveFailureKind::undecryptable;
    }
    // Both are copied before the first await: unload() may clear the persister member and raise
    // the generation while a write is under way.
    const quint64 generation = m_generation;
    const Persister persister = m_persister;
    std::optional<TagSaveFailureKind> failure;
    try {
        // Both texts are made before the first await and so show the same moment. A change made
        // while the graph is being written belongs to the save that change starts.
        const QString styles = dumpJsonString(m_styles.toJson());
        logLine(QStringLiteral("[TagService] Saving %1 styles, JSON length: %2").arg(m_styles.size()).arg(styles.size()));
        const QString graph = dumpJsonString(m_graph.toJson());
        // One after the other: an exception while writing the graph leaves the styles file
        // unwritten.
        co_await persister(TagFileKeys::graph, graph);
        co_await persister(TagFileKeys::styles, styles);
        logLine(QStringLiteral("[TagService] Save completed successfully"));
        // After a success the same failure counts as new and is shown again if it returns.
        if (current(generation))
            m_reportedFailures.clear();
    } catch (const TagFileUndecryptable &) {
        warnLine(QStringLiteral("[TagService] Save failed: vault locked"));
        // Unreadable data was refused above, so here this exception comes from encryption that
        // gave no result, hence locked and not undecryptable.
        failure = TagSaveFailureKind::locked;
    } catch (const std::exception &e) {
        warnLine(QStringLiteral("[TagService] Save error: ") + errorMessage(e));
        // Includes the StateError of a persister whose vault has been closed. In that case
        // current() below is false and nothing is reported for the vault now open.
        failure = TagSaveFailureKind::io;
    }
    if (failure && current(generation))
        reportSaveFailure(*failure);
    co_return failure;
}

// Tells the user once per kind and folder. Five saves that fail as locked in one vault give a
// single onSaveFailure call, until a successful save or a new load clears the set.
void TagService::reportSaveFailure(TagSaveFailureKind kind) {
    const QString entry = tagSaveFailureKindName(kind) + QLatin1Char('@') + m_vaultFolder.value_or(QString());
    if (m_reportedFailures.contains(entry))
        return;
    m_reportedFailures.insert(entry);
    warnLine(QStringLiteral("[TagService] tag save failed: ") + enumText(kind));
    if (onSaveFailure)
        onSaveFailure(kind);
}

// The batch is a flag, not a counter, so batches do not nest: a second call forgets a pending
// save, and the first endBatch closes the batch. Code that may run inside another batch checks
// m_batchMode first, as adoptReferencedTags does.
void TagService::beginBatch() {
    m_batchMode = true;
    m_savePending = false;
}

QCoro::Task<void> TagService::endBatch() { co_await endBatchChecked(); }

QCoro::Task<std::optional<TagSaveFailureKind>> TagService::endBatchChecked() {
    // Switched off before saving, so changes made while the write is awaited save by themselves
    // again.
    m_batchMode = false;
    if (!m_savePending)
        co_return std::nullopt;
    m_savePending = false;
    co_return co_await saveChecked();
}

// For callers that are not coroutines and cannot await. They go on before the file is written and
// learn of a failure only through reportSaveFailure.
void TagService::startSave() {
    runDetachedTask(save(), QStringLiteral("[TagService] save"));
}

// ---- look-ups -----------------------------------------------------------------------------------

std::optional<TagNode> TagService::getTag(const QString &tagId) const {
    if (const TagNode *n = m_graph.getNode(tagId))
        return *n;
    return std::nullopt;
}

std::optional<QString> TagService::tagName(const QString &tagId) const {
    if (const TagNode *n = m_graph.getNode(tagId))
        return n->name;
    return std::nullopt;
}

QList<TagNode> TagService::allTags() const {
    QList<TagNode> out;
    for (const TagNode *n : m_graph.nodes())
        out.append(*n);
    return out;
}

// Matches the exact spelling and skips tags in the recycle bin; with several live tags of one name
// the first in graph order is taken. resolveOrCreateTagId is the variant that ignores case.
std::optional<QString> TagService::findActiveTagIdByName(const QString &name) const {
    for (const auto &[key, node] : m_graph.allEntries())
        if (node->isLive() && node->name == name)
            return key;
    return std::nullopt;
}

bool TagService::isPurgedTagId(const QString &tagId) const {
    return m_loaded && m_graph.isPurged(tagId);
}

// An unknown tag passes an empty parent and name. Of several parents, only the first is handed to
// the registry.
TagStyle TagService::getStyle(const QString &tagId) const {
    const TagNode *n = m_graph.getNode(tagId);
    std::optional<QString> parent;
    std::optional<QString> name;
    if (n) {
        name = n->name;
        if (!n->parents.isEmpty())
            parent = n->parents.first();
    }
    return m_styles.getStyle(tagId, parent, name);
}

// ---- creation -----------------------------------------------------------------------------------

bool TagService::createTag(const QString &idAndName) {
    TagNode n(idAndName, idAndName);
    n.createdAt = nowMs();
    if (!m_graph.addTag(std::move(n)))
        return false;
    // A graph held only in memory has no files to save.
    if (m_persister)
        startSave();
    if (m_onGraphChanged)
        m_onGraphChanged();
    return true;
}

QString TagService::ensureTagSync(const QString &text) {
    if (auto id = findActiveTagIdByName(text))
        return *id;
    createTag(text);
    return text;
}

// If "Work" exists, asking for "work" returns the id of "Work". With no match, the new tag keeps
// the spelling it was given.
QString TagService::resolveOrCreateTagId(const QString &name) {
    const QString lower = name.toLower();
    for (const auto &[key, node] : m_graph.allEntries())
        if (node->isLive() && node->name.toLower() == lower)
            return key;
    createTag(name);
    return name;
}

QString TagService::resolveNodeIdOrAdopt(const QString &tagId) {
    if (m_graph.hasTag(tagId))
        return tagId;
    return ensureTagSync(tagId);
}

// Keeps the order of the names, drops blank ones and compares after resolving: " a ", "" and "a"
// give a single id.
QStringList TagService::tagIdsForNewNote(const QStringList &names) {
    QStringList ids;
    for (const QString &name : names) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty())
            continue;
        // While no vault is loaded the name itself serves as the id, since a tag created now would
        // be wiped by the load.
        const QString id = m_loaded ? ensureTagSync(trimmed) : trimmed;
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}

// Finds the tag meant by a name in an older note. A live tag of that name comes first, then a
// deleted one the note already carries; only a name unknown to the graph creates a tag.
std::optional<QString> TagService::resolveLegacyTagNameSafe(const QString &name,
                                                              const QSet<QString> &noteStaticIds) {
    if (auto id = findActiveTagIdByName(name))
        return id;
    for (const TagNode *n : m_graph.deletedNodes())
        if (n->name == name && noteStaticIds.contains(n->tagId))
            return n->tagId;
    // The name is taken as an id by a tag not live under that name. It is returned only if the
    // note already carries it; otherwise nullopt keeps the note from being tied to a different or
    // deleted tag.
    if (m_graph.hasTag(name))
        return noteStaticIds.contains(name) ? std::optional<QString>(name) : std::nullopt;
    return ensureTagSync(name);
}

// Creates tags for ids that notes mention but the graph lacks, and returns how many nodes were
// added. Blank, repeated, known and purged ids are skipped, so a tag removed for good does not
// come back this way.
QCoro::Task<int> TagService::adoptReferencedTags(QStringList tagIds) {
    if (!m_loaded)
        co_return 0;
    const qsizetype before = m_graph.nodeCount();
    // A batch opened by the caller is left to the caller; ending it here would write too early and
    // take away its grouping. In an own batch, creating fifty tags leads to one save.
    const bool ownBatch = !m_batchMode;
    if (ownBatch)
        beginBatch();
    // An exception must not skip endBatch, or m_batchMode would stay on and later saves would
    // merely be noted.
    std::exception_ptr failure;
    try {
        QSet<QString> seen;
        for (const QString &raw : tagIds) {
            const QString id = raw.trimmed();
            if (id.isEmpty() || seen.contains(id) || m_graph.isPurged(id) || m_graph.hasTag(id))
                continue;
            seen.insert(id);
            ensureTagSync(id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (ownBatch)
        co_await endBatch();
    if (failure)
        std::rethrow_exception(failure);
    co_return int(m_graph.nodeCount() - before);
}

// ---- changes ------------------------------------------------------------------------------------

QCoro::Task<void> TagService::setStyle(QString tagId, TagStyle style) {
    // The pattern of the changes in this section: edit memory, await the save, then post the
    // event. The event follows a failed save too, because memory has changed either way.
    m_styles.registerStyle(tagId, style);
    logLine(QStringLiteral("[TagService] setStyle: ") + tagId + QStringLiteral(" -> ") + dumpJsonString(style.toJson()));
    logLine(QStringLiteral("[TagService] Total registered styles: %1").arg(m_styles.size()));
    co_await save();
    post(TagUpdateEvent::styleUpdated(tagId));
}

QCoro::Task<void> TagService::saveStyles() {
    co_await save();
}

QCoro::Task<void> TagService::addParent(QString childId, QString parentId) {
    // The graph answers a refused edge with a text and no value means accepted. The exception
    // leaves before the save, so a refusal writes nothing and posts nothing.
    if (const std::optional<QString> refusal = m_graph.addParent(childId, parentId))
        throw StateError(*refusal);
    co_await save();
    post(TagUpdateEvent::tagUpdated(childId));
}

QCoro::Task<void> TagService::removeParent(QString childId, QString parentId) {
    m_graph.removeParent(childId, parentId);
    co_await save();
    post(TagUpdateEvent::tagUpdated(childId));
}

QCoro::Task<void> TagService::restoreParents(QString tagId, QStringList parents) {
    TagNode *n = m_graph.getNode(tagId);
    if (!n)
        co_return;
    // Sets the whole list directly and not through addParent, so the index of children has to be
    // rebuilt by hand before anything looks at the hierarchy.
    n->parents = std::move(parents);
    m_graph.rebuildEffectiveChildrenIndex();
    co_await save();
    post(TagUpdateEvent::tagUpdated(tagId));
}

QCoro::Task<void> TagService::renameTag(QString tagId, QString newName) {
    TagNode *n = m_graph.getNode(tagId);
    if (!n)
        throw StateError(QStringLiteral("Tag not found: ") + tagId);
    // Changes the display name only; the id, and with it the references in notes and styles,
    // stays. renameTagId is the variant that changes the id.
    n->name = newName;
    co_await save();
    post(TagUpdateEvent::tagUpdated(tagId));
}

// An id cannot be changed in place, so the tag is built anew under newName: node, style and
// children first, then the notes, and the old tag is deleted last. The outcome tells how far it
// came; stopping at the notes leaves both tags in the graph.
QCoro::Task<TagIdRenameOutcome> TagService::renameTagId(QString oldId, QString newName, TagIdRenameOptions options) {
    const TagNode *old = m_graph.getNode(oldId);
    if (!old)
        co_return TagIdRenameOutcome::missing;
    if (newName == oldId)
        co_return TagIdRenameOutcome::renamed;
    // A tag in the recycle bin keeps its id: taking it over would bury the renamed tag and
    // its notes in the bin.
    if (const TagNode *held = m_graph.getNode(newName); held && (!held->isLive() || !options.mergeIntoLive)) {
        // A live tag with this id is accepted as the target only with mergeIntoLive; one in the
        // recycle bin is refused with or without it.
        logLine(QStringLiteral("[TagService] rename of %1 refused: the id %2 is taken").arg(oldId, newName));
        co_return TagIdRenameOutcome::nameTaken;
    }
    TagNode fresh(newName, newName, QStringList(old->parents));
    fresh.createdAt = nowMs();
    if (options.carryDetails) {
        fresh.lastUsedAt = old->lastUsedAt;
        fresh.description = old->description;
        fresh.aliases = QStringList(old->aliases);
    }
    // False when merging into an existing tag: that tag keeps its own details and the event below
    // becomes an update. Its style is replaced by that of the old tag in either case.
    const bool created = m_graph.addTag(std::move(fresh));
    m_styles.registerStyle(newName, getStyle(oldId));
    for (const QString &child : m_graph.getChildren(oldId)) {
        // The edge to the old tag goes first, then the child is placed under the new one. A
        // refusal by the graph, for example over a cycle, is logged and the rename continues.
        m_graph.removeParent(child, oldId);
        if (const std::optional<QString> refusal = m_graph.addParent(child, newName))
            warnLine(QStringLiteral("[TagService] rename: %1 not moved under %2: %3").arg(child, newName, *refusal));
    }
    co_await save();
    post(created ? TagUpdateEvent::tagCreated(newName) : TagUpdateEvent::tagUpdated(newName));
    post(TagUpdateEvent::styleUpdated(newName));
    if (renameTagInNotesHook) {
        // A copy, because unload() or another load can clear the member while the call is awaited.
        const auto hook = renameTagInNotesHook;
        const std::optional<int> moved = co_await hook(oldId, newName);
        if (!moved) {
            // Deleting the old tag now would take it off the notes that still carry it.
            warnLine(QStringLiteral("[TagService] rename of %1 stopped: its notes could not be moved to %2")
                         .arg(oldId, newName));
            co_return TagIdRenameOutcome::notesFailed;
        }
    }
    // False when some notes could not let go of the old tag; the new tag then exists beside the
    // old one, which is what oldTagKept tells.
    const bool deleted = co_await deleteTag(oldId);
    co_return deleted ? TagIdRenameOutcome::renamed : TagIdRenameOutcome::oldTagKept;
}

QCoro::Task<TagNode> TagService::createTag(QString name, QString tagId, QStringList parentIds) {
    for (const QString &p : parentIds)
        if (!m_graph.hasTag(p))
            throw StateError(QStringLiteral("Parent tag not found: ") + p);
    TagNode node(tagId, name, parentIds);
    node.createdAt = nowMs();
    // If the graph refuses the node, the function ends without a save or an event and returns the
    // node built here.
    if (!m_graph.addTag(node))
        co_return node;
    // Only a cycle through the new tag refuses it (a cycle stored elsewhere does not):
    // nodes that already named its id as a parent are its children now.
    const OrderedSet below = m_graph.getDescendants(tagId);
    for (const QString &p : parentIds) {
        // Example: b is stored with parent a while a does not exist. Creating a with parent b
        // makes b a descendant of a, so b is in below and the tag is refused with the path a, b,
        // a.
        if (p != tagId && !below.contains(p))
            continue;
        QStringList path = m_graph.findPath(tagId, p).value_or(QStringList{tagId, p});
        path.append(tagId);
        // Takes the new node out again before throwing, so a refused creation leaves no tag behind
        // and nothing to save.
        m_graph.removeTag(tagId);
        throw StateError(QStringLiteral("Creating tag would cause cycle: [") + path.join(QStringLiteral(", ")) +
                         QLatin1Char(']'));
    }
    co_await save();
    post(TagUpdateEvent::tagCreated(tagId));
    co_return node;
}

QCoro::Task<TagAddOutcome> TagService::addTagFromText(QString text, std::optional<QString> parentId) {
    if (findActiveTagIdByName(text) || m_graph.hasTag(text))
        co_return TagAddOutcome::alreadyExists;
    TagNode node(text, text, parentId ? QStringList{*parentId} : QStringList());
    node.createdAt = nowMs();
    m_graph.addTag(std::move(node));
    co_await save();
    post(TagUpdateEvent::tagCreated(text));
    co_return TagAddOutcome::added;
}

// Takes the tag off the notes first and then moves it to the recycle bin. False means some notes
// failed and force was not set: the tag stays live, while notes already changed stay changed.
QCoro::Task<bool> TagService::deleteTag(QString tagId, bool force) {
    logLine(QStringLiteral("[TagService] deleteTag (soft) called for: %1 (force=%2); %3 live tags, %4 styles")
                .arg(tagId, force ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(m_graph.nodes().size())
                .arg(m_styles.size()));
    if (removeTagFromNotesHook) {
        const auto hook = removeTagFromNotesHook;
        const TagRemovalResult result = co_await hook(tagId);
        logLine(QStringLiteral("[TagService] Removed tag from %1 notes, %2 failed")
                    .arg(result.removedCount)
                    .arg(result.failedCount));
        if (result.failedCount > 0 && !force) {
            warnLine(QStringLiteral("[TagService] Aborting delete due to %1 failed notes").arg(result.failedCount));
            co_return false;
        }
    }
    // A soft delete leaves the style in place for restoreTag; permanentlyDeleteTag and
    // emptyRecycleBin are what remove it.
    m_graph.softDeleteTag(tagId);
    co_await save();
    post(TagUpdateEvent::tagDeleted(tagId));
    logLine(QStringLiteral("[TagService] deleteTag completed for: ") + tagId);
    co_return true;
}

QCoro::Task<void> TagService::restoreTag(QString tagId) {
    m_graph.restoreTag(tagId);
    co_await save();
    post(TagUpdateEvent::tagCreated(tagId));
}

QCoro::Task<void> TagService::permanentlyDeleteTag(QString tagId) {
    m_graph.permanentlyDeleteTag(tagId);
    m_styles.remove(tagId);
    co_await save();
    post(TagUpdateEvent::tagDeleted(tagId));
}

QCoro::Task<void> TagService::emptyRecycleBin() {
    // The ids are copied before the bin is emptied, since they are needed to remove styles, name
    // the tags in events and give the count in the log.
    const QStringList ids = m_graph.deletedTagIds().values();
    for (const QString &id : ids) {
        m_styles.remove(id);
        // Queued, not delivered here: no await comes before the bin is emptied, so listeners see
        // the graph without these tags.
        post(TagUpdateEvent::tagDeleted(id));
    }
    m_graph.emptyRecycleBin();
    co_await save();
    logLine(QStringLiteral("[TagService] emptyRecycleBin completed, removed %1 tags").arg(ids.size()));
}

// Lets details be stored for an id the graph does not know by creating a node with the id as its
// name. The reference points into the graph, so callers use it before their first await.
TagNode &TagService::nodeForEdit(const QString &tagId) {
    if (TagNode *n = m_graph.getNode(tagId))
        return *n;
    TagNode fresh(tagId, tagId);
    fresh.createdAt = nowMs();
    m_graph.addTag(std::move(fresh));
    return *m_graph.getNode(tagId);
}

QCoro::Task<void> TagService::updateTagDescription(QString tagId, std::optional<QString> description) {
    const TagNode &n = nodeForEdit(tagId);
    TagNode::Changes c;
    c.description = description;
    // An empty optional alone would not tell "leave the description" from "remove it", so removal
    // has a flag of its own.
    c.clearDescription = !description.has_value();
    m_graph.updateNode(tagId, n.copyWith(c));
    co_await save();
    post(TagUpdateEvent::tagUpdated(tagId));
}

QCoro::Task<void> TagService::updateTagAliases(QString tagId, QStringList aliases) {
    const TagNode &n = nodeForEdit(tagId);
    TagNode::Changes c;
    c.aliases = aliases;
    m_graph.updateNode(tagId, n.copyWith(c));
    co_await save();
    post(TagUpdateEvent::tagUpdated(tagId));
}

QCoro::Task<void> TagService::markTagUsed(QString tagId) {
    const TagNode *n = m_graph.getNode(tagId);
    if (!n)
        co_return;
    TagNode::Changes c;
    // Stored in the graph and read by getRecentlyUsedTags. Unlike the other edits, this one posts
    // no event.
    c.lastUsedAt = nowMs();
    m_graph.updateNode(tagId, n->copyWith(c));
    co_await save();
}

QCoro::Task<void> TagService::blockInferredEdge(QString childId, QString parentId) {
    m_graph.blockEdge(childId, parentId);
    co_await save();
    // The block is kept in the graph file and the inference results in their own cache, so both
    // are written before the event goes out.
    co_await saveInferenceCache();
    post(TagUpdateEvent::tagUpdated(childId));
}

QCoro::Task<void> TagService::confirmInferredEdge(QString childId, QString parentId) {
    if (const std::optional<QString> refusal = m_graph.confirmInferredEdge(childId, parentId))
        throw StateError(*refusal);
    co_await save();
    co_await saveInferenceCache();
    post(TagUpdateEvent::tagUpdated(childId));
}

void TagService::notifyTagsChanged(const TagsChangedEvent &event) {
    post([this, event] { emit onTagsChanged(event); });
    post(TagUpdateEvent::tagUpdated(event.noteId));
}

QStringList TagService::getParents(const QString &tagId) const {
    const TagNode *n = m_graph.getNode(tagId);
    return n ? n->parents : QStringList();
}

QList<TagNode> TagService::getDeletedTags() const {
    QList<TagNode> out;
    for (const TagNode *n : m_graph.deletedNodes())
        out.append(*n);
    return out;
}

// Equal counts keep their stored order: with a=2, b=5, c=2 and n=2 the result is b, a. An n of
// zero or less gives an empty list.
QStringList TagService::getHotTags(int n) const {
    QList<std::pair<QString, qint64>> ranked;
    for (const auto &[id, count] : m_usageCounts)
        ranked.append({id, count});
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList out;
    for (qsizetype i = 0; i < ranked.size() && i < n; ++i)
        out.append(ranked[i].first);
    return out;
}

QList<TagNode> TagService::getRecentlyUsedTags() const {
    QList<TagNode> used;
    // Tags without a time are left out, which also lets the comparison below read lastUsedAt
    // without checking it.
    for (const TagNode *n : m_graph.nodes())
        if (n->lastUsedAt)
            used.append(*n);
    std::stable_sort(used.begin(), used.end(),
                     [](const TagNode &a, const TagNode &b) { return *a.lastUsedAt > *b.lastUsedAt; });
    return used.mid(0, 10);
}

// Counts appearances: the lists {a, b} and {a} give a=2 and b=1. An id repeated within one list
// counts each time.
OrderedMap<int> TagService::getTagNoteCounts(const QList<QStringList> &noteTagIds) {
    OrderedMap<int> counts;
    for (const QStringList &ids : noteTagIds)
        for (const QString &id : ids)
            counts[id] += 1;
    return counts;
}

// Reads a hexadecimal colour: "#1a2b3c" has six digits, gains FF in front and becomes 0xFF1A2B3C,
// while eight digits are taken as they are. Empty text, other characters or a value beyond 32 bits
// give the fixed fallback.
quint32 TagService::parseHex(const QString &text) {
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    digits = digits.toUpper();
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    if (!ok || digits.isEmpty() || value > 0xFFFFFFFFULL)
        return 0xFF9E9E9Eu;
    return quint32(value);
}

// ---- usage, suggestions, inference --------------------------------------------------------------

QCoro::Task<void> TagService::processSuggestion(QString noteId, TagSuggestion suggestion) {
    cleanExpiredRejections();
    if (const OrderedMap<qint64> *rejected = m_rejections.find(noteId))
        if (const qint64 *at = rejected->find(suggestion.tagId); at && nowMs() - *at < kRejectionCooldownMs) {
            // A rejection holds for this note and this tag only, so the same tag can still be
            // suggested for another note.
            logLine(QStringLiteral("[Tags] Suggestion ") + suggestion.tagId + QStringLiteral(" in rejection cooldown"));
            co_return;
        }
    QList<TagSuggestion> &list = m_suggestions[noteId];
    for (TagSuggestion &held : list) {
        if (held.tagId != suggestion.tagId)
            continue;
        if (held.state == TagSuggestionState::proposed) {
            // A proposal still waiting for a decision just takes the new confidence; this path
            // neither saves nor emits suggestionsChanged.
            held.confidence = suggestion.confidence;
            co_return;
        }
        held.state = TagSuggestionState::superseded;
        held.supersededBy = suggestion.tagId;
        break;
    }
    list.append(suggestion);
    // Written in the background, so the signal below reaches listeners without waiting for the
    // disk.
    runDetachedTask(writeSuggestions(), QStringLiteral("[TagService] suggestions save"));
    emit suggestionsChanged();
}

QCoro::Task<void> TagService::rejectSuggestion(QString noteId, QString tagId) {
    QList<TagSuggestion> *list = m_suggestions.find(noteId);
    if (!list)
        co_return;
    const auto held = std::find_if(list->begin(), list->end(), [&](const TagSuggestion &s) { return s.tagId == tagId; });
    if (held == list->end())
        co_return;
    const qint64 now = nowMs();
    held->state = TagSuggestionState::rejected;
    held->decidedAt = now;
    // Kept apart from the suggestion's own state because processSuggestion looks here for the
    // cooldown. The same time goes into both places.
    m_rejections[noteId].insert(tagId, now);
    runDetachedTask(writeSuggestions(), QStringLiteral("[TagService] suggestions save"));
    emit suggestionsChanged();
    post(TagUpdateEvent::suggestionDismissed(tagId));
}

QList<TagSuggestion> TagService::getPendingSuggestions(const QString &noteId) const {
    QList<TagSuggestion> out;
    if (const QList<TagSuggestion> *list = m_suggestions.find(noteId))
        for (const TagSuggestion &s : *list)
            if (s.state == TagSuggestionState::proposed)
                out.append(s);
    std::stable_sort(out.begin(), out.end(),
                     [](const TagSuggestion &a, const TagSuggestion &b) { return a.confidence > b.confidence; });
    return out;
}

// An unknown note gives nullopt, but a known note without this tag throws StateError.
// findSuggestionSafe gives nullopt in both cases.
std::optional<TagSuggestion> TagService::findSuggestion(const QString &noteId, const QString &tagId) const {
    const QList<TagSuggestion> *list = m_suggestions.find(noteId);
    if (!list)
        return std::nullopt;
    for (const TagSuggestion &s : *list)
        if (s.tagId == tagId)
            return s;
    throw StateError(QStringLiteral("Not found"));
}

std::optional<TagSuggestion> TagService::findSuggestionSafe(const QString &noteId, const QString &tagId) const {
    if (const QList<TagSuggestion> *list = m_suggestions.find(noteId))
        for (const TagSuggestion &s : *list)
            if (s.tagId == tagId)
                return s;
    return std::nullopt;
}

QCoro::Task<void> TagService::recordTagUsage(QString tagId) {
    if (tagId.isEmpty())
        co_return;
    m_usageCounts[tagId] += 1;
    // Moves the tag to the front: using b with a, b, c gives b, a, c. The loop below then cuts the
    // oldest entries beyond kMaxRecentTags.
    m_recentTags.removeAll(tagId);
    m_recentTags.prepend(tagId);
    while (m_recentTags.size() > kMaxRecentTags)
        m_recentTags.removeLast();
    // Counting has happened by now, so usage is tracked in memory even when there is no file to
    // write.
    if (!m_persister)
        co_return;
    Json doc = Json::object();
    Json counts = Json::object();
    for (const auto &[id, n] : m_usageCounts)
        tagjson::appendNew(counts, id, n);
    doc["counts"] = std::move(counts);
    doc["recent"] = toJsonArray(m_recentTags);
    try {
        const QString json = dumpJsonString(doc);
        co_await m_persister(TagFileKeys::usage, json);
    } catch (const std::exception &e) {
        // A failure to store statistics is only logged; it does not go through reportSaveFailure
        // and the user is not told.
        warnLine(QStringLiteral("[TagService] Save usage stats error: ") + errorMessage(e));
    }
}

// Writes one document with two members, "suggestions" with a list per note and "rejections" with a
// time per tag under each note. loadSuggestions expects this same layout.
QCoro::Task<void> TagService::writeSuggestions() {
    if (!m_persister)
        co_return;
    Json doc = Json::object();
    Json all = Json::object();
    for (const auto &[noteId, list] : m_suggestions) {
        Json arr = Json::array();
        for (const TagSuggestion &s : list)
            arr.push_back(s.toJson());
        tagjson::appendNew(all, noteId, std::move(arr));
    }
    doc["suggestions"] = std::move(all);
    Json rej = Json::object();
    for (const auto &[noteId, tags] : m_rejections) {
        Json per = Json::object();
        for (const auto &[tagId, ms] : tags)
            tagjson::appendNew(per, tagId, ms);
        tagjson::appendNew(rej, noteId, std::move(per));
    }
    doc["rejections"] = std::move(rej);
    try {
        const QString json = dumpJsonString(doc);
        co_await m_persister(TagFileKeys::suggestions, json);
    } catch (const std::exception &e) {
        warnLine(QStringLiteral("[TagService] Save suggestions error: ") + errorMessage(e));
    }
}

// Returns nullopt when there is no reader, when reading fails and when another load took over
// meanwhile. Callers then keep what they have, and can apply a result without a generation check
// of their own.
QCoro::Task<std::optional<Json>> TagService::readCacheObject(QString key) {
    if (!m_reader)
        co_return std::nullopt;
    const quint64 generation = m_generation;
    std::optional<Json> doc;
    try {
        doc = co_await readTagCacheObject(m_reader, key);
    } catch (const std::exception &e) {
        warnLine(QStringLiteral("[TagService] Load ") + key + QStringLiteral(" error: ") + errorMessage(e));
        co_return std::nullopt;
    }
    if (!current(generation))
        co_return std::nullopt;
    co_return doc;
}

// Turns an exception from reading a damaged cache into a log line, so the load goes on without
// that cache.
void TagService::applyCacheObject(const QString &key, const std::function<void()> &apply) {
    try {
        apply();
    } catch (const std::exception &e) {
        warnLine(QStringLiteral("[TagService] Load ") + key + QStringLiteral(" error: ") + errorMessage(e));
    }
}

QCoro::Task<void> TagService::loadUsageStats() {
    const std::optional<Json> doc = co_await readCacheObject(TagFileKeys::usage);
    if (!doc)
        co_return;
    applyCacheObject(TagFileKeys::usage, [&] {
        OrderedMap<qint64> counts;
        QStringList recent;
        // A missing or null member counts as empty, while one of the wrong type throws. The
        // members are assigned at the very end, so one bad count such as 3.5 discards the recent
        // list too.
        if (doc->contains("counts") && !doc->at("counts").is_null()) {
            const Json &c = doc->at("counts");
            if (!c.is_object())
                throw FormatError(QStringLiteral("\"counts\" is not an object"));
            for (auto it = c.begin(); it != c.end(); ++it) {
                if (!it.value().is_number_integer())
                    throw FormatError(QStringLiteral("a usage count is not an integer"));
                counts.insert(fromStd(it.key()), it.value().get<qint64>());
            }
        }
        if (doc->contains("recent") && !doc->at("recent").is_null()) {
            const Json &r = doc->at("recent");
            if (!r.is_array())
                throw FormatError(QStringLiteral("\"recent\" is not a list"));
            for (const Json &e : r) {
                if (!e.is_string())
                    throw FormatError(QStringLiteral("a recent tag is not a text"));
                recent.append(fromStd(e.get<std::string>()));
            }
        }
        m_usageCounts = std::move(counts);
        m_recentTags = std::move(recent);
        logLine(QStringLiteral("[TagService] Loaded usage stats: %1 counts, %2 recent")
                    .arg(m_usageCounts.size())
                    .arg(m_recentTags.size()));
    });
}

QCoro::Task<void> TagService::loadSuggestions() {
    const std::optional<Json> doc = co_await readCacheObject(TagFileKeys::suggestions);
    if (!doc)
        co_return;
    applyCacheObject(TagFileKeys::suggestions, [&] {
        // One time for the whole document, handed to fromJson with each entry.
        const qint64 now = nowMs();
        // Read whole into new maps: a damaged entry leaves the service's maps as they were.
        OrderedMap<QList<TagSuggestion>> suggestions;
        OrderedMap<OrderedMap<qint64>> rejections;
        if (doc->contains("suggestions") && !doc->at("suggestions").is_null()) {
            const Json &all = doc->at("suggestions");
            if (!all.is_object())
                throw FormatError(QStringLiteral("\"suggestions\" is not an object"));
            for (auto it = all.begin(); it != all.end(); ++it) {
                if (!it.value().is_array())
                    throw FormatError(QStringLiteral("suggestions of a note are not a list"));
                QList<TagSuggestion> list;
                // Entries that are not objects are skipped one by one, whereas a note whose value
                // is not a list rejects the whole document.
                for (const Json &e : it.value())
                    if (e.is_object())
                        list.append(TagSuggestion::fromJson(e, now));
                suggestions.insert(fromStd(it.key()), list);
            }
        }
        if (doc->contains("rejections") && !doc->at("rejections").is_null()) {
            const Json &all = doc->at("rejections");
            if (!all.is_object())
                throw FormatError(QStringLiteral("\"rejections\" is not an object"));
            for (auto it = all.begin(); it != all.end(); ++it) {
                if (!it.value().is_object())
                    throw FormatError(QStringLiteral("rejections of a note are not an object"));
                OrderedMap<qint64> per;
                for (auto t = it.value().begin(); t != it.value().end(); ++t) {
                    if (!t.value().is_number_integer())
                        throw FormatError(QStringLiteral("a rejection time is not an integer"));
                    per.insert(fromStd(t.key()), t.value().get<qint64>());
                }
                rejections.insert(fromStd(it.key()), per);
            }
        }
        m_suggestions = std::move(suggestions);
        m_rejections = std::move(rejections);
        // Rejections may have run out while the vault was closed. The removal happens in memory
        // and reaches the file with the next writeSuggestions.
        cleanExpiredRejections();
        logLine(QStringLiteral("[TagService] Loaded suggestions for %1 notes").arg(m_suggestions.size()));
    });
}

void TagService::cleanExpiredRejections() {
    // With a cooldown of 100 and a time of 500 the cutoff is 400: a rejection from 399 is removed
    // and one from 400 is kept.
    const qint64 cutoff = nowMs() - kRejectionCooldownMs;
    int removed = 0;
    for (auto &[noteId, tags] : m_rejections) {
        Q_UNUSED(noteId);
        removed += tags.removeIf([&](const QString &, qint64 ms) { return ms < cutoff; });
    }
    // Notes left without rejections are dropped as well, or empty entries would gather in the map
    // and in the file.
    m_rejections.removeIf([](const QString &, const OrderedMap<qint64> &tags) { return tags.isEmpty(); });
    if (removed > 0)
        logLine(QStringLiteral("[TagService] Cleaned %1 expired rejections").arg(removed));
}

QCoro::Task<void> TagService::loadInferenceCache() {
    const std::optional<Json> doc = co_await readCacheObject(TagFileKeys::inferenceCache);
    if (!doc)
        co_return;
    applyCacheObject(TagFileKeys::inferenceCache, [&] {
        // Imports into the graph already loaded, which is why loadForVault calls this after
        // loadSynced.
        m_graph.importInferenceCache(*doc);
        logLine(QStringLiteral("[TagService] Loaded inference cache (totalNotes=%1)").arg(m_graph.totalNotes));
    });
}

// Counts are rebuilt from the given notes first, as the inference is computed from them. Graph and
// cache are then saved in the background, so the caller gets the new hierarchy in memory before
// either file is written.
void TagService::inferHierarchyFromNotes(const OrderedMap<QSet<QString>> &noteTags) {
    m_graph.rebuildCounts(noteTags);
    m_graph.recomputeInference();
    startSave();
    runDetachedTask(saveInferenceCache(), QStringLiteral("[TagService] inference cache save"));
}

// Does not look at batch mode, so it writes even inside a batch. After a hard failure
// persistTagFile refuses, and that ends as a log line here.
QCoro::Task<void> TagService::saveInferenceCache() {
    if (!m_persister)
        co_return;
    try {
        const QString json = dumpJsonString(m_graph.exportInferenceCache());
        co_await m_persister(TagFileKeys::inferenceCache, json);
    } catch (const std::exception &e) {
        warnLine(QStringLiteral("[TagService] Save inference cache error: ") + errorMessage(e));
    }
}

} // namespace zd
