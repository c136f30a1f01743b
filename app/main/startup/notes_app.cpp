#include "main/startup/notes_app.h"
#include "main/startup/app_startup.h"

#include "utils/detached_task.h"
#include "views/welcome/welcome_dialog.h"

#include "main/home/appearance_root.h"
#include "main/home/home_page.h"
#include "views/pane/editor_pane.h"
#include "main/library/search_highlight_dialog.h"
#include "main/startup/app_menu_bar.h"
#include "ui/common/covering_route_watcher.h"
#include "main/startup/main_window_setup.h"
#include "l10n/localization_scope.h"
#include "ui/common/app_toast_host.h"
#include "ui/common/native_surface_host.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

namespace zd {

namespace {

QCoro::Task<AppSettings> readyRecord(AppSettings settings) { co_return settings; }
QCoro::Task<std::optional<NavPrefs>> readyNavPrefs(std::optional<NavPrefs> prefs) { co_return prefs; }

// The program's host of its home page: the editor's font size and changed settings go to
// the application's root. `handedOver`: the root already holds the settings read at
// start-up; the launch step takes the root's record, and the page the nav prefs among them
// (`navPrefs`), rather than reading the file once more.
class ProgramHomePageHost : public PageHomePageHost {
public:
    ProgramHomePageHost(NotesAppState &app, bool handedOver, std::optional<NavPrefs> navPrefs)
        : m_app(app), m_handedOver(handedOver), m_navPrefs(std::move(navPrefs)) {}

