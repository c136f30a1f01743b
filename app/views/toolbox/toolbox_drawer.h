#pragma once
// The toolbox's drawer: it slides in from the pane's right edge over the note, 380 wide (or
// over the whole pane when the pane is narrower than 500), with a bar of tab icons over the
// shown tab's page. It mirrors its controller: opening, closing and the active tab all come
// from there, and a tap beside it, Escape or a swipe past the first page closes it.
#include "views/toolbox/toolbox_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QToolButton;
class QVariantAnimation;

namespace zd {

struct ToolboxDrawerInputs {
    ToolboxController *controller = nullptr;
    QString paperColorHex;
    // A separate editor window shows only the outline, properties and templates tabs.
    bool inChildWindow = false;
    // Tabs whose pages this editor does not have yet: left out of the bar until they come.
    QList<int> unbuiltTabs;
    std::function<void(int tab)> onTabChanged;
    // The page of a tab, made once when the drawer is built.
    std::function<QWidget *(int tab, QWidget *parent)> pageFor;
};

class ToolboxDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 380;
    static constexpr int kNarrowBelow = 500;
    static constexpr int kOpenMs = 250;
    static constexpr int kCloseMs = 200;
    static constexpr double kSwipeToClose = 60;

    // Covers `pane` and follows its size.
    ToolboxDrawer(ToolboxDrawerInputs inputs, QWidget *pane);
    ~ToolboxDrawer() override;

    QList<int> visibleTabs() const;
    int positionOf(int tab) const;
    int currentPosition() const;
    double slide() const { return m_slide; }
    QVariantAnimation *slideAnimation() const { return m_animation; }
    QWidget *panel() const { return m_panel; }
    QToolButton *tabButton(int tab) const;
    QToolButton *closeButton() const { return m_close; }
    bool narrow() const;

    // What the pages' scrolling reports: a new scroll, and a pull past an edge (negative:
    // past the first page towards the right edge).
    void onScrollStart();
    void onOverscroll(double amount);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handleControllerChange();
    void runSlide(bool forward);
    void layoutPanel();
    void selectPosition(int position);
    void restyleTabs();

    ToolboxDrawerInputs m_inputs;
    QColor m_paper, m_ink, m_accent;
    QWidget *m_panel = nullptr;
    QWidget *m_surface = nullptr;
    QWidget *m_tabBar = nullptr;
    QStackedWidget *m_pages = nullptr;
    QList<QToolButton *> m_tabs;
    QToolButton *m_close = nullptr;
    QVariantAnimation *m_animation = nullptr;
    double m_slide = 0;
    double m_overscrollSum = 0;
    bool m_builtNarrow = false;
    bool m_surfaceBuilt = false;
};

} // namespace zd
