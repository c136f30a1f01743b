// Column sections in the real editor: a stored section opens side by side, clicks land in the
// column under the pointer, a drag across columns selects in document order, and narrow
// windows or hostile section records stack the members.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/section_rows.h"
#include "core/editor/metadata_json.h"

#include <nlohmann/json.hpp>

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>

namespace zd {
namespace {

using namespace folivane;

// A note written as stored block JSON: a paragraph, a two-column section whose second column
// holds two members, and a closing paragraph.
QString sectionDraft(const QString &sectionAttrs, const QString &bAttrs = QStringLiteral(R"({"spatial": {"column": 1}})"),
                     const QString &cAttrs = QStringLiteral(R"({"spatial": {"column": 1}})")) {
    // The three placeholders take the attributes of s, b and c, while a is fixed in column 0. Its
    // long text matters: the tests rely on the first column being taller than the second. The
    // multi-argument arg() fills all the places in one pass, so the inserted JSON is not searched
    // for placeholders again.
    return QStringLiteral(R"({"format": "qxnote.draft", "schema_version": 1, "payload_kind": "blocks_v1_sub", "updated_at": 1,
 "doc": {"root": ["p0", "s", "a", "b", "c", "p9"], "blocks": {
  "p0": {"id": "p0", "type": "paragraph", "content": {"text": "Before the section", "spans": []}},
  "s": {"id": "s", "type": "spatial_section", "content": {}, "attrs": %1},
  "a": {"id": "a", "type": "paragraph", "content": {"text": "Left column text that is long enough to wrap over several lines in a half-width column of this editor, whatever face the body text is set in: it goes on with more words, and more, until the first column is clearly the taller one", "spans": []}, "attrs": {"spatial": {"column": 0}}},
  "b": {"id": "b", "type": "paragraph", "content": {"text": "Right top", "spans": []}, "attrs": %2},
  "c": {"id": "c", "type": "paragraph", "content": {"text": "Right bottom", "spans": []}, "attrs": %3},
  "p9": {"id": "p9", "type": "paragraph", "content": {"text": "After the section", "spans": []}}}}})")
        .arg(sectionAttrs, bAttrs, cAttrs);
}

// The header names the members and the number of columns, but which column a member stands in
// comes from its own record: a in 0, b and c in 1.
const QString kTwoColumns = QStringLiteral(R"({"layout": "columns", "column_count": 2, "children": ["a", "b", "c"]})");

class SectionLayoutTest : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> editor;

    // The default width leaves room for two columns; a test that wants the narrow case passes a
    // smaller one.
    void open(const QString &draft, int width = 900) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.draftJson = draft;
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(width, 700);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        // Loading finishes later than show(). p9 is the last block of the draft, so its presence
        // tells that the draft, and not the placeholder markdown, was opened. A failed ASSERT
        // leaves just this helper, and the calling test goes on.
        ASSERT_TRUE(test::waitUntil([&] { return !editor->loading() && editor->editorView() &&
                                                 editor->state().tryGetNodeById("p9"); }));
        // Lets pending events run after the blocks exist, before a test reads their positions.
        QTest::qWait(50);
    }
    FolivaneView &view() { return *editor->editorView(); }
    // A block without a rect fails the test but yields an empty rect, so the caller can go on
    // without reading an empty optional.
    QRectF rectOf(const QString &id) {
        auto r = view().documentLayout().componentRect(id);
        EXPECT_TRUE(r.has_value()) << id.toStdString();
        return r.value_or(QRectF());
    }
    // Rects are in document coordinates while mouse events need viewport ones, so every simulated
    // click or drag goes through here.
    QPoint viewportPoint(QPointF doc) { return view().documentToViewport(doc).toPoint(); }
    std::optional<DocumentSelection> selection() { return editor->state().composer()->selection(); }
};

