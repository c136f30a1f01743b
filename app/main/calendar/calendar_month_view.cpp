/*
 * Draws the calendar month page: a header with layer toggles, a painted grid of days and the
 * details of the selected day. User actions change m_state or the page's settings and then call
 * rebuild, which collects m_data anew, refreshes the header, computes the cells and recreates the
 * detail rows. CalendarGrid holds no calendar logic; it paints the cells it is given and reports
 * clicks by date. Work outside the view, such as opening notes or adding reminders, goes through
 * m_hooks, and controls whose hook is absent are hidden or left out. The order inside rebuild
 * matters, since cells and details both read the fresh m_data.
 */
#include "main/calendar/calendar_month_view.h"

#include "main/calendar/calendar_note_row.h"

#include "core/settings/app_settings.h"
#include "l10n/app_localizations.h"
#include "main/home/home_page_state.h"
#include "main/library/library_chrome.h"
#include "main/library/library_note_actions.h"
#include "models/note/note_entry.h"
#include "services/reminders/reminder_store.h"
#include "theme/color_scheme.h"
#include "utils/clock.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "views/dialogs/note_picker_dialog.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace zd {

namespace {

// A note card's pin, rename and delete are the library's own note actions; every other
// action goes to the page's reminder operations.
class CalMonthCardActions final : public CalendarReminderActions {
public:
    // Shares ownership of the reminder operations but merely observes the other two objects, whose
    // pointers turn null when those are destroyed.
    CalMonthCardActions(std::shared_ptr<CalendarReminderActions> reminders, LibraryNoteActions *notes,
                        CalendarInlineRename *rename)
        : m_reminders(std::move(reminders)), m_notes(notes), m_rename(rename) {}
    // Pin and remove need their library callback to be set, while rename needs just the actions
    // object. The answers match the checks in run, so a supported action has something to call.
    bool supports(Action action) const override {
        switch (action) {
        case Action::pin:
            return m_notes && bool(m_notes->callbacks().onTogglePin);
        case Action::rename:
            return bool(m_notes);
        case Action::remove:
            return m_notes && bool(m_notes->callbacks().onDelete);
        default:
            return m_reminders && m_reminders->supports(action);
        }
    }
    void run(Action action, const CalReminderItem &item, std::shared_ptr<NoteEntry> note,
             std::optional<QPoint> anchor) override {
        switch (action) {
        case Action::pin:
            // Does nothing without a note, for example for a standalone reminder that is linked to
            // none.
            if (m_notes && note && m_notes->callbacks().onTogglePin)
                runDetachedTask(m_notes->callbacks().onTogglePin(std::move(note)), QStringLiteral("[Calendar] pinning a note"));
            return;
        case Action::rename:
            if (!m_notes || !note)
                return;
            // Set before the rename starts, so the field is placed on the card. The row menu made
            // in buildDetails sets the opposite.
            if (m_rename)
                m_rename->preferCard(true);
            m_notes->startInlineRename(std::move(note));
            return;
        case Action::remove:
            if (m_notes && note && m_notes->callbacks().onDelete)
                runDetachedTask(m_notes->callbacks().onDelete(std::move(note)), QStringLiteral("[Calendar] moving a note to the trash"));
            return;
        default:
            // The anchor is passed on here alone; the note actions above have no use for it.
            if (m_reminders)
                m_reminders->run(action, item, std::move(note), anchor);
            return;
        }
    }

private:
    std::shared_ptr<CalendarReminderActions> m_reminders;
    QPointer<LibraryNoteActions> m_notes;
    QPointer<CalendarInlineRename> m_rename;
};

constexpr char32_t kCalLunarIcon = 0xe51c;     // dark_mode
constexpr char32_t kCalUsIcon = 0xe153;        // flag
constexpr char32_t kCalNotesIcon = 0xe873;     // description
constexpr char32_t kCalRemindersIcon = 0xe7f4; // notifications
constexpr char32_t kCalDueIcon = 0xe916;       // date_range
constexpr char32_t kCalPrevIcon = 0xe5cb;
constexpr char32_t kCalNextIcon = 0xe5cc;
constexpr char32_t kCalEmptyIcon = 0xe430; // wb_sunny
constexpr char32_t kCalCloseIcon = 0xe5cd;
constexpr char32_t kCalTodayIcon = 0xe8df;
constexpr char32_t kCalAddAlertIcon = 0xe003;  // add_alert
constexpr char32_t kCalAlarmIcon = 0xe855;

// Built anew at each call from the current display locale, so a language change shows up at the
// next rebuild.
std::unique_ptr<AppLocalizations> calViewTexts() { return localizationsOrEnglish(QLocale(displayLocale())); }

// Keeps the part before the underscore: "zh_CN" gives "zh".
QString calLanguage() { return QLocale(displayLocale()).name().section(QLatin1Char('_'), 0, 0); }

// Expects 0 for Sunday to 6 for Saturday; the default branch takes 6 and would also take any stray
// value.
QString calWeekdayName(int weekday, const AppLocalizations &t) {
    switch (weekday) {
    case 0: return t.calendar_weekday_sun();
    case 1: return t.calendar_weekday_mon();
    case 2: return t.calendar_weekday_tue();
    case 3: return t.calendar_weekday_wed();
    case 4: return t.calendar_weekday_thu();
    case 5: return t.calendar_weekday_fri();
    default: return t.calendar_weekday_sat();
    }
}

QColor calAlpha(QColor c, double a) {
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

// WindowText is the palette role a QLabel draws its text with.
void calPaletteText(QWidget *w, const QColor &color) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

// Gives no icon: refreshHeader, rebuild or the caller sets it, because its colour depends on the
// theme and on the toggle state. An empty tip leaves the button without one.
QToolButton *calToolButton(QWidget *parent, const char *name, const QString &tip) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setFixedSize(28, 28);
    b->setIconSize(QSize(18, 18));
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

// Double clicks on the month title open the year-and-month dialog.
class CalTitleDoubleClick : public QObject {
public:
    CalTitleDoubleClick(QObject *parent, std::function<void()> run) : QObject(parent), m_run(std::move(run)) {}
    // Returning true consumes the double click. Otherwise one on a label would travel on to the
    // title widget, which has the same filter, and run the action twice.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_run();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_run;
};

} // namespace

// ---- the grid

CalendarGrid::CalendarGrid(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("calGrid"));
    // Without tracking, move events arrive just while a button is held and the hover circle would
    // not follow the pointer.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets the layout ask heightForWidth, so the cells stay square as the view gets wider or
    // narrower.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Expects the grid days in order, index 0 at the top left. The hovered index is kept, so a rebuild
// under a resting pointer does not lose the hover.
void CalendarGrid::setCells(QList<CalendarCell> cells, bool compactNumbers) {
    m_cells = std::move(cells);
    m_compact = compactNumbers;
    update();
}

// Seven columns have six gaps and six rows have five. The cell size is computed as in cellRect, so
// the two have to change together.
int CalendarGrid::heightForWidth(int width) const {
    const int cell = (width - 6 * kSpacing) / 7;
    return 6 * cell + 5 * kSpacing;
}

QSize CalendarGrid::sizeHint() const { return QSize(280, heightForWidth(280)); }

// Gives an empty rectangle outside 0 to 41. Such a rectangle contains no point, so indexAt passes
// over it.
QRect CalendarGrid::cellRect(int index) const {
    if (index < 0 || index >= 42)
        return QRect();
    // The integer division leaves up to 6 pixels unused at the right edge. The lower bound of 1
    // keeps the size positive while the widget is still narrower than its gaps.
    const int cell = std::max(1, (width() - 6 * kSpacing) / 7);
    // Index 9 lands in row 1, column 2.
    const int row = index / 7, col = index % 7;
    return QRect(col * (cell + kSpacing), row * (cell + kSpacing), cell, cell);
}

// Points in the gaps between cells give -1, as does any point before setCells has run.
int CalendarGrid::indexAt(QPoint pos) const {
    for (int i = 0; i < m_cells.size(); ++i)
        if (cellRect(i).contains(pos))
            return i;
    return -1;
}

void CalendarGrid::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme s = library_chrome::schemeFor(this);
    const QColor primaryFixed = primaryFixedOf(s);
    const QColor onPrimaryFixed = onPrimaryFixedOf(s);
    // Paints from back to front: hover circle, today or selection circle, day number, label,
    // markers.
    for (int i = 0; i < m_cells.size(); ++i) {
        const CalendarCell &c = m_cells[i];
        const QRectF r = cellRect(i);
        // The circle takes 78 percent of the cell, which is 31.2 pixels in a cell of 40.
        const double d = r.width() * 0.78;
        const QRectF circle(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
        // The hover circle nearly fills the cell, so it would show as a ring around the selection
        // circle; selected days go without it.
        if (i == m_hovered && !c.selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(CalColors::cellHover(s));
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
        }
        if (c.selected) {
            p.setBrush(primaryFixed);
            // The outline has the fill's colour, so a selected today differs from other selected
            // days by a slightly larger disc.
            p.setPen(c.today ? QPen(primaryFixed, 1.5) : QPen(Qt::NoPen));
            p.drawEllipse(circle);
        } else if (c.today) {
            p.setBrush(CalColors::todayFill(s));
            p.setPen(QPen(primaryFixed, 1.5));
            p.drawEllipse(circle);
        }
        QFont f = font();
        f.setPixelSize(m_compact ? 12 : 14);
        f.setWeight(c.selected || c.today ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        // Selection outranks today, and today outranks membership of the month. The label colour
        // below follows the same order.
        const QColor numberColor = c.selected ? onPrimaryFixed
                                   : c.today  ? primaryFixed
                                   : c.inMonth ? s.onSurface
                                               : calAlpha(s.onSurface, 0.38);
        p.setPen(numberColor);
        // With a label the number gets the upper 62 percent and the label the next 25. In a 40
        // pixel cell that is 24.8 and 10, which leaves 5.2 for the markers. Without a label the
        // number is centred in the whole cell.
        const QRectF numberRect = c.label.isEmpty() ? r : QRectF(r.left(), r.top(), r.width(), r.height() * 0.62);
        p.drawText(numberRect, Qt::AlignHCenter | (c.label.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom),
                   QString::number(c.date.day()));
        if (!c.label.isEmpty()) {
            QFont lf = font();
            lf.setPixelSize(9);
            lf.setWeight(c.labelHighlighted ? QFont::DemiBold : QFont::Normal);
            p.setFont(lf);
            QColor labelColor = c.selected ? calAlpha(onPrimaryFixed, 0.7)
                                : c.today  ? primaryFixed
                                : c.inMonth ? calAlpha(s.onSurface, 0.5)
                                            : calAlpha(s.onSurface, 0.25);
            // Comes after the choice above, so a highlighted label takes the error colour even on
            // today. Selected days and days of other months keep their own colour.
            if (c.labelHighlighted && c.inMonth && !c.selected)
                labelColor = s.error;
            p.setPen(labelColor);
            p.drawText(QRectF(r.left(), r.top() + r.height() * 0.62, r.width(), r.height() * 0.25),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, c.label);
        }
        // Markers: centred at the bottom, 3 pixels apart.
        const int n = int(c.markers.size());
        // Markers are 4 pixels wide with gaps of 3: two of them span 11 pixels and start 5.5 left
        // of the centre. The step of 7 at the end of the loop is the same 4 plus 3.
        double x = r.center().x() - (n * 4 + (n - 1) * 3) / 2.0;
        const double y = r.bottom() - 1 - 4;
        for (int m = 0; m < n; ++m) {
            const QRectF box(x, y, 4, 4);
            // Colours are matched to markers by index, so the two lists must grow together, as
            // they do in cellFor.
            const QColor color = c.markerColors.value(m);
            switch (c.markers[m]) {
            case CalendarCell::Marker::pendingRing:
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(color, 1));
                // The inset of half a pixel keeps the one pixel stroke inside the 4 pixel box, so
                // a ring looks as large as a dot.
                p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
                break;
            case CalendarCell::Marker::due: {
                // The diamond is a square turned around the centre of its box. Save and restore
                // undo the shift and the turn, which would otherwise move whatever is painted
                // next.
                p.save();
                p.translate(box.center());
                p.rotate(45);
                // A side of 3.5 gives a diagonal of about 4.9, so the diamond reaches slightly
                // past the 4 pixel box.
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                p.drawRect(QRectF(-1.75, -1.75, 3.5, 3.5));
                p.restore();
                break;
            }
            default:
                // The remaining kinds are filled dots that differ by colour alone.
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                p.drawEllipse(box);
            }
            x += 7;
        }
    }
}

void CalendarGrid::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        // The cell under the pointer at release counts. In the view the signal leads to a rebuild
        // that replaces m_cells, so the index must not be used after the emit.
        const int i = indexAt(event->position().toPoint());
        if (i >= 0 && i < m_cells.size())
            emit tapped(m_cells[i].date);
    }
    QWidget::mouseReleaseEvent(event);
}

