/*
 * Answers the requests that child windows send to the main window by name, with plain variant
 * values going in and out. `handle` picks the branch, reads the arguments and calls a hook: vault
 * work goes through the store's hooks, navigation, titles and save signals through the home's.
 * Vault branches check that the store is open before they use it, and `required` turns an unset
 * hook into an error. Reading a note as text and writing its document have their own methods,
 * which add password handling, a fallback, index stamping and save signals. A null variant is the
 * reply for "nothing found" and for calls without a result.
 */
#include "services/windows/window_requests.h"

#include "services/windows/window_ipc.h"
#include "services/windows/window_values.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

namespace {

const QString kNoStore = QStringLiteral("FileService not initialized");

// Strict on type: a number is not converted, and a missing key gives an invalid variant, so it
// fails with the same message as a wrong type.
QString stringArgument(const QVariantMap &arguments, const char *key) {
    const QVariant value = arguments.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        throw StateError(QStringLiteral("\"%1\" must be a string").arg(QString::fromLatin1(key)));
    return value.toString();
}

// A string argument, with null (or a missing key) read as empty.
QString textOrEmpty(const QVariantMap &arguments, const char *key) {
    const QVariant value = arguments.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// An empty string still counts as given. For `np_password` this means that "" is passed on and the
// cached password is not looked up; only null, a missing key or another type leads to the cache.
std::optional<QString> optionalString(const QVariantMap &arguments, const char *key) {
    const QVariant value = arguments.value(QString::fromLatin1(key));
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

// Recognises a password failure by its text, since the error type is not looked at. Rewording
// either message where it is raised would make `decryptNote` treat the failure as an ordinary one.
bool needsNotePassword(const std::exception &e) {
    const QString text = errorMessage(e);
    return text == QLatin1String("Note password required") || text.contains(QLatin1String("NP_BAD_PASSWORD"));
}

// Hands back a reference to the member hook, so the caller can call it in the same expression
// without copying the function. `method` serves only the error text.
template <typename F> const F &required(const F &hook, const QString &method) {
    if (!hook)
        throw StateError(method + QStringLiteral(" is not available in this window"));
    return hook;
}

QString compact(const Json &value) { return QString::fromUtf8(dumpJson(value)); }

// A number as T, cut toward zero and held to T's range; NaN as 0. A child may send any double,
// and a cast of one outside the range has no defined result.
template <typename T> T inRange(double value) {
    // NaN compares false with both limits below and would otherwise reach the cast.
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    // `>=` matters for 64 bits: the largest qint64 is not exact as a double and rounds up to 2^63,
    // which itself does not fit. For int, 2.9 gives 2 and 4e9 gives 2147483647.
    if (value >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

// A string is written bare and other values as JSON, so the string "left" gives left without
// quotes and the number 3 gives 3.
QString textForm(const Json &value) {
    return value.is_string() ? fromStd(value.get<std::string>()) : compact(value);
}

} // namespace

// The handlers own both hook sets. Their coroutines go on using these members after each wait, so
// this object must outlive the requests still running.
WindowRequestHandlers::WindowRequestHandlers(WindowRequestStore store, WindowRequestHome home)
    : m_store(std::move(store)), m_home(std::move(home)) {}

// Kept in step with `handle` by hand: each name here needs its branch there, or a call to it ends
// in the "not_implemented" error.
QStringList WindowRequestHandlers::methods() {
    return {QStringLiteral("ping"),
            QStringLiteral("decrypt_note"),
            QStringLiteral("encrypt_note"),
            QStringLiteral("primary_json_exists"),
            QStringLiteral("read_primary_json"),
            QStringLiteral("read_attachment"),
            QStringLiteral("save_attachment"),
            QStringLiteral("find_same_attachment"),
            QStringLiteral("read_decoration_blob"),
            QStringLiteral("note_np_locked"),
            QStringLiteral("write_primary_json"),
            QStringLiteral("update_note_title"),
            QStringLiteral("update_note_tags"),
            QStringLiteral("resolve_note_id"),
            QStringLiteral("resolve_note_title"),
            QStringLiteral("open_link"),
            QStringLiteral("navigate_to_note"),
            QStringLiteral("focus_main_window"),
            QStringLiteral("slide_index_changed"),
            QStringLiteral("presentation_window_closed")};
}

// An unset `isOpen` hook counts as a closed vault, so handlers built without a store refuse vault
// requests with the same error.
void WindowRequestHandlers::requireStore() const {
    if (!m_store.isOpen || !m_store.isOpen())
        throw StateError(kNoStore);
}

// The parameters are taken by value because the coroutine may be suspended while the caller's own
// values go away. Exceptions that a branch does not catch leave through the task to whoever awaits
// it.
QCoro::Task<QVariant> WindowRequestHandlers::handle(QString method, QVariantMap arguments, qint64 fromWindowId) {
    Q_UNUSED(fromWindowId);
    if (method == QLatin1String("ping"))
        co_return QStringLiteral("pong");

    if (method == QLatin1String("decrypt_note")) {
        const QString noteId = stringArgument(arguments, "note_id");
        QString text = co_await decryptNote(noteId, optionalString(arguments, "np_password"));
        co_return text;
    }

    if (method == QLatin1String("encrypt_note")) {
        // Arguments are checked before the store, so a malformed request reports the bad argument
        // even while the vault is closed.
        const QString noteId = stringArgument(arguments, "note_id");
        const QString content = stringArgument(arguments, "content");
        requireStore();
        co_await required(m_store.writeNoteText, method)(noteId, content);
        co_return QVariant();
    }

    if (method == QLatin1String("primary_json_exists")) {
        const QString noteId = stringArgument(arguments, "note_id");
        requireStore();
        co_return required(m_store.primaryJsonExists, method)(noteId);
    }

    if (method == QLatin1String("read_primary_json")) {
        const QString noteId = stringArgument(arguments, "note_id");
        requireStore();
        std::optional<QString> password = optionalString(arguments, "np_password");
        // A password sent by the child wins over the cached one. With neither, the read goes ahead
        // without a password and the store decides.
        if (!password && m_store.cachedNpPassword)
            password = m_store.cachedNpPassword(noteId);
        const std::optional<SharedJson> document = co_await required(m_store.readPrimaryJson, method)(noteId, password);
        // A note without a stored document is a null reply and not an error, so the child can tell
        // it from a failed read.
        if (!document)
            co_return QVariant();
        co_return plainFromJson(document->get());
    }

    if (method == QLatin1String("read_attachment")) {
        const QString noteId = textOrEmpty(arguments, "note_id");
        const QString resourceId = textOrEmpty(arguments, "resource_id");
        // Failures here are logged and answered with null, the closed vault and an unset hook
        // included, so the child sees no error. The password comes only from the cache; this
        // request takes none as an argument.
        try {
            requireStore();
            const std::optional<QString> password = m_store.cachedNpPassword ? m_store.cachedNpPassword(noteId) : std::nullopt;
            QByteArray bytes = co_await required(m_store.readAttachment, method)(noteId, resourceId, password);
            co_return bytes;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("⚠️ [IPC] read_attachment failed for ") + noteId + QLatin1Char('/') +
                                        resourceId + QStringLiteral(": ") + errorMessage(e);
        }
        co_return QVariant();
    }

    if (method == QLatin1String("save_attachment")) {
        const QString noteId = stringArgument(arguments, "note_id");
        const QString name = stringArgument(arguments, "name");
        const QVariant data = arguments.value(QStringLiteral("data"));
        if (data.typeId() != QMetaType::QByteArray)
            throw StateError(QStringLiteral("\"data\" must be bytes"));
        const QVariant alias = arguments.value(QStringLiteral("allow_alias"));
        // Aliases are allowed unless the child sends a real boolean false. A missing key, null or
        // the number 0 all leave `allowAlias` true.
        const bool allowAlias = !(alias.typeId() == QMetaType::Bool && !alias.toBool());
        requireStore();
        QString path = co_await required(m_store.saveAttachment, method)(data.toByteArray(), noteId, name, allowAlias);
        co_return path;
    }

    if (method == QLatin1String("find_same_attachment")) {
        const QString noteId = stringArgument(arguments, "note_id");
        // Unlike in "save_attachment", the type is not checked: missing data becomes an empty byte
        // array and the search runs with that.
        const QByteArray data = arguments.value(QStringLiteral("data")).toByteArray();
        const QString extension = textOrEmpty(arguments, "ext");
        requireStore();
        const std::optional<QString> found = co_await required(m_store.findSameAttachment, method)(noteId, data, extension);
        co_return found ? QVariant(*found) : QVariant();
    }

    if (method == QLatin1String("read_decoration_blob")) {
        const QString sha256 = textOrEmpty(arguments, "sha256");
        // Answers null both for a blob that does not exist and for a failed read; only the log
        // tells the two apart.
        try {
            requireStore();
            const std::optional<QByteArray> bytes = co_await required(m_store.readDecorationBlob, method)(sha256);
            co_return bytes ? QVariant(*bytes) : QVariant();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("⚠️ [IPC] read_decoration_blob failed for ") + sha256 +
                                        QStringLiteral(": ") + errorMessage(e);
        }
        co_return QVariant();
    }

    if (method == QLatin1String("note_np_locked")) {
        const QString noteId = textOrEmpty(arguments, "note_id");
        try {
            requireStore();
            const bool locked = co_await required(m_store.noteNpLocked, method)(noteId);
            co_return locked;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("⚠️ [IPC] note_np_locked failed for ") + noteId + QStringLiteral(": ") +
                                        errorMessage(e);
        }
        // Reached only after a failure. When the state can't be found out, for example with the
        // vault closed, the note is reported as locked and not as open.
        co_return true;
    }

    if (method == QLatin1String("write_primary_json")) {
        const QString noteId = stringArgument(arguments, "note_id");
        // The value goes on unchecked; `writePrimaryJson` converts it and refuses anything but an
        // object.
        co_await writePrimaryJson(noteId, arguments.value(QStringLiteral("primary_json")));
        co_return QVariant();
    }

    if (method == QLatin1String("update_note_title")) {
        co_await required(m_home.updateNoteTitle, method)(textOrEmpty(arguments, "note_id"), textOrEmpty(arguments, "old_title"),
                                                          textOrEmpty(arguments, "new_title"));
        co_return QVariant();
    }

    if (method == QLatin1String("update_note_tags")) {
        const QVariant tags = arguments.value(QStringLiteral("tags"));
        const QString noteId = textOrEmpty(arguments, "note_id");
        // Only a QVariantList passes. Null, a single string or a QStringList variant has another
        // type id, and the request then ends with a null reply and no change.
        if (noteId.isEmpty() || tags.typeId() != QMetaType::QVariantList)
            co_return QVariant();
        co_await required(m_home.updateNoteTags, method)(noteId, tags.toList());
        co_return QVariant();
    }

    if (method == QLatin1String("resolve_note_id")) {
        const std::optional<QString> id = co_await required(m_home.resolveNoteId, method)(textOrEmpty(arguments, "title"));
        co_return id ? QVariant(*id) : QVariant();
    }

    if (method == QLatin1String("resolve_note_title")) {
        const std::optional<QString> title = required(m_home.resolveNoteTitle, method)(textOrEmpty(arguments, "note_id"));
        co_return title ? QVariant(*title) : QVariant();
    }

    if (method == QLatin1String("open_link")) {
        const QString url = textOrEmpty(arguments, "url");
        // An empty url is ignored before the hook is looked at, so it raises nothing even where
        // `openLink` is unset.
        if (!url.isEmpty())
            required(m_home.openLink, method)(url, textOrEmpty(arguments, "note_id"));
        co_return QVariant();
    }

    if (method == QLatin1String("navigate_to_note")) {
        const QString noteId = textOrEmpty(arguments, "note_id");
        if (!noteId.isEmpty())
            required(m_home.navigateToNote, method)(noteId);
        co_return QVariant();
    }

    if (method == QLatin1String("focus_main_window")) {
        // `required` stands inside the try, so an unset hook is logged like a failed focus and the
        // child still gets its normal null reply.
        try {
            required(m_home.focusMainWindow, method)();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[IPC] focus_main_window failed: ") + errorMessage(e);
        }
        co_return QVariant();
    }

    if (method == QLatin1String("slide_index_changed")) {
        const QVariant raw = arguments.value(QStringLiteral("index"));
        int index = 0;
        // The index may arrive as any of several number types or as text, and each is held to
        // int's range. Other types, such as bool or null, leave it at 0.
        if (raw.typeId() == QMetaType::Int || raw.typeId() == QMetaType::LongLong || raw.typeId() == QMetaType::UInt)
            index = static_cast<int>(std::clamp<qint64>(raw.toLongLong(), std::numeric_limits<int>::min(),
                                                        std::numeric_limits<int>::max()));
        else if (raw.typeId() == QMetaType::ULongLong)
            index = static_cast<int>(std::min<qulonglong>(raw.toULongLong(), std::numeric_limits<int>::max()));
        else if (raw.typeId() == QMetaType::Double)
            index = inRange<int>(raw.toDouble());
        else if (raw.typeId() == QMetaType::QString)
            index = raw.toString().trimmed().toInt(); // 0 when it does not parse
        const QString noteId = textOrEmpty(arguments, "note_id");
        if (!noteId.isEmpty())
            required(m_home.slideIndexChanged, method)(noteId, index);
        co_return QVariant();
    }

    if (method == QLatin1String("presentation_window_closed")) {
        const QString noteId = textOrEmpty(arguments, "note_id");
        if (!noteId.isEmpty())
            required(m_home.presentationWindowClosed, method)(noteId);
        co_return QVariant();
    }

    // Reached only when no branch matched, since each branch above returns or throws. The first
    // argument is the error code, the second the text.
    throw WindowCallError(QStringLiteral("not_implemented"), QStringLiteral("Unknown method: ") + method);
}

// Tries the stored document first and the legacy plain text second, with the same password for
// both. A missing document and a failed read both lead to the fallback; a password failure ends
// the request in either step.
QCoro::Task<QString> WindowRequestHandlers::decryptNote(QString noteId, std::optional<QString> npPassword) {
    if (!npPassword && m_store.cachedNpPassword)
        npPassword = m_store.cachedNpPassword(noteId);
    requireStore();
    std::optional<SharedJson> document;
    try {
        document = co_await required(m_store.readPrimaryJson, QStringLiteral("decrypt_note"))(noteId, npPassword);
    } catch (const std::exception &e) {
        // Must come before the fallback: a missing or wrong password is reported under the one
        // message the child can act on, and `readPlain` is not tried. After other errors
        // `document` stays empty and the code goes on.
        if (needsNotePassword(e))
            throw StateError(kNpRequiredMessage);
        qWarning().noquote() << QStringLiteral("⚠️ [IPC] readPrimaryJson failed, falling back to readPlain: ") + errorMessage(e);
    }
    if (document) {
        // The main window's own title and tags take the place of those in the document. Without
        // the hook or without an entry, both are passed as absent and the document's values are
        // used.
        const std::optional<WindowNoteLookup> entry = m_home.noteEntry ? m_home.noteEntry(noteId) : std::nullopt;
        co_return buildMarkdownFromPrimaryJsonMeta(document->get(), entry ? std::optional<QStringList>(entry->flatTags) : std::nullopt,
                                                   entry ? std::optional<QString>(entry->title) : std::nullopt);
    }
    try {
        QString text = co_await required(m_store.readPlain, QStringLiteral("decrypt_note"))(noteId, npPassword);
        co_return text;
    } catch (const std::exception &e) {
        // The same translation as above, but there is nothing left to fall back on, so other
        // errors go to the caller unchanged.
        if (needsNotePassword(e))
            throw StateError(kNpRequiredMessage);
        throw;
    }
}

// Builds only the front matter, from "---" to "---" and a blank line; the document's blocks are
// not written. A missing "meta" counts as empty, while one that is present but not an object
// raises FormatError. Flags are written only when true, so an absent line means false.
QString WindowRequestHandlers::buildMarkdownFromPrimaryJsonMeta(const Json &document, const std::optional<QStringList> &flatTags,
                                                                const std::optional<QString> &title) const {
    Json meta = Json::object();
    if (document.is_object()) {
        const auto it = document.find("meta");
        if (it != document.end()) {
            if (!it->is_object())
                throw FormatError(QStringLiteral("the note's \"meta\" is not an object"));
            meta = *it;
        }
    }
    // `contains` has to stay in front in these helpers: `operator[]` on a non-const JSON object
    // inserts a null under a missing key and would change `meta`.
    const auto has = [&meta](const char *key) { return meta.contains(key) && !meta[key].is_null(); };
    const auto isTrue = [&meta](const char *key) { return meta.contains(key) && meta[key].is_boolean() && meta[key].get<bool>(); };
    const auto nonEmptyString = [&meta](const char *key) {
        return meta.contains(key) && meta[key].is_string() && !meta[key].get<std::string>().empty();
    };

    QString out;
    const auto line = [&out](const QString &text) { out += text + QLatin1Char('\n'); };
    line(QStringLiteral("---"));
    // A title passed in wins even when it is empty. Otherwise the document's title is used if it
    // is a string, else the line is written with no value.
    line(QStringLiteral("title: ") + (title ? *title : (meta.contains("title") && meta["title"].is_string() ? fromStd(meta["title"].get<std::string>()) : QString())));

    // Tag lines: the stored assignments, and the tag ids (the flat tags resolved to ids, else
    // the assignments' ids).
    const Json *tags = nullptr;
    if (document.is_object()) {
        const auto it = document.find("tags");
        if (it != document.end() && it->is_object())
            tags = &*it;
    }
    QStringList ids;
    // An empty tag list is treated like an absent one, which leaves `ids` empty for the
    // assignments below to fill. Without a `resolveTagId` hook the tag itself is used as its id.
    if (flatTags && !flatTags->isEmpty()) {
        for (const QString &tag : *flatTags)
            ids.append(m_home.resolveTagId ? m_home.resolveTagId(tag) : tag);
    }
    // The whole "tags" object is written, not just its assignments. With flat tags ["x"] and an
    // assignment of "a", the tags line holds only the id for x; with no flat tags it holds "a".
    // Assignments without a string "tag_id" are skipped.
    if (tags && tags->contains("assignments") && (*tags)["assignments"].is_array() && !(*tags)["assignments"].empty()) {
        line(QStringLiteral("tags_v2: ") + compact(*tags));
        if (ids.isEmpty())
            for (const Json &a : (*tags)["assignments"])
                if (a.is_object() && a.contains("tag_id") && a["tag_id"].is_string())
                    ids.append(fromStd(a["tag_id"].get<std::string>()));
    }
    if (!ids.isEmpty())
        line(QStringLiteral("tags: ") + compact(toJsonArray(ids)));

    // Whole numbers are read as integers directly, and only fractional ones go through `inRange`:
    // 1500.9 is written as 1500.
    if (meta.contains("created_at") && meta["created_at"].is_number())
        line(QStringLiteral("createdms: ") + QString::number(meta["created_at"].is_number_integer() ? meta["created_at"].get<qint64>()
                                                                                                    : inRange<qint64>(meta["created_at"].get<double>())));
    if (meta.contains("aliases") && meta["aliases"].is_array() && !meta["aliases"].empty())
        line(QStringLiteral("aliases: ") + compact(meta["aliases"]));
    if (isTrue("is_deck"))
        line(QStringLiteral("is_deck: true"));
    if (nonEmptyString("origin"))
        line(QStringLiteral("origin: ") + fromStd(meta["origin"].get<std::string>()));
    if (nonEmptyString("import_key"))
        line(QStringLiteral("import_key: ") + fromStd(meta["import_key"].get<std::string>()));
    if (has("kind"))
        line(QStringLiteral("kind: ") + textForm(meta["kind"]));
    if (isTrue("pinned"))
        line(QStringLiteral("pinned: true"));
    if (meta.contains("status") && meta["status"].is_string() && meta["status"].get<std::string>() == "hidden")
        line(QStringLiteral("hidden: true"));
    const Json *lock = nullptr;
    // A "security" object settles the matter alone: if it has no "secondary_lock", the one in
    // "meta" is not looked at. The older place counts only when there is no such object.
    if (document.is_object() && document.contains("security") && document["security"].is_object()) {
        const Json &security = document["security"];
        if (security.contains("secondary_lock"))
            lock = &security["secondary_lock"];
    } else if (meta.contains("secondary_lock")) {
        lock = &meta["secondary_lock"];
    }
    // Only a real boolean true in "required" gives the line; a string "true" or the number 1 does
    // not.
    if (lock && lock->is_object() && lock->contains("required") && (*lock)["required"].is_boolean() && (*lock)["required"].get<bool>())
        line(QStringLiteral("has_np: true"));
    if (has("header_preset_id"))
        line(QStringLiteral("header_preset_id: ") + textForm(meta["header_preset_id"]));
    if (has("subtitle"))
        line(QStringLiteral("subtitle: ") + textForm(meta["subtitle"]));
    if (isTrue("drop_cap_enabled"))
        line(QStringLiteral("drop_cap_enabled: true"));
    if (has("title_align"))
        line(QStringLiteral("title_align: ") + textForm(meta["title_align"]));
    if (meta.contains("style_override") && meta["style_override"].is_object())
        line(QStringLiteral("style_override: ") + compact(meta["style_override"]));
    line(QStringLiteral("---"));
    line(QString());
    return out;
}

// Stores a child's document and brings the note's index record in line with it. The stamp is read
// from the document itself, so the child sends no separate title, tags or flags.
QCoro::Task<void> WindowRequestHandlers::writePrimaryJson(QString noteId, QVariant primaryJson) {
    if (m_home.emitSaving)
        m_home.emitSaving();
    // A deep copy: the JSON built from the plain value shares nothing with the request.
    const Json document = jsonFromPlain(primaryJson);
    if (!document.is_object())
        throw StateError(QStringLiteral("\"primary_json\" must be an object"));
    try {
        // Fields the document lacks, or holds with a wrong type, stay unset in the stamp, and the
        // write then leaves the record's own values alone.
        WindowIndexStamp stamp;
        const auto meta = document.find("meta");
        if (meta != document.end() && meta->is_object()) {
            if (meta->contains("title") && (*meta)["title"].is_string())
                stamp.title = fromStd((*meta)["title"].get<std::string>());
            // Only an integer time is accepted; a missing, fractional or text "updated_at" is
            // replaced by the present time. Without a "meta" object no time is set at all.
            stamp.updated = meta->contains("updated_at") && (*meta)["updated_at"].is_number_integer()
                                ? (*meta)["updated_at"].get<qint64>()
                                : QDateTime::currentMSecsSinceEpoch();
            if (meta->contains("pinned") && (*meta)["pinned"].is_boolean())
                stamp.pinned = (*meta)["pinned"].get<bool>();
            // Any other status string sets the flag to false and so shows a hidden note again;
            // with no status the flag stays as it is.
            if (meta->contains("status") && (*meta)["status"].is_string())
                stamp.hidden = (*meta)["status"].get<std::string>() == "hidden";
        }
        const auto tags = document.find("tags");
        if (tags != document.end() && tags->is_object()) {
            QStringList ids;
            if (tags->contains("assignments") && (*tags)["assignments"].is_array())
                for (const Json &a : (*tags)["assignments"])
                    if (a.is_object() && a.contains("tag_id") && a["tag_id"].is_string())
                        ids.append(fromStd(a["tag_id"].get<std::string>()));
            // Set even when `ids` is empty: a "tags" object without assignments clears the
            // record's tags, whereas a document with no "tags" object keeps them.
            stamp.tags = ids;
        }
        // Checked inside the try so that a closed vault is logged and signalled as a failed save,
        // like an error from the write itself.
        requireStore();
        const SharedJson shared(document);
        co_await required(m_store.writePrimaryJson, QStringLiteral("write_primary_json"))(noteId, shared, stamp);
        // Runs only once the write has finished, and only if the stamp holds a time, so listeners
        // are not told of an index time that was not stored.
        if (stamp.updated && m_home.noteIndexStamped)
            m_home.noteIndexStamped(noteId, *stamp.updated);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ [IPC] write_primary_json failed for ") + noteId + QStringLiteral(": ") + errorMessage(e);
        if (m_home.emitError)
            m_home.emitError(m_home.saveFailedText ? m_home.saveFailedText() : QStringLiteral("Save failed"));
        // Passed on after the main window's own error signal, so the child also learns that its
        // save failed. It also keeps the saved signal below from being sent.
        throw;
    }
    if (m_home.emitSaved)
        m_home.emitSaved();
}

} // namespace zd
