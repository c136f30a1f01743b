/*
 * Keeps a capped list of sync events in memory and mirrors it to one JSON file in the vault. An
 * addition goes to the end of the list, drops the oldest entries over the cap and rewrites the
 * whole file; loading reads the file back through fromJson(). classify() is separate from the
 * list: it only maps a log line to a type that a caller can pass to record(). Trouble with the
 * file is logged and does not reach the caller, so the list in memory is what counts while the log
 * is open.
 */
#include "core/sync/sync_activity_log.h"

#include "utils/atomic_file.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace zd::sync {

namespace {
using Json = nlohmann::ordered_json;

// fromJson() finds a stored name by walking this table; a type left out of it would be written
// properly but read back as info.
constexpr SyncActivityType kAllTypes[] = {SyncActivityType::upload,   SyncActivityType::download,
                                          SyncActivityType::merge,    SyncActivityType::conflict,
                                          SyncActivityType::deletion, SyncActivityType::error,
                                          SyncActivityType::info,     SyncActivityType::syncComplete};

// The earliest and latest instants QDateTime holds without trouble (years 1 to 9999 UTC).
constexpr qint64 kMinMs = -62135596800000LL;
constexpr qint64 kMaxMs = 253402300799999LL;
} // namespace

// These names are the file format: changing one makes entries already stored under the old name
// load as info. The enumerator deletion is stored as "delete".
QString activityTypeName(SyncActivityType type) {
    switch (type) {
    case SyncActivityType::upload: return QStringLiteral("upload");
    case SyncActivityType::download: return QStringLiteral("download");
    case SyncActivityType::merge: return QStringLiteral("merge");
    case SyncActivityType::conflict: return QStringLiteral("conflict");
    case SyncActivityType::deletion: return QStringLiteral("delete");
    case SyncActivityType::error: return QStringLiteral("error");
    case SyncActivityType::info: return QStringLiteral("info");
    case SyncActivityType::syncComplete: return QStringLiteral("syncComplete");
    }
    return QStringLiteral("info");
}

Json SyncActivityEntry::toJson() const {
    Json out = Json::object();
    out["ts"] = ts.toMSecsSinceEpoch();
    out["type"] = activityTypeName(type).toStdString();
    out["msg"] = msg.toStdString();
    // The key is left out when there is no path, and fromJson() then leaves the path unset.
    if (path)
        out["path"] = path->toStdString();
    return out;
}

SyncActivityEntry SyncActivityEntry::fromJson(const Json &object) {
    const auto ts = object.find("ts");
    if (ts == object.end() || !ts->is_number())
        throw std::invalid_argument("activity entry without a numeric ts");
    // The range is checked on the double before any conversion, because casting a double that does
    // not fit into qint64 is undefined. This also stops huge integers before they are read as
    // qint64.
    const double raw = ts->get<double>();
    if (!std::isfinite(raw) || raw < double(kMinMs) || raw > double(kMaxMs))
        throw std::invalid_argument("activity entry ts out of range");
    // Integers are read exactly; a fraction is cut off, so 1500.9 becomes 1500 ms.
    const qint64 ms = ts->is_number_integer() ? ts->get<qint64>() : qint64(std::trunc(raw));
    SyncActivityEntry entry;
    entry.ts = QDateTime::fromMSecsSinceEpoch(ms);
    // Stays info when "type" is missing, not a string or an unknown name, so such an entry still
    // loads.
    entry.type = SyncActivityType::info;
    if (const auto type = object.find("type"); type != object.end() && type->is_string()) {
        const QString name = QString::fromStdString(type->get<std::string>());
        for (SyncActivityType t : kAllTypes)
            if (activityTypeName(t) == name)
                entry.type = t;
    }
    if (const auto msg = object.find("msg"); msg != object.end() && msg->is_string())
        entry.msg = QString::fromStdString(msg->get<std::string>());
    if (const auto path = object.find("path"); path != object.end() && path->is_string())
        entry.path = QString::fromStdString(path->get<std::string>());
    return entry;
}

SyncActivityLog::SyncActivityLog(QString vaultDir) : m_vaultDir(std::move(vaultDir)) {}

QString SyncActivityLog::filePath() const {
    return QDir(m_vaultDir).filePath(QStringLiteral(".sync/activity.json"));
}

// The first match wins. The markers count only at the start of the line and are tested before the
// completion phrases, which count anywhere: "↑ Sync complete.md" is an upload. Errors have no
// marker here, so a caller must give that type itself.
SyncActivityType SyncActivityLog::classify(const QString &message) {
    if (message.startsWith(QStringLiteral("↑")))
        return SyncActivityType::upload;
    if (message.startsWith(QStringLiteral("↓")))
        return SyncActivityType::download;
    if (message.startsWith(QStringLiteral("🔀")))
        return SyncActivityType::merge;
    if (message.startsWith(QStringLiteral("⚠")))
        return SyncActivityType::conflict;
    if (message.startsWith(QStringLiteral("🗑")))
        return SyncActivityType::deletion;
    if (message.contains(QStringLiteral("同步完成")) || message.contains(QStringLiteral("Sync complete")))
        return SyncActivityType::syncComplete;
    return SyncActivityType::info;
}

// Entries are gathered in a local list and take over only at the end. Array elements that are not
// objects are skipped, but one object with a bad "ts" throws and so empties the whole history. The
// cap is not applied here; a longer file is cut at the next addition.
QCoro::Task<void> SyncActivityLog::load() {
    QFile file(filePath());
    if (!file.exists())
        co_return;
    QList<SyncActivityEntry> loaded;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd());
        if (!doc.is_array())
            throw std::runtime_error("not an array");
        for (const Json &element : doc)
            if (element.is_object())
                loaded.append(SyncActivityEntry::fromJson(element));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[sync] activity log unreadable, starting empty:" << e.what();
        loaded.clear();
    }
    m_entries = std::move(loaded);
}

void SyncActivityLog::record(SyncActivityType type, const QString &message) {
    SyncActivityEntry entry;
    entry.ts = QDateTime::currentDateTime();
    entry.type = type;
    entry.msg = message;
    // add() has no point where it suspends, and a QCoro task starts at once, so the entry is in
    // the list and the write has been tried before record() returns.
    runDetachedTask(add(std::move(entry)), QStringLiteral("[SyncCtrl] activity entry"));
}

QCoro::Task<void> SyncActivityLog::add(SyncActivityEntry entry) {
    m_entries.append(std::move(entry));
    if (m_entries.size() > kMaxEntries)
        m_entries.erase(m_entries.begin(), m_entries.begin() + (m_entries.size() - kMaxEntries));
    // The file is small (100 short entries): written here, on the caller's thread, so the
    // writes land one at a time in the order of the additions.
    writeFile();
    // Makes this function a coroutine although it awaits nothing; without it there would be no
    // Task to return.
    co_return;
}

void SyncActivityLog::writeFile() {
    Json array = Json::array();
    for (const SyncActivityEntry &e : std::as_const(m_entries))
        array.push_back(e.toJson());
    try {
        // Inside the try because dump() can throw too, for example on text that is not valid
        // UTF-8.
        const std::string text = array.dump();
        writeFileAtomic(filePath(), QByteArray(text.data(), qsizetype(text.size())));
    } catch (const std::exception &e) {
        // The history stays whole in memory; the next addition writes it again.
        qWarning().noquote() << "[sync] activity log not written:" << e.what();
    }
}

} // namespace zd::sync
