// The tag field with completion, typed into with real keys: the list after the pause, the
// arrows and Enter, a click on a row, new text submitted, Escape and losing the focus.
#include "views/tags/smart_tag_input.h"

#include "tag_views_fixture.h"

#include "ui/common/material_icons.h"

#include <QAction>
#include <QLabel>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QListWidget>

using namespace zd;
using namespace zd::test;

namespace {

class SmartTagInputTest : public TagViews {
protected:
    SmartTagInput *input = nullptr;
    QStringList selected, submitted;

    // workshop is a child of work, and homework has "work" inside its name, so the text "work"
    // meets an exact name, a beginning and an ending, while play matches none of it.
    void make(QSet<QString> excluded = {}) {
        graph().addTag(node("work"));
        graph().addTag(node("workshop", {"work"}));
        graph().addTag(node("homework"));
        graph().addTag(node("play"));
        SmartTagInputConfig c;
        c.hintText = QStringLiteral("Tag name");
        c.excludedTags = std::move(excluded);
        c.onSelected = [this](const QString &id) { selected << id; };
        c.onSubmitted = [this](const QString &text) { submitted << text; };
        input = new SmartTagInput(service(), std::move(c), window.get());
        input->setGeometry(40, 40, 300, 36);
        input->show();
        window->activateWindow();
        // The test does not focus the field itself: the input has to take the focus once shown in
        // an active window.
        ASSERT_TRUE(waitUntil([&] { return input->field()->hasFocus(); }));
    }
    void type(const QString &text) {
        QTest::keyClicks(input->field(), text);
        ASSERT_TRUE(waitUntil([&] { return !input->matches().isEmpty() || input->field()->text().isEmpty(); }, std::chrono::seconds(2)));
        // A further full pause after the last key lets a pending recomputation run, so matches()
        // belongs to the whole text.
        QTest::qWait(SmartTagInput::kDebounceMs + 50);
    }
    QStringList shown() const {
        QStringList out;
        for (const TagMatch &m : input->matches())
            out << m.tagId;
        return out;
    }
};

} // namespace

TEST_F(SmartTagInputTest, TypingListsTheBestMatchesWithTheirPlaceAfterThePause) {
    ASSERT_NO_FATAL_FAILURE(make());
    QTest::keyClicks(input->field(), QStringLiteral("wo"));
    EXPECT_FALSE(input->list()) << "nothing before the pause";
    ASSERT_TRUE(waitUntil([&] { return input->list() != nullptr; }, std::chrono::seconds(2)));
    // play lacks "wo" and is left out; homework has it only inside the name and comes last.
    EXPECT_EQ(shown(), (QStringList{"work", "workshop", "homework"}));
    EXPECT_EQ(input->highlightedIndex(), 0);
    QListWidget *list = input->list();
    EXPECT_EQ(list->width(), input->field()->width());
    // The list is compared in window coordinates, hence mapTo; it starts 4 pixels under the field.
    EXPECT_EQ(list->geometry().top(), input->field()->mapTo(window.get(), QPoint(0, input->field()->height() + 4)).y());
    // The child's place in the hierarchy.
    const QList<QLabel *> paths = list->findChildren<QLabel *>(QStringLiteral("smartTagInputPath"));
    // One label for three rows: workshop has a parent, while work and homework are at the top and
    // get no path.
    ASSERT_EQ(paths.size(), 1);
    EXPECT_EQ(paths[0]->text(), QStringLiteral("work"));

    // Down twice, once past the end, then Enter: the last one.
    QTest::keyClick(input->field(), Qt::Key_Down);
    QTest::keyClick(input->field(), Qt::Key_Down);
    QTest::keyClick(input->field(), Qt::Key_Down);
    // From row 0, three presses go to 1, 2 and 2 again: the highlight stops at the last row and
    // does not wrap round.
    EXPECT_EQ(input->highlightedIndex(), 2);
    // Up goes from row 2 back to row 1, so Enter picks workshop.
    QTest::keyClick(input->field(), Qt::Key_Up);
    QTest::keyClick(input->field(), Qt::Key_Return);
    EXPECT_EQ(selected, QStringList{"workshop"});
    EXPECT_EQ(input->field()->text(), QStringLiteral("workshop"));
    EXPECT_FALSE(input->list());
    // Picking a listed tag is reported through onSelected alone, even when it is done with Enter.
    EXPECT_TRUE(submitted.isEmpty());
}

