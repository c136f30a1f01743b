/*
 * Drives the tag centre with key and mouse events and checks both what it shows and what reaches
 * the tag graph. A page test adds its tags, runs the inference if it needs suggestions, and then
 * opens the page, which works on the fixture's service; graph() gives the outcome. Widgets are
 * found by object name, and results are polled for, since views may refresh some turns of the
 * event loop after an action. Plain tests without a page cover the helpers for cloud scale, fade,
 * time texts, evidence texts and dialog margins.
 */
#include "ui/tags/tag_center_page.h"

#include "../../views/tag_dialogs/tag_ui_fixture.h"
#include "core/overlay/app_toast.h"
#include "ui/tags/tag_card_view.h"
#include "ui/tags/tag_cloud_view.h"
#include "ui/tags/tag_drag_drop.h"
#include "ui/tags/tag_list_view.h"
#include "ui/tags/tag_tree_view.h"
#include "views/tag_dialogs/inference_evidence_dialog.h"
#include "views/tag_dialogs/scroll_more_fade.h"
#include "views/tag_dialogs/tag_chip_label.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zd;
using namespace zd::test;

namespace {

class TagCenter : public TagUiFixture {
protected:
    // The base has to be set up before its window is used. The toast is one for the whole process,
    // so a message left by an earlier test is dismissed, or toastText() could match it.
    void SetUp() override {
        TagUiFixture::SetUp();
        AppToast::instance().dismiss();
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new QWidget(&window);
        layout->addWidget(host);
    }
    void TearDown() override {
        // The page goes before the base is torn down, because it was built on the base's service.
        // Deleting null is fine for a test that stopped before opening it.
        delete page;
        TagUiFixture::TearDown();
    }
    // Opens the page in the window, its views reading `noteTags` for counts.
    void openPage(QList<QStringList> noteTags = {}) {
        // Each inner list holds the tags of one note. The list is captured by value, since the
        // page may call the function long after openPage() has returned.
        page = new TagCenterPage(service(), [this] { closed = true; }, [noteTags] { return noteTags; }, host);
        auto *l = new QVBoxLayout(host);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(page);
        page->show();
        ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
    }
    QLineEdit *search() { return page->findChild<QLineEdit *>(QStringLiteral("tagCenterSearch")); }
    // The ids of the chips the current view shows.
    QStringList shownChips() {
        // Read from the current view, so the answer follows a change of mode. Sorting takes the
        // layout out of the comparison; expected lists must be in the same order, upper case
        // before lower.
        QStringList ids;
        for (TagChipLabel *chip : page->view()->findChildren<TagChipLabel *>())
            if (chip->isVisible())
                ids << chip->tagId();
        ids.sort();
        return ids;
    }
    void clickMode(const char *key) {
        QPushButton *b = shown<QPushButton>(QStringLiteral("tagCenterMode:") + QString::fromLatin1(key));
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QString toastText() {
        const auto &m = AppToast::instance().message();
        return m ? m->text : QString();
    }
    // Long-presses the row of `from`, drags it onto `onto` and releases there.
    void drag(QWidget *from, QWidget *onto, Qt::KeyboardModifiers releaseModifiers = {}) {
        ASSERT_NE(from, nullptr);
        ASSERT_NE(onto, nullptr);
        // The wrapper is taken to be the direct parent of the row; another widget put between them
        // stops the helper here.
        auto *wrapper = qobject_cast<TagDragWrapper *>(from->parentWidget());
        ASSERT_NE(wrapper, nullptr);
        const QPoint start = from->rect().center();
        QTest::mousePress(from, Qt::LeftButton, {}, start);
        // Moves sent before the row is lifted would not count as a drag, so the helper waits for
        // the long press.
        ASSERT_TRUE(waitUntil([&] { return wrapper->isDragging(); })) << "the long press lifts the row";
        // The events go to `from`, which holds the mouse from the press on, so the target is put
        // into its coordinates even though it lies outside it.
        const QPoint target = from->mapFromGlobal(onto->mapToGlobal(onto->rect().center()));
        QTest::mouseMove(from, start + (target - start) / 2);
        QTest::mouseMove(from, target);
        // The modifier is given at the release alone: it is read there, not when the drag starts.
        QTest::mouseRelease(from, Qt::LeftButton, releaseModifiers, target);
    }

    QWidget *host = nullptr;
    TagCenterPage *page = nullptr;
    bool closed = false;
};

// The key serves twice: in the mode button's object name and as the name of the test case, so it
// may hold letters, digits and underscores only.
struct ModeCase {
    const char *key;
    TagViewMode mode;
};

class TagCenterViews : public TagCenter, public ::testing::WithParamInterface<ModeCase> {};

} // namespace

TEST_P(TagCenterViews, FilterAsOneTypes) {
    addTag("Work");
    addTag("Homework", {"Work"});
    addTag("Garden");
    openPage();
    clickMode(GetParam().key);
    ASSERT_EQ(page->viewMode(), GetParam().mode);
    // Upper-case letters find "Homework" through its middle, so the filter ignores case and looks
    // inside the name. In the tree Homework has to show although its parent was not opened.
    QTest::keyClicks(search(), "WORK");
    ASSERT_TRUE(waitUntil([&] { return shownChips() == QStringList{"Homework", "Work"}; })) << shownChips().join(",").toStdString();
    QTest::keyClick(search(), Qt::Key_Backspace);
    QTest::keyClicks(search(), "x");
    QLabel *empty = shown<QLabel>(QStringLiteral("tagCenterEmptyText"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "No matching results");
    // section(' ', 1) drops what stands before the first space of the button's text and leaves the
    // sentence. The offered name keeps the case as typed.
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("tag_center_empty_create"))->text().section(' ', 1),
              QString::fromUtf8("Create tag \u201CWORx\u201D"));
    QTest::mouseClick(shown<QToolButton>(QStringLiteral("tagCenterSearchClear")), Qt::LeftButton);
    // The tree passes at once: without a filter Homework may stay under its closed parent there,
    // so the full list of chips is not asked of it.
    ASSERT_TRUE(waitUntil([&] { return shownChips() == QStringList{"Garden", "Homework", "Work"} || page->viewMode() == TagViewMode::tree; }));
}

