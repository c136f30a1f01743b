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

    NotesAppState &state() { return *state_; }
    QWidget *homePage() const { return homePage_; }
    // Whether the shell currently draws with the dark theme.
    bool darkThemeActive() const { return darkActive_; }

private:
    void build();

    NotesAppState *state_;
    QWidget *homePage_ = nullptr;
    QPalette systemPalette_;
    bool darkActive_ = false;
};

// The shell in the host's main window.
void runNotesApp(QWidget &window);

} // namespace zd
