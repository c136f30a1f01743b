#include "main/notes_app.h"

#include "main/main_window_setup.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

namespace zd {

namespace {

QWidget *placeholderHomePage(NotesAppState &, QWidget *parent) {
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("homePage"));
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(kMainWindowTitle, page);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}

bool systemPrefersDark(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

} // namespace

NotesApp::NotesApp(NotesAppServices services, HomePageFactory homePage, QWidget *parent)
    : QWidget(parent), state_(new NotesAppState(std::move(services), this)),
      systemPalette_(QGuiApplication::palette()) {
    setObjectName(QStringLiteral("notesApp"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    homePage_ = (homePage ? homePage : HomePageFactory(&placeholderHomePage))(*state_, this);
    layout->addWidget(homePage_);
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
    if (QWidget *top = window(); top && top != this)
        top->setWindowTitle(kMainWindowTitle);
}

void runNotesApp(QWidget &window) {
    auto *root = new NotesApp({}, {}, &window);
    if (auto *main = qobject_cast<QMainWindow *>(&window))
        main->setCentralWidget(root);
    // Until the home page shows the window itself, the root does.
    window.show();
}

} // namespace zd
