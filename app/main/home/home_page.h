#pragma once
// The page of the main window. Its body is the open vault's workspace or, while no usable
// vault is open, one of the full-window views the page state chooses (start-up splash and
// unlock screen, vault-loading splash, auto-locked panel, vault gate), cross-faded in 400 ms
// whenever the kind of body changes after start-up (see HomePageState::takeBodySwitchInstant).
#include "main/child_windows/editor_registry.h"
#include "main/home/home_page_state.h"
#include "main/library/nav_prefs.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;

namespace zd {

class AppExitController;
class EditorPane;
class InkStrokeStore;
class LibraryControls;
class LibraryListBody;
class AgendaView;
class LibrarySearchBar;
class LibrarySidebar;
class SearchHighlightSettings;
class AppearanceRoot;
class FileDragOverlay;
class LibraryNoteActions;
class HomeNoteReminders;
class NoteService;
class HomePageImport;
class HomePageChildWindows;
class DecorationList;
class PageHomePageHost;
class HomeGlobalCommands;
class EditorEmptyState;
class InAppReminders;
class InAppReminderPage;
class ReminderFloatingPanel;
class HomeFocusArea;
class HomePageTabs;

class HomePage : public QWidget {
    Q_OBJECT
public:
    // The page owns `host`, which serves its state for the page's lifetime.
    HomePage(AppSettings settings, std::unique_ptr<PageHomePageHost> host, Clock *clock = nullptr, QWidget *parent = nullptr);
    ~HomePage() override;

    HomePageState &state() { return *m_state; }
    // Wires the page; its launch step starts once the window has drawn (or, while the
    // window is hidden, once the event loop runs).
    void start();

    // Tells the user once when the service's note saves begin to fail and once when they
    // succeed again. The page watches the application's note service from its start.
    void watchNoteSaves(NoteService &service);
    void watchInkSaves(InkStrokeStore &store);
    // Quitting, locking and going to the background: every pending write is flushed first.
    AppExitController &exitController() { return *m_exit; }
    EditorRegistry &editors() { return m_editors; }
    // Restores and saves how the user left the library ("navPrefs" of the settings).
    // `read` reads them (NavPrefs::load when not given).
    void loadNavPrefs(std::function<QCoro::Task<std::optional<NavPrefs>>()> read = {});
    void saveNavPrefs();
    const NavPrefs &navPrefs() const { return m_navPrefs; }

    // The library's search bar (at the top of the open vault) and the controls it shares
    // with the shortcuts.
    LibrarySearchBar *searchBar() const { return workspace().m_searchBar; }
    LibraryControls &libraryControls() { return *m_libraryControls; }
    // The open vault's body: activity bar, library sidebar and main area. It is built the
    // first time it is shown or asked for, or once the page's first frame is drawn, so the
    // start-up views draw without it and opening a vault does not wait for it.
    LibrarySidebar *sidebar() const { return workspace().m_sidebar; }
    // The narrow layout, where the library covers the editor; false until the workspace is made.
    bool phoneLayout() const;
    // The focus area of the empty editor area and the signals bar of the sidebar.
    HomeFocusArea *focusArea() const { return workspace().m_focusArea; }

    // The note tabs above the editor: their bar and menus.
    HomePageTabs *noteTabs() const { return m_tabs; }
    // The editor pane of the current note; null while no note is current.
    EditorPane *editorPane() const { return m_pane; }
    // A link the open note hands over: wiki-link targets are followed, web addresses are the
    // pane's own.
    void openLinkFromPane(const QString &text);
    // Opens the note the target names, or offers to create it.
    QCoro::Task<void> onWikiLinkTap(QString target);
    // Puts the caret on the block or heading the anchor names in the open note and scrolls it
    // into view; false while the note's editor is not loaded.
    bool scrollToBlockId(const QString &anchor);
    // Opens an attachment link ("att://id?qx_name=name") of the open note, or of the note
    // `noteId` names, in the system's viewer through a private plain copy; a program asks
    // first (unless a child window asked already).
    QCoro::Task<void> openAttachmentLink(QString link, std::optional<QString> noteId = std::nullopt);
    // Hands a file to the system's viewer and waits until that command ends ("xdg-open"
    // unless a test replaced it).
    using OpenFileCommand = std::function<QCoro::Task<void>(QString path)>;
    void setOpenFileCommand(OpenFileCommand command) { m_openFileCommand = std::move(command); }
    // The anchor a followed link asked for, waiting for its note's editor to load.
    std::optional<QString> pendingScrollBlockId() const { return m_pendingScrollBlockId; }

    // The library's list of the open vault's notes.
    LibraryListBody *libraryList() const { return workspace().m_library; }
    // What the application's root keeps of the library search (the highlight colour and the
    // score weights): the search field's settings button edits it, and the list highlights
    // with its colour. Handed again after each change of the root.
    void setSearchHighlightSettings(std::shared_ptr<SearchHighlightSettings> settings);
    // The root's appearance, which the settings dialog shows and changes; null without a root.
    void setAppearanceRoot(std::shared_ptr<AppearanceRoot> root) { m_appearance = std::move(root); }
    const std::shared_ptr<AppearanceRoot> &appearanceRoot() const { return m_appearance; }
    // The overlay that invites a drop while files are dragged over the window; null while
    // none is being dragged.
    FileDragOverlay *fileDragOverlay() const;
    // What the library's note menus do (menus, rename, duplicate, trash, share).
    LibraryNoteActions *noteActions() const { return workspace().m_noteActions; }
    // The agenda of the calendar panel (shown in its agenda mode).
    AgendaView *agendaView() const { return workspace().m_agenda; }
    // The reminders due while the application runs, and the floating panel that lists them.
    InAppReminders &inAppReminders() const { return *m_inAppReminders; }
    ReminderFloatingPanel *reminderPanel() const { return m_reminderPanel; }
    // Note reminders and standalone reminder edits from the note menus.
    HomeNoteReminders *noteReminders() const { return workspace().m_noteReminders; }