INSTANTIATE_TEST_SUITE_P(Modes, TagCenterViews,
                         ::testing::Values(ModeCase{"tree", TagViewMode::tree}, ModeCase{"card", TagViewMode::card},
                                           ModeCase{"cloud", TagViewMode::cloud},
                                           ModeCase{"list", TagViewMode::list}),
                         [](const auto &info) { return std::string(info.param.key); });

TEST_F(TagCenter, TagCreatedFromTheEmptyStateThenRenamed) {
    openPage();
    QLabel *empty = shown<QLabel>(QStringLiteral("tagCenterEmptyText"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "No tags yet");
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tag_center_empty_create")), Qt::LeftButton);
    QLineEdit *edit = field();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "Ideas");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shownChips() == QStringList{"Ideas"}; }));
    EXPECT_TRUE(graph().getActiveNode("Ideas"));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("tagCenterTotal"))->text(), "1");

    // Select the row, then F2 renames it.
    QWidget *row = shown(QStringLiteral("treeRow:Ideas"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 10, row->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return page->selectedTag() == std::optional<QString>("Ideas"); }));
    page->setFocus();
    QTest::keyClick(page, Qt::Key_F2);
    QLineEdit *rename = field();
    ASSERT_NE(rename, nullptr);
    rename->selectAll();
    QTest::keyClicks(rename, "Thoughts");
    QTest::keyClick(rename, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shownChips() == QStringList{"Thoughts"}; })) << shownChips().join(",").toStdString();
    // The old id keeps a node that is no longer live, so getNode() still finds it and isLive() has
    // to be asked.
    EXPECT_FALSE(graph().getNode("Ideas")->isLive());
    EXPECT_TRUE(messagePosted(QString::fromUtf8("Rename: Ideas \u2192 Thoughts")));
}

