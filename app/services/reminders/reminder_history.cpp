/*
 * Keeps the reminder log in memory and mirrors it to one JSON file in the vault folder. init binds
 * the vault and loads the file through readFile; record appends to m_entries and lets save rewrite
 * the whole file; getRecent reads memory only. m_unreadable links loading and saving: it is set
 * when an existing file could not be read, and makes save retry the read and then move the file
 * away before writing. dispose clears the vault path, after which record does nothing until the
 * next init.
 */
#include "services/reminders/reminder_history.h"

#include "l10n/localization_scope.h"
#include "services/reminders/vault_text_file.h"
#include "services/vault/encrypted_repo.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Must come before a const lookup with j[key], because nlohmann's const operator[] does not allow
// a missing key. A null counts the same as a missing field.
bool absent(const Json &j, const char *key) {
    return !j.contains(key) || j[key].is_null();
}

qint64 numberOr(const Json &j, const char *key, qint64 fallback) {
    if (absent(j, key))
        return fallback;
    const Json &v = j[key];
    if (!v.is_number())
        throw FormatError(QStringLiteral("History field \"%1\" is not a number").arg(QLatin1String(key)));
    // Floating-point numbers are accepted and cut toward zero, so 1700.9 is read as 1700.
    return v.is_number_float() ? static_cast<qint64>(v.get<double>()) : v.get<qint64>();
}

QString textOr(const Json &j, const char *key, const QString &fallback) {
    if (absent(j, key))
        return fallback;
    if (!j[key].is_string())
        throw FormatError(QStringLiteral("History field \"%1\" is not a text").arg(QLatin1String(key)));
    return fromStd(j[key].get<std::string>());
}

} // namespace

Json ReminderHistoryEntry::toJson() const {
    Json j = Json::object();
    j["noteId"] = toStd(noteId);
    j["title"] = toStd(title);
    j["remindAtMs"] = remindAtMs;
    j["actionAtMs"] = actionAtMs;
    j["action"] = toStd(action);
    // The key is left out when there is no new time, and fromJson then leaves the field unset, so
    // "not moved" survives a round trip instead of turning into 0.
    if (newRemindAtMs)
        j["newRemindAtMs"] = *newRemindAtMs;
    return j;
}

ReminderHistoryEntry ReminderHistoryEntry::fromJson(const Json &j) {
    if (!j.is_object())
        throw FormatError(QStringLiteral("History entry is not an object"));
    ReminderHistoryEntry e;
    e.noteId = textOr(j, "noteId", QString());
    e.title = textOr(j, "title", QString());
    e.remindAtMs = numberOr(j, "remindAtMs", 0);
    e.actionAtMs = numberOr(j, "actionAtMs", 0);
    e.action = textOr(j, "action", QStringLiteral("dismissed"));
    if (!absent(j, "newRemindAtMs"))
        e.newRemindAtMs = numberOr(j, "newRemindAtMs", 0);
    return e;
}

ReminderHistoryService &ReminderHistoryService::instance() {
    static ReminderHistoryService service;
    return service;
}

QString ReminderHistoryService::filePath() const {
    return QDir(m_vaultDir).filePath(fileName());
}

// The test clock is left in place; the vault binding, flags and entries go back to their initial
// values.
void ReminderHistoryService::dispose() {
    m_vaultDir.clear();
    m_encrypted = false;
    m_store = {};
    m_loaded = false;
    m_unreadable = false;
    m_entries.clear();
}

// None means the file could not be read, which differs from an empty list, a valid empty log.
// Errors are caught here, so callers need only test the result.
QCoro::Task<std::optional<QList<ReminderHistoryEntry>>> ReminderHistoryService::readFile() {
    const QString path = filePath();
    try {
        QString text = readVaultTextFile(path);
        if (m_encrypted) {
            // The store is asked for at each read, so a vault that was locked at init can be
            // decrypted by the retry in save.
            EncryptedRepo *repo = m_store ? m_store() : nullptr;
            std::optional<QString> plain;
            if (repo)
                plain = co_await repo->decryptWithMk(text);
            if (!plain) {
                qWarning().noquote() << "[ReminderHistoryService] Decrypt failed, treating as empty";
                co_return std::nullopt;
            }
            text = *plain;
        }
        const std::optional<Json> json = parseJson(text);
        if (!json)
            throw FormatError(QStringLiteral("not JSON"));
        if (!json->is_array())
            throw FormatError(QStringLiteral("not a JSON array"));
        QList<ReminderHistoryEntry> out;
        // One malformed entry makes the whole read fail. Returning just the good ones would let
        // the next save drop the others from the file.
        for (const Json &item : *json)
            out.append(ReminderHistoryEntry::fromJson(item));
        co_return out;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ReminderHistoryService] Load error:" << errorMessage(e);
    }
    co_return std::nullopt;
}

