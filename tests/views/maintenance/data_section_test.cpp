// The Vault Center's data section: the backup block with Backup Now and the last-backup
// line, the automatic-backup summary, the migration and clean-up tiles, and the
// restore-backup confirmation.
#include "maintenance_test_support.h"

#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/errors.h"
#include "utils/detached_task.h"
#include "views/maintenance/data_section.h"

#include <QCheckBox>

using namespace zd;
using zd::test::MaintenanceCenterFixture;
using zd::test::waitUntil;

namespace {

// The section under test gets handlers from dataInputs() that count calls, record taps and fail on
// demand. A test sets the error or result fields, opens the section with openData(), clicks, and
// then reads the labels and counters. The handlers look at the fields when they are called, not
// when they are created.
class DataSectionTest : public MaintenanceCenterFixture {
protected:
    DataSectionInputs dataInputs() {
        DataSectionInputs in;
        // The count goes up before the error is thrown, so failed attempts are counted too. Since
        // the body is a coroutine, the exception is kept in the task and reaches the caller when
        // the task is awaited.
        in.onBackupNow = [this]() -> QCoro::Task<QString> {
            ++backups;
            if (backupError)
                throw IoError(*backupError);
            // Set before the path is returned, so the lookup that follows a successful backup
            // already finds the new time.
            last = QDateTime(QDate(2026, 12, 20), QTime(7, 30));
            co_return QStringLiteral("/home/u/Documents/daveruznotesBackups/Notes_20261220T073000000Z.nbk");
        };
        in.loadLastBackupAt = [this]() -> QCoro::Task<std::optional<QDateTime>> {
            ++lookups;
            // Read afresh on each call: the same handler answers with nothing at first and with
            // the new time after a backup.
            std::optional<QDateTime> answer = last;
            co_return answer;
        };
        in.onChangeAutoBackup = [this] { ++changes; };
        in.autoBackupOn = true;
        in.autoBackupTime = data_section::autoBackupTimeText(3, 0);
        in.keepDays = 14;
        in.backupsFolderLabel = data_section::backupsFolderLabel(QStringLiteral("/home/u/Documents/daveruznotesBackups"));
        in.onExportVaultPackage = [this]() -> QCoro::Task<void> {
            taps << QStringLiteral("export");
            co_return;
        };
        // Shares the taps list with the export handler, which lets a test check the order of the
        // two as well as their number.
        in.onImportVaultPackage = [this]() -> QCoro::Task<void> {
            taps << QStringLiteral("import");
            co_return;
        };
        // Counts the call before deciding its outcome, so a cancelled or failed restore still
        // counts as one. Cancellation is tested first and wins if both fields are set.
        in.onRestoreBackup = [this]() -> QCoro::Task<void> {
            ++restores;
            if (restoreCancelled)
                throw OperationCancelled(QStringLiteral("Restore cancelled"));
            if (restoreError)
                throw StateError(*restoreError);
            co_return;
        };
        return in;
    }
    // open() has to come first because the section is installed into the panel. The frame starts
    // on "data" so that this section is the one in view.
    DataSection *openData(DataSectionInputs in) {
        MaintenanceCenterInputs frame;
        frame.initialSection = QStringLiteral("data");
        frame.vaultLabel = QStringLiteral("Notes");
        open(frame);
        DataSection *section = DataSection::install(*panel, std::move(in));
        QApplication::processEvents();
        return section;
    }
    // A missing row or label reads as an empty string, so tests can poll this until the message
    // appears.
    QString feedback(const QString &holder) const {
        auto *row = find(holder);
        auto *label = row ? row->findChild<QLabel *>(QStringLiteral("inlineFeedbackText")) : nullptr;
        return label ? label->text() : QString();
    }
    QStringList tileOrder() const {
        QStringList out;
        for (QWidget *w : panel->findChildren<QWidget *>())
            if (w->objectName().startsWith(u"data") && w->objectName().contains(u"Package") && w->isVisible())
                out << w->objectName();
        return out;
    }