TEST_F(SectionLayoutTest, StoredColumnSectionShowsSideBySide) {
    open(sectionDraft(kTwoColumns));
    const QRectF a = rectOf("a"), b = rectOf("b"), c = rectOf("c"), p0 = rectOf("p0"), p9 = rectOf("p9");
    EXPECT_DOUBLE_EQ(a.top(), b.top()) << "both columns start at the row's top";
    // Past the gap means more than 8 pixels beyond a, which the gap check further down relies on.
    EXPECT_GT(b.left(), a.right() + 8) << "the second column stands right of the first, past the gap";
    EXPECT_NEAR(a.width(), b.width(), 1) << "equal weights split the width equally";
    // Two equal columns plus a gap come to less than half the full width each; 0.6 leaves slack
    // while still ruling out a full-width block.
    EXPECT_LT(a.width(), p0.width() * 0.6);
    EXPECT_NEAR(c.left(), b.left(), 0.5) << "c stacks under b in the second column";
    EXPECT_GE(c.top(), b.bottom());
    // Either column could be the taller one, so the next block has to clear the lower of the two
    // ends.
    EXPECT_GE(p9.top(), std::max(a.bottom(), c.bottom())) << "the next block comes below the whole row";
    EXPECT_GT(a.top(), p0.bottom());
    for (const char *id : {"a", "b", "c"}) {
        SCOPED_TRACE(id);
        // The centre of a block must give that very block, even though a and b share the same
        // height range.
        const auto at = view().documentLayout().getDocumentPositionAtOffset(rectOf(id).center());
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(at->nodeId(), id) << "the block exactly under the point";
    }
    // The point is 4 pixels right of a. As b starts more than 8 pixels right of a, it lies in the
    // gap, and this exact lookup gives nothing there rather than the nearest block.
    EXPECT_FALSE(view().documentLayout().getDocumentPositionAtOffset(QPointF(a.right() + 4, a.top() + 2)))
        << "the gap between the columns holds no block";
    // The group carries the header's id and lists members by column from left to right, each
    // column in document order.
    const auto &groups = view().documentLayout().rowGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].id, "s");
    EXPECT_EQ(groups[0].columns, (std::vector<QStringList>{{"a"}, {"b", "c"}}));
}

TEST_F(SectionLayoutTest, ClicksLandInTheColumnUnderThePointer) {
    open(sectionDraft(kTwoColumns));
    // fx and fy are fractions of the target's box, so the click points do not depend on font or
    // window metrics.
    struct Row {
        const char *target;
        double fx, fy;
    };
    // Successive rows aim at different blocks, so a click that did nothing would leave the caret
    // in the wrong one and fail.
    for (const Row &r : {Row{"b", 0.2, 0.5}, Row{"a", 0.5, 0.3}, Row{"c", 0.1, 0.5}, Row{"p9", 0.5, 0.5}}) {
        SCOPED_TRACE(r.target);
        const QRectF box = rectOf(r.target);
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {},
                          viewportPoint(QPointF(box.left() + r.fx * box.width(), box.top() + r.fy * box.height())));
        QTest::qWait(400); // past the double-click interval
        ASSERT_TRUE(selection().has_value());
        EXPECT_EQ(selection()->extent().nodeId(), r.target);
        EXPECT_TRUE(selection()->isCollapsed());
    }
    {
        SCOPED_TRACE("below the short second column, beside the long first one: the nearest is c");
        const QRectF a = rectOf("a"), c = rectOf("c");
        ASSERT_GT(a.bottom(), c.bottom() + 4) << "fixture: the first column is the taller";
        // The point is 2 pixels under c. The guard above puts the end of a more than 4 pixels
        // under c, so the point is still within the row, in the empty part of the second column.
        // Unlike the exact lookup, a click here must find a block.
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, viewportPoint(QPointF(c.center().x(), c.bottom() + 2)));
        QTest::qWait(400);
        ASSERT_TRUE(selection().has_value());
        EXPECT_EQ(selection()->extent().nodeId(), "c");
    }
}

