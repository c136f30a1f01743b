/*
 * Lets the user pick a day from a calendar or a time from two scrolling number wheels, each in a
 * frosted dialog awaited as a coroutine. The panels hold the choice until OK and report it by
 * signal; the coroutines at the end turn that signal into the dialog's result, and a cancel into
 * an empty optional. A wheel keeps a committed value apart from a drag offset in pixels: dragging
 * only shifts the painting, and the release rounds the offset to whole rows. Changes of a wheel's
 * value after construction go through setValue, which clamps them and signals real changes only.
 */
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
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zd {

// Stretches the range just enough to contain the initial day, since the calendar cannot select a
// day outside its range. With first on 10 May and initial on 3 May, the range starts on 3 May. An
// invalid initial day leaves the range as given.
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

// Hands the two buttons back through the reference arguments so the calling panel can connect
// them. The row itself has no parent until the caller adds it to a layout.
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
    // Selected after the range is set and before the signals are connected, so this first
    // selection does not overwrite m_pending. OK on an untouched calendar therefore returns the
    // initial value with its time of day.
    m_calendar->setSelectedDate(initial.date());
    column->addWidget(m_calendar);
    // Every day the user moves to or clicks becomes the pending value.
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] {
        // A chosen day carries midnight; the initial time of day is dropped here.
        m_pending = QDateTime(m_calendar->selectedDate(), QTime(0, 0));
    });
    // A click on the day already selected does not change the selection, so it needs this second
    // signal to become the pending value.
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate day) { m_pending = QDateTime(day, QTime(0, 0)); });
    column->addLayout(remPickerButtons(this, m_cancel, m_ok));
    connect(m_cancel, &QPushButton::clicked, this, &ReminderDatePickerPanel::cancelled);
    connect(m_ok, &QPushButton::clicked, this, [this] { emit picked(m_pending); });
}

// A negative maximum becomes 0, which keeps the clamp's bounds in order and leaves a wheel with
// the single value 0.
ReminderTimeWheel::ReminderTimeWheel(int maximum, int value, QWidget *parent)
    : QWidget(parent), m_maximum(std::max(0, maximum)), m_value(std::clamp(value, 0, std::max(0, maximum))) {
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::OpenHandCursor);
}

// An unchanged value returns early, with neither a repaint nor a signal. The wheel stops at its
// ends and does not wrap: on a maximum of 23, asking for 25 gives 23.
void ReminderTimeWheel::setValue(int value) {
    const int next = std::clamp(value, 0, m_maximum);
    if (next == m_value)
        return;
    m_value = next;
    update();
    emit valueChanged(m_value);
}

QString ReminderTimeWheel::text() const { return QStringLiteral("%1").arg(m_value, 2, 10, QLatin1Char('0')); }

// A positive offset means an upward drag towards larger values. With value 5 and maximum 23 the
// offset may run from 5 rows down to 18 rows up, so neither end can be pulled past the middle.
double ReminderTimeWheel::clampedDrag(double offset) const {
    return std::clamp(offset, double(-m_value * kRowHeight), double((m_maximum - m_value) * kRowHeight));
}

void ReminderTimeWheel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    const double centre = height() / 2.0;
    // The painted window of seven candidate rows follows the drag. At an offset of 1.5 rows the
    // shift is 1 and k runs from -2 to 4; the rows k = 1 and k = 2 then lie half a row above and
    // below the centre.
    const int shift = int(std::floor(m_dragOffset / kRowHeight));
    for (int k = shift - 3; k <= shift + 3; ++k) {
        const int v = m_value + k;
        if (v < 0 || v > m_maximum)
            continue;
        const double y = centre + k * kRowHeight - m_dragOffset;
        // Distance is measured in rows and drives the fading and shrinking: the middle row is
        // opaque at 20 pixels, the next has alpha 0.62 at 18, and the one after 0.24 at 15.
        const double distance = std::abs(y - centre) / kRowHeight;
        if (distance > 2.2)
            continue;
        QColor c = ink;
        c.setAlphaF(std::max(0.15, 1.0 - 0.38 * distance));
        QFont f = font();
        f.setPixelSize(int(std::round(20 - 2.5 * std::min(distance, 2.0))));
        f.setWeight(distance < 0.5 ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(0, y - kRowHeight / 2.0, width(), kRowHeight), Qt::AlignCenter,
                   QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')));
    }
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.5);
        p.setPen(QPen(ring, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1, centre - kRowHeight / 2.0, width() - 2, kRowHeight), 8, 8);
    }
}

void ReminderTimeWheel::wheelEvent(QWheelEvent *event) {
    // Fine-grained devices send less than 120 per event, so the rest is carried over. Three events
    // of 50 add up to 150: one row is taken and 30 remains. A positive delta lowers the value, as
    // smaller numbers lie above.
    m_wheelRemainder += event->angleDelta().y();
    const int rows = m_wheelRemainder / 120;
    if (rows != 0) {
        m_wheelRemainder -= rows * 120;
        setValue(m_value - rows);
    }
    event->accept();
}

