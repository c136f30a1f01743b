/*
 * Holds the open vault's standalone reminders as a list plus a hash from id to list position, and
 * mirrors changes to one file per reminder. init binds the store to a folder and fills both
 * structures through loadAll; after that, reads are answered from memory alone. create and update
 * change memory first, then write the file, then ask for a new notification schedule. Because
 * reading and sealing files can suspend, a generation number tells a resumed load whether its
 * vault is still the current one. The functions at the end merge a note's own reminder time with
 * the reminders linked to it.
 */
#include "services/reminders/reminder_store.h"

#include "l10n/localization_scope.h"
#include "services/reminders/system_notification_scheduler.h"
#include "services/reminders/vault_text_file.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Unreadable with the master key; the file stays for a later key recovery.
struct UndecryptableReminder {};

} // namespace

ReminderStore &ReminderStore::instance() {
    static ReminderStore store;
    return store;
}

// An accepted id holds no dot and no path separator, so the path built by fileFor stays directly
// inside the folder: "a-1_b" passes, while "../x", "a.b", the empty string and 129 characters do
// not.
bool ReminderStore::isSafeId(const QString &id) {
    if (id.isEmpty() || id.size() > 128)
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        // The ranges are spelled out because QChar::isLetter would also accept letters outside
        // ASCII.
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
               c == u'_';
    });
}

// The mode decides which files belong to the store: an encrypted store ignores plain ".json"
// files, and a plain store ignores "x.json.enc", since that name does not end in ".json".
QString ReminderStore::ending() const {
    return m_encrypted ? QStringLiteral(".json.enc") : QStringLiteral(".json");
}

// Callers take the empty result as "no file": writeOne then writes nothing and deleteReminder
// removes nothing from disk.
QString ReminderStore::fileFor(const QString &id) const {
    if (m_folder.isEmpty() || !isSafeId(id))
        return QString();
    return QDir(m_folder).filePath(id + ending());
}

QCoro::Task<void> ReminderStore::init(QString vaultDir, bool encrypted, std::function<EncryptedRepo *()> store) {
    // Raised before the other fields change, so a load still waiting for a decryption of the
    // previous vault stops when it resumes instead of filling this one.
    ++m_generation;
    m_folder = QDir(vaultDir).filePath(QStringLiteral("reminders"));
    m_encrypted = encrypted;
    m_store = std::move(store);
    m_reminders.clear();
    m_indexOf.clear();
    // Until loadAll finishes, isOpen stays false, so a change made meanwhile asks for no schedule
    // rebuild.
    m_loaded = false;
    // A failure is only logged; if the folder does not exist, loadAll finishes with an empty,
    // loaded store.
    if (!makeOwnerOnlyPath(m_folder))
        qWarning().noquote() << "[ReminderStore] Cannot create the reminders folder:" << m_folder;
    co_await loadAll();
}

void ReminderStore::dispose() {
    ++m_generation;
    m_folder.clear();
    m_reminders.clear();
    m_indexOf.clear();
    m_loaded = false;
    m_encrypted = false;
    m_store = {};
}

// Replacing in place keeps the positions in m_indexOf valid; list and hash must change together.
void ReminderStore::put(const StandaloneReminder &reminder) {
    const auto it = m_indexOf.constFind(reminder.id);
    if (it != m_indexOf.constEnd()) {
        m_reminders[*it] = reminder;
        return;
    }
    // The size is read before the append, so it is the new entry's position: with three reminders
    // stored, the fourth gets 3.
    m_indexOf.insert(reminder.id, m_reminders.size());
    m_reminders.append(reminder);
}

bool ReminderStore::isolate(const QString &path) {
    const QString corrupted = QDir(m_folder).filePath(QStringLiteral("corrupted"));
    if (!makeOwnerOnlyPath(corrupted)) {
        qWarning().noquote() << "[ReminderStore] Failed to isolate corrupted file: cannot create" << corrupted;
        return false;
    }
    const QString name = QFileInfo(path).fileName();
    QString target = QDir(corrupted).filePath(name);
    // QFile::rename does not overwrite an existing file, so a free name is searched first:
    // "a.json", then "a.json.1", then "a.json.2".
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = QDir(corrupted).filePath(name + QLatin1Char('.') + QString::number(n));
    if (!QFile::rename(path, target)) {
        qWarning().noquote() << "[ReminderStore] Failed to isolate corrupted file: cannot move" << path;
        return false;
    }
    qWarning().noquote() << "[ReminderStore] Isolated corrupted file:" << path;
    return true;
}

