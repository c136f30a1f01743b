/*
 * Draws a chip with a reminder's time and builds the panel that edits it. The panel works on one
 * m_dateTime and one all-day flag: quick buttons, typed fields, pickers and the checkbox all
 * change these two and end in emitChange(), which updates the panel and then calls the forward
 * callback. That callback, made in buildPanel(), stores the values in the chip before it tells the
 * chip's own listener. Both sides take the current time from the same Clock, and the end time only
 * travels through.
 */
#include "views/reminders/time_chip_popover.h"

#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "utils/date_display.h"
#include "views/reminders/chip_popover.h"
#include "views/reminders/reminder_pickers.h"
#include "views/reminders/reminder_time_text.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kTimeChipClock = 0xE8B5;  // schedule
constexpr char32_t kTimeChipSun = 0xE518;    // light_mode
constexpr char32_t kTimeChipCalendar = 0xE935; // calendar_today

// Used both by sizeHint() to measure and by paintEvent() to draw; if the two used different fonts
// the text would no longer match its space.
QFont timeChipFont(const QWidget *w) {
    QFont f = w->font();
    f.setPointSizeF(12);
    f.setWeight(QFont::Medium);
    return f;
}

// An icon drawn from the icon font, for a field's trailing action.
QIcon timeChipGlyphIcon(char32_t glyph, const QColor &colour) {
    QPixmap pixmap(36, 36);
    // A new pixmap has undefined contents, so it is cleared before the glyph is drawn. The colour
    // is fixed in the pixels and does not follow a later change of scheme.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(colour);
    p.setFont(MaterialIcons::font(28));
    p.drawText(pixmap.rect(), Qt::AlignCenter, MaterialIcons::text(glyph));
    return QIcon(pixmap);
}

} // namespace

void keepTypedCharacters(QLineEdit *field, const QString &extra) {
    // textEdited comes only from the user's edits, not from setText(), so the programmatic texts
    // of syncControllers() pass unfiltered and the correction below does not call this handler
    // again.
    QObject::connect(field, &QLineEdit::textEdited, field, [field, extra](const QString &text) {
        QString kept;
        int cursor = field->cursorPosition();
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            // The typed character is lowered before the lookup, so letters in `extra` must be
            // given in lower case: with ":apm" both "p" and "P" are kept, and in the case they
            // were typed. Only the ASCII digits count as digits.
            if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || extra.contains(c.toLower()))
                kept.append(c);
            else if (i < cursor)
                --cursor;
        }
        if (kept != text) {
            field->setText(kept);
            field->setCursorPosition(qBound(0, cursor, int(kept.size())));
        }
    });
}

// ------------------------------------------------------------------------------- panel

