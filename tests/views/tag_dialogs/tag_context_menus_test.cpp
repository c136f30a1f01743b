/*
 * Drives the tag context menus with real mouse clicks and keys and checks the tag graph, the
 * posted messages and the callbacks afterwards. An action on a tag takes two stages: the menu
 * yields a result naming the chosen action, then a handler carries it out, opening a dialog where
 * it needs an answer. Both stages are coroutines, so a test starts the task, acts on the widget
 * that appears and waits for the task last. Waiting before the click or the typed answer would
 * leave the task without the input it needs to finish.
 */
#include "views/tag_dialogs/tag_context_menus.h"

#include "tag_ui_fixture.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>

using namespace zd;
using namespace zd::test;

namespace {

// Collects what the handler reports back: `changes` counts change callbacks and `filtered` gathers
// the tag ids passed on for filtering.
class TagContextMenus : public TagUiFixture {
protected:
    // Opens the menu of `tagId` in the middle of the window and chooses `label`.
    std::optional<TagContextResult> choose(const QString &tagId, const QString &label, bool filter = true,
                                           TagContextMenuOptions options = {}) {
        // The task stays pending while the menu is open, and the click below lets it finish.
        auto task = showTagContextMenu(service(), &window, window.mapToGlobal(QPoint(300, 200)), filter, tagId, options);
        QWidget *row = menuRow(label);
        if (!row) {
            // The failure is recorded without ending the test here. The open menu is dismissed so
            // that its task can finish, and the empty result then stops the caller at its own
            // assertion.
            ADD_FAILURE() << "no menu entry " << label.toStdString();
            dismissFrostedMenu();
            wait(std::move(task));
            return std::nullopt;
        }
        QTest::mouseClick(row, Qt::LeftButton);
        return wait(std::move(task));
    }
    // Hands the task back without waiting, so that the caller can fill in a dialog while the
    // handler is suspended on it.
    QCoro::Task<void> handle(TagContextResult result) {
        TagContextCallbacks cb;
        cb.onChanged = [this] { ++changes; };
        cb.onFilter = [this](QString id) { filtered << id; };
        return handleTagContextResult(service(), &window, result, cb);
    }
    // Types `name` into the add or rename dialog's field and confirms it.
    void answer(const QString &name) {
        QLineEdit *edit = field();
        // A fatal assertion in a helper returns from the helper alone; the calling test goes on to
        // its wait.
        ASSERT_NE(edit, nullptr);
        // Typing then replaces any text the dialog put in the field instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    int changes = 0;
    QStringList filtered;
};

} // namespace

TEST_F(TagContextMenus, HeaderShowsFirstParentAndTheCountOfOthers) {
    addTag("a");
    addTag("b");
    addTag("c");
    addTag("kid", {"a", "b", "c"});
    addTag("single", {"a"});
    struct Case {
        const char *tag;
        const char *parents; // empty: no parent label
    };
    // Three parents show as the first one and a count of the rest, 3 - 1 = 2; a single parent has
    // no count, and a top-level tag has no label at all.
    for (const Case c : {Case{"kid", "\u2190 a +2"}, Case{"single", "\u2190 a"}, Case{"a", ""}}) {
        auto task =
            showTagContextMenu(service(), &window, window.mapToGlobal(QPoint(300, 200)), false, QString::fromUtf8(c.tag));
        // The menu must be up before its panel is searched, because the panel pointer is used
        // below without a check.
        ASSERT_NE(menuRow("Rename"), nullptr);
        QLabel *label = nullptr;
        for (QLabel *l : openFrostedMenuPanel()->findChildren<QLabel *>(QStringLiteral("tagMenuParents")))
            label = l;
        if (QString::fromUtf8(c.parents).isEmpty())
            EXPECT_EQ(label, nullptr) << c.tag;
        else
            EXPECT_EQ(label ? label->text() : QString(), QString::fromUtf8(c.parents)) << c.tag;
        EXPECT_EQ(menuRow("Filter Notes by Tag"), nullptr) << "the filter entry only when asked for";
        EXPECT_EQ(menuRow("Edit Style"), nullptr) << "no style editor to open";
        EXPECT_NE(menuRow("Manage Tags..."), nullptr);
        dismissFrostedMenu();
        // Dismissing the menu ends the task with no result, so there is nothing to hand to the
        // handler.
        EXPECT_EQ(wait(std::move(task)), std::nullopt);
    }
}

TEST_F(TagContextMenus, UnknownTextBecomesATagAndFilterGoesToTheCaller) {
    // No tag "fresh" was added beforehand; choosing from its menu is enough to create it.
    const auto result = choose(QStringLiteral("fresh"), QStringLiteral("Filter Notes by Tag"), true, {.showManageTags = false});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->action, TagContextAction::filterNotes);
    EXPECT_TRUE(graph().getActiveNode("fresh")) << "the menu's text became a tag";
    // Filtering opens no dialog, so the task can be waited for at once.
    wait(handle(*result));
    EXPECT_EQ(filtered, QStringList{"fresh"});
}