TEST_F(TagCenter, DragMovesATagAndRefusesACycle) {
    addTag("Parent");
    addTag("Child", {"Parent"});
    addTag("Other");
    openPage();
    // Moving Other onto Parent.
    drag(shown(QStringLiteral("treeRow:Other")), shown(QStringLiteral("treeRow:Parent")));
    ASSERT_TRUE(waitUntil([&] { return graph().getNode("Other")->parents == QStringList{"Parent"}; }));
    EXPECT_TRUE(waitUntil([&] { return toastText() == "Added Other to Parent"; })) << toastText().toStdString();

    // Parent onto its own child: refused, nothing changes.
    QToolButton *expand = shown<QToolButton>(QStringLiteral("expand:Parent"));
    ASSERT_NE(expand, nullptr);
    QTest::mouseClick(expand, Qt::LeftButton);
    const int writesBefore = int(writes.size());
    drag(shown(QStringLiteral("treeRow:Parent")), shown(QStringLiteral("treeRow:Child")));
    // Waiting for the refusal first makes the checks after it count: by then the drop has been
    // dealt with, and the graph still has to be as before.
    ASSERT_TRUE(waitUntil([&] { return toastText() == "Cannot add: would create a cycle"; })) << toastText().toStdString();
    EXPECT_TRUE(graph().getNode("Parent")->parents.isEmpty());
    EXPECT_EQ(graph().getNode("Child")->parents, QStringList{"Parent"});
    EXPECT_EQ(int(writes.size()), writesBefore) << "a refused drop saves nothing";

    // Control held at the release adds a further parent; the top-level strip clears them.
    drag(shown(QStringLiteral("treeRow:Child")), shown(QStringLiteral("treeRow:Other")), Qt::ControlModifier);
    // Child keeps Parent beside the new Other. The comparison is ordered, so Other has to come
    // first.
    ASSERT_TRUE(waitUntil([&] { return graph().getNode("Child")->parents == (QStringList{"Other", "Parent"}); }));
    drag(shown(QStringLiteral("treeRow:Other")), shown<TagRootDropZone>(QStringLiteral("tagRootDropZone")));
    ASSERT_TRUE(waitUntil([&] { return graph().getNode("Other")->parents.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return toastText() == "Set Other as root tag"; })) << toastText().toStdString();
}

TEST_F(TagCenter, DroppingOnItselfIsRefused) {
    addTag("Solo");
    addTag("Else");
    openPage();
    QWidget *row = shown(QStringLiteral("treeRow:Solo"));
    drag(row, row);
    // A refusal here gives nothing to wait for, so the event loop runs a little before the test
    // looks for a change that must not come.
    QTest::qWait(50);
    EXPECT_TRUE(graph().getNode("Solo")->parents.isEmpty());
    // The row was its own drop target, and its highlight has to be gone after the release.
    EXPECT_FALSE(qobject_cast<TagDragWrapper *>(row->parentWidget())->isHovering());
}

TEST_F(TagCenter, InferredParentConfirmedInReviewMode) {
    addTag("c");
    addTag("p");
    addTag("filler");
    // 40 notes: 8 carry c and p, 20 carry p alone, 1 c alone; every note carries filler.
    OrderedMap<QSet<QString>> notes;
    // Notes 0 to 7 carry c and p, 8 to 19 p alone, 20 c alone, and 21 to 39 neither. So c is in 9
    // notes, p in 20 and both in 8: eight of nine c notes carry p, but only eight of twenty p
    // notes carry c, which makes p the parent and c the child.
    for (int i = 0; i < 40; ++i) {
        QSet<QString> tags{QStringLiteral("filler")};
        if (i < 8)
            tags << "c" << "p";
        else if (i < 20)
            tags << "p";
        else if (i < 21)
            tags << "c";
        notes.insert(QStringLiteral("n%1").arg(i), tags);
    }
    service().inferHierarchyFromNotes(notes);
    ASSERT_EQ(graph().getEffectiveParent("c"), std::optional<QString>("p"));
    openPage();
    QPushButton *review = shown<QPushButton>(QStringLiteral("tagReviewEnter"));
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(shown<QLabel>(QStringLiteral("tagReviewText"))->text().endsWith("inferred suggestions to review"));
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("confirm:c")), nullptr) << "no review controls before review mode";
    QTest::mouseClick(review, Qt::LeftButton);
    QLabel *dot = shown<QLabel>(QStringLiteral("dot:c"));
    ASSERT_NE(dot, nullptr) << "entering review shows c under its inferred parent";
    EXPECT_FALSE(dot->property("manual").toBool());
    QToolButton *contain = shown<QToolButton>(QStringLiteral("contain:c"));
    ASSERT_NE(contain, nullptr);
    const InferredEdge edge = graph().getInferredEdges("c").first();
    // The button shows a whole percentage, so the expected text is rounded the same way from the
    // graph's own number, and the test holds for whatever value the inference gives.
    EXPECT_EQ(contain->text(), QString::number(qRound(edge.contain * 100)) + "%");
    QTest::mouseClick(shown<QToolButton>(QStringLiteral("confirm:c")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return graph().getNode("c")->parents == QStringList{"p"}; }));
    EXPECT_TRUE(messagePosted(QString::fromUtf8("Confirm as Manual: c \u2192 p")));
    // Confirming may rebuild the row, so dot and button are looked up afresh at each try: the dot
    // must turn manual and the confirm button go.
    ASSERT_TRUE(waitUntil([&] {
        QLabel *d = shown<QLabel>(QStringLiteral("dot:c"));
        return d && d->property("manual").toBool() && !page->findChild<QToolButton *>(QStringLiteral("confirm:c"));
    }));
}