    // Documents and other apps' exports brought into the open vault (picker, drops, the
    // assistant's import action).
    HomePageImport &imports() { return *m_import; }
    // Decorations changed outside an editor (the assistant, a snapshot restore): the note's
    // library record takes a copy, and the editor showing the note shows them.
    void onApplyDecorationsExternally(const QString &noteId, const DecorationList &decorations);
    // Notes and decks in child windows; none in a child window's own page.
    HomePageChildWindows *childWindows() const { return m_childWindows; }

    enum class Body { Splash, Unlock, Switching, AutoLocked, VaultGate, Vault };
    Body body() const { return m_body; }
    // The view shown as the body now (the workspace's sidebar for the open vault).
    QWidget *bodyView() const { return m_bodyView; }
    // Whether the cross-fade of the last body change still runs.
    bool bodyFading() const { return m_fade != nullptr; }
    static constexpr int kBodyFadeMs = 400;

protected:
    void showEvent(QShowEvent *event) override;
    // Files dropped on the window are imported when the import can read them.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void drawWorkspaceUnseen();
    void build();
    // Builds the open vault's body (sidebar, search bar, sort button, list) once.
    const HomePage &workspace() const;
    void buildWorkspace();
    void setBody(QWidget *next, bool animate);
    void showCurrentNote();
    // Scrolls to the pending anchor once the open note's editor has loaded (checked every
    // 100 ms, for at most `attemptsLeft` more checks).
    void consumePendingScroll(int attemptsLeft);
    // Every write of the open vault, the editors' first; the errors met.
    QCoro::Task<QStringList> flushOpenVault();

    friend class PageHomePageHost;

    Clock *m_clock;
    std::unique_ptr<PageHomePageHost> m_host;
    std::unique_ptr<InAppReminderPage> m_inAppReminderPage;
    InAppReminders *m_inAppReminders = nullptr;
    ReminderFloatingPanel *m_reminderPanel = nullptr;
    void buildReminderPanel();
    HomePageState *m_state;
    QStackedLayout *m_stack;
    QWidget *m_bodyView = nullptr;
    std::optional<HomePageState::BodyKind> m_bodyKind;
    QWidget *m_fade = nullptr;
    QWidget *m_vaultView = nullptr;
    QLabel *m_vaultLabel;
    QWidget *m_editorArea = nullptr;
    // What the editor area says while no note is open.
    EditorEmptyState *m_emptyState = nullptr;
    void refreshEmptyState();
    LibraryListBody *m_library = nullptr;
    LibraryNoteActions *m_noteActions = nullptr;
    HomeNoteReminders *m_noteReminders = nullptr;
    AgendaView *m_agenda = nullptr;
    EditorPane *m_pane = nullptr;
    std::optional<QString> m_pendingScrollBlockId;
    OpenFileCommand m_openFileCommand;
    Body m_body = Body::Splash;
    AppExitController *m_exit = nullptr;
    EditorRegistry m_editors;
    NavPrefs m_navPrefs;
    bool m_navPrefsLoaded = false;
    bool m_workspaceQueued = false;
    LibraryControls *m_libraryControls = nullptr;
    LibrarySearchBar *m_searchBar = nullptr;
    std::shared_ptr<SearchHighlightSettings> m_searchHighlight;
    std::shared_ptr<AppearanceRoot> m_appearance;
    QPointer<QWidget> m_dragOverlay; // a FileDragOverlay
    LibrarySidebar *m_sidebar = nullptr;
    HomeFocusArea *m_focusArea = nullptr;
    std::unique_ptr<HomePageImport> m_import;
    HomePageChildWindows *m_childWindows = nullptr;
    HomePageTabs *m_tabs = nullptr;
};

// The host of a page in a window: what this build serves around the page (showing the
// window, the sandbox test, private temporary files, child windows, the settings dialog,
// the agent API server, the open editor, the vault registry and the launch's vault
// opening); the rest as DefaultHomePageHost.
class PageHomePageHost : public DefaultHomePageHost {
public:
    void loadNavPrefs() override;
    QCoro::Task<void> cleanupStaleWindowRegistry() override;
    void cleanupSecureTempOrphans() override;
    QCoro::Task<void> migrateAiKeysAndConnections() override;
    void updateAgentApiServer() override;
    // The automatic update check, 5 s after the page started.
    void startUpdateCheck() override;
    QCoro::Task<void> openSettingsCenter(std::optional<QString> initialSection) override;
    QCoro::Task<QList<qint64>> separateWindowIds() override;
    void showAndFocusWindow() override;
    QCoro::Task<void> beginScopedAccessForAllBookmarks() override;
    QCoro::Task<bool> isMacSandbox() override;
    QCoro::Task<std::optional<QString>> lastUsedVault() override;
    QCoro::Task<bool> beginScopedAccess(QString path) override;
    // What the open vault still holds is written first.
    QCoro::Task<void> setupVault(QString path) override;
    void releaseVaultLeftovers() override;
    bool flushCurrentEditor() override;
    bool focusActiveEditor() override;
    void openBlankEditor() override;
    void reloadEditorsOfNotes(const QSet<QString> &noteIds) override;
    bool showDisplacedNotice(const QString &noteId, const QString &copyPath) override;
    // The window-wide commands act on this page, from their keys, the palette and menus.
    void bindGlobalCommands() override;

protected:
    HomePage &page() const { return *m_page; }

private:
    friend class HomePage;
    HomePage *m_page = nullptr;
    std::shared_ptr<HomeGlobalCommands> m_commands;
};

} // namespace zd
