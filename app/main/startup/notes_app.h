#pragma once
// The root view of the main window: builds the application shell (theme, language,
// title) from NotesAppState and hosts the home page.
#include "main/startup/notes_app_state.h"

#include <QLocale>
#include <QPalette>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class AppMenuBar;
class AppToastHost;
class LocalizationScope;
class NativeSurfaceHost;
class SearchHighlightSettings;

class NotesApp : public QWidget {
    Q_OBJECT
public:
    using HomePageFactory = std::function<QWidget *(NotesAppState &state, QWidget *parent)>;

    // `launch`: the settings start-up has already read; the state takes them before the
    // first build and the home page is handed the same record instead of reading it again.
    explicit NotesApp(NotesAppServices services = NotesAppServices(), HomePageFactory homePage = {},
                      QWidget *parent = nullptr, std::optional<LaunchSettings> launch = std::nullopt);
    ~NotesApp() override;

    NotesAppState &state() { return *m_state; }
    QWidget *homePage() const { return m_homePage; }
    AppToastHost *toastHost() const { return m_toastHost; }
    NativeSurfaceHost *nativeSurfaceHost() const { return m_nativeSurfaceHost; }
    // The window's menu bar. It is made once the window has drawn its first frame (a menu
    // bar looks up the style's icons, which loads every image format plugin), or when
    // asked for first.
    AppMenuBar *menuBar();
    LocalizationScope *localization() const { return m_localization; }
    // Whether the shell currently draws with the dark theme.
    bool darkThemeActive() const { return m_darkActive; }

private:
    void build();
    void syncMenuBar();

    NotesAppState *m_state;
    QWidget *m_homePage = nullptr;
    AppToastHost *m_toastHost = nullptr;
    AppMenuBar *m_menuBar = nullptr;
    std::optional<QLocale> m_menuLocale;
    std::shared_ptr<SearchHighlightSettings> m_searchHighlight;
    NativeSurfaceHost *m_nativeSurfaceHost = nullptr;
    LocalizationScope *m_localization = nullptr;
    QPalette m_systemPalette;
    bool m_darkActive = false;
};

// The shell in the host's main window, with the settings start-up has read (none: the
// root and the home page read them themselves).
void runNotesApp(QWidget &window, std::optional<LaunchSettings> launch = std::nullopt);

} // namespace zd