TEST_F(TagCenter, EscapeClearsSearchThenSelectionAndStatisticsCountOrphans) {
    addTag("a");
    addTag("b", {"a"});
    addTag("lonely");
    openPage({{"b"}});
    EXPECT_EQ(page->totalTags(), 3);
    EXPECT_EQ(page->orphanTags(), 1) << "a has a child, b a note; lonely has neither";
    QWidget *row = shown(QStringLiteral("treeRow:a"));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 10, row->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return page->selectedTag().has_value(); }));
    QTest::keyClicks(search(), "a");
    // Sent to the field, Escape clears the text and leaves the selection alone; it takes a second
    // one, sent to the page, to clear that.
    QTest::keyClick(search(), Qt::Key_Escape);
    EXPECT_TRUE(search()->text().isEmpty());
    EXPECT_TRUE(page->selectedTag().has_value());
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_FALSE(page->selectedTag().has_value());
    QTest::keyClick(page, Qt::Key_F, Qt::MetaModifier);
    EXPECT_FALSE(search()->hasFocus()) << "only Control+F focuses the search";
    QTest::keyClick(page, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search()->hasFocus());
}

TEST_F(TagCenter, CloudScalesByWeightAndKeepsItsArrangement) {
    // The three results fit 0.85 + 0.5 * weight / 3 with weights 1, 2 and 3: 0 gives 0.85 + 0.1667
    // = 1.0167, 2 gives 1.1833, and 4 gives 1.35.
    EXPECT_NEAR(tagCloudScale(tagCloudWeight(0, 0), 3.0), 1.0167, 1e-4);
    EXPECT_NEAR(tagCloudScale(tagCloudWeight(2, 0), 3.0), 1.1833, 1e-4);
    EXPECT_NEAR(tagCloudScale(tagCloudWeight(4, 0), 3.0), 1.35, 1e-4);
    for (const char *id : {"t1", "t2", "t3", "t4", "t5", "t6"})
        addTag(id);
    // t2 is in two notes, t4 in one and the others in none, which makes t2 the heaviest and puts
    // it at the scale of 1.35 checked below.
    openPage({{"t2"}, {"t2"}, {"t4"}});
    clickMode("cloud");
    auto *cloud = qobject_cast<TagCloudView *>(page->view());
    ASSERT_NE(cloud, nullptr);
    const QStringList first = cloud->arrangement();
    EXPECT_EQ(first.size(), 6);
    // A refresh with unchanged tags must not shuffle the chips, or the cloud would jump about
    // under the pointer.
    page->refreshAll();
    EXPECT_EQ(cloud->arrangement(), first);
    TagChipLabel *heavy = page->view()->findChild<TagChipLabel *>(QStringLiteral("tagChip:t2"));
    ASSERT_NE(heavy, nullptr);
    EXPECT_DOUBLE_EQ(heavy->scale(), 1.35);
}

