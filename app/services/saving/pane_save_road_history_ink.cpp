// A history version's handwriting put back into the open note: the page ink into the note's
// page-ink blob, the ink of ink canvas blocks into new stroke blobs. Ink is only ever
// replaced after it went into history, and a version whose ink cannot be read leaves the
// note's ink as it is.
#include "core/history/history_meta.h"
#include "core/history/note_history_service.h"
#include "core/ink/ink_blob_codec.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "models/note/page_ink_anchor.h"
#include "services/history/vault_history.h"
#include "services/saving/ink_stroke_store.h"
#include "services/saving/pane_save_road.h"
#include "services/saving/pane_save_road_ink.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>

namespace zd {

InkStrokeStore &inkStoreOf(InkStrokeStore *given) { return given ? *given : InkStrokeStore::instance(); }

QCoro::Task<std::optional<QByteArray>> readInkBlob(EncryptedRepo &store, QString noteId, QString blobId,
                                                   std::function<std::optional<QString>(const QString &)> password) {
    try {
        // Without a password callback the read goes ahead with no password. The callback is given
        // the note's id, so the answer can differ from note to note.
        const std::optional<QString> np = password ? password(noteId) : std::nullopt;
        QCoro::Task<QByteArray> reading = store.notes().readAttachment(noteId, blobId, np);
        const QByteArray bytes = co_await std::move(reading);
        // Empty bytes end the same way as a failed read, so callers have a single nullopt case to
        // handle.
        if (!bytes.isEmpty())
            co_return bytes;
        qWarning().noquote() << QStringLiteral("[EditorPane] ink %1 is empty").arg(blobId);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] ink %1 not read: %2").arg(blobId, errorMessage(e));
    }
    co_return std::nullopt;
}

namespace {

// Tells whether a marker in the history metadata is the number 1. A missing key, true or the
// string "1" all count as not marked, because JSON values of different kinds never compare equal.
bool isOne(const Json &object, const char *key) {
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && *it == Json(1);
}

void tellInkUnreadable() { AppToast::instance().show(S::current().hist_ink_unreadable()); }

// The version's ink blob `inkKey` as strokes and other entities; none (logged) when it
// cannot be loaded or decoded.
QCoro::Task<std::optional<InkBlobParts>> loadVersionInk(std::shared_ptr<NoteHistoryService> history, QString noteId,
                                                        QString inkKey) {
    try {
        QCoro::Task<QByteArray> loading = history->loadSnapshotInk(noteId, inkKey, history->vaultFolder());
        const QByteArray bytes = co_await std::move(loading);
        // Decoding stays inside the try, so bytes that make it throw end in nullopt just like a
        // failed load.
        co_return decodeInkBlobParts(bytes);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] the ink of a version of %1 is unreadable: %2").arg(noteId, errorMessage(e));
    }
    co_return std::nullopt;
}

} // namespace

// Decides from the metadata alone, without loading any ink. A version that lacks the history_ink_v
// marker, or is flagged as unrecorded, says nothing about its page ink, so a missing hash there
// must not be taken for an empty page. A recorded hash always answers true, even if the note
// already holds the same strokes.
bool EditorPaneSaveRoad::inkRestoreWouldChange(const Json &historyMeta) const {
    if (!isOne(historyMeta, "history_ink_v") || jsonBool(historyMeta, "page_ink_unrecorded"))
        return false;
    if (jsonOptString(historyMeta, "page_ink_blob_sha"))
        return true;
    // With no hash recorded, a restore would empty the page, and that is a change only if the note
    // has a page-ink blob now.
    const std::shared_ptr<NoteEntry> entry = m_host.entry();
    return entry && entry->meta().pageInkBlobId && !entry->meta().pageInkBlobId->isEmpty();
}