    int backups = 0, lookups = 0, changes = 0, restores = 0;
    // An empty value lets the handler succeed; a text makes it throw with that message.
    std::optional<QString> backupError, restoreError;
    bool restoreCancelled = false;
    // Empty stands for a vault with no backup yet, which the section shows as "Never backed up".
    std::optional<QDateTime> last;
    QStringList taps;
};

TEST(DataSectionTexts, FolderLabelsAndSummaries) {
    struct Case {
        const char *path, *label;
    };
    // The label keeps the last two names of the path and ignores a trailing slash, so "x/a/b/"
    // gives "a/b". With a single name there is nothing to shorten and "/Backups" stays whole,
    // leading slash included.
    for (const Case c : {Case{"/home/u/Documents/daveruznotesBackups", "Documents/daveruznotesBackups"},
                         Case{"/Backups", "/Backups"}, Case{"/a/b", "a/b"}, Case{"a/b", "a/b"}, Case{"x/a/b/", "a/b"}})
        EXPECT_EQ(data_section::backupsFolderLabel(QString::fromUtf8(c.path)).toStdString(), c.label) << c.path;
    // Hours and minutes are both padded to two digits: 3 and 0 give "03:00".
    EXPECT_EQ(data_section::autoBackupTimeText(3, 0).toStdString(), "03:00");
    EXPECT_EQ(data_section::autoBackupTimeText(23, 7).toStdString(), "23:07");
    DataSectionInputs in;
    in.autoBackupOn = true;
    in.autoBackupTime = QStringLiteral("03:00");
    in.keepDays = 14;
    in.backupsFolderLabel = QStringLiteral("Documents/daveruznotesBackups");
    EXPECT_EQ(data_section::autoBackupSummaryText(in).toStdString(),
              "Automatic backup: daily at 03:00 · keep 14 days · to Documents/daveruznotesBackups");
    // Time, days and folder are still filled in here, yet the off text must leave them all out.
    in.autoBackupOn = false;
    EXPECT_EQ(data_section::autoBackupSummaryText(in).toStdString(), "Automatic backup is off");
}

TEST_F(DataSectionTest, BackupNowReportsTheArchiveAndReloadsTheLastBackupLine) {
    DataSection *section = openData(dataInputs());
    // The lookup is asynchronous, so the line is polled rather than read once.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("dataLastBackup")) == u"Never backed up"; }));
    EXPECT_EQ(text(QStringLiteral("dataAutoBackupSummary")).toStdString(),
              "Automatic backup: daily at 03:00 · keep 14 days · to Documents/daveruznotesBackups");
    click(QStringLiteral("dataBackupNow"));
    ASSERT_TRUE(waitUntil([&] { return !feedback(QStringLiteral("dataFeedback")).isEmpty(); }));
    // The handler returns a full path, while the message shows just the file name.
    EXPECT_EQ(feedback(QStringLiteral("dataFeedback")).toStdString(), "Backup complete: Notes_20261220T073000000Z.nbk");
    EXPECT_FALSE(find(QStringLiteral("dataFeedback"))->property("isError").toBool());
    EXPECT_EQ(section->lastBackupReloads(), 1);
    // The key carries the reload count, so it changes with each successful backup: one reload
    // gives "last-backup-1".
    EXPECT_EQ(find(QStringLiteral("dataLastBackup"))->property("reloadKey").toString().toStdString(), "last-backup-1");
    // This has to come after the backup, because the handler is what fills last; before that there
    // is no value to dereference. The date goes through the shared formatter, so the test does not
    // fix its format.
    const QString expected = QStringLiteral("Last backup: ") + dateTimeText(*last);
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("dataLastBackup")) == expected; }))
        << text(QStringLiteral("dataLastBackup")).toStdString();
    // Another tap starts another backup.
    click(QStringLiteral("dataBackupNow"));
    ASSERT_TRUE(waitUntil([&] { return backups == 2 && section->lastBackupReloads() == 2; }));
}

