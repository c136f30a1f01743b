/*
 * Builds the due date form, shows it in a movable frosted dialog and hands the choice back through
 * a coroutine. The form keeps date, time and lead as three separate values that its controls write
 * to, and confirm() joins them only at the end. Every button that ends the dialog emits
 * finished(); the handler in show() stores the result in a shared slot and then pops the route,
 * which lets the waiting coroutine return the slot. Cancel and the close button send no result,
 * while Clear sends a result with its flag set.
 */
#include "views/reminders/due_date_picker_dialog.h"

#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/flow_layout.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/overlay_layer.h"
#include "utils/date_display.h"
#include "views/reminders/reminder_pickers.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace zd {

namespace {

// A glyph of the icon font drawn into an icon; none when the font is missing.
QIcon dueDateGlyphIcon(char32_t glyph, int size, const QColor &color) {
    if (!MaterialIcons::available())
        return {};
    // The pixmap holds twice the pixels but the painter still works in logical units: a size of 18
    // gives 36 x 36 pixels and a drawing area of 18 x 18, which stays sharp on dense screens.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(MaterialIcons::font(size));
    p.setPen(color);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, MaterialIcons::text(glyph));
    return QIcon(pixmap);
}

} // namespace

DueDateResult DueDateResult::cleared(const QDateTime &now) { return DueDateResult{now, std::nullopt, true}; }

