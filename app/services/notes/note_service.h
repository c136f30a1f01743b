#pragma once
// The one service through which notes' stored documents are read and saved. Reads go
// through a short-lived cache next to a record of what each note file holds; saves are
// debounced per note, serialised by a per-note write lock, skipped when nothing changed,
// and flushed on demand. In a child window the main window reads and writes for it.
#include "core/tags/handed_tags.h"
#include "models/note/shared_json.h"
#include "models/note/note_document.h"
#include "models/note/note_entry.h"
#include "services/notes/completion.h"
#include "services/notes/decoration_pin_provenance.h"
#include "services/notes/reemit_probes.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class TagService;

enum class PrimaryJsonWriteOrigin { userEdit, reloadReemit, externalInject, migration };

struct PrimaryJsonPending {
    QString noteId;
    std::shared_ptr<NoteEntry> entry;
    SharedJson doc;
    PrimaryJsonWriteOrigin origin = PrimaryJsonWriteOrigin::userEdit;
    std::optional<qint64> expectedDiskGen;
    // The folder of the store (vault) open when the save was made; a save is only ever
    // written into that store.
    QString storeRoot;
    // The tags the note service was handed when the save was made; the save is written with
    // them, also once the vault's session is gone.
    QPointer<TagService> tags;
};

struct PrimaryJsonDiskState {
    QString canonHash; // empty while only writtenDocument is known
    // The document this service wrote last; its canonical hash is taken when first needed.
    std::optional<SharedJson> writtenDocument;
    std::optional<SharedJson> metaExtras;
    QHash<QString, qint64> tagCreatedAt;
    std::optional<SharedJson> topLevelExtras;
    qint64 updatedAt = 0;
};

// How a child window reaches the main window, and the main window its child windows.
class WindowChannel {
public:
    virtual ~WindowChannel() = default;
    // Asks the main window; none when it gave no answer.
    virtual QCoro::Task<std::optional<SharedJson>> requestMain(QString method, SharedJson args) = 0;
    virtual QCoro::Task<QList<qint64>> childWindowIds() = 0;
    virtual QCoro::Task<void> requestChild(qint64 windowId, QString method, SharedJson args) = 0;
};

