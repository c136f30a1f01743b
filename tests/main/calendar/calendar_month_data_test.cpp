// The month view's per-day data: which notes, reminders and due dates land on which day,
// which are left out, and the selected day with its notes in order.
#include "main/calendar/calendar_month_data.h"

#include "main/calendar/calendar_labels.h"
#include "models/note/note_entry.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace zd;

namespace {

constexpr qint64 kCalTestHour = 3'600'000;
constexpr qint64 kCalTestDay = 24 * kCalTestHour;

// Builds the time in the machine's own zone, so the day keys expected below hold wherever the
// tests run. The default of noon keeps a note well away from either midnight.
qint64 localMs(int y, int m, int d, int h = 12, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime).toMSecsSinceEpoch();
}

// The suffix belongs to the file name only: the failure texts further down name the entry as
// "bad1", without ".md.enc". The edit runs before the entry is built, so the entry starts with
// finished metadata.
std::shared_ptr<NoteEntry> calNote(const QString &id, const QString &title, const std::function<void(NoteMeta &)> &edit) {
    auto meta = std::make_shared<NoteMeta>();
    meta->title = title;
    edit(*meta);
    return std::make_shared<NoteEntry>(id + QStringLiteral(".md.enc"), meta, QString());
}

// Comparing the titles as one list checks membership, order and count together.
QStringList titlesOf(const QList<CalReminderItem> &items) {
    QStringList out;
    for (const CalReminderItem &i : items)
        out << i.title;
    return out;
}

QStringList titlesOf(const CalendarNoteList &notes) {
    QStringList out;
    for (const auto &n : notes)
        out << n->title();
    return out;
}

} // namespace

