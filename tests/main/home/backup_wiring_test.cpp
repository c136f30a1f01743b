// Automatic backups on the real home page: opening a vault arms its daily backup and makes a
// library-open backup of it; switching vaults moves the scheduler to the new vault.
#include "main/wiring/backup_wiring.h"
#include "main/vault/vault_switch.h"
#include "main/home/home_page.h"
#include "services/backup/backup_scheduler.h"
#include "services/backup/backup_service.h"
#include "support/qcoro_wait.h"
#include "support/two_vault_window.h"
#include "support/wait_until.h"
#include "utils/calendar_days.h"
#include "views/dialogs/master_password_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <quazip/quazip.h>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

// Follows one backup scheduler through the life of a window: armed on opening the first vault,
// replaced on switching to the second, then rebuilt twice from changed settings. Results are read
// from three places: the scheduler's armed time, the archives on disk and the last toast. The
// steps build on each other in one long test, so their order matters. The current scheduler is
// fetched anew after each change, since the earlier pointer belongs to the one before.
class BackupWiring : public test::TwoVaultWindowTest {
protected:
    // Matches archives by the vault's folder name and returns full paths. A backups folder that
    // does not exist yet gives an empty list, so this can be polled before the first backup is
    // made.
    QStringList archivesOf(const QString &vault) const {
        QStringList out;
        const QString name = QFileInfo(vault).fileName();
        for (const QString &f : QDir(defaultBackupsDir()).entryList(QDir::Files))
            if (isBackupArchiveOf(f, name))
                out.append(QDir(defaultBackupsDir()).filePath(f));
        return out;
    }
};

TEST_F(BackupWiring, OpeningAVaultArmsItsDailyBackupAndBacksItUp) {
    // Starting without old archives lets a count of exactly 1 stand for the backup made by this
    // opening.
    QDir(defaultBackupsDir()).removeRecursively();
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    BackupScheduler *scheduler = currentBackupScheduler();
    ASSERT_NE(scheduler, nullptr);
    EXPECT_EQ(QFileInfo(scheduler->service().vaultPath()).canonicalFilePath(), m_vaultA);
    EXPECT_TRUE(scheduler->isArmed());
    const QDateTime armed = QDateTime::fromMSecsSinceEpoch(scheduler->armedForMs());
    // QTime built from hour and minute has zero seconds and milliseconds, so the armed moment must
    // fall exactly on the minute. The next check keeps it within a day: at 10:00, a backup set for
    // 03:00 is 17 hours ahead.
    EXPECT_EQ(armed.time(), QTime(state().settings().autoBackupHour, state().settings().autoBackupMinute));
    EXPECT_LE(armed, QDateTime::currentDateTime().addDays(1));
    // The library-open backup, ten seconds after the vault opened.
    ASSERT_TRUE(waitUntil([&] { return archivesOf(m_vaultA).size() == 1; }, 40s));
    QuaZip zip(archivesOf(m_vaultA).first());
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    EXPECT_TRUE(zip.getFileNameList().contains(QStringLiteral("alpha/mk.json")));
    EXPECT_TRUE(zip.getFileNameList().contains(QStringLiteral("alpha/index.json.enc")));

    // A switch builds the scheduler for the vault opened.
    auto done = std::make_shared<bool>(false);
    // The coroutine outlives this statement, and the closure with it is gone by then, so it
    // captures nothing and takes what it needs as parameters. The shared flag stays valid even if
    // an assertion ends the test early.
    [](HomePageState &s, QString target, std::shared_ptr<bool> out) -> QCoro::Task<void> {
        co_await s.vaultSwitch().switchOrCreateVault(false, target);
        *out = true;
    }(state(), m_vaultB, done);
    MasterPasswordDialog *dialog = nullptr;
    // The switch is suspended at the password prompt, so the dialog has to be found and answered
    // while the event loop runs.
    ASSERT_TRUE(waitUntil([&] { return (dialog = test::visibleWidget<MasterPasswordDialog>()) != nullptr; }, 20s));
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("passwordField")), test::kPasswordB);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return *done; }, 30s));
    // The scheduler may be absent for a moment around the switch, so it is tested for null before
    // its path is compared.
    ASSERT_TRUE(waitUntil([&] {
        return currentBackupScheduler() &&
               QFileInfo(currentBackupScheduler()->service().vaultPath()).canonicalFilePath() == m_vaultB;
    }, 10s));
    EXPECT_TRUE(currentBackupScheduler()->isArmed());

    // New settings rebuild it: another time of day, and each outcome shown as a toast.
    AppSettings settings = state().settings();
    settings.autoBackupHour = 5;
    settings.autoBackupMinute = 30;
    settings.notifyOnBackup = true;
    reconfigureBackupScheduler(state(), settings);
    ASSERT_NE(currentBackupScheduler(), nullptr);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(currentBackupScheduler()->armedForMs()).time(), QTime(5, 30));
    // Runs a backup at once instead of waiting for 05:30. Only the start of the toast is compared,
    // up to the underscore after the vault's name, because the rest of the file name varies.
    test::wait(currentBackupScheduler()->runOnce(), 30s);
    EXPECT_TRUE(state().lastToast().startsWith(QStringLiteral("Backup complete: ") + defaultBackupsDir() + u'/' +
                                               QFileInfo(m_vaultB).fileName() + u'_'))
        << state().lastToast().toStdString();
    // A plain file at the path where the backups folder should be makes creating the folder fail.
    const QString blocked = m_root.filePath(QStringLiteral("a-file"));
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    settings.backupDir = blocked;
    settings.autoBackupEnabled = false;
    reconfigureBackupScheduler(state(), settings);
    EXPECT_FALSE(currentBackupScheduler()->isArmed());
    // Turning automatic backups off disarms the timer but leaves a scheduler that can still be run
    // by hand, and its failure is shown as a toast too.
    test::wait(currentBackupScheduler()->runOnce(), 30s);
    EXPECT_TRUE(state().lastToast().startsWith(QStringLiteral("Backup failed: Cannot create the backups folder")))
        << state().lastToast().toStdString();
}

} // namespace
