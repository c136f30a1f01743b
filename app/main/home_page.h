#pragma once
// The page of the main window. While it starts and no vault is open it shows the start-up
// splash; afterwards the open vault or, without one, the vault gate.
#include "main/editor_registry.h"
#include "main/home_page_state.h"
#include "main/nav_prefs.h"

#include <QWidget>

class QLabel;
class QStackedLayout;

namespace zd {

class AppExitController;
class EditorPane;
class InkStrokeStore;
class LibraryControls;
class LibrarySearchBar;
class NoteService;
class VaultGateView;
class AutoLockedPanel;

class HomePage : public QWidget {
    Q_OBJECT
public:
    HomePage(AppSettings settings, HomePageHooks hooks, Clock *clock = nullptr, QWidget *parent = nullptr);
    ~HomePage() override;

    HomePageState &state() { return *m_state; }
    // Wires the page; its launch step starts once the window has drawn (or, while the
    // window is hidden, once the event loop runs).
    void start();

    // Fills the hooks left empty that this build can serve (showing the window, the
    // sandbox test).
    static HomePageHooks withDefaults(HomePageHooks hooks, QWidget *page);

    // Tells the user once when the service's note saves begin to fail and once when they
    // succeed again. The page watches the application's note service from its start.
    void watchNoteSaves(NoteService &service);
    void watchInkSaves(InkStrokeStore &store);
    // Quitting, locking and going to the background: every pending write is flushed first.
    AppExitController &exitController() { return *m_exit; }
    EditorRegistry &editors() { return m_editors; }
    // Restores and saves how the user left the library ("navPrefs" of the settings).
    void loadNavPrefs();
    void saveNavPrefs();
    const NavPrefs &navPrefs() const { return m_navPrefs; }

    // The library's search bar (at the top of the open vault) and the controls it shares
    // with the shortcuts.
    LibrarySearchBar *searchBar() const { return m_searchBar; }
    LibraryControls &libraryControls() { return *m_libraryControls; }

    // The editor pane of the current note; null while no note is current.
    EditorPane *editorPane() const { return m_pane; }

    enum class Body { Splash, VaultGate, AutoLocked, Vault };
    Body body() const { return m_body; }

private:
    void build();
    void showCurrentNote();

    Clock *m_clock;
    HomePageState *m_state;
    QStackedLayout *m_stack;
    QWidget *m_splash;
    VaultGateView *m_gate;
    AutoLockedPanel *m_locked;
    QLabel *m_vaultLabel;
    QWidget *m_editorArea = nullptr;
    EditorPane *m_pane = nullptr;
    Body m_body = Body::Splash;
    AppExitController *m_exit = nullptr;
    EditorRegistry m_editors;
    NavPrefs m_navPrefs;
    LibraryControls *m_libraryControls = nullptr;
    LibrarySearchBar *m_searchBar = nullptr;
};

} // namespace zd
