/*
 * Draws a chip naming the repeat pattern and builds the panel that edits it. The chip hands its
 * pattern, weekday text and end to RepeatPopoverContent when the panel is built, and the panel
 * then works on its own copies. A click changes those copies, and emitChange redraws the panel and
 * calls the forward function, which stores the values in the chip and then tells the chip's
 * listener. The flow back runs one way: setValues on the chip does not update a panel that is
 * already built.
 */
#include "views/reminders/repeat_chip_popover.h"

#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/material_icons.h"
#include "utils/date_display.h"
#include "views/reminders/chip_popover.h"
#include "views/reminders/reminder_pickers.h"
#include "views/reminders/reminder_time_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kRepeatChipGlyph = 0xE040;     // repeat
constexpr char32_t kRepeatChipCalendar = 0xE935;  // calendar_today

// A plain frame line is drawn in the text colour, which is why the style sets "color" and not a
// background.
QFrame *repeatChipDivider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color:rgba(128,128,128,60)"));
    return line;
}

// The index is a position in patterns(), so both lists must change together; 7, the custom line,
// takes the default branch.
QString repeatLineLabel(int index) {
    const AppLocalizations &s = S::current();
    switch (index) {
    case 0: return s.rem_pattern_none();
    case 1: return s.rem_pattern_daily();
    case 2: return s.rem_pattern_weekdays();
    case 3: return s.rem_pattern_weekly();
    case 4: return s.rem_pattern_biweekly();
    case 5: return s.rem_pattern_monthly();
    case 6: return s.rem_pattern_yearly();
    default: return s.rem_pattern_custom();
    }
}

} // namespace

// The order here sets the order of the lines, and selectedLine returns a position in this list.
// The empty optional stands for no repetition.
QList<std::optional<QString>> RepeatPopoverContent::patterns() {
    return {std::nullopt,
            QStringLiteral("daily"),
            QStringLiteral("weekdays"),
            QStringLiteral("weekly"),
            QStringLiteral("biweekly"),
            QStringLiteral("monthly"),
            QStringLiteral("yearly"),
            QStringLiteral("custom")};
}

// A null clock is replaced by the system one. The clock is kept as a bare pointer, so it must
// outlive the panel.
RepeatPopoverContent::RepeatPopoverContent(std::optional<QString> pattern, std::optional<QString> recurringDays,
                                           std::optional<qint64> recurringEndMs, const Clock *clock,
                                           RepeatChipChanged forward, QWidget *parent)
    : QWidget(parent), m_clock(clock ? clock : &Clock::system()), m_forward(std::move(forward)),
      m_pattern(std::move(pattern)), m_customDays(readCustomDays(recurringDays)), m_endMs(recurringEndMs) {
    setObjectName(QStringLiteral("repeatPopoverContent"));
    // An empty key would match no entry of patterns(), so no line would look selected and the end
    // row would show. Resetting it makes it the "none" line.
    if (m_pattern && m_pattern->isEmpty())
        m_pattern.reset();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    const QList<std::optional<QString>> keys = patterns();
    for (int i = 0; i < keys.size(); ++i) {
        auto *line = new QPushButton(this);
        line->setObjectName(QStringLiteral("repeatPopoverLine%1").arg(i));
        line->setFlat(true);
        line->setFocusPolicy(Qt::NoFocus);
        line->setStyleSheet(QStringLiteral("text-align:left;padding:4px 8px"));
        // The handler outlives this loop and the local list, so it captures its own copy of the
        // key.
        const std::optional<QString> key = keys[i];
        connect(line, &QPushButton::clicked, this, [this, key] { selectPattern(key); });
        column->addWidget(line);
        m_lines << line;
    }

    // The weekday and end rows are built whatever the pattern is; refresh shows or hides them
    // later.
    m_daySelector = new QWidget(this);
    m_daySelector->setObjectName(QStringLiteral("repeatPopoverWeekdays"));
    auto *dayColumn = new QVBoxLayout(m_daySelector);
    dayColumn->setContentsMargins(0, 4, 0, 4);
    dayColumn->addWidget(repeatChipDivider(m_daySelector));
    auto *dayRow = new QHBoxLayout;
    dayRow->setSpacing(2);
    for (int d = 1; d <= 7; ++d) {
        // Qt flips a checkable button before it sends clicked. The refresh that follows toggleDay
        // sets the checked state again from m_customDays, so the set decides what is shown.
        auto *toggle = new RepeatWeekdayToggle(reminderWeekdayCircleLabel(d), m_daySelector);
        toggle->setObjectName(QStringLiteral("repeatPopoverDay%1").arg(d));
        connect(toggle, &QPushButton::clicked, this, [this, d] { toggleDay(d); });
        dayRow->addWidget(toggle);
        m_days << toggle;
    }
    dayColumn->addLayout(dayRow);
    column->addWidget(m_daySelector);

    m_endRow = new QWidget(this);
    m_endRow->setObjectName(QStringLiteral("repeatPopoverEndRow"));
    auto *endColumn = new QVBoxLayout(m_endRow);
    endColumn->setContentsMargins(0, 4, 0, 0);
    endColumn->addWidget(repeatChipDivider(m_endRow));
    auto *endLine = new QHBoxLayout;
    auto *mark = new QLabel(MaterialIcons::text(kRepeatChipCalendar), m_endRow);
    mark->setFont(MaterialIcons::font(16));
    m_endText = new QLabel(m_endRow);
    m_endText->setObjectName(QStringLiteral("repeatPopoverEndText"));
    m_endButton = new QPushButton(m_endRow);
    m_endButton->setObjectName(QStringLiteral("repeatPopoverEndButton"));
    m_endButton->setFlat(true);
    m_endButton->setFocusPolicy(Qt::NoFocus);
    // The same button clears an end or asks for one, depending on m_endMs.
    connect(m_endButton, &QPushButton::clicked, this, &RepeatPopoverContent::pickEndDate);
    endLine->addWidget(mark);
    endLine->addWidget(m_endText, 1);
    endLine->addWidget(m_endButton);
    endColumn->addLayout(endLine);
    column->addWidget(m_endRow);
    // This comes last because refresh touches every widget made above. It does not call the
    // forward function, so building the panel reports no change.
    refresh();
}

