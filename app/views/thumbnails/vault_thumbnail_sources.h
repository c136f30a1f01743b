#pragma once
// The thumbnail service's reach into the process: the open vault's store, the file
// service's attachments, the ink stroke store, the settings file and the diagram cache.
#include "views/thumbnails/thumbnail_sources.h"

#include <functional>

namespace zd {

// Where the process's sources find the open vault's tags (null while none are loaded); the
// vault wiring sets it once.
void setThumbnailTagSource(std::function<const NoteTagResolver *()> tags);

class VaultThumbnailSources : public ThumbnailSources {
public:
    // `tags` gives the open vault's tags; without one, the source set above.
    explicit VaultThumbnailSources(std::function<const NoteTagResolver *()> tags = {});

    QCoro::Task<std::optional<Json>> readDocument(QString noteId) override;
    QCoro::Task<std::optional<QByteArray>> readBlob(QString key, qint64 maxBytes) override;
    QCoro::Task<void> writeBlob(QString key, QByteArray bytes) override;
    bool removeBlob(const QString &key) override;
    QStringList thumbnailNoteIds() override;
    std::optional<QStringList> noteIds() override;
    QCoro::Task<std::optional<QByteArray>> resolveResource(QString noteId, QString resourceId) override;
    QCoro::Task<InkLoadResult> loadInk(QString noteId, QString blobId) override;
    QCoro::Task<AppSettings> loadSettings() override;
    const NoteTagResolver *tags() override;
    int diagramRevision() override;
    std::optional<QByteArray> cachedDiagramPng(const QString &code, const QString &language) override;

    void setTags(std::function<const NoteTagResolver *()> tags) { m_tags = std::move(tags); }

private:
    std::function<const NoteTagResolver *()> m_tags;
};

} // namespace zd