DueDatePickerDialogState::DueDatePickerDialogState(std::optional<QDateTime> initialDueDate,
                                                   std::optional<int> initialLeadMinutes, const Clock *clock,
                                                   QWidget *parent)
    : QWidget(parent), m_clock(clock ? clock : &Clock::system()) {
    setObjectName(QStringLiteral("dueDatePickerDialog"));
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs());
    // Without a due date the form starts one hour ahead. Seconds are dropped below, so opening it
    // at 14:37:52 offers 15:37, and at 23:30 it offers 00:30 on the next day.
    const QDateTime start = initialDueDate ? *initialDueDate : now.addSecs(3600);
    m_selectedDate = start.date();
    m_selectedTime = QTime(start.time().hour(), start.time().minute());
    // A missing lead starts as 60 minutes, so m_lead is none only after the user has picked the
    // first option.
    m_lead = initialLeadMinutes ? initialLeadMinutes : std::optional<int>(60);
    // The order matters: an index in the lead box is used directly as an index into this list.
    // Labels are functions, so the text is looked up in the current language when it is asked for.
    m_options = {
        {std::nullopt, [] { return S::current().rem_lead_none(); }},
        {5, [] { return S::current().rem_lead_5(); }},
        {15, [] { return S::current().rem_lead_15(); }},
        {30, [] { return S::current().rem_lead_30(); }},
        {60, [] { return S::current().rem_lead_60(); }},
        {120, [] { return S::current().rem_lead_120(); }},
        {1440, [] { return S::current().rem_lead_1440(); }},
    };
    const ColorScheme s = brandScheme(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(MaterialIcons::text(0xE935), this);
    icon->setFont(MaterialIcons::font(20));
    auto *title = new QLabel(S::current().rem_set_due_date(), this);
    title->setObjectName(QStringLiteral("dueDateTitle"));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    m_close = new QPushButton(MaterialIcons::text(0xE5CD), this);
    m_close->setObjectName(QStringLiteral("dueDateClose"));
    m_close->setFont(MaterialIcons::font(18));
    m_close->setFlat(true);
    m_close->setFixedSize(28, 28);
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(m_close);
    column->addLayout(header);

    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("dueDateCalendar"));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    const PickerDayRange range = widenedDayRange(now.date().addDays(-365), m_selectedDate, now.date().addDays(1825));
    // The range has to be set before the selected date, because QCalendarWidget limits a selection
    // to its range. The connection comes last, so this setup does not write back into
    // m_selectedDate.
    m_calendar->setDateRange(range.first, range.last);
    m_calendar->setSelectedDate(m_selectedDate);
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] { m_selectedDate = m_calendar->selectedDate(); });
    column->addWidget(m_calendar);

    auto *timeRow = new QHBoxLayout;
    timeRow->addWidget(new QLabel(S::current().rem_time(), this), 1);
    m_timeButton = new QPushButton(this);
    m_timeButton->setObjectName(QStringLiteral("dueDateTime"));
    QFont figures = m_timeButton->font();
    figures.setWeight(QFont::DemiBold);
    m_timeButton->setFont(figures);
    m_timeButton->setStyleSheet(QStringLiteral("QPushButton{border-radius:14px;padding:4px 12px;border:1px solid %1}")
                                    .arg(cssColor(colorWithOpacity(s.outline, 0.4))));
    connect(m_timeButton, &QPushButton::clicked, this, &DueDatePickerDialogState::pickTime);
    timeRow->addWidget(m_timeButton);
    column->addLayout(timeRow);

    auto *leadRow = new QHBoxLayout;
    auto *leadLabel = new QLabel(S::current().rem_reminder(), this);
    // With its width hint ignored, a long translation cannot force the dialog to grow wider.
    leadLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    leadRow->addWidget(leadLabel, 1);
    m_leadBox = new QComboBox(this);
    m_leadBox->setObjectName(QStringLiteral("dueDateLead"));
    for (const ReminderOption &option : m_options)
        m_leadBox->addItem(option.label());
    // A lead that is not in the list leaves the box without a selection. With 45, for example, no
    // entry matches and the index stays -1, but m_lead still holds 45 and confirm() returns it
    // unless the user picks an entry.
    int current = -1;
    for (int i = 0; i < m_options.size(); ++i)
        if (m_options[i].minutes == m_lead)
            current = i;
    m_leadBox->setCurrentIndex(current);
    // The activated signal comes from user choices only, so the setCurrentIndex() call above could
    // not alter m_lead even if it came later.
    connect(m_leadBox, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_options.size())
            m_lead = m_options[index].minutes;
    });
    leadRow->addWidget(m_leadBox);
    column->addLayout(leadRow);

    // The buttons stand at the right, 8 apart, and wrap into more lines (each at the right)
    // when the dialog is too narrow for one.
    m_buttonRow = new QWidget(this);
    m_buttonRow->setObjectName(QStringLiteral("dueDateButtons"));
    FlowLayout::Style flow;
    flow.itemGap = 8;
    flow.lineGap = 8;
    flow.lineAlignment = Qt::AlignRight;
    flow.centreInLine = true;
    flow.skipHidden = true;
    flow.holdHostHeight = true;
    auto *buttons = new FlowLayout(flow, m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_clear = new QPushButton(S::current().rem_clear(), m_buttonRow);
    m_clear->setObjectName(QStringLiteral("dueDateClear"));
    m_clear->setIcon(dueDateGlyphIcon(0xE872, 18, s.error)); // delete
    m_clear->setFlat(true);
    m_clear->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(s.error)));
    // There is nothing to clear without an initial due date, and skipHidden keeps the hidden
    // button from taking up room in the row.
    m_clear->setVisible(initialDueDate.has_value());
    m_cancel = new QPushButton(S::current().rem_cancel(), m_buttonRow);
    m_cancel->setObjectName(QStringLiteral("dueDateCancel"));
    m_cancel->setFlat(true);
    m_confirm = new QPushButton(S::current().rem_confirm(), m_buttonRow);
    m_confirm->setObjectName(QStringLiteral("dueDateConfirm"));
    m_confirm->setDefault(true);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addWidget(m_buttonRow);

    connect(m_close, &QPushButton::clicked, this, [this] { emit finished(std::nullopt); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { emit finished(std::nullopt); });
    connect(m_clear, &QPushButton::clicked, this,
            [this] { emit finished(DueDateResult::cleared(QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()))); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { emit finished(confirm()); });
    refresh();
}