// Loads the version's ink first and touches the note only once that has succeeded. The strokes
// then go through the ink store, and the metadata is switched over last. Each stage that waits is
// followed by a check that the same note is still open.
QCoro::Task<void> EditorPaneSaveRoad::restoreInkFromHistory(Json historyMeta) {
    const std::shared_ptr<NoteEntry> entry = m_host.entry();
    if (!entry || !inkRestoreWouldChange(historyMeta))
        co_return;
    const std::shared_ptr<NoteHistoryService> history =
        historyService ? historyService() : openVaultHistory(m_store ? m_store() : nullptr);
    if (!history)
        co_return;
    const auto alive = m_alive;
    const QString path = entry->file();
    const QString noteId = noteIdFromPath(path);
    // While a co_await is pending the user may open another note, or this object may go away. The
    // copied flag has to be tested first, since m_host is reached through this.
    const auto sameNote = [this, alive, path] { return *alive && m_host.entry() && m_host.entry()->file() == path; };

    // A version without page ink empties the page.
    InkBlobParts ink;
    if (const std::optional<QString> key = jsonOptString(historyMeta, "page_ink_blob_sha")) {
        QCoro::Task<std::optional<InkBlobParts>> loading = loadVersionInk(history, noteId, *key);
        std::optional<InkBlobParts> loaded = co_await std::move(loading);
        if (!loaded) {
            // The toast depends only on this object still living, so it appears even if the user
            // has moved on to another note.
            if (*alive)
                tellInkUnreadable();
            co_return;
        }
        ink = std::move(*loaded);
        // Renumbering comes before the strokes are scheduled, so the blob is written with the new
        // numbering. Versions without the marker keep their strokes as decoded.
        if (isOne(historyMeta, "page_ink_anchor_order"))
            ink.strokes = renumberStrokesInOrder(ink.strokes);
    }
    if (!sameNote())
        co_return;
    // The order matters: the host settles its page ink, the store is flushed, and only then are
    // the current blob id read and the replacement scheduled. Older strokes still waiting are thus
    // dealt with ahead of the restored ones.
    QCoro::Task<void> settling = m_host.settlePageInk();
    co_await std::move(settling);
    InkStrokeStore &store = inkStoreOf(inkStore);
    try {
        QCoro::Task<void> flushing = store.flushAll();
        co_await std::move(flushing);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] ink not flushed before a restore: ") + errorMessage(e);
    }
    if (!sameNote())
        co_return;
    const NoteMeta &before = entry->meta();
    std::optional<QString> current;
    // An empty id counts as no blob. The id that schedule returns, not this one, is what goes into
    // the metadata.
    if (before.pageInkBlobId && !before.pageInkBlobId->isEmpty())
        current = *before.pageInkBlobId;
    const QString blobId = store.schedule(noteId, ink.strokes, current, ink.extraEntities);
    try {
        QCoro::Task<void> writing = store.flush(noteId, blobId);
        co_await std::move(writing);
    } catch (const std::exception &e) {
        // The store keeps the strokes and writes them on its next flush.
        qWarning().noquote() << QStringLiteral("[EditorPane] restored page ink not written yet: ") + errorMessage(e);
    }
    if (!sameNote())
        co_return;
    // Nothing below suspends, so blob id, anchors and layout width change together, and no other
    // event-loop work sees a mix of old and new.
    NoteMeta &meta = entry->meta();
    meta.pageInkBlobId = blobId;
    const auto anchors = historyMeta.find("page_ink_anchors");
    // Missing anchors are decoded from a null value instead of being skipped, since the note's
    // present anchors belong to the strokes just replaced.
    meta.pageInkAnchors = decodePageInkAnchors(anchors == historyMeta.end() ? Json() : *anchors);
    const std::optional<double> width = jsonOptDouble(historyMeta, "page_ink_layout_width");
    // A missing, zero or negative width clears the field: 640 is kept, 0 becomes nullopt.
    meta.pageInkLayoutWidth = width && *width > 0 ? width : std::nullopt;
    entry->setDirty(true);
    // Called last, so a host that reads the metadata here finds the restored values.
    m_host.pageInkReplaced();
}

