// The Vault Center's repair section over a real vault, driven by clicks: the integrity scan
// reports the vault's notes, the index is rebuilt after its confirmation, and a note whose
// document is damaged is listed and moved to the trash.
#include "main/home/home_page_maintenance.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/vault_window.h"
#include "views/maintenance/maintenance_center.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

// Fixture whose helpers find widgets by object name inside the test window and accept only visible
// ones, so a dialog that is hidden but not yet deleted does not count as shown. Clicks go through
// clickShown(), which waits for its target first; that lets a test write a chain of dialogs as
// plain consecutive calls. feedback() reads the outcome line once a repair has ended.
class VaultRepairTest : public zd::test::VaultWindowTest {
protected:
    MaintenanceCenterPanel *center() const { return m_page->state().maintenance().maintenanceCenter(); }
    // Walks every widget of that name and type instead of taking the first findChild() hit,
    // because a hidden one may come before the visible one. Null means no window or nothing
    // visible.
    template <typename T = QWidget> T *shown(const QString &name) const {
        if (!m_window)
            return nullptr;
        for (T *w : m_window->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // The wait's condition stores the widget it finds, so the click uses the pointer from the last
    // poll. A failed assertion here leaves only this helper: the failure is recorded, but the
    // calling test goes on to its next line.
    void clickShown(const QString &name) {
        QWidget *w = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (w = shown(name)) != nullptr; }, 20s)) << name.toStdString() << " is not shown";
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QApplication::processEvents();
    }
    // Labels of one character are skipped and the others joined with a bar, so a line with the
    // labels "x" and "Index rebuilt (2 entries)" reads as just the second. Empty means either that
    // no line is visible or that it has no longer text.
    QString feedback() const {
        QWidget *line = shown(QStringLiteral("repairFeedback"));
        if (!line)
            return QString();
        QStringList texts;
        for (QLabel *l : line->findChildren<QLabel *>())
            if (l->text().size() > 1)
                texts << l->text();
        return texts.join(u'|');
    }
    void openRepair() {
        m_page->state().maintenance().runOpenMaintenanceCenter(QStringLiteral("repair"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("repairSection")) != nullptr; }, 10s));
    }
};

TEST_F(VaultRepairTest, TheScanReportsTheVaultsNotesAndTheIndexIsRebuilt) {
    openWindow(QSize(1200, 800));
    createNote(QStringLiteral("One"));
    createNote(QStringLiteral("Two"));
    // Waited for to its end, so the page has finished its own pass over the vault before the
    // section starts working on it.
    zd::test::wait(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(openRepair());

    clickShown(QStringLiteral("repairCheckIntegrity"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("repairScanReport")) != nullptr; }, 20s));
    EXPECT_TRUE(shown(QStringLiteral("repairAllValid")));
    QStringList rows;
    for (QLabel *l : shown(QStringLiteral("repairScanReport"))->findChildren<QLabel *>(QStringLiteral("repairScanStatText")))
        rows << l->text();
    // Looks for the exact row among the report's statistics; on failure all the rows are printed,
    // which shows a different count at once.
    EXPECT_TRUE(rows.contains(QStringLiteral("2 note(s) are valid"))) << rows.join(u'|').toStdString();
    // With no damaged note there is nothing to move, so the report must not offer the button.
    EXPECT_EQ(shown(QStringLiteral("repairScanMove")), nullptr);
    clickShown(QStringLiteral("repairScanClose"));

    clickShown(QStringLiteral("repairRebuildIndex"));
    clickShown(QStringLiteral("repairConfirmContinue"));
    ASSERT_TRUE(waitUntil([&] { return !feedback().isEmpty(); }, 30s));
    // Two entries for the two notes created above.
    EXPECT_EQ(feedback(), QStringLiteral("Index rebuilt (2 entries)"));
}

TEST_F(VaultRepairTest, ADamagedNoteIsListedAndMovedToTheTrash) {
    openWindow(QSize(1200, 800));
    const QString kept = createNote(QStringLiteral("Kept")).record.id;
    const QString broken = createNote(QStringLiteral("Broken")).record.id;
    zd::test::wait(m_page->state().scan());
    // The broken note's stored document is overwritten with bytes that do not decrypt.
    const QString file = m_vault + QStringLiteral("/notes/") + broken + QStringLiteral(".json.enc");
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    {
        // The block ends the file object's life, which flushes and closes it; the bytes are on
        // disk before the scan reads them.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{\"not\": \"a sealed document\"}");
    }
    // Without this, a document cached before the overwrite could stand in for the damaged file and
    // the note would seem intact.
    NoteService::instance().clearAllPrimaryJsonCache();
    ASSERT_NO_FATAL_FAILURE(openRepair());
    clickShown(QStringLiteral("repairCheckIntegrity"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("repairScanReport")) != nullptr; }, 20s));
    QStringList titles;
    for (QLabel *l : shown(QStringLiteral("repairScanReport"))->findChildren<QLabel *>(QStringLiteral("repairProblemTitle")))
        titles << l->toolTip();
    // The whole list is compared, so the intact note turning up as a problem fails the test too.
    EXPECT_EQ(titles, QStringList{"Broken"});
    clickShown(QStringLiteral("repairScanMove"));
    clickShown(QStringLiteral("repairQuarantineMove"));
    // The backup before the move cannot read the damaged note: the user decides. "Cancel"
    // moves nothing and says nothing more.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("repairBackupFailed")) != nullptr; }, 30s));
    EXPECT_TRUE(shown<QLabel>(QStringLiteral("repairBackupFailedText"))->text().startsWith(u"The backup before the repair could not be made: "));
    clickShown(QStringLiteral("repairBackupFailedNo"));
    // Both the question and the progress display must be gone before the next checks. An empty
    // feedback line read while work was still running would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("repairBackupFailed")) == nullptr && !shown(QStringLiteral("repairProgress")); }, 10s));
    EXPECT_TRUE(feedback().isEmpty());
    EXPECT_TRUE(listed(broken));
    // Again, and this time the repair goes on without the backup.
    clickShown(QStringLiteral("repairCheckIntegrity"));
    clickShown(QStringLiteral("repairScanMove"));
    clickShown(QStringLiteral("repairQuarantineMove"));
    clickShown(QStringLiteral("repairBackupFailedYes"));
    // The cancelled run left the feedback empty, so any text seen now comes from this second run.
    ASSERT_TRUE(waitUntil([&] { return !feedback().isEmpty(); }, 30s));
    EXPECT_EQ(feedback(), QStringLiteral("1 note(s) moved to trash"));
    ASSERT_TRUE(waitUntil([&] { return !listed(broken); }, 10s)) << "the broken note is still listed";
    EXPECT_TRUE(listed(kept));
    // Read from the repository, not from the page, so the move is confirmed in the vault itself
    // and with the damaged note as its only entry.
    const QList<IndexRecord> trashed = zd::test::wait(FileService::instance().repo().listTrash());
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_EQ(trashed.first().id, broken);
}

} // namespace
