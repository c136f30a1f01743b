#include "main/home_page.h"

#include "core/http/platform_paths.h"
#include "core/overlay/app_toast.h"
#include "main/app_exit.h"
#include "main/launch_vault_services.h"
#include "main/library_controls.h"
#include "main/library_search_bar.h"
#include "main/main_window_setup.h"
#include "main/vault_gate_view.h"
#include "services/notes/note_service.h"
#include "services/saving/ink_stroke_store.h"
#include "services/saving/note_drafts.h"
#include "views/pane/editor_pane.h"
#include "services/saving/secure_temp_manager.h"
#include "services/vault_registry/vault_registry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zd {

namespace {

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

HomePage::HomePage(AppSettings settings, HomePageHooks hooks, Clock *clock, QWidget *parent)
    : QWidget(parent), m_clock(clock ? clock : &Clock::system()),
      m_state(new HomePageState(std::move(settings), withDefaults(std::move(hooks), this), clock, this)),
      m_stack(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("homePage"));
    m_splash = centredText(QStringLiteral("startupSplash"), kMainWindowTitle, this);
    m_gate = new VaultGateView(*m_state, this);
    m_locked = new AutoLockedPanel(*m_state, this);
    QLabel *vaultLabel = nullptr;
    auto *vaultView = centredText(QStringLiteral("vaultView"), QString(), this, &vaultLabel);
    m_vaultLabel = vaultLabel;
    // The editor area of the open vault: the current note's pane fills it once a note is
    // current; until then the vault's name stays centred.
    m_editorArea = new QWidget(vaultView);
    m_editorArea->setObjectName(QStringLiteral("editorArea"));
    auto *editorLayout = new QVBoxLayout(m_editorArea);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    static_cast<QVBoxLayout *>(vaultView->layout())->addWidget(m_editorArea, 1);
    m_editorArea->hide();
    // The library's search bar and sort button head the open vault.
    LibraryControls::Hooks library;
    library.saveNavPrefs = [this] {
        m_navPrefs.sidebarCollapsed = m_state->sidebarCollapsed();
        m_navPrefs.searchBarHidden = m_state->searchBarHidden();
        saveNavPrefs();
    };
    library.showSnack = [](const QString &text, qint64 durationMs) {
        SnackBarDescription snack;
        snack.content = text;
        snack.durationMs = durationMs;
        AppToast::instance().showLegacySnackBar(snack, durationMs);
    };
    m_libraryControls = new LibraryControls(*m_state, clock, std::move(library), this);
    auto *libraryRow = new QHBoxLayout;
    m_searchBar = new LibrarySearchBar(*m_libraryControls, vaultView);
    libraryRow->addWidget(m_searchBar, 1, Qt::AlignTop);
    libraryRow->addWidget(new LibrarySortButton(*m_libraryControls, vaultView), 0, Qt::AlignTop);
    static_cast<QVBoxLayout *>(vaultView->layout())->insertLayout(0, libraryRow);
    auto *openSearch = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(openSearch, &QShortcut::activated, m_libraryControls, &LibraryControls::openSearchActivity);
    connect(m_state, &HomePageState::currentNoteChanged, this, &HomePage::showCurrentNote);
    m_stack->addWidget(m_splash);
    m_stack->addWidget(m_gate);
    m_stack->addWidget(m_locked);
    m_stack->addWidget(vaultView);
    connect(m_state, &HomePageState::rebuilt, this, &HomePage::build);
    // The window's toast host draws it.
    connect(m_state, &HomePageState::toastShown, this, [](const QString &message) { AppToast::instance().show(message); });
    watchNoteSaves(NoteService::instance());
    watchInkSaves(InkStrokeStore::instance());
    AppExitController::Hooks exit;
    exit.mainWindow = [this]() -> QWidget * { return window(); };
    exit.shown = [this] { return m_state->shown(); };
    exit.currentNoteDirty = [this] { return m_state->currentNoteDirty(); };
    exit.saveCurrentNote = [this] { return m_state->save(true); };
    exit.flushAllActiveEditorDrafts = [this] { m_editors.flushAllActiveEditorDrafts(); };
    exit.saveNavPrefs = [this] { saveNavPrefs(); };
    m_exit = new AppExitController(std::move(exit), clock, this);
    build();
}

