/*
 * Checks the vertical spacing between document blocks in three layers. Plain functions give each
 * block kind a space above and below and choose one gap for two neighbours. BlockSpacingModel
 * multiplies those gaps by the unit passed to configure, answers per node id, and notifies
 * listeners when the settings or a block's kind change. BlockGap, created through withBlockSpacing
 * or directly, puts that gap above a wrapped component, shifts its painting and asks for a new
 * layout when its spec changes. Until configure sets a unit, the model gives empty specs.
 */
#include "core/typography/block_rhythm.h"
#include "typography_test_support.h"

#include "folivane/layout/paragraph_component.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <cmath>
#include <limits>

using namespace zd;
using namespace zd::test;
using K = BlockKind;

namespace {

// Each pair is the space above, then the space below, as multiples of the unit. The indent flag
// changes only the plain paragraph row here, from 0.25 to 0, since indented paragraphs are told
// apart without a gap.
struct SpaceCase {
    K kind;
    bool indent;
    BlockSpace plain;
    BlockSpace ruled;
};

TEST(BlockRhythm, SpacePairsPlainAndRuled) {
    const SpaceCase cases[] = {
        {K::paragraph, false, {0.25, 0}, {0, 0}}, {K::paragraph, true, {0, 0}, {0, 0}},
        {K::h1, false, {1.5, 0.5}, {2, 0}},       {K::h2, false, {1.25, 0.5}, {1, 0}},
        {K::h3, false, {1.0, 0.25}, {1, 0}},      {K::h4, false, {0.75, 0.25}, {1, 0}},
        {K::h5, false, {0.75, 0.25}, {1, 0}},     {K::h6, false, {0.75, 0.25}, {1, 0}},
        {K::list, false, {0.5, 0.5}, {1, 1}},     {K::quote, false, {0.5, 0.5}, {1, 1}},
        {K::code, false, {0.5, 0.5}, {1, 1}},     {K::embed, false, {0.5, 0.5}, {1, 1}},
        {K::image, false, {0.75, 0.75}, {1, 1}},  {K::caption, false, {0.25, 0.75}, {0, 1}},
        {K::hr, false, {0, 0}, {0, 0}},           {K::header, false, {0, 0}, {0, 0}},
        {K::excluded, false, {0, 0}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(blankSpace(c.kind, c.indent), c.plain);
        // With ruled off, blockSpace must agree with blankSpace; only the ruled flag switches to
        // the second table.
        EXPECT_EQ(blockSpace(c.kind, false, c.indent), c.plain);
        EXPECT_EQ(blockSpace(c.kind, true, c.indent), c.ruled);
    }
}

struct GapCase {
    // Unset when there is no block above; such a block gets no gap, even an h1 with 1.5 above.
    std::optional<K> above;
    K below;
    bool indent;
    bool ruled;
    double gap;
};

// Normally the larger of the two facing spaces wins and they are not added: h1 then h2 is max(0.5,
// 1.25) = 1.25. The other rows pin the exceptions. A heading before a non-heading uses its own
// space below, two lists touch, a caption keeps its own 0.25 instead of the image's 0.75, and
// there is no gap on either side of a header or above an excluded block.
TEST(BlockRhythm, GapBetweenNeighbours) {
    const GapCase cases[] = {
        {K::paragraph, K::paragraph, false, false, 0.25},
        {K::paragraph, K::paragraph, true, false, 0},
        {K::paragraph, K::h1, false, false, 1.5},
        {K::h1, K::paragraph, false, false, 0.5},
        {K::h1, K::h2, false, false, 1.25},
        {K::h2, K::paragraph, false, false, 0.5},
        {K::h3, K::list, false, false, 0.25},  // a heading's own space below decides
        {K::list, K::list, false, false, 0},
        {K::image, K::caption, false, false, 0.25},
        {K::paragraph, K::list, false, false, 0.5},
        {K::list, K::paragraph, false, false, 0.5},
        {K::hr, K::paragraph, false, false, 0.25},
        {K::excluded, K::image, false, false, 0.75},
        {std::nullopt, K::h1, false, false, 0},
        {K::header, K::h1, false, false, 0},
        {K::paragraph, K::header, false, false, 0},
        {K::paragraph, K::excluded, false, false, 0},
        {K::paragraph, K::paragraph, false, true, 0},
        {K::paragraph, K::h1, false, true, 2},
        {K::h1, K::paragraph, false, true, 0},
        {K::h2, K::quote, false, true, 0},
        {K::image, K::caption, false, true, 0},
        {K::caption, K::paragraph, false, true, 1},
        {K::list, K::list, false, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2 indent %3 ruled %4")
                         .arg(c.above ? int(*c.above) : -1)
                         .arg(int(c.below))
                         .arg(c.indent)
                         .arg(c.ruled)
                         .toStdString());
        EXPECT_DOUBLE_EQ(gapBetween(c.above, c.below, c.indent, c.ruled), c.gap);
    }
    // gapEm scales the plain gap by its last argument, so 1.5 units at 1.4 give 2.1.
    EXPECT_DOUBLE_EQ(gapEm(K::paragraph, K::h1, 1.4), 1.5 * 1.4);
}

TEST(BlockRhythm, HeadingWeightsRatiosAndTopGaps) {
    // The index is the level. Entries 0 and 7 lie outside the heading levels 1 to 6 and show the
    // fallback, weight 700 and ratio 1.0.
    const int weights[] = {700, 700, 700, 600, 600, 700, 700, 700};
    const double ratios[] = {1.0, 2.0, 1.5, 1.25, 1.125, 1.0, 1.0, 1.0};
    for (int level = 0; level <= 7; ++level) {
        EXPECT_EQ(headingWeightValue(level), weights[level]) << level;
        EXPECT_DOUBLE_EQ(unifiedHeadingRatio(level), ratios[level]) << level;
    }
    const double inf = std::numeric_limits<double>::infinity();
    // A level outside 1 to 6 gives 0, and so does a unit that is zero, negative, infinite or not a
    // number. Otherwise the unit is multiplied by 1 for h1, 0.75 for h2 and 0.5 for h3 and h6, or
    // by 1 for a ruled h3. These factors differ from the space above in blockSpace, where a plain
    // h1 has 1.5.
    struct Case {
        int level;
        bool ruled;
        double unit, gap;
    } const cases[] = {{0, false, 20, 0},  {7, false, 20, 0}, {3, false, 0, 0},   {3, false, -4, 0},
                       {3, false, inf, 0}, {3, false, std::nan(""), 0},        {3, false, 20, 10},
                       {3, true, 20, 20},  {1, false, 20, 20}, {2, false, 20, 15}, {6, false, 20, 10}};
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(headingTopGapFor(c.level, c.ruled, c.unit), c.gap) << c.level << " " << c.unit;
    for (int level = 1; level <= 6; ++level) {
        EXPECT_TRUE(isHeadingKind(*headingKindOfLevel(level)));
        EXPECT_EQ(headingLevelOfKind(*headingKindOfLevel(level)), level);
    }
    EXPECT_FALSE(headingKindOfLevel(7));
}

// Kinds from metadata: "kind" names the kind, default paragraph.
std::vector<K> kindsFromMetadata(const folivane::MutableDocument &document) {
    std::vector<K> kinds;
    // One kind is pushed for each node, in document order, so that a kind's position matches its
    // node's.
    for (const auto &node : document.nodes()) {
        const QString k = node->getMetadataValue(QStringLiteral("kind")).toString();
        if (k == QStringLiteral("h1")) kinds.push_back(K::h1);
        else if (k == QStringLiteral("h2")) kinds.push_back(K::h2);
        else if (k == QStringLiteral("list")) kinds.push_back(K::list);
        else if (k == QStringLiteral("header")) kinds.push_back(K::header);
        else if (k == QStringLiteral("excluded")) kinds.push_back(K::excluded);
        else kinds.push_back(K::paragraph);
    }
    return kinds;
}

// Six blocks in the order header, h1, paragraph, list, list, paragraph, so that most neighbour
// rules occur once. The model gets the document through a callback, and notified counts its
// notices.
class SpacingModelTest : public ::testing::Test {
protected:
    SpacingModelTest()
        : document({para("hd", "", {{"kind", "header"}}), para("a", "Title", {{"kind", "h1"}}), para("b", "Body"),
                    para("c", "Item", {{"kind", "list"}}), para("d", "Item", {{"kind", "list"}}), para("e", "After")}),
          model(std::make_shared<BlockSpacingModel>(kindsFromMetadata, [this] { return &document; })) {
        model->addListener([this] { ++notified; });
    }
    // Declared before model so that it is built first and destroyed last, because the model's
    // callback returns its address.
    folivane::MutableDocument document;
    std::shared_ptr<BlockSpacingModel> model;
    int notified = 0;
};

TEST_F(SpacingModelTest, SpecsFollowTheGapRuleTimesTheUnit) {
    EXPECT_EQ(model->specFor("b"), BlockGapSpec{}) << "unit 0 gives the empty spec";
    // The arguments are the lifts indexed by heading level, indented paragraphs, ruled, the h1
    // drop and the unit. With unit 20, b sits below an h1 with 0.5 of space below, which gives 10.
    model->configure({}, false, false, 0, 20);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(model->specFor("hd"), (BlockGapSpec{0, 0}));
    EXPECT_EQ(model->specFor("a"), (BlockGapSpec{0, 0})) << "below the header";
    EXPECT_EQ(model->specFor("b"), (BlockGapSpec{10, 0}));
    EXPECT_EQ(model->specFor("c"), (BlockGapSpec{10, 0}));
    // Two list blocks in a row have no gap, while c above and e below get 0.5 * 20 = 10 where the
    // list meets a paragraph.
    EXPECT_EQ(model->specFor("d"), (BlockGapSpec{0, 0}));
    EXPECT_EQ(model->specFor("e"), (BlockGapSpec{10, 0}));
    EXPECT_EQ(model->specFor("unknown"), BlockGapSpec{});
    EXPECT_EQ(model->kindOf("unknown"), K::excluded);
    EXPECT_EQ(model->kindOf("a"), K::h1);

    // The same values again tell nobody.
    model->configure({}, false, false, 0, 20);
    EXPECT_EQ(notified, 1);

    // Ruled: h1 drops by h1Drop and rises by its lift; other blocks are not moved.
    model->configure({0, 3, 2, 0, 0, 0, 0}, false, true, 5, 20);
    EXPECT_EQ(notified, 2);
    // The second number is the painting shift, positive downwards: the drop 5 minus the lift 3 at
    // index 1 leaves 2. The top stays 0 because the block above is the header.
    EXPECT_EQ(model->specFor("a"), (BlockGapSpec{0, 5 - 3}));
    EXPECT_EQ(model->specFor("b"), (BlockGapSpec{0, 0}));
    // In ruled mode a list has a whole unit above it, so 1 * 20 replaces the earlier 10.
    EXPECT_EQ(model->specFor("c"), (BlockGapSpec{20, 0}));
    // A lifts list too short for the level gives no lift.
    model->configure({0}, false, true, 5, 20);
    EXPECT_EQ(model->specFor("a"), (BlockGapSpec{0, 5}));
}

TEST_F(SpacingModelTest, NotifiesOnlyWhenAKindChanges) {
    model->configure({}, false, false, 0, 20);
    ASSERT_EQ(model->specFor("b").top, 10);
    // Discards the notice from configure, so the counts below come from the edits alone.
    notified = 0;
    // Typing in a paragraph: no kind changes.
    document.replaceNodeById("b", para("b", "Body typed"));
    commitChanged(document, {"b"});
    EXPECT_EQ(notified, 0);
    // Turning the paragraph into a heading: one notice, its spec and the next block's change.
    document.replaceNodeById("b", para("b", "Body typed", {{"kind", "h2"}}));
    commitChanged(document, {"b"});
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(model->specFor("b").top, 25) << "h1 then h2: the larger of 0.5 and 1.25";
    // The h2 above now decides with its own 0.5 below. The result is still 10, because the
    // paragraph and list pair also gave 0.5.
    EXPECT_EQ(model->specFor("c").top, 0.5 * 20);
    // A new document is followed on its own.
    folivane::MutableDocument other({para("x", "X", {{"kind", "list"}}), para("y", "Y")});
    folivane::MutableDocument *current = &other;
    auto moving = std::make_shared<BlockSpacingModel>(kindsFromMetadata, [&] { return current; });
    moving->configure({}, false, false, 0, 10);
    EXPECT_EQ(moving->specFor("y").top, 5);
    // Nothing tells the model about the switch; it asks the callback again on the next query. The
    // new document has no y, so that id gets the empty spec, while a is now found.
    current = &document;
    EXPECT_EQ(moving->specFor("y"), BlockGapSpec{});
    EXPECT_EQ(moving->kindOf("a"), K::h1);
    moving->dispose();
    // Disposed: the document no longer reaches it.
    int heard = 0;
    moving->addListener([&] { ++heard; });
    // This edit really changes e from a paragraph to an h1, so a model still following the
    // document would have notified.
    document.replaceNodeById("e", para("e", "After", {{"kind", "h1"}}));
    commitChanged(document, {"e"});
    EXPECT_EQ(heard, 0);
}

TEST_F(SpacingModelTest, BuilderWrapsBlocksInTheirGapAndReplacesVerticalPadding) {
    model->configure({0, 4, 0, 0, 0, 0, 0}, false, false, 0, 20);
    auto vmFor = [&](const QString &id) {
        auto vm = folivane::ParagraphComponentBuilder().createViewModel(document, document.getNodeById(id));
        // Four different values show which sides survive: the expected override {3, 0, 5, 0} keeps
        // the horizontal padding and drops the vertical, whose place the gap takes.
        vm->padding = folivane::EdgeInsets{3, 7, 5, 9};
        return folivane::ComponentViewModelPtr(vm);
    };
    // The spacing builder is put ahead of the given ones, hence two entries. It returns null for a
    // block it does not handle and otherwise wraps the component in a BlockGap.
    const auto builders = withBlockSpacing({std::make_shared<folivane::ParagraphComponentBuilder>()}, &document,
                                             nullptr, model);
    ASSERT_EQ(builders.size(), 2u);
    const auto &spacing = *builders.front();
    // The header is left to the other builders untouched.
    EXPECT_EQ(spacing.createComponent({"hd", {}}, vmFor("hd")), nullptr);

    auto component = spacing.createComponent({"b", {}}, vmFor("b"));
    ASSERT_NE(component, nullptr);
    auto *gap = dynamic_cast<BlockGap *>(component.get());
    ASSERT_NE(gap, nullptr);
    ASSERT_TRUE(component->paddingOverride());
    EXPECT_EQ(*component->paddingOverride(), (folivane::EdgeInsets{3, 0, 5, 0}));
    // Measured on the wrapped child, so that the next check isolates the gap: 0.5 * 20 = 10 below
    // the h1.
    const double innerHeight = gap->child().layout(300).height();
    EXPECT_DOUBLE_EQ(component->layout(300).height(), innerHeight + 10);
    // Caret geometry follows the gap: the text's first position sits 10 below the box top.
    const auto *doc = component->documentComponent();
    ASSERT_NE(doc, nullptr);
    EXPECT_NEAR(doc->getRectForPosition(doc->getBeginningPosition()).top(), 10, 0.01);

    // A model change that changes this block's spec redoes its layout.
    int relayouts = 0;
    component->setLayoutInvalidator([&] { ++relayouts; });
    model->configure({0, 4, 0, 0, 0, 0, 0}, true, false, 0, 20); // indented paragraphs: paragraph gap 0
    EXPECT_EQ(relayouts, 0) << "the gap after a heading is the heading's own, unchanged";
    // With indenting switched on just above, b now follows a paragraph instead of a heading, so
    // its gap falls from 10 to 0. Without indenting it would have been 0.25 * 20 = 5.
    document.replaceNodeById("a", para("a", "Title"));  // h1 becomes a paragraph
    commitChanged(document, {"a"});
    EXPECT_EQ(relayouts, 1);
    EXPECT_DOUBLE_EQ(component->layout(300).height(), innerHeight);
}

TEST_F(SpacingModelTest, LiftShiftsPaintingButNotHeight) {
    model->configure({0, 6, 0, 0, 0, 0, 0}, false, true, 2, 20);
    auto child = std::make_unique<FixedBlock>("a", 100, 40);
    // The gap takes ownership of the child, so this pointer is valid only while gap exists.
    FixedBlock *raw = child.get();
    BlockGap gap("a", "a", model, std::move(child));
    // The drop 2 minus the h1 lift 6 gives -4, which moves the painting up. The height stays the
    // child's 40, so the blocks below do not move.
    EXPECT_EQ(gap.spec(), (BlockGapSpec{0, 2 - 6}));
    EXPECT_DOUBLE_EQ(gap.layout(200).height(), 40);
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    gap.paint(painter, QPointF(0, 50));
    painter.end();
    EXPECT_EQ(raw->paintedAt, QPointF(0, 46));
    // The block covers rows 46 to 85. Unshifted it would cover 50 to 89, so row 47 would be white
    // and row 87 black; the two pixels together prove the shift.
    EXPECT_EQ(image.pixelColor(10, 47), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(10, 87), QColor(Qt::white)) << "painted 4 px higher";
}

TEST_F(SpacingModelTest, NoticeDuringLayoutWaitsForTheFrame) {
    model->configure({}, false, false, 0, 20);
    BlockGap gap("b", "b", model, std::make_unique<FixedBlock>("b", 100, 30));
    EXPECT_DOUBLE_EQ(gap.layout(200).height(), 40);
    int relayouts = 0;
    gap.setLayoutInvalidator([&] { ++relayouts; });
    {
        // Marks a frame phase as running until the closing brace. A notice that arrives in it must
        // not call the layout invalidator at once.
        folivane::Scheduler::PhaseScope phase;
        model->configure({}, true, false, 0, 20); // paragraph after h1: still the heading's 0.5
        model->configure({}, true, false, 0, 30);
        model->configure({}, true, false, 0, 40);
        EXPECT_EQ(relayouts, 0);
        // The model's unit is already 40, which would give 20, but the gap keeps its old spec
        // until the phase is over, so its size cannot change in the middle of a layout.
        EXPECT_DOUBLE_EQ(gap.spec().top, 10);
    }
    // The postponed rebuild runs from the event loop, so it happens only once events are
    // processed. It takes the latest spec, 0.5 * 40 = 20, and the unit of 30 in between never
    // reaches the layout.
    QCoreApplication::processEvents();
    EXPECT_EQ(relayouts, 1) << "one pending rebuild however often the model spoke";
    EXPECT_DOUBLE_EQ(gap.layout(200).height(), 30 + 20);
}

TEST(HeadingOnlySpacing, PadsHeadingsWhenTheRhythmIsOff) {
    // With no model, the heading level is read from the node's metadata. Block s holds the text
    // "2" instead of the number, and p has no level at all.
    folivane::MutableDocument document({para("h", "Heading", {{"qxHeadingLevel", 2}}), para("p", "Body"),
                                        para("s", "Str", {{"qxHeadingLevel", QStringLiteral("2")}})});
    const auto builders = withBlockSpacing({std::make_shared<folivane::ParagraphComponentBuilder>()}, &document,
                                             [](int level) { return headingTopGapFor(level, false, 20); }, nullptr);
    const auto &spacing = *builders.front();
    auto vm = [&](const QString &id) {
        return folivane::ComponentViewModelPtr(
            folivane::ParagraphComponentBuilder().createViewModel(document, document.getNodeById(id)));
    };
    auto heading = spacing.createComponent({"h", {}}, vm("h"));
    ASSERT_NE(heading, nullptr);
    const double plain = folivane::ParagraphComponentBuilder().createComponent({"h", {}}, vm("h"))->layout(300).height();
    // An h2 gets 0.75 * 20 = 15 on top. It is the first block here and is still padded, because
    // this mode looks only at the level and not at the block above.
    EXPECT_DOUBLE_EQ(heading->layout(300).height(), plain + 15);
    EXPECT_EQ(spacing.createComponent({"p", {}}, vm("p")), nullptr);
    EXPECT_EQ(spacing.createComponent({"s", {}}, vm("s")), nullptr) << "a level that is not an integer";
    // With neither a gap function nor a model, a builder is still put in front, but it leaves even
    // the heading to others.
    const auto none = withBlockSpacing({}, &document, nullptr, nullptr);
    EXPECT_EQ(none.front()->createComponent({"h", {}}, vm("h")), nullptr);
}

} // namespace
