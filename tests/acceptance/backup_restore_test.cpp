// Backing up and restoring a vault in the real application on a real display (Xvfb): Vault
// Center → Data → "Backup Now" writes "<folder>_<UTC stamp>.nbk" into the backups folder of the
// settings; the archive passes `unzip -t`, its entries are the vault's files byte for byte
// (less legacy key copies), no note, reminder or attachment text is in it in clear, and the
// archive restored into a fresh folder opens to the same notes, attachments, reminders and
// history as the source.
#include "app_session.h"
#include "stored_vault.h"

#include "core/history/note_history_service.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/vault/vault_open_maintenance.h"
#include "models/reminders/standalone_reminder.h"
#include "services/backup/restore_archive.h"
#include "services/files/file_service.h"
#include "services/history/vault_history.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolButton>
#include <QUuid>

#include <nlohmann/json.hpp>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

// Each word goes into one kind of content only: a paragraph, a reminder's title, an attachment's
// bytes. A word found in the archive therefore tells which kind was left readable.
const QString kNoteWord = QStringLiteral("zephyrquillnote");
const QString kReminderWord = QStringLiteral("marblegoosecall");
const QString kAttachmentWord = QStringLiteral("obsidianlatchfile");
const QString kLegacyCopy = QStringLiteral("mk.json.bak.20240101");

// Lower-case hex rather than raw bytes, so a digest can stand inside a line of text.
QByteArray contentDigest(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

// Vault-relative path -> SHA-256 of every file, less legacy key copies.
QMap<QString, QByteArray> vaultDigests(const QString &folder) {
    // The map keeps its paths sorted, so the order in which the folder is walked does not reach
    // digestLine.
    QMap<QString, QByteArray> out;
    // Hidden is needed for dot files and for what lies under dot folders such as .keyguard.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        // Opening the vault moves a loose copy into the key guard; backups leave out both.
        if (rel == kLegacyCopy || rel == QStringLiteral(".keyguard/") + kLegacyCopy)
            continue;
        QFile f(path);
        // A file that does not open is left out without an error; if the archive holds it, the
        // comparison of the two digest lines fails.
        if (f.open(QIODevice::ReadOnly))
            out.insert(rel, contentDigest(f.readAll()));
    }
    return out;
}

// Folds a whole file map into one line short enough for a report: the digest of the sorted
// "path:digest" lines, then the count. Two files a and b give the hash of "a:<hash>\nb:<hash>"
// followed by " files=2". The phase and the test both use it, so equal lines mean equal paths and
// contents.
QString digestLine(const QMap<QString, QByteArray> &digests) {
    QStringList lines;
    for (auto it = digests.begin(); it != digests.end(); ++it)
        lines << it.key() + u':' + QString::fromLatin1(it.value());
    return QString::fromLatin1(contentDigest(lines.join(u'\n').toUtf8())) + QStringLiteral(" files=") + QString::number(digests.size());
}

// Prepares the settings file the application reads at launch, so it has to run before the phase
// starts. False when the file does not open or takes fewer bytes than it was given.
bool writeSettings(const QString &vault, const QString &backups) {
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // WriteOnly empties an existing file, so settings left by an earlier run do not mix with
    // these.
    if (!f.open(QIODevice::WriteOnly))
        return false;
    Json settings = Json::object();
    settings["vault_registry"] = {{"recents", {toStd(vault)}}, {"lastUsed", toStd(vault)}};
    // Both automatic backup settings are off because the test expects exactly one archive, the one
    // made by the button.
    settings["app"] = {{"backupDir", toStd(backups)}, {"autoBackupEnabled", false}, {"backupOnEveryOpen", false}};
    const QByteArray text = dumpJson(settings);
    return f.write(text) == text.size();
}

