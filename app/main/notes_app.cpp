/*
 * The root widget of the application: it owns the app state, hosts the home page and applies
 * theme, locale and window title. Each rebuilt signal from the state runs build() again, which
 * derives all of these afresh from the state.
 */
#include "main/notes_app.h"

#include "main/home_page.h"
#include "main/main_window_setup.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

namespace zd {

namespace {

QWidget *defaultHomePage(NotesAppState &state, QWidget *parent) {
    return new HomePage(state.settings(), HomePageHooks(), nullptr, parent);
}

bool systemPrefersDark(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

} // namespace

// The palette is captured before build() first replaces the application's own; read later, it
// would show the app's theme instead of the system's.
NotesApp::NotesApp(NotesAppServices services, HomePageFactory homePage, QWidget *parent)
    : QWidget(parent), state_(new NotesAppState(std::move(services), this)),
      systemPalette_(QGuiApplication::palette()) {
    setObjectName(QStringLiteral("notesApp"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // An empty factory falls back to the standard HomePage.
    homePage_ = (homePage ? homePage : HomePageFactory(&defaultHomePage))(*state_, this);
    layout->addWidget(homePage_);
    // Connected before initState(), so that a rebuilt signal sent during it is not missed.
    connect(state_, &NotesAppState::rebuilt, this, &NotesApp::build);
    build();
    state_->initState();
}

NotesApp::~NotesApp() = default;

void NotesApp::build() {
    const QXThemeMode mode = state_->effectiveMode();
    darkActive_ = mode == QXThemeMode::dark || (mode == QXThemeMode::system && systemPrefersDark(systemPalette_));
    const QXThemeData theme = darkActive_ ? state_->darkTheme() : state_->lightTheme();
    QApplication::setPalette(theme.palette());
    QLocale::setDefault(state_->appLocale());
    // Without a parent, window() returns this widget itself and no title is set.
    if (QWidget *top = window(); top && top != this)
        top->setWindowTitle(kMainWindowTitle);
}

void runNotesApp(QWidget &window) {
    auto *root = new NotesApp(NotesAppServices(), {}, &window);
    if (auto *main = qobject_cast<QMainWindow *>(&window))
        main->setCentralWidget(root);
    // The home page shows the window in its launch step.
    if (auto *page = qobject_cast<HomePage *>(root->homePage()))
        page->start();
}

} // namespace zd
