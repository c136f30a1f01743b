#pragma once
// What the note thumbnail service reads and writes outside itself: the open vault's stored
// documents, attachments, ink and thumbnail blobs, the settings, the tags, and the diagram
// render cache. The process has one, over whatever vault is open; tests give their own.
#include "core/settings/app_settings.h"
#include "services/saving/ink_stroke_store.h"
#include "utils/json_util.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace zd {

class NoteTagResolver;

class ThumbnailSources {
public:
    virtual ~ThumbnailSources() = default;

    // The note's stored document; none when it is missing. Raises when no vault is open or
    // the note is not in its index.
    virtual QCoro::Task<std::optional<Json>> readDocument(QString noteId) = 0;
    // The decrypted blob; none when there is none. Raises for one that cannot be opened with
    // this vault's key or is larger than `maxBytes`.
    virtual QCoro::Task<std::optional<QByteArray>> readBlob(QString key, qint64 maxBytes) = 0;
    // Encrypts and writes the blob crash-safely; raises when there is no open vault.
    virtual QCoro::Task<void> writeBlob(QString key, QByteArray bytes) = 0;
    // Removes the blob's file; true when none is left.
    virtual bool removeBlob(const QString &key) = 0;
    // The note ids of the files in the open vault's "thumbnails" folder.
    virtual QStringList thumbnailNoteIds() = 0;
    // The ids of the open vault's notes that may keep a picture: every note, trashed ones
    // too, except those with a note password of their own; none when no vault is open.
    virtual std::optional<QStringList> noteIds() = 0;

    virtual QCoro::Task<std::optional<QByteArray>> resolveResource(QString noteId, QString resourceId) = 0;
    virtual QCoro::Task<InkLoadResult> loadInk(QString noteId, QString blobId) = 0;
    virtual QCoro::Task<AppSettings> loadSettings() = 0;
    // The open vault's tags; null when none are loaded.
    virtual const NoteTagResolver *tags() = 0;

    virtual int diagramRevision() = 0;
    // The PNG of the newest cached render of the code; none (or empty) when there is none.
    virtual std::optional<QByteArray> cachedDiagramPng(const QString &code, const QString &language) = 0;
};

} // namespace zd
