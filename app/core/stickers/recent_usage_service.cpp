/*
 * Remembers which stickers were used last in the bound vault, and whether stickers get an outline
 * by default. init names the files and empties the cache, and until it is called reads give
 * defaults and writes return false. The recent list is held in memory and reread only when its
 * file's time or size has changed, while the preferences are read from disk on each call. Both
 * kinds of write go through writeText, which swaps in a complete new file.
 */
#include "core/stickers/recent_usage_service.h"

#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zd {

RecentUsageService &RecentUsageService::instance() {
    static RecentUsageService service;
    return service;
}

void RecentUsageService::init(const QString &vaultFolder) {
    m_recentsFile = QDir(vaultFolder).filePath(QStringLiteral(".decoration_usage.json"));
    // The cache has to go with the old vault: the new vault's file could have the same time and
    // size, and the old list would then be served for it.
    m_cached.clear();
    m_cachedModified.reset();
    m_cachedSize = -1;
}

void RecentUsageService::dispose() {
    m_recentsFile.reset();
    m_cached.clear();
    m_cachedModified.reset();
    m_cachedSize = -1;
}

// Derived from the recents path, so both files are bound and unbound together.
std::optional<QString> RecentUsageService::prefsFile() const {
    if (!m_recentsFile)
        return std::nullopt;
    return QFileInfo(*m_recentsFile).dir().filePath(QStringLiteral(".decoration_prefs.json"));
}

// The file's new content goes to a ".tmp" sibling first and replaces the file only whole.
void RecentUsageService::writeText(const QString &path, const QByteArray &text) const {
    const QString tmp = path + QStringLiteral(".tmp");
    QFile f(tmp);
    if (!openOwnerOnly(f, QIODevice::WriteOnly | QIODevice::Truncate))
        throw IoError(QStringLiteral("cannot open %1: %2").arg(tmp, f.errorString()));
    // Data can still sit in QFile's buffer after write accepts it, so a full disk may show only at
    // flush; both are checked before the rename.
    if (f.write(text) != text.size() || !f.flush()) {
        // Taken before close, which resets the error text.
        const QString why = f.errorString();
        f.close();
        QFile::remove(tmp);
        throw IoError(QStringLiteral("cannot write %1: %2").arg(tmp, why));
    }
    f.close();
    // rename(2) replaces the target in one step: a reader sees the old list or the new one.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        // Read at once, because removing the temporary file can overwrite errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(tmp);
        throw IoError(QStringLiteral("cannot rename %1 over %2: %3").arg(tmp, path, why));
    }
}

QStringList RecentUsageService::readRecentNow() {
    if (!m_recentsFile)
        return {};
    try {
        const QFileInfo info(*m_recentsFile);
        if (!info.exists()) {
            // A missing file is an empty list, not an error; the old entries are dropped so they
            // do not return at the next recordUsage.
            m_cached.clear();
            m_cachedModified.reset();
            m_cachedSize = 0;
            return {};
        }
        // info keeps the values from its first look at the file, so the stamps stored below belong
        // to the state before the read, and a later change is noticed.
        if (m_cachedModified && info.lastModified() == *m_cachedModified && info.size() == m_cachedSize)
            return m_cached;
        QFile f(*m_recentsFile);
        if (!f.open(QIODevice::ReadOnly))
            throw IoError(f.errorString());
        const QByteArray text = f.readAll();
        QStringList list;
        // Entries that are not strings are skipped: ["a", 5, "b"] gives a and b. Text that is not
        // a JSON array gives an empty list.
        if (const auto json = parseJson(text); json && json->is_array())
            for (const Json &e : *json)
                if (e.is_string())
                    list << fromStd(e.get_ref<const std::string &>());
        m_cached = list;
        m_cachedModified = info.lastModified();
        m_cachedSize = info.size();
        return list;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[RecentUsageService] read failed: ") + errorMessage(e);
        return m_cached;
    }
}

QCoro::Task<QStringList> RecentUsageService::getRecent() {
    co_return readRecentNow();
}

QCoro::Task<bool> RecentUsageService::recordUsage(QString resourceId) {
    if (!m_recentsFile || resourceId.isEmpty())
        co_return false;
    // Read and write without a wait in between, so two uses recorded together both land.
    QStringList list = readRecentNow();
    // A repeated id moves to the front instead of appearing twice: using c with [a, b, c] stored
    // gives [c, a, b]. A new id on a list of 50 makes 51, and the oldest is cut.
    list.removeOne(resourceId);
    list.prepend(resourceId);
    if (list.size() > kMaxRecent)
        list = list.mid(0, kMaxRecent);
    try {
        writeText(*m_recentsFile, dumpJson(toJsonArray(list)));
        const QFileInfo info(*m_recentsFile);
        // Updated only once the write has succeeded, so a failed write leaves the cache matching
        // the file still on disk.
        m_cached = list;
        m_cachedModified = info.lastModified();
        m_cachedSize = info.size();
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[RecentUsageService] write failed: ") + errorMessage(e);
        co_return false;
    }
}

// Counts the pack's items, not the recent ids: a pack of a, b, c with recents c, x, a scores 2.
// The order of the recents has no effect.
int RecentUsageService::recentHitsInPack(const StickerPack &pack, const QStringList &recentIds) {
    if (recentIds.isEmpty() || pack.items.isEmpty())
        return 0;
    int hits = 0;
    for (const StickerSpec &s : pack.items)
        if (recentIds.contains(s.resourceId))
            ++hits;
    return hits;
}

// No bound vault, no file, an unreadable file and content that is not an object all give an empty
// object, so callers can look up keys without further checks.
Json RecentUsageService::readPrefsNow() const {
    const auto path = prefsFile();
    if (!path || !QFile::exists(*path))
        return Json::object();
    QFile f(*path);
    if (!f.open(QIODevice::ReadOnly))
        return Json::object();
    const auto json = parseJson(f.readAll());
    return json && json->is_object() ? *json : Json::object();
}

QCoro::Task<bool> RecentUsageService::getStickerOutlineDefault() {
    const Json prefs = readPrefsNow();
    const auto it = prefs.find("sticker_style");
    co_return it != prefs.end() && it->is_string() && it->get_ref<const std::string &>() == "outline";
}

QCoro::Task<bool> RecentUsageService::setStickerOutlineDefault(bool outline) {
    const auto path = prefsFile();
    if (!path)
        co_return false;
    // The whole object is read and written back, so other keys in it are kept. Turning the outline
    // off erases the key, because getStickerOutlineDefault takes anything but "outline" as off.
    Json prefs = readPrefsNow();
    if (outline)
        prefs["sticker_style"] = "outline";
    else
        prefs.erase("sticker_style");
    try {
        writeText(*path, dumpJson(prefs));
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[RecentUsageService] prefs write failed: ") + errorMessage(e);
        co_return false;
    }
}

} // namespace zd
