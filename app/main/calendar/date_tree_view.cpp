/*
 * Draws the page's filtered notes in a scroll area, grouped by creation date: either a year, month
 * and day tree or a flat run of days, with a card of pinned notes above in some modes. Rows are
 * not updated in place: a tap flips the group's key in the map of open groups, starts a save when
 * there is a store, and rebuilds the whole list. Stored open groups arrive through a coroutine
 * that can outlive the view, so a shared flag guards its return. Each rebuild ends with the
 * `rebuilt` signal, which the inline rename listens to.
 */
#include "main/calendar/date_tree_view.h"

#include "core/settings/settings_service.h"
#include "l10n/app_localizations.h"
#include "main/calendar/calendar_labels.h"
#include "main/calendar/calendar_month_data.h"
#include "main/calendar/calendar_note_row.h"
#include "main/home/home_page_state.h"
#include "main/library/library_chrome.h"
#include "models/note/note_entry.h"
#include "theme/color_scheme.h"
#include "ui/library/pinned_card.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <map>

namespace zd {

namespace {

constexpr char32_t kTreeOpenIcon = 0xe5cf;   // expand_more
constexpr char32_t kTreeClosedIcon = 0xe5cc; // chevron_right
constexpr char32_t kTreePinIcon = 0xf10d;    // push_pin
constexpr const char *kTreeSettingsKey = "dateTreeOpenGroups";

std::unique_ptr<AppLocalizations> treeTexts() { return localizationsOrEnglish(QLocale(displayLocale())); }

// Scales the colour's existing alpha instead of replacing it: an opaque colour with 0.12 ends at
// 0.12, one already at 0.5 with 0.3 ends at 0.15.
QColor treeAlpha(QColor c, double a) {
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

void treeTextColor(QWidget *w, const QColor &c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// One row that opens and closes a group.
class DateTreeGroupRow : public QWidget {
public:
    // `key` names the group in the open map, and `indent` shifts the content right by level: 0, 12
    // and 24 for year, month and day give left margins of 8, 20 and 32.
    DateTreeGroupRow(const QString &key, bool open, int indent, QWidget *parent, std::function<void()> tap)
        : QWidget(parent), m_tap(std::move(tap)), m_open(open) {
        setObjectName(QStringLiteral("dateTreeGroup"));
        setProperty("groupKey", key);
        setProperty("open", open);
        setCursor(Qt::PointingHandCursor);
        m_layout = new QHBoxLayout(this);
        m_layout->setContentsMargins(8 + indent, 6, 8, 6);
        m_layout->setSpacing(8);
    }
    QHBoxLayout *layout_() const { return m_layout; }
    void setFill(const QColor &fill) { m_fill = fill; }

protected:
    // Qt sends the release to the widget that took the press even when the pointer has moved off
    // it, so the rect test lets a press be dragged away without flipping the group. The tap can
    // rebuild the list and detach this row, which is why nothing follows the call.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_tap();
    }
    void paintEvent(QPaintEvent *) override {
        // A default QColor is invalid, so a row without setFill leaves its background to the
        // parent.
        if (!m_fill.isValid())
            return;
        QPainter p(this);
        p.fillRect(rect(), m_fill);
    }

private:
    std::function<void()> m_tap;
    bool m_open;
    QColor m_fill;
    QHBoxLayout *m_layout;
};

QLabel *treeLabel(const QString &text, QWidget *parent, const char *name) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    // Plain text keeps Qt from guessing rich text, so markup characters show as typed.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel *treeIcon(char32_t glyph, const QColor &color, int size, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setPixmap(library_chrome::glyphIcon(glyph, color, size).pixmap(size, size));
    l->setFixedSize(size, size);
    return l;
}

// Falls back from the creation time to the update time, then to 0, so a note with neither is still
// handed on with a time instead of being skipped here.
qint64 treeCreationMs(const NoteEntry &note) {
    const NoteMeta &meta = note.meta();
    return meta.createdMs ? *meta.createdMs : meta.updatedMs ? *meta.updatedMs : 0;
}

// The local day a note was created on; a time outside the representable dates leaves the
// note out, named in the log.
std::optional<QDate> treeCreationDay(const NoteEntry &note) {
    QString error;
    const std::optional<QDate> day = calendarLocalDay(treeCreationMs(note), &error);
    if (!day)
        qWarning().noquote() << QStringLiteral("[DateTree] note %1 left out: %2").arg(note.id(), error);
    return day;
}

} // namespace

// The setting is an array of open keys. A missing or non-array value gives an empty map and
// entries that are not strings are passed over, so a damaged setting means closed groups, not an
// error.
QCoro::Task<QHash<QString, bool>> DateTreeOpenGroups::load() {
    QHash<QString, bool> groups;
    const Json section = co_await m_settings.loadUiAndEditor();
    const auto it = section.find(kTreeSettingsKey);
    if (it == section.end() || !it->is_array())
        co_return groups;
    for (const Json &key : *it)
        if (key.is_string())
            groups.insert(QString::fromStdString(key.get<std::string>()), true);
    co_return groups;
}

// Writes the open keys only, since an absent key already reads as closed. With Y2024 true,
// Y2024-M3 false and Y2023 true, the stored array is ["Y2023","Y2024"]. The map is taken by value:
// the coroutine keeps its own copy, and later toggles can't alter a save under way.
QCoro::Task<void> DateTreeOpenGroups::save(QHash<QString, bool> groups) {
    QStringList open;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        if (it.value())
            open << it.key();
    // QHash has no fixed iteration order; sorting makes the same set of groups give the same
    // array.
    open.sort();
    Json keys = Json::array();
    for (const QString &key : open)
        keys.push_back(key.toStdString());
    Json values = Json::object();
    values[kTreeSettingsKey] = std::move(keys);
    co_await m_settings.saveUiAndEditor(std::move(values));
}

// Keys of all levels share one map, so their shapes must differ: 5 March 2024 lies under Y2024,
// Y2024-M3 and D2024-03-05. They are also what gets stored, so a changed format would lose the
// groups saved as open.
QString DateTreeView::yearKey(int year) { return QStringLiteral("Y%1").arg(year); }
QString DateTreeView::monthKey(int year, int month) { return QStringLiteral("Y%1-M%2").arg(year).arg(month); }
QString DateTreeView::dayKey(const QDate &day) {
    return QStringLiteral("D%1-%2-%3").arg(day.year()).arg(day.month(), 2, 10, QLatin1Char('0')).arg(day.day(), 2, 10, QLatin1Char('0'));
}

DateTreeView::DateTreeView(HomePageState &page, DateTreeViewHooks hooks, QWidget *parent)
    : QWidget(parent), m_page(page), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("dateTreeView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dateTreeScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);
    m_content = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(m_content);
    m_rows->setContentsMargins(4, 0, 4, 0);
    m_rows->setSpacing(0);
    m_scroll->setWidget(m_content);
    m_rename = new CalendarInlineRename(this);
    // Connected before the first rebuild, so that its signal already reaches the rename helper.
    connect(this, &DateTreeView::rebuilt, m_rename, &CalendarInlineRename::refresh);
    // A QCoro task runs at once up to its first suspension, so restore may reach its own rebuild
    // right here. The layout and the rename helper must therefore exist before this point.
    if (m_hooks.store)
        runDetachedTask(restore(), QStringLiteral("[DateTree] reading the open groups"));
    else
        m_restored = true;
    // Draws the list without waiting for the stored groups; restore draws it again once they are
    // in.
    rebuild();
}

// Tells a restore still waiting on the store that the view is gone.
DateTreeView::~DateTreeView() { *m_alive = false; }

QCoro::Task<void> DateTreeView::restore() {
    // The flag and the store are copied into the coroutine's frame, because the view and its
    // members may be destroyed while the read is suspended.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<DateTreeOpenGroups> store = m_hooks.store;
    QHash<QString, bool> stored;
    try {
        QCoro::Task<QHash<QString, bool>> reading = store->load();
        stored = co_await std::move(reading);
    } catch (const std::exception &e) {
        // A failed read is only logged. `stored` stays empty and the code goes on, so the view
        // still counts as restored.
        qWarning().noquote() << QStringLiteral("[DateTree] the open groups could not be read: ") + errorMessage(e);
    }
    // Must come before any use of a member, as `this` may dangle after the wait.
    if (!*alive)
        co_return;
    // Groups flipped before the file was read keep the user's choice.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (!m_expanded.value(it.key()))
            m_expanded.insert(it.key(), it.value());
    m_restored = true;
    rebuild();
}

// Not a plain lookup: a key seen for the first time is entered as closed.
bool DateTreeView::isOpen(const QString &key) {
    const auto it = m_expanded.constFind(key);
    if (it == m_expanded.constEnd()) {
        m_expanded.insert(key, false);
        return false;
    }
    return *it;
}

// An unknown key reads as false, so its first toggle opens it. The map is changed before both the
// save and the rebuild, which each read it.
void DateTreeView::toggleGroup(const QString &key) {
    m_expanded.insert(key, !m_expanded.value(key));
    if (m_hooks.store)
        runDetachedTask(m_hooks.store->save(m_expanded), QStringLiteral("[DateTree] storing the open groups"));
    rebuild();
}

void DateTreeView::addRow(QWidget *row) { m_rows->addWidget(row); }

// Takes effect at the next rebuild; the rows on screen stay as they are.
void DateTreeView::setFlatList(bool flat) { m_flat = flat; }

void DateTreeView::setNoteActions(LibraryNoteActions *actions) { m_rename->setActions(actions); }

void DateTreeView::buildFlatGroups(const QList<std::shared_ptr<NoteEntry>> &filtered,
                                   const std::function<QList<std::shared_ptr<NoteEntry>>(QList<std::shared_ptr<NoteEntry>>)> &order) {
    const ColorScheme s = library_chrome::schemeFor(this);
    // Day groups of the notes that are not pinned (those show in the pinned card), by the
    // day key's text, highest first.
    std::map<QString, QList<std::shared_ptr<NoteEntry>>, std::greater<QString>> groups;
    for (const auto &n : filtered) {
        // Null entries stop here, so the `order` callback can dereference each note it gets.
        if (!n || n->meta().pinned)
            continue;
        if (const std::optional<QDate> day = treeCreationDay(*n))
            groups[calendarDayKey(*day)].append(n);
    }
    QPointer<DateTreeView> self(this);
    // These groups keep their state in the same map as the tree's, under the day key that also
    // serves as the row's title.
    for (const auto &[key, notes] : groups) {
        const bool open = isOpen(key);
        // The init-capture gives the row its own copy of the key, as `groups` is gone when this
        // method returns. The QPointer turns a tap after the view's destruction into a no-op.
        auto *row = new DateTreeGroupRow(key, open, 0, m_content, [self, key = key] {
            if (self)
                self->toggleGroup(key);
        });
        row->setObjectName(QStringLiteral("flatListGroup"));
        row->layout_()->setSpacing(10);
        if (open)
            row->setFill(treeAlpha(s.surfaceContainerHigh.value_or(s.outline), 0.3));
        row->layout_()->addWidget(treeIcon(open ? kTreeOpenIcon : kTreeClosedIcon, treeAlpha(s.primary, 0.8), 20, row));
        row->layout_()->addWidget(treeLabel(key, row, "flatListDayTitle"), 1);
        auto *badge = treeLabel(QString::number(notes.size()), row, "flatListDayCount");
        badge->setContentsMargins(6, 1, 6, 1);
        // HexArgb keeps the alpha in the colour string; the default name() drops it and the badge
        // would be opaque.
        badge->setStyleSheet(QStringLiteral("background:%1;border-radius:8px;").arg(treeAlpha(s.primary, 0.12).name(QColor::HexArgb)));
        row->layout_()->addWidget(badge);
        addRow(row);
        if (!open)
            continue;
        auto *box = new QWidget(m_content);
        box->setObjectName(QStringLiteral("flatListDayNotes"));
        box->setProperty("groupKey", key);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(12, 0, 0, 8);
        column->setSpacing(0);
        // Sorting is done for open groups only. `order` takes its list by value, so the group
        // itself keeps its order.
        for (const auto &n : order(notes))
            column->addWidget(new CalendarNoteRow(n, m_hooks.openNote, m_hooks.noteMenu, box));
        addRow(box);
    }
}

void DateTreeView::rebuild() {
    // Deleting a layout item doesn't delete its widget, so the two are released separately.
    // Spacers have no widget and go with their item.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // A rebuild may start from a tap on one of these rows: they go once it returns.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const ColorScheme s = library_chrome::schemeFor(this);
    const auto t = treeTexts();
    const QString keyword = m_page.keyword();
    const bool searching = !keyword.isEmpty();
    const QList<std::shared_ptr<NoteEntry>> filtered = m_page.applyViewFilters(m_page.filtered(), true);
    QList<std::shared_ptr<NoteEntry>> pinned;
    for (const auto &n : filtered)
        if (n && n->meta().pinned)
            pinned << n;
    const auto updatedMs = [](const NoteEntry &n) { return n.updated().toMSecsSinceEpoch(); };
    // Latest update first; the stable sort leaves notes with equal times in the order the page
    // gave.
    std::stable_sort(pinned.begin(), pinned.end(), [&](const auto &a, const auto &b) { return updatedMs(*a) > updatedMs(*b); });
    const bool pinnedOnly = m_page.pinnedOnly();

    // This path returns early, yet still emits `rebuilt`, so listeners hear of an empty result
    // too.
    if (pinnedOnly && pinned.isEmpty()) {
        auto *empty = new QWidget(m_content);
        empty->setObjectName(QStringLiteral("dateTreeNoPinned"));
        auto *column = new QVBoxLayout(empty);
        column->setContentsMargins(0, 40, 0, 40);
        column->addWidget(treeIcon(kTreePinIcon, s.onSurfaceVariant, 32, empty), 0, Qt::AlignHCenter);
        column->addSpacing(12);
        auto *text = treeLabel(t->calendar_no_pinned_notes(), empty, "dateTreeNoPinnedText");
        treeTextColor(text, s.onSurfaceVariant);
        column->addWidget(text, 0, Qt::AlignHCenter);
        addRow(empty);
        m_rows->addStretch(1);
        emit rebuilt();
        return;
    }

    // The library's card of pinned notes: folded to the first one, hidden to its header, both
    // flags shared with the page. The flat list shows it alone while the pinned-only filter is on.
    if (!pinned.isEmpty() && (!pinnedOnly || m_flat)) {
        // With the pinned-only filter on, the tree skips this card and shows pinned notes under
        // their days instead.
        auto *card = new PinnedCard(m_content);
        card->setObjectName(QStringLiteral("dateTreePinnedCard"));
        const PinnedCard::ItemBuilder row = [open = m_hooks.openNote, menu = m_hooks.noteMenu](
                                                const std::shared_ptr<NoteEntry> &n, QWidget *parent) -> QWidget * {
            return new CalendarNoteRow(n, open, menu, parent);
        };
        card->setParts(PinnedCard::partsFor(m_page, pinned, row), s);
        addRow(card);
        m_rows->addSpacing(12);
    }

    // Captures locals of this rebuild by reference, so it must not be kept beyond it.
    const auto orderDay = [&](QList<std::shared_ptr<NoteEntry>> notes) {
        if (searching) {
            // Each note is scored once up front, so the comparator only looks scores up. Higher
            // scores lead and ties go to the later update: scores 2, 5, 2 with update times 100,
            // 50, 300 give the second, third, then first note.
            QHash<const NoteEntry *, double> scores;
            for (const auto &n : notes)
                scores.insert(n.get(), m_page.searchScore(*n, keyword));
            std::stable_sort(notes.begin(), notes.end(), [&](const auto &a, const auto &b) {
                const double sa = scores.value(a.get()), sb = scores.value(b.get());
                return sa != sb ? sa > sb : updatedMs(*a) > updatedMs(*b);
            });
        } else {
            std::stable_sort(notes.begin(), notes.end(), [&](const auto &a, const auto &b) { return updatedMs(*a) > updatedMs(*b); });
        }
        return notes;
    };
    if (m_flat) {
        if (!pinnedOnly)
            buildFlatGroups(filtered, orderDay);
        m_rows->addSpacing(40);
        m_rows->addStretch(1);
        emit rebuilt();
        return;
    }
    // Years, months and days, newest first; each day keeps the notes in the order given.
    std::map<QDate, QList<std::shared_ptr<NoteEntry>>, std::greater<QDate>> days;
    // Unlike the flat list, pinned notes stay in, so one can show both in the card and under its
    // day.
    for (const auto &n : filtered) {
        if (!n)
            continue;
        if (const std::optional<QDate> day = treeCreationDay(*n))
            days[*day].append(n);
    }
    // A month's row is drawn before its days and shows their total, so the counts are summed
    // first: two notes on 3 March and one on 9 March make 3.
    QMap<int, QMap<int, int>> monthCounts;
    for (const auto &[day, notes] : days)
        monthCounts[day.year()][day.month()] += int(notes.size());

    QPointer<DateTreeView> self(this);
    const auto makeRow = [&](const QString &key, int indent, bool open) {
        auto *row = new DateTreeGroupRow(key, open, indent, m_content, [self, key] {
            if (self)
                self->toggleGroup(key);
        });
        return row;
    };
    // The loop draws a heading whenever the year or month differs from the last one shown. That
    // works because the map's descending dates keep days of one month together. No QDate has year
    // or month 0, so the first day always draws its headings.
    int shownYear = 0, shownMonth = 0;
    bool yearOpen = false, monthOpen = false;
    for (const auto &[day, notes] : days) {
        if (day.year() != shownYear) {
            shownYear = day.year();
            // Without the reset, March 2023 coming right after March 2024 would get no month row.
            shownMonth = 0;
            const QString key = yearKey(shownYear);
            yearOpen = isOpen(key);
            auto *row = makeRow(key, 0, yearOpen);
            auto *title = treeLabel(t->calendar_tree_year(shownYear), row, "dateTreeYearTitle");
            QFont f = title->font();
            f.setBold(true);
            title->setFont(f);
            treeTextColor(title, yearOpen ? s.primary : s.onSurface);
            row->layout_()->addWidget(title, 1);
            row->layout_()->addWidget(treeIcon(yearOpen ? kTreeOpenIcon : kTreeClosedIcon,
                                               yearOpen ? s.primary : treeAlpha(s.onSurface, 0.5), 18, row));
            addRow(row);
        }
        // Days of a closed year stop here, so the month and day keys below it are neither looked
        // up nor entered in the map.
        if (!yearOpen)
            continue;
        if (day.month() != shownMonth) {
            // `monthOpen` still holds the previous month's state here, so the gap follows an open
            // month only and must be added before the flag is renewed. A `shownMonth` of 0 means
            // the year's first month, which gets no gap.
            if (shownMonth != 0 && monthOpen)
                m_rows->addSpacing(8);
            shownMonth = day.month();
            const QString key = monthKey(shownYear, shownMonth);
            monthOpen = isOpen(key);
            auto *row = makeRow(key, 12, monthOpen);
            auto *badge = treeLabel(localizedMonthName(shownMonth), row, "dateTreeMonthBadge");
            badge->setContentsMargins(6, 1, 6, 1);
            badge->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(treeAlpha(s.primary, 0.12).name(QColor::HexArgb)));
            row->layout_()->addWidget(badge);
            auto *title = treeLabel(t->calendar_tree_total(monthCounts[shownYear][shownMonth]), row, "dateTreeMonthTitle");
            treeTextColor(title, monthOpen ? s.primary : s.onSurface);
            row->layout_()->addWidget(title, 1);
            row->layout_()->addWidget(treeIcon(monthOpen ? kTreeOpenIcon : kTreeClosedIcon,
                                               monthOpen ? s.primary : treeAlpha(s.onSurface, 0.5), 18, row));
            addRow(row);
        }
        if (!monthOpen)
            continue;
        const QString key = dayKey(day);
        const bool dayOpen = isOpen(key);
        auto *row = makeRow(key, 24, dayOpen);
        if (dayOpen)
            row->setFill(treeAlpha(s.surfaceContainerHigh.value_or(s.outline), 0.3));
        row->layout_()->addWidget(treeIcon(dayOpen ? kTreeOpenIcon : kTreeClosedIcon, treeAlpha(s.primary, 0.7), 18, row));
        row->layout_()->addWidget(
            treeLabel(t->calendar_tree_day(QStringLiteral("%1").arg(day.day(), 2, 10, QLatin1Char('0'))), row, "dateTreeDayTitle"), 1);
        row->layout_()->addWidget(treeLabel(t->calendar_tree_count(notes.size()), row, "dateTreeDayCount"));
        addRow(row);
        if (dayOpen) {
            auto *box = new QWidget(m_content);
            box->setObjectName(QStringLiteral("dateTreeDayNotes"));
            box->setProperty("groupKey", key);
            auto *column = new QVBoxLayout(box);
            // The day row's indent of 24 plus the 12 that the flat list uses for its notes.
            column->setContentsMargins(12 + 24, 0, 0, 8);
            column->setSpacing(0);
            for (const auto &n : orderDay(notes))
                column->addWidget(new CalendarNoteRow(n, m_hooks.openNote, m_hooks.noteMenu, box));
            addRow(box);
        }
    }
    m_rows->addSpacing(40);
    // The stretch takes up the spare height, so a short list stays at the top.
    m_rows->addStretch(1);
    emit rebuilt();
}

} // namespace zd