TEST_F(TagCenter, ListSortsAndBatchDeletes) {
    addTag("b");
    addTag("A");
    addTag("c", {"b"});
    addTag("d", {"b"});
    window.resize(900, 700);
    openPage();
    clickMode("list");
    auto *list = qobject_cast<TagListView *>(page->view());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil([&] { return list->rows() == (QStringList{"A", "b", "c", "d"}); })) << list->rows().join(",").toStdString();
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagListSortChildren")), Qt::LeftButton);
    // The first click sorts by children, the second turns the order round. b has two and the other
    // three have none, so only the descending order is sure to put b on top.
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagListSortChildren")), Qt::LeftButton);
    EXPECT_EQ(list->rows().first(), "b") << "most children first";
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagListSortName")), Qt::LeftButton);
    EXPECT_EQ(list->rows(), (QStringList{"A", "b", "c", "d"}));
    // "Belongs to" opens the memberships of that tag.
    QPushButton *belongs = shown<QPushButton>(QStringLiteral("belongs:A"));
    ASSERT_NE(belongs, nullptr);
    EXPECT_EQ(belongs->text(), QString::fromUtf8("\u2014"));
    QTest::mouseClick(belongs, Qt::LeftButton);
    QCheckBox *candidate = shown<QCheckBox>(QStringLiteral("candidate:b"));
    ASSERT_NE(candidate, nullptr);
    QTest::mouseClick(candidate, Qt::LeftButton);
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagDialogConfirm")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return graph().getNode("A")->parents == QStringList{"b"}; }));
    ASSERT_TRUE(waitUntil([&] {
        QPushButton *b = shown<QPushButton>(QStringLiteral("belongs:A"));
        return b && b->text() == "b";
    }));
    QTest::mouseClick(shown<QCheckBox>(QStringLiteral("tick:c")), Qt::LeftButton);
    QTest::mouseClick(shown<QCheckBox>(QStringLiteral("tick:d")), Qt::LeftButton);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("tagListSelectedCount"))->text(), "2 selected");
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagListBatchDelete")), Qt::LeftButton);
    QPushButton *confirm = shown<QPushButton>(QStringLiteral("tagDialogConfirm"));
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // Deleted tags keep their nodes, so isLive() tells the outcome; a null check would not.
    ASSERT_TRUE(waitUntil([&] { return !graph().getNode("c")->isLive() && !graph().getNode("d")->isLive(); }));
    EXPECT_TRUE(waitUntil([&] { return toastText() == "Tags deleted: 2"; })) << toastText().toStdString();
    EXPECT_TRUE(list->selectedIds().isEmpty());
}

TEST(ScrollMoreFadeTest, FadesWhileMoreLiesBelow) {
    // The stop is a share of the height: 1 - 32 / 200 = 0.84. A height of 20 is less than the
    // fade's 32 and gives 0 instead of a negative share, and a height of 0 gives 1 instead of
    // dividing by it.
    EXPECT_DOUBLE_EQ(ScrollMoreFade::fadeStop(32, 200), 0.84);
    EXPECT_DOUBLE_EQ(ScrollMoreFade::fadeStop(32, 20), 0.0);
    EXPECT_DOUBLE_EQ(ScrollMoreFade::fadeStop(32, 0), 1.0);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *list = new QListWidget;
    for (int i = 0; i < 3; ++i)
        list->addItem(QStringLiteral("row %1").arg(i));
    auto *fade = new ScrollMoreFade(list, 32);
    layout->addWidget(fade);
    window.resize(200, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The layout gets a moment to settle, because a fade that must stay away gives no change to
    // wait for.
    QTest::qWait(20);
    EXPECT_FALSE(fade->moreBelow()) << "a list that fits never fades";
    for (int i = 3; i < 200; ++i)
        list->addItem(QStringLiteral("row %1").arg(i));
    ASSERT_TRUE(waitUntil([&] { return fade->moreBelow(); }));
    list->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return !fade->moreBelow(); }));
    list->scrollToTop();
    ASSERT_TRUE(waitUntil([&] { return fade->moreBelow(); }));
}

