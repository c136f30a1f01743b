/*
 * Checks the dialogs for adding, renaming, sorting, deleting and re-parenting tags, and the rename
 * of a tag in the graph. Each dialog is a coroutine that suspends until it is answered: a test
 * starts it, finds its widgets by object name, clicks or types, and then waits for the typed
 * result. An empty optional means that no answer was given, which the tests keep apart from real
 * answers such as an empty parent list, false, or -1 for a cleared sort order.
 */
#include "views/tag_dialogs/tag_edit_dialogs.h"

#include "tag_ui_fixture.h"
#include "support/wait_until.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace zd;
using namespace zd::test;

namespace {

// Finds dialog widgets by their object names, which the dialogs share: the title and the confirm
// and cancel buttons have the same name in several of them.
class TagEditDialogs : public TagUiFixture {
protected:
    QPushButton *button(const char *name) { return shown<QPushButton>(QString::fromLatin1(name)); }
    // Gives an empty string when no title is showing, so a comparison fails instead of crashing.
    QString title() {
        QLabel *l = shown<QLabel>(QStringLiteral("tagDialogTitle"));
        return l ? l->text() : QString();
    }
    bool dialogOpen() { return window.findChild<QWidget *>(QStringLiteral("tagDialogTitle")) != nullptr; }
    // Waits until no dialog title is visible. Hidden ones are accepted, since a closed dialog's
    // widgets may exist for a while before they are deleted.
    bool dialogGone() {
        return zd::test::waitUntil(
            [&] {
                for (QWidget *w : window.findChildren<QWidget *>(QStringLiteral("tagDialogTitle")))
                    if (w->isVisible())
                        return false;
                return true;
            });
    }
};

} // namespace

TEST_F(TagEditDialogs, AddDialogNamesTheParentAndStaysOpenOnBlankNames) {
    auto task = showAddTagDialog(&window, QStringLiteral("Work"));
    QLineEdit *edit = field();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(title(), "Add Included Tag");
    QLabel *parentLine = shown<QLabel>(QStringLiteral("tagDialogParentLine"));
    ASSERT_NE(parentLine, nullptr);
    EXPECT_EQ(parentLine->text(), "New tag will belong to \"Work\"");
    // Spaces alone count as blank. Both ways to confirm, Enter and the button, must refuse them.
    QTest::keyClicks(edit, "   ");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::mouseClick(button("tagDialogConfirm"), Qt::LeftButton);
    // Nothing is expected to happen, so there is no event to wait for; the pause gives a dialog
    // that closes by mistake the time to do so.
    QTest::qWait(50);
    EXPECT_TRUE(edit->isVisible()) << "a blank name keeps the dialog open";
    edit->clear();
    QTest::keyClicks(edit, "  Plans ");
    QTest::keyClick(edit, Qt::Key_Return);
    // The spaces around the name are trimmed from the answer.
    EXPECT_EQ(wait(std::move(task)), std::optional<QString>("Plans"));
}

TEST_F(TagEditDialogs, AddDialogWithoutParentIsTopLevelAndCancelGivesNothing) {
    auto task = showAddTagDialog(&window, std::nullopt, QStringLiteral("draft"));
    QLineEdit *edit = field();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(title(), "Add Top-level Tag");
    EXPECT_EQ(edit->text(), "draft");
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("tagDialogParentLine")), nullptr);
    QTest::mouseClick(button("tagDialogCancel"), Qt::LeftButton);
    // The prefilled "draft" is dropped: cancelling returns nothing, whatever the field holds.
    EXPECT_EQ(wait(std::move(task)), std::nullopt);
}

// An expected value of -1 means the order is cleared, while an empty one means the dialog gave no
// answer. `viaEnter` picks the Enter key instead of the confirm button, as the two can differ.
struct SortCase {
    std::optional<qint64> current;
    const char *typed;
    bool viaEnter;
    std::optional<qint64> expected;
};

// The parameter comes in through WithParamInterface because the fixture already derives from a
// test class; TestWithParam would add a second one.
class SortOrderDialog : public TagEditDialogs, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortOrderDialog, ParsesWhatWasTyped) {
    const SortCase c = GetParam();
    auto task = showSortOrderDialog(&window, c.current);
    QLineEdit *edit = field();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), c.current ? QString::number(*c.current) : QString());
    // The clear button is there exactly when an order is already set.
    EXPECT_EQ(window.findChild<QPushButton *>(QStringLiteral("tagDialogClear")) != nullptr, c.current.has_value());
    edit->selectAll();
    // Deletes the old number explicitly, because for an empty `typed` no key follows that would
    // replace it.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromLatin1(c.typed));
    if (c.viaEnter)
        QTest::keyClick(edit, Qt::Key_Return);
    else
        QTest::mouseClick(button("tagDialogConfirm"), Qt::LeftButton);
    EXPECT_EQ(wait(std::move(task)), c.expected);
}

