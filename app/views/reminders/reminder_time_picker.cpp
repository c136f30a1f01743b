/*
 * Edits one reminder time and its repeat rule, held as plain state (`m_selected`, `m_isAllDay`,
 * `m_pattern`, `m_customDays`, `m_endMs`) apart from the widgets that show it. Pills, links, typed
 * fields and switches change that state first, and `rebuild` then redraws from it. The text of the
 * two typed fields is the exception: `rebuild` leaves it alone, and `syncControllers`, `accept` or
 * a refused commit writes it, so half-typed input survives a redraw. Typed text enters the state
 * when a field loses focus, on Enter, or through `commitPendingInput`, which must run before the
 * owner reads the result. The calendar and the wheels answer later through coroutines that first
 * check that the picker still exists.
 */
#include "views/reminders/reminder_time_picker.h"

#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "utils/date_display.h"
#include "views/reminders/reminder_pickers.h"
#include "views/reminders/reminder_time_text.h"
#include "views/reminders/size_reveal.h"
#include "views/reminders/time_chip_popover.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kPickerCalendar = 0xE935; // calendar_today
constexpr char32_t kPickerClock = 0xE8B5;    // schedule
constexpr char32_t kPickerEvent = 0xE878;    // event

constexpr int kDetailsRevealMs = 200;

// A prefix test, so a locale name such as zh_TW counts as well as plain zh.
bool pickerChinese() { return S::current().localeName.startsWith(QLatin1String("zh")); }

QIcon pickerGlyphIcon(char32_t glyph, const QColor &colour) {
    QPixmap pixmap(36, 36);
    // A new pixmap has undefined contents, so it must be cleared before the glyph is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(colour);
    p.setFont(MaterialIcons::font(28));
    p.drawText(pixmap.rect(), Qt::AlignCenter, MaterialIcons::text(glyph));
    return QIcon(pixmap);
}

// Border and padding are the same in both states; only the fill, the text colour and the weight
// follow `selected`.
QString pickerPillStyle(const ColorScheme &s, bool selected) {
    return QStringLiteral("QPushButton{border-radius:14px;padding:4px 12px;border:1px solid %1;background:%2;color:%3;%4}")
        .arg(cssColor(colorWithOpacity(s.outline, 0.3)), cssColor(selected ? s.primaryContainer : QColor(Qt::transparent)),
             cssColor(selected ? s.onPrimaryContainer : s.onSurface),
             selected ? QStringLiteral("font-weight:600") : QStringLiteral("font-weight:400"));
}

// No value means no repeat. The lunar pattern gets its label here, and the other values go to the
// shared `repeatPatternLabel`.
QString pickerRepeatLabel(const std::optional<QString> &value) {
    const AppLocalizations &s = S::current();
    if (!value)
        return s.rem_pattern_none();
    if (*value == QLatin1String("lunar_yearly"))
        return s.rem_pattern_lunar_yearly();
    return repeatPatternLabel(value);
}

QWidget *pickerHeading(const QString &text, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 4);
    auto rule = [row] {
        auto *f = new QFrame(row);
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Plain);
        f->setStyleSheet(QStringLiteral("color:rgba(128,128,128,60)"));
        return f;
    };
    // Both rules have stretch 1 and the text none, so they share the spare width equally and the
    // text sits in the middle.
    line->addWidget(rule(), 1);
    line->addWidget(new QLabel(text, row));
    line->addWidget(rule(), 1);
    return row;
}