QDateTime DueDatePickerDialogState::combinedDateTime() const {
    // Rebuilt from hour and minute, so seconds in a time returned by the picker never reach the
    // due date.
    return QDateTime(m_selectedDate, QTime(m_selectedTime.hour(), m_selectedTime.minute()));
}

void DueDatePickerDialogState::refresh() {
    // timeText() takes a full date and time, so a fixed day carries the time here and the selected
    // date has no influence on the button.
    m_timeButton->setText(timeText(QDateTime(QDate(2000, 1, 1), m_selectedTime)) + QStringLiteral("  \u25BE"));
}

void DueDatePickerDialogState::pickTime() {
    QPointer<DueDatePickerDialogState> self(this);
    QCoro::Task<std::optional<QTime>> picking = frostedTimePicker(this, m_selectedTime);
    // The lambda captures nothing and takes its values as parameters, because parameters are moved
    // into the coroutine frame while captures would vanish with the temporary lambda at the first
    // suspension. The task it returns may be dropped: a QCoro coroutine starts at once and carries
    // on without it.
    [](QPointer<DueDatePickerDialogState> self, QCoro::Task<std::optional<QTime>> picking) -> QCoro::Task<void> {
        const std::optional<QTime> picked = co_await std::move(picking);
        // The form may have been destroyed while the time picker was open, so it is checked before
        // use. A cancelled picker leaves the old time as it was.
        if (!self || !picked)
            co_return;
        self->m_selectedTime = *picked;
        self->refresh();
    }(self, std::move(picking));
}

DueDateResult DueDatePickerDialogState::confirm() const { return DueDateResult{combinedDateTime(), m_lead, false}; }

QCoro::Task<std::optional<DueDateResult>> DueDatePickerDialog::show(QWidget *context, std::optional<QDateTime> initialDueDate,
                                                                    std::optional<int> initialLeadMinutes, const Clock *clock) {
    // The route's own result carries just a yes or no, so the actual choice travels through this
    // slot, shared by the finished handler and the waiting coroutine.
    auto slot = std::make_shared<std::optional<DueDateResult>>();
    DialogBuilder builder = [initialDueDate, initialLeadMinutes, clock, slot](QWidget *parent) -> QWidget * {
        auto *state = new DueDatePickerDialogState(initialDueDate, initialLeadMinutes, clock);
        QObject::connect(state, &DueDatePickerDialogState::finished, state, [state, slot](std::optional<DueDateResult> result) {
            *slot = std::move(result);
            // The slot must be filled before the pop, since closing the route is what lets the
            // coroutine go on and read it.
            DialogRoute::pop(state, QVariant(slot->has_value()));
        });
        const ColorScheme scheme = brandScheme(parent);
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(state);
        // The frosted panel shows through, rounded corners included.
        scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
        scroll->viewport()->setAutoFillBackground(false);
        // This has to follow setWidget(), which switches the widget's background fill on and would
        // otherwise cover the frosted panel.
        state->setAutoFillBackground(false);
        QWidget *overlay = overlayFor(parent);
        // The form gets its full height as long as it fits and scrolls otherwise. For a height
        // hint of 520, an overlay 700 high gives a minimum of 524 and a maximum of 652, while one
        // 400 high gives 352 for both.
        const int height = overlay ? overlay->height() - 48 : 600;
        scroll->setMinimumHeight(std::min(state->sizeHint().height() + 4, height));
        scroll->setMaximumHeight(height);
        FrostedPanelOptions options;
        options.borderRadius = 16;
        options.padding = QMarginsF(6, 6, 6, 6);
        auto *panel = FrostedPanel::level(FrostStyle::dialog, scroll, scheme.onSurface, scheme.surface, options, parent);
        panel->setMaximumWidth(DueDatePickerDialogState::kMaxWidth);
        return panel;
    };
    std::optional<QVariant> closed = co_await showMovableDialog(context, std::move(builder));
    // No value means the dialog went away without a result from the route. After Cancel there is a
    // value, but the slot holds none, so the caller gets the same answer in both cases.
    if (!closed)
        co_return std::nullopt;
    co_return *slot;
}

} // namespace zd
