#pragma once
// The standalone reminders of the open vault: one file per reminder in the vault's
// "reminders" folder, named by its id, sealed as a whole under the vault's master key. The
// folder is read into memory when a vault opens (and again after a sync); each change is
// written to its file at once, through a temporary sibling renamed over it, and the
// desktop's notification schedule is rebuilt after it.
//
// A reminder id is also a file name, so only ids that are safe file stems are accepted
// (letters, digits, "-" and "_"); a file whose id is unsafe or differs from its name, or
// that cannot be parsed, is moved to "reminders/corrupted". A file the master key does not
// open stays where it is (a key recovery may make it readable). One store per process.
#include "models/reminders/standalone_reminder.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

class EncryptedRepo;

class ReminderStore {
public:
    static ReminderStore &instance();

    // Files larger than this are no reminder; they are isolated unread.
    static constexpr qint64 kMaxFileBytes = 1 << 20;

    static bool isSafeId(const QString &id);

    // Opens the vault folder's "reminders" folder (created when missing) and loads it.
    // `store` gives the vault store whose master key seals the files, or null while none is open.
    QCoro::Task<void> init(QString vaultDir, bool encrypted, std::function<EncryptedRepo *()> store);
    QCoro::Task<void> loadAll();
    void dispose();

    bool isLoaded() const { return m_loaded; }
    bool isOpen() const { return m_loaded && !m_folder.isEmpty(); }
    bool isEncrypted() const { return m_encrypted; }
    QString folder() const { return m_folder; }

    std::optional<StandaloneReminder> get(const QString &id) const;
    QList<StandaloneReminder> listAll() const { return m_reminders; }
    QList<StandaloneReminder> listPending() const;
    QList<StandaloneReminder> listByLinkedNote(const QString &noteId) const;
    int count() const { return int(m_reminders.size()); }
    int activeCount() const;

    // Puts the reminder into memory and writes its file. Raises FormatError for an unsafe id
    // and the write's error (StateError "Vault not unlocked" while locked; the file on disk
    // then stays as it was).
    QCoro::Task<StandaloneReminder> create(StandaloneReminder reminder);
    // Raises StateError "Reminder not found: <id>" for an id that is not stored.
    QCoro::Task<void> update(StandaloneReminder reminder);
    QCoro::Task<void> deleteReminder(QString id);

    // The reminder's file in the folder; empty for an unsafe id or without a folder.
    QString fileFor(const QString &id) const;

private:
    QString ending() const;
    void put(const StandaloneReminder &reminder);
    // Asks the notification schedule to be rebuilt after a stored change.
    void rescheduleAfterChange(const QString &reason);
    QCoro::Task<void> writeOne(QString id);
    // Moves a file into "corrupted"; false when it stays in place.
    bool isolate(const QString &path);

    QString m_folder;
    bool m_encrypted = false;
    std::function<EncryptedRepo *()> m_store;
    bool m_loaded = false;
    quint64 m_generation = 0; // bumped by init and dispose; a load of an older one stops
    QList<StandaloneReminder> m_reminders;
    QHash<QString, qsizetype> m_indexOf;
};

// Whether a note has a reminder: its own reminder time combined with the active standalone
// reminders linked to it whose current occurrence is not handled, earliest first.
QList<StandaloneReminder> noteLinkedActiveReminders(const QString &noteId);
std::optional<StandaloneReminder> noteLinkedActiveReminder(const QString &noteId);
std::optional<qint64> noteReminderAtMs(const QString &noteId, std::optional<qint64> ownRemindAtMs);
bool noteHasReminder(const QString &noteId, std::optional<qint64> ownRemindAtMs);

} // namespace zd
