#pragma once
// A small chip that names a reminder's recurrence and, when clicked, opens a panel under
// itself with the patterns, the weekdays of the custom pattern and the end of the
// recurrence. Every change is reported at once while the panel stays open. The panel opens,
// sits and closes as the time chip's does.
#include "views/reminders/chip_popover.h"
#include "utils/clock.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;
class QVBoxLayout;

namespace zd {


using RepeatChipChanged = std::function<void(std::optional<QString> pattern, std::optional<QString> recurringDays,
                                             std::optional<qint64> recurringEndMs)>;

// A weekday of the custom pattern: a small round toggle. A chosen day is filled with the
// primary container colour inside a primary rim, its label semi-bold; the look follows a
// change over 150 ms.
class RepeatWeekdayToggle : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kToggleMs = 150;
    RepeatWeekdayToggle(const QString &label, QWidget *parent = nullptr);
    // Shows the state; the first call sets the look at once.
    void setOn(bool on);
    // How far the look has gone from "not chosen" (0) to "chosen" (1).
    double onness() const { return m_onness; }
    QVariantAnimation *animation() const { return m_animation; }
    QColor fillColor() const;
    QColor rimColor() const;
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_set = false;
    double m_onness = 0;
    QVariantAnimation *m_animation = nullptr;
};

class RepeatPopoverContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    // The pattern keys of the eight lines, none first.
    static QList<std::optional<QString>> patterns();

    RepeatPopoverContent(std::optional<QString> pattern, std::optional<QString> recurringDays,
                         std::optional<qint64> recurringEndMs, const Clock *clock, RepeatChipChanged forward,
                         QWidget *parent = nullptr);

    std::optional<QString> pattern() const { return m_pattern; }
    QSet<int> customDays() const { return m_customDays; }
    std::optional<qint64> endMs() const { return m_endMs; }

    QPushButton *patternLine(int index) const { return m_lines.value(index); }
    // The line shown selected; -1 when none is.
    int selectedLine() const;
    RepeatWeekdayToggle *weekdayToggle(int weekday) const { return m_days.value(weekday - 1); }
    QWidget *weekdaySelector() const { return m_daySelector; }
    QWidget *endRow() const { return m_endRow; }
    QLabel *endText() const { return m_endText; }
    QPushButton *endButton() const { return m_endButton; }

    void selectPattern(const std::optional<QString> &pattern);
    void toggleDay(int weekday);
    void pickEndDate();

private:
    void refresh();
    void emitChange();

    const Clock *m_clock;
    RepeatChipChanged m_forward;
    std::optional<QString> m_pattern;
    QSet<int> m_customDays;
    std::optional<qint64> m_endMs;
    QList<QPushButton *> m_lines;
    QList<RepeatWeekdayToggle *> m_days;
    QWidget *m_daySelector = nullptr;
    QWidget *m_endRow = nullptr;
    QLabel *m_endText = nullptr;
    QPushButton *m_endButton = nullptr;
};

class RepeatChipPopover : public PopoverChip {
    Q_OBJECT
public:
    explicit RepeatChipPopover(QWidget *parent = nullptr);
    ~RepeatChipPopover() override;

    void setValues(std::optional<QString> pattern, std::optional<QString> recurringDays,
                   std::optional<qint64> recurringEndMs);
    void setOnChanged(RepeatChipChanged onChanged) { m_onChanged = std::move(onChanged); }
    void setChipEnabled(bool enabled) { m_enabled = enabled; }
    void setClock(const Clock *clock) { m_clock = clock ? clock : &Clock::system(); }

    std::optional<QString> pattern() const { return m_pattern; }
    std::optional<QString> recurringDays() const { return m_recurringDays; }
    std::optional<qint64> recurringEndMs() const { return m_recurringEndMs; }
    bool chipEnabled() const { return m_enabled; }

    QString getLabel() const;
    RepeatPopoverContent *content() const { return static_cast<RepeatPopoverContent *>(panelContent()); }

    QSize sizeHint() const override;

protected:
    bool canOpen() const override { return m_enabled; }
    QWidget *buildPanel(int &width) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_pattern;
    std::optional<QString> m_recurringDays;
    std::optional<qint64> m_recurringEndMs;
    RepeatChipChanged m_onChanged;
    bool m_enabled = true;
    const Clock *m_clock = &Clock::system();
};

} // namespace zd
