#include "views/reminders/reminder_pickers.h"

#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

PickerDayRange widenedDayRange(const QDate &first, const QDate &initial, const QDate &last) {
    PickerDayRange range{first, last};
    if (initial.isValid()) {
        if (initial < range.first)
            range.first = initial;
        if (initial > range.last)
            range.last = initial;
    }
    return range;
}

namespace {

QHBoxLayout *remPickerButtons(QWidget *parent, QPushButton *&cancel, QPushButton *&ok) {
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    cancel = new QPushButton(S::current().rem_cancel(), parent);
    cancel->setObjectName(QStringLiteral("reminderPickerCancel"));
    cancel->setFlat(true);
    ok = new QPushButton(S::current().rem_ok(), parent);
    ok->setObjectName(QStringLiteral("reminderPickerOk"));
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    return row;
}

QWidget *remFrosted(QWidget *content, QWidget *parent, int maxWidth, const QMarginsF &padding) {
    const ColorScheme scheme = brandScheme(parent);
    FrostedPanelOptions options;
    options.borderRadius = 16;
    options.padding = padding;
    auto *panel = FrostedPanel::level(FrostStyle::dialog, content, scheme.onSurface, scheme.surface, options, parent);
    panel->setMaximumWidth(maxWidth);
    return panel;
}

} // namespace

ReminderDatePickerPanel::ReminderDatePickerPanel(const QDate &first, const QDateTime &initial, const QDate &last,
                                                 QWidget *parent)
    : QWidget(parent), m_pending(initial) {
    setObjectName(QStringLiteral("reminderDatePicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("reminderDatePickerCalendar"));
    m_calendar->setAttribute(Qt::WA_TranslucentBackground);
    m_calendar->setAutoFillBackground(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    const PickerDayRange range = widenedDayRange(first, initial.date(), last);
    m_calendar->setDateRange(range.first, range.last);
    m_calendar->setSelectedDate(initial.date());
    column->addWidget(m_calendar);
    // Every day the user moves to or clicks becomes the pending value.
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] {
        m_pending = QDateTime(m_calendar->selectedDate(), QTime(0, 0));
    });
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate day) { m_pending = QDateTime(day, QTime(0, 0)); });
    column->addLayout(remPickerButtons(this, m_cancel, m_ok));
    connect(m_cancel, &QPushButton::clicked, this, &ReminderDatePickerPanel::cancelled);
    connect(m_ok, &QPushButton::clicked, this, [this] { emit picked(m_pending); });
}

ReminderTimeWheel::ReminderTimeWheel(int maximum, int value, QWidget *parent) : QSpinBox(parent) {
    setRange(0, maximum);
    setWrapping(false);
    setValue(value);
    setFixedWidth(60);
    setAlignment(Qt::AlignCenter);
}

QString ReminderTimeWheel::textFromValue(int value) const { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

ReminderTimePickerPanel::ReminderTimePickerPanel(const QTime &start, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reminderTimePicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *wheels = new QHBoxLayout;
    wheels->addStretch(1);
    m_hours = new ReminderTimeWheel(23, start.isValid() ? start.hour() : 0, this);
    m_hours->setObjectName(QStringLiteral("reminderTimePickerHours"));
    m_minutes = new ReminderTimeWheel(59, start.isValid() ? start.minute() : 0, this);
    m_minutes->setObjectName(QStringLiteral("reminderTimePickerMinutes"));
    wheels->addWidget(m_hours);
    auto *colon = new QLabel(QStringLiteral(":"), this);
    wheels->addWidget(colon);
    wheels->addWidget(m_minutes);
    wheels->addStretch(1);
    column->addLayout(wheels);
    column->addLayout(remPickerButtons(this, m_cancel, m_ok));
    connect(m_cancel, &QPushButton::clicked, this, &ReminderTimePickerPanel::cancelled);
    connect(m_ok, &QPushButton::clicked, this,
            [this] { emit picked(QTime(m_hours->value(), m_minutes->value())); });
}

QCoro::Task<std::optional<QDateTime>> frostedDatePicker(QWidget *context, QDate first, QDateTime initial, QDate last) {
    DialogBuilder builder = [first, initial, last](QWidget *parent) -> QWidget * {
        auto *picker = new ReminderDatePickerPanel(first, initial, last);
        QObject::connect(picker, &ReminderDatePickerPanel::picked, picker,
                         [picker](const QDateTime &value) { DialogRoute::pop(picker, QVariant(value)); });
        QObject::connect(picker, &ReminderDatePickerPanel::cancelled, picker, [picker] { DialogRoute::pop(picker); });
        return remFrosted(picker, parent, ReminderDatePickerPanel::kMaxWidth, QMarginsF(8, 8, 8, 8));
    };
    std::optional<QVariant> value = co_await showFixedDialog(context, std::move(builder));
    if (!value || !value->canConvert<QDateTime>())
        co_return std::nullopt;
    co_return value->toDateTime();
}

QCoro::Task<std::optional<QTime>> frostedTimePicker(QWidget *context, QTime start) {
    DialogBuilder builder = [start](QWidget *parent) -> QWidget * {
        auto *picker = new ReminderTimePickerPanel(start);
        QObject::connect(picker, &ReminderTimePickerPanel::picked, picker,
                         [picker](const QTime &value) { DialogRoute::pop(picker, QVariant(value)); });
        QObject::connect(picker, &ReminderTimePickerPanel::cancelled, picker, [picker] { DialogRoute::pop(picker); });
        return remFrosted(picker, parent, ReminderTimePickerPanel::kMaxWidth, QMarginsF(20, 18, 20, 12));
    };
    std::optional<QVariant> value = co_await showFixedDialog(context, std::move(builder));
    if (!value || !value->canConvert<QTime>())
        co_return std::nullopt;
    co_return value->toTime();
}

} // namespace zd
