#pragma once
// The editor pane's road from the open note to storage and back: what the rich editor
// opens (the stored note document, a newer draft left by a crash, the draft file or the
// note body), what each emission of the editor saves (the stored document, debounced,
// and the encrypted draft file at once), the flush of pending edits on demand, and the
// reload of the open note in place after an outside change.
//
// While a reload could neither rebuild nor merge the open editor (note password not
// cached, document from a newer app, nothing readable), the editor is fenced: it is made
// read-only with a notice of why, so that it never takes typing that would be dropped.
#include "core/editor/reload_selection_anchor.h"
#include "core/history/snapshot_save_outcome.h"
#include "models/note/note_entry.h"
#include "models/note/draft_blocks.h"
#include "models/note/shared_json.h"
#include "models/note/writer_version_gate.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class EncryptedRepo;
class InkStrokeStore;
class NoteDrafts;
class NoteService;
class NoteHistoryService;

struct OutlineItem {
    int level = 1;
    QString text;
    int offset = 0;
    bool operator==(const OutlineItem &) const = default;
};
struct OutlineTaskItem {
    QString text;
    bool checked = false;
    int indent = 0;
    bool operator==(const OutlineTaskItem &) const = default;
};
struct Outline {
    QList<OutlineItem> headings;
    QList<OutlineTaskItem> tasks;
};

// What an outline was last read from, so that the next draft's outline reads again only the
// blocks that changed: the blocks, where each one's entry sits in the headings or the tasks
// (-1 for none), and the outline's lists as they were left (another outline put in their place
// has everything read again).
struct OutlineReading {
    std::shared_ptr<const DraftBlocks> blocks;
    std::vector<int> entryAt;
    const void *headings = nullptr, *tasks = nullptr;
    qsizetype headingCount = 0, taskCount = 0;
};

// What a history snapshot of the pane recorded: whether the note's page ink and every ink
// canvas blob went into it, and what the history made of it (none: nothing to record).
struct HistorySnapshotResult {
    bool canvasRecorded = false;
    bool inkRecorded = false;
    std::optional<SnapshotSaveOutcome> outcome;
    bool saved() const { return outcome == SnapshotSaveOutcome::saved; }
};

// What the save road needs of the rich editor.
class PaneRichEditor {
public:
    virtual ~PaneRichEditor() = default;
    // Emits the draft now when there are unsaved changes.
    virtual void flushDraftNow(const QString &reason) = 0;
    // Emits the draft whatever its state; false when the editor cannot (not attached).
    virtual bool forceEmitDraft(const QString &reason) = 0;
    virtual void markMetaDirty() = 0;
    // Where the caret is before a reload; none while no document is loaded.
    virtual std::optional<ReloadAnchor> captureReloadAnchor() = 0;
    // The common ancestor of a merge in place: the blocks of the requested draft payload, or
    // without one the editor's own snapshot of the last loaded body; none when no merge can be
    // made.
    virtual std::optional<ReloadBase> captureReloadBase(const std::optional<SharedJson> &request) = 0;
    // Puts the caret back after a full reload; false while the new body is not loaded yet.
    virtual bool restoreReloadAnchor(const ReloadAnchor &anchor) = 0;
    // Merges the reloaded draft payload into the open editor; none when it cannot (the pane
    // then builds the editor anew).
    virtual std::optional<ReloadInPlaceResult> applyReloadedDocument(const SharedJson &draftPayload, const ReloadBase &base) = 0;
    // −1 when no editor is attached.
    virtual qint64 editGeneration() const = 0;
};

// What the save road needs of the pane around it.
class PaneHost {
public:
    virtual ~PaneHost() = default;
    virtual bool shown() const = 0;
    virtual bool isWysiwyg() const = 0;
    // Whether a rich editor document holds the note's content: in rich mode, and in a source mode
    // that edits the Markdown of a rich document kept under it. The load, flush and reload act
    // only then.
    virtual bool richDocumentLive() const { return isWysiwyg(); }
    virtual std::shared_ptr<NoteEntry> entry() const = 0;
    virtual void rebuild() = 0;
    // The rich editor is built anew from the pane's fields under a new identity.
    virtual void buildRichEditorAnew() = 0;
    // Null while no rich editor is attached.
    virtual PaneRichEditor *richEditor() = 0;
    virtual std::optional<double> scrollOffset() const = 0;
    virtual std::optional<double> scrollMaxExtent() const = 0;
    virtual void jumpScroll(double offset) = 0;
    // Makes the editor read-only with the notice shown, or editable again (empty notice).
    virtual void setEditorFenced(bool fenced, const QString &notice) = 0;
    // The pane's decorations as stored JSON entries.
    virtual Json decorationsJson() const = 0;
    virtual void setPageZoom(double zoom) = 0;
    virtual QCoro::Task<void> loadDecorationsFromPrimaryJson() = 0;
    virtual void onRefresh() = 0;
    // Pen mode goes off and the page ink's pending writes are written.
    virtual QCoro::Task<void> settlePageInk() { co_return; }
    // The note's page ink was replaced under the open page (its count is read again).
    virtual void pageInkReplaced() {}
    // The draft file of the open note could not be written, or is written again
    // (`lastDraftSaveError` says which).
    virtual void draftSaveProblemChanged() {}
};