// Files are parsed into a local list, and the members are filled after the last suspension, so a
// load that was overtaken leaves nothing of its own behind.
QCoro::Task<void> ReminderStore::loadAll() {
    if (m_folder.isEmpty())
        co_return;
    const quint64 generation = m_generation;
    m_reminders.clear();
    m_indexOf.clear();
    const QDir dir(m_folder);
    if (!dir.exists()) {
        m_loaded = true;
        co_return;
    }
    const QString end = ending();
    // Sorting by name gives the reminders the same order at each load. Subfolders are not listed,
    // so files already moved to "corrupted" are not read again.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    QList<StandaloneReminder> loaded;
    int isolated = 0;
    int undecryptable = 0;
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        if (!name.endsWith(end) || name.endsWith(QLatin1String(".tmp")))
            continue;
        const QString path = file.absoluteFilePath();
        // With the nine-character ending ".json.enc", "abc.json.enc" gives the stem "abc", which
        // must equal the id inside the file.
        const QString stem = name.left(name.size() - end.size());
        try {
            // The size is checked before reading, so a huge file never gets into memory; exactly
            // 1,048,576 bytes is still accepted.
            if (file.size() > kMaxFileBytes)
                throw FormatError(QStringLiteral("file of %1 bytes is too large for a reminder").arg(file.size()));
            QString text = readVaultTextFile(path);
            if (m_encrypted) {
                // The store is asked for again for each file, because the vault may have closed
                // during an earlier wait. Having none counts as undecryptable rather than
                // corrupted, so the file is not moved.
                EncryptedRepo *repo = m_store ? m_store() : nullptr;
                if (!repo)
                    throw UndecryptableReminder{};
                const std::optional<QString> plain = co_await repo->decryptWithMk(text);
                if (generation != m_generation)
                    co_return; // the store was opened anew or closed meanwhile
                if (!plain)
                    throw UndecryptableReminder{};
                text = *plain;
            }
            const std::optional<Json> json = parseJson(text);
            if (!json)
                throw FormatError(QStringLiteral("not JSON"));
            if (!json->is_object())
                throw FormatError(QStringLiteral("not a JSON object"));
            StandaloneReminder r = StandaloneReminder::fromJson(*json);
            // A reminder under a foreign name would be written to a second file at its next
            // change, as fileFor derives the path from the id.
            if (!isSafeId(r.id) || r.id != stem)
                throw FormatError(QStringLiteral("its id is not its file name"));
            const auto same = std::find_if(loaded.begin(), loaded.end(),
                                           [&](const StandaloneReminder &o) { return o.id == r.id; });
            if (same != loaded.end())
                *same = std::move(r);
            else
                loaded.append(std::move(r));
        } catch (const UndecryptableReminder &) {
            // UndecryptableReminder does not derive from std::exception, which keeps such a file
            // out of the handler below that moves files away.
            ++undecryptable;
            qWarning().noquote() << "[ReminderStore] Cannot decrypt (left in place):" << name;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ReminderStore] Failed to load" << path + QStringLiteral(":") << errorMessage(e);
            // One bad file does not end the load; the loop goes on with the next.
            ++isolated;
            isolate(path);
        }
    }
    for (const StandaloneReminder &r : std::as_const(loaded))
        put(r);
    m_loaded = true;
    QString line = QStringLiteral("[ReminderStore] Loaded %1 reminders").arg(m_reminders.size());
    if (isolated > 0)
        line += QStringLiteral(", %1 corrupted files isolated").arg(isolated);
    if (undecryptable > 0)
        line += QStringLiteral(", %1 undecryptable left in place").arg(undecryptable);
    qInfo().noquote() << line;
}

// The result is a copy, so it stays valid across a suspension, but changes to it reach the store
// only through update.
std::optional<StandaloneReminder> ReminderStore::get(const QString &id) const {
    const auto it = m_indexOf.constFind(id);
    if (it == m_indexOf.constEnd())
        return std::nullopt;
    return m_reminders[*it];
}

// Active means the status alone: a reminder whose current occurrence is already handled is still
// listed, so callers check that themselves.
QList<StandaloneReminder> ReminderStore::listPending() const {
    QList<StandaloneReminder> out;
    for (const StandaloneReminder &r : m_reminders)
        if (r.status == ReminderStatus::active)
            out.append(r);
    return out;
}

QList<StandaloneReminder> ReminderStore::listByLinkedNote(const QString &noteId) const {
    QList<StandaloneReminder> out;
    for (const StandaloneReminder &r : m_reminders)
        if (r.linkedNoteId && *r.linkedNoteId == noteId)
            out.append(r);
    return out;
}

int ReminderStore::activeCount() const {
    return int(std::count_if(m_reminders.begin(), m_reminders.end(),
                             [](const StandaloneReminder &r) { return r.status == ReminderStatus::active; }));
}

