#pragma once
// The process-wide record of the last completed copy in any rich editor: the text written to
// the system clipboard, the source note, the copied blocks and the bytes of their resources.
// It lives in memory only, is cleared when the vault locks or switches, and caches at most
// kMaxCachedBytes of resource bytes; larger resources are re-read through the source reader
// at paste time while the record stands.
#include "core/editor/metadata_json.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class InternalRichClipboard {
public:
    static constexpr qint64 kMaxCachedBytes = 64LL * 1024 * 1024;
    using ResourceReader = std::function<std::optional<QByteArray>(const QString &reference)>;

    struct Record {
        QString plainText;
        QString sourceNoteId;
        // Reference to bytes, only non-empty arrays.
        QHash<QString, QByteArray> resourceBytes;
        // References copied but not cached (over the cap): read again from the source note.
        QStringList uncachedReferences;
        ResourceReader sourceReader;
        // Shared, never changed once stored.
        std::shared_ptr<const Json> draftDoc;
    };

    static bool matches(const QString &clipboardText);
    static std::optional<Json> getDraftDoc(const QString &clipboardText);
    // The resources of a matching record: the cached bytes and, read now, those above the cap.
    static std::optional<QHash<QString, QByteArray>> getResourceBytes(const QString &clipboardText);
    static std::optional<QString> sourceNoteId();
    static Json deepCopyDoc(const Json &doc);

    static void store(Record record);
    // Called when the vault locks or another vault opens.
    static void clear();
    static bool isEmpty();
    static qint64 cachedByteCount();
};

} // namespace zd