TimePopoverContent::TimePopoverContent(std::optional<qint64> startAtMs, std::optional<qint64> endAtMs, bool isAllDay,
                                       const Clock *clock, TimeChipChanged forward, QWidget *parent)
    : QWidget(parent), m_clock(clock ? clock : &Clock::system()), m_forward(std::move(forward)), m_endAtMs(endAtMs),
      m_isAllDay(isAllDay) {
    setObjectName(QStringLiteral("timePopoverContent"));
    // Without a start time the panel proposes one hour from now. This is only shown; the owner
    // hears of it with the first change, for example when all-day is switched on. now() reads
    // m_clock, which the initialiser list has set by this point.
    m_dateTime = startAtMs ? QDateTime::fromMSecsSinceEpoch(*startAtMs) : now().addSecs(3600);
    const ColorScheme scheme = brandScheme(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("timePopoverHeading"));
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    column->addWidget(m_heading);

    auto *quickRow = new QWidget(this);
    auto *flow = new FlowLayout(6, 6, quickRow);
    flow->setContentsMargins(0, 0, 0, 0);
    // The position in this list is the index given to applyQuick(), so the labels must stay in the
    // order of quickTimes().
    const QStringList labels = {S::current().rem_chip_one_hour(), S::current().rem_tonight(),
                                S::current().rem_tomorrow(), S::current().rem_chip_next_week()};
    for (int i = 0; i < labels.size(); ++i) {
        auto *b = new QPushButton(labels[i], quickRow);
        b->setObjectName(QStringLiteral("timePopoverQuick%1").arg(i));
        // Without focus of their own, the buttons leave the keyboard focus where it was when they
        // are clicked.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, i] { applyQuick(i); });
        flow->addWidget(b);
        m_quick << b;
    }
    column->addWidget(quickRow);

    auto *fields = new QHBoxLayout;
    fields->setSpacing(8);
    m_dateCtl = new QLineEdit(this);
    m_dateCtl->setObjectName(QStringLiteral("timePopoverDate"));
    keepTypedCharacters(m_dateCtl, QStringLiteral("/-"));
    QAction *dateMark = m_dateCtl->addAction(timeChipGlyphIcon(kTimeChipCalendar, scheme.onSurfaceVariant),
                                             QLineEdit::TrailingPosition);
    dateMark->setObjectName(QStringLiteral("timePopoverDatePick"));
    connect(dateMark, &QAction::triggered, this, &TimePopoverContent::pickDate);
    // Enter commits the text first and gives up the focus afterwards, whether the date was
    // accepted or refused.
    connect(m_dateCtl, &QLineEdit::returnPressed, this, [this] {
        commitDate();
        m_dateCtl->clearFocus();
    });
    m_timeCtl = new QLineEdit(this);
    m_timeCtl->setObjectName(QStringLiteral("timePopoverTime"));
    keepTypedCharacters(m_timeCtl, QStringLiteral(":apm"));
    QAction *timeMark = m_timeCtl->addAction(timeChipGlyphIcon(kTimeChipClock, scheme.onSurfaceVariant),
                                             QLineEdit::TrailingPosition);
    timeMark->setObjectName(QStringLiteral("timePopoverTimePick"));
    connect(timeMark, &QAction::triggered, this, &TimePopoverContent::pickTime);
    connect(m_timeCtl, &QLineEdit::returnPressed, this, [this] {
        commitTime();
        m_timeCtl->clearFocus();
    });
    fields->addWidget(m_dateCtl, 1);
    fields->addWidget(m_timeCtl, 1);
    column->addLayout(fields);

    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("timePopoverRefusal"));
    m_refusal->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(scheme.error)));
    m_refusal->setWordWrap(true);
    m_refusal->hide();
    column->addWidget(m_refusal);

    auto *allDayRow = new QHBoxLayout;
    m_allDayBox = new QCheckBox(this);
    m_allDayBox->setObjectName(QStringLiteral("timePopoverAllDay"));
    // Set before the connection below is made, so that filling in the initial state does not
    // report a change.
    m_allDayBox->setChecked(m_isAllDay);
    connect(m_allDayBox, &QCheckBox::toggled, this, [this](bool on) { setAllDay(on); });
    m_allDayLabel = new QLabel(S::current().rem_all_day(), this);
    m_allDayLabel->setObjectName(QStringLiteral("timePopoverAllDayLabel"));
    allDayRow->addWidget(m_allDayBox);
    allDayRow->addWidget(m_allDayLabel);
    allDayRow->addStretch(1);
    column->addLayout(allDayRow);
    // A click on the label toggles the switch as a click on the box does.
    m_allDayLabel->setCursor(Qt::PointingHandCursor);
    m_allDayLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_allDayLabel->setAttribute(Qt::WA_Hover);
    // The filter is a child of the checkbox it toggles and so lives as long as the box. Toggling
    // goes through the box's toggled signal, and from there takes the same way through setAllDay()
    // as a direct click. Other mouse buttons and events are passed on.
    class LabelClick : public QObject {
    public:
        explicit LabelClick(QCheckBox *box) : QObject(box), m_box(box) {}
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
                m_box->toggle();
                return true;
            }
            return false;
        }
        QCheckBox *m_box;
    };
    m_allDayLabel->installEventFilter(new LabelClick(m_allDayBox));

    // The fields and the heading are filled directly and not through emitChange(), so opening the
    // panel reports nothing.
    syncControllers();
    refresh();
}

QDateTime TimePopoverContent::now() const { return QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()); }

// The evening choice moves to the next day from 20:00 on: at 19:59 it is 21:00 today, at 20:00 it
// is 21:00 tomorrow. The morning choice is 09:00 of the following day at whatever hour it is asked
// for. The first entry keeps the seconds of `now`; the evening and morning entries are on the full
// hour.
QList<QDateTime> TimePopoverContent::quickTimes(const QDateTime &now) {
    const QDate today = now.date();
    const QDateTime tonight = now.time().hour() < 20 ? QDateTime(today, QTime(21, 0))
                                                     : QDateTime(today.addDays(1), QTime(21, 0));
    return {now.addSecs(3600), tonight, QDateTime(today.addDays(1), QTime(9, 0)), nextMonday(today)};
}

