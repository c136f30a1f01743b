/*
 * Exercises the row of selected tag chips and the popover that edits a tag's parents, against a
 * loaded tag graph. The test and the widget share one TagSelection, so a test can read back what a
 * click or drop changed and can also edit it directly. Changes made by the widget pass through the
 * update callback, which counts them and rebuilds the chips; after direct edits the test calls
 * rebuild() itself. Parent edits go to the graph instead, and the placement cases need no widget.
 */
#include "views/tags/compact_selected_tags.h"

#include "tag_views_fixture.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>

using namespace zd;
using namespace zd::test;

namespace {

class SelectedTags : public TagViews {
protected:
    // Each call makes a new selection and points m_wrap at a new widget. The list gives the order
    // and the set answers membership, so both must hold the same ids.
    CompactSelectedTags *wrap(QStringList tags) {
        selection = std::make_shared<TagSelection>();
        selection->list = tags;
        for (const QString &t : tags)
            selection->set.insert(t);
        CompactSelectedTagsConfig config;
        config.scheme = lightScheme();
        config.selection = selection;
        // The change has to run before rebuild(), which draws from the selection. m_wrap is
        // reached through the captured fixture because the widget does not exist yet when the
        // callback is made.
        config.update = [this](std::function<void()> change) {
            change();
            ++updates;
            m_wrap->rebuild();
        };
        m_wrap = new CompactSelectedTags(service(), config, window.get());
        m_wrap->setGeometry(10, 10, 600, 200);
        m_wrap->show();
        return m_wrap;
    }
    static QStringList shown(const CompactSelectedTags *w) {
        QStringList out;
        for (const SelectedTagChip *c : w->chips())
            out << c->tagId();
        return out;
    }
    // Drops the chip at `from` onto the chip at `to` with real drag events.
    bool drop(int from, int to) {
        SelectedTagChip *target = m_wrap->chips().at(to);
        QMimeData mime;
        mime.setData(QString::fromLatin1(SelectedTagChip::kMimeType), QByteArray::number(from));
        const QPointF at = target->rect().center();
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // Qt sends no drop to a widget that refused the drag on entering, so the helper stops here
        // as well.
        if (!enter.isAccepted())
            return false;
        EXPECT_TRUE(target->dropHovered());
        QDropEvent dropEvent(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropEvent);
        return dropEvent.isAccepted();
    }