TEST_F(SectionLayoutTest, DragAcrossColumnsSelectsInDocumentOrder) {
    open(sectionDraft(kTwoColumns));
    const QRectF a = rectOf("a"), c = rectOf("c");
    const QPoint from = viewportPoint(QPointF(a.left() + 10, a.top() + 5));
    const QPoint to = viewportPoint(QPointF(c.left() + 20, c.center().y()));
    QTest::mousePress(view().viewport(), Qt::LeftButton, {}, from);
    // Eight small moves imitate a real drag. Multiplying before dividing makes the last one, i =
    // 8, land exactly on the release point.
    for (int i = 1; i <= 8; ++i)
        QTest::mouseMove(view().viewport(), from + (to - from) * i / 8);
    QTest::mouseRelease(view().viewport(), Qt::LeftButton, {}, to);
    ASSERT_TRUE(selection().has_value());
    EXPECT_EQ(selection()->base().nodeId(), "a");
    EXPECT_EQ(selection()->extent().nodeId(), "c");
    // The selection's rect has to take in the middle of b, which shows that the range runs through
    // the document and not just through the two end blocks.
    const auto rect = view().documentLayout().getRectForSelection(selection()->base(), selection()->extent());
    ASSERT_TRUE(rect.has_value());
    EXPECT_TRUE(rect->contains(rectOf("b").center())) << "b lies between a and c in document order";

    // Upward drag from c into a: base in c, extent in a.
    QTest::qWait(400);
    // The same path backwards, after a pause long enough that this press does not join the
    // previous one as a double click.
    QTest::mousePress(view().viewport(), Qt::LeftButton, {}, to);
    for (int i = 1; i <= 8; ++i)
        QTest::mouseMove(view().viewport(), to + (from - to) * i / 8);
    QTest::mouseRelease(view().viewport(), Qt::LeftButton, {}, from);
    ASSERT_TRUE(selection().has_value());
    // Base stays where the press began, although c comes after a in the document: a backward
    // selection is not turned round.
    EXPECT_EQ(selection()->base().nodeId(), "c");
    EXPECT_EQ(selection()->extent().nodeId(), "a");
}