TEST_F(TagCenter, CardsTickWithControlAndRenameInPlace) {
    addTag("beta");
    addTag("Alpha");
    addTag("taken");
    addTag("kid", {"beta"});
    openPage({{"beta"}, {"beta", "kid"}});
    clickMode("card");
    auto *cards = qobject_cast<TagCardView *>(page->view());
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(cards->cards(), (QStringList{"Alpha", "beta", "kid", "taken"})) << "sorted by name, upper case first";
    QWidget *beta = shown(QStringLiteral("tagCard:beta"));
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->findChild<QLabel *>(QStringLiteral("tagCardNotes"))->text(), "2");
    EXPECT_EQ(beta->findChild<QLabel *>(QStringLiteral("tagCardChildren"))->text(), "1");
    EXPECT_EQ(beta->toolTip(), "Includes: kid");
    EXPECT_EQ(shown(QStringLiteral("tagCard:kid"))->toolTip(), "Belongs to: beta");

    QTest::mouseClick(beta, Qt::LeftButton, Qt::ControlModifier, QPoint(beta->width() - 8, beta->height() - 8));
    ASSERT_TRUE(waitUntil([&] { return page->multiSelection() == QStringList{"beta"}; }));
    EXPECT_FALSE(page->selectedTag().has_value()) << "Control ticks, it does not select";
    ASSERT_NE(shown(QStringLiteral("tagCard:beta"))->findChild<QLabel *>(QStringLiteral("tagCardCheck")), nullptr);

    // Renaming onto a live tag's id is refused; onto a free one the tag moves.
    for (const char *name : {"taken", "gamma"}) {
        // Looked up in each round, as the card may have been rebuilt since. beta keeps its id
        // after the refused "taken", so the second round finds the same tag.
        QWidget *card = shown(QStringLiteral("tagCard:beta"));
        ASSERT_NE(card, nullptr);
        QTest::mouseDClick(card, Qt::LeftButton, {}, QPoint(card->width() - 8, card->height() - 8));
        QLineEdit *edit = shown<QLineEdit>(QStringLiteral("tagCardRename"));
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(name));
        QTest::keyClick(edit, Qt::Key_Return);
        if (QLatin1String(name) == QLatin1String("taken")) {
            // The refusal is awaited before gamma is tried, so that the toast read here belongs to
            // this round.
            ASSERT_TRUE(waitUntil([&] { return toastText() == "Tag \"taken\" already exists"; })) << toastText().toStdString();
            EXPECT_TRUE(graph().getNode("beta")->isLive());
        }
    }
    ASSERT_TRUE(waitUntil([&] { return graph().getActiveNode("gamma") != nullptr; }));
    EXPECT_FALSE(graph().getNode("beta")->isLive());
    EXPECT_EQ(graph().getNode("kid")->parents, QStringList{"gamma"});
    EXPECT_TRUE(waitUntil([&] { return cards->cards().contains("gamma"); }));
}

TEST(TagCardLastUsed, ReadsAsTheTimeSince) {
    // The time is passed in, so the results do not hang on the clock. A last use 30 seconds in the
    // future still reads "Just now", and parts of a unit are dropped: 150 seconds are 2 minutes,
    // not 2.5. At 7 days another form has taken over.
    const QDateTime now(QDate(2026, 5, 20), QTime(12, 0));
    EXPECT_EQ(tagCardLastUsedText(now.addSecs(30), now), "Just now");
    EXPECT_EQ(tagCardLastUsedText(now.addSecs(-59), now), "Just now");
    EXPECT_EQ(tagCardLastUsedText(now.addSecs(-150), now), "2 m ago");
    EXPECT_EQ(tagCardLastUsedText(now.addSecs(-3 * 3600 - 5), now), "3 h ago");
    EXPECT_EQ(tagCardLastUsedText(now.addDays(-1), now), "1 days ago");
    EXPECT_EQ(tagCardLastUsedText(now.addDays(-6), now), "6 days ago");
    EXPECT_NE(tagCardLastUsedText(now.addDays(-7), now), "7 days ago");
}

namespace {
// The 40-note fixture: 8 notes carry c and p, 12 more p alone, 1 c alone; all carry filler.
void inferFromFortyNotes(TagService &service) {
    // Callers add c, p and filler to the graph first and open the page afterwards, so that the
    // inference has tags to work on and the page has its result from the start.
    OrderedMap<QSet<QString>> notes;
    for (int i = 0; i < 40; ++i) {
        QSet<QString> tags{QStringLiteral("filler")};
        if (i < 8)
            tags << "c" << "p";
        else if (i < 20)
            tags << "p";
        else if (i < 21)
            tags << "c";
        notes.insert(QStringLiteral("n%1").arg(i), tags);
    }
    service.inferHierarchyFromNotes(notes);
}
} // namespace

TEST_F(TagCenter, EvidenceDialogShowsTheStatisticsAndNeverInferBlocks) {
    addTag("c");
    addTag("p");
    addTag("filler");
    inferFromFortyNotes(service());
    openPage();
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagReviewEnter")), Qt::LeftButton);
    QToolButton *contain = shown<QToolButton>(QStringLiteral("contain:c"));
    ASSERT_NE(contain, nullptr);
    QTest::mouseClick(contain, Qt::LeftButton);
    QLabel *childTotal = shown<QLabel>(QStringLiteral("tagEvidenceChildTotal"));
    ASSERT_NE(childTotal, nullptr);
    // Nine is the eight notes shared with p plus the one with c alone.
    EXPECT_EQ(childTotal->text(), "c: 9 notes");
    EXPECT_EQ(shown<QLabel>(QStringLiteral("tagEvidenceSupport"))->text(), "Co-occurrence: 8");
    const InferredEdge edge = graph().getInferredEdges("c").first();
    EXPECT_EQ(shown<QLabel>(QStringLiteral("tagEvidenceContain"))->text(), QString::number(edge.contain * 100, 'f', 1) + "%");
    EXPECT_EQ(shown<QLabel>(QStringLiteral("tagEvidenceScore"))->text(), QString::number(edge.score, 'f', 2));
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagEvidenceBlock")), Qt::LeftButton);
    // A block is kept per edge, child first and then parent, and must not leave c with a manual
    // parent.
    ASSERT_TRUE(waitUntil([&] { return graph().blockedEdges.contains(TagGraph::edgeKey("c", "p")); }));
    EXPECT_TRUE(messagePosted(QString::fromUtf8("Reject: c \u2192 p")));
    EXPECT_TRUE(graph().getNode("c")->parents.isEmpty());
}

