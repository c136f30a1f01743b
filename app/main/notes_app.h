#pragma once
// The root view of the main window: builds the application shell (theme, language,
// title) from NotesAppState and hosts the home page.
#include "main/notes_app_state.h"

#include <QPalette>
#include <QWidget>
#include <functional>

namespace zd {

class NotesApp : public QWidget {
    Q_OBJECT
public:
    using HomePageFactory = std::function<QWidget *(NotesAppState &state, QWidget *parent)>;

    explicit NotesApp(NotesAppServices services = NotesAppServices(), HomePageFactory homePage = {},
                      QWidget *parent = nullptr);
    ~NotesApp() override;

    NotesAppState &state() { return *m_state; }
    QWidget *homePage() const { return m_homePage; }
    // Whether the shell currently draws with the dark theme.
    bool darkThemeActive() const { return m_darkActive; }

private:
    void build();

    NotesAppState *m_state;
    QWidget *m_homePage = nullptr;
    QPalette m_systemPalette;
    bool m_darkActive = false;
};

// The shell in the host's main window.
void runNotesApp(QWidget &window);

} // namespace zd
