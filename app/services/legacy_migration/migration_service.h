#pragma once
// Turns legacy notes (an encrypted Markdown file with a front-matter header, notes/<id>.md.enc,
// or older still a plain notes/<id>.md) into stored note documents in notes/<id>.json.enc.
// The legacy file stays; the stored document's presence marks a note as migrated.
//
// Two roads share one running flag, so they never overlap: the interactive migration the
// user starts from the settings (all notes, a real run or a dry run, with a report file in
// the vault's ".migration" folder), and the silent run after a vault opens, which goes
// through the note service's save path, keeps the legacy header's presentation fields and
// leaves alone notes that are open or whose note password is not at hand.
#include "services/legacy_migration/migration_report.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

class EncryptedRepo;
class NoteService;
class NoteTextDocuments;
struct IndexRecord;
struct NoteMeta;

// The open vault a migration works on, handed from its session. The store is watched: a
// vault that locks (its store gone, or no master key) stops a run.
struct MigrationVault {
    QPointer<EncryptedRepo> store;
    // Markdown into the block document of one raw Markdown block.
    const NoteTextDocuments *documents = nullptr;
    // The note password remembered for the note this session; none when none is.
    std::function<std::optional<QString>(const QString &noteId)> cachedNotePassword;
    // The note service whose save path the silent run writes through.
    NoteService *notes = nullptr;

    bool unlocked() const;
};

struct MigrationStatus {
    int total = 0;
    int alreadyMigrated = 0;
    int needsMigration = 0;
    int requiresNp = 0; // note password not cached
    int npUnlocked = 0; // note password cached

    double progressPercent() const { return total < 1 ? 100.0 : double(alreadyMigrated) / double(total) * 100.0; }
    int canMigrate() const { return needsMigration - requiresNp; }
    bool isComplete() const { return needsMigration == 0; }
};

// The end of a silent run; it carries nothing.
struct LegacyMdAutoMigrationResult {};

// (position from 1, total, note id, title)
using MigrationProgress = std::function<void(int position, int total, const QString &noteId, const QString &title)>;

class MigrationService : public QObject {
    Q_OBJECT
public:
    static constexpr int kIndexSaveEvery = 50;
    static constexpr int kPauseMs = 10;

    static MigrationService &instance();
    explicit MigrationService(QObject *parent = nullptr);

    bool running() const { return m_running; }

    // Every listed note, one after another; waits while another run is under way. Writes
    // the report file and answers the report. Per-note failures are results; listing the
    // notes or saving the report raises after the running flag was reset.
    QCoro::Task<MigrationReport> migrateAll(MigrationVault vault, bool dryRun, MigrationProgress progress = {});
    QCoro::Task<NoteMigrationResult> migrateNote(MigrationVault vault, QString noteId, bool dryRun,
                                                 std::optional<QString> notePassword);
    // Raises the store's state error without a store.
    QCoro::Task<MigrationStatus> getStatus(MigrationVault vault);
    QCoro::Task<std::optional<MigrationReport>> getLatestReport(MigrationVault vault);

    // The silent run: nothing when a run is under way or the vault is locked. `shouldStop`
    // is asked before each note; `isOpen` says which notes to leave alone.
    QCoro::Task<LegacyMdAutoMigrationResult> migratePendingSilently(MigrationVault vault, std::function<bool()> shouldStop,
                                                                    std::function<QCoro::Task<bool>(QString noteId)> isOpen);
    // True when the note was written; every failure is logged and answers false.
    QCoro::Task<bool> migrateRecordSilently(MigrationVault vault, IndexRecord record, std::optional<QString> notePassword);
    // The legacy header's presentation fields fill what the index's metadata leaves open;
    // the index's title, tags, flags and times always win.
    static void overlayPresentationMeta(NoteMeta &target, const NoteMeta &source);
    static bool legacyBodyExists(const QString &vaultRoot, const QString &noteId);

    // The block document's compact JSON and its SHA-256 in lower-case hex.
    static QByteArray compactJson(const Json &json);
    static QString docHashOf(const Json &doc);

signals:
    // The running flag went back to false.
    void runFinished();

private:
    void setRunning(bool running);
    QCoro::Task<void> waitUntilIdle();

    bool m_running = false;
};

} // namespace zd