TEST(InferenceEvidenceTexts, SingularAndPercent) {
    EXPECT_EQ(inferenceNoteTotalText("a", 1), "a: 1 note");
    EXPECT_EQ(inferenceNoteTotalText("a", 2), "a: 2 notes");
    EXPECT_EQ(inferencePercentText(0.75), "75.0%");
}

TEST_F(TagCenter, MembershipsDialogMakesAnotherParentPrimaryInReviewMode) {
    addTag("a");
    addTag("b");
    addTag("kid", {"a", "b"});
    // These three have nothing to do with kid; they are there for the suggestions that the review
    // button is about.
    addTag("c");
    addTag("p");
    addTag("filler");
    inferFromFortyNotes(service());
    openPage();
    QTest::mouseClick(shown<QToolButton>(QStringLiteral("expand:a")), Qt::LeftButton);
    QWidget *row = shown(QStringLiteral("treeRow:kid"));
    ASSERT_NE(row, nullptr);
    // Searched inside the row, because kid has two parents and may show a row under each.
    QToolButton *more = row->findChild<QToolButton *>(QStringLiteral("moreParents:kid"));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), "(+1)");
    QTest::mouseClick(more, Qt::LeftButton);
    ASSERT_NE(shown<QLabel>(QStringLiteral("parentPrimary")), nullptr);
    EXPECT_EQ(window.findChild<QPushButton *>(QStringLiteral("setPrimary:b")), nullptr) << "outside review mode";
    // The dialog opened outside review mode came without the button, so it is closed and opened
    // again once the mode is on.
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagDialogCancel")), Qt::LeftButton);
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("tagReviewEnter")), Qt::LeftButton);
    QTest::mouseClick(shown(QStringLiteral("treeRow:kid"))->findChild<QToolButton *>(QStringLiteral("moreParents:kid")), Qt::LeftButton);
    QPushButton *make = shown<QPushButton>(QStringLiteral("setPrimary:b"));
    ASSERT_NE(make, nullptr);
    QTest::mouseClick(make, Qt::LeftButton);
    // The first parent in the list is the primary one, so the change is a new order of the same
    // two parents.
    ASSERT_TRUE(waitUntil([&] { return graph().getNode("kid")->parents == (QStringList{"b", "a"}); }));
    EXPECT_TRUE(messagePosted(QString::fromUtf8("Set as Primary: b \u2192 kid")));
}

TEST(TagCenterDialog, MarginsGrowWithWideWindows) {
    // QMargins takes left, top, right, bottom. The sides get 16 at 800 px and 80 at 1000, which
    // leaves 768 and 840 px between them.
    EXPECT_EQ(tagCenterDialogMargins(QSize(800, 600)), QMargins(16, 24, 16, 24));
    EXPECT_EQ(tagCenterDialogMargins(QSize(1000, 800)), QMargins(80, 40, 80, 40));
}

TEST_F(TagCenter, NarrowWindowsDropTheSidebarForAViewMenu) {
    addTag("t");
    struct Case {
        int width;
        bool narrow;
    };
    openPage();
    // 600 is the first width with the sidebar and 599 the last without. The same page goes through
    // both, so the switch has to work on a resize and not just at opening.
    for (const Case c : {Case{600, false}, Case{599, true}}) {
        window.resize(c.width, 700);
        ASSERT_TRUE(waitUntil([&] { return window.width() == c.width; }));
        QTest::qWait(20);
        EXPECT_EQ(page->isNarrow(), c.narrow) << c.width;
        // findChild() also returns hidden widgets, which isVisible() then tells apart; at either
        // width just one of sidebar and menu button may show.
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("tagCenterSidebar"))->isVisible(), !c.narrow) << c.width;
        EXPECT_EQ(page->findChild<QToolButton *>(QStringLiteral("tag_center_mobile_menu"))->isVisible(), c.narrow) << c.width;
        EXPECT_EQ(search()->placeholderText().endsWith("  (Ctrl+F)"), !c.narrow) << c.width;
    }
    QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("tag_center_mobile_menu")), Qt::LeftButton);
    QWidget *cloud = menuRow("Cloud");
    ASSERT_NE(cloud, nullptr);
    QTest::mouseClick(cloud, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->viewMode() == TagViewMode::cloud; }));
}

