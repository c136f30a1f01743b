#pragma once
// The editing body of the reminder dialogs: four quick choices, a one-line summary whose
// parts open the date and time pickers, and, when expanded, typed date and time fields, an
// all-day switch and the repeat section (pattern, custom weekdays, last date, and the lunar
// date of a lunar yearly repeat). It holds the choice; the dialog calls `commitPendingInput`
// on confirm and then reads the values. It stores nothing and calls no service.
#include "utils/clock.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

struct ReminderTimePickerOptions {
    std::optional<QDateTime> initialDateTime; // none: now plus one hour
    bool initialAllDay = false;
    std::optional<QString> initialRecurringPattern;
    std::optional<QString> initialRecurringDays;
    std::optional<qint64> initialRecurringEndMs;
    bool initiallyExpanded = false;
    std::function<void(bool)> onExpandedChanged;
    // Whether the all-day switch is offered (a note reminder has no all-day form).
    bool offerAllDay = true;
    const Clock *clock = nullptr;
};

class ReminderTimePicker : public QWidget {
    Q_OBJECT
public:
    explicit ReminderTimePicker(ReminderTimePickerOptions options, QWidget *parent = nullptr);
    ~ReminderTimePicker() override;

    // Commits the date field's text and, unless all-day, the time field's. False when a typed
    // value was refused since the last accepted change (now or earlier): the owner then stays
    // open so the user sees the refusal; the refusal counts once, a second call goes ahead.
    bool commitPendingInput();

    QDateTime selectedDateTime() const { return m_selected; }
    std::optional<int> selectedPill() const { return m_selectedPill; }
    bool isAllDay() const { return m_isAllDay; }
    bool expanded() const { return m_expanded; }
    std::optional<QString> recurringPattern() const { return m_pattern; }
    QSet<int> customDays() const { return m_customDays; }
    std::optional<qint64> recurringEndMs() const { return m_endMs; }
    std::optional<QString> recurringDays() const;

    // The four quick times and the second pill's kind at the moment `now`.
    static QList<QDateTime> pillTimes(const QDateTime &now);
    // The repeat pills' values in their order; the lunar one only for a Chinese interface.
    static QList<std::optional<QString>> repeatValues(bool chinese);

    QPushButton *pill(int index) const { return m_pills.value(index); }
    QPushButton *dateLink() const { return m_dateLink; }
    QPushButton *timeLink() const { return m_timeLink; }
    QPushButton *moreToggle() const { return m_more; }
    QWidget *details() const { return m_details; }
    QLineEdit *dateField() const { return m_dateCtl; }
    QLineEdit *timeField() const { return m_timeCtl; }
    QCheckBox *allDayBox() const { return m_allDayBox; }
    QLabel *allDayLabel() const { return m_allDayLabel; }
    QLabel *allDayHint() const { return m_allDayHint; }
    QLabel *refusal() const { return m_refusal; }
    // The repeat pill of a value; null when it is not offered.
    QPushButton *repeatPill(const std::optional<QString> &value) const;
    QPushButton *weekdayCircle(int weekday) const { return m_circles.value(weekday - 1); }
    QWidget *weekdaySelector() const { return m_weekdays; }
    QWidget *endRow() const { return m_endRow; }
    QLabel *endText() const { return m_endText; }
    QPushButton *endButton() const { return m_endButton; }
    QLabel *lunarHint() const { return m_lunarHint; }

    void tapPill(int index);
    void toggleExpanded();
    void commitDate();
    void commitTime();
    void setAllDay(bool allDay);
    void pickDate();
    void pickTime();
    void selectPattern(const std::optional<QString> &pattern);
    void toggleDay(int weekday);
    void pickRecurringEnd();
    // Recomputes everything shown from the state and the clock.
    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QDateTime now() const;
    void syncControllers();
    void refuse(const QString &text);
    enum class Rewrite { both, dateField, timeField };
    void accept(const QDateTime &value, Rewrite rewrite = Rewrite::both);
    QWidget *buildPills();
    QWidget *buildSummaryRow();
    QWidget *buildExpandedDetails();
    QWidget *buildRecurringSection();

    const Clock *m_clock;
    std::function<void(bool)> m_onExpandedChanged;
    bool m_offerAllDay;
    QDateTime m_selected;
    std::optional<int> m_selectedPill;
    bool m_refusalPending = false;
    int m_refusalCount = 0;
    bool m_isAllDay = false;
    bool m_expanded = false;
    std::optional<QString> m_pattern;
    QSet<int> m_customDays;
    std::optional<qint64> m_endMs;
    QList<QDateTime> m_pillTimes;

    QList<QPushButton *> m_pills;
    QPushButton *m_dateLink = nullptr;
    QLabel *m_comma = nullptr;
    QPushButton *m_timeLink = nullptr;
    QPushButton *m_more = nullptr;
    QWidget *m_details = nullptr;
    QLineEdit *m_dateCtl = nullptr;
    QLineEdit *m_timeCtl = nullptr;
    QCheckBox *m_allDayBox = nullptr;
    QLabel *m_allDayLabel = nullptr;
    QLabel *m_allDayHint = nullptr;
    QLabel *m_refusal = nullptr;
    QList<std::pair<std::optional<QString>, QPushButton *>> m_repeatPills;
    QWidget *m_weekdays = nullptr;
    QList<QPushButton *> m_circles;
    QWidget *m_endRow = nullptr;
    QLabel *m_endText = nullptr;
    QPushButton *m_endButton = nullptr;
    QLabel *m_lunarHint = nullptr;
};

} // namespace zd
