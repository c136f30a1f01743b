// The housekeeping of a vault open, over a real vault folder: trash expiry counted from the
// trashing time, and history folders of notes the vault no longer has.
#include "main/vault/vault_open_maintenance.h"

#include "core/tags/tag_service.h"
#include "main/vault/vault_session.h"
#include "services/files/file_service.h"
#include "services/vault/vault_fixture.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

// The LL suffix makes the product 64-bit from the start; 60 days is 5,184,000,000 ms, more than a
// 32-bit int holds.
constexpr qint64 kMaintDay = 24LL * 60 * 60 * 1000;

// Gives each test an initialised repo over the fixture's vault folder, with helpers to create
// notes, locate their trash files and backdate files.
class OpenMaintenanceTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = makeRepo({QStringLiteral("pw")}, true);
        wait(repo->init(vault));
    }
    // The current repo is cleared before the object is destroyed, so that no pointer to a dead
    // repo is left behind, and the base fixture is torn down last.
    void TearDown() override {
        EncryptedRepo::setCurrent(nullptr);
        repo.reset();
        VaultTest::TearDown();
    }
    // Returns the new note's id, which also names its trash file and its history folder.
    QString makeNote(const QString &title) {
        return wait(repo->notes().create(QStringLiteral("note"), {}, title, QStringLiteral("body"))).id;
    }
    QString trashFile(const QString &id) const { return path(QStringLiteral(".trash/") + id + QStringLiteral(".md.enc")); }
    // ReadWrite is used because it opens the file without truncating it, and setFileTime needs an
    // open file.
    static void touch(const QString &file, qint64 ms) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(ms), QFileDevice::FileModificationTime));
    }
    // Opens a second repo over the same folder, so the ids come from what was saved and not from
    // the index that the test's own repo holds in memory. The password has to match the one in
    // SetUp.
    QStringList recordIdsOnDisk() {
        auto fresh = makeRepo({QStringLiteral("pw")});
        wait(fresh->init(vault));
        QStringList ids;
        for (const IndexRecord &r : fresh->index().items())
            ids.append(r.id);
        return ids;
    }

    std::unique_ptr<EncryptedRepo> repo;
};

} // namespace

// Trashing is a rename: the file keeps the time it was last edited. Expiry counts from the
// record's trashing time and removes the record with the files.
TEST_F(OpenMaintenanceTest, TrashExpiresThirtyDaysAfterTheTrashingNotAfterTheLastEdit) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString expired = makeNote(QStringLiteral("trashed a month ago"));
    const QString live = makeNote(QStringLiteral("live"));
    wait(repo->moveToTrash(expired));
    // The history file is planted by hand, so that the expiry has a history folder to remove along
    // with the trash file.
    writeBytes(path(QStringLiteral("history/") + expired + QStringLiteral("/v1.enc")), "h");

    // now was read before the note was trashed, so the actual trashing is slightly later; the
    // extra 60'000 ms below keeps the note's age above 30 days all the same.
    ManualClock clock(now);
    // The expired note was trashed 30 days and a minute before the clock; its file was
    // touched just now. The other was last edited 40 days before and trashed 29 days before.
    clock.setNow(now + 30 * kMaintDay + 60'000);
    // By its file time this note is brand new, so an expiry that went by file age would wrongly
    // keep it.
    touch(trashFile(expired), clock.nowMs());
    const QString recent = QStringLiteral("recent-note");
    // The record is built by hand because it needs a trashing time in the past, which moveToTrash
    // offers no argument for.
    IndexRecord stamped = IndexRecord::make(recent, QStringLiteral("note"), QStringLiteral("R"), {}, false, false, false,
                                            clock.nowMs() - 60 * kMaintDay, clock.nowMs() - 29 * kMaintDay, std::nullopt);
    stamped.trashed = true;
    repo->index().insertIndexRecord(stamped);
    writeBytes(trashFile(recent), "trashed box");
    // The opposite case: by file time the note is 40 days old and would go, by trashing time it is
    // 29 days old and stays.
    touch(trashFile(recent), clock.nowMs() - 40 * kMaintDay);

    VaultSession session(*repo, vault, TagService::instance());
    // The result counts expired notes, not deleted files: one note here, though both its trash
    // file and its history folder go.
    EXPECT_EQ(wait(VaultOpenMaintenance::cleanupTrashOlderThanDays(&session, &clock)), 1);
    EXPECT_FALSE(QFileInfo::exists(trashFile(expired)));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("history/") + expired)));
    EXPECT_TRUE(QFileInfo::exists(trashFile(recent)));
    const QStringList ids = recordIdsOnDisk();
    EXPECT_FALSE(ids.contains(expired)); // no record left behind
    EXPECT_TRUE(ids.contains(recent));
    EXPECT_TRUE(ids.contains(live));

    // Nothing more expired: nothing written.
    const auto before = folderDump(vault);
    EXPECT_EQ(wait(VaultOpenMaintenance::cleanupTrashOlderThanDays(&session, &clock)), 0);
    EXPECT_EQ(folderDump(vault), before);
}