class EditorPaneSaveRoad {
public:
    // Large documents save with a longer debounce.
    static constexpr qint64 kLargeDocDebounceMs = 5'000;
    // From this many characters on, an emitted draft's bytes for the draft file are made on a
    // worker, not on the editor's thread; a text not made yet (whose weight is about its
    // length) is made there too.
    static constexpr qsizetype kOffThreadDraftChars = 1 << 20;
    static bool draftBytesOffThread(const DraftText &text) {
        return text.made() ? text.get().size() >= kOffThreadDraftChars : text.weight() >= size_t(kOffThreadDraftChars);
    }
    static constexpr int kLargeDocRootEntries = 1'000;
    static constexpr int kInPlaceMaxRootEntries = 150;
    static constexpr int kRestoreRetries = 10;
    static constexpr qint64 kRetryMs = 200;
    // The key the draft carries of the stored document's update time it was based on.
    static inline const char *kDraftBaseUpdatedAt = "base_updated_at";
    // The update time of a stored document whose write was running when the draft was
    // made: the draft holds everything that write holds, so it is based on it too.
    static inline const char *kDraftWritingBaseUpdatedAt = "base_writing_updated_at";

    // `store` gives the window's open vault store, or null while none is open.
    EditorPaneSaveRoad(PaneHost &host, NoteService &notes, NoteDrafts &drafts, std::function<EncryptedRepo *()> store,
                       Clock *clock = nullptr);
    ~EditorPaneSaveRoad();

    // ---- fields shared with the pane core ----
    int loadGeneration = 0;
    std::optional<SharedJson> draftPayloadMap;
    std::optional<QString> draftPayloadText;
    std::optional<QString> baseBody;
    bool loadedFromStoredDocument = false;
    bool loadingStoredDocument = false;
    bool saveFirstEmitNow = false;
    std::optional<WriterGateVerdict> writerGateVerdict;
    std::optional<qint64> diskGenerationAtLoad;
    int editorInstanceGeneration = 0;
    int reloadGeneration = 0;
    int acceptedReloadGeneration = 0;
    bool reloadReemitInProgress = false;
    std::optional<ReloadInPlaceResult> pendingReloadResult;
    std::optional<SharedJson> lastStoredDoc;
    bool storedDocFromEmit = false;
    std::optional<SharedJson> lastEmittedDraft;
    bool unsnapshottedChanges = false;
    Outline outline;
    // The last draft file write's error; none once a write succeeds.
    std::optional<QString> lastDraftSaveError;

    static bool isVaultNote(const QString &file) { return file.endsWith(QStringLiteral(".md.enc")); }
    static QString noteIdFromPath(const QString &file);

    // ---- the load decision ----
    QCoro::Task<void> tryRestoreDraftPayloadForWys(bool fromReload = false, std::optional<ReloadBase> reloadBase = std::nullopt,
                                                   std::optional<QString> reloadHeaderSigBefore = std::nullopt);
    QString reloadHeaderSignature() const;
    bool reloadMarksUnchanged(const std::optional<SharedJson> &storedMeta) const;
    // The stored document's draft payload (with "updated_at" when `withTime`).
    SharedJson draftPayloadFromStored(const Json &doc, bool withTime) const;

    // ---- emissions of the rich editor ----
    // The pane core's handler of one draft the editor emitted (its JSON text), made by the
    // editor built for `instanceGeneration`. `migration`: the editor migrated old content.
    QCoro::Task<void> onDraftEmitted(QString draftText, int instanceGeneration, bool migration = false);
    // The same with the draft's map, which the editor made of the very blocks the text joins:
    // the text is not read back. With the blocks too (in root order), the outline and the
    // stored document's size are read from them, and the map is made only where it is read.
    QCoro::Task<void> onDraftEmitted(DraftText draftText, SharedJson draftMap, int instanceGeneration, bool migration = false,
                                     std::shared_ptr<const DraftBlocks> blocks = nullptr);
    // A switch to another note: the old note's state is dropped.
    void resetForNoteSwitch();