TEST_F(DataSectionTest, AFailedBackupSaysWhyAndChangesNothingElse) {
    backupError = QStringLiteral("No space left on device");
    DataSection *section = openData(dataInputs());
    click(QStringLiteral("dataBackupNow"));
    ASSERT_TRUE(waitUntil([&] { return !feedback(QStringLiteral("dataFeedback")).isEmpty(); }));
    // The message is the fixed prefix followed by the text of the thrown error.
    EXPECT_EQ(feedback(QStringLiteral("dataFeedback")).toStdString(), "Backup failed: No space left on device");
    EXPECT_TRUE(find(QStringLiteral("dataFeedback"))->property("isError").toBool());
    // A failed backup leaves the count at 0: only a success asks for the last-backup line again.
    EXPECT_EQ(section->lastBackupReloads(), 0);
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("dataLastBackup")) == u"Never backed up"; }));
}

TEST_F(DataSectionTest, ALookupThatFailsReadsNeverBackedUp) {
    DataSectionInputs in = dataInputs();
    in.loadLastBackupAt = []() -> QCoro::Task<std::optional<QDateTime>> {
        throw IoError(QStringLiteral("cannot list"));
        // Never reached, but its presence makes the lambda a coroutine. Without it the exception
        // would leave the call itself and not arrive through the task.
        co_return std::nullopt;
    };
    last = QDateTime::currentDateTime();
    openData(std::move(in));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("dataLastBackup")) == u"Never backed up"; }));
}

TEST_F(DataSectionTest, MigrationTilesFollowTheImportAllInput) {
    openData(dataInputs());
    // The import-all tile exists only when its handler is supplied, and dataInputs() leaves that
    // one out.
    EXPECT_EQ(find(QStringLiteral("dataImportAllVaults")), nullptr);
    EXPECT_NE(find(QStringLiteral("dataExportVaultPackage")), nullptr);
    click(QStringLiteral("dataExportVaultPackage"));
    click(QStringLiteral("dataImportVaultPackage"));
    EXPECT_EQ(taps, (QStringList{QStringLiteral("export"), QStringLiteral("import")}));

    // The inputs are moved into the section when it is installed, so the second opening needs a
    // fresh set.
    DataSectionInputs withAll = dataInputs();
    bool importedAll = false;
    withAll.onImportAllVaults = [&]() -> QCoro::Task<void> {
        importedAll = true;
        co_return;
    };
    openData(std::move(withAll));
    click(QStringLiteral("dataImportAllVaults"));
    EXPECT_TRUE(importedAll);
}

TEST_F(DataSectionTest, ChangeClosesTheCentreThenOpensTheSettings) {
    openData(dataInputs());
    int closes = 0;
    QObject::connect(&panel->state(), &MaintenanceCenterPanelState::closeRequested, [&] {
        // The order is checked inside the slot, at the moment the close is requested. Counters
        // read afterwards could not tell which of the two came first.
        EXPECT_EQ(changes, 0);
        ++closes;
    });
    click(QStringLiteral("dataChangeAutoBackup"));
    // Also proves that the slot ran at all; otherwise its inner check would have been skipped
    // unnoticed.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(changes, 1);
}

// One row of the restore table: what the user answers, how the handler ends, and what feedback the
// panel should hold afterwards.
struct RestoreCase {
    const char *label;
    bool confirm;
    std::optional<const char *> restoreError;
    std::optional<const char *> feedback; // none: repair feedback unchanged
    bool isError;
    // Has a default so that rows where a backup was picked, or none was asked for, can leave it
    // out.
    bool nothingPicked = false;
};