    std::shared_ptr<TagSelection> selection;
    CompactSelectedTags *m_wrap = nullptr;
    int updates = 0;
};

TEST_F(SelectedTags, ThreeShowAllFourCollapseToTwoAndACounter) {
    service().load({node("a"), node("b"), node("c"), node("d")}, {});
    EXPECT_EQ(shown(wrap({"a", "b", "c"})), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(m_wrap->toggleChip(), nullptr);

    CompactSelectedTags *w = wrap({"a", "b", "c", "d"});
    EXPECT_EQ(shown(w), (QStringList{"a", "b"}));
    ASSERT_NE(w->toggleChip(), nullptr);
    EXPECT_EQ(w->toggleChip()->text(), QStringLiteral("+2"));
}

TEST_F(SelectedTags, ExpandedStaysExpandedWhileTagsComeAndGo) {
    service().load({node("a"), node("b"), node("c"), node("d"), node("e")}, {});
    CompactSelectedTags *w = wrap({"a", "b", "c", "d"});
    click(w->toggleChip());
    EXPECT_EQ(shown(w), (QStringList{"a", "b", "c", "d"}));
    ASSERT_NE(w->toggleChip(), nullptr);
    EXPECT_EQ(w->toggleChip()->objectName(), QStringLiteral("collapseSelectedTags"));

    // Removing b leaves three tags, which fit without collapsing, so the toggle goes away too.
    click(w->chips().at(1)->closeButton());
    EXPECT_EQ(selection->list, (QStringList{"a", "c", "d"}));
    EXPECT_FALSE(selection->set.contains(QStringLiteral("b")));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(shown(w), (QStringList{"a", "c", "d"}));
    EXPECT_EQ(w->toggleChip(), nullptr);

    // This edit bypasses the update callback, so rebuild() must be called by hand. The fourth tag
    // brings the toggle back, and the four chips show that the expanded state outlived the time
    // without a toggle.
    selection->list.append(QStringLiteral("e"));
    selection->set.insert(QStringLiteral("e"));
    w->rebuild();
    EXPECT_EQ(shown(w), (QStringList{"a", "c", "d", "e"}));
    ASSERT_NE(w->toggleChip(), nullptr);
    click(w->toggleChip());
    EXPECT_EQ(shown(w), (QStringList{"a", "c"}));
}

struct ReorderCase {
    int from;
    int to;
    QStringList expected;
};

class SelectedTagsReorder : public SelectedTags, public ::testing::WithParamInterface<ReorderCase> {};

TEST_P(SelectedTagsReorder, DroppedTagLandsDirectlyBeforeTheTarget) {
    service().load({node("A"), node("B"), node("C"), node("D")}, {});
    CompactSelectedTags *w = wrap({"A", "B", "C", "D"});
    click(w->toggleChip()); // all four chips on screen
    ASSERT_TRUE(drop(GetParam().from, GetParam().to));
    EXPECT_EQ(selection->list, GetParam().expected);
    EXPECT_EQ(selection->set.size(), 4);
}

// The target is a tag, not a final index. For 0 to 2, taking A out gives B, C, D, and C has moved
// to index 1, so A goes in there: B, A, C, D. For 3 to 1, taking D out leaves B at index 1, giving
// A, D, B, C.
INSTANTIATE_TEST_SUITE_P(Cases, SelectedTagsReorder,
                         ::testing::Values(ReorderCase{0, 2, {"B", "A", "C", "D"}},
                                           ReorderCase{3, 1, {"A", "D", "B", "C"}},
                                           ReorderCase{1, 0, {"B", "A", "C", "D"}}));

TEST_F(SelectedTags, AChipRefusesItsOwnDrop) {
    service().load({node("A"), node("B")}, {});
    wrap({"A", "B"});
    EXPECT_FALSE(drop(1, 1));
    EXPECT_EQ(selection->list, (QStringList{"A", "B"}));
    EXPECT_EQ(updates, 0);
}

TEST_F(SelectedTags, ParentsShowOnTheChipWithAMarkerFromTwoParentsOn) {
    service().load({node("p1"), node("p2"), node("p3"), node("one", {"p1"}), node("three", {"p1", "p2", "p3"})}, {});
    CompactSelectedTags *w = wrap({"one", "three"});
    const SelectedTagChip *one = w->chips().at(0);
    ASSERT_NE(one->parentLabel(), nullptr);
    EXPECT_EQ(one->parentLabel()->text(), QStringLiteral("p1"));
    EXPECT_EQ(one->extraParentMarker(), nullptr);
    const SelectedTagChip *three = w->chips().at(1);
    ASSERT_NE(three->extraParentMarker(), nullptr);
    // The escape takes exactly four hex digits, so this is a superscript plus and an ordinary 2:
    // three parents less the one on the label.
    EXPECT_EQ(three->extraParentMarker()->text(), QStringLiteral("\u207A2"));
    EXPECT_EQ(three->extraParentMarker()->toolTip(), QStringLiteral("Belongs to: p1, p2, p3"));
}

TEST_F(SelectedTags, PickerOffersNeitherTheTagNorItsDescendantsAndAddsTheFirstParent) {
    // "t" has parents x and y; "kid" and "grandkid" sit below it.
    service().load({node("y"), node("x"), node("z"), node("b-other"), node("t", {"x", "y"}), node("kid", {"t"}),
                    node("grandkid", {"kid"})},
                   {});
    CompactSelectedTags *w = wrap({"t"});
    // The marker opens the picker and exists here because t has two parents.
    click(w->chips().first()->extraParentMarker());
    ParentPickerPopover *picker = w->chips().first()->openPicker();
    ASSERT_NE(picker, nullptr);
    // Alphabetical, not in load order (y, x, z, b-other). The present parents x and y stay on
    // offer so that they can be unticked.
    EXPECT_EQ(picker->allCandidates(), (QStringList{"b-other", "x", "y", "z"}));
    EXPECT_EQ(picker->selectedParents(), (QSet<QString>{"x", "y"}));
    EXPECT_TRUE(picker->checkBoxFor(QStringLiteral("x"))->isChecked());
    EXPECT_FALSE(picker->checkBoxFor(QStringLiteral("z"))->isChecked());

    // A newly ticked parent goes to the front, so x, y becomes z, x, y, and z is what the chip
    // shows after the next rebuild.
    click(picker->checkBoxFor(QStringLiteral("z")));
    EXPECT_EQ(graph().getNode(QStringLiteral("t"))->parents, (QStringList{"z", "x", "y"}));
    EXPECT_TRUE(picker->checkBoxFor(QStringLiteral("z"))->isChecked());

    click(picker->rowFor(QStringLiteral("x")));
    EXPECT_EQ(graph().getNode(QStringLiteral("t"))->parents, (QStringList{"z", "y"}));

    w->rebuild();
    EXPECT_EQ(w->chips().first()->parentLabel()->text(), QStringLiteral("z"));
}

TEST_F(SelectedTags, PickerRefusesALinkThatWouldCloseACycle) {
    service().load({node("a"), node("b"), node("c"), node("t", {"a", "b"})}, {});
    CompactSelectedTags *w = wrap({"t"});
    click(w->chips().first()->extraParentMarker());
    ParentPickerPopover *picker = w->chips().first()->openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->rowFor(QStringLiteral("c"))->isEnabled());
    // Meanwhile "c" comes to sit below "t": linking t under c would now close a loop.
    ASSERT_EQ(graph().addParent(QStringLiteral("c"), QStringLiteral("t")), std::nullopt);
    // The row was drawn while c was still a valid parent, so the refusal has to come from a check
    // at click time.
    click(picker->checkBoxFor(QStringLiteral("c")));
    EXPECT_EQ(toastText(), QStringLiteral("Cannot add: would create a cycle"));
    EXPECT_EQ(graph().getNode(QStringLiteral("t"))->parents, (QStringList{"a", "b"}));
    EXPECT_FALSE(picker->selectedParents().contains(QStringLiteral("c")));
    // Redrawn, the row is disabled with its warning.
    QWidget *row = picker->rowFor(QStringLiteral("c"));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isEnabled());
    QWidget *warning = row->findChild<QWidget *>(QStringLiteral("cycleWarning"));
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->toolTip(), QStringLiteral("Would create a cycle"));
}

