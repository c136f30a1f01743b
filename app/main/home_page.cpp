/*
 * Builds the main window's page and connects its parts, which mostly talk through the page state.
 * A stacked layout holds splash, gate and sidebar, and each rebuild of the state picks the one to
 * show. A change of the current note creates, reuses or deletes the single editor pane, whose
 * edits report back to the state. Before the vault is switched or set up, pending writes are
 * flushed through the exit controller. Much of the work waits in coroutines, so they hold guarded
 * pointers and check that the page still exists after a wait.
 */
#include "main/home_page.h"

#include "core/http/platform_paths.h"
#include "core/overlay/app_toast.h"
#include "main/app_exit.h"
#include "main/launch_vault_services.h"
#include "main/library_controls.h"
#include "main/library_search_bar.h"
#include "main/library_sidebar.h"
#include "main/main_window_setup.h"
#include "main/vault_reinit.h"
#include "services/notes/note_service.h"
#include "services/saving/ink_stroke_store.h"
#include "services/saving/note_drafts.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "services/saving/secure_temp_manager.h"
#include "services/vault_registry/vault_registry.h"
#include "ui/library/library_list_body.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zd {

namespace {

// The parent owns the page and the page owns the label; `label` only lends the pointer to callers
// that change the text later. The layout is a QVBoxLayout, which the constructor relies on when it
// adds the editor area to such a page.
QWidget *centredText(const QString &name, const QString &text, QWidget *parent, QLabel **label = nullptr) {
    auto *page = new QWidget(parent);
    page->setObjectName(name);
    auto *layout = new QVBoxLayout(page);
    auto *l = new QLabel(text, page);
    l->setAlignment(Qt::AlignCenter);
    layout->addWidget(l);
    if (label)
        *label = l;
    return page;
}

} // namespace

