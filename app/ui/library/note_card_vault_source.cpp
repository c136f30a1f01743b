// The card previews of the open vault: documents from its store, pictures from the
// thumbnail service, covers from the files service.
#include "ui/library/note_card_preview.h"

#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "views/thumbnails/note_thumbnail_service.h"
#include <nlohmann/json.hpp>

namespace zd {

namespace {

class VaultCardPreviewSource : public CardPreviewSource {
public:
    QCoro::Task<std::optional<Json>> readDocument(QString noteId) override {
        // Raises the store's state error when no vault is open; the loader logs it.
        QCoro::Task<std::optional<Json>> reading = EncryptedRepo::to().notes().readPrimaryJson(std::move(noteId));
        co_return co_await std::move(reading);
    }
    QCoro::Task<std::optional<QByteArray>> thumbnail(std::shared_ptr<const NoteEntry> note) override {
        QCoro::Task<std::optional<QByteArray>> drawing = NoteThumbnailService::instance().getThumbnail(std::move(note));
        co_return co_await std::move(drawing);
    }
    QCoro::Task<PreviewStyle> cardStyle(std::shared_ptr<const NoteEntry> note, std::optional<Json> document) override {
        QCoro::Task<CardStyle> resolving = NoteThumbnailService::instance().resolveCardStyle(std::move(note), std::move(document));
        const CardStyle style = co_await std::move(resolving);
        co_return PreviewStyle{style.fontFamily, style.inkHex, style.paperHex};
    }
    QCoro::Task<std::optional<QByteArray>> resolveResource(QString noteId, QString resourceId) override {
        QCoro::Task<std::optional<QByteArray>> resolving =
            FileService::instance().resolveResource(std::move(noteId), std::move(resourceId));
        co_return co_await std::move(resolving);
    }
    bool hasUpgradableDiagrams(const QString &noteId) const override {
        return NoteThumbnailService::instance().hasUpgradableDiagrams(noteId);
    }
};

} // namespace

std::shared_ptr<CardPreviewSource> vaultCardPreviewSource() {
    return std::make_shared<VaultCardPreviewSource>();
}

} // namespace zd
