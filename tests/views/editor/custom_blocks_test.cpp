// Custom block conventions: the builder order by slot, the per-editor node caches, the position
// protocol of blocks the caret does not enter, the painted selection, and the whole-block
// selection context the real editor hands out.
#include "views/editor/custom_blocks.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/editor/composer.h"
#include "folivane/layout/block_components.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

namespace zd {
namespace {

using namespace folivane;

// Builds one paragraph node with a fixed id. The metadata is passed to the node as given, which is
// how the editor test below turns a plain paragraph into a rule.
DocumentNodePtr cbPara(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}

// A builder that answers nothing and only tells its name.
class NamedBuilder final : public ComponentBuilder {
public:
    explicit NamedBuilder(QString name) : name(std::move(name)) {}
    // Public so that the ordering test can read it back after casting the registry's builders to
    // this type.
    QString name;
    MutableComponentViewModelPtr createViewModel(const MutableDocument &, const DocumentNodePtr &) const override {
        return nullptr;
    }
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &,
                                               const ComponentViewModelPtr &) const override {
        return nullptr;
    }
};

// An atomic block with a known size and the node id "b", so that the edge positions expected
// further down can be worked out by hand from its width and height.
class FixedBlock final : public AtomicBlockComponent {
public:
    FixedBlock(int length, QSizeF size) : AtomicBlockComponent(QStringLiteral("b"), length), m_fixed(size) {}
    // The offered width is ignored: layout(500) on a 200 by 40 block still yields 200 by 40. Until
    // this runs, the block has no geometry to answer with.
    QSizeF layout(double) override { return finishLayout(m_fixed); }
    void paint(QPainter &, const QPointF &) const override {}

private:
    QSizeF m_fixed;
};

// Folds a missing position and a non-text position into -1, which differs from both edge offsets,
// so a comparison fails cleanly instead of dereferencing an empty optional.
int offsetOf(const std::optional<NodePosition> &p) { return p && p->isText() ? p->asText().offset() : -1; }

// Builders are added out of slot order on purpose. The two that share the standard slot,
// "paragraph" and "image", must keep the order in which they were added.
TEST(CustomBlocks, RegistryOrdersBuildersBySlotWhateverTheOrderTheyCameIn) {
    CustomBlockRegistry registry;
    registry.add(BuilderSlot::standard, std::make_shared<NamedBuilder>("paragraph"));
    registry.add(BuilderSlot::refBlock, std::make_shared<NamedBuilder>("ref"));
    registry.add(BuilderSlot::hr, std::make_shared<NamedBuilder>("rule"));
    registry.add(BuilderSlot::standard, std::make_shared<NamedBuilder>("image"));
    registry.add(BuilderSlot::blockSpacing, std::make_shared<NamedBuilder>("spacing"));
    // A null builder must be left out of the result: the loop below dereferences each entry, and
    // the expected list has only "table" for this slot.
    registry.add(BuilderSlot::table, nullptr);
    registry.add(BuilderSlot::table, std::make_shared<NamedBuilder>("table"));
    registry.add(BuilderSlot::pane, std::make_shared<NamedBuilder>("header"));
    QStringList names;
    for (const auto &b : registry.ordered())
        names << static_cast<const NamedBuilder &>(*b).name;
    EXPECT_EQ(names, (QStringList{"spacing", "rule", "table", "header", "ref", "paragraph", "image"}));
}

TEST(CustomBlocks, NodeCachesBelongToOneEditorAndDropGoneNodes) {
    CustomBlockCaches first, second;
    // Both editors use the same node id and the same cache name, so only separate storage per
    // CustomBlockCaches can keep "target-a" and "target-b" apart.
    first.cache("ref")->remember("n1", {{"ref_id", "target-a"}});
    second.cache("ref")->remember("n1", {{"ref_id", "target-b"}});
    EXPECT_EQ(first.cache("ref")->metadataOf("n1").value("ref_id"), "target-a");
    EXPECT_EQ(second.cache("ref")->metadataOf("n1").value("ref_id"), "target-b")
        << "two editors holding the same node id keep their own metadata";
    EXPECT_FALSE(first.cache("asset")->contains("n1")) << "each builder has its own cache";

    first.cache("ref")->remember("n2", {{"ref_id", "c"}});
    // The document holds n2 but not n1, so pruning against it must remove n1 alone. Asking for the
    // metadata of a removed node then gives an empty map.
    MutableDocument doc({cbPara("n2", "kept")});
    first.dropNotIn(&doc);
    EXPECT_FALSE(first.cache("ref")->contains("n1"));
    EXPECT_TRUE(first.cache("ref")->metadataOf("n1").isEmpty());
    EXPECT_TRUE(first.cache("ref")->contains("n2"));
    // A null document counts as one without nodes, so even n2 goes. The other editor's caches are
    // not touched by this.
    first.dropNotIn(nullptr);
    EXPECT_EQ(first.cache("ref")->size(), 0);
    EXPECT_TRUE(second.cache("ref")->contains("n1"));
}

TEST(CustomBlocks, AtomicBlockAnswersOnlyItsTwoEdges) {
    FixedBlock before(3, QSizeF(200, 40));
    {
        SCOPED_TRACE("before layout");
        // x = 190 lies in the right half of a 200 wide block and would answer 3 once laid out.
        // Without a layout there is no width to halve, so the hit falls back to offset 0 and the
        // rectangles are null.
        EXPECT_EQ(offsetOf(before.getPositionAtOffset(QPointF(190, 10))), 0);
        EXPECT_EQ(before.getOffsetForPosition(TextNodePosition(3)), QPointF(0, 0));
        EXPECT_TRUE(before.getRectForPosition(TextNodePosition(3)).isNull());
        EXPECT_TRUE(before.getRectForSelection(TextNodePosition(0), TextNodePosition(3)).isNull());
    }
    FixedBlock b(3, QSizeF(200, 40));
    b.layout(500);
    struct Row {
        double x;
        int offset;
    };
    // The split is at half the width, 200 / 2 = 100: 99.9 still gives the start, while exactly 100
    // gives the end. A point left of the block clamps to the start. NaN lands on the end, as it
    // does when the check is "x less than half", which is false for NaN.
    for (const Row &r : {Row{0, 0}, Row{99.9, 0}, Row{100, 3}, Row{180, 3}, Row{-5, 0}, Row{std::nan(""), 3}}) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(offsetOf(b.getPositionAtOffset(QPointF(r.x, 5))), r.offset);
        const auto p = b.getPositionAtOffset(QPointF(r.x, 5));
        EXPECT_EQ(p->asText().affinity(), TextAffinity::downstream);
    }
    struct PosRow {
        NodePosition position;
        double x;
    };
    // Any offset above zero maps to the right edge, so 1 and the out-of-range 99 both give x = 200
    // in a block of length 3. Negative offsets and positions that are not text give the left edge.
    const PosRow positions[] = {{TextNodePosition(0), 0},
                                {TextNodePosition(1), 200},
                                {TextNodePosition(99), 200},
                                {TextNodePosition(-4), 0},
                                {UpstreamDownstreamNodePosition::downstream(), 0}};
    for (const PosRow &r : positions) {
        SCOPED_TRACE(r.position.toString().toStdString());
        // The offset sits at mid-height, 40 / 2 = 20, while the caret rectangles span the full
        // height and are one unit wide.
        EXPECT_EQ(b.getOffsetForPosition(r.position), QPointF(r.x, 20));
        EXPECT_EQ(b.getRectForPosition(r.position), QRectF(r.x, 0, 1, 40));
        EXPECT_EQ(b.getEdgeForPosition(r.position), QRectF(r.x, 0, 1, 40));
    }
    // Offsets 0 to 1 cover just part of the length of 3, yet the rectangle is the whole block,
    // because an atomic block can't be selected in part.
    EXPECT_EQ(b.getRectForSelection(TextNodePosition(0), TextNodePosition(1)), QRectF(0, 0, 200, 40));
    EXPECT_EQ(offsetOf(b.getEndPosition()), 3);
    EXPECT_EQ(offsetOf(b.getBeginningPosition()), 0);
    // A move jumps from edge to edge, 0 to 3 and back, without stopping inside. At the outer edge
    // the result is empty, meaning there is nowhere further to go within this block.
    EXPECT_EQ(offsetOf(b.movePositionRight(TextNodePosition(0))), 3);
    EXPECT_EQ(offsetOf(b.movePositionLeft(TextNodePosition(3))), 0);
    EXPECT_FALSE(b.movePositionRight(TextNodePosition(3)));
    EXPECT_FALSE(b.movePositionLeft(TextNodePosition(0)));