    void setEditorFontSize(double size) override { m_app.setEditorFontSize(size); }
    void onSettingsChanged(const AppSettings &settings) override { m_app.updateFullSettings(settings); }
    QCoro::Task<AppSettings> loadSettings() override {
        return m_handedOver ? readyRecord(m_app.settings()) : PageHomePageHost::loadSettings();
    }
    QCoro::Task<std::optional<NavPrefs>> readNavPrefs() override {
        return m_handedOver ? readyNavPrefs(m_navPrefs) : PageHomePageHost::readNavPrefs();
    }
    // The feature tour opens once, at the first start; the settings keep that it did.
    void offerFirstStartTour() override {
        AppSettings settings = m_app.settings();
        if (settings.welcomeTourShown)
            return;
        settings.welcomeTourShown = true;
        m_app.updateFullSettings(settings);
        runDetachedTask(showWelcomeDialog(&page()), QStringLiteral("[welcome] feature tour"));
    }

private:
    NotesAppState &m_app;
    bool m_handedOver;
    std::optional<NavPrefs> m_navPrefs;
};

// The root's search settings as the home page edits them.
class RootSearchHighlight : public SearchHighlightSettings {
public:
    explicit RootSearchHighlight(NotesAppState &app) : m_app(app) {}
    QColor highlightColor() const override { return m_app.highlightColor(); }
    void pickHighlight(const QColor &color) override { m_app.pickHighlight(color); }
    void updateWeights(double title, double tag, double body, double pin) override {
        m_app.updateWeights(title, tag, body, pin);
    }

private:
    NotesAppState &m_app;
};

// The root's appearance as the settings dialog changes it.
class RootAppearance : public AppearanceRoot {
public:
    explicit RootAppearance(NotesAppState &app) : m_app(app) {}
    QString themeModePref() const override { return m_app.themeModePref(); }
    bool followEditorTint() const override { return m_app.followEditorTint(); }
    QColor seedColor() const override { return m_app.seedColor(); }
    void setThemeModePref(const QString &preference) override { m_app.setThemeModePref(preference); }
    void setFollowEditorTint(bool follow) override { m_app.setFollowEditorTint(follow); }
    void pickSeed(const QColor &color) override { m_app.pickSeed(color); }

private:
    NotesAppState &m_app;
};

QWidget *defaultHomePage(NotesAppState &state, QWidget *parent, bool handedOver, std::optional<NavPrefs> navPrefs) {
    return new HomePage(state.settings(), std::make_unique<ProgramHomePageHost>(state, handedOver, std::move(navPrefs)),
                        nullptr, parent);
}

bool systemPrefersDark(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

} // namespace

NotesApp::NotesApp(NotesAppServices services, HomePageFactory homePage, QWidget *parent,
                   std::optional<LaunchSettings> launch)
    : QWidget(parent), m_state(new NotesAppState(std::move(services), this)),
      m_systemPalette(QGuiApplication::palette()) {
    setObjectName(QStringLiteral("notesApp"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_localization = new LocalizationScope(this);
    // Settings read at start-up are in force before anything is built or painted; without
    // them the state starts its own read and the first builds use the initial values.
    const bool handedOver = launch.has_value();
    std::optional<NavPrefs> navPrefs;
    if (launch)
        navPrefs = NavPrefs::fromUiSection(launch->uiEditor.get());
    m_state->initState(std::move(launch));
    if (!homePage)
        homePage = [handedOver, navPrefs](NotesAppState &state, QWidget *page) {
            return defaultHomePage(state, page, handedOver, navPrefs);
        };
    m_homePage = homePage(*m_state, this);
    // Settings the root's setters change reach the home page and the note open in it; fields
    // only the page changed since keep the page's values.
    if (auto *page = qobject_cast<HomePage *>(m_homePage))
        connect(m_state, &NotesAppState::rebuilt, page, [this, page, seen = m_state->settings()]() mutable {
            const AppSettings &now = m_state->settings();
            if (now == seen)
                return;
            AppSettings merged = page->state().settings();
#define ZD_X(T, name, def, obj, key)                                                                                   \
    if (!(now.name == seen.name))                                                                                      \
        merged.name = now.name;
            ZD_APP_SETTINGS_FIELDS(ZD_X)
#undef ZD_X
            seen = now;
            page->state().setSettings(merged);
        });
    // The root: native surface host, then the toast host (with the overlay for menus and
    // dialogs), then the page.
    m_toastHost = new AppToastHost(m_homePage);
    m_nativeSurfaceHost = new NativeSurfaceHost(m_toastHost, this);
    // The menu bar over it all (or in the desktop's global menu), and the window whose
    // covering layers grey its commands and hold back the page's keys.
    coveringRouteWatcher().watchWindow(this);
    layout->addWidget(m_nativeSurfaceHost);
    connect(m_state, &NotesAppState::rebuilt, this, &NotesApp::build);
    build();
    runAfterFirstFrame(*window(), [guard = QPointer<NotesApp>(this)] {
        if (guard)
            guard->menuBar();
    });
}

AppMenuBar *NotesApp::menuBar() {
    if (m_menuBar)
        return m_menuBar;
    m_menuBar = new AppMenuBar(this, this);
    if (auto *page = qobject_cast<HomePage *>(m_homePage))
        m_menuBar->setActiveEditorLookup([guard = QPointer<HomePage>(page)]() -> QWidget * {
            return guard ? guard->editorPane() : nullptr;
        });
    static_cast<QBoxLayout *>(layout())->insertWidget(0, m_menuBar);
    m_menuLocale.reset();
    syncMenuBar();
    return m_menuBar;
}

void NotesApp::syncMenuBar() {
    if (!m_menuBar)
        return;
    const QLocale locale = m_state->appLocale();
    if (m_menuLocale != locale) {
        m_menuLocale = locale;
        m_menuBar->rebuild();
    }
    m_menuBar->setAlwaysShown(m_state->settings().alwaysShowMenuBar);
}

NotesApp::~NotesApp() = default;

void NotesApp::build() {
    const ThemeMode mode = m_state->effectiveMode();
    m_darkActive = mode == ThemeMode::dark || (mode == ThemeMode::system && systemPrefersDark(m_systemPalette));
    const ThemeData theme = m_darkActive ? m_state->darkTheme() : m_state->lightTheme();
    QApplication::setPalette(theme.palette());
    const QLocale locale = m_state->appLocale();
    if (m_localization->locale() != locale)
        m_localization->load(locale);
    QLocale::setDefault(locale);
    QGuiApplication::setLayoutDirection(m_localization->textDirection());
    S::init(this);
    syncMenuBar();
    if (auto *page = qobject_cast<HomePage *>(m_homePage)) {
        if (!m_searchHighlight)
            m_searchHighlight = std::make_shared<RootSearchHighlight>(*m_state);
        page->setSearchHighlightSettings(m_searchHighlight);
        if (!page->appearanceRoot())
            page->setAppearanceRoot(std::make_shared<RootAppearance>(*m_state));
    }
    if (QWidget *top = window(); top && top != this)
        top->setWindowTitle(kMainWindowTitle);
}

void runNotesApp(QWidget &window, std::optional<LaunchSettings> launch) {
    auto *root = new NotesApp(NotesAppServices(), {}, &window, std::move(launch));
    if (auto *main = qobject_cast<QMainWindow *>(&window))
        main->setCentralWidget(root);
    // The home page shows the window in its launch step.
    if (auto *page = qobject_cast<HomePage *>(root->homePage()))
        page->start();
}

} // namespace zd
