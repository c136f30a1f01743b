/*
 * Keeps the recent vault folders, the last used one and a bookmark text per folder in one JSON
 * object stored by the settings service. Queries load that object afresh through read() and filter
 * it. Changes run inside withLock, where they load the object again, work out the new values and
 * let write() replace it whole, so two overlapping changes do not undo each other. Folders are
 * matched by canonVaultPathForKey, not by their spelling. The functions at the end find the name
 * to show for a vault folder.
 */
#include "services/vault_registry/vault_registry.h"

#include "core/settings/settings_service.h"
#include "core/settings/vault_paths.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "services/demo_vault/demo_vault_installer.h"
#include "services/vault_registry/folder_bookmarks.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <memory>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

void log(const QString &line) { qDebug().noquote() << line; }
void warn(const QString &line) { qWarning().noquote() << line; }

// One registry change; the next waits for its release.
class LockLink : public QObject {
    Q_OBJECT
public:
    // Stays set after the release, so a later change sees that it need not wait for a signal that
    // has already been sent.
    bool released = false;
    void release() {
        // Set before the signal goes out, so code that the signal resumes already finds the link
        // released.
        released = true;
        emit done();
    }
signals:
    void done();
};

// The newest link of the chain, null until the first change. It is shared by all registry objects
// in the process and has no mutex, so changes must be started from one thread.
std::shared_ptr<LockLink> &lockTail() {
    static std::shared_ptr<LockLink> tail;
    return tail;
}

// A blank first path matches nothing, not even another blank path.
bool sameVault(const QString &a, const QString &b) {
    return !a.trimmed().isEmpty() && canonVaultPathForKey(a) == canonVaultPathForKey(b);
}

} // namespace

// Null selects the shared instance. The objects are used by pointer, so one passed in must stay
// alive as long as the registry.
VaultRegistry::VaultRegistry(SettingsService *settings, const FolderBookmarkService *bookmarks)
    : m_settings(settings ? settings : &SettingsService::instance()),
      m_bookmarks(bookmarks ? bookmarks : &FolderBookmarkService::instance()) {}

// Gives one spelling per existing folder: with "/home/v" a link to "/data/v", both paths give
// "/data/v". Blank paths, missing folders and plain files give none.
std::optional<QString> VaultRegistry::normalize(const QString &path) {
    if (path.trimmed().isEmpty())
        return std::nullopt;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Empty when the path does not exist; the absolute path then stands in and the directory test
    // below decides.
    QString resolved = QFileInfo(absolute).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = absolute;
    resolved = QDir::cleanPath(resolved);
    if (!QFileInfo(resolved).isDir())
        return std::nullopt;
    return resolved;
}

// A failed load or a root that is not an object gives an empty Stored instead of an error. The
// members are checked one by one, so a wrong type in one does not cost the others.
QCoro::Task<VaultRegistry::Stored> VaultRegistry::read() const {
    Stored out;
    Json root;
    try {
        root = co_await m_settings->loadVaultRegistry();
    } catch (const std::exception &e) {
        warn(QStringLiteral("[VaultRegistry] read failed: ") + errorMessage(e));
        co_return out;
    }
    if (!root.is_object())
        co_return out;
    if (const auto it = root.find("recents"); it != root.end() && it->is_array()) {
        for (const auto &entry : *it)
            if (entry.is_string())
                out.recents << fromStd(entry.get<std::string>());
    }
    if (const auto it = root.find("lastUsed"); it != root.end() && it->is_string())
        out.lastUsed = fromStd(it->get<std::string>());
    if (const auto it = root.find("bookmarks"); it != root.end() && it->is_object()) {
        out.bookmarksIsObject = true;
        // The raw text is kept beside the parsed pairs because the pairs hold string values only;
        // write() can then put an untouched map back in full.
        out.bookmarksJson = dumpJson(*it);
        for (const auto &[key, value] : it->items())
            if (value.is_string())
                out.bookmarks.emplace_back(fromStd(key), fromStd(value.get<std::string>()));
    }
    co_return out;
}

