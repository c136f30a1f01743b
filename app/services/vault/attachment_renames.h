#pragma once
// Attachment renames inside a stored note document: the references of one document follow a
// map of old to new attachment names, and the map is recorded in the document's
// "meta.attachment_renames" so that references the rewrite cannot reach (history snapshots,
// copies on devices that have not synced yet) still find their file.
#include "utils/json_util.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace zd {

// Old name to new name, in insertion order.
using AttachmentRenameMap = QList<QPair<QString, QString>>;

// The recorded map of the document: entries whose key and value are non-empty strings.
AttachmentRenameMap attachmentRenamesOf(const Json &document);

struct AttachmentReferenceRewrite {
    std::shared_ptr<Json> json; // the rewritten copy; the input is never changed
    int count = 0;      // references replaced
    bool metaChanged = false; // the recorded map was added to or changed
    bool changed() const { return count > 0 || metaChanged; }
};

// Rewrites the reference keys, the "att://", "attachment://" and "qx://asset/" references in
// text and the resources section's keyed objects, then records the map.
AttachmentReferenceRewrite rewriteAttachmentReferences(const Json &document, const AttachmentRenameMap &renames);

// The names to try, in order, when the file of `requested` is missing: the new name recorded
// for it, then every old name recorded with `requested` as its new name.
QStringList attachmentRenameFallbacks(const AttachmentRenameMap &recorded, const QString &requested);

} // namespace zd
