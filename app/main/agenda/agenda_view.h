#pragma once
// The agenda: the body of the library sidebar while the calendar panel's list mode is the
// agenda. A header with the Upcoming / Completed tabs, the search button and (in the
// Completed tab) "Clear all"; the search bar with its type filter chips; then the
// Upcoming entries or the Completed rows. Everything is collected again on every rebuild
// from the note list, the reminder store and the reminder history; the view's own state
// (tab, search, filter, row limit) lives as long as the home page and is never saved.
#include "main/agenda/agenda_add_reminder.h"
#include "main/agenda/agenda_batch.h"
#include "main/agenda/agenda_item_actions.h"
#include "main/agenda/agenda_item_card.h"
#include "main/agenda/agenda_items.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QScrollArea;

namespace zd {

class Clock;
class NoteEntry;
class VaultSession;

struct AgendaState {
    bool showCompleted = false;
    int completedLimit = 10;
    bool searchOpen = false;
    QString searchQuery;
    QString filter = QStringLiteral("all");
    // Most cards one group of the Upcoming tab shows; only grows.
    int groupLimit = 20;
    AgendaCardState cards;
};

struct AgendaViewHooks {
    // The home page's loaded notes (hidden ones included).
    std::function<QList<std::shared_ptr<NoteEntry>>()> notes;
    // Puts a note's reminder back: "remind_at" to the time, "remind_fired" removed. Empty:
    // the open vault's index through EncryptedRepo::batchUpdateMeta.
    std::function<QCoro::Task<void>(QString noteId, qint64 remindAtMs)> restoreNoteReminder;
    // The open vault, read when a note's reminder is put back; empty or none: no vault open.
    std::function<VaultSession *()> session;
    // Arms the note's in-app reminder (kind "note"); empty: none armed.
    std::function<void(QString noteId, QDateTime at, QString title)> scheduleNoteReminder;
    // Asks for a rebuild of the system notification schedule; empty: none.
    std::function<void(QString reason)> rebuildSchedule;
    // Rescans the library after note data changed; empty: skipped.
    std::function<QCoro::Task<void>()> rescanLibrary;
    // Whether the home page is still shown (empty: always).
    std::function<bool()> shown;
    // Rebuilds the whole page (the agenda follows); empty: the agenda rebuilds itself.
    std::function<void()> rebuildPage;
    // Opens a library note in a tab; empty: nothing opens.
    std::function<void(std::shared_ptr<NoteEntry>)> openNote;
    // The editor of a standalone reminder; empty: none.
    std::function<QCoro::Task<void>(QString reminderId)> editStandaloneReminder;
    // The note reminder dialog; empty: editing a note's reminder changes nothing.
    std::function<QCoro::Task<std::optional<AgendaNoteReminderChoice>>(AgendaNoteReminderInitial)> noteReminderDialog;
    // Whether the page is in its narrow layout; empty: the window is narrower than 635.
    std::function<bool()> narrow;
    // Adding reminders; without a quick reminder dialog the "New Reminder" buttons stay hidden.
    AgendaAddHooks add;
};

class AgendaView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactWidth = 220;
    static constexpr int kCompletedStep = 20;
    static constexpr int kCompletedFirst = 10;
    static constexpr int kGroupStep = 20;
    static constexpr int kNarrowWidth = 635;

    AgendaView(AgendaViewHooks hooks, Clock *clock = nullptr, QWidget *parent = nullptr);
    ~AgendaView() override;

    const AgendaState &state() const { return m_state; }
    AgendaState &state() { return m_state; }
    // What the cards, menus and the multi-select bar run.
    const std::shared_ptr<AgendaItemActions> &actions() const { return m_actions; }
    const std::shared_ptr<AgendaBatch> &batch() const { return m_batch; }
    const std::shared_ptr<AgendaAddReminder> &adding() const { return m_add; }
    // Collects the entries again and redraws.
    void rebuild();

    // The entries of the last rebuild: all of them, and those passing filter and search.
    const QList<CalReminderItem> &allItems() const { return m_all; }
    const QList<CalReminderItem> &shownItems() const { return m_shown; }

    // Restores the Completed row's reminder; the Restore button runs it.
    QCoro::Task<void> restore(QString reminderId);
    // Deletes every completed or dismissed standalone reminder, one after the other.
    QCoro::Task<void> clearAllCompleted();

signals:
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildHeader(QVBoxLayout *column);
    void buildSearchBar(QVBoxLayout *column);
    void setTab(bool completed);
    void toggleSearch();
    void refreshChrome();
    void buildUpcoming(QVBoxLayout *into);
    void buildGroup(QVBoxLayout *into, const char *key, const QString &title, const QList<CalReminderItem> &items,
                    std::optional<QColor> titleColor, qint64 now);
    bool isNarrow() const;
    void buildCompleted(QVBoxLayout *into);
    void confirmClearAll();
    void openAddMenu(QWidget *anchor);
    qint64 nowMs() const;
    bool pageShown() const;

    AgendaViewHooks m_hooks;
    Clock *m_clock;
    AgendaState m_state;
    QList<CalReminderItem> m_all;
    QList<CalReminderItem> m_shown;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<AgendaItemActions> m_actions;
    std::shared_ptr<AgendaBatch> m_batch;
    std::shared_ptr<AgendaAddReminder> m_add;
    QToolButton *m_newReminder = nullptr;
    QWidget *m_batchHolder = nullptr;

    QToolButton *m_upcomingTab = nullptr;
    QToolButton *m_completedTab = nullptr;
    QToolButton *m_searchButton = nullptr;
    QPushButton *m_clearAll = nullptr;
    QWidget *m_searchBar = nullptr;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_searchClear = nullptr;
    QList<QToolButton *> m_chips;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
};

} // namespace zd