// Turns clicks on a label into a call.
class PickerLabelClick : public QObject {
public:
    // The label becomes the parent and deletes this object with itself, so callers create it and
    // keep no pointer.
    PickerLabelClick(QWidget *label, std::function<void()> onClick) : QObject(label), m_onClick(std::move(onClick)) {
        label->installEventFilter(this);
        label->setCursor(Qt::PointingHandCursor);
    }
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
            m_onClick();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

// The clock is kept as a plain pointer and not owned, so one passed in the options must outlive
// the picker. The state is set before any widget is built, and `syncControllers` and `rebuild`
// come last because they use the fields, pills and circles the build methods create.
ReminderTimePicker::ReminderTimePicker(ReminderTimePickerOptions options, QWidget *parent)
    : QWidget(parent), m_clock(options.clock ? options.clock : &Clock::system()),
      m_onExpandedChanged(std::move(options.onExpandedChanged)), m_offerAllDay(options.offerAllDay) {
    setObjectName(QStringLiteral("reminderTimePicker"));
    // A click on the picker's blank parts takes the focus from a field, which commits it.
    setFocusPolicy(Qt::ClickFocus);
    m_selected = options.initialDateTime ? *options.initialDateTime : now().addSecs(3600);
    // An initial all-day value is dropped when the switch is not offered, since the user would
    // have no way to turn it off.
    m_isAllDay = m_offerAllDay && options.initialAllDay;
    m_expanded = options.initiallyExpanded;
    m_pattern = options.initialRecurringPattern;
    // An empty pattern is turned into none, so that the no-repeat pill matches it and `has_value`
    // can decide whether the end row shows.
    if (m_pattern && m_pattern->isEmpty())
        m_pattern.reset();
    m_endMs = options.initialRecurringEndMs;
    m_customDays = readCustomDays(options.initialRecurringDays);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(buildPills());
    column->addWidget(buildSummaryRow());
    m_details = buildExpandedDetails();
    column->addWidget(m_details);
    syncControllers();
    rebuild();
}

ReminderTimePicker::~ReminderTimePicker() {
    // The fields lose the focus as they go; that must not commit into a picker already gone.
    m_dateCtl->disconnect(this);
    // The time field's handler is a lambda, but it was connected with this picker as its context,
    // so this call drops it too.
    m_timeCtl->disconnect(this);
}

// The methods here take the current moment from this one place, so a clock given in the options
// governs the quick times, the summary and the calendar limits alike.
QDateTime ReminderTimePicker::now() const { return QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()); }

// The pattern goes along with the days because `m_customDays` keeps its content while another
// pattern is selected.
std::optional<QString> ReminderTimePicker::recurringDays() const { return writeCustomDays(m_pattern, m_customDays); }

// Opened at 19:30 the four times are 20:30, today 21:00, tomorrow 09:00 and 09:00 seven days on.
// At 20:15 the second becomes 23:15, three hours (10800 s) ahead, and at 22:00 it falls on the
// next day at 01:00.
QList<QDateTime> ReminderTimePicker::pillTimes(const QDateTime &now) {
    const QDate today = now.date();
    const QDateTime second = now.time().hour() < 20 ? QDateTime(today, QTime(21, 0)) : now.addSecs(10800);
    return {now.addSecs(3600), second, QDateTime(today.addDays(1), QTime(9, 0)), QDateTime(today.addDays(7), QTime(9, 0))};
}

QList<std::optional<QString>> ReminderTimePicker::repeatValues(bool chinese) {
    QList<std::optional<QString>> values{std::nullopt,
                                         QStringLiteral("daily"),
                                         QStringLiteral("weekdays"),
                                         QStringLiteral("weekly"),
                                         QStringLiteral("biweekly"),
                                         QStringLiteral("monthly"),
                                         QStringLiteral("yearly")};
    // A lunar pattern that is already stored still works in another language: no pill is
    // highlighted for it, but `rebuild` goes by `m_pattern` and still treats it as lunar.
    if (chinese)
        values << QStringLiteral("lunar_yearly");
    values << QStringLiteral("custom");
    return values;
}

QPushButton *ReminderTimePicker::repeatPill(const std::optional<QString> &value) const {
    // Two empty optionals compare equal, so asking for none finds the no-repeat pill.
    for (const auto &[v, button] : m_repeatPills)
        if (v == value)
            return button;
    return nullptr;
}

QWidget *ReminderTimePicker::buildPills() {
    auto *row = new QWidget(this);
    auto *flow = new FlowLayout(6, 6, row);
    flow->setContentsMargins(0, 0, 0, 0);
    // The index ties three lists together: pill i shows label i and sets time i, both made in
    // `rebuild`. A fifth pill would need an entry in each.
    for (int i = 0; i < 4; ++i) {
        auto *b = new QPushButton(row);
        b->setObjectName(QStringLiteral("reminderPickerPill%1").arg(i));
        // Without a focus policy, a click leaves the focus in a field being edited, so
        // `commitDate` or `commitTime` does not run ahead of the pill's own action.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, i] { tapPill(i); });
        flow->addWidget(b);
        m_pills << b;
    }
    return row;
}