    // The flag matters for empty text, where it decides between 1 and 0. "Title" counts its own 5
    // characters even with the flag set.
    EXPECT_EQ(AtomicBlockComponent::lengthOf(QString(), true), 1) << "an empty rule answers L = 1";
    EXPECT_EQ(AtomicBlockComponent::lengthOf(QString(), false), 0);
    EXPECT_EQ(AtomicBlockComponent::lengthOf(QStringLiteral("Title"), true), 5);
}

TEST(CustomBlocks, SelectionFadesIn90msBothWaysKeepingTheLastLookWhileFadingOut) {
    using S = BlockSelectionState;
    // Each step gives the state fed in at a time in milliseconds, then what must hold right after
    // that update: the opacity, the look to paint, and whether the fade is still running.
    struct Step {
        qint64 at;
        S state;
        double opacity;
        S look;
        bool moving;
    };
    // Shown at first sight without a fade; then hidden, shown again half-way, and so on.
    const std::vector<Step> steps{
        {0, S::solo, 1.0, S::solo, false},       {10, S::none, 1.0, S::solo, true},
        {55, S::none, 0.5, S::solo, true},       {100, S::none, 0.0, S::solo, false},
        {200, S::swept, 0.0, S::swept, true},    {245, S::swept, 0.5, S::swept, true},
        {245, S::none, 0.5, S::swept, true},     {290, S::none, 0.25, S::swept, true},
        {335, S::none, 0.0, S::swept, false},
        {1000, S::none, 0.0, S::swept, false},
    };
    // One object runs through all the steps, so their order matters. A reversal starts from the
    // current opacity and takes the full 90 ms: hidden at 245 with opacity 0.5, it is at 0.25 by
    // 290 (45 of 90 ms) and at 0 by 335.
    BlockSelectionFade fade;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step &s = steps[i];
        const bool moving = fade.update(s.state, s.at);
        EXPECT_NEAR(fade.opacityAt(s.at), s.opacity, 1e-9);
        EXPECT_EQ(fade.look(), s.look);
        EXPECT_EQ(moving, s.moving);
    }
    BlockSelectionFade hidden;
    EXPECT_FALSE(hidden.update(S::none, 0));
    EXPECT_EQ(hidden.opacityAt(0), 0.0) << "hidden at first sight stays hidden";
}