TEST_F(SelectedTags, ClickOutsideClosesThePicker) {
    service().load({node("a"), node("b"), node("t", {"a", "b"})}, {});
    CompactSelectedTags *w = wrap({"t"});
    click(w->chips().first()->extraParentMarker());
    // A QPointer turns null when the popover is destroyed, which is what the test waits for; a raw
    // pointer would dangle.
    QPointer<ParentPickerPopover> picker = w->chips().first()->openPicker();
    ASSERT_NE(picker, nullptr);
    // The point lies within the picker's own rectangle, 5 pixels in from its lower right corner,
    // yet counts as outside the panel.
    click(picker, QPoint(picker->width() - 5, picker->height() - 5));
    EXPECT_TRUE(waitUntil([&] { return picker.isNull(); }));
}

struct PlacementCase {
    QPoint anchor;
    QPoint expected;
};

class ParentPickerPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(ParentPickerPlacement, KeepsThePanelOnScreen) {
    EXPECT_EQ(ParentPickerPopover::placement(GetParam().anchor, QSize(1000, 800)), GetParam().expected);
}

// With a size of 1000 x 800, an anchor at y = 100 puts the panel 24 lower, at 124. At y = 600 or
// 700 it goes 300 above the anchor instead, to 300 or 400. Independently of that, x is held at 732
// for anchors at 800 and 900.
INSTANTIATE_TEST_SUITE_P(Cases, ParentPickerPlacement,
                         ::testing::Values(PlacementCase{{100, 100}, {100, 124}},
                                           PlacementCase{{800, 100}, {732, 124}},
                                           PlacementCase{{100, 600}, {100, 300}},
                                           PlacementCase{{900, 700}, {732, 400}}));

} // namespace
