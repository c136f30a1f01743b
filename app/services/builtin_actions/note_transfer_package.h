#pragma once
// One note read out of its vault whole, as the package action and the transfer into another
// vault hand it on.
#include "models/note/shared_json.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

// One note as the vault holds it: the stored document, attachment bytes by name, decoration
// images by their SHA-256 name, and the index record's fields.
struct NoteTransferPackage {
    QString noteId;
    SharedJson primaryJson;
    QMap<QString, QByteArray> attachments;
    QMap<QString, QByteArray> decorationBlobs;
    QString title;
    QStringList tagIds;
    QString kind;
    bool pinned = false;
    qint64 createdMs = 0;
    // The tag hierarchy the note's tags need (a note moved into another vault takes it along);
    // none when no tag service was given or no tag resolves.
    std::optional<SharedJson> tagHierarchyManifest;
};

} // namespace zd