// Blank input depends on how it is confirmed: three spaces give -1 through the button but no
// answer through Enter, while a truly empty field gives -1 both ways. Text that is no number gives
// no answer. Spaces around a number and a leading plus are accepted, so " 12 " is 12 and "+7" is
// 7.
INSTANTIATE_TEST_SUITE_P(Cases, SortOrderDialog,
                         ::testing::Values(SortCase{std::nullopt, "", false, -1}, SortCase{std::nullopt, " 12 ", false, 12},
                                           SortCase{5, "abc", false, std::nullopt}, SortCase{5, "   ", true, std::nullopt},
                                           SortCase{5, "   ", false, -1}, SortCase{std::nullopt, "-1", true, -1},
                                           SortCase{3, "+7", true, 7}, SortCase{3, "", true, -1}));

TEST_F(TagEditDialogs, SortOrderClearButtonClears) {
    auto task = showSortOrderDialog(&window, 4);
    ASSERT_NE(field(), nullptr);
    QTest::mouseClick(button("tagDialogClear"), Qt::LeftButton);
    // The clear button answers by itself, without a further click on confirm.
    EXPECT_EQ(wait(std::move(task)), std::optional<qint64>(-1));
}

TEST_F(TagEditDialogs, RenameNeedsAChangedName) {
    auto task = showRenameDialog(&window, QStringLiteral("work"));
    QLineEdit *edit = field();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "work");
    // Position 4 is the end of "work", so the spaces typed next are trailing ones.
    edit->setCursorPosition(4);
    QTest::keyClicks(edit, "  ");
    QTest::mouseClick(button("tagDialogConfirm"), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(edit->isVisible()) << "the same name after trimming keeps the dialog open";
    QTest::keyClicks(edit, "s");
    QTest::mouseClick(button("tagDialogConfirm"), Qt::LeftButton);
    // The field held "work" and two spaces when the "s" was added. Trimming touches the ends
    // alone, so the inner spaces stay in the new name.
    EXPECT_EQ(wait(std::move(task)), std::optional<QString>("work  s"));
}

