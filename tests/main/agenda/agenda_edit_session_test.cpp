/*
 * Checks how an agenda edit session tracks pending edits over rows it shares with its host by
 * pointer. The tests change a row either through the session or directly through their own
 * pointer, then read the created, modified and deleted lists back. The dirty count covers new,
 * modified and deleted rows together. A manual clock fixes the current time, from which a new row
 * takes its start.
 */
#include "main/agenda/agenda_edit_session.h"

#include "utils/clock.h"

#include <QDateTime>
#include <QSet>
#include <QUuid>
#include <gtest/gtest.h>

using namespace zd;

namespace {

EditableReminderRowPtr existingRow(const QString &id, const QString &source) {
    auto row = std::make_shared<EditableReminderRow>();
    row->id = id;
    row->sourceType = source;
    row->title = id;
    row->startAtMs = 1'000;
    return row;
}

QStringList idsOf(const QList<EditableReminderRowPtr> &rows) {
    QStringList out;
    for (const auto &r : rows)
        out << r->id;
    return out;
}

class AgendaEditSessionTest : public ::testing::Test {
protected:
    // Declared first because members are built in this order: the session takes the clock's
    // address and the three rows, and is destroyed before them.
    ManualClock clock{QDateTime(QDate(2026, 6, 10), QTime(14, 44)).toMSecsSinceEpoch()};
    EditableReminderRowPtr a = existingRow("a", "standalone");
    EditableReminderRowPtr b = existingRow("n1_1000", "note");
    EditableReminderRowPtr c = existingRow("n2_1000", "task_due");
    AgendaEditSession session{{a, b, c}, &clock};
};

} // namespace

TEST_F(AgendaEditSessionTest, AFreshSessionIsClean) {
    EXPECT_EQ(session.dirtyCount(), 0);
    EXPECT_FALSE(session.isDirty());
    EXPECT_TRUE(session.createdRows().isEmpty());
    EXPECT_TRUE(session.modifiedRows().isEmpty());
    EXPECT_EQ(session.rows()[1].get(), b.get()) << "the host's own rows";
}

TEST_F(AgendaEditSessionTest, ANewRowIsDirtyButCreatedOnlyOnceTitled) {
    EditableReminderRowPtr row = session.addNewRow();
    EXPECT_EQ(idsOf(session.rows()).last(), row->id);
    EXPECT_EQ(QUuid::fromString(row->id).version(), QUuid::Random);
    EXPECT_EQ(row->sourceType, QStringLiteral("new"));
    EXPECT_TRUE(row->isNew && row->isModified);
    EXPECT_FALSE(row->isCompleted);
    EXPECT_EQ(session.dirtyCount(), 1);
    EXPECT_TRUE(session.isDirty());
    EXPECT_TRUE(session.createdRows().isEmpty());
    row->title = QStringLiteral("   ");
    EXPECT_TRUE(session.createdRows().isEmpty()) << "blank titles create nothing";
    // The padding shows that one non-blank character is enough; only the id is compared, so this
    // does not settle whether the spaces are kept.
    row->title = QStringLiteral(" Call ");
    EXPECT_EQ(idsOf(session.createdRows()), QStringList{row->id});
    EXPECT_TRUE(session.modifiedRows().isEmpty()) << "a new row is never a modified one";
    // Deleting it leaves no trace.
    session.deleteRow(row->id);
    EXPECT_TRUE(session.deletedIds().isEmpty());
    EXPECT_EQ(session.dirtyCount(), 0);
    EXPECT_EQ(session.rows().size(), 3);
}

TEST_F(AgendaEditSessionTest, DeletingAModifiedRowMovesItToTheDeletedIds) {
    // Set on the shared row without telling the session, so the list and the count have to follow
    // the row's current flag.
    b->isModified = true;
    EXPECT_EQ(idsOf(session.modifiedRows()), QStringList{"n1_1000"});
    EXPECT_EQ(session.dirtyCount(), 1);
    session.deleteRow("n1_1000");
    EXPECT_EQ(session.deletedIds(), QList<QString>{"n1_1000"});
    EXPECT_TRUE(session.modifiedRows().isEmpty());
    // Still 1: the row left the modified list as its id joined the deleted ones, so it is not
    // counted twice.
    EXPECT_EQ(session.dirtyCount(), 1);
    EXPECT_EQ(idsOf(session.rows()), (QStringList{"a", "n2_1000"}));
    session.deleteRow("not-there");
    EXPECT_EQ(session.dirtyCount(), 1);
    session.deleteRow("a");
    EXPECT_EQ(session.deletedIds(), (QList<QString>{"n1_1000", "a"})) << "in the order of deletion";
}

// Completion is back at false, yet the flag stays set: a toggle marks the row and does not compare
// it with its starting state.
TEST_F(AgendaEditSessionTest, TogglingTwiceKeepsTheRowModified) {
    session.toggleComplete("a");
    EXPECT_TRUE(a->isCompleted);
    session.toggleComplete("a");
    EXPECT_FALSE(a->isCompleted);
    EXPECT_EQ(idsOf(session.modifiedRows()), QStringList{"a"});
    EXPECT_EQ(session.dirtyCount(), 1);
}

// The start is the next multiple of 15 minutes, even when now already is one: 10:15 gives 10:30,
// while 10:59:59 gives 11:00. From 23:45 on the result is midnight, which belongs to the next day,
// so each case carries its own date.
TEST(AgendaEditRowStart, NextQuarterHourStrictlyAfterNow) {
    struct Case {
        QTime now;
        QDate day;
        QTime start;
    };
    const QDate today(2026, 6, 10);
    const Case cases[] = {
        {QTime(10, 0), today, QTime(10, 15)},       {QTime(10, 15), today, QTime(10, 30)},
        {QTime(10, 59, 59), today, QTime(11, 0)},   {QTime(14, 44), today, QTime(14, 45)},
        {QTime(14, 45), today, QTime(15, 0)},       {QTime(23, 50), today.addDays(1), QTime(0, 0)},
        {QTime(23, 45), today.addDays(1), QTime(0, 0)},
    };
    for (const Case &c : cases) {
        ManualClock clock(QDateTime(today, c.now).toMSecsSinceEpoch());
        const EditableReminderRowPtr row = EditableReminderRow::newRow(&clock);
        EXPECT_EQ(row->startAtMs, QDateTime(c.day, c.start).toMSecsSinceEpoch()) << c.now.toString().toStdString();
        EXPECT_FALSE(row->endAtMs || row->noteId || row->reminderId || row->recurringPattern);
        EXPECT_EQ(row->title, QString());
    }
}