class NoteService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultDebounceMs = 800;
    static constexpr qint64 kPrimaryJsonMaxWaitMs = 30'000;
    static constexpr qint64 kMinGapMs = 2'000;
    static constexpr qint64 kLockWatchdogMs = 5'000;
    // A save that failed is tried again this long after, until it is written.
    static constexpr qint64 kFailedSaveRetryMs = 5'000;
    static constexpr qint64 kChildFlushTimeoutMs = 2'000;
    static constexpr qint64 kCacheTtlMs = 5'000;
    // Documents of this many blocks or more are copied for their save on a worker.
    static constexpr std::size_t kBackgroundCopyBlocks = 2'000;

    static NoteService &instance();
    explicit NoteService(Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~NoteService() override;

    // ---- the tags ----
    // The open vault's tags, handed on by its session while it is open. What writes a note's
    // tags (a stored document, the index's tags, the legacy text) raises StateError without
    // them rather than writing the note with its tags missing.
    HandedTags &handedTags() { return m_handedTags; }

    // ---- the stored document ----
    SharedJson buildV2PrimaryJson(const SharedJson &doc, const NoteEntry &entry, const QString &noteId,
                                  const PrimaryJsonBuildOptions &options = {}) const;
    static QString canonHashOf(const SharedJson &document);
    static QHash<QString, qint64> parseTagCreatedAt(const SharedJson &document);

    // ---- reading and the cache ----
    QCoro::Task<std::optional<SharedJson>> tryReadPrimaryJson(QString noteId, std::optional<QString> npPassword = std::nullopt);
    // The same read with its failure (a file that does not decrypt, a read error) raised.
    QCoro::Task<std::optional<SharedJson>> readPrimaryJson(QString noteId, std::optional<QString> npPassword = std::nullopt);
    bool refreshPrimaryJsonCacheTtl(const QString &noteId);
    void eagerCachePendingPrimaryJson(const QString &noteId);
    void clearPrimaryJsonCache(const QString &noteId);
    void clearAllPrimaryJsonCache();
    void onExternalEncPrimaryJsonWrite(const QString &noteId);
    bool primaryJsonExists(const QString &noteId) const;
    qint64 diskGenOf(const QString &noteId) const { return m_diskGenerations.value(noteId, 0); }
    // The note file was replaced from outside: a new disk generation, cache and state dropped.
    void recordOutsideReplacement(const QString &noteId);
    void recordDiskState(const QString &noteId, const SharedJson &document, bool writtenHere = false);
    void recordDiskStateSmart(const QString &noteId, const SharedJson &document);
    std::optional<PrimaryJsonDiskState> diskState(const QString &noteId) const;
    // The update time of the document the note's file holds, as last read or written here;
    // unlike diskState() it takes no hash of the document.
    std::optional<qint64> diskUpdatedAt(const QString &noteId) const {
        const auto it = m_diskStates.constFind(noteId);
        return it == m_diskStates.constEnd() ? std::nullopt : std::optional<qint64>(it->updatedAt);
    }
    // The update time of the stored document being written now (chosen, not yet on disk);
    // none while no write of the note runs.
    std::optional<qint64> writingUpdatedAt(const QString &noteId) const {
        const auto it = m_writingUpdatedAt.constFind(noteId);
        return it == m_writingUpdatedAt.constEnd() ? std::nullopt : std::optional<qint64>(*it);
    }
    bool isProtectedCacheId(const QString &noteId) const { return m_protectedCacheIds.contains(noteId); }

    // ---- the save pipeline ----
    void savePrimaryJsonDebounced(const QString &noteId, std::shared_ptr<NoteEntry> entry, const SharedJson &doc,
                                  std::optional<qint64> expectedDiskGen = std::nullopt,
                                  std::optional<qint64> debounceMs = std::nullopt,
                                  PrimaryJsonWriteOrigin origin = PrimaryJsonWriteOrigin::userEdit);
    // True from the save until its write finished (also while a flush is writing it).
    bool hasPendingPrimaryJson(const QString &noteId) const {
        return m_pendingSaves.contains(noteId) || m_flushingSaves.contains(noteId);
    }
    // The notes with a stored-document save not written yet (pending or being flushed).
    QStringList pendingPrimaryJsonIds() const {
        QStringList ids = m_pendingSaves.keys();
        for (auto it = m_flushingSaves.cbegin(); it != m_flushingSaves.cend(); ++it)
            if (!ids.contains(it.key()))
                ids.append(it.key());
        return ids;
    }
    QCoro::Task<void> flushPrimaryJson(QString noteId);
    // Runs `body` under the note's write lock, the one every save of the note takes (not
    // re-entrant: the body must not save the note through this service).
    QCoro::Task<void> runUnderNoteWriteLock(QString noteId, std::function<QCoro::Task<void>()> body);
    // Whether the note's file holds the document `doc` handed to a save (the very value, not
    // an equal one): a flush wrote it, or found the file holding it already.
    bool primaryJsonHolds(const QString &noteId, const SharedJson &doc) const {
        const auto it = m_storedFrom.constFind(noteId);
        return it != m_storedFrom.constEnd() && it->sameValue(doc);
    }
    QCoro::Task<void> flushAllPrimaryJson(bool deferStale = false);
    QCoro::Task<void> flushAllPrimaryJsonBarrier(bool deferStale = false);
    // Raises what the store raises.
    QCoro::Task<bool> writePrimaryJsonSilent(SharedJson doc, std::shared_ptr<NoteEntry> entry, QString noteId,
                                             bool deferIndexSave = false);
    // The same write, made only when the note's stored document is still `readDocument` once
    // the note's write lock is held: a write that waited for the lock while another save
    // landed would put older content back. False when nothing was written (the document
    // changed meanwhile, or held this already). Raises what the store raises.
    QCoro::Task<bool> writePrimaryJsonSilentIfStored(SharedJson doc, std::shared_ptr<NoteEntry> entry, QString noteId,
                                                     SharedJson readDocument, std::optional<QString> npPassword = std::nullopt);
    void cleanupDebounceState(const QString &noteId);
    void clearAllDebounceMetadata();
    bool isChildWindow() const;

    // ---- outside swaps of note files and stale pending saves ----
    // The editor loaded the note (from this document, or from something else: none). Returns
    // the disk generation the editor passes with its saves.
    qint64 onEditorDocLoaded(const QString &noteId, const std::optional<SharedJson> &loadedPrimaryJson);
    // An editor left the note. `loadsAtClose` is editorLoadCount() when it left: an editor
    // that loaded the note since then keeps what the service knows of its open version.
    void onEditorClosed(const QString &noteId, std::optional<qint64> loadsAtClose = std::nullopt);
    // How many times an editor has loaded the note.
    qint64 editorLoadCount(const QString &noteId) const { return m_editorLoads.value(noteId); }
    // The note file was replaced from outside (sync, a direct rewrite); `previousBytes` is the
    // file as it was before, none when unreadable. Completes after the reconciliation.
    QCoro::Task<void> handleExternalNoteSwap(QString noteId, std::optional<QByteArray> previousBytes);
    // Resolves the note's pending save when it is stale: merged into the new file, saved as a
    // conflict copy, or reported lost.
    QCoro::Task<void> reconcileStalePending(QString noteId);
    void resetSwapReconcileState();
    bool isOpenInEditor(const QString &noteId) const { return m_openEditorNoteIds.contains(noteId); }
    // The canonical hash of the version the open editor is based on.
    std::optional<QString> lineageHash(const QString &noteId);
    bool hasLineageBase(const QString &noteId) const { return m_lineageBaseBytes.contains(noteId); }

    // ---- the legacy text form ----
    QString serialize(const NoteMeta &meta, const QString &body) const;
    std::unique_ptr<NoteEntry> parseNote(const QString &file, const QString &text) const;
    NoteTags migrateFromV1Tags(const QStringList &names, qint64 createdAtMs) const;
    quint64 computeFingerprint(const NoteEntry &entry) const;
    // The text a Markdown note's file gets for its body, given what the file holds now: the
    // body, under a header made from the meta when the file has one.
    QString markdownFileText(const NoteEntry &entry, const QString &onDisk) const;
    // Writes the note's metadata into the index; false for a masked entry. A note kept as
    // Markdown text (its file does not end in ".md.enc") whose body was edited gets its body
    // written to its file first (keeping a front-matter header the file has).
    QCoro::Task<bool> saveNote(std::shared_ptr<NoteEntry> entry, bool force = false);

    // ---- hooks set by the home page and neighbouring services ----
    std::function<void(const QString &noteId)> onPrimaryJsonWritten;
    std::function<void(const QString &noteId, qint64 updatedMs)> onNoteIndexStamped;
    // A pending save displaced by one of another disk generation, or stale at flush time.
    std::function<void(const PrimaryJsonPending &pending, const QString &reason)> onDisplacedPending;
    // Saves a stale pending save as a conflict copy; true when it was kept.
    std::function<QCoro::Task<bool>(PrimaryJsonPending pending, QString reason)> stalePendingArtifact;
    // Saves a stale edit's full document as a conflict copy; true when it was kept.
    std::function<QCoro::Task<bool>(QString noteId, SharedJson document, QString reason)> onStalePendingArtifact;
    // Tells the user an unsaved edit could not be preserved.
    std::function<void(const QString &noteId, const QString &reason)> onStalePendingLost;
    std::function<bool(const QString &noteId)> isNoteOpenInEditor;
    std::function<void()> onUserEdit;
    std::function<void(const QString &noteId)> derivedUpdateNote;
    // Reads the "primaryJsonEnabled" setting; raising counts as enabled.
    std::function<QCoro::Task<bool>()> primaryJsonEnabledReader;
    void setWindowChannel(WindowChannel *channel) { m_channel = channel; }

    // ---- diagnostics riding along with reads and writes (they change nothing written) ----
    // The editor arms a probe when it reloads a note; the next non-silent save reports.
    ReemitProbes &reemitProbes() { return m_reemitProbes; }
    DecorationPinProvenance &decorationPins() { return m_decorationPins; }
    // The origin's name, "+silent" for a silent write and "+childwin" in a child window.
    static QString writerTag(PrimaryJsonWriteOrigin origin, bool silent, bool childWindow);

    // True from a debounced or flushed save that failed until the next one that succeeds.
    bool savesFailing() const { return m_savesFailing; }
    // The error of the failure that began the failing saves; empty while saves succeed.
    const QString &saveFailure() const { return m_saveFailure; }

signals:
    // Saves began failing (`error` is the first failure's text) or succeed again; emitted
    // once per change, not per failed save.
    void saveFailureChanged(bool failing, const QString &error);

private:
    struct FlushOptions {
        bool bypassMinGap = false;
        bool deferStale = false;
        std::optional<bool> primaryJsonEnabledOverride;
    };

    bool keepStrongerPending(const QString &noteId, PrimaryJsonWriteOrigin incoming) const;
    void guardSlotDisplacement(const QString &noteId, const PrimaryJsonPending &incoming);
    QCoro::Task<void> flushPendingSave(QString noteId, FlushOptions options);
    QCoro::Task<bool> withNoteWriteLock(QString noteId, std::function<QCoro::Task<bool>()> body);
    QCoro::Task<bool> writeSilentIfStoredLocked(SharedJson doc, std::shared_ptr<NoteEntry> entry, QString noteId,
                                                SharedJson readDocument, std::optional<QString> npPassword);
    QCoro::Task<bool> flushPrimaryJsonLocked(QString noteId, FlushOptions options);
    // True while a save made in another vault than the open one waits for its vault.
    bool holdsSaveOfAnotherVault() const;
    // `madeWith`: the tags of the pending save written (none: the handed ones).
    QCoro::Task<bool> writePrimaryJsonNow(SharedJson doc, std::shared_ptr<NoteEntry> entry, QString noteId,
                                          PrimaryJsonWriteOrigin origin, bool silent, bool deferIndexSave,
                                          std::optional<bool> advanceLineage = std::nullopt,
                                          QPointer<TagService> madeWith = {});
    QCoro::Task<bool> resolveStalePending(PrimaryJsonPending pending);
    QCoro::Task<std::optional<SharedJson>> mergeStalePendingWithDisk(PrimaryJsonPending pending, QByteArray baseBytes);
    QCoro::Task<bool> writeReconciledMerge(QString noteId, SharedJson merged);
    QCoro::Task<bool> emitStalePendingArtifact(PrimaryJsonPending pending, QString reason);
    void reportStalePendingLoss(const QString &noteId, const QString &reason);
    static QCoro::Task<void> resolveDisplacedStalePending(NoteService *self, PrimaryJsonPending pending,
                                                          std::weak_ptr<bool> alive);
    QCoro::Task<bool> readPrimaryJsonEnabled();
    QCoro::Task<void> flushDeferredIndexSave();
    void trackInflight(QCoro::Task<void> &&task);
    static QCoro::Task<void> runTracked(NoteService *self, CompletionPtr done, QCoro::Task<void> task,
                                        std::weak_ptr<bool> alive);
    static QCoro::Task<void> runFlush(NoteService *self, QString id, FlushOptions options, CompletionPtr done);
    static QCoro::Task<void> askChildToFlush(WindowChannel *channel, qint64 id, CompletionPtr done, Clock *clock,
                                             Clock::TimerId timeout, std::weak_ptr<bool> alive);
    // The hash of the document's text `docText` with the metadata the document leaves out.
    QString contentHash(const QByteArray &docText, const NoteMeta &meta) const;
    PrimaryJsonBuildOptions buildOptionsFor(const NoteMeta &meta, const QString &noteId, bool withDiskUpdatedAt) const;
    void cacheStore(const QString &noteId, const SharedJson &doc);
    void cancelTimer(const QString &noteId);

    // The handed tags for `what`; raises StateError without them.
    TagService &requireTags(const char *what) const;
    // The tags a pending save was made with while they live, else the handed ones.
    TagService &tagsOf(const QPointer<TagService> &madeWith, const char *what) const;

    Clock &m_clock;
    ReemitProbes m_reemitProbes{m_clock};
    DecorationPinProvenance m_decorationPins;
    WindowChannel *m_channel = nullptr;
    HandedTags m_handedTags;

    QHash<QString, SharedJson> m_primaryJsonCache;
    // A pending save the cache shows in place of the file (eagerCachePendingPrimaryJson): its
    // stored document is built when first read, and a write that comes first makes none.
    struct EagerCached {
        PrimaryJsonPending pending;
        qint64 at = 0;
    };
    QHash<QString, EagerCached> m_eagerCached;
    bool cacheHolds(const QString &noteId) const {
        return m_primaryJsonCache.contains(noteId) || m_eagerCached.contains(noteId);
    }
    // The cached stored document, built now from an eagerly cached save.
    SharedJson cachedDocument(const QString &noteId);
    void dropCached(const QString &noteId);
    QHash<QString, qint64> m_primaryJsonCacheTime;
    QSet<QString> m_protectedCacheIds;
    QHash<QString, PrimaryJsonDiskState> m_diskStates;
    QHash<QString, qint64> m_writingUpdatedAt;
    QHash<QString, qint64> m_diskGenerations;

    QHash<QString, PrimaryJsonPending> m_pendingSaves;
    // Notes whose pending save a flush has taken and not yet finished (count of flushes).
    QHash<QString, int> m_flushingSaves;
    QHash<QString, Clock::TimerId> m_debounceTimers;
    QHash<QString, qint64> m_firstPendingAt;
    QHash<QString, qint64> m_lastWrittenAt;
    QHash<QString, QString> m_lastContentHash;
    // The document handed to a save that the note's file holds now (see primaryJsonHolds).
    QHash<QString, SharedJson> m_storedFrom;
    QHash<QString, CompletionPtr> m_writeLocks;
    QList<CompletionPtr> m_inflightFlushes;
    QSet<QString> m_selfWriteIds;
    QHash<QString, QString> m_lastSavedFingerprints;
    QSet<QString> m_openEditorNoteIds;
    QHash<QString, qint64> m_editorLoads;
    QHash<QString, QString> m_lineageCanonHash;
    // A written document whose canonical hash becomes the lineage hash when first asked for.
    QHash<QString, SharedJson> m_lineageWrittenDoc;
    QHash<QString, QByteArray> m_lineageBaseBytes;
    // Base bytes kept while the vault was locked, checked against the lineage before use.
    QSet<QString> m_lineageBaseUnverified;
    std::shared_ptr<bool> m_alive;
    bool m_savesFailing = false;
    QString m_saveFailure;
};

} // namespace zd