// The links and the toggle are created without text; `rebuild` fills them and hides the comma and
// the time link together when the summary has no time part.
QWidget *ReminderTimePicker::buildSummaryRow() {
    const ColorScheme s = brandScheme(this);
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(2);
    auto *icon = new QLabel(MaterialIcons::text(kPickerEvent), row);
    icon->setFont(MaterialIcons::font(16));
    line->addWidget(icon);
    const QString link = QStringLiteral("QPushButton{border:none;background:transparent;color:%1;text-decoration:underline;padding:0 2px}")
                             .arg(cssColor(s.primary));
    m_dateLink = new QPushButton(row);
    m_dateLink->setObjectName(QStringLiteral("reminderPickerDateLink"));
    m_dateLink->setStyleSheet(link);
    m_dateLink->setFocusPolicy(Qt::NoFocus);
    connect(m_dateLink, &QPushButton::clicked, this, &ReminderTimePicker::pickDate);
    m_comma = new QLabel(QStringLiteral(","), row);
    m_timeLink = new QPushButton(row);
    m_timeLink->setObjectName(QStringLiteral("reminderPickerTimeLink"));
    m_timeLink->setStyleSheet(link);
    m_timeLink->setFocusPolicy(Qt::NoFocus);
    connect(m_timeLink, &QPushButton::clicked, this, &ReminderTimePicker::pickTime);
    line->addWidget(m_dateLink);
    line->addWidget(m_comma);
    line->addWidget(m_timeLink);
    line->addStretch(1);
    m_more = new QPushButton(row);
    m_more->setObjectName(QStringLiteral("reminderPickerMore"));
    m_more->setFlat(true);
    m_more->setFocusPolicy(Qt::NoFocus);
    connect(m_more, &QPushButton::clicked, this, &ReminderTimePicker::toggleExpanded);
    line->addWidget(m_more);
    return row;
}

QWidget *ReminderTimePicker::buildExpandedDetails() {
    const ColorScheme s = brandScheme(this);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("reminderPickerDetails"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    const QString field = QStringLiteral("QLineEdit{border:1px solid %1;border-radius:6px;padding:3px 4px}"
                                         "QLineEdit:focus{border:1.5px solid %2}")
                              .arg(cssColor(s.outline), cssColor(s.primary));
    m_dateCtl = new QLineEdit(box);
    m_dateCtl->setObjectName(QStringLiteral("reminderPickerDate"));
    m_dateCtl->setFixedWidth(100);
    m_dateCtl->setStyleSheet(field);
    keepTypedCharacters(m_dateCtl, QStringLiteral("/-"));
    QAction *datePick = m_dateCtl->addAction(pickerGlyphIcon(kPickerCalendar, s.onSurfaceVariant), QLineEdit::TrailingPosition);
    datePick->setObjectName(QStringLiteral("reminderPickerDatePick"));
    connect(datePick, &QAction::triggered, this, &ReminderTimePicker::pickDate);
    // Enter and the loss of focus both end an edit.
    connect(m_dateCtl, &QLineEdit::editingFinished, this, &ReminderTimePicker::commitDate);
    m_timeCtl = new QLineEdit(box);
    m_timeCtl->setObjectName(QStringLiteral("reminderPickerTime"));
    m_timeCtl->setFixedWidth(90);
    m_timeCtl->setStyleSheet(field);
    keepTypedCharacters(m_timeCtl, QStringLiteral(":apm"));
    QAction *timePick = m_timeCtl->addAction(pickerGlyphIcon(kPickerClock, s.onSurfaceVariant), QLineEdit::TrailingPosition);
    timePick->setObjectName(QStringLiteral("reminderPickerTimePick"));
    connect(timePick, &QAction::triggered, this, &ReminderTimePicker::pickTime);
    // `setAllDay` changes the flag before `rebuild` hides this field. If hiding it takes the focus
    // away and ends the edit, the check finds all-day already on and the typed text is not
    // committed.
    connect(m_timeCtl, &QLineEdit::editingFinished, this, [this] {
        if (!m_isAllDay)
            commitTime();
    });
    row->addWidget(m_dateCtl);
    row->addWidget(m_timeCtl);
    row->addStretch(1);
    m_allDayBox = new QCheckBox(box);
    m_allDayBox->setObjectName(QStringLiteral("reminderPickerAllDay"));
    connect(m_allDayBox, &QCheckBox::toggled, this, [this](bool on) { setAllDay(on); });
    m_allDayLabel = new QLabel(S::current().rem_all_day(), box);
    m_allDayLabel->setObjectName(QStringLiteral("reminderPickerAllDayLabel"));
    // The label is a separate widget, so it flips the state itself, and `rebuild` then brings the
    // box into line.
    new PickerLabelClick(m_allDayLabel, [this] { setAllDay(!m_isAllDay); });
    row->addWidget(m_allDayBox);
    row->addWidget(m_allDayLabel);
    m_allDayBox->setVisible(m_offerAllDay);
    m_allDayLabel->setVisible(m_offerAllDay);
    column->addLayout(row);

    m_refusal = new QLabel(box);
    m_refusal->setObjectName(QStringLiteral("reminderPickerRefusal"));
    m_refusal->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(s.error)));
    m_refusal->hide();
    column->addWidget(m_refusal);

    m_allDayHint = new QLabel(S::current().rem_notifies_at_nine(), box);
    m_allDayHint->setObjectName(QStringLiteral("reminderPickerAllDayHint"));
    QFont italic = m_allDayHint->font();
    italic.setItalic(true);
    italic.setPointSizeF(italic.pointSizeF() * 0.9);
    m_allDayHint->setFont(italic);
    column->addWidget(m_allDayHint);
    column->addWidget(buildRecurringSection());
    return box;
}

