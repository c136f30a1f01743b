/*
 * Keeps one in-memory copy record and hands its document and resource bytes back at paste time,
 * provided the clipboard text still matches. A call to store replaces the whole record and clear
 * drops it. Both getters that take the clipboard text go through matches first, so text copied
 * elsewhere since then yields nothing.
 */
#include "core/clipboard/internal_rich_clipboard.h"

#include <nlohmann/json.hpp>

namespace zd {
namespace {

std::optional<InternalRichClipboard::Record> &record() {
    static std::optional<InternalRichClipboard::Record> r;
    return r;
}

} // namespace

// Both sides are trimmed, so white space or a final newline added around the text does not break
// the match. Without a record nothing matches.
bool InternalRichClipboard::matches(const QString &clipboardText) {
    return record() && record()->plainText.trimmed() == clipboardText.trimmed();
}

std::optional<Json> InternalRichClipboard::getDraftDoc(const QString &clipboardText) {
    if (!matches(clipboardText) || !record()->draftDoc)
        return std::nullopt;
    return deepCopyDoc(*record()->draftDoc);
}

std::optional<QHash<QString, QByteArray>> InternalRichClipboard::getResourceBytes(const QString &clipboardText) {
    if (!matches(clipboardText))
        return std::nullopt;
    // Starts from the cached bytes; the loop adds the uncached references through the source
    // reader. A reference that reads empty, gives nothing or throws a std::exception is left out,
    // and the others still go through.
    QHash<QString, QByteArray> out = record()->resourceBytes;
    for (const QString &ref : record()->uncachedReferences) {
        if (!record()->sourceReader)
            break;
        try {
            if (auto bytes = record()->sourceReader(ref); bytes && !bytes->isEmpty())
                out.insert(ref, *bytes);
        } catch (const std::exception &e) {
            qWarning("[Paste] Failed to re-read resource %s: %s", qPrintable(ref), e.what());
        }
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QString> InternalRichClipboard::sourceNoteId() {
    if (!record())
        return std::nullopt;
    return record()->sourceNoteId;
}

Json InternalRichClipboard::deepCopyDoc(const Json &doc) {
    // ordered_json values are copied by value: the copy shares nothing with the record.
    Json out = Json::object();
    // A missing or mistyped part becomes an empty array or object, so callers find both keys
    // whatever the input was.
    out["root"] = doc.is_object() && doc.contains("root") && doc["root"].is_array() ? doc["root"] : Json::array();
    out["blocks"] = doc.is_object() && doc.contains("blocks") && doc["blocks"].is_object() ? doc["blocks"] : Json::object();
    return out;
}

void InternalRichClipboard::store(Record r) { record() = std::move(r); }

void InternalRichClipboard::clear() { record().reset(); }

bool InternalRichClipboard::isEmpty() { return !record(); }

qint64 InternalRichClipboard::cachedByteCount() {
    qint64 n = 0;
    if (record())
        for (const auto &b : record()->resourceBytes)
            n += b.size();
    return n;
}

} // namespace zd