QString TimePopoverContent::fmtDate() const { return smartDateText(m_dateTime, now()); }
QString TimePopoverContent::fmtTime() const { return timeText(m_dateTime); }

void TimePopoverContent::syncControllers() {
    m_dateCtl->setText(fmtDate());
    m_timeCtl->setText(fmtTime());
}

// Brings the heading, the time field and the checkbox in line with the members. The date and time
// texts are left to syncControllers(), so switching all-day does not overwrite what is being
// typed.
void TimePopoverContent::refresh() {
    m_heading->setText(formatChipNaturalTime(m_dateTime.toMSecsSinceEpoch(), m_isAllDay, now()));
    m_timeCtl->setVisible(!m_isAllDay);
    if (m_allDayBox->isChecked() != m_isAllDay) {
        // The box may differ from the member after a quick choice has cleared all-day. Unblocked,
        // setChecked() would run setAllDay() and report the same change a second time.
        const QSignalBlocker block(m_allDayBox);
        m_allDayBox->setChecked(m_isAllDay);
    }
}

// The message stays until the next accepted change, since emitChange() is what hides it.
void TimePopoverContent::refuse(const QString &text) {
    m_refusal->setText(text);
    m_refusal->show();
}

// The last step of every accepted change. m_dateTime and m_isAllDay must be set before it is
// called. The panel is brought up to date first, so it already shows the new state when the
// callback runs.
void TimePopoverContent::emitChange() {
    m_refusal->hide();
    refresh();
    if (m_forward)
        m_forward(m_dateTime.toMSecsSinceEpoch(), m_endAtMs, m_isAllDay);
}

void TimePopoverContent::applyQuick(int index) {
    // Worked out at the click and not when the panel opened, so "one hour" counts from now even if
    // the panel has been open for a while.
    const QList<QDateTime> times = quickTimes(now());
    if (index < 0 || index >= times.size())
        return;
    m_dateTime = times[index];
    // A quick choice names a time of day, so it ends all-day and refresh() brings the time field
    // back.
    m_isAllDay = false;
    syncControllers();
    emitChange();
}

void TimePopoverContent::commitDate() {
    const std::optional<QDate> date = parseDate(m_dateCtl->text().trimmed(), now().date().year());
    if (!date) {
        // A refused text is replaced by the last accepted date; m_dateTime is untouched and
        // nothing is reported.
        m_dateCtl->setText(fmtDate());
        refuse(S::current().rem_date_refused());
        return;
    }
    // Only the date is taken over. Hour and minute stay and seconds are dropped: 14:35:20 becomes
    // 14:35:00 on the new day.
    m_dateTime = QDateTime(*date, QTime(m_dateTime.time().hour(), m_dateTime.time().minute()));
    syncControllers();
    emitChange();
}

void TimePopoverContent::commitTime() {
    const std::optional<QTime> time = parseTime(m_timeCtl->text().trimmed());
    if (!time) {
        m_timeCtl->setText(fmtTime());
        refuse(S::current().rem_time_refused());
        return;
    }
    m_dateTime = QDateTime(m_dateTime.date(), *time);
    syncControllers();
    emitChange();
}

// The time of day is kept in m_dateTime while all-day is on and is still part of the reported
// start, so switching all-day off again shows the earlier time.
void TimePopoverContent::setAllDay(bool allDay) {
    m_isAllDay = allDay;
    emitChange();
}

void TimePopoverContent::pickDate() {
    QPointer<TimePopoverContent> self(this);
    const QDate today = now().date();
    QCoro::Task<std::optional<QDateTime>> picking = frostedDatePicker(this, QDate(2020, 1, 1), m_dateTime, today.addDays(1825));
    // The lambda is a coroutine and has no captures on purpose of lifetime: captures would go with
    // the temporary lambda at the first suspension, while parameters are kept in the coroutine's
    // frame. The panel may be closed while the picker is open, hence the QPointer checked after
    // the wait. A cancelled picker changes nothing.
    [](QPointer<TimePopoverContent> self, QCoro::Task<std::optional<QDateTime>> picking) -> QCoro::Task<void> {
        const std::optional<QDateTime> picked = co_await std::move(picking);
        if (!self || !picked)
            co_return;
        // The time is read after the wait, so a change made to it in the meantime is kept.
        self->m_dateTime = QDateTime(picked->date(), QTime(self->m_dateTime.time().hour(), self->m_dateTime.time().minute()));
        self->syncControllers();
        self->emitChange();
    }(self, std::move(picking));
}

