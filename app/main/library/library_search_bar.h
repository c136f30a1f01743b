#pragma once
// The search bar at the top of the library: the search field (with the search settings
// button at its start and the result pill at its end), the New Note button beside it and,
// while semantic search is available, the status line under it. The sort button of the
// library list sits apart so the list header can place it.
#include "theme/color_scheme.h"

#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVariantAnimation;

namespace zd {

class HomePageState;
class LibraryControls;

class LibrarySearchBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFieldHeight = 40;
    static constexpr int kNoVaultGap = 8;
    static constexpr int kHeightAnimationMs = 200;

    LibrarySearchBar(LibraryControls &controls, QWidget *parent = nullptr);

    // The new-note flow New Note starts; the button is hidden while none is given.
    void setNewNoteFlow(std::function<void()> flow);
    // Opens the search settings menu at the given button; while none is given the search
    // icon is only a sign.
    void setSearchSettingsAction(std::function<void(QWidget *anchor)> open);

    QLineEdit *field() const { return m_field; }
    QToolButton *resultPill() const { return m_pill; }
    QToolButton *newNoteButton() const { return m_newNote; }
    // The status line's text (empty while it shows nothing or the progress line).
    QString statusText() const;
    bool statusProgressShown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void animateTo(int target);
    void applyHeight(int h);
    void placeContent();
    void refresh();
    // The field's and buttons' colours, for the scheme as it stands.
    void applyColours();
    void refreshPill();
    void refreshStatus();
    ColorScheme scheme() const;

    LibraryControls &m_controls;
    QWidget *m_content;
    QWidget *m_fieldBox;
    QToolButton *m_settings;
    QLineEdit *m_field;
    QToolButton *m_pill;
    QToolButton *m_newNote;
    QWidget *m_statusBox;
    QLabel *m_statusText;
    QProgressBar *m_statusProgress;
    std::function<void()> m_newNoteFlow;
    std::function<void(QWidget *)> m_openSettings;
    QVariantAnimation *m_heightAnimation;
    int m_targetHeight = -1;
};

// The sort button: a small icon button whose menu lists the five orders and marks the
// current one; its icon is dimmed while the order is the default (modified time).
class LibrarySortButton : public QToolButton {
    Q_OBJECT
public:
    LibrarySortButton(LibraryControls &controls, QWidget *parent = nullptr);
    bool dimmed() const { return m_dimmed; }

private:
    void openMenu();
    void refresh();

    LibraryControls &m_controls;
    bool m_dimmed = true;
};

} // namespace zd
