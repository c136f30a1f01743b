#pragma once
// The stored note document "qxnote.primary": the one JSON object that holds a note's
// content and note-level settings, and the helpers that compare and carry it over.
#include "models/note/shared_json.h"
#include "models/note/note_meta.h"
#include "models/note/writer_version_gate.h"
#include "utils/json_util.h"

#include <QHash>
#include <QString>
#include <optional>

namespace zd {

class NoteTagResolver;

inline constexpr const char *kPrimaryFormat = "qxnote.primary";
inline constexpr int kPrimarySchemaVersion = 2;

struct PrimaryJsonBuildOptions {
    std::optional<qint64> overrideUpdatedAt;
    std::optional<QHash<QString, qint64>> diskTagCreatedAt;
    std::optional<SharedJson> metaExtras;     // null: the meta's own
    std::optional<SharedJson> topLevelExtras; // null: the meta's own
};

// Builds the stored document of a note from its block document ("root", "blocks") and
// its metadata. `nowMs` is the update time when no override is given.
// Tags that `tags` knows as deleted for good are left out.
Json buildV2PrimaryJson(const Json &doc, const NoteMeta &meta, const QString &noteId,
                        const PrimaryJsonBuildOptions &options, qint64 nowMs, const NoteTagResolver &tags);
// The same, taking the block document's members over instead of copying them.
Json buildV2PrimaryJson(Json &&doc, const NoteMeta &meta, const QString &noteId, const PrimaryJsonBuildOptions &options,
                        qint64 nowMs, const NoteTagResolver &tags);

// Tag id to "created_at" of the document's assignments; malformed input gives what was read.
QHash<QString, qint64> parseTagCreatedAt(const Json &document);
// Meta entries that this version does not know; none when "meta" is not an object.
std::optional<SharedJson> unknownPrimaryMetaKeys(const Json &document);

} // namespace zd
