#pragma once
// The calendar in which a note gets another creation day: a month calendar on the note's
// paper, between 1 January 1970 and 1 January 2100, with Cancel and OK.
#include <QCalendarWidget>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QPushButton>
#include <QWidget>

#include <optional>

namespace zd {

class CreatedDatePicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 340;
    static QDate firstDay() { return QDate(1970, 1, 1); }
    static QDate lastDay() { return QDate(2100, 1, 1); }

    CreatedDatePicker(QDate initial, QColor paper, QWidget *parent = nullptr);

    QCalendarWidget *calendar() const { return m_calendar; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *okButton() const { return m_ok; }

signals:
    // The day chosen with OK, or none for Cancel.
    void finished(std::optional<QDate> day);

private:
    QCalendarWidget *m_calendar = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_ok = nullptr;
};

// Completes with the day chosen with OK; none after Cancel, a dismissal or once `context`
// is gone. Tapping a day only moves the selection.
QCoro::Task<std::optional<QDate>> showCreatedDateDialog(QWidget *context, QDate initial, QColor paper);

} // namespace zd