TEST(CustomBlocks, GapScopeGivesTheNearestTopAndNaNAlwaysDiffers) {
    // Parents are declared before their children, so the children are destroyed first and detach
    // themselves. In the reverse order a parent would delete child widgets that live on the stack.
    QWidget outer;
    QWidget middle(&outer);
    QWidget inner(&middle);
    EXPECT_EQ(BlockGapScope::topOf(&inner), std::nullopt);
    BlockGapScope::install(&outer, 12);
    EXPECT_EQ(BlockGapScope::topOf(&inner), std::optional(12.0));
    BlockGapScope::install(&middle, 4);
    EXPECT_EQ(BlockGapScope::topOf(&inner), std::optional(4.0)) << "the nearest scope wins";
    EXPECT_FALSE(BlockGapScope::updateShouldNotify(4, 4));
    EXPECT_TRUE(BlockGapScope::updateShouldNotify(4, 5));
    // NaN never compares equal to itself, so an unchanged NaN is still reported as a change.
    EXPECT_TRUE(BlockGapScope::updateShouldNotify(std::nan(""), std::nan("")));
}

TEST(CustomBlocks, SelectionPaintsFillAndBorderOnlyWhenSoloAndNothingWhenNone) {
    // Paints one state over white with the block at x 10 to 50 and y 10 to 30. The pixels sampled
    // below are its centre (30, 20), its left edge (10, 20) and a point outside it (5, 5).
    auto render = [](BlockSelectionState state) {
        QImage img(60, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        paintBlockSelection(p, QRectF(10, 10, 40, 20), state, QColor(0, 0, 200), 0);
        p.end();
        return img;
    };
    const QImage none = render(BlockSelectionState::none);
    const QImage swept = render(BlockSelectionState::swept);
    const QImage solo = render(BlockSelectionState::solo);
    EXPECT_EQ(none.pixelColor(30, 20), QColor(Qt::white));
    // The selection colour has no red, so red falls from 255 as the fill gets stronger and an
    // opaque fill would give 0. Staying between 150 and 220 allows a coverage of roughly 14 to 41
    // percent.
    EXPECT_LT(swept.pixelColor(30, 20).red(), 220) << "the fill tints the block";
    EXPECT_GT(swept.pixelColor(30, 20).red(), 150) << "the fill is translucent";
    EXPECT_EQ(solo.pixelColor(30, 20), swept.pixelColor(30, 20)) << "same fill inside";
    EXPECT_LT(solo.pixelColor(10, 20).red(), swept.pixelColor(10, 20).red()) << "solo draws a border";
    EXPECT_EQ(swept.pixelColor(5, 5), QColor(Qt::white));
}

class CustomBlocksEditorTest : public ::testing::Test {
protected:
    // Opens an editor on placeholder markdown, then replaces the content with the given nodes. The
    // short wait runs the event loop so that pending events can be handled. The caller owns the
    // editor.
    std::unique_ptr<RichDocEditor> openEditor(NodeList nodes) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        auto editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 600);
        editor->show();
        editor->state().open().initEditorWithNodes(nodes);
        QTest::qWait(30);
        return editor;
    }
};

