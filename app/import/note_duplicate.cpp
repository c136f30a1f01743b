/*
 * Builds the stored document of a duplicated note by re-keying a detached copy and then replacing
 * its identity fields, leaving the rest of the content to deepCopyAndReId.
 */
#include "import/note_duplicate.h"

#include "import/note_copy_reid.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

namespace zd {

Json buildDuplicatePrimaryJson(const Json &source, const QString &newNoteId, const QString &newTitle,
                               const QString &sourceNoteId) {
    if (!source.is_object())
        throw FormatError(QStringLiteral("the stored document is not a JSON object"));
    // Through the text form, so that nothing of the source is shared with the copy.
    const std::optional<Json> detached = parseJson(dumpJson(source));
    if (!detached)
        throw FormatError(QStringLiteral("the stored document does not encode"));
    // No block map is planned, so deepCopyAndReId makes the block ids itself.
    ReIdRefContext context;
    context.noteIdMap.insert(sourceNoteId, newNoteId);
    Json copy = deepCopyAndReId(*detached, context, sourceNoteId);
    copy["note_id"] = toStd(newNoteId);
    // The title is changed only after the re-keying, which matches links against the source's
    // title in "meta". A document without a "meta" object gets none.
    const auto meta = copy.find("meta");
    if (meta != copy.end() && meta->is_object()) {
        // One reading serves both times, so they are equal.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Json changed = *meta;
        changed["title"] = toStd(newTitle);
        changed["created_at"] = now;
        changed["updated_at"] = now;
        changed["pinned"] = false;
        *meta = std::move(changed);
    }
    copy["derived"] = nullptr;
    return copy;
}

} // namespace zd