QCoro::Task<void> ReminderHistoryService::init(QString vaultDir, bool encrypted, std::function<EncryptedRepo *()> store) {
    m_vaultDir = vaultDir;
    m_encrypted = encrypted;
    m_store = std::move(store);
    m_entries.clear();
    m_loaded = true;
    m_unreadable = false;
    // No file yet is the normal start of a log: it stays empty and is not marked unreadable.
    if (!QFileInfo::exists(filePath()))
        co_return;
    const std::optional<QList<ReminderHistoryEntry>> read = co_await readFile();
    if (read)
        m_entries = *read;
    else
        m_unreadable = true;
}

QCoro::Task<void> ReminderHistoryService::record(QString action, QString noteId, qint64 remindAtMs, QString title,
                                                 std::optional<qint64> newRemindAtMs) {
    if (m_vaultDir.isEmpty())
        co_return;
    ReminderHistoryEntry e;
    e.noteId = noteId;
    e.title = title;
    e.remindAtMs = remindAtMs;
    e.actionAtMs = (m_clock ? *m_clock : Clock::system()).nowMs();
    e.action = action;
    e.newRemindAtMs = newRemindAtMs;
    m_entries.append(e);
    co_await save();
}

// Rewrites the full list each time. After a failure the entries stay in memory, so the next record
// tries to write them again along with its own.
QCoro::Task<void> ReminderHistoryService::save() {
    if (m_vaultDir.isEmpty())
        co_return;
    try {
        if (m_unreadable && QFileInfo::exists(filePath())) {
            // The vault may have become readable since (unlocked, key recovered): keep what
            // the file holds in front of the new entries.
            if (const std::optional<QList<ReminderHistoryEntry>> read = co_await readFile()) {
                // The file's entries are older, so they go in front and the list stays in order of
                // recording.
                m_entries = *read + m_entries;
                m_unreadable = false;
            }
        }
        Json all = Json::array();
        for (const ReminderHistoryEntry &e : std::as_const(m_entries))
            all.push_back(e.toJson());
        QString text = QString::fromStdString(all.dump(2));
        if (m_encrypted) {
            EncryptedRepo *repo = m_store ? m_store() : nullptr;
            // Stops before anything reaches the disk, so an encrypted vault does not get a
            // plain-text log.
            if (!repo)
                throw StateError(S::current().services_vault_not_unlocked());
            text = co_await repo->encryptWithMk(text);
        }
        // This comes after encryption on purpose: if sealing fails, the old file is still in its
        // place. If the rename fails, the exception skips the write and leaves m_unreadable set,
        // so the old content is not overwritten.
        if (m_unreadable && QFileInfo::exists(filePath())) {
            const QString aside = QDir(m_vaultDir).filePath(asideFileName());
            if (std::rename(QFile::encodeName(filePath()).constData(), QFile::encodeName(aside).constData()) != 0)
                throw IoError(QStringLiteral("cannot move the unreadable history aside"));
            qWarning().noquote() << "[ReminderHistoryService] Unreadable history moved aside to" << asideFileName();
        }
        m_unreadable = false;
        writeVaultTextFile(filePath(), text.toUtf8());
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ReminderHistoryService] Save error:" << errorMessage(e);
    }
}

// The note filter runs before the limit, so a limit of 2 gives the two newest entries of that
// note. A negative limit means no limit, and 0 gives an empty list.
QList<ReminderHistoryEntry> ReminderHistoryService::getRecent(int limit, const std::optional<QString> &noteId) const {
    QList<ReminderHistoryEntry> out;
    for (const ReminderHistoryEntry &e : m_entries)
        if (!noteId || e.noteId == *noteId)
            out.append(e);
    // The stable sort keeps entries with the same action time in the order they were recorded.
    std::stable_sort(out.begin(), out.end(), [](const ReminderHistoryEntry &a, const ReminderHistoryEntry &b) {
        return a.actionAtMs > b.actionAtMs;
    });
    if (limit >= 0 && out.size() > limit)
        out.resize(limit);
    return out;
}

} // namespace zd