TEST_F(TagEditDialogs, DeleteConfirmAnswersTrueFalseOrNothing) {
    auto task = showDeleteConfirmDialog(&window, QStringLiteral("old"));
    QPushButton *confirm = button("tagDialogConfirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_GE(confirm->window()->findChild<QWidget *>(QStringLiteral("tagDialog"))->width(), 280);
    EXPECT_TRUE(shown<QLabel>(QStringLiteral("tagDialogMessage"))->text().startsWith("Delete tag \"old\"? It will be removed"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(wait(std::move(task)), std::optional<bool>(true));
    // The second dialog uses the same button names, so the first must be out of sight before a
    // button is looked up again.
    ASSERT_TRUE(dialogGone());
    auto second = showDeleteConfirmDialog(&window, QStringLiteral("old"));
    QTest::mouseClick(button("tagDialogCancel"), Qt::LeftButton);
    // Cancel is an explicit false here, where the add dialog returns nothing.
    EXPECT_EQ(wait(std::move(second)), std::optional<bool>(false));
}

TEST_F(TagEditDialogs, SetMembershipKeepsDescendantsOutAndRefusesCycles) {
    // work > project > task; "side" has task as a secondary parent, so it lies below work
    // through a parent link that is not its effective one.
    addTag("work");
    addTag("gone");
    addTag("project", {"gone", "work"});
    addTag("task", {"project"});
    addTag("home");
    addTag("side", {"home", "task"});
    // Deleted after the links were made, so "project" still names it as its first parent.
    graph().softDeleteTag("gone");
    auto task = showSetParentDialog(service(), &window, QStringLiteral("project"));
    ASSERT_NE(shown<QCheckBox>(QStringLiteral("candidate:work")), nullptr);
    EXPECT_EQ(window.findChild<QCheckBox *>(QStringLiteral("candidate:project")), nullptr);
    EXPECT_EQ(window.findChild<QCheckBox *>(QStringLiteral("candidate:task")), nullptr);
    // "side" is offered even though it lies below "project" through "task", so the cycle has to be
    // caught when it is ticked.
    EXPECT_NE(window.findChild<QCheckBox *>(QStringLiteral("candidate:side")), nullptr);
    EXPECT_EQ(window.findChild<QCheckBox *>(QStringLiteral("candidate:gone")), nullptr) << "tags in the recycle bin are no candidates";
    EXPECT_TRUE(shown<QCheckBox>(QStringLiteral("candidate:work"))->isChecked());
    EXPECT_NE(shown<QWidget>(QStringLiteral("chip:gone")), nullptr) << "a deleted parent stays as a chip";

    QCheckBox *side = shown<QCheckBox>(QStringLiteral("candidate:side"));
    ASSERT_NE(side, nullptr);
    // Ticking it would close the loop project, side, task, project.
    QTest::mouseClick(side, Qt::LeftButton);
    EXPECT_TRUE(messagePosted("Cannot add: would create a cycle"));
    EXPECT_FALSE(side->isChecked());

    // The answer keeps the order in which parents were added. It starts as gone, work; ticking
    // home gives gone, work, home; closing the chip leaves gone, home; ticking work again puts it
    // at the end.
    QTest::mouseClick(shown<QCheckBox>(QStringLiteral("candidate:home")), Qt::LeftButton);
    QTest::mouseClick(shown<QToolButton>(QStringLiteral("chipClose:work")), Qt::LeftButton);
    QTest::mouseClick(shown<QCheckBox>(QStringLiteral("candidate:work")), Qt::LeftButton);
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagDialogConfirm")), Qt::LeftButton);
    EXPECT_EQ(wait(std::move(task)), std::optional<QStringList>(QStringList{"gone", "home", "work"}));
}

TEST_F(TagEditDialogs, SetMembershipShowsTopLevelAndClearsAll) {
    addTag("solo");
    addTag("other");
    auto task = showSetParentDialog(service(), &window, QStringLiteral("solo"));
    ASSERT_NE(shown<QLabel>(QStringLiteral("tagDialogTopLevel")), nullptr);
    // With no parents there is nothing to clear, so the button is absent until the first chip
    // appears.
    EXPECT_EQ(window.findChild<QPushButton *>(QStringLiteral("tagDialogClearAll")), nullptr);
    QTest::mouseClick(shown<QCheckBox>(QStringLiteral("candidate:other")), Qt::LeftButton);
    ASSERT_NE(shown<QWidget>(QStringLiteral("chip:other")), nullptr);
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagDialogClearAll")), Qt::LeftButton);
    ASSERT_NE(shown<QLabel>(QStringLiteral("tagDialogTopLevel")), nullptr);
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagDialogConfirm")), Qt::LeftButton);
    // An empty list is a real answer, "no parents", and differs from the empty optional of a
    // cancelled dialog.
    EXPECT_EQ(wait(std::move(task)), std::optional<QStringList>(QStringList{}));
}

// The size does not simply grow with the screen: 500 wide gives the larger box, 600 wide the
// smaller one, so the rule changes somewhere between the two widths.
TEST(SetParentDialogSize, NarrowScreensUseTheirShare) {
    EXPECT_EQ(setParentDialogContentSize(QSize(500, 800)), QSize(436, 480));
    EXPECT_EQ(setParentDialogContentSize(QSize(600, 800)), QSize(360, 420));
}

// The new name goes to the front of a child's parents and does not take the old one's place: {a,
// old} becomes {new, a}. The other parents keep their order behind it. The two children have the
// old tag in second and in first place to cover both.
TEST_F(TagEditDialogs, RenameMovesChildrenUnderTheNewNameFirst) {
    addTag("a");
    addTag("b");
    addTag("old");
    addTag("c1", {"a", "old"});
    addTag("c2", {"old", "b"});
    EXPECT_EQ(wait(renameTag(service(), QStringLiteral("old"), QStringLiteral("new"))), TagIdRenameOutcome::renamed);
    EXPECT_EQ(graph().getNode("c1")->parents, (QStringList{"new", "a"}));
    EXPECT_EQ(graph().getNode("c2")->parents, (QStringList{"new", "b"}));
    EXPECT_FALSE(graph().getNode("old")->isLive());
}

TEST_F(TagEditDialogs, GermanQuotesIdsInItsOwnMarks) {
    auto root = std::make_unique<QObject>();
    // The scope belongs to `root` and is freed with it.
    auto *scope = new LocalizationScope(root.get());
    scope->load(QLocale(QStringLiteral("de")));
    S::init(root.get());
    auto task = showAddTagDialog(&window, QStringLiteral("Work"));
    QLabel *line = shown<QLabel>(QStringLiteral("tagDialogParentLine"));
    ASSERT_NE(line, nullptr);
    // The German text opens with a low quotation mark and closes with a high one, so the marks
    // must come from the translation and not from the code that inserts the name.
    EXPECT_EQ(line->text(), QString::fromUtf8("Das neue Tag geh\u00F6rt zu \u201EWork\u201C"));
    EXPECT_EQ(title(), QString::fromUtf8("Enthaltenes Tag hinzuf\u00FCgen"));
    QTest::mouseClick(button("tagDialogCancel"), Qt::LeftButton);
    EXPECT_EQ(wait(std::move(task)), std::nullopt);
    // Points the strings back at the fixture's own localization before `root` is destroyed at the
    // end of the test; otherwise later lookups would go through a deleted object.
    S::init(l10nRoot.get());
}