// The vault as its services read it: notes with their documents, attachments and history,
// and the standalone reminders, in a fixed order.
QString canonicalDump(const QString &folder) {
    // Works on the process-wide services, so the vault must not be open when this is called, and
    // two folders are dumped one after the other. The folder's path is never printed; otherwise
    // the dumps of source and copy could not be equal.
    openVaultService(folder);
    EncryptedRepo &store = FileService::instance().repo();
    const std::shared_ptr<NoteHistoryService> history = historyForStore(store);
    QList<IndexRecord> records = QCoro::waitFor(store.list());
    // Records, attachment names and reminders are sorted before printing, so a different listing
    // order in the restored vault does not count as a difference.
    std::sort(records.begin(), records.end(), [](const IndexRecord &a, const IndexRecord &b) { return a.id < b.id; });
    QStringList out;
    for (const IndexRecord &r : records) {
        // -1 stands for a note without a reminder time.
        out << QStringLiteral("note %1 \"%2\" remindAt=%3").arg(r.id, r.title).arg(r.remindAt.value_or(-1));
        const std::optional<Json> doc = QCoro::waitFor(store.notes().readPrimaryJson(r.id));
        // A note whose document cannot be read still gets a line, so losing it in one vault shows
        // up as a difference.
        out << QStringLiteral("  doc ") + (doc ? QString::fromUtf8(dumpJson(documentOf(*doc))) : QStringLiteral("<none>"));
        QStringList names = QCoro::waitFor(store.notes().listAttachmentNames(r.id));
        names.sort();
        // Attachments are compared by digest, which keeps binary content out of the text dump.
        for (const QString &name : names)
            out << QStringLiteral("  attachment %1 %2").arg(name, QString::fromLatin1(contentDigest(QCoro::waitFor(store.notes().readAttachment(r.id, name)))));
        // Snapshots keep the order the history gives them. Their file names are printed too, so a
        // restore has to preserve the names as well as the contents.
        const HistoryMeta meta = QCoro::waitFor(history->getHistory(folder, r.id));
        for (const SnapshotMeta &s : meta.snapshots)
            out << QStringLiteral("  history %1 %2 %3")
                       .arg(s.filename, s.trigger, QString::fromUtf8(dumpJson(QCoro::waitFor(history->loadSnapshot(s.filename, r.id, folder)))));
    }
    // The reminder store asks for the open repository through this callback, so it is started
    // after the vault is opened and disposed before the vault is closed.
    QCoro::waitFor(ReminderStore::instance().init(folder, true, [] { return EncryptedRepo::currentOrNull(); }));
    QList<StandaloneReminder> reminders = ReminderStore::instance().listAll();
    std::sort(reminders.begin(), reminders.end(), [](const StandaloneReminder &a, const StandaloneReminder &b) { return a.id < b.id; });
    for (const StandaloneReminder &r : reminders)
        out << QStringLiteral("reminder %1 \"%2\" at=%3").arg(r.id, r.title).arg(r.startAtMs);
    ReminderStore::instance().dispose();
    closeVaultService();
    return out.join(u'\n');
}

// Builds one paragraph block in its stored form. `id` must equal the key the block is stored under
// and its entry in the order array, as "p1" does in the test.
Json paragraph(const QString &id, const QString &text) {
    return {{"id", toStd(id)}, {"type", "paragraph"}, {"content", {{"text", toStd(text)}, {"spans", Json::array()}}}, {"attrs", Json::object()}};
}

// ---------------------------------------------------------------- inside the application

void backupNowPhase(AppSession &s, QWidget &window, const QStringList &args) {
    // Each step waits for its widget before clicking it, and a step that fails has already
    // reported its FAIL line, so a plain return is enough. The vault's digest is reported after
    // the result line appears and before the window closes, because quitting flushes and may
    // change files.
    if (!s.unlock())
        return;
    auto *center = s.waitForShown<QToolButton>(QStringLiteral("activity_vault_center"), 10s);
    if (!center || !s.click(center, QStringLiteral("the Vault Center button")))
        return;
    auto *data = s.waitForShown<QWidget>(QStringLiteral("mcNavItem_data"), 10s);
    if (!data || !s.click(data, QStringLiteral("the Data section")))
        return;
    auto *backup = s.waitForShown<QPushButton>(QStringLiteral("dataBackupNow"), 10s);
    if (!backup)
        return;
    s.screenshotScreen(QStringLiteral("data-section"));
    if (!s.click(backup, QStringLiteral("Backup Now")))
        return;
    QString feedback;
    // The row and its label are looked up afresh in each round, since they may not exist until
    // there is a result. Any non-empty text ends the wait, an error message too; the test compares
    // the exact wording afterwards.
    const bool done = test::waitUntil(
        [&] {
            auto *row = window.findChild<QWidget *>(QStringLiteral("dataFeedback"));
            auto *label = row ? row->findChild<QLabel *>(QStringLiteral("inlineFeedbackText")) : nullptr;
            feedback = label ? label->text() : QString();
            return !feedback.isEmpty();
        },
        60s);
    if (!done)
        return (void)s.fail(QStringLiteral("no result line after Backup Now"));
    // The vault's files as the archive was taken.
    AppSession::report(QStringLiteral("VAULT_FILES"), digestLine(vaultDigests(phaseArg(args, QStringLiteral("vault")))));
    AppSession::report(QStringLiteral("FEEDBACK"), feedback);
    AppSession::report(QStringLiteral("BACKUPS_DIR"), VaultOpenMaintenance::backupsDir(s.page()->state().settings()));
    auto *line = window.findChild<QLabel *>(QStringLiteral("dataLastBackup"));
    // The outcome of this wait is ignored: after ten seconds the label's text is reported as it
    // stands, or an empty text without a label, and the test's prefix check decides.
    test::waitUntil([&] { line = window.findChild<QLabel *>(QStringLiteral("dataLastBackup")); return line && line->text().startsWith(u"Last backup: "); }, 10s);
    AppSession::report(QStringLiteral("LAST_BACKUP"), line ? line->text() : QString());
    s.screenshotScreen(QStringLiteral("backed-up"));
    closeMainWindow(s, window);
}

