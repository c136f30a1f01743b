// The diagnostic export from the history page of the settings the home page opens over its
// vault: the platform's save dialog answered by typing, the package in the chosen folder,
// and nothing of the vault's path or note titles inside it.
#include "main/pages/settings_center_entry.h"
#include "support/vault_window.h"
#include "utils/detached_task.h"
#include "utils/zip/zip_reader.h"
#include "views/settings/settings_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Runs one export from start to finish: opens a vault holding a single note, drives the settings
// dialog and the file dialog with mouse clicks, then reads the written zip back. The two finders
// scan the application's widgets for a visible dialog of one type and return null when there is
// none, so the test can poll them both for a dialog appearing and for it going away. The note's
// title is fixed up front because the last loop searches the package for it.
class SettingsDiagnosticsFlow : public test::VaultWindowTest {
protected:
    static SettingsDialog *settingsDialog() {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *d = qobject_cast<SettingsDialog *>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
    static QFileDialog *saveDialog() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
};

TEST_F(SettingsDiagnosticsFlow, TheHistoryPageExportsThePackageOfTheOpenVault) {
    openWindow(QSize(1200, 800));
    const QString title = QStringLiteral("Ilse's Tax Letters");
    createNote(title);
    // Started detached, so the test goes on to poll for the dialog instead of waiting on the
    // coroutine here.
    runDetachedTask(openSettingsCenter(*m_page, QStringLiteral("history")), QStringLiteral("test settings"));
    ASSERT_TRUE(test::waitUntil([] { return settingsDialog() != nullptr; }, 10s));
    SettingsDialog *dialog = settingsDialog();
    ASSERT_EQ(dialog->state().currentSection, SettingsSection::history);
    QWidget *exportRow = nullptr;
    // A row of this name can exist while hidden, so the search repeats until one is visible; a
    // hidden row could not take the click.
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget *w : dialog->findChildren<QWidget *>(QStringLiteral("diagExport")))
            if (w->isVisible())
                exportRow = w;
        return exportRow != nullptr;
    }, 10s));
    QTest::mouseClick(exportRow, Qt::LeftButton, {}, QPoint(8, exportRow->height() / 2));
    ASSERT_TRUE(test::waitUntil([] { return saveDialog() != nullptr; }, 10s));
    QFileDialog *picker = saveDialog();
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Export Diagnostic Package"));
    // This is the object name inside Qt's own file dialog, so the lookup needs the widget-based
    // dialog, not a native one.
    auto *name = picker->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->text().startsWith(QStringLiteral("diagnostic_"))) << name->text().toStdString();
    // Given without a suffix: the export has to add ".zip" itself, which the path built below
    // relies on.
    const QString target = m_root.filePath(QStringLiteral("support-package"));
    // Set rather than typed: typing opens the name completer's popup, which takes the click.
    name->setText(target);
    auto *box = picker->findChild<QDialogButtonBox *>();
    ASSERT_TRUE(box);
    // Found by role, so the label and language of the button do not matter.
    QAbstractButton *save = nullptr;
    for (QAbstractButton *b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            save = b;
    ASSERT_TRUE(save);
    QTest::mouseClick(save, Qt::LeftButton);
    const QString zipPath = target + QStringLiteral(".zip");
    QLabel *said = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        said = dialog->findChild<QLabel *>(QStringLiteral("settingsFeedbackText"));
        return said != nullptr;
    }, 20s));
    EXPECT_TRUE(said->text().startsWith(QStringLiteral("Diagnostic package exported."))) << said->text().toStdString();
    ASSERT_TRUE(QFileInfo::exists(zipPath));
    ZipReader zip(zipPath);
    QStringList names;
    for (const ZipMember &m : zip.members())
        names << m.name;
    ASSERT_GE(names.size(), 6);
    EXPECT_EQ(names.mid(0, 6), (QStringList{"system_info.json", "vault_meta.json", "index_status.json",
                                            "migration_info.json", "sync_status.json", "recent_errors.log"}));
    // Index 1 is vault_meta.json in the order compared just above.
    const QByteArray meta = zip.read(1, 1 << 20).bytes;
    EXPECT_TRUE(meta.contains("\"noteCount\": 1")) << meta.toStdString();
    // Each member is searched as raw UTF-8 bytes, whatever its format, for the vault path, the
    // note title and the password.
    for (int i = 0; i < int(names.size()); ++i) {
        const QByteArray bytes = zip.read(i, 1 << 24).bytes;
        EXPECT_FALSE(bytes.contains(m_vault.toUtf8())) << names[i].toStdString();
        EXPECT_FALSE(bytes.contains(title.toUtf8())) << names[i].toStdString();
        EXPECT_FALSE(bytes.contains(password().toUtf8())) << names[i].toStdString();
    }
    dialog->close();
    ASSERT_TRUE(test::waitUntil([] { return settingsDialog() == nullptr; }, 10s));
}

} // namespace
} // namespace zd
