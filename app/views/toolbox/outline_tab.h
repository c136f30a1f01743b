#pragma once
// The toolbox's outline tab: the note's headings as a tree that folds, the heading at the
// caret marked, a filter by level, and the note's to-do items instead; a tap moves the editor
// there. The rows are painted, so a note of many headings costs only what shows.
#include "views/chrome/outline_tree.h"

#include <QAbstractScrollArea>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QToolButton;

namespace zd {

struct OutlineTabInputs {
    QList<OutlineItem> headings;
    QList<OutlineTaskItem> tasks;
    int caretOffset = -1;
    std::function<void(int offset)> onJumpToHeading;
    std::function<void(const QString &text)> onJumpToTask;
    QString paperColorHex;
};

// The rows of the tab, headings or tasks, painted on demand.
class OutlineTabList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit OutlineTabList(QWidget *parent = nullptr);
    struct Colors {
        QColor ink, accent, done;
    };
    void setHeadings(std::shared_ptr<const std::vector<OutlineNode>> tree, std::vector<OutlineRow> rows, int activeOffset,
                     QSet<int> collapsed, Colors colors);
    void setTasks(QList<OutlineTaskItem> tasks, Colors colors);
    int rowCount() const;
    QRect rowRect(int i) const;
    QRect chevronRect(int i) const;
    int rowAt(const QPoint &viewportPoint) const;
    int activeRow() const;
    static constexpr int kHeadingRowHeight = 30;
    static constexpr int kTaskRowHeight = 40;

    std::function<void(int offset)> onHeadingTap;
    std::function<void(int offset)> onToggle;
    std::function<void(const QString &text)> onTaskTap;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void updateRange();
    int rowHeight() const { return m_taskMode ? kTaskRowHeight : kHeadingRowHeight; }

    bool m_taskMode = false;
    std::shared_ptr<const std::vector<OutlineNode>> m_tree;
    std::vector<OutlineRow> m_rows;
    QList<OutlineTaskItem> m_tasks;
    int m_active = -1;
    QSet<int> m_collapsed;
    Colors m_colors;
};

class OutlineTab : public QWidget {
    Q_OBJECT
public:
    explicit OutlineTab(OutlineTabInputs inputs, QWidget *parent = nullptr);
    // New headings, tasks or caret; the folds, the filter and the mode stay.
    void setInputs(OutlineTabInputs inputs);

    bool taskMode() const { return m_taskMode; }
    void setTaskMode(bool on);
    int levelFilter() const { return m_levelFilter; }
    void setLevelFilter(int level);
    const QSet<int> &collapsedOffsets() const { return m_collapsed; }
    void toggleCollapsed(int offset);
    // "Collapse All" with nothing folded, else "Expand All".
    void foldAll();

    QString countBadge() const;
    QString levelButtonText() const;
    // The empty state's title, or empty while rows show.
    QString emptyTitle() const;
    OutlineTabList *list() const { return m_list; }
    QToolButton *foldAllButton() const { return m_foldAll; }
    QToolButton *levelButton() const { return m_level; }
    QToolButton *segment(bool tasks) const { return tasks ? m_tasksButton : m_headingsButton; }

private:
    void rebuild();
    // The inks of the tab's paper, on every part that keeps its colour between rebuilds.
    void restyle();
    QList<OutlineItem> filteredHeadings() const;

    OutlineTabInputs m_inputs;
    QSet<int> m_collapsed;
    int m_levelFilter = 0;
    bool m_taskMode = false;
    QColor m_ink, m_accent;
    QToolButton *m_headingsButton = nullptr;
    QToolButton *m_tasksButton = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_level = nullptr;
    QToolButton *m_foldAll = nullptr;
    OutlineTabList *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    QFrame *m_divider = nullptr;
    QLabel *m_emptyTile = nullptr;
};

} // namespace zd