TEST(CalendarMonthData, BucketsEveryLayerByLocalDay) {
    const qint64 now = localMs(2024, 3, 15, 10);
    CalendarMonthInputs in;
    // Any day of the month will do: given the 15th, the grid still starts in the week of the 1st.
    in.month = QDate(2024, 3, 15);
    in.nowMs = now;
    in.firstDayOfWeek = 1;
    auto created = calNote("a", "Created", [&](NoteMeta &m) { m.createdMs = localMs(2024, 3, 7, 23, 30); });
    // Without a creation time the update time decides the day, so this note is the second one
    // counted on 7 March. The next note has neither time and lands on the day of timestamp zero.
    auto updatedOnly = calNote("b", "Updated only", [&](NoteMeta &m) { m.updatedMs = localMs(2024, 3, 7, 8); });
    auto epoch = calNote("c", "Neither", [](NoteMeta &) {});
    auto reminded = calNote("d", "Reminded", [&](NoteMeta &m) {
        m.createdMs = localMs(2024, 1, 1);
        m.remindAtMs = localMs(2024, 3, 20, 9);
        m.recurringPattern = QStringLiteral("daily");
    });
    // The age of a fired reminder counts in whole days: 7 days 23 hours is 7 and stays, 8 days is
    // 8 and goes. Both times fall on 7 March, so the day alone cannot tell them apart.
    auto firedRecent = calNote("e", "Fired 7d23h ago", [&](NoteMeta &m) {
        m.remindAtMs = now - 7 * kCalTestDay - 23 * kCalTestHour;
        m.remindFiredMs = now;
    });
    auto firedOld = calNote("f", "Fired 8d ago", [&](NoteMeta &m) {
        m.remindAtMs = now - 8 * kCalTestDay;
        m.remindFiredMs = now;
    });
    // The age limit holds for fired reminders only. This one never fired and is kept although it
    // is a year old.
    auto unfiredOld = calNote("g", "Last year", [&](NoteMeta &m) { m.remindAtMs = localMs(2023, 3, 20); });
    auto due = calNote("h", "Due", [&](NoteMeta &m) { m.dueDateMs = localMs(2024, 3, 20, 18); });
    auto hidden = calNote("i", "Hidden", [&](NoteMeta &m) {
        m.hidden = true;
        m.remindAtMs = localMs(2024, 3, 20, 8);
        m.dueDateMs = localMs(2024, 3, 20, 8);
    });
    // The narrowed list feeds the created counts, the full list feeds reminders and due dates.
    // That is why the reminded note and the due note appear on 20 March without being in the
    // narrowed list.
    in.narrowed = {created, updatedOnly, epoch};
    in.all = {created, updatedOnly, epoch, reminded, firedRecent, firedOld, unfiredOld, due, hidden};
    StandaloneReminder plain;
    plain.id = QStringLiteral("r1");
    plain.title = QStringLiteral("Standalone");
    plain.startAtMs = localMs(2024, 3, 20, 7);
    // The copies differ in their title source: a title of its own comes first, then the snapshot
    // of the linked note's title, then "Untitled Reminder". They share one start time, so only the
    // input order can place them.
    StandaloneReminder snapshot = plain;
    snapshot.id = QStringLiteral("r2");
    snapshot.title.clear();
    snapshot.linkedNoteTitleSnapshot = QStringLiteral("Snapshot title");
    snapshot.color = QStringLiteral("#FF0000");
    StandaloneReminder untitled = plain;
    untitled.id = QStringLiteral("r3");
    untitled.title.clear();
    in.pending = QList<StandaloneReminder>{plain, snapshot, untitled};

    const CalendarMonthData data = collectCalendarMonth(in);
    // Six full weeks. The size is asserted because the next check reads the first element.
    ASSERT_EQ(data.gridDays.size(), 42);
    EXPECT_EQ(data.gridDays.first(), QDate(2024, 2, 26)); // the Monday before 1 March
    EXPECT_EQ(data.createdCount(QStringLiteral("2024-03-07")), 2);
    // West of UTC, timestamp zero is still 31 December 1969 in local time, so the expected key
    // depends on the zone.
    const QString epochKey = QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime).date() == QDate(1970, 1, 1)
                                 ? QStringLiteral("1970-01-01")
                                 : QStringLiteral("1969-12-31");
    EXPECT_EQ(data.createdCount(epochKey), 1);
    // Note reminders first in library order (hidden left out), then standalone ones in order.
    EXPECT_EQ(titlesOf(data.dayReminders.value(QStringLiteral("2024-03-20"))),
              (QStringList{"Reminded", "Standalone", "Snapshot title", "Untitled Reminder"}));
    const QList<CalReminderItem> day20 = data.dayReminders.value(QStringLiteral("2024-03-20"));
    EXPECT_TRUE(day20[0].isRecurring);
    EXPECT_FALSE(day20[0].isStandalone);
    EXPECT_TRUE(day20[2].isStandalone);
    EXPECT_EQ(day20[2].color.value_or(QString()), QStringLiteral("#FF0000"));
    const QDate recentDay = QDateTime::fromMSecsSinceEpoch(now - 7 * kCalTestDay - 23 * kCalTestHour).date();
    // Both fired reminders fall on 7 March; only the one within seven whole days stays.
    EXPECT_EQ(titlesOf(data.dayReminders.value(calendarDayKey(recentDay))), QStringList{"Fired 7d23h ago"});
    EXPECT_EQ(titlesOf(data.dayReminders.value(QStringLiteral("2023-03-20"))), QStringList{"Last year"});
    EXPECT_EQ(titlesOf(data.dayDue.value(QStringLiteral("2024-03-20"))), QStringList{"Due"});
    EXPECT_TRUE(data.failures.isEmpty());
    // The lookup by id covers the whole library, the hidden note included, even while that note is
    // left out of the day lists.
    EXPECT_EQ(data.notesById.size(), in.all.size());

    // Hidden notes count while hidden notes are shown; a closed store adds no standalone ones.
    in.showHidden = true;
    in.pending.reset();
    const CalendarMonthData shown = collectCalendarMonth(in);
    // "Hidden" rings at 8:00 and "Reminded" at 9:00, yet the hidden one comes second: the day
    // lists keep library order and do not sort by time.
    EXPECT_EQ(titlesOf(shown.dayReminders.value(QStringLiteral("2024-03-20"))), (QStringList{"Reminded", "Hidden"}));
    EXPECT_EQ(titlesOf(shown.dayDue.value(QStringLiteral("2024-03-20"))), (QStringList{"Due", "Hidden"}));
}

TEST(CalendarMonthData, DefaultDayIsTodayInTheCurrentMonthElseTheFirst) {
    CalendarMonthInputs in;
    in.nowMs = localMs(2024, 3, 15, 10);
    struct Case {
        QDate month;
        std::optional<QDate> selected;
        QDate expected;
    };
    // Today is 15 March 2024. March 2023 gives the 1st, so the year is compared along with the
    // month. A day chosen explicitly stands even when it lies outside the month shown.
    const Case cases[] = {{{2024, 3, 1}, std::nullopt, {2024, 3, 15}},
                          {{2024, 4, 1}, std::nullopt, {2024, 4, 1}},
                          {{2023, 3, 1}, std::nullopt, {2023, 3, 1}},
                          {{2024, 3, 1}, QDate(2024, 2, 28), {2024, 2, 28}}};
    for (const Case &c : cases) {
        in.month = c.month;
        in.selectedDay = c.selected;
        const CalendarMonthData data = collectCalendarMonth(in);
        EXPECT_EQ(data.selectedDay, c.expected);
        EXPECT_EQ(data.selectedKey, calendarDayKey(c.expected));
    }
}