// The animation only moves m_onness between 0 and 1; colours and font weight are worked out from
// that number at each repaint.
RepeatWeekdayToggle::RepeatWeekdayToggle(const QString &label, QWidget *parent) : QPushButton(label, parent) {
    setCheckable(true);
    setFixedSize(28, 28);
    setFocusPolicy(Qt::NoFocus);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kToggleMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_onness = value.toDouble();
        update();
    });
}

// Each refresh calls this for all seven days, so a call that changes nothing must leave a running
// animation alone.
void RepeatWeekdayToggle::setOn(bool on) {
    const double target = on ? 1.0 : 0.0;
    setChecked(on);
    // The first state comes from the stored days, not from a click, so it appears without
    // animation.
    if (!m_set) {
        m_set = true;
        m_onness = target;
        update();
        return;
    }
    const bool running = m_animation->state() != QAbstractAnimation::Stopped;
    // While the animation runs, m_onness is somewhere in between and says nothing about the goal,
    // so the end value is compared. At rest the look itself is compared.
    if (running ? m_animation->endValue().toDouble() == target : m_onness == target)
        return;
    // A second click while the look changes turns it round from where it stands.
    m_animation->stop();
    // Switched off at 0.4 on the way to 1, the look runs from 0.4 back to 0 without a jump, taking
    // the full kToggleMs again.
    m_animation->setStartValue(m_onness);
    m_animation->setEndValue(target);
    m_animation->start();
}

