#pragma once
// The library's date tree: its notes by creation day as years, months and days that open
// and close, newest first, after a card of the pinned notes. Which groups are open is kept
// in one map of group keys ("Y2024", "Y2024-M3", "D2024-03-07"), stored in the settings
// file so that the tree opens as it was left after a restart.
#include <QCoro/QCoroTask>
#include <QDate>
#include <QHash>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace zd {

class CalendarInlineRename;
class HomePageState;
class LibraryNoteActions;
class NoteEntry;
class SettingsService;

// The open groups of the date tree, read from and written to the settings file's "ui_editor"
// section ("dateTreeOpenGroups": the keys of the open groups).
class DateTreeOpenGroups {
public:
    explicit DateTreeOpenGroups(SettingsService &settings) : m_settings(settings) {}
    QCoro::Task<QHash<QString, bool>> load();
    QCoro::Task<void> save(QHash<QString, bool> groups);

private:
    SettingsService &m_settings;
};

struct DateTreeViewHooks {
    std::function<void(std::shared_ptr<NoteEntry>)> openNote;
    std::function<void(std::shared_ptr<NoteEntry>, QPoint)> noteMenu;
    // Where the open groups live; none: only in memory.
    std::shared_ptr<DateTreeOpenGroups> store;
};

class DateTreeView : public QWidget {
    Q_OBJECT
public:
    DateTreeView(HomePageState &page, DateTreeViewHooks hooks, QWidget *parent = nullptr);
    ~DateTreeView() override;

    void rebuild();
    const QHash<QString, bool> &groupExpanded() const { return m_expanded; }
    // Flips a group (a tap on its row does the same) and stores the map.
    void toggleGroup(const QString &key);
    // The flat list instead of the tree: one group per creation day (keyed by the day key,
    // 2024-03-07), the latest first, after the pinned card; its notes leave out the pinned
    // ones. With the pinned-only filter on it shows the pinned card alone. Both share the
    // map of open groups; the tree's keys begin with "Y" or "D", so they never meet. Takes
    // effect at the next rebuild.
    void setFlatList(bool flat);
    bool flatList() const { return m_flat; }
    // The library's note actions: a rename started from a row's menu opens its field here.
    void setNoteActions(LibraryNoteActions *actions);
    CalendarInlineRename *inlineRename() const { return m_rename; }
    // Whether the stored open groups have been read.
    bool restored() const { return m_restored; }

    static QString yearKey(int year);
    static QString monthKey(int year, int month);
    static QString dayKey(const QDate &day);

signals:
    void rebuilt();

private:
    QCoro::Task<void> restore();
    bool isOpen(const QString &key);
    void addRow(QWidget *row);
    void buildFlatGroups(const QList<std::shared_ptr<NoteEntry>> &filtered,
                         const std::function<QList<std::shared_ptr<NoteEntry>>(QList<std::shared_ptr<NoteEntry>>)> &order);

    HomePageState &m_page;
    DateTreeViewHooks m_hooks;
    QHash<QString, bool> m_expanded;
    bool m_restored = false;
    bool m_flat = false;
    CalendarInlineRename *m_rename = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_rows = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
