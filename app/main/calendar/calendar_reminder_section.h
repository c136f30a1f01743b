#pragma once
// The selected day's reminders under the calendar month view: a "Reminders" header and one
// card per entry, each showing its kind, colour bar, title, time of day (or how long it is
// overdue), marks for recurrence and its note. A tap opens the entry's note; a secondary
// click opens the entry's menu. Actions whose operation the page provides are offered,
// the others stay hidden.
#include "main/agenda/agenda_items.h"

#include <QHash>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace zd {

class NoteEntry;
struct ColorScheme;
struct FrostedMenuEntry;

// What the page can do with a calendar reminder; `supports` answers which entries show.
class CalendarReminderActions {
public:
    // `snooze` asks for the snooze time (its menu at `anchor`); `snoozeHour` moves the
    // reminder to an hour after now.
    // `itemMenu` is the entry menu of a reminder that is not a note card, at `anchor`.
    enum class Action { editReminder, dismiss, snooze, snoozeHour, reschedule, pin, rename, remove, itemMenu };
    virtual ~CalendarReminderActions() = default;
    virtual bool supports(Action action) const = 0;
    // `note` is the entry's note when the library holds it.
    virtual void run(Action action, const CalReminderItem &item, std::shared_ptr<NoteEntry> note,
                     std::optional<QPoint> anchor = std::nullopt) = 0;
};

// The time of day on a card: in the Chinese interface a period word and a 12-hour dial
// (下午 1:05), else the locale's clock.
QString calendarReminderTimeText(qint64 timeMs);

// The bar colour of an entry: its own "#RRGGBB" colour, else (none or not hex) `fallback`.
QColor calendarReminderBarColor(const std::optional<QString> &color, const QColor &fallback);

struct CalendarSectionContext {
    qint64 nowMs = 0;
    const QHash<QString, std::shared_ptr<NoteEntry>> *notesById = nullptr;
    std::function<void(std::shared_ptr<NoteEntry>)> openNote;
    CalendarReminderActions *actions = nullptr;
    // The key of the card under the pointer, shared by the cards of one section.
    std::shared_ptr<std::optional<QString>> hoveredKey;
    // The narrow layout: a card's actions open in a row behind its "More" button; the key
    // of the card whose row is open lives as long as the page. `rebuild` redraws the section.
    bool narrow = false;
    std::shared_ptr<std::optional<QString>> actionsOpenKey;
    std::function<void()> rebuild;
};

class CalendarReminderCard : public QWidget {
    Q_OBJECT
public:
    CalendarReminderCard(CalReminderItem item, const CalendarSectionContext &context, QWidget *parent = nullptr);

    const CalReminderItem &item() const { return m_item; }
    bool isNoteCard() const { return !m_item.isStandalone && m_note; }
    // The entry's note when the library holds it.
    const std::shared_ptr<NoteEntry> &note() const { return m_note; }
    bool overdue() const { return m_overdue; }
    QColor barColor() const { return m_barColor; }
    QString timeText() const;
    // The entries of the card's own menu (a secondary click on a note card opens it; other
    // cards open the entry's menu of the page), and what choosing one of their values does.
    std::vector<FrostedMenuEntry> menuEntries() const;
    void runMenuChoice(const QString &value);
    // Shows the trailing actions and the hover background while this card is under the pointer.
    void refreshHover();

signals:
    void hoverChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void tap();
    bool hovered() const;

    CalReminderItem m_item;
    CalendarSectionContext m_context;
    std::shared_ptr<NoteEntry> m_note;
    bool m_overdue = false;
    QColor m_accent;
    QColor m_barColor;
    QLabel *m_time = nullptr;
    QWidget *m_hoverActions = nullptr;
};

// The section's views in order: none for an empty list, else the header and the cards.
QList<QWidget *> buildCalendarReminderSection(const QList<CalReminderItem> &items, const CalendarSectionContext &context,
                                              QWidget *parent);

} // namespace zd
