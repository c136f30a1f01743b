/*
 * Edits a note's stored document outside its editor. Both edits follow one path: read the document
 * through the note service, change a private copy, write it through the store along with a change
 * to the index record, then drop the service's cached copy. A document with nothing to edit ends
 * the path early, before any write. The store is looked up again after the read, because the vault
 * can close while a coroutine is suspended. The link rewriting is a plain function on JSON that
 * throws on malformed input, and the coroutine calling it turns that into a logged false.
 */
#include "services/notes/note_document_edits.h"

#include "core/tags/tag_service.h"
#include "models/note/note_document.h"
#include "models/note/note_tag_resolver.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault_ipc/vault_ipc.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDebug>

namespace zd {

namespace {

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Called right before a write, after the read has been awaited: the QPointer is null once the
// store has been destroyed, so the edit stops with an error rather than using a dead pointer.
EncryptedRepo &liveStore(const QPointer<EncryptedRepo> &store) {
    if (!store)
        throw StateError(QStringLiteral("Vault not unlocked: write prohibited"));
    return *store;
}

} // namespace

// A missing "doc", "blocks", "content", "spans", "data" or "target" just means there is no link
// there, while a present one of the wrong type throws. A throw can come after earlier spans were
// already rewritten, so pass a copy that can be discarded.
bool renameWikiTargetsInDocument(Json &document, const QString &oldTitle, const QString &newTitle) {
    if (!document.is_object() || !document.contains("doc"))
        return false;
    Json &doc = document["doc"];
    if (!doc.is_object())
        throw FormatError(QStringLiteral("\"doc\" is not an object"));
    if (!doc.contains("blocks"))
        return false;
    Json &blocks = doc["blocks"];
    if (!blocks.is_object() && !blocks.is_array())
        throw FormatError(QStringLiteral("\"blocks\" is neither an object nor a list"));
    // Both sides are lowercased but not trimmed, so a target with extra spaces around the title
    // does not match.
    const QString old = oldTitle.toLower();
    const QString oldAnchor = old + QLatin1Char('#');
    bool changed = false;
    // Iterating a JSON object yields its values, so this one loop serves blocks stored as a map by
    // id and blocks stored as a list.
    for (Json &block : blocks) {
        if (block.is_null())
            continue;
        if (!block.is_object())
            throw FormatError(QStringLiteral("a block is not an object"));
        const auto content = block.find("content");
        if (content == block.end())
            continue;
        if (!content->is_object())
            throw FormatError(QStringLiteral("a block's content is not an object"));
        const auto spans = content->find("spans");
        if (spans == content->end())
            continue;
        if (!spans->is_array())
            throw FormatError(QStringLiteral("a block's spans are not a list"));
        for (Json &span : *spans) {
            // Entries that are not objects are skipped here rather than rejected, unlike a
            // malformed block or content.
            if (!span.is_object() || span.value("kind", std::string()) != "wiki")
                continue;
            const auto data = span.find("data");
            if (data == span.end())
                continue;
            if (!data->is_object())
                throw FormatError(QStringLiteral("a wiki span's data is not an object"));
            const auto target = data->find("target");
            if (target == data->end())
                continue;
            if (!target->is_string())
                throw FormatError(QStringLiteral("a wiki span's target is not a text"));
            const QString t = fromStd(target->get<std::string>());
            const QString low = t.toLower();
            // With "Plan" renamed to "Roadmap", the target "plan" becomes "Roadmap", and
            // "plan#Goals" becomes "Roadmap#Goals" because mid(4) keeps "#Goals" in its own case.
            // "Planning" is left alone, since a longer target must continue with "#".
            if (low == old) {
                *target = toStd(newTitle);
                changed = true;
            } else if (low.startsWith(oldAnchor)) {
                *target = toStd(newTitle + t.mid(oldTitle.size()));
                changed = true;
            }
        }
    }
    return changed;
}

// The store is held weakly and checked before each write, but the note service is a plain
// reference and must outlive this object. The object itself must outlive its running edits, which
// use both members after suspending.
NoteDocumentEdits::NoteDocumentEdits(NoteService &notes, EncryptedRepo &store) : m_notes(notes), m_store(&store) {}

// The new title comes first and the old one last, and both are QString, so swapped arguments would
// still compile.
QCoro::Task<bool> NoteDocumentEdits::renameWikiTargetsInPrimaryJson(QString newTitle, QString noteId,
                                                                    std::optional<QString> npPassword, QString oldTitle) {
    try {
        QCoro::Task<std::optional<SharedJson>> reading = m_notes.tryReadPrimaryJson(noteId, npPassword);
        const std::optional<SharedJson> stored = co_await std::move(reading);
        if (!stored || !stored->get().is_object() || !stored->get().contains("doc"))
            co_return false;
        // Works on a copy, so the document that was read stays unchanged if the rename throws
        // halfway or the write fails.
        Json document = stored->get();
        // Leaving here when no span matched keeps "updated_at" and the stored file as they are for
        // notes that never linked to the old title.
        if (!renameWikiTargetsInDocument(document, oldTitle, newTitle))
            co_return false;
        // One timestamp goes into both the document and the index record, so the two agree on when
        // the note changed.
        const qint64 now = nowMs();
        // A document without a "meta" object does not gain one; its rewritten links are still
        // saved.
        if (document.contains("meta") && document["meta"].is_object())
            document["meta"]["updated_at"] = now;
        PrimaryJsonWriteOptions options;
        options.mutateMeta = [now](IndexRecord &record) { record.updated = now; };
        SharedJson written(std::move(document));
        QCoro::Task<void> writing = liveStore(m_store).notes().writePrimaryJson(noteId, written, options);
        co_await std::move(writing);
        m_notes.clearPrimaryJsonCache(noteId);
        qInfo().noquote() << QStringLiteral("[WikiLink] Updated Primary JSON wiki spans for note ") + noteId;
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[WikiLink] Failed to update Primary JSON for ") + noteId + QStringLiteral(": ") +
                                    errorMessage(e);
    }
    co_return false;
}

QCoro::Task<bool> NoteDocumentEdits::updateCreatedAtInPrimaryJson(qint64 createdMs, QString noteId,
                                                                  std::optional<QString> npPassword) {
    try {
        QCoro::Task<std::optional<SharedJson>> reading = m_notes.tryReadPrimaryJson(noteId, npPassword);
        const std::optional<SharedJson> stored = co_await std::move(reading);
        if (!stored || !stored->get().is_object())
            co_return false;
        // Checked before the edit because operator[] on a mutable JSON object would insert a
        // missing "meta", leaving one that holds nothing but the two times.
        const auto meta = stored->get().find("meta");
        if (meta == stored->get().end() || !meta->is_object())
            co_return false;
        Json document = stored->get();
        document["meta"]["created_at"] = createdMs;
        document["meta"]["updated_at"] = nowMs();
        PrimaryJsonWriteOptions options;
        // The record's created time moves together with the document's, since the metadata of the
        // note list is filled from the record.
        options.mutateMeta = [createdMs](IndexRecord &record) { record.created = createdMs; };
        SharedJson written(std::move(document));
        QCoro::Task<void> writing = liveStore(m_store).notes().writePrimaryJson(noteId, written, options);
        co_await std::move(writing);
        // The store's write drops the cached copy; the next read takes the written file.
        m_notes.clearPrimaryJsonCache(noteId);
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] updateCreatedAtInPrimaryJson failed: ") + errorMessage(e);
    }
    co_return false;
}

// Builds a whole document around an empty body and keeps just its "meta", so snapshots get the
// same fields a stored document would. Falls back to an empty object when the build gives no
// usable "meta".
Json NoteDocumentEdits::historyMetaFor(NoteService &notes, const NoteEntry &entry) {
    const Json emptyBody{{"root", Json::array()}, {"blocks", Json::object()}};
    // Also while no vault handed its tags (a pane closing after it).
    const NoteTagResolver &tags = tagsOrUnloaded(notes.handedTags().get());
    const Json doc = buildV2PrimaryJson(emptyBody, entry.meta(), QString(), {}, nowMs(), tags);
    const auto meta = doc.find("meta");
    return meta != doc.end() && meta->is_object() ? *meta : Json::object();
}

// The ids are taken by value so that they live in the coroutine while it is suspended. The call
// below takes them in the opposite order, resource first.
QCoro::Task<std::optional<QByteArray>> NoteDocumentEdits::readAttachmentSmart(QString noteId, QString resourceId) {
    QCoro::Task<std::optional<QByteArray>> reading = VaultIpc::readAttachment(resourceId, noteId);
    std::optional<QByteArray> bytes = co_await std::move(reading);
    co_return bytes;
}

} // namespace zd