// The default hooks are filled while `m_state` is still being created, so they may capture the
// page but must read its members only when they are called. The constructor's own order matters
// too: the controls come before the sidebar, the sidebar before the search bar and list that sit
// in its slots, and `build` last, because it uses the finished widgets.
HomePage::HomePage(AppSettings settings, HomePageHooks hooks, Clock *clock, QWidget *parent)
    : QWidget(parent), m_clock(clock ? clock : &Clock::system()),
      m_state(new HomePageState(std::move(settings), withDefaults(std::move(hooks), this), clock, this)),
      m_stack(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("homePage"));
    m_splash = centredText(QStringLiteral("startupSplash"), kMainWindowTitle, this);
    m_gate = centredText(QStringLiteral("vaultGate"), kMainWindowTitle, this);
    QLabel *vaultLabel = nullptr;
    auto *vaultView = new QWidget(this);
    vaultView->setObjectName(QStringLiteral("vaultView"));
    auto *vaultLayout = new QVBoxLayout(vaultView);
    auto *mainColumn = centredText(QStringLiteral("vaultMain"), QString(), vaultView, &vaultLabel);
    vaultLayout->addWidget(mainColumn, 1);
    m_vaultLabel = vaultLabel;
    // The editor area of the open vault: the current note's pane fills it once a note is
    // current; until then the vault's name stays centred.
    m_editorArea = new QWidget(mainColumn);
    m_editorArea->setObjectName(QStringLiteral("editorArea"));
    auto *editorLayout = new QVBoxLayout(m_editorArea);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    // The cast holds because `centredText` gave this page a QVBoxLayout. Label and editor area
    // share that column, so `showCurrentNote` hides one whenever it shows the other.
    static_cast<QVBoxLayout *>(mainColumn->layout())->addWidget(m_editorArea, 1);
    m_editorArea->hide();
    // The library's search bar and sort button head the open vault.
    LibraryControls::Hooks library;
    library.saveNavPrefs = [this] { saveNavPrefs(); };
    // `m_sidebar` does not exist yet, since it takes the controls as an argument. The lambdas read
    // the member when called, so the controls must not call these hooks before the sidebar is
    // built.
    library.selectLibraryActivity = [this] { m_sidebar->setActiveActivity(ActivityItem::library); };
    library.isPhoneLayout = [this] { return m_sidebar->isPhoneLayout(); };
    library.showSnack = [](const QString &text, qint64 durationMs) {
        SnackBarDescription snack;
        snack.content = text;
        snack.durationMs = durationMs;
        AppToast::instance().showLegacySnackBar(snack, durationMs);
    };
    m_libraryControls = new LibraryControls(*m_state, clock, std::move(library), this);
    // The open vault's body: activity bar, library sidebar (search bar on top, the list
    // body under the list-mode row) and the main area with the vault's name or the editor.
    LibrarySidebar::Hooks sidebarHooks;
    sidebarHooks.saveNavPrefs = [this] { saveNavPrefs(); };
    m_sidebar = new LibrarySidebar(*m_libraryControls, std::move(sidebarHooks), this);
    m_searchBar = new LibrarySearchBar(*m_libraryControls, m_sidebar->libraryPane());
    m_sidebar->headerSlot()->addWidget(m_searchBar);
    m_sidebar->setSortButton(new LibrarySortButton(*m_libraryControls, m_sidebar->libraryPane()));
    m_sidebar->setMainContent(vaultView);
    // The library's list of notes, under the sidebar's list-mode row.
    LibraryListBodyHooks listHooks;
    // Clicking a note only changes the state; the pane follows through `currentNoteChanged` and
    // `showCurrentNote`, so notes made current in other ways take the same path.
    listHooks.openNote = [this](std::shared_ptr<NoteEntry> note) { m_state->switchToNote(std::move(note)); };
    listHooks.currentNote = [this] { return m_state->currentNote(); };
    listHooks.vaultOpen = [this] { return m_state->vaultFolder().has_value(); };
    listHooks.searchEmptyStateShown = [] { return listMode != ListMode::calendar; };
    m_library = new LibraryListBody(*m_state, std::move(listHooks), m_sidebar->libraryPane());
    m_sidebar->listBodySlot()->addWidget(m_library, 1);
    auto *openSearch = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(openSearch, &QShortcut::activated, m_libraryControls, &LibraryControls::openSearchActivity);
    connect(m_state, &HomePageState::currentNoteChanged, this, &HomePage::showCurrentNote);
    // The open note's pane follows the settings as they change.
    connect(m_state, &HomePageState::settingsChanged, this, [this] {
        // The pane exists only while a note is current; one created later gets the settings of
        // that moment through its inputs.
        if (m_pane)
            m_pane->setSettings(m_state->settings());
    });
    m_stack->addWidget(m_splash);
    m_stack->addWidget(m_gate);
    m_stack->addWidget(m_sidebar);
    // Qt runs slots in the order they were connected, so on a rebuild the page first picks its
    // body and the library list is refreshed after it.
    connect(m_state, &HomePageState::rebuilt, this, &HomePage::build);
    connect(m_state, &HomePageState::rebuilt, m_library, [this] {
        // The tiles take paper colours from the kind themes and the editor's paper.
        m_library->setSettings(m_state->settings());
        m_library->rebuild();
    });
    // The window's toast host draws it.
    connect(m_state, &HomePageState::toastShown, this, [](const QString &message) { AppToast::instance().show(message); });
    watchNoteSaves(NoteService::instance());
    watchInkSaves(InkStrokeStore::instance());
    AppExitController::Hooks exit;
    exit.mainWindow = [this]() -> QWidget * { return window(); };
    exit.shown = [this] { return m_state->shown(); };
    exit.currentNoteDirty = [this] { return m_state->currentNoteDirty(); };
    exit.saveCurrentNote = [this] { return m_state->save(true); };
    // Drafts are reached through the registry rather than `m_pane`, so this hook stays valid while
    // panes come and go.
    exit.flushAllActiveEditorDrafts = [this] { m_editors.flushAllActiveEditorDrafts(); };
    exit.saveNavPrefs = [this] { saveNavPrefs(); };
    m_exit = new AppExitController(std::move(exit), clock, this);
    // Switching vaults finishes the open vault's writes against its own store first.
    VaultReinitHooks reinit;
    reinit.flushOpenVault = [this] { return flushOpenVault(); };
    m_state->vaultReinit().setHooks(std::move(reinit));
    build();
}

// Writes from the editor outwards: first the pane's own pending text, then the registered drafts,
// then whatever the exit controller still flushes. A later step could miss text that an earlier
// one had not handed on yet. The returned list holds the errors; a page that closed during the
// first wait counts as one, so the caller does not take an unfinished flush for a complete one.
QCoro::Task<QStringList> HomePage::flushOpenVault() {
    QPointer<HomePage> page(this);
    if (m_pane)
        co_await m_pane->flushAndWait();
    if (!page)
        co_return QStringList{QStringLiteral("the page closed")};
    m_editors.flushAllActiveEditorDrafts();
    const QStringList errors = co_await m_exit->flushBeforeLock();
    co_return errors;
}