QWidget *ReminderTimePicker::buildRecurringSection() {
    // Created under the picker, then moved under the details box when that box's layout adds it,
    // so it hides and shows with the details.
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("reminderPickerRepeat"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(pickerHeading(S::current().rem_repeat(), box));
    auto *pills = new QWidget(box);
    auto *flow = new FlowLayout(6, 6, pills);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const std::optional<QString> &value : repeatValues(pickerChinese())) {
        auto *b = new QPushButton(pickerRepeatLabel(value), pills);
        b->setObjectName(QStringLiteral("reminderPickerRepeat_%1").arg(value.value_or(QStringLiteral("none"))));
        b->setFocusPolicy(Qt::NoFocus);
        // The value is captured by copy: the loop variable refers into a temporary list that is
        // gone once the loop ends.
        connect(b, &QPushButton::clicked, this, [this, value] { selectPattern(value); });
        flow->addWidget(b);
        m_repeatPills.append({value, b});
    }
    column->addWidget(pills);

    m_weekdays = new QWidget(box);
    m_weekdays->setObjectName(QStringLiteral("reminderPickerWeekdays"));
    auto *days = new QHBoxLayout(m_weekdays);
    days->setContentsMargins(0, 0, 0, 0);
    // Weekdays count from 1 while `m_circles` counts from 0, so day d is at d - 1 here, in
    // `rebuild` and in `weekdayCircle`.
    for (int d = 1; d <= 7; ++d) {
        auto *cell = new QVBoxLayout;
        auto *circle = new QPushButton(m_weekdays);
        circle->setObjectName(QStringLiteral("reminderPickerDay%1").arg(d));
        circle->setCheckable(true);
        circle->setFixedSize(34, 34);
        circle->setFocusPolicy(Qt::NoFocus);
        circle->setText(reminderWeekdayCircleLabel(d));
        // The button has already flipped its own check mark when this runs. `toggleDay` flips the
        // day in the set, and `rebuild` sets the mark from the set, which therefore has the last
        // word. `setChecked` does not emit `clicked`, so this does not loop.
        connect(circle, &QPushButton::clicked, this, [this, d] { toggleDay(d); });
        cell->addWidget(circle, 0, Qt::AlignHCenter);
        days->addLayout(cell, 1);
        m_circles << circle;
    }
    column->addWidget(m_weekdays);

    m_lunarHint = new QLabel(box);
    m_lunarHint->setObjectName(QStringLiteral("reminderPickerLunarHint"));
    QFont italic = m_lunarHint->font();
    italic.setItalic(true);
    m_lunarHint->setFont(italic);
    column->addWidget(m_lunarHint);

    m_endRow = new QWidget(box);
    m_endRow->setObjectName(QStringLiteral("reminderPickerEndRow"));
    auto *end = new QHBoxLayout(m_endRow);
    end->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(MaterialIcons::text(kPickerCalendar), m_endRow);
    icon->setFont(MaterialIcons::font(16));
    m_endText = new QLabel(m_endRow);
    m_endText->setObjectName(QStringLiteral("reminderPickerEndText"));
    m_endButton = new QPushButton(m_endRow);
    m_endButton->setObjectName(QStringLiteral("reminderPickerEndButton"));
    m_endButton->setFlat(true);
    m_endButton->setFocusPolicy(Qt::NoFocus);
    // One button with two jobs, told apart by `m_endMs`: with an end date it clears it, without
    // one it opens the calendar. `rebuild` picks the matching caption by the same test.
    connect(m_endButton, &QPushButton::clicked, this, [this] {
        if (m_endMs) {
            m_endMs.reset();
            rebuild();
        } else {
            pickRecurringEnd();
        }
    });
    end->addWidget(icon);
    end->addWidget(m_endText, 1);
    end->addWidget(m_endButton);
    column->addWidget(m_endRow);
    return box;
}