void ReminderTimeWheel::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    m_dragging = true;
    m_pressY = event->position().y();
    m_dragOffset = 0;
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void ReminderTimeWheel::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    // Only the offset changes while dragging; m_value stays put and valueChanged waits for the
    // release.
    m_dragOffset = clampedDrag(m_pressY - event->position().y());
    update();
    event->accept();
}

void ReminderTimeWheel::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_dragging || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    // The final offset is rounded to the nearest row: from value 10, an upward drag of 1.6 rows
    // gives 12.
    const double offset = clampedDrag(m_pressY - event->position().y());
    int rows = int(std::lround(offset / kRowHeight));
    // A click without a drag on a row above or below the middle one chooses that row.
    if (std::abs(offset) < 3) {
        const double fromCentre = event->position().y() - height() / 2.0;
        rows = int(std::lround(fromCentre / kRowHeight));
    }
    m_dragOffset = 0;
    setValue(m_value + rows);
    // Needed even though setValue repaints: a drag of 0.3 rows rounds to no change, setValue
    // returns early, and the digits would stay shifted.
    update();
    event->accept();
}

void ReminderTimeWheel::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Up: setValue(m_value - 1); break;
    case Qt::Key_Down: setValue(m_value + 1); break;
    case Qt::Key_PageUp: setValue(m_value - 5); break;
    case Qt::Key_PageDown: setValue(m_value + 5); break;
    case Qt::Key_Home: setValue(0); break;
    case Qt::Key_End: setValue(m_maximum); break;
    // Other keys go to the base class without being accepted here, so a parent widget can still
    // handle them.
    default: return QWidget::keyPressEvent(event);
    }
    event->accept();
}

namespace {

// The band behind the middle row of the wheels: 38 high, rounded, the text colour at 6 %.
class ReminderWheelBand : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor band = palette().color(QPalette::WindowText);
        band.setAlphaF(0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(band);
        const double h = ReminderTimeWheel::kRowHeight;
        p.drawRoundedRect(QRectF(0, (height() - h) / 2.0, width(), h), 8, 8);
    }
};

} // namespace

ReminderTimePickerPanel::ReminderTimePickerPanel(const QTime &start, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reminderTimePicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *band = new ReminderWheelBand(this);
    // The layout belongs to the band, so adding the wheels makes them its children. They are
    // painted over it, and their translucent background lets it show through.
    auto *wheels = new QHBoxLayout(band);
    wheels->setContentsMargins(8, 0, 8, 0);
    wheels->addStretch(1);
    // An invalid start opens both wheels at 00:00.
    m_hours = new ReminderTimeWheel(23, start.isValid() ? start.hour() : 0, this);
    m_hours->setObjectName(QStringLiteral("reminderTimePickerHours"));
    m_minutes = new ReminderTimeWheel(59, start.isValid() ? start.minute() : 0, this);
    m_minutes->setObjectName(QStringLiteral("reminderTimePickerMinutes"));
    wheels->addWidget(m_hours);
    auto *colon = new QLabel(QStringLiteral(":"), band);
    wheels->addWidget(colon);
    wheels->addWidget(m_minutes);
    wheels->addStretch(1);
    column->addWidget(band);
    column->addLayout(remPickerButtons(this, m_cancel, m_ok));
    connect(m_cancel, &QPushButton::clicked, this, &ReminderTimePickerPanel::cancelled);
    // The wheels are read only now, and seconds are not kept: a start of 14:35:20 confirmed
    // untouched gives 14:35:00.
    connect(m_ok, &QPushButton::clicked, this,
            [this] { emit picked(QTime(m_hours->value(), m_minutes->value())); });
}

QCoro::Task<std::optional<QDateTime>> frostedDatePicker(QWidget *context, QDate first, QDateTime initial, QDate last) {
    // The builder captures its dates by value, so it does not depend on this coroutine's
    // parameters when it runs.
    DialogBuilder builder = [first, initial, last](QWidget *parent) -> QWidget * {
        auto *picker = new ReminderDatePickerPanel(first, initial, last);
        QObject::connect(picker, &ReminderDatePickerPanel::picked, picker,
                         [picker](const QDateTime &value) { DialogRoute::pop(picker, QVariant(value)); });
        QObject::connect(picker, &ReminderDatePickerPanel::cancelled, picker, [picker] { DialogRoute::pop(picker); });
        return remFrosted(picker, parent, ReminderDatePickerPanel::kMaxWidth, QMarginsF(8, 8, 8, 8));
    };
    std::optional<QVariant> value = co_await showFixedDialog(context, std::move(builder));
    // Cancel pops without a value, so both a missing result and one that is not a date and time
    // end as none.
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
    // Same rule as for the date: whatever does not convert to a time counts as no choice.
    if (!value || !value->canConvert<QTime>())
        co_return std::nullopt;
    co_return value->toTime();
}

} // namespace zd