void HomePage::loadNavPrefs() {
    [](QPointer<HomePage> page) -> QCoro::Task<void> {
        const std::optional<NavPrefs> prefs = co_await NavPrefs::load();
        if (!page || !prefs)
            co_return;
        page->m_navPrefs = *prefs;
        page->m_state->setLastWelcomePanelDate(prefs->lastWelcomePanelDate);
    }(this);
}

void HomePage::saveNavPrefs() {
    m_navPrefs.lastWelcomePanelDate = m_state->lastWelcomePanelDate();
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

HomePage::~HomePage() {
    // The open note's edits go to the note service before the pane goes.
    delete m_pane;
    m_pane = nullptr;
    m_state->dispose();
    m_exit->dispose();
}

void HomePage::start() {
    QWidget *top = window();
    m_exit->installHostQuitHandler();
    m_exit->followApplicationState();
    m_state->initState(top && top->isVisible() ? top : nullptr);
}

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
        inputs.onChanged = [this] { m_state->markDirtyAndDebounce(); };
        inputs.onManualSaveDone = [this](bool ok, const QString &message) {
            if (!ok)
                m_state->showToast(message);
        };
        inputs.onSaveError = [this](const QString &message) { m_state->showToast(message); };
        inputs.onFontSizeChanged = [this](double size) {
            AppSettings settings = m_state->settings();
            settings.editorFontSize = size;
            m_state->setSettings(settings);
            if (m_state->hooks().setEditorFontSize)
                m_state->hooks().setEditorFontSize(size);
        };
        m_pane = new EditorPane(note, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_editorArea);
        m_editorArea->layout()->addWidget(m_pane);
        m_editors.setSingleEditor([pane = QPointer<EditorPane>(m_pane)]() -> EditorPaneSaveRoad * {
            return pane ? &pane->saveRoad() : nullptr;
        });
    }
    m_vaultLabel->hide();
    m_editorArea->show();
}

void HomePage::build() {
    const auto &vault = m_state->vaultFolder();
    const Body was = m_body;
    if (m_state->bootstrapping() && !vault) {
        m_body = Body::Splash;
        m_stack->setCurrentWidget(m_splash);
    } else if (m_state->autoLocked()) {
        m_body = Body::AutoLocked;
        m_locked->refresh();
        m_stack->setCurrentWidget(m_locked);
    } else if (!vault) {
        m_body = Body::VaultGate;
        // The gate reads the vaults anew each time it comes up, not at every rebuild.
        if (was != Body::VaultGate)
            m_gate->reload();
        m_stack->setCurrentWidget(m_gate);
    } else {
        m_body = Body::Vault;
        m_vaultLabel->setText(readVaultLabelSync(*vault));
        m_vaultLabel->setToolTip(*vault);
        m_stack->setCurrentIndex(3);
    }
}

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
    hooks = withVaultServices(std::move(hooks), [home]() -> HomePageState * { return home->m_state; }, page);
    if (hooks.setupVault)
        hooks.setupVault = [open = hooks.setupVault, home](QString path) -> QCoro::Task<void> {
            // Locals outlive the lambda object, which the page may drop while this waits.
            const std::function<QCoro::Task<void>(QString)> openVault = open;
            QPointer<HomePage> page(home);
            // What the open vault still holds is written before another one opens.
            const QStringList errors = co_await home->exitController().flushBeforeLock();
            if (!page)
                co_return;
            if (!errors.isEmpty())
                page->m_state->showToast(tr("Some changes could not be saved: %1").arg(errors.join(QStringLiteral("; "))));
            SecureTempManager::instance().cleanupAll();
            NoteService::instance().resetSwapReconcileState();
            co_await openVault(std::move(path));
        };
    return hooks;
}

} // namespace zd