void HomePage::loadNavPrefs() {
    // The page is a parameter, not a capture, because the lambda object is gone once the coroutine
    // first waits. The caller does not wait for the result: the page shows its defaults until the
    // preferences arrive, and keeps them when none are stored.
    [](QPointer<HomePage> page) -> QCoro::Task<void> {
        const std::optional<NavPrefs> prefs = co_await NavPrefs::load();
        if (!page || !prefs)
            co_return;
        // The whole record is kept, since `saveNavPrefs` writes it back after updating only the
        // parts that the state and the sidebar own.
        page->m_navPrefs = *prefs;
        page->m_state->setLastWelcomePanelDate(prefs->lastWelcomePanelDate);
        page->m_state->setSearchBarHidden(prefs->searchBarHidden);
        page->m_sidebar->restore(*prefs);
    }(this);
}

void HomePage::saveNavPrefs() {
    // Collects the current values just before writing, so state and sidebar remain the source of
    // truth and `m_navPrefs` is only the last snapshot. Changing that member alone does not last
    // for these two fields.
    m_navPrefs.lastWelcomePanelDate = m_state->lastWelcomePanelDate();
    m_navPrefs.searchBarHidden = m_state->searchBarHidden();
    m_sidebar->storeInto(m_navPrefs);
    NavPrefs::save(m_navPrefs);
}

void HomePage::watchInkSaves(InkStrokeStore &store) {
    connect(&store, &InkStrokeStore::writeFailureChanged, this, [this](bool failing, const QString &error) {
        m_state->showToast(failing ? tr("Your ink could not be saved: %1").arg(error) : tr("Your ink is saved again."));
    });
}

void HomePage::watchNoteSaves(NoteService &service) {
    connect(&service, &NoteService::saveFailureChanged, this, [this](bool failing, const QString &error) {
        m_state->showToast(failing ? tr("Your changes could not be saved: %1").arg(error)
                                  : tr("Your changes are saved again."));
    });
}

// The pane is deleted by hand because child widgets otherwise go in the base class destructor,
// when members such as `m_editors` are already destroyed and the state may be gone.
HomePage::~HomePage() {
    // The open note's edits go to the note service before the pane goes.
    delete m_pane;
    // Cleared before the state is disposed, because the default hooks test this pointer and would
    // otherwise reach a deleted pane.
    m_pane = nullptr;
    m_state->dispose();
    m_exit->dispose();
}

void HomePage::start() {
    QWidget *top = window();
    m_exit->installHostQuitHandler();
    m_exit->followApplicationState();
    // Only a window that is already visible is passed on; a hidden one counts as none, so the
    // state does not wait for a drawing that may not come.
    m_state->initState(top && top->isVisible() ? top : nullptr);
}

// Handles three cases: no note deletes the pane and brings back the vault's name, a first note
// creates the pane, and a further note is switched into the existing one. Going from note A to B
// therefore keeps the widget and its callbacks, while A, none, B builds a new pane.
void HomePage::showCurrentNote() {
    const std::shared_ptr<NoteEntry> &note = m_state->currentNote();
    m_editors.setCurrentNotePath(note ? std::optional<QString>(note->file()) : std::nullopt);
    if (!note) {
        delete m_pane;
        m_pane = nullptr;
        m_editorArea->hide();
        m_vaultLabel->show();
        return;
    }
    if (m_pane) {
        m_pane->switchNote(note);
    } else {
        EditorPaneInputs inputs;
        inputs.settings = m_state->settings();
        // Every edit reported by the pane only marks the state dirty and restarts its delay; the
        // callbacks read `m_state` and never the note, so they stay right after `switchNote`.
        inputs.onChanged = [this] { m_state->markDirtyAndDebounce(); };
        inputs.onManualSaveDone = [this](bool ok, const QString &message) {
            if (!ok)
                m_state->showToast(message);
        };
        inputs.onSaveError = [this](const QString &message) { m_state->showToast(message); };
        inputs.onFontSizeChanged = [this](double size) {
            // Changes one field of a copy, so the other settings keep their present values. The
            // state is updated before the optional hook is told of the new size.
            AppSettings settings = m_state->settings();
            settings.editorFontSize = size;
            m_state->setSettings(settings);
            if (m_state->hooks().setEditorFontSize)
                m_state->hooks().setEditorFontSize(size);
        };
        m_pane = new EditorPane(note, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_editorArea);
        m_editorArea->layout()->addWidget(m_pane);
        // The registry keeps this callback beyond the pane's life, as no one unregisters it when
        // the note closes. The QPointer turns null with the pane, and the callback then answers
        // with no editor.
        m_editors.setSingleEditor([pane = QPointer<EditorPane>(m_pane)]() -> EditorPaneSaveRoad * {
            return pane ? &pane->saveRoad() : nullptr;
        });
    }
    m_vaultLabel->hide();
    m_editorArea->show();
}