// Returns the snapshot with its ink canvases pointed at blobs that hold the version's ink. If blob
// A still matches its recorded hash it stays; if B differs, its old ink goes into a new blob C and
// blocks naming B name C instead. Where nothing needs remapping, or the note changes on the way,
// the snapshot comes back as it was.
QCoro::Task<SharedJson> EditorPaneSaveRoad::restoreCanvasInkFromHistory(SharedJson snapshot, Json historyMeta) {
    const Json &version = snapshot.get();
    const auto shas = historyMeta.find("canvas_ink_shas");
    // Serves only as proof that doc.blocks exists. The rewrite at the end indexes with operator[],
    // which would otherwise create the missing members.
    const Json *blocks = nullptr;
    if (const auto doc = version.find("doc"); doc != version.end() && doc->is_object())
        if (const auto b = doc->find("blocks"); b != doc->end() && b->is_object())
            blocks = &*b;
    const std::shared_ptr<NoteEntry> entry = m_host.entry();
    if (!entry || !isOne(historyMeta, "canvas_ink_v") || shas == historyMeta.end() || !shas->is_object() || !blocks)
        co_return snapshot;
    const std::shared_ptr<NoteHistoryService> history =
        historyService ? historyService() : openVaultHistory(m_store ? m_store() : nullptr);
    EncryptedRepo *repo = m_store ? m_store() : nullptr;
    if (!history || !repo)
        co_return snapshot;
    const auto alive = m_alive;
    const QString path = entry->file();
    const QString noteId = noteIdFromPath(path);
    const auto sameNote = [this, alive, path] { return *alive && m_host.entry() && m_host.entry()->file() == path; };
    InkStrokeStore &store = inkStoreOf(inkStore);

    QHash<QString, QString> remapped;
    bool failed = false;
    for (const QString &blobId : canvasInkBlobIdsOf(version)) {
        const std::optional<QString> recorded = jsonOptString(*shas, blobId.toUtf8().constData());
        if (!recorded)
            continue;
        QCoro::Task<std::optional<QByteArray>> reading = readInkBlob(*repo, noteId, blobId, npPasswordCache);
        const std::optional<QByteArray> now = co_await std::move(reading);
        // An unreadable or empty blob gives no bytes and so counts as changed, which lets the
        // version's ink be restored in its place.
        if (now && pageInkContentKey(*now) == *recorded)
            continue;
        QCoro::Task<std::optional<InkBlobParts>> loading = loadVersionInk(history, noteId, *recorded);
        std::optional<InkBlobParts> ink = co_await std::move(loading);
        if (!sameNote())
            co_return snapshot;
        if (!ink) {
            // One unreadable blob does not stop the others. Its blocks keep their old id, and the
            // user is told once, after the loop.
            failed = true;
            continue;
        }
        // A new blob: the blobs the current content uses keep their ink.
        const QString fresh = store.schedule(noteId, ink->strokes, std::nullopt, ink->extraEntities);
        try {
            QCoro::Task<void> writing = store.flush(noteId, fresh);
            co_await std::move(writing);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[EditorPane] restored canvas ink not written yet: ") + errorMessage(e);
        }
        if (!sameNote())
            co_return snapshot;
        // Recorded even after a failed write, because the store holds the strokes under this id.
        remapped.insert(blobId, fresh);
    }
    if (failed)
        tellInkUnreadable();
    if (remapped.isEmpty())
        co_return snapshot;
    // The rewrite works on a copy, leaving the shared snapshot unchanged for its other holders.
    Json out = version;
    for (auto &[id, block] : out["doc"]["blocks"].items()) {
        if (!block.is_object() || jsonString(block, "type") != QLatin1String("ink_canvas"))
            continue;
        auto attrs = block.find("attrs");
        if (attrs == block.end() || !attrs->is_object())
            continue;
        // Looked up by the old id, so two canvases that shared a blob share the new one as well.
        if (const std::optional<QString> old = jsonOptString(*attrs, "stroke_blob_id"); old && remapped.contains(*old))
            (*attrs)["stroke_blob_id"] = toStd(remapped.value(*old));
    }
    co_return SharedJson(std::move(out));
}

} // namespace zd