void CalendarGrid::mouseMoveEvent(QMouseEvent *event) {
    const int i = indexAt(event->position().toPoint());
    // Repaints on a change of cell, not on each mouse move.
    if (i != m_hovered) {
        m_hovered = i;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void CalendarGrid::leaveEvent(QEvent *event) {
    // No move event follows once the pointer is outside, so the hover has to be cleared here.
    m_hovered = -1;
    update();
    QWidget::leaveEvent(event);
}

void CalendarGrid::contextMenuEvent(QContextMenuEvent *event) {
    // A request in a gap between cells finds no day and opens nothing.
    const int i = indexAt(event->pos());
    if (i >= 0 && i < m_cells.size())
        emit contextRequested(m_cells[i].date, event->globalPos());
}

// ---- the view

CalendarMonthView::CalendarMonthView(HomePageState &page, CalendarMonthViewHooks hooks, Clock *clock, QWidget *parent)
    : QWidget(parent), m_page(page), m_hooks(std::move(hooks)), m_clock(clock) {
    setObjectName(QStringLiteral("calendarMonthView"));
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::LocalTime).date();
    // The shown month is held as its first day; stepMonth and the year-and-month dialog keep it
    // that way.
    m_state.month = QDate(today.year(), today.month(), 1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("calScroll"));
    // The content follows the width of the viewport, which is what makes the grid grow and shrink
    // with the window.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);
    auto *content = new QWidget(m_scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 4, 8, 0);
    column->setSpacing(6);
    // Creates the buttons and labels that refreshHeader writes to, so it has to run before the
    // first rebuild.
    buildHeader(column);
    auto *weekdays = new QHBoxLayout;
    weekdays->setSpacing(CalendarGrid::kSpacing);
    // The labels stay blank here; refreshHeader fills them, since the first weekday depends on the
    // locale.
    for (int i = 0; i < 7; ++i) {
        auto *l = new QLabel(content);
        l->setObjectName(QStringLiteral("calWeekday%1").arg(i));
        l->setAlignment(Qt::AlignCenter);
        QFont f = l->font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        l->setFont(f);
        weekdays->addWidget(l, 1);
        m_weekdays << l;
    }
    column->addLayout(weekdays);
    m_grid = new CalendarGrid(content);
    connect(m_grid, &CalendarGrid::tapped, this, &CalendarMonthView::select);
    connect(m_grid, &CalendarGrid::contextRequested, this, [this](QDate date, QPoint globalPos) {
        // The menu is null when neither reminder hook is set, and a right click then does nothing.
        if (QMenu *menu = buildCellMenu(date))
            menu->popup(globalPos);
    });
    column->addWidget(m_grid);
    column->addSpacing(16);
    auto *bar = new QHBoxLayout;
    m_selectedDate = new QLabel(content);
    m_selectedDate->setObjectName(QStringLiteral("calSelectedDate"));
    QFont big = m_selectedDate->font();
    big.setPixelSize(20);
    big.setBold(true);
    m_selectedDate->setFont(big);
    bar->addWidget(m_selectedDate);
    bar->addStretch(1);
    m_reminderBadge = new QLabel(content);
    m_reminderBadge->setObjectName(QStringLiteral("calReminderBadge"));
    bar->addWidget(m_reminderBadge);
    m_noteBadge = new QLabel(content);
    m_noteBadge->setObjectName(QStringLiteral("calNoteBadge"));
    bar->addWidget(m_noteBadge);
    m_newReminder = calToolButton(content, "calNewReminder", calViewTexts()->calendar_new_reminder());
    // Decided once, as the hooks are handed over at construction.
    m_newReminder->setVisible(bool(m_hooks.addReminderMenuAt));
    connect(m_newReminder, &QToolButton::clicked, this, [this] { addReminderOnSelectedDay(m_newReminder); });
    bar->addWidget(m_newReminder);
    column->addLayout(bar);
    // Holds whatever belongs to the selected day. buildDetails empties and refills its layout,
    // while the widgets around it live as long as the view.
    m_details = new QWidget(content);
    m_details->setObjectName(QStringLiteral("calDetails"));
    m_detailsLayout = new QVBoxLayout(m_details);
    m_detailsLayout->setContentsMargins(0, 0, 0, 0);
    m_detailsLayout->setSpacing(0);
    column->addWidget(m_details);
    // Kept across rebuilds, so that the menu it opens keeps its anchor.
    m_setReminder = new QPushButton(calViewTexts()->calendar_set_reminder_on_this_day(), content);
    m_setReminder->setObjectName(QStringLiteral("calSetReminderOnDay"));
    m_setReminder->setFlat(true);
    m_setReminder->setVisible(bool(m_hooks.addReminderMenuAt));
    connect(m_setReminder, &QPushButton::clicked, this, [this] { addReminderOnSelectedDay(m_setReminder); });
    column->addWidget(m_setReminder, 0, Qt::AlignHCenter);
    column->addSpacing(40);
    column->addStretch(1);
    m_scroll->setWidget(content);
    // Has to exist before the first rebuild, which ends by refreshing it.
    m_rename = new CalendarInlineRename(this);
    rebuild();
}

// With actions, cards get a wrapper that joins them to the reminder hook; with null, buildDetails
// falls back to the hook alone. The assignment can free the former wrapper, which sections
// received as a raw pointer, so the rebuild must follow.
void CalendarMonthView::setNoteActions(LibraryNoteActions *actions) {
    m_cardActions = actions ? std::make_shared<CalMonthCardActions>(m_hooks.actions, actions, m_rename) : nullptr;
    m_rename->setActions(actions);
    rebuild();
}

CalendarMonthView::~CalendarMonthView() = default;

// Without a clock the system time is used. Code here should ask this method for the time, so that
// a given clock governs the whole view.
qint64 CalendarMonthView::nowMs() const { return m_clock ? m_clock->nowMs() : QDateTime::currentMSecsSinceEpoch(); }

void CalendarMonthView::buildHeader(QVBoxLayout *column) {
    const auto t = calViewTexts();
    auto *header = new QHBoxLayout;
    header->setSpacing(2);
    auto *title = new QWidget(this);
    title->setObjectName(QStringLiteral("calMonthTitle"));
    auto *titleColumn = new QVBoxLayout(title);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    m_year = new QLabel(title);
    m_year->setObjectName(QStringLiteral("calYear"));
    QFont yf = m_year->font();
    yf.setPixelSize(11);
    m_year->setFont(yf);
    m_monthName = new QLabel(title);
    m_monthName->setObjectName(QStringLiteral("calMonthName"));
    QFont mf = m_monthName->font();
    mf.setPixelSize(20);
    mf.setBold(true);
    m_monthName->setFont(mf);
    titleColumn->addWidget(m_year);
    titleColumn->addWidget(m_monthName);
    // The labels cover most of the title and receive the mouse events themselves, so the filter
    // goes on them as well as on the widget around them.
    auto *filter = new CalTitleDoubleClick(title, [this] { openYearMonthDialog(); });
    for (QWidget *w : {static_cast<QWidget *>(title), static_cast<QWidget *>(m_year), static_cast<QWidget *>(m_monthName)})
        w->installEventFilter(filter);
    header->addWidget(title);
    header->addStretch(1);
    m_lunar = calToolButton(this, "calLunarToggle", t->calendar_lunar());
    // Kept in the view's state, unlike the three layer filters, which toggleLayer writes to the
    // settings.
    connect(m_lunar, &QToolButton::clicked, this, [this] {
        m_state.showLunar = !m_state.showLunar;
        rebuild();
    });
    m_us = calToolButton(this, "calUsToggle", t->calendar_us());
    connect(m_us, &QToolButton::clicked, this, [this] {
        m_state.showUsHolidays = !m_state.showUsHolidays;
        rebuild();
    });
    m_filterNotes = calToolButton(this, "calFilterNotes", t->calendar_notes());
    connect(m_filterNotes, &QToolButton::clicked, this, [this] { toggleLayer(&AppSettings::calFilterNotes); });
    m_filterReminders = calToolButton(this, "calFilterReminders", t->calendar_reminders());
    connect(m_filterReminders, &QToolButton::clicked, this, [this] { toggleLayer(&AppSettings::calFilterReminders); });
    m_filterDue = calToolButton(this, "calFilterDueDates", t->calendar_due_dates());
    connect(m_filterDue, &QToolButton::clicked, this, [this] { toggleLayer(&AppSettings::calFilterDueDates); });
    // The arrow buttons have no tooltip; refreshHeader gives them just their icon.
    m_prev = calToolButton(this, "calPrevMonth", QString());
    connect(m_prev, &QToolButton::clicked, this, [this] { stepMonth(-1); });
    m_next = calToolButton(this, "calNextMonth", QString());
    connect(m_next, &QToolButton::clicked, this, [this] { stepMonth(1); });
    for (QToolButton *b : {m_lunar, m_us, m_filterNotes, m_filterReminders, m_filterDue, m_prev, m_next})
        header->addWidget(b);
    column->addLayout(header);
}

// The member pointer picks the flag, so one method serves the three filters. The page gets the
// changed copy before the rebuild, because cellFor and buildDetails read the settings from the
// page; saving comes last and is optional.
void CalendarMonthView::toggleLayer(bool AppSettings::*field) {
    AppSettings next = m_page.settings();
    next.*field = !(next.*field);
    m_page.setSettings(next);
    rebuild();
    if (m_hooks.saveSettings)
        m_hooks.saveSettings(next);
}

void CalendarMonthView::stepMonth(int delta) {
    // Crosses years by itself: one step back from January 2025 gives December 2024.
    m_state.month = m_state.month.addMonths(delta);
    m_state.month = QDate(m_state.month.year(), m_state.month.month(), 1);
    // With no day chosen, collectCalendarMonth selects today in the current month and the 1st in
    // any other.
    m_state.selectedDay.reset();
    rebuild();
}

// A tap on a day of a neighbouring month selects it but leaves the shown month alone, so the grid
// does not jump.
void CalendarMonthView::select(QDate date) {
    m_state.selectedDay = date;
    rebuild();
}

// Runs in each rebuild and sets again whatever depends on language, theme or settings, so a change
// of these needs no wiring of its own.
void CalendarMonthView::refreshHeader() {
    const ColorScheme s = library_chrome::schemeFor(this);
    const AppSettings &settings = m_page.settings();
    const QString language = calLanguage();
    m_year->setText(QString::number(m_state.month.year()));
    m_monthName->setText(localizedMonthName(m_state.month.month()));
    const auto iconFor = [&](QToolButton *b, char32_t glyph, bool on) {
        library_chrome::setIconIfOther(*b, library_chrome::glyphIcon(glyph, on ? s.primary : calAlpha(s.onSurface, 0.3), 18));
        // Exposes the toggle state on the widget, where otherwise the icon colour alone would
        // carry it.
        b->setProperty("on", on);
    };
    // Hiding a toggle leaves its flag as it was. rebuild checks the language again, so a flag left
    // on from another language adds no labels.
    m_lunar->setVisible(language == QLatin1String("zh"));
    m_us->setVisible(language == QLatin1String("en"));
    iconFor(m_lunar, kCalLunarIcon, m_state.showLunar);
    iconFor(m_us, kCalUsIcon, m_state.showUsHolidays);
    iconFor(m_filterNotes, kCalNotesIcon, settings.calFilterNotes);
    iconFor(m_filterReminders, kCalRemindersIcon, settings.calFilterReminders);
    iconFor(m_filterDue, kCalDueIcon, settings.calFilterDueDates);
    library_chrome::setIconIfOther(*m_prev, library_chrome::glyphIcon(kCalPrevIcon, s.onSurface, 18));
    library_chrome::setIconIfOther(*m_next, library_chrome::glyphIcon(kCalNextIcon, s.onSurface, 18));
    const auto t = calViewTexts();
    // Texts given when the view was built follow a change of the interface language.
    m_lunar->setToolTip(t->calendar_lunar());
    m_us->setToolTip(t->calendar_us());
    m_filterNotes->setToolTip(t->calendar_notes());
    m_filterReminders->setToolTip(t->calendar_reminders());
    m_filterDue->setToolTip(t->calendar_due_dates());
    m_newReminder->setToolTip(t->calendar_new_reminder());
    m_setReminder->setText(t->calendar_set_reminder_on_this_day());
    // Qt counts Monday as 1 and Sunday as 7; the remainder turns Sunday into 0. With Monday first
    // the columns run 1, 2, 3, 4, 5, 6, 0.
    const int first = QLocale(displayLocale()).firstDayOfWeek() % 7;
    for (int i = 0; i < 7; ++i) {
        const int weekday = (first + i) % 7;
        m_weekdays[i]->setText(calWeekdayName(weekday, *t));
        m_weekdays[i]->setProperty("weekday", weekday);
        // Goes by the weekday and not by the column, so the weekend stands out wherever the locale
        // puts it.
        calPaletteText(m_weekdays[i], weekday == 0 || weekday == 6 ? s.onSurfaceVariant : calAlpha(s.onSurface, 0.55));
    }
}

// Reads m_data for today, the selection and the day lists, so it must run after
// collectCalendarMonth has filled it.
CalendarCell CalendarMonthView::cellFor(const QDate &date, bool lunar, bool us, qint64 now) {
    const ColorScheme s = library_chrome::schemeFor(this);
    const AppSettings &settings = m_page.settings();
    CalendarCell c;
    c.date = date;
    // The month number is enough, because the grid reaches no further than the neighbouring
    // months.
    c.inMonth = date.month() == m_state.month.month();
    c.today = date == m_data.today;
    const QString key = calendarDayKey(date);
    c.selected = key == m_data.selectedKey;
    c.label = m_labels.text(date, lunar, us);
    c.labelHighlighted = c.label.size() >= 2 && !c.label.startsWith(QStringLiteral("初"))
                         && !c.label.startsWith(QStringLiteral("廿")) && !c.label.startsWith(QStringLiteral("三"));
    // Markers on days outside the month are dimmed like their numbers.
    const double o = c.inMonth ? 0.85 : 0.38;
    const auto add = [&c](CalendarCell::Marker m, const QColor &color) {
        // A cell has room for two markers, so the order of the calls below is their priority:
        // overdue, pending, due, notes. A day with overdue and pending reminders and a due date
        // shows the first two.
        if (c.markers.size() < 2) {
            c.markers << m;
            c.markerColors << color;
        }
    };
    if (settings.calFilterReminders) {
        const QList<CalReminderItem> items = m_data.dayReminders.value(key);
        // A day's reminders collapse into at most two markers, one for overdue and one for
        // pending, however many there are.
        bool anyOverdue = false, anyPending = false, pendingStandalone = false, pendingRecurring = false;
        for (const CalReminderItem &item : items) {
            if (item.isOverdue(now)) {
                anyOverdue = true;
            } else {
                anyPending = true;
                pendingStandalone = pendingStandalone || item.isStandalone;
                pendingRecurring = pendingRecurring || item.isRecurring;
            }
        }
        if (anyOverdue)
            add(CalendarCell::Marker::overdue, calAlpha(s.error, o));
        // One recurring reminder among the pending ones is enough for a ring, and one standalone
        // reminder for the secondary colour. Shape and colour are decided separately.
        if (anyPending)
            add(pendingRecurring ? CalendarCell::Marker::pendingRing : CalendarCell::Marker::pending,
                calAlpha(pendingStandalone ? s.secondary : s.tertiary, c.inMonth ? 0.8 : 0.38));
    }
    if (settings.calFilterDueDates && !m_data.dayDue.value(key).isEmpty())
        add(CalendarCell::Marker::due, calAlpha(s.secondary, o));
    // The count comes from the narrowed list, so a search or filter in the library also removes
    // these dots.
    if (settings.calFilterNotes && m_data.createdCount(key) > 0)
        add(CalendarCell::Marker::notes, calAlpha(CalColors::noteCreated(s), o));
    return c;
}

// The single path by which changes reach the screen. The time is read once, so that collecting and
// the overdue check in the cells agree on it.
void CalendarMonthView::rebuild() {
    const qint64 now = nowMs();
    CalendarMonthInputs in;
    in.month = m_state.month;
    in.selectedDay = m_state.selectedDay;
    in.nowMs = now;
    in.firstDayOfWeek = QLocale(displayLocale()).firstDayOfWeek() % 7;
    in.narrowed = m_page.applyViewFilters(m_page.filtered(), true);
    in.all = m_page.notes();
    in.showHidden = m_page.showHidden();
    const ReminderStore &store = ReminderStore::instance();
    // A store that is not open leaves the field unset, and standalone reminders are then left out.
    if (store.isOpen())
        in.pending = store.listPending();
    const QString keyword = m_page.keyword();
    if (!keyword.isEmpty()) {
        // The function is called just while collectCalendarMonth runs and is not stored in m_data,
        // so the bare page pointer need not outlive this call.
        HomePageState *page = &m_page;
        in.searchScore = [page, keyword](const NoteEntry &n) { return page->searchScore(n, keyword); };
    }
    // From here on the old data is gone, so the steps below must not mix in anything read from it
    // earlier.
    m_data = collectCalendarMonth(in);

    refreshHeader();
    const QString language = calLanguage();
    // Both the user's toggle and the language must agree before labels are computed.
    const bool lunar = m_state.showLunar && language == QLatin1String("zh");
    const bool us = m_state.showUsHolidays && language == QLatin1String("en");
    // A new month cross-fades from the old grid (unless the desktop turned animations off);
    // other rebuilds keep the grid still.
    const int shownMonthKey = m_state.month.year() * 12 + m_state.month.month();
    if (m_shownMonthKey != 0 && shownMonthKey != m_shownMonthKey && m_grid->isVisible()
        && QApplication::isEffectEnabled(Qt::UI_General))
        fadeOutOldGrid();
    m_shownMonthKey = shownMonthKey;
    QList<CalendarCell> cells;
    cells.reserve(42);
    for (const QDate &day : m_data.gridDays)
        cells << cellFor(day, lunar, us, now);
    // Labels need space below the number, hence the smaller digits when either kind is on.
    m_grid->setCells(std::move(cells), lunar || us);

    const AppSettings &settings = m_page.settings();
    const ColorScheme s = library_chrome::schemeFor(this);
    const auto t = calViewTexts();
    m_selectedDate->setText(t->calendar_selected_day(m_data.selectedDay.month(), m_data.selectedDay.day()));
    calPaletteText(m_selectedDate, s.primary);
    const int reminderCount = int(m_data.dayReminders.value(m_data.selectedKey).size());
    // Hidden at zero, while the note badge below also shows a 0 as long as its layer is on.
    m_reminderBadge->setVisible(settings.calFilterReminders && reminderCount > 0);
    m_reminderBadge->setText(QString::number(reminderCount));
    m_reminderBadge->setToolTip(t->calendar_reminders());
    m_noteBadge->setVisible(settings.calFilterNotes);
    m_noteBadge->setText(QString::number(m_data.selectedNotes.size()));
    m_noteBadge->setToolTip(t->calendar_notes());
    library_chrome::setIconIfOther(*m_newReminder, library_chrome::glyphIcon(kCalAddAlertIcon, s.primary, 18));
    library_chrome::setIconIfOther(*m_setReminder, library_chrome::glyphIcon(kCalAlarmIcon, s.primary, 18));
    buildDetails();
    // Follows buildDetails because the rows have just been replaced and a rename under way must
    // find the new ones.
    m_rename->refresh();
    // Emitted last, so listeners see the grid, badges and rows in their new state.
    emit rebuilt();
}

// Throws away the selected day's widgets and creates them again from m_data and the settings; no
// row is reused.
void CalendarMonthView::buildDetails() {
    while (QLayoutItem *item = m_detailsLayout->takeAt(0)) {
        // A rebuild may start from a click on one of these rows: they go once it returns.
        if (QWidget *w = item->widget()) {
            // Hiding and detaching takes the row out of sight at once, although the object itself
            // lives until control returns to the event loop.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands over the layout item, which does not own its widget; both have to be
        // disposed of.
        delete item;
    }
    // Clears the value behind the pointer and not the pointer itself, because the sections share
    // it through the context. The widget that was hovered is gone.
    m_hoveredKey->reset();
    const AppSettings &settings = m_page.settings();
    const ColorScheme s = library_chrome::schemeFor(this);
    const auto t = calViewTexts();
    // The count covers all failures, while the text quotes the first three to keep the line short.
    if (!m_data.failures.isEmpty()) {
        // The failure line reads the same in every language.
        auto *line = new QLabel(QStringLiteral("⚠ ") + QString::number(m_data.failures.size())
                                    + QStringLiteral(" 条日历数据读取失败：") + m_data.failures.mid(0, 3).join(QStringLiteral("; ")),
                                m_details);
        line->setObjectName(QStringLiteral("calFailures"));
        // The text contains ids and error messages, which must not be interpreted as markup.
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        calPaletteText(line, s.error);
        m_detailsLayout->addWidget(line);
    }
    const QList<CalReminderItem> reminders = m_data.dayReminders.value(m_data.selectedKey);
    if (settings.calFilterReminders) {
        CalendarSectionContext context;
        context.nowMs = nowMs();
        // Points into m_data, whose contents the next rebuild replaces; that rebuild also replaces
        // the widgets made with this context.
        context.notesById = &m_data.notesById;
        context.openNote = m_hooks.openNote;
        // The wrapper from setNoteActions comes first, since it adds pin, rename and delete;
        // without it the hook's own actions serve, which may be null.
        context.actions = m_cardActions ? m_cardActions.get() : m_hooks.actions.get();
        context.hoveredKey = m_hoveredKey;
        // Measured when the section is built, so a resize takes effect at the next rebuild.
        context.narrow = window()->width() < kNarrowPageWidth;
        context.actionsOpenKey = m_actionsOpenKey;
        // The callback can outlive the view, so it checks that the view still exists.
        QPointer<CalendarMonthView> self(this);
        context.rebuild = [self] {
            if (self)
                self->rebuild();
        };
        for (QWidget *w : buildCalendarReminderSection(reminders, context, m_details))
            m_detailsLayout->addWidget(w);
    }
    const bool hasNotes = !m_data.selectedNotes.isEmpty();
    // A rename started from a row's menu opens its field over the row.
    std::function<void(std::shared_ptr<NoteEntry>, QPoint)> rowMenu;
    // Stays empty without a menu hook, and the rows then receive an empty function.
    if (m_hooks.noteMenu)
        rowMenu = [rename = QPointer<CalendarInlineRename>(m_rename), menu = m_hooks.noteMenu](std::shared_ptr<NoteEntry> note, QPoint at) {
            if (rename)
                rename->preferCard(false);
            menu(std::move(note), at);
        };
    if (settings.calFilterNotes && hasNotes) {
        if (!reminders.isEmpty()) {
            auto *header = new QLabel(t->calendar_notes(), m_details);
            header->setObjectName(QStringLiteral("calNotesHeader"));
            header->setContentsMargins(12, 8, 12, 4);
            calPaletteText(header, s.onSurfaceVariant);
            m_detailsLayout->addWidget(header);
        }
        for (qsizetype i = 0; i < m_data.selectedNotes.size(); ++i) {
            // Dividers go between rows: three notes get two.
            if (i > 0) {
                auto *divider = new QFrame(m_details);
                divider->setFrameShape(QFrame::HLine);
                divider->setFixedHeight(1);
                m_detailsLayout->addWidget(divider);
            }
            m_detailsLayout->addWidget(new CalendarNoteRow(m_data.selectedNotes[i], m_hooks.openNote, rowMenu, m_details));
        }
    } else if (!(settings.calFilterReminders && !reminders.isEmpty())) {
        // Reached when neither visible layer has anything for the day. A layer that is switched
        // off counts as empty, and a failure line above does not prevent this message.
        auto *empty = new QWidget(m_details);
        empty->setObjectName(QStringLiteral("calEmptyDay"));
        auto *column = new QVBoxLayout(empty);
        column->setContentsMargins(0, 40, 0, 60);
        auto *icon = new QLabel(empty);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(library_chrome::glyphIcon(kCalEmptyIcon, calAlpha(s.onSurface, 0.3), 48).pixmap(48, 48));
        column->addWidget(icon);
        auto *text = new QLabel(t->calendar_enjoy_the_day(), empty);
        text->setObjectName(QStringLiteral("calEmptyText"));
        text->setAlignment(Qt::AlignCenter);
        calPaletteText(text, s.onSurfaceVariant);
        column->addWidget(text);
        m_detailsLayout->addWidget(empty);
    }
}

// Lays a picture of the old grid over the new one and fades it out, so the grid itself has to hold
// just one month at a time.
void CalendarMonthView::fadeOutOldGrid() {
    // Quick stepping can start a fade before the last one ends. Deleting the earlier overlay keeps
    // them from piling up and takes its animation along.
    delete m_gridFade;
    // Shares the grid's parent, so the grid's geometry fits it unchanged. It is kept out of the
    // layout, which would otherwise make room for it.
    auto *fade = new QLabel(m_grid->parentWidget());
    fade->setObjectName(QStringLiteral("calGridFade"));
    // Clicks pass through to the new grid while the picture is still fading.
    fade->setAttribute(Qt::WA_TransparentForMouseEvents);
    fade->setPixmap(m_grid->grab());
    fade->setGeometry(m_grid->geometry());
    auto *opacity = new QGraphicsOpacityEffect(fade);
    fade->setGraphicsEffect(opacity);
    fade->show();
    fade->raise();
    // Effect and animation are children of the label, so deleting the label at the end frees all
    // three.
    auto *animation = new QPropertyAnimation(opacity, "opacity", fade);
    animation->setDuration(kMonthFadeMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, fade, &QObject::deleteLater);
    animation->start();
    m_gridFade = fade;
}

// Uses the day in m_data, which is always settled, and not the one in m_state, which is empty
// until the user picks a day. The suggested time is 9:00 local.
void CalendarMonthView::addReminderOnSelectedDay(QWidget *anchor) {
    if (m_hooks.addReminderMenuAt)
        m_hooks.addReminderMenuAt(QDateTime(m_data.selectedDay, QTime(9, 0), Qt::LocalTime), anchor);
}

// Returns null when there is nothing to offer. Otherwise the menu deletes itself on closing, so
// the caller shows it and keeps no pointer to it.
QMenu *CalendarMonthView::buildCellMenu(QDate date) {
    if (!m_hooks.addReminderAt && !m_hooks.setReminderForNote)
        return nullptr;
    const auto t = calViewTexts();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("calCellMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CalendarMonthView> self(this);
    if (m_hooks.addReminderAt) {
        QAction *remind = menu->addAction(t->calendar_remind_on_this_day());
        remind->setData(QStringLiteral("remind"));
        // The date is copied into the action, so a rebuild while the menu is open does not change
        // the day it refers to.
        connect(remind, &QAction::triggered, menu, [self, date] {
            if (self && self->m_hooks.addReminderAt)
                self->m_hooks.addReminderAt(QDateTime(date, QTime(9, 0), Qt::LocalTime));
        });
    }
    if (m_hooks.setReminderForNote) {
        QAction *forNote = menu->addAction(t->calendar_reminder_for_a_note());
        forNote->setData(QStringLiteral("remind_note"));
        connect(forNote, &QAction::triggered, menu, [self] {
            // The picker waits for the user, so it runs as a detached task and the menu can close
            // meanwhile.
            if (self)
                runDetachedTask(self->pickNoteForReminder(), QStringLiteral("[Calendar] a reminder for a picked note"));
        });
    }
    return menu;
}

// Suspends while the dialog is open. The view may be destroyed in that time, so after the wait
// members are reached through the guarded pointer and not through this.
QCoro::Task<void> CalendarMonthView::pickNoteForReminder() {
    QPointer<CalendarMonthView> self(this);
    const QList<std::shared_ptr<NoteEntry>> notes = m_page.notes();
    if (notes.isEmpty() || !m_page.shown())
        co_return;
    QList<NotePickerItem> items;
    items.reserve(notes.size());
    // Null entries are skipped, as the collecting code does too.
    for (const auto &n : notes)
        if (n)
            items.append({n->id(), n->title()});
    const auto t = calViewTexts();
    QCoro::Task<std::optional<std::pair<QString, QString>>> picking = NotePickerDialog::show(
        window(), t->calendar_no_notes_found(), std::move(items), t->calendar_search_notes(), t->calendar_untitled());
    const std::optional<std::pair<QString, QString>> picked = co_await std::move(picking);
    // Cancelling, a destroyed view, a page no longer shown or a missing hook each end the task
    // without effect.
    if (!picked || !self || !self->m_page.shown() || !self->m_hooks.setReminderForNote)
        co_return;
    // Looks the note up again by id, because the library may have changed while the dialog was
    // open. If the note is gone, nothing happens.
    for (const auto &n : self->m_page.notes())
        if (n && n->id() == picked->first) {
            self->m_hooks.setReminderForNote(n);
            co_return;
        }
}

// Builds a dialog that frees itself on closing and reports through finish instead of a return
// value.
void CalendarMonthView::openYearMonthDialog() {
    const auto t = calViewTexts();
    const ColorScheme s = library_chrome::schemeFor(this);
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("calYearMonthDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setMaximumSize(480, 520);
    auto *column = new QVBoxLayout(dialog);
    auto *top = new QHBoxLayout;
    auto *title = new QLabel(t->calendar_select_year_month(), dialog);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    top->addWidget(title, 1);
    auto *close = calToolButton(dialog, "calDialogClose", t->calendar_close());
    close->setIcon(library_chrome::glyphIcon(kCalCloseIcon, s.onSurface, 18));
    connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    top->addWidget(close);
    column->addLayout(top);
    auto *years = new QListWidget(dialog);
    years->setObjectName(QStringLiteral("calYearPicker"));
    years->setFixedHeight(220);
    // Rows and years differ by a fixed 1970, so 2025 sits in row 55. The code below converts both
    // ways with that number, which must stay the first year of the list.
    for (int y = 1970; y <= 2100; ++y)
        years->addItem(QString::number(y));
    // Month stepping can leave the listed range; the nearest end is then selected, so there is a
    // current row.
    const int shownYear = std::clamp(m_state.month.year(), 1970, 2100);
    years->setCurrentRow(shownYear - 1970);
    years->scrollToItem(years->currentItem(), QAbstractItemView::PositionAtCenter);
    column->addWidget(years);
    auto *chips = new QGridLayout;
    QList<QToolButton *> monthChips;
    for (int m = 1; m <= 12; ++m) {
        auto *chip = new QToolButton(dialog);
        chip->setObjectName(QStringLiteral("calMonthChip%1").arg(m));
        // Pads to two digits: 3 becomes "03".
        chip->setText(t->calendar_month_chip(QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'))));
        chip->setCheckable(true);
        // Two rows of six: month 8 goes to row 1, column 1.
        chips->addWidget(chip, (m - 1) / 6, (m - 1) % 6);
        monthChips << chip;
    }
    column->addLayout(chips);
    // A chip is checked when both the year in the list and the month match the shown one, so
    // browsing to another year leaves the chips unchecked.
    const auto refreshChips = [this, years, monthChips] {
        const int working = 1970 + years->currentRow();
        for (int m = 1; m <= 12; ++m)
            monthChips[m - 1]->setChecked(working == m_state.month.year() && m == m_state.month.month());
    };
    refreshChips();
    connect(years, &QListWidget::currentRowChanged, dialog, refreshChips);
    QPointer<CalendarMonthView> self(this);
    // Shared by the chips and the jump to today. It closes the dialog first and changes the view
    // just if it still exists. The given date also becomes the selected day: the 1st for a chip,
    // the actual day for today.
    const auto finish = [self, dialog](QDate date) {
        dialog->accept();
        if (!self)
            return;
        self->m_state.month = QDate(date.year(), date.month(), 1);
        self->m_state.selectedDay = date;
        self->rebuild();
    };
    // The year is read at the moment of the click, so a chip follows the list selection made just
    // before.
    for (int m = 1; m <= 12; ++m)
        connect(monthChips[m - 1], &QToolButton::clicked, dialog,
                [years, m, finish] { finish(QDate(1970 + years->currentRow(), m, 1)); });
    auto *today = new QPushButton(t->calendar_jump_to_today(), dialog);
    today->setObjectName(QStringLiteral("calJumpToday"));
    today->setIcon(library_chrome::glyphIcon(kCalTodayIcon, s.primary, 18));
    today->setFlat(true);
    connect(today, &QPushButton::clicked, dialog,
            [this, finish] { finish(QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::LocalTime).date()); });
    column->addWidget(today, 0, Qt::AlignRight);
    // Returns at once; the choice arrives later through the connections above.
    dialog->open();
}

} // namespace zd
