#pragma once
// The date and time pickers the reminder views open: a month calendar and a pair of hour
// and minute wheels, each on a frosted panel in a fixed dialog with "Cancel" and "OK"; a
// click outside closes them with nothing. A starting date outside the allowed days widens
// them to include it, so the calendar always shows the value it was opened with.
#include <QCalendarWidget>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QWidget>

#include <optional>

class QPushButton;

namespace zd {

// The allowed days of a picker, widened to hold the initial day.
struct PickerDayRange {
    QDate first;
    QDate last;
};
PickerDayRange widenedDayRange(const QDate &first, const QDate &initial, const QDate &last);

class ReminderDatePickerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 340;
    ReminderDatePickerPanel(const QDate &first, const QDateTime &initial, const QDate &last, QWidget *parent = nullptr);

    QCalendarWidget *calendar() const { return m_calendar; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    // What "OK" returns: the initial value, or the day last chosen at 00:00.
    QDateTime pending() const { return m_pending; }

signals:
    void picked(const QDateTime &value);
    void cancelled();

private:
    QCalendarWidget *m_calendar = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QDateTime m_pending;
};

// A scroll wheel of two-digit numbers, 0 to `maximum`, that does not wrap around: rows 38
// high, the chosen one in the middle, the others fading with their distance. A drag, the
// mouse wheel or the arrow keys move it; it always settles on a whole row.
class ReminderTimeWheel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 38;
    static constexpr int kWidth = 60;
    static constexpr int kHeight = 150;

    ReminderTimeWheel(int maximum, int value, QWidget *parent = nullptr);

    int value() const { return m_value; }
    void setValue(int value);
    // The chosen row's label.
    QString text() const;
    QSize sizeHint() const override { return {kWidth, kHeight}; }

signals:
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    double clampedDrag(double offset) const;

    int m_maximum;
    int m_value;
    bool m_dragging = false;
    double m_pressY = 0;
    double m_dragOffset = 0; // pixels the rows moved up while dragged
    int m_wheelRemainder = 0;
};

class ReminderTimePickerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 260;
    ReminderTimePickerPanel(const QTime &start, QWidget *parent = nullptr);

    ReminderTimeWheel *hourWheel() const { return m_hours; }
    ReminderTimeWheel *minuteWheel() const { return m_minutes; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    void picked(const QTime &value);
    void cancelled();

private:
    ReminderTimeWheel *m_hours = nullptr;
    ReminderTimeWheel *m_minutes = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

// Opens the calendar; completes with the chosen value, none when dismissed.
QCoro::Task<std::optional<QDateTime>> frostedDatePicker(QWidget *context, QDate first, QDateTime initial, QDate last);
// Opens the wheels at `start`; completes with the chosen hour and minute, none when dismissed.
QCoro::Task<std::optional<QTime>> frostedTimePicker(QWidget *context, QTime start);

} // namespace zd