TEST_F(TagCenter, DeleteKeyAsksAndMovesTheSelectedTagToTheBin) {
    addTag("gone");
    addTag("stays");
    openPage();
    QTest::keyClick(page, Qt::Key_Delete);
    // Nothing can be polled for a dialog that must not come, so the test waits a fixed time before
    // looking.
    QTest::qWait(200);
    EXPECT_EQ(window.findChild<QWidget *>(QStringLiteral("tagDialogTitle")), nullptr) << "nothing selected, nothing asked";
    QWidget *row = shown(QStringLiteral("treeRow:gone"));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 10, row->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return page->selectedTag() == std::optional<QString>("gone"); }));
    QTest::keyClick(page, Qt::Key_Backspace);
    QTest::qWait(200);
    EXPECT_EQ(window.findChild<QWidget *>(QStringLiteral("tagDialogTitle")), nullptr) << "Backspace never deletes";
    QTest::keyClick(page, Qt::Key_Delete);
    QPushButton *confirm = shown<QPushButton>(QStringLiteral("tagDialogConfirm"));
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !graph().getNode("gone")->isLive(); }));
    EXPECT_TRUE(waitUntil([&] { return shownChips() == QStringList{"stays"}; }));
}

TEST_F(TagCenter, ViewInferenceDetailsFromTheMenuEntersReviewMode) {
    addTag("c");
    addTag("p");
    addTag("filler");
    inferFromFortyNotes(service());
    openPage();
    auto *tree = qobject_cast<TagTreeView *>(page->view());
    ASSERT_NE(tree, nullptr);
    // Every note carries filler, so it is inferred above p, and p above c.
    for (const char *id : {"filler", "p"}) {
        // filler comes first because the row of p, with its own button, shows only when filler is
        // open; c then shows when p is.
        QToolButton *expand = shown<QToolButton>(QStringLiteral("expand:") + QString::fromLatin1(id));
        ASSERT_NE(expand, nullptr) << id;
        QTest::mouseClick(expand, Qt::LeftButton);
    }
    QWidget *row = shown(QStringLiteral("treeRow:c"));
    ASSERT_NE(row, nullptr);
    // Sent directly because a right click from QTest brings no context menu event of its own.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, row->rect().center(), row->mapToGlobal(row->rect().center()));
    QApplication::sendEvent(row, &menu);
    QWidget *entry = menuRow("View Inference Details");
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tree->reviewMode(); }));
    EXPECT_NE(shown<QToolButton>(QStringLiteral("confirm:c")), nullptr);
}

TEST_F(TagCenter, FilterNotesIsOfferedOnlyWhenSomeoneCanShowTheNotes) {
    addTag("Work");
    openPage();
    QString asked;
    QObject::connect(page, &TagCenterPage::filterRequested, page, [&asked](const QString &id) { asked = id; });
    const auto openMenu = [&] {
        QWidget *row = shown(QStringLiteral("treeRow:Work"));
        ASSERT_NE(row, nullptr);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, row->rect().center(), row->mapToGlobal(row->rect().center()));
        QApplication::sendEvent(row, &menu);
        // Rename is in the menu in both cases. Once it is there the menu is filled, so a missing
        // filter entry is really absent and not just late.
        ASSERT_TRUE(waitUntil([&] { return menuRow("Rename") != nullptr; }));
    };
    openMenu();
    EXPECT_EQ(menuRow("Filter Notes by Tag"), nullptr);
    // Escape goes to the widget in focus, so the panel must have it first. The menu must also be
    // gone before the next one is opened, or menuRow() could find an old row.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == openFrostedMenuPanel(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return openFrostedMenuPanel() == nullptr; }));

    page->setFilterNotesAvailable(true);
    openMenu();
    QWidget *entry = menuRow("Filter Notes by Tag");
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return asked == QStringLiteral("Work"); }));
}
