#pragma once
// The editor pane's side panel: a tab bar over the outline of the open note's headings and the
// notes that link to it. The pane builds it with the note, its headings and the caret, and
// hands it the actions; the panel keeps only how it is viewed (the tab, the folded headings,
// each list's scroll position) and changes nothing of the note itself.
#include "services/saving/pane_save_road.h"
#include "views/chrome/outline_tree.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace zd {

class DerivedService;
class NoteEntry;

enum class SideBarTab { outline, backlinks, info };

struct OutlinePanelConfig {
    std::shared_ptr<NoteEntry> note;
    QList<OutlineItem> headings;
    // Called with the offset of a tapped heading.
    std::function<void(int offset)> onHeadingTap;
    std::function<void()> onClose;
    QString paperColor;
    // The caret's offset in the note's Markdown; negative: no caret.
    int caretOffset = -1;
    SideBarTab initialTab = SideBarTab::outline;
    // Every note of the library, to name the notes that link here.
    std::function<QList<std::shared_ptr<NoteEntry>>()> allNotes;
    // True: a note's id is `noteIdResolver` of its file path; false: the path itself.
    bool resolveNoteIds = true;
    std::function<QString(const QString &path)> noteIdResolver;
    std::function<void(std::shared_ptr<NoteEntry>)> onOpenNote;
    // The open vault's link index; none: no backlinks are known.
    DerivedService *derived = nullptr;
    // The Info tab: the open note's tag names, and its pin and hidden toggles (each stores
    // the flipped flag; the panel is then built again by its host or by itself).
    QStringList tags;
    std::function<void()> onTogglePinned;
    std::function<void()> onToggleHidden;
};

// The outline's rows, painted on demand: only the visible ones cost anything.
class OutlineListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit OutlineListView(QWidget *parent = nullptr);

    struct Colors {
        QColor ink, accent;
    };
    // `rows` point into `tree`, which the view keeps.
    void setContent(std::shared_ptr<const std::vector<OutlineNode>> tree, std::vector<OutlineRow> rows, int currentOffset,
                    QSet<int> collapsed, Colors colors);
    int rowCount() const { return int(m_rows.size()); }
    const OutlineRow &row(int i) const { return m_rows[size_t(i)]; }
    // In viewport coordinates.
    QRect rowRect(int i) const;
    QRect toggleRect(int i) const;
    int rowHeight() const;
    int rowAt(const QPoint &viewportPoint) const;
    // The row drawn as the caret's heading, or -1.
    int markedRow() const;
    // What a row's text is drawn with: its weight and its ink.
    QFont rowFont(int i) const;
    QColor rowInk(int i) const;
    int indentOf(int i) const;

    std::function<void(int offset)> onRowTap;
    std::function<void(int offset)> onToggle;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    void updateScrollRange();

    std::shared_ptr<const std::vector<OutlineNode>> m_tree;
    std::vector<OutlineRow> m_rows;
    int m_currentOffset = -1;
    QSet<int> m_collapsed;
    Colors m_colors;
    int m_hover = -1;
};

class NoteInfoView;
struct NoteFileStat;

class OutlinePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    explicit OutlinePanel(OutlinePanelConfig config, QWidget *parent = nullptr);
    ~OutlinePanel() override;

    // Builds the panel with new inputs; the tab, the folded headings and the scroll positions
    // stay (a new tab is chosen only by making the panel anew).
    void setConfig(OutlinePanelConfig config);
    const OutlinePanelConfig &config() const { return m_config; }

    SideBarTab currentTab() const { return m_tab; }
    void setCurrentTab(SideBarTab tab);
    const QSet<int> &collapsedOffsets() const { return m_collapsed; }
    OutlineListView *outlineList() const { return m_list; }
    // The tool button over the list ("Collapse All" / "Expand All").
    QToolButton *foldAllButton() const { return m_foldAll; }
    NoteInfoView *infoView() const { return m_info; }
    // The note file's status, once read (none before and after a failed read).
    const std::optional<NoteFileStat> &fileStat() const;
    // True once the read of the file's status has answered (with a status or an error).
    bool isFileStatLoaded() const { return m_fileStatLoaded; }
    // The ids of the notes linking here, in the link index's order, each once.
    QStringList backlinkSources() const;

    // The id of the open note.
    QString noteIdOf(const std::shared_ptr<NoteEntry> &note) const;

signals:
    // The read of the file's status answered; `fileStat()` holds its result.
    void fileStatLoaded();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();
    void rebuildTabs();
    void rebuildOutline();
    void rebuildBacklinks();
    void rebuildInfo();
    void loadFileStat();
    void toggleCollapsed(int offset);
    void foldAll();

    OutlinePanelConfig m_config;
    SideBarTab m_tab;
    QSet<int> m_collapsed;
    std::shared_ptr<const std::vector<OutlineNode>> m_tree;
    QColor m_paper, m_ink, m_accent, m_divider;

    QToolButton *m_outlineTab = nullptr;
    QToolButton *m_backlinksTab = nullptr;
    QToolButton *m_infoTab = nullptr;
    NoteInfoView *m_info = nullptr;
    std::shared_ptr<std::optional<NoteFileStat>> m_fileStat;
    bool m_fileStatLoaded = false;
    // The note whose changes (pin, hide, title, tags) the Info tab follows.
    const NoteEntry *m_listened = nullptr;
    QMetaObject::Connection m_noteChanges;
    QLabel *m_badge = nullptr;
    QToolButton *m_close = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_outlinePage = nullptr;
    QWidget *m_noHeadings = nullptr;
    QToolButton *m_foldAll = nullptr;
    OutlineListView *m_list = nullptr;
    QWidget *m_backlinksPage = nullptr;
    QWidget *m_backlinksContent = nullptr;
    QMetaObject::Connection m_derivedUpdates;
};

} // namespace zd