namespace {

// Mixes each channel in a straight line, alpha included: t = 0 gives from, t = 1 gives to, and
// alpha going from 0 to 1 is 0.25 at t = 0.25.
QColor repeatToggleMix(const QColor &from, const QColor &to, double t) {
    const auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

} // namespace

QColor RepeatWeekdayToggle::fillColor() const {
    const ColorScheme scheme = brandScheme(this);
    // The start is the same colour with zero alpha, so only the opacity changes on the way.
    // Qt::transparent is black underneath and would darken the steps between.
    QColor clear = scheme.primaryContainer;
    clear.setAlphaF(0);
    return repeatToggleMix(clear, scheme.primaryContainer, m_onness);
}

QColor RepeatWeekdayToggle::rimColor() const {
    const ColorScheme scheme = brandScheme(this);
    return repeatToggleMix(colorWithOpacity(scheme.outline, 0.3), scheme.primary, m_onness);
}

void RepeatWeekdayToggle::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = brandScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path, so half a pixel of inset keeps the one-pixel rim inside the
    // widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(rimColor(), 1));
    p.setBrush(fillColor());
    p.drawEllipse(circle);
    QFont f = font();
    // The weight has no steps between here, so it switches halfway through the change.
    f.setWeight(m_onness >= 0.5 ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(repeatToggleMix(scheme.onSurface, scheme.onPrimaryContainer, m_onness));
    p.drawText(rect(), Qt::AlignCenter, text());
}

// An unknown key gives -1; refresh then marks no line but still shows the end row, since a pattern
// is set.
int RepeatPopoverContent::selectedLine() const {
    const QList<std::optional<QString>> keys = patterns();
    for (int i = 0; i < keys.size(); ++i)
        if (keys[i] == m_pattern)
            return i;
    return -1;
}

// Brings every widget into line with m_pattern, m_customDays and m_endMs, so it has to run after
// any change to them.
void RepeatPopoverContent::refresh() {
    const ColorScheme scheme = brandScheme(this);
    const int selected = selectedLine();
    for (int i = 0; i < m_lines.size(); ++i) {
        const bool on = i == selected;
        QPushButton *line = m_lines[i];
        // The label is rebuilt in full each time, because the filled or open circle is part of the
        // text.
        line->setText((on ? QStringLiteral("\u25C9  ") : QStringLiteral("\u25CB  ")) + repeatLineLabel(i));
        line->setProperty("selected", on);
        line->setStyleSheet(QStringLiteral("text-align:left;padding:4px 8px;border-radius:6px;%1")
                                .arg(on ? QStringLiteral("font-weight:600;background:%1").arg(cssColor(colorWithOpacity(scheme.primaryContainer, 0.5)))
                                        : QStringLiteral("background:transparent")));
    }
    m_daySelector->setVisible(m_pattern == QStringLiteral("custom"));
    // Day 1, Monday, is at index 0 of m_days.
    for (int d = 1; d <= 7; ++d)
        m_days[d - 1]->setOn(m_customDays.contains(d));
    // Without a pattern there is nothing to end; selectPattern drops the end date in that case.
    m_endRow->setVisible(m_pattern.has_value());
    if (m_endMs) {
        m_endText->setText(S::current().rem_end_date_value(dateText(QDateTime::fromMSecsSinceEpoch(*m_endMs))));
        m_endButton->setText(S::current().rem_clear());
    } else {
        m_endText->setText(S::current().rem_never_ends());
        m_endButton->setText(S::current().rem_end_date());
    }
    // Showing or hiding the rows changes the height the panel needs.
    adjustSize();
}

// The days are reported as text only for the custom pattern with at least one day. Going from
// custom with days 1 and 3 to weekly reports none, yet m_customDays keeps them, so going back to
// custom in the same panel reports "1,3" again.
void RepeatPopoverContent::emitChange() {
    refresh();
    if (m_forward)
        m_forward(m_pattern, writeCustomDays(m_pattern, m_customDays), m_endMs);
}

void RepeatPopoverContent::selectPattern(const std::optional<QString> &pattern) {
    m_pattern = pattern;
    // Choosing "none" also forgets the end and the days. A change between the other patterns keeps
    // both.
    if (!m_pattern) {
        m_endMs.reset();
        m_customDays.clear();
    }
    emitChange();
}

// Removing the last day leaves the pattern at "custom", and the days are then reported as none.
void RepeatPopoverContent::toggleDay(int weekday) {
    if (m_customDays.contains(weekday))
        m_customDays.remove(weekday);
    else
        m_customDays.insert(weekday);
    emitChange();
}

void RepeatPopoverContent::pickEndDate() {
    // With an end set, the click only clears it and opens no picker.
    if (m_endMs) {
        m_endMs.reset();
        emitChange();
        return;
    }
    // Today is the local date by the panel's clock, so a clock passed in also moves the dates
    // given to the picker. From 1 March, the date 30 days on is 31 March.
    const QDate today = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()).date();
    QPointer<RepeatPopoverContent> self(this);
    QCoro::Task<std::optional<QDateTime>> picking =
        frostedDatePicker(this, today, QDateTime(today.addDays(30), QTime(0, 0)), today.addDays(1825));
    // The pointer and the task are passed as parameters because a coroutine keeps its parameters
    // in its own frame. Captures would live in the temporary lambda, which is gone once this
    // statement ends, while the wait may still go on.
    [](QPointer<RepeatPopoverContent> self, QCoro::Task<std::optional<QDateTime>> picking) -> QCoro::Task<void> {
        const std::optional<QDateTime> picked = co_await std::move(picking);
        // The panel may have been destroyed during the wait, which empties the pointer. No picked
        // date leaves the end as it was.
        if (!self || !picked)
            co_return;
        // The end is stored as local midnight at the start of the picked day; any time of day in
        // the result is dropped.
        self->m_endMs = QDateTime(picked->date(), QTime(0, 0)).toMSecsSinceEpoch();
        self->emitChange();
    }(self, std::move(picking));
}