void ReminderTimePicker::rebuild() {
    const ColorScheme s = brandScheme(this);
    // Read once, so that the quick times, their labels and the summary all describe the same
    // moment.
    const QDateTime current = now();
    m_pillTimes = pillTimes(current);
    // The test for hour 20 must stay the same as in `pillTimes`, or the second pill would promise
    // one time and set another.
    const QStringList labels = {S::current().rem_in_one_hour(),
                                current.time().hour() < 20 ? S::current().rem_tonight() : S::current().rem_in_three_hours(),
                                S::current().rem_tomorrow_morning(), S::current().rem_next_week()};
    for (int i = 0; i < m_pills.size(); ++i) {
        m_pills[i]->setText(labels[i]);
        // An empty `m_selectedPill` equals no index, so no pill is highlighted after a manual
        // change.
        m_pills[i]->setStyleSheet(pickerPillStyle(s, m_selectedPill == i));
    }
    const TimeSummaryParts parts = formatTimeSummaryParts(m_selected, m_isAllDay, current);
    m_dateLink->setText(parts.datePart);
    m_comma->setVisible(parts.timePart.has_value());
    m_timeLink->setVisible(parts.timePart.has_value());
    m_timeLink->setText(parts.timePart.value_or(QString()));
    m_more->setText(m_expanded ? S::current().rem_less() + QStringLiteral(" \u25B4") : S::current().rem_more() + QStringLiteral(" \u25BE"));
    // `toggleExpanded` starts the reveal before it calls `rebuild`; while that runs, the
    // visibility is left to it.
    if (!revealRunning(m_details))
        m_details->setVisible(m_expanded);
    m_timeCtl->setVisible(!m_isAllDay);
    if (m_allDayBox->isChecked() != m_isAllDay) {
        // Without the blocker, `setChecked` would emit `toggled`, and `setAllDay` would start a
        // second `rebuild` inside this one.
        const QSignalBlocker block(m_allDayBox);
        m_allDayBox->setChecked(m_isAllDay);
    }
    m_allDayHint->setVisible(m_isAllDay);
    for (const auto &[value, button] : m_repeatPills)
        button->setStyleSheet(pickerPillStyle(s, value == m_pattern));
    m_weekdays->setVisible(m_pattern == QStringLiteral("custom"));
    for (int d = 1; d <= 7; ++d) {
        QPushButton *circle = m_circles[d - 1];
        const bool on = m_customDays.contains(d);
        circle->setChecked(on);
        // The radius 17 is half of the fixed size 34 given in `buildRecurringSection`, which makes
        // the button round; change both together.
        circle->setStyleSheet(QStringLiteral("QPushButton{border-radius:17px;border:1px solid %1;background:%2;%3}")
                                  .arg(cssColor(on ? s.primary : colorWithOpacity(s.outline, 0.3)),
                                       cssColor(on ? s.primaryContainer : QColor(Qt::transparent)),
                                       on ? QStringLiteral("font-weight:600") : QString()));
    }
    // Worked out anew from the selected date on each call, so the hint follows a change of date
    // while the lunar pattern is on.
    std::optional<QString> lunar;
    if (m_pattern == QStringLiteral("lunar_yearly"))
        lunar = lunarDateLabel(m_selected.date());
    m_lunarHint->setVisible(lunar.has_value());
    if (lunar)
        m_lunarHint->setText(QStringLiteral("\u263E ") + S::current().rem_lunar_hint(*lunar));
    m_endRow->setVisible(m_pattern.has_value());
    if (m_endMs) {
        m_endText->setText(S::current().rem_set_end_date_value(dateText(QDateTime::fromMSecsSinceEpoch(*m_endMs))));
        m_endButton->setText(S::current().rem_clear());
    } else {
        m_endText->setText(S::current().rem_never_ends());
        m_endButton->setText(S::current().rem_set_end_date());
    }
}