TEST_F(TagContextMenus, AddingAnIncludedTagRefusesTakenNames) {
    addTag("work");
    addTag("Plans");
    addTag("binned");
    graph().softDeleteTag("binned");
    struct Case {
        const char *name;
        bool added;
    };
    // A tag in the bin still holds its name, so "binned" is refused just like the live "Plans".
    // Names differ by case, which makes "plans" a new tag.
    for (const Case c : {Case{"Plans", false}, Case{"binned", false}, Case{"plans", true}}) {
        const auto result = choose(QStringLiteral("work"), QStringLiteral("Add Included Tag"));
        ASSERT_TRUE(result);
        auto task = handle(*result);
        answer(QString::fromUtf8(c.name));
        wait(std::move(task));
        const QString name = QString::fromUtf8(c.name);
        if (c.added) {
            EXPECT_TRUE(messagePosted("Added \"" + name + "\" to \"work\""));
            EXPECT_EQ(graph().getNode(name)->parents, QStringList{"work"});
        } else {
            EXPECT_TRUE(messagePosted("Tag \"" + name + "\" already exists")) << c.name;
        }
        // Puts the signal back to Idle before the next round posts its own message.
        SignalService::instance().emitSignal(SignalType::Idle);
    }
    EXPECT_FALSE(graph().getNode("binned")->isLive()) << "the binned tag was not revived or reported as added";
    // Three attempts and one change: a refused name does not reach the change callback.
    EXPECT_EQ(changes, 1);
}

TEST_F(TagContextMenus, RenameOntoABinnedIdIsRefusedAndAFailedNoteMoveKeepsTheTag) {
    addTag("old");
    addTag("binned");
    graph().softDeleteTag("binned");
    {
        const auto result = choose(QStringLiteral("old"), QStringLiteral("Rename"));
        ASSERT_TRUE(result);
        auto task = handle(*result);
        answer(QStringLiteral("binned"));
        wait(std::move(task));
        // The refusal leaves both tags as they were: the old one live, the binned one still in the
        // bin.
        EXPECT_TRUE(messagePosted("Tag \"binned\" already exists"));
        EXPECT_TRUE(graph().getNode("old")->isLive());
        EXPECT_FALSE(graph().getNode("binned")->isLive());
    }
    SignalService::instance().emitSignal(SignalType::Idle);
    int removals = 0;
    // An empty optional stands for a failed move of the notes, in contrast to a count of changed
    // notes.
    service().renameTagInNotesHook = [](QString, QString) -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
    // Counts the calls by reference, so that the test can show the removal step was not reached.
    service().removeTagFromNotesHook = [&removals](QString) -> QCoro::Task<TagRemovalResult> {
        ++removals;
        co_return TagRemovalResult{};
    };
    const auto result = choose(QStringLiteral("old"), QStringLiteral("Rename"));
    ASSERT_TRUE(result);
    auto task = handle(*result);
    answer(QStringLiteral("renamed"));
    wait(std::move(task));
    EXPECT_TRUE(messagePosted("Rename failed: some notes could not be changed"));
    EXPECT_TRUE(graph().getNode("old")->isLive()) << "the old tag stays on its notes";
    // Taking the old tag off the notes after a failed move would leave some notes with neither
    // name.
    EXPECT_EQ(removals, 0);
}