// An open vault wins over a running start: with a folder set the vault is shown even while
// `bootstrapping` is still true. The splash appears only without a folder during the start, and
// the gate in the remaining case. `m_body` is set together with the stack's page so that `body()`
// tells what is visible.
void HomePage::build() {
    const auto &vault = m_state->vaultFolder();
    if (vault) {
        m_body = Body::Vault;
        m_vaultLabel->setText(readVaultLabelSync(*vault));
        m_vaultLabel->setToolTip(*vault);
        m_stack->setCurrentWidget(m_sidebar);
    } else if (m_state->bootstrapping()) {
        m_body = Body::Splash;
        m_stack->setCurrentWidget(m_splash);
    } else {
        m_body = Body::VaultGate;
        m_stack->setCurrentWidget(m_gate);
    }
}

// Fills only empty hooks, so whatever the caller passed wins. `page` must be a HomePage, because
// it is cast to one below without a check.
HomePageHooks HomePage::withDefaults(HomePageHooks hooks, QWidget *page) {
    if (!hooks.showAndFocusWindow)
        hooks.showAndFocusWindow = [page] {
        QWidget *top = page->window();
        // A window shown now opens on top; raising is for one already open (and is a
        // warning on platforms that cannot raise).
        const bool wasShown = top->isVisible();
        top->show();
        if (wasShown)
            top->raise();
        top->activateWindow();
    };
    if (!hooks.isMacSandbox)
        hooks.isMacSandbox = [] { return isMacSandbox(); };
    // Private temporary files: an earlier run's are deleted at start, this run's whenever
    // the open vault changes or none opens.
    if (!hooks.cleanupSecureTempOrphans)
        hooks.cleanupSecureTempOrphans = [] { SecureTempManager::instance().cleanupOrphans(); };
    if (!hooks.releaseVaultLeftovers)
        hooks.releaseVaultLeftovers = [] { SecureTempManager::instance().cleanupAll(); };
    auto *home = static_cast<HomePage *>(page);
    if (!hooks.flushCurrentEditor)
        hooks.flushCurrentEditor = [home] {
            if (home->m_pane)
                home->m_pane->saveRoad().flushSaveChain();
        };
    if (!hooks.loadNavPrefs)
        hooks.loadNavPrefs = [home] { home->loadNavPrefs(); };
    if (!hooks.focusActiveEditor)
        hooks.focusActiveEditor = [home] {
            EditorPane *pane = home->m_pane;
            if (!pane)
                return false;
            // Without a body the focus is put off until the pane has built one, and the
            // single-shot connection keeps later builds from taking the focus again. True means
            // there is a pane to focus, not that the focus has already moved.
            if (RichBody *body = pane->body())
                body->focusAtEnd();
            else
                QObject::connect(pane, &EditorPane::bodyBuilt, pane, [pane] { pane->body()->focusAtEnd(); },
                                 Qt::SingleShotConnection);
            return true;
        };
    if (!hooks.openBlankEditor)
        hooks.openBlankEditor = [home] {
            EditorPane *pane = home->m_pane;
            // A pane that already has a body is left alone, so its text and cursor are not
            // replaced.
            if (!pane || pane->body())
                return;
            pane->buildRichEditorAnew();
        };
    // The state is passed as a getter because `m_state` is not assigned yet at this point; its
    // value is read when a service asks.
    hooks = withVaultServices(std::move(hooks), [home]() -> HomePageState * { return home->m_state; }, page);
    // Wrapped last, so the flush precedes the opening whether `setupVault` came from the caller or
    // from the vault services. The wrapper uses the exit controller, which the constructor creates
    // later, so it must not run before the page is complete.
    if (hooks.setupVault)
        hooks.setupVault = [open = hooks.setupVault, home](QString path) -> QCoro::Task<void> {
            // Locals outlive the lambda object, which the page may drop while this waits.
            const std::function<QCoro::Task<void>(QString)> openVault = open;
            QPointer<HomePage> page(home);
            // What the open vault still holds is written before another one opens.
            const QStringList errors = co_await home->exitController().flushBeforeLock();
            if (!page)
                co_return;
            // Failed writes are reported but do not stop the switch; the new vault still opens.
            if (!errors.isEmpty())
                page->m_state->showToast(tr("Some changes could not be saved: %1").arg(errors.join(QStringLiteral("; "))));
            // Comes after the flush and before the opening, so the old vault's temporary files are
            // removed and none of the new vault's are.
            SecureTempManager::instance().cleanupAll();
            NoteService::instance().resetSwapReconcileState();
            co_await openVault(std::move(path));
        };
    return hooks;
}

} // namespace zd