    // ---- flush and reload ----
    void flushSaveChain();
    // The pane is going: whatever of its load or saves still runs in the background stops at
    // its next step instead of reaching the pane.
    void detachHost() { *m_alive = false; }
    QCoro::Task<void> flushSaveChainAsync();
    void flushMetaChange();
    // Stores a change of how the note is viewed (its page zoom, in the entry's meta) in its
    // stored document without counting it as an edit: the note keeps its modification time
    // and its place in the lists. False while an edit of the note is still on its way to the
    // store; the caller tries again after it.
    bool storeViewChange();
    std::optional<QString> cachedNpPasswordFor(const QString &noteId) const;
    QCoro::Task<void> reloadFromPrimaryJson();
    static Outline deriveTitleAndOutlineFromBlocksDraftMap(const Json &draftPayload);
    static Outline deriveTitleAndOutlineFromBlocks(const DraftBlocks &blocks);
    // Makes `outline` the outline of `blocks`, reading only the blocks that changed since
    // `reading` where `outline` is still the one read then and no block became or stopped
    // being a heading or a task; whether it changed.
    static bool updateOutlineFromBlocks(Outline &outline, OutlineReading &reading, const std::shared_ptr<const DraftBlocks> &blocks);
    bool forceEmitAsReloadReemit();
    bool forceEmitAfterReload(bool asUserEdit);
    void restoreAfterWysReload(std::optional<ReloadAnchor> anchor, QString notePath, std::optional<double> scrollOffset,
                               int attempt = 0);

    // True while a reload left the open editor fenced; its emissions are refused.
    bool fenced() const { return acceptedReloadGeneration != reloadGeneration; }
    QString fenceNotice() const { return m_fenceNotice; }

    // Reads the note password cached for a note (tests and child windows set their own).
    std::function<std::optional<QString>(const QString &noteId)> npPasswordCache;
    // Whether a vault store is open in this window.
    std::function<bool()> vaultOpen;

    // ---- history ----
    // A snapshot of the open note's latest draft with its meta, for one of the pane's
    // triggers ("manual", "periodic", ...). An implicit trigger acts only when the note has
    // changes not yet in history. Failures are logged and give `failed`.
    QCoro::Task<HistorySnapshotResult> recordHistorySnapshot(QString trigger, bool manual);
    // Puts a history version's content into the open note: what the editor holds now goes
    // into history first ("beforeRestore"), the version's header and style meta come back
    // with it, the editor is built anew from its blocks and the note is saved. The version's
    // handwriting (page ink and ink canvas blocks) comes back only where the handwriting now
    // went into that first snapshot; else it stays and the user is told. Does nothing while
    // the note is fenced off.
    QCoro::Task<void> restoreFromHistorySnapshot(SharedJson snapshot);
    // Whether restoring a version with this history meta would change the page ink.
    bool inkRestoreWouldChange(const Json &historyMeta) const;
    // Puts the version's page ink into the note's page-ink blob (emptied when the version
    // had none), with its anchors and layout width. Unreadable version ink keeps the current
    // ink and tells the user.
    QCoro::Task<void> restoreInkFromHistory(Json historyMeta);
    // The version's canvas ink in new stroke blobs wherever it differs from the blob's ink
    // now: gives the snapshot with those blocks pointing to the new blobs.
    QCoro::Task<SharedJson> restoreCanvasInkFromHistory(SharedJson snapshot, Json historyMeta);
    // Where the pane's ink is written; the application's store when none (or once it is gone:
    // a snapshot taken as the pane goes runs on after it).
    QPointer<InkStrokeStore> inkStore;
    // How long after the first change not yet in history the checkpoint snapshot is taken.
    qint64 historyCheckpointMs = 5 * 60 * 1000;
    // The history of the open vault (none: no history); tests give their own.
    std::function<std::shared_ptr<NoteHistoryService>()> historyService;

private:
    // An emission of `entry`'s editor brought changes that history does not hold yet.
    void noteHistoryChanged(const std::shared_ptr<NoteEntry> &entry);
    // The pane leaves the note (switch or close): its changes not yet in history are
    // recorded under `trigger` without the pane.
    void snapshotBeforeLeaving(const QString &trigger);

    OutlineReading m_outlineReading;
    std::shared_ptr<NoteEntry> m_historyEntry;
    // The history of the vault the changes were made in: leaving records there or nowhere.
    std::weak_ptr<NoteHistoryService> m_historyOwner;
    std::optional<quint64> m_historyCheckpoint;
    struct FlushHold;
    bool stillLoading(int generation, const QString &path) const;
    void applyStoredMeta(const Json &document);
    void updateFence(const QString &notice);
    QCoro::Task<bool> openNewerDraftAfterCrash(std::shared_ptr<NoteEntry> entry, QString noteId, SharedJson stored);
    QCoro::Task<void> onDraftEmitted(DraftText draftText, std::optional<SharedJson> draftMap, int instanceGeneration, bool migration,
                                     std::shared_ptr<const DraftBlocks> blocks);
    QCoro::Task<void> flushChain(QString action, bool wait);

    PaneHost &m_host;
    NoteService &m_notes;
    NoteDrafts &m_drafts;
    std::function<EncryptedRepo *()> m_store;
    Clock &m_clock;
    QString m_fenceNotice;
    // Set while a flush makes the editor emit: the emission's draft file waits for the
    // flush's stored write and is written only when that write did not store the draft.
    std::shared_ptr<FlushHold> m_flushHold;
    // Counts the emissions taken; a held draft that a newer one followed is not written.
    quint64 m_emissionSeq = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
