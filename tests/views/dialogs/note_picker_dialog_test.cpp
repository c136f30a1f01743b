// The note pickers: typing narrows the rows by title (case ignored, the query as typed),
// a click on a row answers that note, and an empty list shows the empty text.
#include "views/dialogs/note_picker_dialog.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Ids come from the position alone ("id0", "id1", ...), so a test can tell which row was answered
// even when its title is empty.
QList<NotePickerItem> items(const QStringList &titles) {
    QList<NotePickerItem> out;
    for (int i = 0; i < titles.size(); ++i)
        out.append(NotePickerItem{QStringLiteral("id%1").arg(i), titles.at(i)});
    return out;
}

TEST(NotePickerFilter, TitlesContainingTheQueryCaseIgnoredNotTrimmed) {
    // The titles separate the cases: the first two hold "re" in different case, and the third has
    // a space between the same letters.
    const QList<NotePickerItem> notes = items({QStringLiteral("Report"), QStringLiteral("Pre-read"), QStringLiteral("R e"),
                                               QStringLiteral("Other")});
    struct Case {
        const char *query;
        QList<int> expected;
    };
    // The expected numbers are indexes into `notes`. "RE" finds 0 and 1 but not "R e", where the
    // space breaks the match. " " finds only 2; were it trimmed to an empty query, it would give
    // all four rows, as "" does.
    const Case cases[] = {{"RE", {0, 1}}, {" ", {2}}, {"", {0, 1, 2, 3}}, {"zz", {}}};
    for (const Case &c : cases)
        EXPECT_EQ(filterNotesByTitle(notes, QString::fromLatin1(c.query)), c.expected) << c.query;
}

// Returns null while no picker is visible, which lets it serve as a waiting condition. Hidden
// pickers are passed over, so one that has closed but still exists is not returned.
NotePickerDialog *shownPicker() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<NotePickerDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

TEST(NotePickerDialog, TypingNarrowsAndAClickAnswersTheNoteWithItsShownTitle) {
    QWidget parent;
    parent.resize(800, 600);
    parent.show();
    // Two levels of optional: the outer one is set when the coroutine has finished, the inner one
    // holds the picked note. Without the outer level a cancel would look the same as a dialog
    // still open.
    std::optional<std::optional<std::pair<QString, QString>>> answer;
    const QList<NotePickerItem> notes = items({QStringLiteral("Report"), QString(), QStringLiteral("Plan")});
    // The coroutine reaches its captures through this lambda object, so the lambda is a named
    // local declared before `task` and outlives it.
    auto run = [&]() -> QCoro::Task<void> {
        answer = co_await NotePickerDialog::show(&parent, QStringLiteral("Nothing here"), notes, QStringLiteral("Find a note"),
                                                 QStringLiteral("Untitled"));
    };
    auto task = run();
    NotePickerDialog *picker = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (picker = shownPicker()) != nullptr; }));
    EXPECT_EQ(picker->list()->count(), 3);
    // The second item was built with a null title, so its row takes the fallback text passed as
    // the last argument.
    EXPECT_EQ(picker->list()->item(1)->text(), QStringLiteral("Untitled"));
    EXPECT_EQ(picker->searchField()->placeholderText(), QStringLiteral("Find a note"));
    QTest::keyClicks(picker->searchField(), QStringLiteral("zz"));
    EXPECT_EQ(picker->list()->count(), 0);
    EXPECT_TRUE(picker->emptyLabel()->isVisible());
    EXPECT_EQ(picker->emptyLabel()->text(), QStringLiteral("Nothing here"));
    // Clearing the query brings the three rows back; the click below needs the row at index 1 to
    // exist.
    picker->searchField()->clear();
    EXPECT_EQ(picker->list()->count(), 3);
    QListWidget *list = picker->list();
    // `visualItemRect` gives viewport coordinates, so the click is sent to the viewport and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(1)).center());
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->first, QStringLiteral("id1"));
    // The answer carries the fallback text the row showed, not the empty title that was passed in.
    EXPECT_EQ((*answer)->second, QStringLiteral("Untitled"));
}

TEST(NotePickerDialog, TheLibraryPickerCancelsWithNothingAndShowsAnEllipsisWhenEmpty) {
    QWidget parent;
    parent.resize(800, 600);
    parent.show();
    std::optional<std::optional<int>> answer;
    const QList<NotePickerItem> none;
    auto run = [&]() -> QCoro::Task<void> { answer = co_await NotePickerDialog::pickFromLibrary(&parent, none); };
    auto task = run();
    NotePickerDialog *picker = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (picker = shownPicker()) != nullptr; }));
    EXPECT_EQ(picker->emptyLabel()->text(), QStringLiteral("\u2026"));
    EXPECT_TRUE(picker->emptyLabel()->isVisible());
    // The search field still takes typing when there are no rows to narrow.
    QTest::keyClicks(picker->searchField(), QStringLiteral("ab"));
    EXPECT_EQ(picker->searchField()->text(), QStringLiteral("ab"));
    auto *cancel = picker->findChild<QPushButton *>(QStringLiteral("notePickerCancel"));
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    // The outer value is set and the inner one empty: the dialog has ended, with no choice made.
    EXPECT_FALSE(answer->has_value());
}

} // namespace
} // namespace zd
