#pragma once
// What the home page asks of the application around it: the services of other areas its
// start-up, launch step, note switching, locks and sync reach. One host serves one page
// state; the state is built with it and keeps it for its lifetime.
#include "core/settings/app_settings.h"
#include "main/library/nav_prefs.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

namespace zd {

class HomePageState;
class NoteEntry;

class HomePageHost {
public:
    virtual ~HomePageHost() = default;

    // Initialisation.
    virtual void loadNavPrefs() = 0;
    // How the page's own nav prefs loading reads them.
    virtual QCoro::Task<std::optional<NavPrefs>> readNavPrefs() = 0;
    virtual QCoro::Task<void> cleanupStaleWindowRegistry() = 0;
    virtual void startUpdateCheck() = 0;
    virtual void bindGlobalCommands() = 0;
    // After the first frame: the feature tour at the application's first start.
    virtual void offerFirstStartTour() = 0;
    // Launch step.
    virtual void cleanupSecureTempOrphans() = 0;
    virtual QCoro::Task<void> migrateAiKeysAndConnections() = 0;
    virtual void updateAgentApiServer() = 0;
    // The settings dialog: opening it on a section (none: the first), and handing a changed
    // record to the application's root, which stores it.
    virtual QCoro::Task<void> openSettingsCenter(std::optional<QString> initialSection) = 0;
    virtual void onSettingsChanged(const AppSettings &settings) = 0;
    // The file picker for one file with one of the extensions ("qxn", …) over `parent`; its
    // filter reads "<filterLabel> (*.qxn)". None when nothing was picked; raises when it
    // cannot open.
    virtual QCoro::Task<std::optional<QString>> pickOpenFile(QWidget *parent, QString title, QString filterLabel,
                                                             QStringList extensions) = 0;
    // The ids of the separate editor windows now open (raises when they cannot be listed).
    virtual QCoro::Task<QList<qint64>> separateWindowIds() = 0;
    virtual QCoro::Task<void> restoreWindowLayout() = 0;
    virtual void showAndFocusWindow() = 0;
    virtual QCoro::Task<void> beginScopedAccessForAllBookmarks() = 0;
    virtual QCoro::Task<bool> isMacSandbox() = 0;
    virtual QCoro::Task<void> checkSandboxMigration() = 0;
    virtual QCoro::Task<std::optional<QString>> lastUsedVault() = 0;
    virtual QCoro::Task<bool> beginScopedAccess(QString path) = 0;
    // Opens the vault at launch (the vault folder becomes the page's vault).
    virtual QCoro::Task<void> setupVault(QString path) = 0;
    // Releases what a vault left behind when none opens (image cache, secure temporary
    // files, note-service bookkeeping, derived-index timers).
    virtual void releaseVaultLeftovers() = 0;
    // The current note's save; true when it was written.
    virtual QCoro::Task<bool> saveCurrentNote() = 0;
    virtual void saveNavPrefs() = 0;
    // Templates: the vault's templates folder becomes the one in use (when it exists), and
    // the folder remembered at start is chosen. Awaited in turn, so the vault's folder, loaded
    // last, is the one that stays.
    virtual QCoro::Task<void> loadTemplatesFromFolder(QString folder) = 0;
    virtual QCoro::Task<void> initPersistentTemplateDir() = 0;
    // Reads the "app" section of the settings file.
    virtual QCoro::Task<AppSettings> loadSettings() = 0;
    // Note switching: the open editor writes what it holds (true when its Markdown export
    // rewrote the note's body); a note's metadata is written into its index record (true
    // when written).
    virtual bool flushCurrentEditor() = 0;
    virtual QCoro::Task<bool> saveNoteEntry(std::shared_ptr<NoteEntry> note, bool force) = 0;
    // The editor's font size was changed from the keyboard; the app keeps it as its setting.
    virtual void setEditorFontSize(double size) = 0;
    // Gives the active editor the keyboard focus (once its body is built); false when no
    // editor is active.
    virtual bool focusActiveEditor() = 0;
    // The current note has no stored document yet (its first write failed): its editor opens
    // empty, for typing that its next save writes.
    virtual void openBlankEditor() = 0;
    // Note locks and the auto-lock: whether a sync round of the open vault or an AI answer
    // (not waiting for an approval) is running; closing every dialog and pushed page;
    // rescanning the library.
    virtual bool syncRoundActive() = 0;
    virtual bool aiStreaming() = 0;
    virtual void closeAllRoutes() = 0;
    virtual QCoro::Task<void> rescanLibrary() = 0;
    // Sync replaced these notes' files: the editors that show them load them again.
    virtual void reloadEditorsOfNotes(const QSet<QString> &noteIds) = 0;
    // Sync moved what was written in a note into a conflict copy: an editor that shows the
    // note puts up its notice and answers true; false when none shows it.
    virtual bool showDisplacedNotice(const QString &noteId, const QString &copyPath) = 0;

protected:
    // The page state this host serves; set when the state is built with it.
    HomePageState &hostedState() const { return *m_state; }

private:
    friend class HomePageState;
    HomePageState *m_state = nullptr;
};

// The host of a page state without a window around it: what is not there is skipped, the
// settings and notes go to the application's services, the library rescans itself, and
// dialogs the auto-lock closes are the application's open ones.
class DefaultHomePageHost : public HomePageHost {
public:
    void loadNavPrefs() override {}
    QCoro::Task<std::optional<NavPrefs>> readNavPrefs() override;
    QCoro::Task<void> cleanupStaleWindowRegistry() override;
    void startUpdateCheck() override {}
    void bindGlobalCommands() override {}
    void offerFirstStartTour() override {}
    void cleanupSecureTempOrphans() override {}
    QCoro::Task<void> migrateAiKeysAndConnections() override;
    void updateAgentApiServer() override {}
    QCoro::Task<void> openSettingsCenter(std::optional<QString> initialSection) override;
    void onSettingsChanged(const AppSettings &settings) override;
    QCoro::Task<std::optional<QString>> pickOpenFile(QWidget *parent, QString title, QString filterLabel,
                                                     QStringList extensions) override;
    QCoro::Task<QList<qint64>> separateWindowIds() override;
    QCoro::Task<void> restoreWindowLayout() override;
    void showAndFocusWindow() override {}
    QCoro::Task<void> beginScopedAccessForAllBookmarks() override;
    QCoro::Task<bool> isMacSandbox() override;
    QCoro::Task<void> checkSandboxMigration() override;
    QCoro::Task<std::optional<QString>> lastUsedVault() override;
    QCoro::Task<bool> beginScopedAccess(QString path) override;
    QCoro::Task<void> setupVault(QString path) override;
    void releaseVaultLeftovers() override {}
    QCoro::Task<bool> saveCurrentNote() override;
    void saveNavPrefs() override {}
    QCoro::Task<void> loadTemplatesFromFolder(QString folder) override;
    QCoro::Task<void> initPersistentTemplateDir() override;
    QCoro::Task<AppSettings> loadSettings() override;
    bool flushCurrentEditor() override { return false; }
    QCoro::Task<bool> saveNoteEntry(std::shared_ptr<NoteEntry> note, bool force) override;
    void setEditorFontSize(double) override {}
    bool focusActiveEditor() override { return false; }
    void openBlankEditor() override {}
    bool syncRoundActive() override { return false; }
    bool aiStreaming() override { return false; }
    void closeAllRoutes() override;
    QCoro::Task<void> rescanLibrary() override;
    void reloadEditorsOfNotes(const QSet<QString> &) override {}
    bool showDisplacedNotice(const QString &, const QString &) override { return false; }
};

} // namespace zd