// The fixture already derives from the GoogleTest base class, so only the parameter interface is
// added. TestWithParam would bring in that base a second time.
class DataSectionRestore : public DataSectionTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(DataSectionRestore, ConfirmationGuardsTheRestore) {
    const RestoreCase c = GetParam();
    // The outcome is set before the flow starts, as the handler reads these fields once the user
    // has confirmed.
    if (c.restoreError)
        restoreError = QString::fromUtf8(*c.restoreError);
    restoreCancelled = c.nothingPicked;
    DataSection *section = openData(dataInputs());
    bool done = false;
    // The restore waits for the user's answer, so it runs as a detached task while the test goes
    // on to click. The lambda is kept in a named variable because a running coroutine reads its
    // captures through the lambda object.
    auto flow = [&]() -> QCoro::Task<void> {
        co_await section->doRestoreBackup(host.get());
        done = true;
    };
    runDetachedTask(flow(), QStringLiteral("[test] restore flow"));
    QWidget *card = nullptr;
    // The card appears some time after the flow starts; the predicate stores the pointer as it
    // looks, so card is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] {
        card = host->findChild<QWidget *>(QStringLiteral("restoreConfirmation"));
        return card && card->isVisible();
    }));
    auto *restore = card->findChild<QPushButton *>(QStringLiteral("restoreConfirmRestore"));
    auto *box = card->findChild<QCheckBox *>(QStringLiteral("restoreConfirmAck"));
    ASSERT_TRUE(restore && box);
    EXPECT_FALSE(restore->isEnabled());
    // Tapping the label ticks the box just as tapping the box does, and the next click on the box
    // itself unticks it again.
    click(card->findChild<QWidget *>(QStringLiteral("restoreConfirmAckLabel")));
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(restore->isEnabled());
    click(box);
    EXPECT_FALSE(restore->isEnabled());
    if (c.confirm) {
        // The checks above leave the box unticked, so it has to be ticked once more or the Restore
        // button would still be disabled.
        click(box);
        click(restore);
    } else {
        click(card->findChild<QWidget *>(QStringLiteral("restoreConfirmCancel")));
    }
    // Waiting here also keeps flow and done alive until the coroutine has finished with them.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // "nothing picked" expects 1 as well: the user confirmed and the handler ran before it was
    // cancelled.
    EXPECT_EQ(restores, c.confirm ? 1 : 0) << c.label;
    // Covers both the refused confirmation and the cancelled restore, neither of which may leave a
    // message.
    if (!c.feedback) {
        EXPECT_FALSE(panel->state().repairFeedback.has_value()) << c.label;
        return;
    }
    ASSERT_TRUE(panel->state().repairFeedback.has_value()) << c.label;
    EXPECT_EQ(panel->state().repairFeedback->message.toStdString(), *c.feedback);
    EXPECT_EQ(panel->state().repairFeedback->isError, c.isError);
}

// The last row sets the sixth value, nothingPicked: the handler then throws OperationCancelled,
// which has to end quietly, unlike the StateError of the "failed" row, which becomes an error
// message.
INSTANTIATE_TEST_SUITE_P(Table, DataSectionRestore,
                         ::testing::Values(RestoreCase{"cancel", false, std::nullopt, std::nullopt, false},
                                           RestoreCase{"restored", true, std::nullopt, "Backup restored successfully", false},
                                           RestoreCase{"failed", true, "the archive is damaged",
                                                       "Operation failed: the archive is damaged", true},
                                           RestoreCase{"nothing picked", true, std::nullopt, std::nullopt, false, true}));

TEST_F(DataSectionTest, TappingOutsideTheConfirmationCountsAsNo) {
    DataSection *section = openData(dataInputs());
    bool done = false;
    auto flow = [&]() -> QCoro::Task<void> {
        co_await section->doRestoreBackup(host.get());
        done = true;
    };
    runDetachedTask(flow(), QStringLiteral("[test] restore flow"));
    QWidget *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = host->findChild<QWidget *>(QStringLiteral("restoreConfirmation"));
        return card && card->isVisible();
    }));
    DialogRoute *route = DialogRoute::of(card);
    ASSERT_NE(route, nullptr);
    // The click is sent to the route that holds the card, near its top-left corner, and not to the
    // card itself.
    QTest::mouseClick(route, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Same outcome as the Cancel button: the handler is not called and no feedback is left.
    EXPECT_EQ(restores, 0);
    EXPECT_FALSE(panel->state().repairFeedback.has_value());
}

} // namespace
