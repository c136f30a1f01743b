/*
 * Shows a month calendar on a panel in the colour of the paper and hands the chosen day to a
 * caller that awaits it. The picker only emits finished and does not close anything itself.
 * showCreatedDateDialog listens for that signal, stores the answer in a shared slot and then pops
 * the route, which ends the wait. The slot therefore has to be filled before the pop.
 */
#include "views/dialogs/created_date_dialog.h"

#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"

#include <QHBoxLayout>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <memory>

namespace zd {

CreatedDatePicker::CreatedDatePicker(QDate initial, QColor paper, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("createdDatePicker"));
    setMaximumWidth(kMaxWidth);
    const QColor ink = getHighContrastInkColor(paper);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("createdDateCalendar"));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setDateRange(firstDay(), lastDay());
    // The initial day is brought into the range before it is selected: an invalid date becomes
    // today, 1 May 1950 becomes 1 January 1970 and 3 March 2150 becomes 1 January 2100.
    m_calendar->setSelectedDate(std::clamp(initial.isValid() ? initial : QDate::currentDate(), firstDay(), lastDay()));
    // Days in the ink on the paper; the selection the other way round.
    QPalette palette = m_calendar->palette();
    palette.setColor(QPalette::Base, paper);
    palette.setColor(QPalette::Window, paper);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Highlight, ink);
    palette.setColor(QPalette::HighlightedText, paper);
    m_calendar->setPalette(palette);
    QTextCharFormat days;
    days.setForeground(ink);
    // Saturday and Sunday need a format too, because QCalendarWidget draws them in red by default,
    // whatever the palette says.
    for (Qt::DayOfWeek day : {Qt::Monday, Qt::Tuesday, Qt::Wednesday, Qt::Thursday, Qt::Friday, Qt::Saturday, Qt::Sunday})
        m_calendar->setWeekdayTextFormat(day, days);
    column->addWidget(m_calendar);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(S::current().dialog_cancel(), this);
    m_cancel->setObjectName(QStringLiteral("createdDateCancel"));
    m_ok = new QPushButton(S::current().dialog_ok(), this);
    m_ok->setObjectName(QStringLiteral("createdDateOk"));
    m_ok->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] { emit finished(std::nullopt); });
    connect(m_ok, &QPushButton::clicked, this, [this] { emit finished(m_calendar->selectedDate()); });
}

QCoro::Task<std::optional<QDate>> showCreatedDateDialog(QWidget *context, QDate initial, QColor paper) {
    if (!context)
        co_return std::nullopt;
    // Owned by this coroutine and by the lambdas together, so the handler can write to it
    // whichever of them is released first.
    auto slot = std::make_shared<std::optional<QDate>>();
    DialogBuilder builder = [initial, paper, slot](QWidget *parent) -> QWidget * {
        auto *picker = new CreatedDatePicker(initial, paper);
        QObject::connect(picker, &CreatedDatePicker::finished, picker, [picker, slot](std::optional<QDate> day) {
            *slot = day;
            DialogRoute::pop(picker, QVariant(day.has_value()));
        });
        FrostedPanelOptions options;
        options.borderRadius = 16;
        auto *panel = FrostedPanel::level(FrostStyle::dialog, picker, getHighContrastInkColor(paper), paper, options, parent);
        panel->setMaximumWidth(CreatedDatePicker::kMaxWidth);
        return panel;
    };
    const std::optional<QVariant> closed = co_await showFixedDialog(context, std::move(builder));
    if (!closed)
        co_return std::nullopt;
    // Cancel closes the route with a value but leaves no day in the slot, so this return serves
    // both buttons.
    co_return *slot;
}

} // namespace zd