QCoro::Task<StandaloneReminder> ReminderStore::create(StandaloneReminder reminder) {
    // Checked up front because writeOne would quietly skip an id that has no file path. An id
    // already stored is replaced, not refused.
    if (!isSafeId(reminder.id))
        throw FormatError(QStringLiteral("Invalid reminder id"));
    put(reminder);
    co_await writeOne(reminder.id);
    qInfo().noquote() << "[ReminderStore] Created reminder:" << reminder.id;
    rescheduleAfterChange(QStringLiteral("standalone_created:") + reminder.id);
    co_return reminder;
}

QCoro::Task<void> ReminderStore::update(StandaloneReminder reminder) {
    // Refusing an unknown id keeps a late edit from bringing back a reminder that was deleted
    // meanwhile.
    if (!m_indexOf.contains(reminder.id))
        throw StateError(QStringLiteral("Reminder not found: ") + reminder.id);
    put(reminder);
    co_await writeOne(reminder.id);
    rescheduleAfterChange(QStringLiteral("standalone_updated:") + reminder.id);
}

QCoro::Task<void> ReminderStore::deleteReminder(QString id) {
    const auto it = m_indexOf.constFind(id);
    if (it != m_indexOf.constEnd()) {
        m_reminders.removeAt(*it);
        m_indexOf.clear();
        // Removal shifts the later entries down, so the positions are numbered anew: without entry
        // 1 of four, entries 2 and 3 become 1 and 2.
        for (qsizetype i = 0; i < m_reminders.size(); ++i)
            m_indexOf.insert(m_reminders[i].id, i);
    }
    const QString path = fileFor(id);
    // A file that is already gone counts as deleted; one that exists and cannot be removed raises,
    // and no rebuild is requested.
    if (!path.isEmpty() && QFileInfo::exists(path) && !QFile::remove(path))
        throw IoError(QStringLiteral("Cannot delete the reminder file of ") + id);
    qInfo().noquote() << "[ReminderStore] Deleted reminder:" << id;
    rescheduleAfterChange(QStringLiteral("standalone_deleted:") + id);
    // Nothing is awaited here; this statement is what makes the body a coroutine, as the Task
    // return type needs.
    co_return;
}

void ReminderStore::rescheduleAfterChange(const QString &reason) {
    // Whoever changed it (the agent API, the agenda, a note's writer), the desktop's schedule
    // follows at once: a reminder added while the application runs fires on time.
    if (isOpen())
        SystemNotificationScheduler::instance().rebuildSchedule(reason);
}

// Writes what memory holds, so put must come first. Path and copy are taken before the encryption
// suspends, so a vault switch during it cannot redirect the file to another folder.
QCoro::Task<void> ReminderStore::writeOne(QString id) {
    const QString path = fileFor(id);
    const std::optional<StandaloneReminder> r = get(id);
    if (path.isEmpty() || !r)
        co_return;
    QString text = QString::fromStdString(r->toJson().dump(2));
    if (m_encrypted) {
        EncryptedRepo *repo = m_store ? m_store() : nullptr;
        // Raised before the file is touched, so the previous content stays on disk.
        if (!repo)
            throw StateError(S::current().services_vault_not_unlocked());
        text = co_await repo->encryptWithMk(text);
    }
    writeVaultTextFile(path, text.toUtf8());
}

// ---------------------------------------------------------------- note queries

QList<StandaloneReminder> noteLinkedActiveReminders(const QString &noteId) {
    const ReminderStore &store = ReminderStore::instance();
    if (noteId.isEmpty() || !store.isOpen())
        return {};
    QList<StandaloneReminder> out;
    for (const StandaloneReminder &r : store.listByLinkedNote(noteId))
        if (r.status == ReminderStatus::active && !r.isOccurrenceHandled(r.startAtMs))
            out.append(r);
    // The stable sort leaves reminders with equal start times in the store's order.
    std::stable_sort(out.begin(), out.end(),
                     [](const StandaloneReminder &a, const StandaloneReminder &b) { return a.startAtMs < b.startAtMs; });
    return out;
}

std::optional<StandaloneReminder> noteLinkedActiveReminder(const QString &noteId) {
    const QList<StandaloneReminder> list = noteLinkedActiveReminders(noteId);
    return list.isEmpty() ? std::nullopt : std::optional<StandaloneReminder>(list.first());
}

// The earlier of the two times wins: own 2000 and linked 1500 give 1500. The linked side counts
// with its start time, not with a snoozed one, and the result is empty only when both sides are.
std::optional<qint64> noteReminderAtMs(const QString &noteId, std::optional<qint64> own) {
    const std::optional<StandaloneReminder> linked = noteLinkedActiveReminder(noteId);
    if (!linked)
        return own;
    if (!own)
        return linked->startAtMs;
    return std::min(*own, linked->startAtMs);
}

bool noteHasReminder(const QString &noteId, std::optional<qint64> own) {
    return noteReminderAtMs(noteId, own).has_value();
}

} // namespace zd