void ReminderTimePicker::showEvent(QShowEvent *event) {
    // Time may have passed since the picker was built, so the quick times and the wording of the
    // second pill are refreshed whenever it is shown.
    rebuild();
    QWidget::showEvent(event);
}

// Overwrites whatever is typed in both fields, so it fits only where the whole moment is replaced.
// `setText` does not emit `editingFinished`, so this starts no commit.
void ReminderTimePicker::syncControllers() {
    m_dateCtl->setText(fmtDateEditable(m_selected, now().date().year()));
    m_timeCtl->setText(fmtTimeEditable(m_selected));
}

// Leaves two traces. The flag lasts until a value is accepted, a pill is tapped or
// `commitPendingInput` reports it. The count only grows, so a refusal can still be noticed after a
// later accept has cleared the flag.
void ReminderTimePicker::refuse(const QString &text) {
    m_refusalPending = true;
    ++m_refusalCount;
    m_refusal->setText(text);
    m_refusal->show();
}

// The common end of typed and picked changes. The all-day flag is left as it is.
void ReminderTimePicker::accept(const QDateTime &value, Rewrite rewrite) {
    // The value no longer comes from a pill. This also happens when an unchanged field is
    // committed, so `selectedPill` is empty after a successful `commitPendingInput`.
    m_selectedPill.reset();
    m_selected = value;
    m_refusalPending = false;
    m_refusal->hide();
    // A committed field is rewritten; the other keeps what the user may be typing there.
    if (rewrite == Rewrite::both) {
        syncControllers();
    } else if (rewrite == Rewrite::dateField) {
        m_dateCtl->setText(fmtDateEditable(m_selected, now().date().year()));
    } else {
        m_timeCtl->setText(fmtTimeEditable(m_selected));
    }
    rebuild();
}

bool ReminderTimePicker::commitPendingInput() {
    // Re-reading an unchanged field is accepted again; that must not hide an earlier refusal.
    const bool refusedBefore = m_refusalPending;
    // Both values must be read before the commits, which change them. If the count is 3,
    // `commitDate` refuses and `commitTime` then accepts, the flag is cleared again but the count
    // is 4, so the result is still false.
    const int refusals = m_refusalCount;
    commitDate();
    if (!m_isAllDay)
        commitTime();
    const bool accepted = !refusedBefore && m_refusalCount == refusals;
    // Reported once. A refused field was set back to the selected value, so the next call is not
    // held up by the same refusal.
    m_refusalPending = false;
    return accepted;
}

void ReminderTimePicker::tapPill(int index) {
    if (index < 0 || index >= m_pillTimes.size())
        return;
    // Set directly and not through `accept`, which would clear the pill again.
    m_selectedPill = index;
    m_selected = m_pillTimes[index];
    // Each pill stands for a time of day, so choosing one ends all-day.
    m_isAllDay = false;
    m_refusalPending = false;
    m_refusal->hide();
    syncControllers();
    rebuild();
}

void ReminderTimePicker::toggleExpanded() {
    m_expanded = !m_expanded;
    // Must come before `rebuild`, which would otherwise find no reveal running and switch the
    // visibility at once.
    revealBySize(m_details, m_expanded, kDetailsRevealMs);
    rebuild();
    // Told last, when state and widgets already agree; the callback is optional.
    if (m_onExpandedChanged)
        m_onExpandedChanged(m_expanded);
}

// Text that cannot be read leaves `m_selected` untouched: the field goes back to the current date
// and the refusal is shown.
void ReminderTimePicker::commitDate() {
    const std::optional<QDate> date = parseDate(m_dateCtl->text().trimmed(), now().date().year());
    if (!date) {
        m_dateCtl->setText(fmtDateEditable(m_selected, now().date().year()));
        refuse(S::current().rem_date_refused());
        return;
    }
    // Takes the new day and keeps the hour and minute. Seconds are dropped, so a pill's 15:20:35
    // becomes 15:20:00 at the first commit.
    accept(QDateTime(*date, QTime(m_selected.time().hour(), m_selected.time().minute())), Rewrite::dateField);
}

