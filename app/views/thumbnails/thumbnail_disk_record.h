#pragma once
// The note thumbnail's copy on disk: one encrypted vault blob per note, "thumbnails/" + id,
// holding the picture and what it was drawn for (update time, title, sections setting and
// a hash of the style it was drawn in). A copy that does not fit the note is refused.
#include "views/thumbnails/thumbnail_style.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

struct ThumbnailDiskRecord {
    static constexpr int kSchema = 36;
    // A record above this size is not opened: no honest picture of 600 × 800 comes near.
    static constexpr qint64 kMaxRecordBytes = 8LL * 1024 * 1024;

    qint64 updatedMs = 0;
    QString title;
    bool sections = false;
    QString styleHash;
    QStringList diagramPending;
    QByteArray png;

    QByteArray encode() const;
};

// What the copy must have been drawn for to be used.
struct ThumbnailDiskExpectation {
    qint64 updatedMs = 0;
    QString title;
    bool sections = false;
    QString styleHash;
};

struct ThumbnailDiskRead {
    QByteArray png;
    QStringList pendingIds;
};

// None for a copy that is stale (drawn for another update time, title, sections setting or
// style). Raises FormatError for a copy that is damaged: not JSON, keys of the wrong type,
// a picture that is not Base64 or not a PNG, or bytes above kMaxRecordBytes.
std::optional<ThumbnailDiskRead> readThumbnailDiskRecord(const QByteArray &utf8, const ThumbnailDiskExpectation &expect);

// The vault blob key of a note's copy; none for an id that is not of the note id shape
// (letters, digits, "-" and "_", at most 128 characters), which never reaches a path.
std::optional<QString> thumbnailBlobKey(const QString &noteId);
// The note id of a blob file name inside "thumbnails" ("<id>.enc.json"); none otherwise.
std::optional<QString> noteIdOfThumbnailFile(const QString &fileName);

} // namespace zd