TEST_F(SectionLayoutTest, SectionsThatCannotFormColumnsStack) {
    struct Row {
        const char *name;
        QString draft;
        int width;
        bool sideBySide;
    };
    // The first row is the well-formed section in a window too narrow for it, so width alone makes
    // it stack. In the third, a, b and c are all in column 0, and a second column with no existing
    // block does not make a row.
    const Row rows[] = {
        {"narrow window", sectionDraft(kTwoColumns), 500, false},
        {"children not a list", sectionDraft(R"({"children": "a,b,c"})"), 900, false},
        {"second column names only missing blocks",
         sectionDraft(R"({"children": ["a", "zz", "b", "c"]})", R"({"spatial": {"column": 0}})", R"({"spatial": {"column": 0}})"),
         900, false},
        // Two columns (a count "3" counts as 2); b's "1" counts as column 0, c's 7 clamps to 1.
        {"wrong-typed column count and column", sectionDraft(R"({"column_count": "3", "children": ["a", "b", "c"]})",
                                                               R"({"spatial": {"column": "1"}})", R"({"spatial": {"column": 7}})"),
         900, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        open(r.draft, r.width);
        const QRectF a = rectOf("a"), b = rectOf("b"), c = rectOf("c");
        // Either b or c beside a is enough: in the last row b falls back to column 0 under a, and
        // c alone stands in the second column.
        EXPECT_EQ(b.left() > a.right() || c.left() > a.right(), r.sideBySide);
        if (!r.sideBySide) {
            EXPECT_GE(b.top(), a.bottom());
            EXPECT_NEAR(a.width(), rectOf("p9").width(), 1) << "stacked members take the full width";
        }
        // Destroys this editor before the next row opens its own. Assigning a new one in open()
        // would build it while the old one still existed.
        editor.reset();
    }
}

TEST_F(SectionLayoutTest, EditingASectionOrAMembersPlaceRegroups) {
    open(sectionDraft(kTwoColumns));
    // Replaces a node by a copy with the same id and text and one metadata key changed. The other
    // keys are carried over, which the header needs in order to stay a section. The header is a
    // ParagraphNode as well, so the helper serves for s and b alike.
    auto replaceMeta = [&](const QString &id, const QString &key, const QString &json) {
        const auto node = nodeAs<ParagraphNode>(editor->state().tryGetNodeById(id));
        ASSERT_TRUE(node);
        QVariantMap meta = node->metadata();
        meta.insert(key, jsonToVariant(Json::parse(json.toStdString())));
        // The change goes through the editor as a request, so the view learns of it the way it
        // does of a real edit.
        editor->state().editor()->execute(
            std::make_shared<ReplaceNodeRequest>(id, std::make_shared<ParagraphNode>(id, node->text(), meta)));
        QApplication::processEvents();
        // Forces the new layout now, so the rects read after the call belong to the changed
        // document.
        view().ensureLaidOut();
    };
    // Starting point: b is in the second column, so the later check cannot pass without a change.
    ASSERT_GT(rectOf("b").left(), rectOf("a").right());
    replaceMeta("b", "qxSpatial", R"({"column": 0})");
    {
        // Checked apart from the layout, so a failure tells whether the edit was lost or the view
        // did not regroup.
        const QVariant held = editor->state().tryGetNodeById("b")->getMetadataValue("qxSpatial");
        const Json *spatial = variantJson(held);
        ASSERT_TRUE(spatial && spatial->dump() == R"({"column":0})") << "the edit reached the document";
    }
    ASSERT_TRUE(test::waitUntil([&] { return rectOf("b").left() < rectOf("a").right(); })) << "b moved into the first column";
    EXPECT_GE(rectOf("b").top(), rectOf("a").bottom());
    // The members still have column records but no x, y or w, so the free layout has to place them
    // without boxes.
    replaceMeta("s", "sectionAttrs", R"({"layout": "free", "children": ["a", "b", "c"]})");
    ASSERT_TRUE(test::waitUntil([&] {
        const auto &groups = view().documentLayout().rowGroups();
        return groups.size() == 1 && groups[0].freeRegion;
    })) << "a free section becomes a region of cards";
    EXPECT_GE(rectOf("c").top(), rectOf("b").bottom()) << "cards without boxes stack without overlapping";
    EXPECT_NEAR(rectOf("c").left(), rectOf("a").left(), 0.5);
}

// Calls the grouping function directly, with no editor. A member without a record joins the column
// of the member before it.
TEST(SectionRows, MembersGoToTheirHeadsColumnClamped) {
    struct Row {
        const char *name;
        int count;
        QHash<QString, QString> records; // id -> spatial JSON
        std::vector<QStringList> columns;
    };
    // The returned function keeps its own copy of the table, so it does not depend on the
    // argument's lifetime. An id that is not in the table gives an invalid QVariant, meaning no
    // record.
    auto recordsOf = [](const QHash<QString, QString> &r) {
        return [r](const QString &id) -> QVariant {
            if (!r.contains(id))
                return QVariant();
            return jsonToVariant(Json::parse(r.value(id).toStdString()));
        };
    };
    // In the first row b goes to column 0 and c, which has no record, follows it there. With three
    // columns, 9 clamps to 2 and -2 to 0, and the middle column stays as an empty list. The values
    // 1.5 and "1" are not integers and count as 0. A count of 0 is raised to one column, so a's 1
    // clamps to 0.
    const Row rows[] = {
        {"by column", 2, {{"a", R"({"column": 1})"}, {"b", R"({"column": 0})"}}, {{"b", "c"}, {"a"}}},
        {"clamped high and low", 3, {{"a", R"({"column": 9})"}, {"b", R"({"column": -2})"}}, {{"b", "c"}, {}, {"a"}}},
        {"not an integer", 2, {{"a", R"({"column": 1.5})"}, {"b", R"({"column": "1"})"}}, {{"a", "b", "c"}, {}}},
        {"count below one", 0, {{"a", R"({"column": 1})"}}, {{"a", "b", "c"}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(groupMembersIntoColumns({"a", "b", "c"}, r.count, recordsOf(r.records)), r.columns);
    }
}

} // namespace
} // namespace zd
