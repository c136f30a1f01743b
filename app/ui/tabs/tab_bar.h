#pragma once
// The 36-pixel strip of note tabs above the main window's editor: one tab per open note
// (the active one shaped like a browser tab in its note's paper colour), a new-note button
// after the last tab and a more button at the right end. Presses activate (primary), close
// (middle, or the close button) and open the tab's menu (secondary); a 400 ms press starts
// dragging the tab, which lands left of the tab it is dropped on, or goes to a window of its
// own when dropped more than 60 pixels above or below the bar.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;
class QHBoxLayout;
class QLabel;
class QTimer;

namespace zd {

// What the bar asks of the tabs it shows.
class TabBarActions {
public:
    virtual ~TabBarActions() = default;
    virtual void activateTab(int index) = 0;
    virtual void closeTab(int index) = 0;
    virtual void showTabMenu(int index, QPoint globalPos) = 0;
    virtual void hoverTab(int index) = 0;
    virtual void leaveTab(int index) = 0;
    // The tab dragged from `from` was dropped on the tab at `onto`.
    virtual void dropTab(int from, int onto) = 0;
    virtual void tearOutTab(int index) = 0;
    virtual void newNote() = 0;
    virtual void showNewNoteMenu(QPoint globalPos) = 0;
    virtual void showMoreMenu(QWidget *anchor) = 0;
};

struct TabBarItem {
    QString title;
    bool dirty = false;
    QColor paper;
};

// What shows at a tab's right end.
enum class TabActionSlot { close, dirtyDot, empty, none };

// The edge line of the active tab against the bar's surface, or none when the paper already
// stands out (their luminances differ by more than 0.15).
std::optional<QColor> adaptivePaperEdgeColor(const QColor &paper, const QColor &surface);
// Black at 65 % on light colours, white at 75 % on dark ones.
QColor subtleInkColor(const QColor &background);
// The width of each of `count` tabs in a strip `available` pixels wide.
int tabWidthFor(int available, int count);

class TabBar;

class TabWithPopout : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 400;
    static constexpr int kTearOutDistance = 60;

    TabWithPopout(TabBar &bar, int index, QWidget *parent);
    void setItem(const TabBarItem &item, bool active, const QColor &surface);
    int index() const { return m_index; }
    bool active() const { return m_active; }
    TabActionSlot actionSlot() const;
    QWidget *closeButton() const;
    bool dragging() const { return m_dragging; }
    QString title() const { return m_item.title; }
    QColor paper() const { return m_item.paper; }
    void setDropIndicator(bool shown);
    bool dropIndicatorShown() const { return m_dropIndicator; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void startDrag();
    void endDrag(QPoint globalPos);
    void updateSlot();

    TabBar &m_bar;
    int m_index;
    TabBarItem m_item;
    bool m_active = false;
    QColor m_surface;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_dropIndicator = false;
    QPoint m_grab;
    QTimer *m_longPress;
    QWidget *m_close;
    QPointer<QLabel> m_dragImage;
};

class TabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 36;
    static constexpr int kLeading = 15;
    static constexpr int kNewTabWidth = 30;

    explicit TabBar(TabBarActions &actions, QWidget *parent = nullptr);
    void setTabs(const QList<TabBarItem> &items, int active);
    int count() const { return int(m_tabs.size()); }
    TabWithPopout *tab(int index) const;
    QWidget *newTabButton() const { return m_newTab; }
    QWidget *moreButton() const { return m_more; }
    QScrollArea *strip() const { return m_strip; }
    TabBarActions &actions() { return m_actions; }
    // Keeps the active tab in view.
    void ensureActiveVisible();
    // A press held this long on the new-note button opens its menu, as a secondary press does.
    static constexpr int kNewTabHoldMs = 400;

    // A dragged tab is over `globalPos`: the tab under it shows the drop mark.
    void dragMovedTo(int from, QPoint globalPos);
    void dragEnded(int from, QPoint globalPos, int imageTop);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutTabs();
    TabWithPopout *tabAtGlobal(QPoint globalPos) const;

    TabBarActions &m_actions;
    QScrollArea *m_strip;
    QWidget *m_row;
    QHBoxLayout *m_rowLayout;
    QList<TabWithPopout *> m_tabs;
    QWidget *m_newTab;
    QTimer *m_newTabHold;
    bool m_newTabHeld = false;
    QWidget *m_more;
    int m_active = -1;
};

} // namespace zd