// Does not check for all-day itself; the field's handler and `commitPendingInput` do that before
// calling. The date stays as selected.
void ReminderTimePicker::commitTime() {
    const std::optional<QTime> time = parseTime(m_timeCtl->text().trimmed());
    if (!time) {
        m_timeCtl->setText(fmtTimeEditable(m_selected));
        refuse(S::current().rem_time_refused());
        return;
    }
    accept(QDateTime(m_selected.date(), *time), Rewrite::timeField);
}

void ReminderTimePicker::setAllDay(bool allDay) {
    if (!m_offerAllDay)
        return;
    // The time of day in `m_selected` is kept, so switching all-day off brings the earlier time
    // back.
    m_isAllDay = allDay;
    rebuild();
}

void ReminderTimePicker::pickDate() {
    const QDateTime current = now();
    const QDate today = current.date();
    // The calendar starts at today, and a starting day before that would widen its range into the
    // past. A moment already gone therefore opens it on today instead.
    const QDateTime initial = m_selected < current ? QDateTime(today, QTime(0, 0)) : m_selected;
    QPointer<ReminderTimePicker> self(this);
    QCoro::Task<std::optional<QDateTime>> picking = frostedDatePicker(this, today, initial, current.addDays(3 * 365).date());
    // The lambda captures nothing and takes its values as parameters, because parameters are kept
    // in the coroutine's own frame while captures would die with the temporary lambda at its first
    // suspension. The `QPointer` turns null if the picker is deleted while the dialog is open.
    [](QPointer<ReminderTimePicker> self, QCoro::Task<std::optional<QDateTime>> picking) -> QCoro::Task<void> {
        const std::optional<QDateTime> picked = co_await std::move(picking);
        if (!self || !picked)
            co_return;
        // Only the day is taken from the calendar, whose value may be at 00:00; the hour and
        // minute come from the selection as it is now, not as it was when the dialog opened.
        self->accept(QDateTime(picked->date(), QTime(self->m_selected.time().hour(), self->m_selected.time().minute())));
    }(self, std::move(picking));
}

void ReminderTimePicker::pickTime() {
    QPointer<ReminderTimePicker> self(this);
    QCoro::Task<std::optional<QTime>> picking = frostedTimePicker(this, m_selected.time());
    [](QPointer<ReminderTimePicker> self, QCoro::Task<std::optional<QTime>> picking) -> QCoro::Task<void> {
        const std::optional<QTime> picked = co_await std::move(picking);
        if (!self || !picked)
            co_return;
        // Both typed fields are rewritten here, as the default of `accept` applies; the date is
        // read after the wait.
        self->accept(QDateTime(self->m_selected.date(), QTime(picked->hour(), picked->minute())));
    }(self, std::move(picking));
}

void ReminderTimePicker::selectPattern(const std::optional<QString> &pattern) {
    // The weekdays and the end date are not cleared, so they are back when the user returns to a
    // repeating pattern.
    m_pattern = pattern;
    rebuild();
}

void ReminderTimePicker::toggleDay(int weekday) {
    if (m_customDays.contains(weekday))
        m_customDays.remove(weekday);
    else
        m_customDays.insert(weekday);
    // `m_selected` is not involved, so a highlighted pill and the typed fields stay as they are.
    rebuild();
}

void ReminderTimePicker::pickRecurringEnd() {
    QPointer<ReminderTimePicker> self(this);
    // The range starts on the reminder's own day and ends 3 * 365 = 1095 days later. The calendar
    // opens 30 days ahead (2,592,000 s = 30 * 86,400). No earlier end date needs showing, because
    // the button opens this only while none is set.
    QCoro::Task<std::optional<QDateTime>> picking =
        frostedDatePicker(this, m_selected.date(), m_selected.addSecs(2'592'000), m_selected.addDays(3 * 365).date());
    [](QPointer<ReminderTimePicker> self, QCoro::Task<std::optional<QDateTime>> picking) -> QCoro::Task<void> {
        const std::optional<QDateTime> picked = co_await std::move(picking);
        if (!self || !picked)
            co_return;
        // Stored as the calendar returns it: the starting value with its time of day if no day was
        // chosen, otherwise the chosen day at 00:00. It bypasses `accept` because the reminder's
        // own moment does not change.
        self->m_endMs = picked->toMSecsSinceEpoch();
        self->rebuild();
    }(self, std::move(picking));
}

} // namespace zd
