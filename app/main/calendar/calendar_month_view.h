#pragma once
// The calendar month view: the library body while the calendar panel's list mode is the
// calendar. A header with the month title, the label and layer toggles and the month
// arrows; the weekday row; a grid of 42 day cells with their labels and markers; the
// selected day's bar; then the day's reminders, the notes created that day and, for an
// empty day, "Enjoy the day". Everything is gathered again on every rebuild; the view's
// own state (month, selected day, label switches) lives as long as the home page.
#include "main/calendar/calendar_labels.h"
#include "main/calendar/calendar_month_data.h"
#include "main/calendar/calendar_reminder_section.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QPointer>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace zd {

struct AppSettings;
class CalendarInlineRename;
class Clock;
class LibraryNoteActions;
class HomePageState;

struct CalendarViewState {
    QDate month;
    std::optional<QDate> selectedDay;
    bool showLunar = false;
    bool showUsHolidays = false;
};

// What one day cell shows.
struct CalendarCell {
    enum class Marker { overdue, pending, pendingRing, due, notes };
    QDate date;
    bool inMonth = false;
    bool today = false;
    bool selected = false;
    QString label;
    bool labelHighlighted = false;
    QList<Marker> markers;
    QList<QColor> markerColors;
};

class CalendarGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 2;
    explicit CalendarGrid(QWidget *parent = nullptr);
    void setCells(QList<CalendarCell> cells, bool compactNumbers);
    const QList<CalendarCell> &cells() const { return m_cells; }
    QRect cellRect(int index) const;
    int indexAt(QPoint pos) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void tapped(QDate date);
    void contextRequested(QDate date, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QList<CalendarCell> m_cells;
    bool m_compact = false;
    int m_hovered = -1;
};

struct CalendarMonthViewHooks {
    std::function<void(std::shared_ptr<NoteEntry>)> openNote;
    // Stores a changed settings record (the layer switches); empty: kept in the page only.
    std::function<void(const AppSettings &)> saveSettings;
    // The library's note menu at a global point; empty: none.
    std::function<void(std::shared_ptr<NoteEntry>, QPoint)> noteMenu;
    // The page's reminder operations; none: only opening notes is offered.
    std::shared_ptr<CalendarReminderActions> actions;
    // Opens the quick reminder dialog for a new reminder at `at` and stores what it gives;
    // empty: the day menu offers none.
    std::function<void(QDateTime at)> addReminderAt;
    // The add-reminder menu (a standalone reminder or one for a note) under `anchor`, for a
    // reminder at `at`; empty: the buttons that add reminders stay hidden.
    std::function<void(QDateTime at, QWidget *anchor)> addReminderMenuAt;
    // Sets the reminder of a note picked from the library; empty: the day menu offers none.
    std::function<void(std::shared_ptr<NoteEntry>)> setReminderForNote;
};

class CalendarMonthView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMonthFadeMs = 200;
    // Below this page width the reminder cards open their actions behind "More".
    static constexpr int kNarrowPageWidth = 635;
    CalendarMonthView(HomePageState &page, CalendarMonthViewHooks hooks, Clock *clock = nullptr, QWidget *parent = nullptr);
    ~CalendarMonthView() override;

    void rebuild();

    const CalendarViewState &viewState() const { return m_state; }
    const CalendarMonthData &data() const { return m_data; }
    CalendarGrid *grid() const { return m_grid; }
    QList<QLabel *> weekdayLabels() const { return m_weekdays; }
    // The label cache of the day labels.
    const CalendarLabelCache &labelCache() const { return m_labels; }

    // The library's note actions: a note card's menu then offers Pin (or Unpin), Rename...
    // and Delete, and a rename started from the view's cards or rows opens its field here.
    void setNoteActions(LibraryNoteActions *actions);
    CalendarInlineRename *inlineRename() const { return m_rename; }

    // The year-and-month dialog (a double click on the month title opens it).
    void openYearMonthDialog();
    // The day cell's menu (a secondary click on a cell opens it at the pointer), not yet
    // shown; none when the page offers none of its entries.
    QMenu *buildCellMenu(QDate date);

signals:
    void rebuilt();

private:
    void buildHeader(QVBoxLayout *column);
    void refreshHeader();
    void buildDetails();
    void stepMonth(int delta);
    void toggleLayer(bool AppSettings::*field);
    void select(QDate date);
    void addReminderOnSelectedDay(QWidget *anchor);
    void fadeOutOldGrid();
    QCoro::Task<void> pickNoteForReminder();
    CalendarCell cellFor(const QDate &date, bool lunar, bool us, qint64 nowMs);
    qint64 nowMs() const;

    HomePageState &m_page;
    CalendarMonthViewHooks m_hooks;
    std::shared_ptr<CalendarReminderActions> m_cardActions;
    CalendarInlineRename *m_rename = nullptr;
    Clock *m_clock;
    CalendarViewState m_state;
    CalendarMonthData m_data;
    CalendarLabelCache m_labels;
    std::shared_ptr<std::optional<QString>> m_hoveredKey = std::make_shared<std::optional<QString>>();
    std::shared_ptr<std::optional<QString>> m_actionsOpenKey = std::make_shared<std::optional<QString>>();

    QLabel *m_year = nullptr;
    QLabel *m_monthName = nullptr;
    QToolButton *m_lunar = nullptr;
    QToolButton *m_us = nullptr;
    QToolButton *m_filterNotes = nullptr;
    QToolButton *m_filterReminders = nullptr;
    QToolButton *m_filterDue = nullptr;
    QToolButton *m_prev = nullptr;
    QToolButton *m_next = nullptr;
    QList<QLabel *> m_weekdays;
    CalendarGrid *m_grid = nullptr;
    QLabel *m_selectedDate = nullptr;
    QLabel *m_reminderBadge = nullptr;
    QLabel *m_noteBadge = nullptr;
    QToolButton *m_newReminder = nullptr;
    QPushButton *m_setReminder = nullptr;
    QPointer<QLabel> m_gridFade;
    int m_shownMonthKey = 0;
    QWidget *m_details = nullptr;
    QVBoxLayout *m_detailsLayout = nullptr;
    QScrollArea *m_scroll = nullptr;
};

} // namespace zd
