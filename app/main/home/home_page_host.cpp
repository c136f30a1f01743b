/*
 * Supplies the page state's host calls when no window stands around it. Calls that need a window
 * or a platform feature complete at once with an empty or false answer, while settings, notes and
 * templates go to their service singletons. Saving, scanning and the launch step go back to the
 * page state through hostedState(), so they need a host already attached to a state.
 */
#include "main/home/home_page_host.h"

#include "core/settings/settings_service.h"
#include "main/home/home_page_state.h"
#include "services/notes/note_service.h"
#include "services/templates/template_manager.h"
#include "utils/detached_task.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QFileDialog>

namespace zd {

namespace {

// Takes the settings by value because the task runs detached and may outlast the caller's record.
// A failed write is logged here, as no caller awaits it.
QCoro::Task<void> saveSettingsFile(AppSettings settings) {
    try {
        co_await SettingsService::instance().saveApp(settings);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Settings] saving the settings failed: ") + QString::fromUtf8(e.what());
    }
}

} // namespace

QCoro::Task<std::optional<NavPrefs>> DefaultHomePageHost::readNavPrefs() { return NavPrefs::load(); }

// A coroutine that finishes at once, so a start-up step awaiting it simply goes on.
QCoro::Task<void> DefaultHomePageHost::cleanupStaleWindowRegistry() { co_return; }

QCoro::Task<void> DefaultHomePageHost::migrateAiKeysAndConnections() { co_return; }

QCoro::Task<void> DefaultHomePageHost::openSettingsCenter(std::optional<QString> initialSection) {
    qWarning().noquote() << QStringLiteral("[VaultCenter] no settings dialog to open at ") + initialSection.value_or(QString());
    co_return;
}

// The application's root stores a changed record; without one the settings file is written.
void DefaultHomePageHost::onSettingsChanged(const AppSettings &settings) {
    // Returns without waiting for the write to finish.
    runDetachedTask(saveSettingsFile(settings), QStringLiteral("[Settings] save"));
}

// The system's own dialog.
QCoro::Task<std::optional<QString>> DefaultHomePageHost::pickOpenFile(QWidget *parent, QString title, QString filterLabel,
                                                                      QStringList extensions) {
    // The extensions come without a dot: "qxn" and "zip" under the label "Notes" give "Notes
    // (*.qxn *.zip)".
    QStringList patterns;
    for (const QString &e : extensions)
        patterns << QStringLiteral("*.") + e;
    const QString filter = filterLabel + QStringLiteral(" (") + patterns.join(u' ') + QStringLiteral(")");
    const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    // The dialog answers an empty path when it is cancelled; callers get none instead.
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

QCoro::Task<QList<qint64>> DefaultHomePageHost::separateWindowIds() { co_return QList<qint64>{}; }

QCoro::Task<void> DefaultHomePageHost::restoreWindowLayout() { co_return; }

QCoro::Task<void> DefaultHomePageHost::beginScopedAccessForAllBookmarks() { co_return; }

QCoro::Task<bool> DefaultHomePageHost::isMacSandbox() { co_return false; }

QCoro::Task<void> DefaultHomePageHost::checkSandboxMigration() { co_return; }

QCoro::Task<std::optional<QString>> DefaultHomePageHost::lastUsedVault() { co_return std::nullopt; }

QCoro::Task<bool> DefaultHomePageHost::beginScopedAccess(QString) { co_return false; }

// Nothing to open with: the launch ends without a vault.
QCoro::Task<void> DefaultHomePageHost::setupVault(QString) {
    // The path is ignored. The state is still told, so that the launch reaches its state without a
    // vault.
    hostedState().openNoVaultAtLaunch();
    co_return;
}

QCoro::Task<bool> DefaultHomePageHost::saveCurrentNote() { return hostedState().save(); }

// Passes on the manager's own task, so the caller awaits the load itself and sees what it raises.
QCoro::Task<void> DefaultHomePageHost::loadTemplatesFromFolder(QString folder) {
    return templates::TemplateManager::instance().loadFromFolder(std::move(folder));
}

QCoro::Task<void> DefaultHomePageHost::initPersistentTemplateDir() {
    return templates::TemplateManager::instance().initPersistentTemplateDir();
}

QCoro::Task<AppSettings> DefaultHomePageHost::loadSettings() { return SettingsService::instance().loadApp(); }

QCoro::Task<bool> DefaultHomePageHost::saveNoteEntry(std::shared_ptr<NoteEntry> note, bool force) {
    return NoteService::instance().saveNote(std::move(note), force);
}

// Every open dialog of the application is rejected.
void DefaultHomePageHost::closeAllRoutes() {
    // Dialogs with a parent are windows too and appear in this list. reject() ends each visible
    // one as a cancel, so code waiting for its result gets the rejected answer; hidden dialogs are
    // left alone.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible())
            dialog->reject();
}

QCoro::Task<void> DefaultHomePageHost::rescanLibrary() { return hostedState().scan(); }

} // namespace zd
