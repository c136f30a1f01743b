#include "services/slides/slides_vault_access.h"

#include "core/ai/embedding_service.h"
#include "core/derived/derived_service.h"
#include "core/tags/handed_tags.h"
#include "core/tags/tag_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <nlohmann/json.hpp>

namespace zd {

SlidesVaultAccess derivedIndexSlidesAccess(DerivedService &derived, const HandedTags &tags, EmbeddingService &embeddings) {
    SlidesVaultAccess access;
    access.searchEntry = [&derived](const QString &noteId) -> std::optional<SlidesVaultAccess::Entry> {
        const std::optional<SearchIndexEntry> entry = derived.getSearchEntry(noteId);
        if (!entry)
            return std::nullopt;
        return SlidesVaultAccess::Entry{entry->title, entry->plainText};
    };
    access.notesWithTag = [&derived, &tags](const QString &name) {
        QStringList ids;
        const TagService *open = tags.get();
        if (!open)
            return ids;
        const std::optional<QString> tagId = open->findActiveTagIdByName(name);
        if (!tagId)
            return ids;
        for (const TagIndexEntry &entry : derived.record().getNotesWithTag(*tagId))
            ids << entry.noteId;
        return ids;
    };
    access.embeddingsAvailable = [&embeddings] { return embeddings.isAvailable(); };
    return access;
}

} // namespace zd

namespace zd {

SlidesVaultAccess::Compressed compressDeckImage(const QByteArray &bytes, int longestSide, int quality) {
    QImage image;
    if (!image.loadFromData(bytes))
        throw FormatError(QStringLiteral("not a readable image"));
    SlidesVaultAccess::Compressed out;
    if (std::max(image.width(), image.height()) <= longestSide) {
        out.bytes = bytes;
        return out;
    }
    const QImage scaled = image.scaled(longestSide, longestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QBuffer buffer(&out.bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", quality))
        throw FormatError(QStringLiteral("the image could not be encoded as JPEG"));
    out.reencodedAsJpeg = true;
    return out;
}

StoreSlot &slidesDeckStore() {
    static StoreSlot slot;
    return slot;
}

void addVaultStoreSlidesAccess(SlidesVaultAccess &access, const StoreSlot &store) {
    access.readPrimaryJson = [&store](QString noteId) -> QCoro::Task<std::optional<OwnedJson>> {
        std::optional<Json> doc = co_await store.require().notes().readPrimaryJson(noteId);
        if (!doc)
            co_return std::nullopt;
        co_return OwnedJson(std::move(*doc));
    };
    access.readAttachment = [&store](QString noteId, QString resourceId) -> QCoro::Task<QByteArray> {
        co_return co_await store.require().notes().readAttachment(noteId, resourceId);
    };
    access.compressImage = [](QByteArray bytes, int longestSide, int quality) -> QCoro::Task<SlidesVaultAccess::Compressed> {
        auto future = QtConcurrent::run([bytes, longestSide, quality] { return compressDeckImage(bytes, longestSide, quality); });
        co_return co_await future;
    };
    access.saveDeckAttachment = [&store](QByteArray bytes, QString name, QString noteId) -> QCoro::Task<std::optional<QString>> {
        try {
            const QString saved = co_await store.require().saveAttachment(bytes, noteId, name);
            co_return saved;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NoteService] saveDeckAttachment failed:" << errorMessage(e);
        }
        co_return std::nullopt;
    };
}

} // namespace zd