// Registered during static initialisation, before main looks for a phase. The name must match the
// one the test passes to runApplicationPhase.
const bool kBackupPhases = registerPhase(QStringLiteral("backup-now"), backupNowPhase);

// ---------------------------------------------------------------- the test's side

TEST(BackupRestoreInTheApp, BackupNowWritesAVerifiedArchiveThatRestoresToTheSameVault) {
    ASSERT_TRUE(kBackupPhases);
    const QString shots = freshScreenshotFolder();
    // The folder name "Notes" matters: the archive's file name and the prefix of its entries are
    // checked against it below.
    const QString vault = freshVaultFolder(QStringLiteral("BackupRestore"), QStringLiteral("Notes"));
    const QString backups = freshVaultFolder(QStringLiteral("BackupRestore"), QStringLiteral("backups"));
    const QString restoreRoot = freshVaultFolder(QStringLiteral("BackupRestore"), QStringLiteral("restored"));

    openVaultService(vault);
    const StoredNote alpha = createStoredNote(QStringLiteral("Alpha"), Json::array({"p1"}),
                                              Json{{"p1", paragraph(QStringLiteral("p1"), QStringLiteral("the ") + kNoteWord + QStringLiteral(" plan"))}},
                                              Json::object());
    // Beta has no body of its own; it is there to carry a reminder time in its index record.
    const StoredNote beta = createStoredNote(QStringLiteral("Beta"));
    EncryptedRepo &store = FileService::instance().repo();
    const QByteArray attachment = (QStringLiteral("attached ") + kAttachmentWord).toUtf8();
    (void)QCoro::waitFor(store.saveAttachment(attachment, alpha.id, QStringLiteral("plan.txt")));
    QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
    // 86400000 ms is 24 hours, so neither this reminder nor the standalone one a minute later
    // comes due while the application runs.
    const qint64 dueAt = QDateTime::currentMSecsSinceEpoch() + 86400000LL;
    edits.insert(beta.id, [dueAt](IndexRecord &r) { r.remindAt = dueAt; });
    QCoro::waitFor(store.batchUpdateMeta(edits));
    // Index saves are waited for before the vault is closed and the application opens the same
    // folder.
    QCoro::waitFor(store.index().settleIndexSaves());
    const std::optional<Json> alphaDoc = QCoro::waitFor(store.notes().readPrimaryJson(alpha.id));
    ASSERT_TRUE(alphaDoc.has_value());
    // Saves the stored document as a snapshot, so the vault has history to restore; the check for
    // a "  history " line further down depends on it.
    ASSERT_TRUE(QCoro::waitFor(historyForStore(store)->saveHistorySnapshot(SharedJson(Json(*alphaDoc)), alpha.id, vault)));
    QCoro::waitFor(ReminderStore::instance().init(vault, true, [] { return EncryptedRepo::currentOrNull(); }));
    StandaloneReminder reminder;
    reminder.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    reminder.title = QStringLiteral("Call about ") + kReminderWord;
    reminder.startAtMs = dueAt + 60000;
    reminder.createdMs = reminder.updatedMs = QDateTime::currentMSecsSinceEpoch();
    (void)QCoro::waitFor(ReminderStore::instance().create(reminder));
    // Same order as in canonicalDump: the reminder store goes first, then the vault it reads
    // through.
    ReminderStore::instance().dispose();
    closeVaultService();
    // A legacy key copy: backups leave it out.
    {
        // Written only after the vault is closed, so the application is the first to meet it. The
        // inner scope closes the file, and so flushes it, before the launch.
        QFile legacy(QDir(vault).filePath(kLegacyCopy));
        ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
        legacy.write("{\"old\":true}");
    }
    ASSERT_TRUE(writeSettings(vault, backups));

    PhaseRunOptions options;
    // The phase's own waits can add up to 100 s (10 + 10 + 10 + 60 + 10) on top of unlocking, so
    // the limit has to stay above that.
    options.timeout = 150s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("backup-now"), {QStringLiteral("vault=") + vault}, shots, options);
    // Checked before the exit code, so a failed step shows its own message rather than a bare
    // number.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();

    // One archive named after the vault folder and a UTC stamp, as the result line says.
    const QStringList archives = QDir(backups).entryList({QStringLiteral("*.nbk")}, QDir::Files);
    ASSERT_EQ(archives.size(), 1) << archives.join(u' ').toStdString() << r.all();
    const QString name = archives.first();
    // The stamp is eight digits, "T", nine digits and "Z"; the optional group admits three further
    // digits of a finer clock.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Notes_\\d{8}T\\d{9}(\\d{3})?Z\\.nbk$")).match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(r.value("FEEDBACK"), QStringLiteral("Backup complete: ") + name) << r.all();
    EXPECT_TRUE(r.value("LAST_BACKUP").startsWith(QStringLiteral("Last backup: "))) << r.all();
    // Counts hidden and other files too, which the *.nbk filter above passes over, so a temporary
    // file left beside the archive fails here.
    EXPECT_TRUE(QDir(backups).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() == 1)
        << QDir(backups).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(u' ').toStdString();
    const QString archive = QDir(backups).filePath(name);

    // A second reader besides QuaZip: unzip -t unpacks every entry in memory and checks its CRC.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
    ASSERT_TRUE(unzip.waitForFinished(60000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();

    // Entries: the vault's files as they were when the archive was taken, nothing in clear.
    QMap<QString, QByteArray> entries;
    QuaZip zip(archive);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString entry = zip.getCurrentFileName();
        // Opens whichever entry the archive currently stands on, so it has to be closed before
        // moving to the next one.
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entry.toStdString();
        const QByteArray bytes = file.readAll();
        file.close();
        ASSERT_TRUE(entry.startsWith(QStringLiteral("Notes/"))) << entry.toStdString();
        // Cuts the six characters of "Notes/", so "Notes/mk.json" becomes "mk.json", the form of
        // key vaultDigests uses. The assertion before it makes sure the prefix is there.
        entries.insert(entry.mid(6), contentDigest(bytes));
        for (const QString &word : {kNoteWord, kReminderWord, kAttachmentWord})
            EXPECT_FALSE(bytes.contains(word.toUtf8())) << word.toStdString() << " in clear in " << entry.toStdString();
    }
    zip.close();
    // Covers the copy in the vault's root. One archived under .keyguard would fail the digest
    // comparison below, because vaultDigests skips it while the entries are taken unfiltered.
    EXPECT_FALSE(entries.contains(kLegacyCopy));
    EXPECT_TRUE(entries.contains(QStringLiteral("mk.json")));
    EXPECT_EQ(digestLine(entries), r.value("VAULT_FILES")) << r.all();
    // The raw bytes are searched as well as the unpacked entries: compression could hide a word
    // here, while entry names and other ZIP records do not appear in an entry's content.
    QFile raw(archive);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray rawBytes = raw.readAll();
    for (const QString &word : {kNoteWord, kReminderWord, kAttachmentWord})
        EXPECT_FALSE(rawBytes.contains(word.toUtf8())) << word.toStdString();

    // Restored into a fresh folder and opened, the vault reads as the source does.
    const QString restored = QDir(restoreRoot).filePath(QStringLiteral("Notes"));
    const RestoredVault result = restoreVaultArchive(archive, restored, std::nullopt);
    // `entries` holds each path once, so a restore that skips a file gives a different count.
    EXPECT_EQ(result.files, entries.size());
    const QString source = canonicalDump(vault);
    const QString copy = canonicalDump(restored);
    // Two empty dumps would also be equal, so the source must first be shown to hold the note
    // text, the reminder, the attachment with its exact content, and the history.
    EXPECT_TRUE(source.contains(kNoteWord) && source.contains(kReminderWord) &&
                source.contains(QStringLiteral("  attachment plan.txt ") + QString::fromLatin1(contentDigest(attachment)))) << source.toStdString();
    EXPECT_TRUE(source.contains(QStringLiteral("  history "))) << source.toStdString();
    EXPECT_EQ(copy.toStdString(), source.toStdString());
}

} // namespace