void TimePopoverContent::pickTime() {
    QPointer<TimePopoverContent> self(this);
    QCoro::Task<std::optional<QTime>> picking = frostedTimePicker(this, m_dateTime.time());
    // Passes its state as parameters for the same reason as pickDate(), and keeps the date while
    // taking hour and minute from the picker.
    [](QPointer<TimePopoverContent> self, QCoro::Task<std::optional<QTime>> picking) -> QCoro::Task<void> {
        const std::optional<QTime> picked = co_await std::move(picking);
        if (!self || !picked)
            co_return;
        self->m_dateTime = QDateTime(self->m_dateTime.date(), QTime(picked->hour(), picked->minute()));
        self->syncControllers();
        self->emitChange();
    }(self, std::move(picking));
}

// -------------------------------------------------------------------------------- chip

TimeChipPopover::TimeChipPopover(QWidget *parent) : PopoverChip(parent) {
    setObjectName(QStringLiteral("timeChip"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

TimeChipPopover::~TimeChipPopover() = default;

// Does not call m_onChanged, so an owner can set values from within its own handler without a
// loop. The text may have changed its width, so the layout is told as well as the painting.
void TimeChipPopover::setValues(std::optional<qint64> startAtMs, std::optional<qint64> endAtMs, bool isAllDay) {
    m_startAtMs = startAtMs;
    m_endAtMs = endAtMs;
    m_isAllDay = isAllDay;
    updateGeometry();
    update();
}

QString TimeChipPopover::text() const {
    if (!m_startAtMs)
        return S::current().rem_add_time();
    return formatChipNaturalTime(*m_startAtMs, m_isAllDay, QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()));
}

// An all-day reminder does not count as overdue, nor does one that starts at exactly the current
// millisecond.
bool TimeChipPopover::isOverdue() const { return m_startAtMs && !m_isAllDay && *m_startAtMs < m_clock->nowMs(); }

QWidget *TimeChipPopover::buildPanel(int &width) {
    // The panel holds this callback, so the chip is reached through a QPointer in case it is gone
    // when a change arrives.
    QPointer<TimeChipPopover> self(this);
    TimeChipChanged forward = [self](qint64 start, std::optional<qint64> end, bool allDay) {
        if (!self)
            return;
        self->setValues(start, end, allDay);
        if (self->m_onChanged)
            self->m_onChanged(start, end, allDay);
    };
    width = TimePopoverContent::kWidth;
    return new TimePopoverContent(m_startAtMs, m_endAtMs, m_isAllDay, m_clock, std::move(forward));
}

QSize TimeChipPopover::sizeHint() const {
    const QFontMetrics fm(timeChipFont(this));
    // The extra 40 cover the icon, the gap and the padding. For a text 100 wide the chip asks for
    // 140; paintEvent() starts the text at 28 and gives it the width less 32, so 108, which leaves
    // 8 to spare.
    return {fm.horizontalAdvance(text()) + 16 + 4 + 20, fm.height() + 10};
}

void TimeChipPopover::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = brandScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool overdue = isOverdue();
    QColor fg = overdue ? scheme.error : scheme.onSurfaceVariant;
    QColor bg;
    QColor frame;
    // Overdue is tested before the open state, so an overdue chip keeps its error colours while
    // its panel is open.
    if (overdue) {
        bg = colorWithOpacity(scheme.error, 0.08);
        frame = colorWithOpacity(scheme.error, 0.25);
    } else if (isPopoverOpen()) {
        bg = colorWithOpacity(scheme.primaryContainer, 0.5);
        frame = colorWithOpacity(scheme.primary, 0.3);
    } else {
        bg = scheme.surfaceContainer.value_or(scheme.surface);
        frame = colorWithOpacity(scheme.outline, 0.2);
    }
    // The half-pixel inset puts the one-pixel frame on whole pixels; on the bare rectangle it
    // would be smeared over two and cut at the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(frame, 1));
    p.setBrush(bg);
    p.drawRoundedRect(r, 8, 8);
    p.setPen(fg);
    p.setFont(MaterialIcons::font(14));
    p.drawText(QRectF(8, 0, 16, height()), Qt::AlignCenter, MaterialIcons::text(m_isAllDay ? kTimeChipSun : kTimeChipClock));
    p.setFont(timeChipFont(this));
    p.drawText(QRectF(28, 0, width() - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace zd