TEST_F(CustomBlocksEditorTest, EditorHandsOutItsOwnCachesAndALiveSelectionContext) {
    // The rule is a paragraph holding a single zero-width character and marked by its metadata.
    // Its length is therefore 1, which is why selecting it whole runs from offset 0 to 1 below.
    auto a = openEditor({cbPara("p1", "one"), cbPara("rule", QString(QChar(0x200B)), {{"qxBlockType", "hr"}}),
                         cbPara("p2", "two")});
    auto b = openEditor({cbPara("p1", "other")});
    ASSERT_TRUE(a->customBlockCaches());
    EXPECT_NE(a->customBlockCaches(), b->customBlockCaches());
    // The context may not be there straight after opening, so it is polled. The assertion ends the
    // test before a null context could be dereferenced.
    ASSERT_TRUE(test::waitUntil([&] { return a->blockSelectionContext() != nullptr; }));
    const auto context = a->blockSelectionContext();
    EXPECT_EQ(context->document, a->state().tryGetDocumentOrNull());

    // The real layout's box of the rule: a click inside selects it whole, one far beside clears.
    ASSERT_TRUE(test::waitUntil([&] { return context->componentGlobalRect("rule").has_value(); }));
    const QRectF box = *context->componentGlobalRect("rule");
    EXPECT_GT(box.width(), 0);
    context->selectWholeNodeOrClear("rule", box.center(), "rule");
    EXPECT_EQ(a->state().composer()->selection(),
              DocumentSelection(DocumentPosition("rule", TextNodePosition(0)), DocumentPosition("rule", TextNodePosition(1))));
    // The point is 40 below the bottom right corner, outside the rule's box, so the same call now
    // removes the selection made just above.
    context->selectWholeNodeOrClear("rule", box.bottomRight() + QPointF(0, 40), "rule");
    EXPECT_FALSE(a->state().composer()->selection().has_value());

    // Neither entry comes from a builder; both are planted by hand. "gone" matches no node, while
    // "p2" is also in the next document and has to survive the rebuild.
    a->customBlockCaches()->cache("ref")->remember("gone", {{"ref_id", "x"}});
    a->customBlockCaches()->cache("ref")->remember("p2", {{"ref_id", "y"}});
    a->state().open().initEditorWithNodes({cbPara("p2", "two")});
    ASSERT_TRUE(test::waitUntil([&] { return !a->customBlockCaches()->cache("ref")->contains("gone"); }))
        << "a rebuild drops the entries of nodes the document lost";
    EXPECT_TRUE(a->customBlockCaches()->cache("ref")->contains("p2"));
}

} // namespace
} // namespace zd