TEST_F(TagContextMenus, RenameReportsAndRewritesTheHierarchy) {
    addTag("old");
    addTag("kid", {"old"});
    QStringList moved;
    // Records each move as "from>to" and answers with a count, which the rename takes as success.
    service().renameTagInNotesHook = [&moved](QString from, QString to) -> QCoro::Task<std::optional<int>> {
        moved << from + ">" + to;
        co_return 1;
    };
    const auto result = choose(QStringLiteral("old"), QStringLiteral("Rename"));
    ASSERT_TRUE(result);
    auto task = handle(*result);
    answer(QStringLiteral("new"));
    wait(std::move(task));
    EXPECT_TRUE(messagePosted(QString::fromUtf8("Rename: old \u2192 new")));
    EXPECT_EQ(moved, QStringList{"old>new"});
    EXPECT_EQ(graph().getNode("kid")->parents, QStringList{"new"});
    // The old node can still be looked up after the rename, but it is no longer live.
    EXPECT_FALSE(graph().getNode("old")->isLive());
    EXPECT_EQ(changes, 1);
}

TEST_F(TagContextMenus, SortOrderAndCopyName) {
    addTag("t");
    {
        const auto result = choose(QStringLiteral("t"), QStringLiteral("Set Sort Order"));
        ASSERT_TRUE(result);
        auto task = handle(*result);
        answer(QStringLiteral("3"));
        wait(std::move(task));
        EXPECT_EQ(graph().getNode("t")->sortOrder, std::optional<qint64>(3));
        EXPECT_TRUE(messagePosted("Set sort order of t to 3"));
    }
    SignalService::instance().emitSignal(SignalType::Idle);
    const auto result = choose(QStringLiteral("t"), QStringLiteral("Copy Tag Name"));
    ASSERT_TRUE(result);
    // Copying asks for nothing, so no dialog has to be answered before the wait.
    wait(handle(*result));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "t");
}

TEST_F(TagContextMenus, SetMembershipWithNothingMakesTheTagTopLevel) {
    addTag("p");
    addTag("t", {"p"});
    const auto result = choose(QStringLiteral("t"), QStringLiteral("Set Membership"));
    ASSERT_TRUE(result);
    auto task = handle(*result);
    QPushButton *clear = shown<QPushButton>(QStringLiteral("tagDialogClearAll"));
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    // Confirming after the clear hands over an empty parent list, which the handler takes as "top
    // level" and not as a cancelled dialog.
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagDialogConfirm")), Qt::LeftButton);
    wait(std::move(task));
    EXPECT_TRUE(graph().getNode("t")->parents.isEmpty());
    EXPECT_TRUE(messagePosted("Set \"t\" as root tag"));
}

TEST_F(TagContextMenus, DeleteConfirmedMovesTheTagToTheBin) {
    addTag("t");
    const auto result = choose(QStringLiteral("t"), QStringLiteral("Delete"));
    ASSERT_TRUE(result);
    auto task = handle(*result);
    QPushButton *confirm = shown<QPushButton>(QStringLiteral("tagDialogConfirm"));
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    wait(std::move(task));
    // Deleting here is soft: the node remains in the graph and is marked as not live.
    EXPECT_FALSE(graph().getNode("t")->isLive());
    EXPECT_TRUE(messagePosted("Tags deleted: t"));
}

TEST_F(TagContextMenus, EmptyAreaMenuAddsARootTag) {
    addTag("Existing");
    // Unlike the menu of a tag, this one takes the change callback itself and runs the whole
    // action in one task, so both the click and the typed name come before the single wait.
    auto task = showEmptyAreaContextMenu(service(), &window, [this] { ++changes; }, window.mapToGlobal(QPoint(100, 100)));
    QWidget *row = menuRow("Add Top-level Tag");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    answer(QStringLiteral("Fresh"));
    wait(std::move(task));
    EXPECT_TRUE(graph().getActiveNode("Fresh"));
    EXPECT_TRUE(messagePosted("Added root tag \"Fresh\""));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(writes.isEmpty()) << "the tag files were saved";
}