// -------------------------------------------------------------------------------- chip

RepeatChipPopover::RepeatChipPopover(QWidget *parent) : PopoverChip(parent) {
    setObjectName(QStringLiteral("repeatChip"));
    setCursor(Qt::PointingHandCursor);
}

RepeatChipPopover::~RepeatChipPopover() = default;

// Does not call m_onChanged, so a listener may call it without starting a loop. The geometry
// update is needed because the width depends on the label.
void RepeatChipPopover::setValues(std::optional<QString> pattern, std::optional<QString> recurringDays,
                                  std::optional<qint64> recurringEndMs) {
    m_pattern = std::move(pattern);
    m_recurringDays = std::move(recurringDays);
    m_recurringEndMs = recurringEndMs;
    updateGeometry();
    update();
}

QString RepeatChipPopover::getLabel() const { return repeatPatternLabel(m_pattern); }

QWidget *RepeatChipPopover::buildPanel(int &width) {
    // The function is held by the panel, so it checks that the chip still exists before using it.
    QPointer<RepeatChipPopover> self(this);
    RepeatChipChanged forward = [self](std::optional<QString> pattern, std::optional<QString> days,
                                       std::optional<qint64> end) {
        if (!self)
            return;
        // The chip takes the new values first, so a listener that reads them from the chip sees
        // the same ones it was given. The listener is looked up at each change, so one set while
        // the panel is open is used too.
        self->setValues(pattern, days, end);
        if (self->m_onChanged)
            self->m_onChanged(pattern, days, end);
    };
    width = RepeatPopoverContent::kWidth;
    return new RepeatPopoverContent(m_pattern, m_recurringDays, m_recurringEndMs, m_clock, std::move(forward));
}

// Measures in the semi-bold weight even when the label is drawn in medium, so the room does not
// depend on the weight. paintEvent gives the text width() - 32, so a label of 40 gets 88 in all
// and 56 for its text.
QSize RepeatChipPopover::sizeHint() const {
    QFont f = font();
    f.setPointSizeF(12);
    f.setWeight(QFont::DemiBold);
    const QFontMetrics fm(f);
    return {fm.horizontalAdvance(getLabel()) + 48, fm.height() + 10};
}

void RepeatChipPopover::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = brandScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // setValues keeps an empty key as it is, so it has to be treated as no pattern here.
    const bool set = m_pattern && !m_pattern->isEmpty();
    QColor bg = set ? colorWithOpacity(scheme.primaryContainer, 0.35) : scheme.surfaceContainer.value_or(scheme.surface);
    QColor frame = colorWithOpacity(scheme.outline, 0.2);
    // An open panel replaces background and frame only; the text colour and weight still show
    // whether a pattern is set.
    if (isPopoverOpen()) {
        bg = colorWithOpacity(scheme.primaryContainer, 0.6);
        frame = colorWithOpacity(scheme.primary, 0.3);
    }
    const QColor fg = set ? scheme.secondary : scheme.onSurfaceVariant;
    p.setPen(QPen(frame, 1));
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setPen(fg);
    p.setFont(MaterialIcons::font(14, set));
    p.drawText(QRectF(8, 0, 16, height()), Qt::AlignCenter, MaterialIcons::text(kRepeatChipGlyph));
    QFont f = font();
    f.setPointSizeF(12);
    f.setWeight(set ? QFont::DemiBold : QFont::Medium);
    p.setFont(f);
    p.drawText(QRectF(28, 0, width() - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, getLabel());
}

} // namespace zd
