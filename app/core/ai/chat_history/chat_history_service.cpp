/*
 * Stores AI conversations per vault, each in its own encrypted file in the vault's "chat" folder,
 * beside one encrypted index that lists them. Operations that change files, and listings, take the
 * vault's mutex first; helpers ending in Locked expect it to be held already. Writes pass through
 * writeEncryptedAtomic, and a save goes from conversation file to index to pruning. The
 * conversation files are the source of truth: a damaged index is rebuilt from them, and one the
 * current key cannot open is left alone unless adoptOrphanSessions is told to replace it. Changes
 * are announced through a revision counter.
 */
#include "core/ai/chat_history/chat_history_service.h"

#include "core/ai/chat_history/chat_history_vault.h"
#include "core/history/async_mutex.h"
#include "core/settings/settings_service.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <typeinfo>

namespace zd {

// What loadIndexLocked found. When locked is set, entries is empty because nothing could be read,
// not because there are no conversations, so callers must test it before they save an index.
struct AiChatHistoryService::Index {
    QList<Json> entries;
    // The file is a cipher box the current key cannot open.
    bool locked = false;
};

namespace {

// The index name does not end in this suffix, nor does a leftover ".tmp" file, so a listing by
// suffix yields conversation files only.
const QString kSessionSuffix = QStringLiteral(".session.json.enc");
const QString kIndexName = QStringLiteral("sessions.json.enc");

// Stands in for an unknown time: it sorts behind real dates and is the first to fall to pruning.
QDateTime epoch() { return QDateTime::fromMSecsSinceEpoch(0).toLocalTime(); }

// Nullopt covers an entry that is no object, an absent key, a value that is no string and a text
// that is no date. Times are brought to local time so that those written with an offset and those
// without compare alike.
std::optional<QDateTime> parseTime(const Json &entry, const char *key) {
    if (!entry.is_object())
        return std::nullopt;
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        return std::nullopt;
    const QString s = QString::fromStdString(it->get<std::string>()).trimmed();
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    // Second try for texts that the format with milliseconds does not accept.
    if (!t.isValid())
        t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return t.toLocalTime();
}

// An empty id comes back as an empty string, not as nullopt; callers that need a usable id must
// also ask isValidSessionId.
std::optional<QString> idOf(const Json &entry) {
    if (!entry.is_object())
        return std::nullopt;
    const auto it = entry.find("id");
    if (it == entry.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Asked once decryption has given nothing, to tell two cases apart: an object with text in "ct",
// "nonce" and "mac" is an intact box under another key, anything else is damage.
bool looksLikeCipher(const QByteArray &text) {
    const std::optional<Json> j = parseJson(text);
    if (!j || !j->is_object())
        return false;
    for (const char *k : {"ct", "nonce", "mac"}) {
        const auto it = j->find(k);
        if (it == j->end() || !it->is_string())
            return false;
    }
    return true;
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("cannot read %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
    return f.readAll();
}

QStringList listChatFiles(const QString &dir, const QString &suffix) {
    QDir d(dir);
    if (!d.exists())
        return {};
    // Hidden files are asked for because QDir leaves them out by default; symbolic links are
    // skipped, so reading and deleting stay with real files in this folder. Names are gathered up
    // front, which lets callers delete while they loop.
    const QFileInfoList infos = d.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    QStringList out;
    for (const QFileInfo &info : infos)
        if (info.fileName().endsWith(suffix))
            out.append(info.fileName());
    return out;
}

} // namespace

AiChatHistoryService &AiChatHistoryService::instance() {
    static AiChatHistoryService service;
    return service;
}

AiChatHistoryService::AiChatHistoryService() = default;

// Ids become file names, so this test stands before each path built from one: "a/b", ".." and the
// empty string do not match.
bool AiChatHistoryService::isValidSessionId(const QString &id) {
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return valid.match(id).hasMatch();
}

QString AiChatHistoryService::chatDir(const QString &vaultDir) {
    return QDir::toNativeSeparators(QDir(vaultDir).filePath(QStringLiteral("chat")));
}

QString AiChatHistoryService::indexPath(const QString &vaultDir) {
    return QDir::toNativeSeparators(QDir(chatDir(vaultDir)).filePath(kIndexName));
}

// Throws on an unusable id, so no path is ever built from one. Callers either test the id first or
// call this inside a try.
QString AiChatHistoryService::sessionPath(const QString &vaultDir, const QString &sessionId) {
    if (!isValidSessionId(sessionId))
        throw FormatError(QStringLiteral("invalid chat session id"));
    return QDir::toNativeSeparators(QDir(chatDir(vaultDir)).filePath(sessionId + kSessionSuffix));
}

// The map holds pointers, so a mutex keeps its address when the map grows while a coroutine waits
// on it. The key is the path text as given: callers must spell one vault's folder the same way
// each time to share a mutex.
AsyncMutex &AiChatHistoryService::getLock(const QString &vaultDir) {
    auto &slot = m_locks[vaultDir];
    if (!slot)
        slot = std::make_shared<AsyncMutex>();
    return *slot;
}

QString AiChatHistoryService::vaultId() const { return vault()->vaultId(); }

// Throws when no source is set or the source has no vault open. Code that should merely do nothing
// in that case asks m_vaultSource itself, as adoptOrphanSessions does.
std::shared_ptr<ChatHistoryVault> AiChatHistoryService::vault() const {
    std::shared_ptr<ChatHistoryVault> v = m_vaultSource ? m_vaultSource() : nullptr;
    if (!v)
        throw StateError(QStringLiteral("EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to."));
    return v;
}

// An injected source takes precedence over the application settings.
QCoro::Task<AiChatHistoryService::Settings> AiChatHistoryService::readSettings() {
    if (m_settingsSource)
        co_return co_await m_settingsSource();
    const AppSettings app = co_await SettingsService::instance().loadApp();
    Settings s;
    s.enabled = app.chatHistoryEnabled;
    s.retentionDays = app.chatHistoryRetentionDays;
    s.maxSessions = app.chatHistoryMaxSessions;
    co_return s;
}

// The counter rises before the signal, so listeners see the new value. Callers still hold the
// vault's mutex here: a directly connected slot must not block until another locked operation
// finishes.
void AiChatHistoryService::bumpRevision() {
    ++m_revision;
    emit revisionChanged(m_revision);
}

// Encrypts, writes a sibling ".tmp" file and renames it over the target, so a failure at any step
// before the rename leaves the old file as it was. The temporary name is fixed per target, so two
// writers must not run at once; the vault's mutex sees to that.
QCoro::Task<void> AiChatHistoryService::writeEncryptedAtomic(QString path, QString plain) {
    const std::shared_ptr<ChatHistoryVault> v = vault();
    const QString box = co_await v->encryptWithMk(plain);
    const QString tmp = path + QStringLiteral(".tmp");
    {
        // The inner block closes the file before the rename below.
        QFile f(tmp);
        if (!openOwnerOnly(f, QIODevice::WriteOnly | QIODevice::Truncate))
            throw IoError(QStringLiteral("cannot write %1: %2").arg(QFileInfo(tmp).fileName(), f.errorString()));
        const QByteArray bytes = box.toUtf8();
        // The flush pushes Qt's buffer out, so a full disk shows up here and not after the old
        // file has been replaced.
        if (f.write(bytes) != bytes.size() || !f.flush())
            throw IoError(QStringLiteral("cannot write %1: %2").arg(QFileInfo(tmp).fileName(), f.errorString()));
    }
    std::error_code ec;
    // std::filesystem::rename replaces an existing target, which QFile::rename refuses to do. The
    // temporary file lies in the same folder, so no copy between file systems is needed.
    std::filesystem::rename(QFile::encodeName(tmp).toStdString(), QFile::encodeName(path).toStdString(), ec);
    if (ec)
        throw IoError(QStringLiteral("cannot replace %1: %2").arg(QFileInfo(path).fileName(), QString::fromStdString(ec.message())));
}

// Builds index entries from the conversation files themselves, for use when the index cannot
// serve. A file that cannot be read, decrypted or parsed is skipped, so one bad file does not hide
// the others. Without a chat folder the result is empty and no open vault is needed.
QCoro::Task<QList<Json>> AiChatHistoryService::readableSessionEntriesLocked(QString vaultDir) {
    const QString dir = chatDir(vaultDir);
    QList<Json> out;
    if (!QDir(dir).exists())
        co_return out;
    const std::shared_ptr<ChatHistoryVault> v = vault();
    QHash<QString, qsizetype> byId;
    for (const QString &name : listChatFiles(dir, kSessionSuffix)) {
        // "abc.session.json.enc" has 20 characters, the suffix 17, which leaves "abc".
        const QString stem = name.left(name.size() - kSessionSuffix.size());
        std::optional<QString> plain;
        try {
            const QByteArray box = readFile(QDir(dir).filePath(name));
            plain = co_await v->decryptWithMk(QString::fromUtf8(box));
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AiChatHistoryService] skipped an unreadable conversation file:" << e.what();
            continue;
        }
        if (!plain)
            continue;
        const std::optional<Json> session = parseJson(*plain);
        if (!session || !session->is_object())
            continue;
        const std::optional<QString> ownId = idOf(*session);
        // The id inside the file wins over the file name when it is usable. A file
        // "abc.session.json.enc" whose content says "a/b" is listed as "abc".
        QString id = ownId && !ownId->isEmpty() ? *ownId : stem;
        // An id that could not name its file is listed under the file's own name.
        if (!isValidSessionId(id))
            id = stem;
        if (!isValidSessionId(id))
            continue;
        Json entry = Json::object();
        entry["id"] = id.toStdString();
        const auto text = [&](const char *key) -> std::optional<std::string> {
            const auto it = session->find(key);
            return it != session->end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
        };
        entry["title"] = text("title").value_or(std::string());
        // Written without an offset and so read back as local time, which gives epoch() again.
        const std::string epochText = epoch().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
        entry["createdAt"] = text("createdAt").value_or(epochText);
        entry["updatedAt"] = text("updatedAt").value_or(epochText);
        const auto messages = session->find("messages");
        entry["messageCount"] = messages != session->end() && messages->is_array() ? messages->size() : 0;
        // The optional fields are set only when they carry something, so an entry without tags or
        // a custom title stays small.
        if (const auto vid = text("vaultId"); vid && !vid->empty())
            entry["vaultId"] = *vid;
        if (const auto tags = session->find("scenarioTags"); tags != session->end() && tags->is_array() && !tags->empty())
            entry["scenarioTags"] = *tags;
        if (const auto custom = session->find("titleCustom"); custom != session->end() && custom->is_boolean() && custom->get<bool>())
            entry["titleCustom"] = true;
        // Two files may claim the same id. The later one takes over the earlier one's slot, so the
        // list holds each id once and the positions stored in byId stay valid.
        if (auto it = byId.constFind(id); it != byId.constEnd()) {
            out[*it] = std::move(entry);
        } else {
            byId.insert(id, out.size());
            out.append(std::move(entry));
        }
    }
    co_return out;
}

// No index file gives an empty, unlocked index. A box the current key cannot open sets locked, and
// a damaged index is replaced in memory by entries from the conversation files; nothing is written
// here, that is left to the next save.
QCoro::Task<AiChatHistoryService::Index> AiChatHistoryService::loadIndexLocked(QString vaultDir) {
    Index index;
    const QString path = indexPath(vaultDir);
    if (!QFileInfo::exists(path))
        co_return index;
    bool damaged = false;
    try {
        const std::shared_ptr<ChatHistoryVault> v = vault();
        const QByteArray text = readFile(path);
        const std::optional<QString> plain = co_await v->decryptWithMk(QString::fromUtf8(text));
        if (!plain) {
            if (looksLikeCipher(text)) {
                index.locked = true;
                co_return index;
            }
            damaged = true;
        } else {
            const std::optional<Json> root = parseJson(*plain);
            // An object without "sessions" counts as an empty index, not as damage; a "sessions"
            // that is no array is damage. Elements that are no objects are dropped one by one.
            if (!root || !root->is_object())
                damaged = true;
            else if (const auto sessions = root->find("sessions"); sessions != root->end()) {
                if (!sessions->is_array())
                    damaged = true;
                else
                    for (const Json &e : *sessions)
                        if (e.is_object())
                            index.entries.append(e);
            }
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AiChatHistoryService] load index failed: " << e.what();
        co_return index;
    }
    if (damaged) {
        // A damaged index would make the next save keep only its own entry: list what the
        // conversation files themselves hold instead, so the rewrite keeps them.
        qWarning() << "[AiChatHistoryService] load index failed: the index is damaged; rebuilding it from the conversation files";
        // The rebuild can throw as well, for instance when the folder's vault is no longer open;
        // the listing then stays empty.
        try {
            index.entries = co_await readableSessionEntriesLocked(vaultDir);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AiChatHistoryService] load index failed: " << e.what();
        }
    }
    co_return index;
}

// Takes the entries by value so they can be moved into the JSON, and stores them in the order
// given. The whole index is replaced, so the caller must pass each entry that should survive.
QCoro::Task<void> AiChatHistoryService::saveIndexLocked(QString vaultDir, QList<Json> entries) {
    Json list = Json::array();
    for (Json &e : entries)
        list.push_back(std::move(e));
    Json root = Json::object();
    root["schema"] = 1;
    root["sessions"] = std::move(list);
    co_await writeEncryptedAtomic(indexPath(vaultDir), dumpJsonString(root));
}

namespace {

// The time an entry sorts and ages by: its "updatedAt", or, when that is missing or no
// date, the modification time of its conversation file (the epoch without one).
QDateTime entryTime(const QString &vaultDir, const Json &entry) {
    if (const auto t = parseTime(entry, "updatedAt"))
        return *t;
    const std::optional<QString> id = idOf(entry);
    if (id && AiChatHistoryService::isValidSessionId(*id)) {
        const QFileInfo info(AiChatHistoryService::sessionPath(vaultDir, *id));
        if (info.exists())
            return info.lastModified().toLocalTime();
    }
    return epoch();
}

// Times are worked out once per entry before sorting, because entryTime may have to ask the file
// system; doing that in the comparison would repeat it and could change the order midway. Entries
// with equal times keep their order.
void sortNewestFirst(const QString &vaultDir, QList<Json> &entries) {
    QList<std::pair<QDateTime, Json>> keyed;
    keyed.reserve(entries.size());
    // Within braces the time is evaluated before the entry is given up to the move.
    for (Json &e : entries)
        keyed.append({entryTime(vaultDir, e), std::move(e)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    entries.clear();
    for (auto &k : keyed)
        entries.append(std::move(k.second));
}

} // namespace

// Drops conversations that are too old or beyond the allowed number, files as well as entries.
// With 30 days and 2 sessions, entries aged 1, 5, 10 and 40 days end as 1 and 5 kept, 10 dropped
// for number and 40 for age. A locked index cannot say what exists, so nothing is deleted then.
QCoro::Task<void> AiChatHistoryService::pruneLocked(QString vaultDir, Settings settings) {
    Index index = co_await loadIndexLocked(vaultDir);
    if (index.locked || index.entries.isEmpty())
        co_return;
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-settings.retentionDays);
    QList<std::pair<QDateTime, Json>> keyed;
    for (Json &e : index.entries)
        keyed.append({entryTime(vaultDir, e), std::move(e)});
    // Newest first, so that the count test below fills keep with the latest conversations.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<Json> keep, drop;
    for (auto &[time, entry] : keyed) {
        if (time < cutoff || keep.size() >= settings.maxSessions)
            drop.append(std::move(entry));
        else
            keep.append(std::move(entry));
    }
    if (drop.isEmpty())
        co_return;
    // An entry leaves the index even if its file could not be deleted. One whose id cannot name a
    // file has nothing to delete and just disappears.
    for (const Json &e : drop) {
        const std::optional<QString> id = idOf(e);
        if (!id || !isValidSessionId(*id))
            continue;
        const QString path = sessionPath(vaultDir, *id);
        if (QFileInfo::exists(path) && !QFile::remove(path))
            qWarning() << "[AiChatHistoryService] could not delete a pruned conversation file";
    }
    co_await saveIndexLocked(vaultDir, std::move(keep));
}

// Returns whether the conversation was stored: false when history is switched off, when the id is
// empty or unusable, and after any failure, which is logged and not thrown.
QCoro::Task<bool> AiChatHistoryService::saveSession(Json indexEntry, QString sessionId, Json session, QString vaultDir) {
    const Settings settings = co_await readSettings();
    if (!settings.enabled || sessionId.isEmpty())
        co_return false;
    if (!isValidSessionId(sessionId)) {
        qWarning() << "[AiChatHistoryService] saveSession failed: the session id cannot name a file";
        co_return false;
    }
    // The guard lives until the coroutine ends, so the file, the index and the pruning form one
    // step for others that take this mutex.
    auto guard = co_await getLock(vaultDir).lock();
    std::exception_ptr failure;
    try {
        if (!makeOwnerOnlyPath(chatDir(vaultDir)))
            throw IoError(QStringLiteral("cannot create the chat folder"));
        // The file goes first: if the work stops before the index is written, what remains is an
        // unlisted conversation that adoptOrphanSessions can pick up, not an entry pointing at
        // nothing.
        co_await writeEncryptedAtomic(sessionPath(vaultDir, sessionId), dumpJsonString(session));
        Index index = co_await loadIndexLocked(vaultDir);
        // The conversation itself is stored, hence true, but the index is not touched: rewriting
        // it would destroy entries that another key can still open.
        if (index.locked) {
            bumpRevision();
            co_return true;
        }
        // The saved conversation moves to the front and replaces its old entry: saving b into a,
        // b, c gives b, a, c. An entry without an id compares unequal to sessionId and is kept.
        QList<Json> entries;
        entries.append(std::move(indexEntry));
        for (Json &e : index.entries)
            if (idOf(e) != sessionId)
                entries.append(std::move(e));
        co_await saveIndexLocked(vaultDir, std::move(entries));
        // Loads the index afresh, so it has to run after the save above for the new entry to
        // count.
        co_await pruneLocked(vaultDir, settings);
        bumpRevision();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    qWarning().noquote() << "[AiChatHistoryService] saveSession failed: " << errorMessage(failure);
    co_return false;
}

// With a locked index the listing comes from those conversation files the current key opens.
// Nothing is written back.
QCoro::Task<QList<Json>> AiChatHistoryService::listSessions(QString vaultDir) {
    auto guard = co_await getLock(vaultDir).lock();
    Index index = co_await loadIndexLocked(vaultDir);
    QList<Json> entries;
    if (index.locked)
        entries = co_await readableSessionEntriesLocked(vaultDir);
    else
        entries = std::move(index.entries);
    // The index keeps entries in the order they were saved, so the order by time is made on each
    // reading.
    sortNewestFirst(vaultDir, entries);
    co_return entries;
}

// Nullopt stands for an unusable id, an absent file, a box the key cannot open and any error; none
// is thrown. No mutex is taken: a writer swaps in the whole file by rename, so a reader opens
// either the old or the new content.
QCoro::Task<std::optional<Json>> AiChatHistoryService::loadSession(QString vaultDir, QString sessionId) {
    try {
        if (!isValidSessionId(sessionId))
            throw FormatError(QStringLiteral("the session id cannot name a file"));
        const QString path = sessionPath(vaultDir, sessionId);
        if (!QFileInfo::exists(path))
            co_return std::nullopt;
        const std::shared_ptr<ChatHistoryVault> v = vault();
        const QByteArray box = readFile(path);
        const std::optional<QString> plain = co_await v->decryptWithMk(QString::fromUtf8(box));
        if (!plain)
            co_return std::nullopt;
        std::optional<Json> session = parseJson(*plain);
        if (!session || !session->is_object())
            throw FormatError(QStringLiteral("the conversation file holds no JSON object"));
        co_return session;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AiChatHistoryService] loadSession failed: " << e.what();
    }
    co_return std::nullopt;
}

// Sets the title in the conversation file and in the index, because a rebuilt index takes its
// titles from the files. True means that no step failed, not that the id was found: without a file
// or an entry there is simply nothing to change.
QCoro::Task<bool> AiChatHistoryService::renameSession(QString title, QString sessionId, QString vaultDir) {
    if (sessionId.isEmpty())
        co_return false;
    auto guard = co_await getLock(vaultDir).lock();
    std::exception_ptr failure;
    try {
        // Throws for an unusable id; the catch below turns that into false.
        const QString path = sessionPath(vaultDir, sessionId);
        if (QFileInfo::exists(path)) {
            const std::shared_ptr<ChatHistoryVault> v = vault();
            const QByteArray box = readFile(path);
            const std::optional<QString> plain = co_await v->decryptWithMk(QString::fromUtf8(box));
            if (plain) {
                // "updatedAt" stays as it is, so a rename does not count as activity in the
                // conversation.
                std::optional<Json> session = parseJson(*plain);
                if (!session || !session->is_object())
                    throw FormatError(QStringLiteral("the conversation file holds no JSON object"));
                (*session)["title"] = title.toStdString();
                (*session)["titleCustom"] = true;
                co_await writeEncryptedAtomic(path, dumpJsonString(*session));
            }
        }
        Index index = co_await loadIndexLocked(vaultDir);
        if (!index.locked) {
            for (Json &e : index.entries)
                if (idOf(e) == sessionId) {
                    e["title"] = title.toStdString();
                    e["titleCustom"] = true;
                    // The list is moved away here, so the break that follows is required: the loop
                    // would otherwise go on over a moved-from list.
                    co_await saveIndexLocked(vaultDir, std::move(index.entries));
                    break;
                }
        }
        bumpRevision();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    qWarning().noquote() << "[AiChatHistoryService] renameSession failed: " << errorMessage(failure);
    co_return false;
}

// Removes the file first and the index entry after. If the file cannot be deleted, the throw skips
// the index step, so the conversation stays listed. With a locked index only the file goes.
QCoro::Task<void> AiChatHistoryService::deleteSession(QString vaultDir, QString sessionId) {
    auto guard = co_await getLock(vaultDir).lock();
    std::exception_ptr failure;
    try {
        if (isValidSessionId(sessionId)) {
            const QString path = sessionPath(vaultDir, sessionId);
            if (QFileInfo::exists(path) && !QFile::remove(path))
                throw IoError(QStringLiteral("cannot delete the conversation file"));
        } else {
            // No such id ever named a file; only the index may list it.
            qWarning() << "[AiChatHistoryService] deleteSession: the session id cannot name a file";
        }
        Index index = co_await loadIndexLocked(vaultDir);
        if (!index.locked) {
            QList<Json> kept;
            // Entries without an id differ from sessionId and stay, as in saveSession.
            for (Json &e : index.entries)
                if (idOf(e) != sessionId)
                    kept.append(std::move(e));
            co_await saveIndexLocked(vaultDir, std::move(kept));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Announced even on failure, since the file may be gone although saving the index failed;
    // listeners then reload what is really there. The error goes to the caller afterwards.
    bumpRevision();
    if (failure)
        std::rethrow_exception(failure);
}

// Works on file names alone, so it needs no open vault and also clears conversations and an index
// the current key cannot open. A file that resists is logged and the rest are still deleted.
QCoro::Task<void> AiChatHistoryService::clearAll(QString vaultDir) {
    auto guard = co_await getLock(vaultDir).lock();
    std::exception_ptr failure;
    try {
        const QString dir = chatDir(vaultDir);
        if (QDir(dir).exists()) {
            QStringList names = listChatFiles(dir, kSessionSuffix);
            // The index does not carry the conversation suffix, so it is added to the list by
            // name.
            if (QFileInfo::exists(QDir(dir).filePath(kIndexName)))
                names.append(kIndexName);
            for (const QString &name : names)
                if (!QFile::remove(QDir(dir).filePath(name)))
                    qWarning() << "[AiChatHistoryService] clearAll could not delete a chat file";
        }
    } catch (...) {
        failure = std::current_exception();
    }
    bumpRevision();
    if (failure)
        std::rethrow_exception(failure);
}

// Tidies up after interrupted work: removes leftover temporary files and index entries whose
// conversation file is gone. The reverse case, files without an entry, belongs to
// adoptOrphanSessions. Errors are logged and not passed on, and no revision is announced.
QCoro::Task<void> AiChatHistoryService::reconcileAll(QString vaultDir) {
    const QString dir = chatDir(vaultDir);
    if (!QDir(dir).exists())
        co_return;
    auto guard = co_await getLock(vaultDir).lock();
    std::exception_ptr failure;
    try {
        // Must run under the mutex: without it, this could delete the temporary file of a write
        // still in progress.
        for (const QString &name : listChatFiles(dir, QStringLiteral(".tmp")))
            if (!QFile::remove(QDir(dir).filePath(name)))
                qWarning() << "[AiChatHistoryService] reconcile could not delete a leftover temporary file";
        Index index = co_await loadIndexLocked(vaultDir);
        if (index.locked)
            co_return;
        const qsizetype loaded = index.entries.size();
        QList<Json> kept;
        for (Json &e : index.entries) {
            const std::optional<QString> id = idOf(e);
            if (id && isValidSessionId(*id) && QFileInfo::exists(sessionPath(vaultDir, *id)))
                kept.append(std::move(e));
        }
        // The index is encrypted and written again only when an entry was dropped.
        if (kept.size() != loaded)
            co_await saveIndexLocked(vaultDir, std::move(kept));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qWarning().noquote() << "[AiChatHistoryService] reconcile failed: " << errorMessage(failure);
}

// Adds conversations that have a file but no index entry and returns how many were added. With a
// and b in the index and files for a, b and c, it adds c and returns 1. Failures are logged and
// give 0.
QCoro::Task<int> AiChatHistoryService::adoptOrphanSessions(QString vaultDir, bool replaceLocked) {
    std::shared_ptr<ChatHistoryVault> v = m_vaultSource ? m_vaultSource() : nullptr;
    // Only the open vault's own folder qualifies, because its key is the one used to read the
    // files and write the index. Both paths are made absolute and normalized first, so "/v/a/" and
    // "/v/b/../a" both compare as "/v/a".
    if (!v || QDir::cleanPath(QDir(v->rootPath()).absolutePath()) != QDir::cleanPath(QDir(vaultDir).absolutePath()))
        co_return 0;
    auto guard = co_await getLock(vaultDir).lock();
    std::exception_ptr failure;
    try {
        Index index = co_await loadIndexLocked(vaultDir);
        bool replacing = false;
        // Replacing a locked index gives up whatever it listed, hence the explicit flag. Nothing
        // is known then, so each readable conversation counts as an orphan.
        if (index.locked) {
            if (!replaceLocked)
                co_return 0;
            index.entries.clear();
            replacing = true;
        }
        QSet<QString> known;
        for (const Json &e : index.entries)
            if (const auto id = idOf(e))
                known.insert(*id);
        QList<Json> orphans;
        QList<Json> readable = co_await readableSessionEntriesLocked(vaultDir);
        for (Json &e : readable)
            if (!known.contains(idOf(e).value_or(QString())))
                orphans.append(std::move(e));
        // While replacing, the index is written even with no orphans, so that one the current key
        // can open takes the place of the locked one.
        if (orphans.isEmpty() && !replacing)
            co_return 0;
        const int count = static_cast<int>(orphans.size());
        QList<Json> entries = std::move(index.entries);
        for (Json &e : orphans)
            entries.append(std::move(e));
        sortNewestFirst(vaultDir, entries);
        co_await saveIndexLocked(vaultDir, std::move(entries));
        bumpRevision();
        co_return count;
    } catch (...) {
        failure = std::current_exception();
    }
    // Rethrown only to get at the exception's type and text for the log.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AiChatHistoryService] adoptOrphanSessions failed: " << typeid(e).name() << e.what();
    } catch (...) {
        qWarning() << "[AiChatHistoryService] adoptOrphanSessions failed: unknown error";
    }
    co_return 0;
}

// True only for an intact box the current key cannot open; an absent or damaged index gives false.
// The answer comes from a full load, so it costs a decryption.
QCoro::Task<bool> AiChatHistoryService::isIndexLocked(QString vaultDir) {
    auto guard = co_await getLock(vaultDir).lock();
    const Index index = co_await loadIndexLocked(vaultDir);
    co_return index.locked;
}

} // namespace zd
