// The restore's folder step driven with typed text and clicks over the real restore flow: a
// folder that holds something is refused, the reason stays in the step's dialog while the
// user looks at it, and a new folder typed there is made and restored into.
#include "maintenance_test_support.h"

#include "../../services/backup/zip_fixture.h"
#include "services/backup/restore_flow.h"
#include "support/qcoro_wait.h"
#include "views/maintenance/data_section.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::MaintenanceCenterFixture;
using zd::test::waitUntil;

namespace {

// Runs the real restore flow as a coroutine while the test body plays the user. The flow's
// callbacks open their dialogs on the fixture's window, and the helpers find those dialogs by
// object name, type into them and press their buttons. The window is shown and exposed before the
// flow starts, because a dialog counts here once it is visible. One test lets the flow refuse a
// folder and ask again; the other holds the flow on a refusal until OK is pressed. Both then take
// the result out of the same task that was started at the beginning.
class RestoreFolderStepTest : public MaintenanceCenterFixture {
protected:
    // A card that exists but is hidden gives null, so this can be polled while one dialog closes
    // and the next one opens.
    QWidget *shownDialog() {
        QWidget *card = window.findChild<QWidget *>(QStringLiteral("restoreFolderDialog"));
        return card && card->isVisible() ? card : nullptr;
    }
    void typeFolder(const QString &path) {
        // The dialog must already be up: callers wait for it first, since the lookup goes straight
        // through the result.
        auto *field = shownDialog()->findChild<QLineEdit *>(QStringLiteral("restoreFolderPath"));
        // A failed assertion leaves just this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_NE(field, nullptr);
        field->setFocus();
        // Selecting all and deleting first makes the typed path replace the field's text instead
        // of adding to it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, path);
    }
    void press(const char *name) {
        auto *button = shownDialog()->findChild<QPushButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
    QWidget window;
};

TEST_F(RestoreFolderStepTest, ARefusalStaysInTheDialogAndANewFolderTypedThereIsRestoredInto) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("Work_1.nbk"));
    // Both entries sit under Work/, and the restore drops that level: Work/n/a.enc is expected
    // later as n/a.enc directly in the chosen folder.
    test::writeFixtureZip(archive, {{QStringLiteral("Work/mk.json"), "{}"}, {QStringLiteral("Work/n/a.enc"), "abc"}});
    const QString full = dir.filePath(QStringLiteral("full"));
    QDir().mkpath(full);
    // The file stays empty; that it exists is enough to make the folder count as holding
    // something.
    QFile kept(full + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QStringList toasts;
    WholeVaultRestoreUi ui;
    ui.pickFile = [archive](QStringList) -> QCoro::Task<std::optional<QString>> { co_return archive; };
    // Called again after a refusal, this time with the reason, which goes on to the dialog. The
    // first call comes without one.
    ui.pickFolder = [this](std::optional<QString> refusal) -> QCoro::Task<std::optional<QString>> {
        co_return co_await askRestoreFolder(&window, QString(), std::move(refusal), {});
    };
    ui.ask = [](QString, QString) -> QCoro::Task<bool> { co_return false; };
    ui.toast = [&toasts](QString text) { toasts << text; };
    ui.openVault = [](QString) -> QCoro::Task<bool> { co_return false; };
    WholeVaultRestoreFlow flow(std::move(ui));
    // The task runs up to its first real wait and then needs the event loop, so it is kept here
    // and awaited at the end.
    QCoro::Task<std::optional<RestoredVault>> running = flow.run();

    // The first choice: a folder that holds a file.
    ASSERT_TRUE(waitUntil([&] { return shownDialog() != nullptr; }));
    EXPECT_EQ(shownDialog()->findChild<QLabel *>(QStringLiteral("restoreFolderRefusal")), nullptr);
    ASSERT_NO_FATAL_FAILURE(typeFolder(full));
    ASSERT_NO_FATAL_FAILURE(press("restoreFolderRestore"));

    // Refused: the step asks again and says why, in the dialog, not in a passing toast.
    QLabel *refusal = nullptr;
    // The dialog can be gone for a moment between the two askings, hence the null check inside the
    // condition.
    ASSERT_TRUE(waitUntil([&] {
        refusal = shownDialog() ? shownDialog()->findChild<QLabel *>(QStringLiteral("restoreFolderRefusal")) : nullptr;
        return refusal && refusal->isVisible();
    }, 10s));
    EXPECT_TRUE(refusal->text().startsWith(QStringLiteral("Import failed: the target folder"))) << refusal->text().toStdString();
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u'\n').toStdString();
    // The refusal must come before anything is unpacked, so the folder still lists its one file.
    EXPECT_EQ(QDir(full).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
    // The second asking starts with an empty field, not with the refused path.
    EXPECT_EQ(shownDialog()->findChild<QLineEdit *>(QStringLiteral("restoreFolderPath"))->text(), QString());

    // A folder that does not exist yet, typed in the same dialog.
    const QString fresh = dir.filePath(QStringLiteral("Restored/Work"));
    ASSERT_NO_FATAL_FAILURE(typeFolder(fresh));
    ASSERT_NO_FATAL_FAILURE(press("restoreFolderRestore"));
    const std::optional<RestoredVault> restored = test::wait(std::move(running), 30s);
    ASSERT_TRUE(restored.has_value());
    // Canonical paths are compared because the temporary directory may lie behind a symbolic link.
    // They are empty for a folder that does not exist, so the file read below is what proves the
    // restore.
    EXPECT_EQ(QDir(restored->folder).canonicalPath(), QDir(fresh).canonicalPath());
    QFile note(fresh + QStringLiteral("/n/a.enc"));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(note.readAll(), "abc");
    // One toast in the whole run: the refused attempt added none.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Backup imported. You can switch to it later.")});
}

TEST_F(RestoreFolderStepTest, AFileThatIsNoBackupIsSaidInADialogThatStaysUntilOk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notABackup = dir.filePath(QStringLiteral("notes.nbk"));
    {
        QFile f(notABackup);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The name has the right ending, but the bytes lack the PK signature of a zip, so the
        // content is what gets refused. The inner scope closes the file and so writes it out
        // before the flow reads it.
        f.write("NOTZIP");
    }
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QStringList toasts;
    WholeVaultRestoreUi ui;
    ui.pickFile = [notABackup](QStringList) -> QCoro::Task<std::optional<QString>> { co_return notABackup; };
    ui.pickFolder = [](std::optional<QString>) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    ui.toast = [&toasts](QString text) { toasts << text; };
    // The flow awaits this task, so it stays suspended for as long as the dialog is open.
    ui.refuse = [this](QString text) -> QCoro::Task<void> { co_await showRestoreRefusal(&window, std::move(text)); };
    WholeVaultRestoreFlow flow(std::move(ui));
    QCoro::Task<std::optional<RestoredVault>> running = flow.run();
    QWidget *card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = window.findChild<QWidget *>(QStringLiteral("restoreRefusalDialog"))) && card->isVisible(); }));
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("restoreRefusalText"))->text(), QStringLiteral("Not a valid backup package (nbk/zip)"));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(running.isReady()) << "the flow waits for the user to dismiss the refusal";
    auto *ok = card->findChild<QPushButton *>(QStringLiteral("restoreRefusalOk"));
    QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
    EXPECT_FALSE(test::wait(std::move(running), 10s).has_value());
    // The reason outlives the run in the flow itself, with the same text the dialog showed.
    EXPECT_EQ(flow.failure().value_or(QString()), QStringLiteral("Not a valid backup package (nbk/zip)"));
}

} // namespace
