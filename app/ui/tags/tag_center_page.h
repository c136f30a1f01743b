#pragma once
// The tag center: one page, shown as a large movable dialog over the main window, in which
// the user browses all tags of the open vault in a tree, card, cloud or list view,
// searches, selects, creates, renames and deletes them. It completes with the id of a tag
// whose notes a view asked to show, or with nothing.
#include "ui/tags/tag_center_view.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace zd {

class TagGraph;
class TagService;

enum class TagViewMode { tree, card, cloud, list };

// The room the dialog leaves around itself in a window of that size.
QMargins tagCenterDialogMargins(const QSize &window);

// The loaded notes' tag id lists (one list per note), read afresh at every count.
using TagCenterNotes = std::function<QList<QStringList>()>;

class TagCenterPage : public QWidget {
    Q_OBJECT
public:
    // `tags` is the service the page shows and changes; it outlives the page.
    TagCenterPage(TagService &tags, std::function<void()> onClose, TagCenterNotes notes, QWidget *parent = nullptr);
    ~TagCenterPage() override;

    // Opens the dialog over `context`'s window; completes when it closes. The views offer
    // "Filter Notes by Tag" only when the caller can show a tag's notes (`canFilterNotes`).
    static QCoro::Task<std::optional<QString>> showAsDialog(TagService &tags, QWidget *context, TagCenterNotes notes = {},
                                                            bool canFilterNotes = false);
    // Whether the views offer to show a tag's notes (through `filterRequested`); off at first.
    void setFilterNotesAvailable(bool available);

    TagViewMode viewMode() const { return m_mode; }
    void setViewMode(TagViewMode mode);
    std::optional<QString> selectedTag() const { return m_selected; }
    QString searchQuery() const { return m_query; }
    int totalTags() const { return m_total; }
    int orphanTags() const { return m_orphans; }
    const QHash<QString, int> &noteCounts() const { return m_noteCounts; }
    // Tags ticked in the card view, in the order they were ticked.
    const QStringList &multiSelection() const { return m_multiSelection; }
    void onToggleSelection(const QString &tagId, bool selected);
    TagCenterView *view() const { return m_view; }
    bool isNarrow() const;

    void refreshAll();
    // Opens the add-tag dialog (pre-filled with `name`) and adds the tag at the top level.
    void showCreateTagDialog(std::optional<QString> name);

signals:
    // A view asked to show the notes of this tag.
    void filterRequested(const QString &tagId);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadStatistics();
    void loadNoteCounts();
    void rebuild();
    void rebuildSidebar();
    void pushInputs();
    void onTagSelected(const QString &tagId);

    TagService &m_tags;
    std::function<void()> m_onClose;
    TagCenterNotes m_notes;
    bool m_filterAvailable = false;
    TagViewMode m_mode = TagViewMode::tree;
    std::optional<QString> m_selected;
    QString m_query;
    int m_total = 0;
    int m_orphans = 0;
    QHash<QString, int> m_noteCounts;
    QStringList m_multiSelection;
    bool m_lastNarrow = false;

    QWidget *m_sidebar = nullptr;
    QVBoxLayout *m_sidebarLayout = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_viewMenu = nullptr;
    QVBoxLayout *m_viewSlot = nullptr;
    QPointer<TagCenterView> m_view;
};

} // namespace zd