TEST_F(OpenMaintenanceTest, WithoutAStoreTheTrashIsLeftAlone) {
    const QString id = makeNote(QStringLiteral("old"));
    wait(repo->moveToTrash(id));
    // With no current repo and a null session below, the cleanup has no store to read trashing
    // times from.
    EncryptedRepo::setCurrent(nullptr);
    // 90 days is far past the limit, so the note's age cannot be what keeps it.
    ManualClock clock(QDateTime::currentMSecsSinceEpoch() + 90 * kMaintDay);
    const auto before = folderDump(vault);
    EXPECT_EQ(wait(VaultOpenMaintenance::cleanupTrashOlderThanDays(nullptr, &clock)), 0);
    EXPECT_EQ(folderDump(vault), before);
}

TEST_F(OpenMaintenanceTest, TrashFolderOfTheOpenVault) {
    // Without a vault folder the call throws; it does not fall back to some other path.
    EXPECT_THROW(VaultOpenMaintenance::trashDir(std::nullopt), StateError);
    QTemporaryDir other;
    // The temporary folder starts out empty, so the .trash folder found below was created by this
    // call.
    const QString made = VaultOpenMaintenance::trashDir(other.path());
    EXPECT_EQ(made, QDir(other.path()).filePath(QStringLiteral(".trash")));
    EXPECT_TRUE(QFileInfo(made).isDir());
}

TEST_F(OpenMaintenanceTest, HistoryOfNotesTheVaultNoLongerHasIsPurged) {
    const QString live = makeNote(QStringLiteral("live"));
    const QString trashed = makeNote(QStringLiteral("trashed"));
    wait(repo->moveToTrash(trashed));
    // Three cases side by side: a live note, a trashed note, and an id that never had a record.
    for (const QString &id : {live, trashed, QStringLiteral("gone-note")})
        writeBytes(path(QStringLiteral("history/") + id + QStringLiteral("/v1.enc")), "h");

    // Without the file service's store the sweep stops before deleting anything.
    wait(VaultOpenMaintenance::runVaultOpenMaintenance(vault));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("history/gone-note"))));

    // The sweep can now tell which ids still have a record, so only gone-note loses its history.
    FileService::instance().injectRepo(repo.get(), vault);
    wait(VaultOpenMaintenance::runVaultOpenMaintenance(vault));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("history/gone-note"))));
    EXPECT_EQ(readBytes(path(QStringLiteral("history/") + live + QStringLiteral("/v1.enc"))), "h");
    // A trashed note still belongs to the vault, so its history stays until the trash expires.
    EXPECT_EQ(readBytes(path(QStringLiteral("history/") + trashed + QStringLiteral("/v1.enc"))), "h");
    // The file service is a singleton that outlives this test, and it was handed a raw pointer; it
    // must let go before TearDown destroys the repo.
    FileService::instance().injectRepo(nullptr, QString());
}

TEST(VaultBackupsDir, ChosenFolderTrimmedElseTheDefault) {
    AppSettings settings;
    EXPECT_EQ(VaultOpenMaintenance::backupsDir(settings), defaultBackupsDir());
    // Three spaces trim to nothing, which counts as no folder chosen.
    settings.backupDir = QStringLiteral("   ");
    EXPECT_EQ(VaultOpenMaintenance::backupsDir(settings), defaultBackupsDir());
    settings.backupDir = QStringLiteral("  /srv/backups  ");
    EXPECT_EQ(VaultOpenMaintenance::backupsDir(settings), QStringLiteral("/srv/backups"));
    EXPECT_TRUE(defaultBackupsDir().endsWith(QStringLiteral("/daveruznotesBackups")));
}