TEST(CalendarMonthData, OrdersTheDaysNotesByScoreThenNewestUpdate) {
    CalendarMonthInputs in;
    in.month = QDate(2024, 3, 1);
    in.selectedDay = QDate(2024, 3, 7);
    in.nowMs = localMs(2024, 3, 15);
    const auto make = [](const char *id, const char *title, int updatedHour) {
        return calNote(QString::fromLatin1(id), QString::fromLatin1(title), [=](NoteMeta &m) {
            // Creation puts all three on the selected 7 March. The update on the 9th does not move
            // them and only serves to order them.
            m.createdMs = localMs(2024, 3, 7, 8);
            m.updatedMs = localMs(2024, 3, 9, updatedHour);
        });
    };
    in.narrowed = {make("a", "Old relevant", 8), make("b", "New", 20), make("c", "Middle", 12)};
    EXPECT_EQ(titlesOf(collectCalendarMonth(in).selectedNotes), (QStringList{"New", "Middle", "Old relevant"}));
    // The score ranks first: 5.0 lifts the oldest note to the top, and the other two tie at 1.0
    // and fall back to the newest update, 20:00 before 12:00. With no score function set, the
    // update time alone decides.
    in.searchScore = [](const NoteEntry &n) { return n.title() == QLatin1String("Old relevant") ? 5.0 : 1.0; };
    EXPECT_EQ(titlesOf(collectCalendarMonth(in).selectedNotes), (QStringList{"Old relevant", "New", "Middle"}));
}

TEST(CalendarMonthData, NamesUnreadableDatesAndKeepsTheRest) {
    CalendarMonthInputs in;
    in.month = QDate(2024, 3, 1);
    in.nowMs = localMs(2024, 3, 15);
    // Some 146 million years away from 1970, too far to be turned into a calendar day. It is
    // static so that the lambdas can read it without a capture.
    static constexpr qint64 kFar = std::numeric_limits<qint64>::max() / 2;
    auto badCreated = calNote("bad1", "Bad created", [](NoteMeta &m) { m.createdMs = kFar; });
    auto badReminder = calNote("bad2", "Bad reminder", [](NoteMeta &m) {
        m.createdMs = localMs(2024, 3, 2);
        m.remindAtMs = -kFar;
    });
    auto badDue = calNote("bad3", "Bad due", [](NoteMeta &m) {
        m.createdMs = localMs(2024, 3, 2);
        m.dueDateMs = kFar;
    });
    auto good = calNote("ok", "Fine", [](NoteMeta &m) { m.createdMs = localMs(2024, 3, 2); });
    StandaloneReminder bad;
    bad.id = QStringLiteral("rbad");
    bad.startAtMs = kFar;
    in.narrowed = {badCreated, good};
    // The note with the bad creation time is in both lists but is reported once, because its
    // creation time is read from the narrowed list only. Each of the other bad entries fails in
    // one layer.
    in.all = {badCreated, badReminder, badDue, good};
    in.pending = QList<StandaloneReminder>{bad};
    const CalendarMonthData data = collectCalendarMonth(in);
    // The failures come layer by layer, not note by note: created notes, note reminders,
    // standalone reminders, then due dates. The count is asserted because the checks below index
    // into the list.
    ASSERT_EQ(data.failures.size(), 4);
    EXPECT_TRUE(data.failures[0].startsWith(QStringLiteral("note bad1: "))) << data.failures[0].toStdString();
    EXPECT_TRUE(data.failures[1].startsWith(QStringLiteral("reminder bad2: "))) << data.failures[1].toStdString();
    EXPECT_TRUE(data.failures[2].startsWith(QStringLiteral("standalone rbad: "))) << data.failures[2].toStdString();
    EXPECT_TRUE(data.failures[3].startsWith(QStringLiteral("due bad3: "))) << data.failures[3].toStdString();
    // The readable note is still counted on its day, so one bad entry does not stop its layer.
    EXPECT_EQ(data.createdCount(QStringLiteral("2024-03-02")), 1);
}
