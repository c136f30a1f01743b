#pragma once
// The log of what happened to the note reminders of the open vault (snoozes, dismissals,
// automatic moves of recurring reminders), one file ".reminder_history.json" in the vault
// folder, sealed under the master key in an encrypted vault. Read once when the vault
// opens, rewritten after every new entry. A file that cannot be read is never overwritten:
// before the first save it is tried once more and, still unreadable, moved aside to
// ".reminder_history.json.unreadable" (the last such copy is kept). One service per process.
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

class EncryptedRepo;

class Clock;

struct ReminderHistoryEntry {
    QString noteId;
    QString title;
    qint64 remindAtMs = 0;
    qint64 actionAtMs = 0;
    QString action = QStringLiteral("dismissed"); // "snoozed", "dismissed" or "auto_advanced"
    std::optional<qint64> newRemindAtMs;

    Json toJson() const;
    // Raises FormatError for a value of the wrong type.
    static ReminderHistoryEntry fromJson(const Json &j);
    bool operator==(const ReminderHistoryEntry &) const = default;
};

class ReminderHistoryService {
public:
    static ReminderHistoryService &instance();
    static QString fileName() { return QStringLiteral(".reminder_history.json"); }
    static QString asideFileName() { return QStringLiteral(".reminder_history.json.unreadable"); }

    // `store` gives the vault store whose master key seals the files, or null while none is open.
    QCoro::Task<void> init(QString vaultDir, bool encrypted, std::function<EncryptedRepo *()> store);
    // Appends an entry stamped now and saves; nothing without a vault. Never raises.
    QCoro::Task<void> record(QString action, QString noteId, qint64 remindAtMs, QString title,
                             std::optional<qint64> newRemindAtMs = std::nullopt);
    // Newest first (by action time), at most `limit`, optionally of one note.
    QList<ReminderHistoryEntry> getRecent(int limit, const std::optional<QString> &noteId = std::nullopt) const;

    bool isLoaded() const { return m_loaded; }
    void dispose();
    void setClockForTesting(Clock *clock) { m_clock = clock; }

private:
    QString filePath() const;
    // The entries of the file; none when it cannot be read (logged).
    QCoro::Task<std::optional<QList<ReminderHistoryEntry>>> readFile();
    QCoro::Task<void> save();

    QString m_vaultDir;
    bool m_encrypted = false;
    std::function<EncryptedRepo *()> m_store;
    bool m_loaded = false;
    bool m_unreadable = false; // the file exists and could not be read
    QList<ReminderHistoryEntry> m_entries;
    Clock *m_clock = nullptr;
};

} // namespace zd