TEST_F(SmartTagInputTest, AClickPicksARowAndNewTextIsSubmitted) {
    ASSERT_NO_FATAL_FAILURE(make({QStringLiteral("work")}));
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("work")));
    // Excluding work does not exclude its child workshop.
    EXPECT_EQ(shown(), (QStringList{"workshop", "homework"})) << "an excluded tag is never offered";
    QListWidget *list = input->list();
    ASSERT_TRUE(list);
    // Item rectangles are in viewport coordinates, so the click must go to the viewport and not to
    // the list widget.
    const QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(selected, QStringList{"homework"});

    input->field()->clear();
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("  brand new  ")));
    EXPECT_TRUE(input->matches().isEmpty());
    // With no matches Enter submits the text, trimmed at both ends; the space between the two
    // words stays.
    QTest::keyClick(input->field(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList{"brand new"});
}

TEST_F(SmartTagInputTest, EscapeAndLosingTheFocusHideTheListButKeepTheText) {
    ASSERT_NO_FATAL_FAILURE(make());
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("play")));
    ASSERT_TRUE(input->list());
    // The whole text equals the tag, which marks the first match as exact and gives the list a
    // label saying so.
    EXPECT_TRUE(input->matches().front().exact);
    EXPECT_TRUE(input->list()->findChild<QLabel *>(QStringLiteral("smartTagInputExact")));
    QTest::keyClick(input->field(), Qt::Key_Escape);
    EXPECT_FALSE(input->list());
    EXPECT_EQ(input->field()->text(), QStringLiteral("play"));
    // Called directly, this brings the list back without a key press, so losing the focus can be
    // tested next.
    input->updateMatches();
    ASSERT_TRUE(input->list());
    auto *other = new QLineEdit(window.get());
    other->show();
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !input->list(); }));
    EXPECT_TRUE(selected.isEmpty());
}

TEST_F(SmartTagInputTest, TheListNeverComesUpWithoutTheFocus) {
    ASSERT_NO_FATAL_FAILURE(make());
    auto *other = new QLineEdit(window.get());
    other->setGeometry(40, 200, 200, 30);
    other->show();
    // Twice the pause plus 50 ms, long enough that a recomputation still pending would have run.
    const int pastThePause = 2 * SmartTagInput::kDebounceMs + 50;

    // Typing, then leaving before the pause is over: the pending recomputation is dropped.
    QTest::keyClicks(input->field(), QStringLiteral("wo"));
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    QTest::qWait(pastThePause);
    EXPECT_FALSE(input->list());
    EXPECT_TRUE(input->matches().isEmpty()) << "nothing was recomputed after the focus left";

    // Text put in while the focus is elsewhere brings no list up either.
    input->field()->setText(QStringLiteral("play"));
    QTest::qWait(pastThePause);
    EXPECT_FALSE(input->list());
    EXPECT_TRUE(other->hasFocus());

    // Back in the field, typing lists the matches again.
    input->field()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return input->field()->hasFocus(); }));
    // Backspace turns "play" into "pla", a real edit that still matches the tag.
    QTest::keyClick(input->field(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return input->list() != nullptr; }, std::chrono::seconds(2)));
    EXPECT_EQ(input->matches().front().tagId, QStringLiteral("play"));
}

TEST_F(SmartTagInputTest, TheTagIconComesFromTheIconFontOrIsLeftOut) {
    // The font faces are shared with later tests, so they are restored even if an ASSERT returns
    // early.
    struct Restore {
        ~Restore() { MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates()); }
    } restore;
    ASSERT_TRUE(MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates()).outlined);
    ASSERT_NO_FATAL_FAILURE(make());
    EXPECT_TRUE(input->field()->findChild<QAction *>(QStringLiteral("smartTagInputIcon")));
    // The first input goes before the second is made, so that two fields do not compete for the
    // focus make() waits for.
    delete input;

    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    ASSERT_FALSE(MaterialIcons::registerFaces({empty.path()}).outlined);
    ASSERT_NO_FATAL_FAILURE(make());
    EXPECT_FALSE(input->field()->findChild<QAction *>(QStringLiteral("smartTagInputIcon")));
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("play")));
    EXPECT_TRUE(input->list()) << "the field works as before";
}
