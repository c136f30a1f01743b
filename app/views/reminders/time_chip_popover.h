#pragma once
// A small chip that shows a reminder's time in natural words and, when clicked, opens a
// panel under itself in which the time is changed: four quick choices, a typed date, a typed
// time, the date and time pickers and an all-day switch. Every change is reported at once
// while the panel stays open; there is no OK button. The end time is never shown and is
// handed back unchanged.
#include "views/reminders/chip_popover.h"
#include "utils/clock.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {


using TimeChipChanged = std::function<void(qint64 startAtMs, std::optional<qint64> endAtMs, bool isAllDay)>;

// The panel: edits a local date and time and the all-day flag, reporting each change.
class TimePopoverContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    TimePopoverContent(std::optional<qint64> startAtMs, std::optional<qint64> endAtMs, bool isAllDay, const Clock *clock,
                       TimeChipChanged forward, QWidget *parent = nullptr);

    QDateTime dateTime() const { return m_dateTime; }
    bool isAllDay() const { return m_isAllDay; }

    QLabel *heading() const { return m_heading; }
    QPushButton *quickButton(int index) const { return m_quick.value(index); }
    QLineEdit *dateField() const { return m_dateCtl; }
    QLineEdit *timeField() const { return m_timeCtl; }
    QCheckBox *allDayBox() const { return m_allDayBox; }
    QLabel *allDayLabel() const { return m_allDayLabel; }
    // The line that says a typed value was refused; hidden otherwise.
    QLabel *refusal() const { return m_refusal; }

    // The four quick times at the moment `now`: 1h, Tonight, Tomorrow, +1W.
    static QList<QDateTime> quickTimes(const QDateTime &now);

    void applyQuick(int index);
    void commitDate();
    void commitTime();
    void setAllDay(bool allDay);
    void pickDate();
    void pickTime();

    QString fmtDate() const;
    QString fmtTime() const;

private:
    QDateTime now() const;
    void syncControllers();
    void refresh();
    void refuse(const QString &text);
    void emitChange();

    const Clock *m_clock;
    TimeChipChanged m_forward;
    std::optional<qint64> m_endAtMs;
    QDateTime m_dateTime;
    bool m_isAllDay = false;
    QLabel *m_heading = nullptr;
    QList<QPushButton *> m_quick;
    QLineEdit *m_dateCtl = nullptr;
    QLineEdit *m_timeCtl = nullptr;
    QCheckBox *m_allDayBox = nullptr;
    QLabel *m_allDayLabel = nullptr;
    QLabel *m_refusal = nullptr;
};

class TimeChipPopover : public PopoverChip {
    Q_OBJECT
public:
    explicit TimeChipPopover(QWidget *parent = nullptr);
    ~TimeChipPopover() override;

    // What the chip shows; a change from the panel updates these before `onChanged` runs.
    void setValues(std::optional<qint64> startAtMs, std::optional<qint64> endAtMs, bool isAllDay);
    void setOnChanged(TimeChipChanged onChanged) { m_onChanged = std::move(onChanged); }
    void setClock(const Clock *clock) { m_clock = clock ? clock : &Clock::system(); }

    std::optional<qint64> startAtMs() const { return m_startAtMs; }
    std::optional<qint64> endAtMs() const { return m_endAtMs; }
    bool isAllDay() const { return m_isAllDay; }

    QString text() const;
    bool isOverdue() const;
    TimePopoverContent *content() const { return static_cast<TimePopoverContent *>(panelContent()); }

    QSize sizeHint() const override;

protected:
    QWidget *buildPanel(int &width) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<qint64> m_startAtMs;
    std::optional<qint64> m_endAtMs;
    bool m_isAllDay = false;
    TimeChipChanged m_onChanged;
    const Clock *m_clock = &Clock::system();
};

// Keeps only the characters a typed field accepts (digits and `extra`, letters any case).
void keepTypedCharacters(QLineEdit *field, const QString &extra);

} // namespace zd