// Order is kept and the first of several entries for one folder wins, so a link and its target
// show up once. The stored list is not changed: an entry whose folder is missing now is skipped
// and can appear again once the folder is back.
QCoro::Task<QStringList> VaultRegistry::listRecent() const {
    const Stored stored = co_await read();
    QStringList out;
    QStringList keys;
    for (const QString &entry : stored.recents) {
        const auto normalized = normalize(entry);
        if (!normalized)
            continue;
        const QString key = canonVaultPathForKey(*normalized);
        if (keys.contains(key))
            continue;
        keys << key;
        out << *normalized;
        if (out.size() >= kMaxRecents)
            break;
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> VaultRegistry::getLastUsed() const {
    const Stored stored = co_await read();
    // A stored folder that no longer exists falls through to the first recent one that does.
    if (stored.lastUsed && !stored.lastUsed->isEmpty()) {
        if (auto normalized = normalize(*stored.lastUsed))
            co_return normalized;
    }
    const QStringList recents = co_await listRecent();
    if (recents.isEmpty())
        co_return std::nullopt;
    co_return recents.first();
}

QCoro::Task<std::optional<QString>> VaultRegistry::lastUsedOrNull() const {
    std::optional<QString> last = co_await getLastUsed();
    if (last)
        co_return last;
    const QStringList recents = co_await listRecent();
    if (recents.isEmpty())
        co_return std::nullopt;
    co_return recents.first();
}

QCoro::Task<std::optional<QString>> VaultRegistry::getBookmark(QString folder) const {
    const Stored stored = co_await read();
    const QString key = canonVaultPathForKey(folder);
    // The first pass looks for the exact key under which saveBookmark stores. The second
    // canonicalizes the stored keys as well, which finds entries written under another spelling,
    // so an exact key wins even if it comes later in the list.
    for (const auto &[k, v] : stored.bookmarks)
        if (k == key && !key.isEmpty())
            co_return v;
    for (const auto &[k, v] : stored.bookmarks)
        if (sameVault(k, folder))
            co_return v;
    co_return std::nullopt;
}

// Runs changes one after another in the order of their calls. Each caller takes the current tail
// as its predecessor and becomes the new tail: with A, B and C, B waits for A's link and C for
// B's. An action must not call withLock again and await it, since it would wait for its own link
// and never finish.
QCoro::Task<void> VaultRegistry::withLock(std::function<QCoro::Task<void>()> action) {
    const std::shared_ptr<LockLink> previous = lockTail();
    const auto mine = std::make_shared<LockLink>();
    lockTail() = mine;
    // No suspension lies between this test and the wait, so on one thread the release cannot slip
    // in between. The local pointer keeps the link alive although the tail no longer refers to it.
    if (previous && !previous->released) {
        auto released = qCoro(previous.get(), &LockLink::done);
        co_await released;
    }
    try {
        // The captures of a coroutine lambda live in its closure, not in its frame. The closure
        // sits in the parameter `action`, which lasts until this await is over.
        co_await action();
    } catch (...) {
        // A failed action must release too, or the changes queued behind it would wait forever.
        mine->release();
        throw;
    }
    mine->release();
}

QCoro::Task<void> VaultRegistry::write(const Stored &stored, const QStringList &recents,
                                       const std::optional<QString> &lastUsed,
                                       const std::vector<std::pair<QString, QString>> *bookmarks) {
    // Not a coroutine: everything is copied into the settings write before it starts.
    Json root = Json::object();
    root["recents"] = toJsonArray(recents);
    // An absent or empty value leaves the member out, which is how removeRecent clears it.
    if (lastUsed && !lastUsed->isEmpty())
        root["lastUsed"] = toStd(*lastUsed);
    // A pointer replaces the stored map, even with an empty one; null keeps the map as it was
    // read, including values that are not strings.
    if (bookmarks) {
        Json map = Json::object();
        for (const auto &[k, v] : *bookmarks)
            map[toStd(k)] = toStd(v);
        root["bookmarks"] = map;
    } else if (stored.bookmarksIsObject) {
        if (auto kept = parseJson(stored.bookmarksJson); kept && kept->is_object())
            root["bookmarks"] = *kept;
    }
    return m_settings->saveVaultRegistry(std::move(root));
}

// Both public calls end here and differ in whether lastUsed changes too. The folder is normalized
// before the lock is taken, so a missing one leaves the registry alone and does not queue.
QCoro::Task<void> VaultRegistry::putFirst(QString folder, bool asLastUsed) {
    const char *what = asLastUsed ? "setLastUsed" : "addRecent";
    const auto normalized = normalize(folder);
    if (!normalized) {
        log(QStringLiteral("[VaultRegistry] %1 ignored (missing): ").arg(QLatin1String(what)) + folder);
        co_return;
    }
    const QString path = *normalized;
    const auto change = [this, path, asLastUsed]() -> QCoro::Task<void> {
        const Stored stored = co_await read();
        // The new path leads and its older entry is dropped: [A, B, C] with B becomes [B, A, C].
        // The limit counts the new path, so the oldest entries fall off the end.
        QStringList recents{path};
        for (const QString &entry : stored.recents)
            if (!sameVault(entry, path) && recents.size() < kMaxRecents)
                recents << entry;
        const std::optional<QString> lastUsed = asLastUsed ? std::optional<QString>(path) : stored.lastUsed;
        co_await write(stored, recents, lastUsed, nullptr);
    };
    co_await withLock(change);
    log((asLastUsed ? QStringLiteral("[VaultRegistry] lastUsed -> ") : QStringLiteral("[VaultRegistry] addRecent -> "))
        + path);
}

QCoro::Task<void> VaultRegistry::addRecent(QString folder) { return putFirst(std::move(folder), false); }

QCoro::Task<void> VaultRegistry::setLastUsed(QString folder) { return putFirst(std::move(folder), true); }

QCoro::Task<void> VaultRegistry::removeRecent(QString folder) {
    // The folder is not normalized here, so a vault whose folder has been deleted can still be
    // taken off the list. Its bookmark stays.
    const auto change = [this, folder]() -> QCoro::Task<void> {
        const Stored stored = co_await read();
        QStringList recents;
        for (const QString &entry : stored.recents)
            if (!sameVault(entry, folder))
                recents << entry;
        std::optional<QString> lastUsed = stored.lastUsed;
        // Without this, getLastUsed would go on answering the vault that was just removed, as it
        // looks at lastUsed before the recents.
        if (lastUsed && sameVault(*lastUsed, folder))
            lastUsed.reset();
        co_await write(stored, recents, lastUsed, nullptr);
    };
    co_await withLock(change);
    log(QStringLiteral("[VaultRegistry] removeRecent -> ") + folder);
}

QCoro::Task<void> VaultRegistry::saveBookmark(QString folder, QString bookmark) {
    const auto change = [this, folder, bookmark]() -> QCoro::Task<void> {
        const Stored stored = co_await read();
        std::vector<std::pair<QString, QString>> map;
        // Entries for the same vault go under whatever spelling they have, then one is added under
        // the canonical key, so a vault has one bookmark at most.
        for (const auto &entry : stored.bookmarks)
            if (!sameVault(entry.first, folder))
                map.push_back(entry);
        map.emplace_back(canonVaultPathForKey(folder), bookmark);
        co_await write(stored, stored.recents, stored.lastUsed, &map);
    };
    co_await withLock(change);
    log(QStringLiteral("[VaultRegistry] saveBookmark for ") + folder);
}

QCoro::Task<void> VaultRegistry::createAndSaveBookmark(QString folder) {
    // Saving a bookmark is best effort: a missing folder or a failed write is logged, and the
    // caller gets no error.
    try {
        const QString absolute = QFileInfo(folder).absoluteFilePath();
        const QString bookmark = m_bookmarks->create(absolute);
        co_await saveBookmark(absolute, bookmark);
    } catch (const std::exception &e) {
        warn(QStringLiteral("[VaultRegistry] createAndSaveBookmark failed: ") + errorMessage(e));
    }
}

QCoro::Task<void> VaultRegistry::removeBookmark(QString folder) {
    const auto change = [this, folder]() -> QCoro::Task<void> {
        const Stored stored = co_await read();
        std::vector<std::pair<QString, QString>> map;
        for (const auto &entry : stored.bookmarks)
            if (!sameVault(entry.first, folder))
                map.push_back(entry);
        // The map goes along even when it is empty; null would bring back the bookmark just
        // removed.
        co_await write(stored, stored.recents, stored.lastUsed, &map);
    };
    co_await withLock(change);
}

QCoro::Task<bool> VaultRegistry::beginScopedAccess(QString folder) const {
    const std::optional<QString> bookmark = co_await getBookmark(folder);
    // Having no bookmark is an ordinary answer and is not logged, unlike a bookmark that fails to
    // resolve.
    if (!bookmark || bookmark->isEmpty())
        co_return false;
    try {
        const QString resolved = m_bookmarks->resolve(*bookmark);
        // Thrown inside the try, so a refused access takes the same path as a failed resolve: a
        // warning and false.
        if (!m_bookmarks->startAccess(resolved))
            throw StateError(QStringLiteral("access refused: ") + resolved);
        log(QStringLiteral("[VaultRegistry] beginScopedAccess OK for ") + folder);
        co_return true;
    } catch (const std::exception &e) {
        warn(QStringLiteral("[VaultRegistry] beginScopedAccess failed: ") + errorMessage(e));
        co_return false;
    }
}

QCoro::Task<void> VaultRegistry::beginScopedAccessForAllBookmarks() const {
    const Stored stored = co_await read();
    for (const auto &[key, bookmark] : stored.bookmarks) {
        // The try is inside the loop, so one missing folder does not keep the remaining bookmarks
        // from being resolved.
        try {
            const QString resolved = m_bookmarks->resolve(bookmark);
            if (!m_bookmarks->startAccess(resolved))
                throw StateError(QStringLiteral("access refused: ") + resolved);
        } catch (const std::exception &e) {
            warn(QStringLiteral("[VaultRegistry] beginScopedAccess failed for ") + key + QStringLiteral(": ") + errorMessage(e));
        }
    }
    if (!stored.bookmarks.empty())
        log(QStringLiteral("[VaultRegistry] beginScopedAccessForAllBookmarks: %1 bookmarks resolved")
                .arg(stored.bookmarks.size()));
}

QString readVaultLabelSync(const QString &folder) {
    // Cleaning drops a trailing slash, which would leave fileName() empty: "/v/Work/" gives
    // "Work". This name is the answer when the label file is missing, unreadable or blank.
    const QString base = QFileInfo(QDir::cleanPath(folder)).fileName();
    QFile f(QDir(folder).filePath(QStringLiteral(".sync/vault.label")));
    // Only a regular file is read: a pipe or a device there would never end the read.
    if (!QFileInfo(f.fileName()).isFile() || !f.open(QIODevice::ReadOnly))
        return base;
    const QString label = QString::fromUtf8(f.readAll()).trimmed();
    return label.isEmpty() ? base : label;
}

// The installed demo vault gets its label wrapped in a text of the current language; for other
// folders the label comes back unchanged.
QString vaultDisplayLabel(const QString &folder, const QString &label) {
    if (!DemoVaultInstaller::isInstalledDemoNow(folder))
        return label;
    return S::current().example_vault_labelled(label);
}

QString readVaultDisplayLabelSync(const QString &folder) { return vaultDisplayLabel(folder, readVaultLabelSync(folder)); }

} // namespace zd

#include "vault_registry.moc"
