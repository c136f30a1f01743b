/*
 * Checks the single-column layout piece by piece: the style phases for selection and composing
 * region, then the view models and components of paragraphs, blockquotes, list items, tasks and
 * horizontal rules. In the phase tests a builder turns each document node into a bare view model,
 * a notifier holds the selection or region, and the phase's style() returns the view model whose
 * components are examined. The component tests start from a single view model, make a component
 * from it and call layout() with a width before they ask for rectangles or offsets. Expected
 * geometry is worked out by hand from font size, indent and padding.
 */
#include "layout_test_support.h"

#include "folivane/layout/block_components.h"
#include "folivane/layout/list_item_component.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/layout/style_phases.h"

#include <gtest/gtest.h>

using namespace folivane;
using namespace folivane::test;

namespace {

// Runs the selection phase over three paragraphs and returns each node's styled share.
struct SelectionRun {
    MutableDocument document{{para("A", "alpha"), para("B", "bravo"), para("C", "charlie")}};
    PausableValueNotifier<std::optional<DocumentSelection>> selection{std::nullopt};
    // The selection is set before the styler exists, so the styler has to read the notifier's
    // current value and can't rely on hearing a change. The result has one entry per node in
    // document order; an entry would be null if its component were not a paragraph model.
    std::vector<std::shared_ptr<const ParagraphComponentViewModel>> run(const DocumentSelection &s) {
        selection.setValue(s);
        // The styler lives only for this call. The styled models are shared pointers, so they stay
        // valid after it is gone.
        SingleColumnLayoutSelectionStyler styler(document, selection, SelectionStyles{QColor(Qt::yellow)});
        ParagraphComponentBuilder builder;
        std::vector<ComponentViewModelPtr> bare;
        for (const auto &n : document) bare.push_back(builder.createViewModel(document, n));
        auto out = styler.style(document, std::make_shared<SingleColumnLayoutViewModel>(bare));
        std::vector<std::shared_ptr<const ParagraphComponentViewModel>> vms;
        for (const auto &c : out->componentViewModels())
            vms.push_back(std::dynamic_pointer_cast<const ParagraphComponentViewModel>(c));
        return vms;
    }
};

TEST(SelectionStyler, ForwardSelectionAcrossThreeNodes) {
    SelectionRun r;
    // The base is in A at 2 and the extent in C at 3. "alpha" has 5 characters, so A's share is 2
    // to 5, B is covered whole from 0 to 5, and C's share is 0 to 3.
    const auto vms = r.run(DocumentSelection({"A", TextNodePosition(2)}, {"C", TextNodePosition(3)}));
    EXPECT_EQ(vms[0]->selection, TextNodeSelection(2, 5));
    EXPECT_TRUE(vms[0]->highlightWhenEmpty); // A holds the base
    EXPECT_EQ(vms[1]->selection, TextNodeSelection(0, 5));
    EXPECT_TRUE(vms[1]->highlightWhenEmpty);
    EXPECT_EQ(vms[2]->selection, TextNodeSelection(0, 3));
    // C holds the extent, and the flag is off there while it is on for the base and for the node
    // in between.
    EXPECT_FALSE(vms[2]->highlightWhenEmpty);
    for (const auto &vm : vms) EXPECT_EQ(vm->selectionColor, QColor(Qt::yellow));
}

TEST(SelectionStyler, BackwardSelectionAcrossThreeNodes) {
    SelectionRun r;
    const auto vms = r.run(DocumentSelection({"C", TextNodePosition(3)}, {"A", TextNodePosition(2)}));
    // A runs from its end to the extent and holds the extent; C from its beginning to the base.
    EXPECT_EQ(vms[0]->selection, TextNodeSelection(5, 2));
    // The flag follows the extent and not the document order: A is still the first node, but now
    // it is the one with the flag off.
    EXPECT_FALSE(vms[0]->highlightWhenEmpty);
    EXPECT_EQ(vms[2]->selection, TextNodeSelection(0, 3));
    EXPECT_TRUE(vms[2]->highlightWhenEmpty);
}

TEST(SelectionStyler, MarksOnlyNodesThatLoseOrGainTheSelection) {
    MutableDocument doc({para("A", "a"), para("B", "b"), para("C", "c")});
    PausableValueNotifier<std::optional<DocumentSelection>> selection{std::nullopt};
    SingleColumnLayoutSelectionStyler styler(doc, selection, SelectionStyles{});
    // Keeps each dirty call in order. An entry without a value stands for every node, an entry
    // with ids for just those nodes.
    std::vector<OptionalNodeIds> marks;
    // Has to be set before the first selection change, because that change is expected to be
    // marks[0].
    styler.setDirtyCallback([&](const OptionalNodeIds &ids) { marks.push_back(ids); });
    selection.setValue(DocumentSelection::collapsed({"A", TextNodePosition(0)}));
    ParagraphComponentBuilder builder;
    std::vector<ComponentViewModelPtr> bare;
    for (const auto &n : doc) bare.push_back(builder.createViewModel(doc, n));
    // Styling between the two changes must not mark anything itself, or the count of two below
    // would not hold.
    styler.style(doc, std::make_shared<SingleColumnLayoutViewModel>(bare));
    selection.setValue(DocumentSelection::collapsed({"B", TextNodePosition(1)}));
    ASSERT_EQ(marks.size(), 2u);
    // The caret leaves A and enters B. C is touched by neither selection and so must be missing
    // from the set.
    EXPECT_EQ(*marks[1], (NodeIdSet{"A", "B"}));
    // Equal styles mark nothing; the caret flag marks everything.
    styler.setSelectionStyles(SelectionStyles{});
    EXPECT_EQ(marks.size(), 2u);
    styler.setShouldDocumentShowCaret(true);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_FALSE(marks[2]);
}

TEST(ComposingRegionStyler, UnderlinesARegionInsideOneParagraphOnly) {
    MutableDocument doc({para("A", "hello"), para("B", "world")});
    PausableValueNotifier<std::optional<DocumentRange>> region{std::nullopt};
    SingleColumnLayoutComposingRegionStyler styler(region, doc);
    ParagraphComponentBuilder builder;
    std::vector<ComponentViewModelPtr> bare;
    for (const auto &n : doc) bare.push_back(builder.createViewModel(doc, n));
    auto input = std::make_shared<SingleColumnLayoutViewModel>(bare);
    // Without a region the phase hands back the very same object: this compares shared pointers,
    // not contents.
    EXPECT_EQ(styler.style(doc, input), input);

    // Positions 1 to 4 cover "ell" in "hello". The range lies in A alone, so A gets the region and
    // one underline of the same extent, and B gets nothing.
    region.setValue(DocumentRange({"A", TextNodePosition(1)}, {"A", TextNodePosition(4)}));
    auto out = styler.style(doc, input);
    auto a = std::dynamic_pointer_cast<const ParagraphComponentViewModel>(out->componentViewModels()[0]);
    EXPECT_EQ(a->composingRegion, (TextRange{1, 4}));
    ASSERT_EQ(a->createUnderlines().size(), 1u);
    EXPECT_EQ(a->createUnderlines()[0].ranges[0], (TextRange{1, 4}));
    auto b = std::dynamic_pointer_cast<const ParagraphComponentViewModel>(out->componentViewModels()[1]);
    EXPECT_FALSE(b->composingRegion);

    region.setValue(DocumentRange({"A", TextNodePosition(1)}, {"B", TextNodePosition(2)}));
    // The bare input goes in again, not the earlier output, so A doesn't start with its region of
    // 1 to 4. A range that begins in A and ends in B must then leave A without one.
    out = styler.style(doc, input);
    a = std::dynamic_pointer_cast<const ParagraphComponentViewModel>(out->componentViewModels()[0]);
    EXPECT_FALSE(a->composingRegion);
}

TEST(ParagraphComponent, IndentAlignmentAndDirection) {
    // Three cases: "a" has a valid alignment and an indent of 2, "r" has Hebrew text after two
    // spaces and no alignment, and "w" has an alignment name that doesn't exist.
    MutableDocument doc({std::make_shared<ParagraphNode>("a", AttributedText(QStringLiteral("text")),
                                                         QVariantMap{{NodeMetadata::textAlign, "justify"}}, 2),
                         para("r", QString::fromUtf8("  שלום עולם")), para("w", "x", {{NodeMetadata::textAlign, "sideways"}})});
    ParagraphComponentBuilder builder;
    auto a = std::dynamic_pointer_cast<ParagraphComponentViewModel>(builder.createViewModel(doc, doc.getNodeById("a")));
    EXPECT_EQ(a->textAlignment, TextAlign::justify);
    auto r = std::dynamic_pointer_cast<ParagraphComponentViewModel>(builder.createViewModel(doc, doc.getNodeById("r")));
    // The direction comes from the text, and the leading spaces don't decide it. With no alignment
    // in the metadata, the alignment follows the direction to the right.
    EXPECT_EQ(r->textDirection, TextDirection::rtl);
    EXPECT_EQ(r->textAlignment, TextAlign::right);
    auto w = std::dynamic_pointer_cast<ParagraphComponentViewModel>(builder.createViewModel(doc, doc.getNodeById("w")));
    // An unknown alignment name is not an error; this left-to-right paragraph falls back to left.
    EXPECT_EQ(w->textAlignment, TextAlign::left);

    auto component = builder.createComponent({"a", {}}, a);
    auto *p = dynamic_cast<ParagraphComponent *>(component.get());
    ASSERT_TRUE(p);
    p->layout(400);
    EXPECT_NEAR(p->indentWidth(), 76.8, 1e-9); // 16 × 0.6 × 4 × 2
    // Proxy: rectangles move by the indent; offsets go the other way.
    const QRectF inner = p->text().getRectForPosition(TextNodePosition(1));
    // Qt compares QRectF and QPointF approximately, so the sum with 76.8 needn't match to the last
    // bit.
    EXPECT_EQ(p->getRectForPosition(TextNodePosition(1)), inner.translated(76.8, 0));
    EXPECT_EQ(p->getPositionAtOffset(QPointF(76.8, 5)), p->text().getPositionAtOffset(QPointF(0, 5)));
    EXPECT_EQ(p->getBeginningPositionNearX(76.8 + 3), p->text().getBeginningPositionNearX(3));
    // A node position is a place in the text and has no x coordinate, so it passes through the
    // indent unshifted, unlike the offsets above.
    EXPECT_EQ(p->movePositionLeft(TextNodePosition(3), MovementModifier::line),
              p->text().movePositionLeft(TextNodePosition(3), MovementModifier::line));
    // Only exactly its own classes.
    EXPECT_FALSE(builder.createViewModel(doc, ListItemNode::unordered("l", AttributedText())));
}

TEST(BlockquoteComponent, ClaimsBlockquotesAndResetsBackground) {
    MutableDocument doc({para("q", "quoted", {{NodeMetadata::blockType, BlockTypes::blockquote}}), para("p", "plain")});
    BlockquoteComponentBuilder builder;
    // An empty result is how a builder declines a node, here a paragraph without the blockquote
    // block type.
    EXPECT_FALSE(builder.createViewModel(doc, doc.getNodeById("p")));
    auto vm = std::dynamic_pointer_cast<BlockquoteComponentViewModel>(builder.createViewModel(doc, doc.getNodeById("q")));
    ASSERT_TRUE(vm);
    StyleMap withBackground;
    withBackground.set(Styles::backgroundColor, QColor(Qt::blue));
    vm->applyStyles(withBackground);
    EXPECT_EQ(vm->backgroundColor, QColor(Qt::blue));
    // Styles can be applied to the same model more than once. A map without a background must
    // bring back a transparent one (alpha 0) and not leave the blue of the call before.
    vm->applyStyles(StyleMap{});
    EXPECT_EQ(vm->backgroundColor.alpha(), 0);
    auto component = builder.createComponent({"q", {}}, vm);
    component->layout(300);
    // 16 px padding on every side around the text.
    EXPECT_EQ(component->documentComponent()->getRectForPosition(TextNodePosition(0)).topLeft(), QPointF(16, 16));
}

TEST(ListItems, NumeralsAndOrdinals) {
    EXPECT_EQ(*intToRoman(4), "IV");
    // 1994 is 1000 + 900 + 90 + 4, so M, CM, XC, IV.
    EXPECT_EQ(*intToRoman(1994), "MCMXCIV");
    EXPECT_EQ(*intToRoman(3999), "MMMCMXCIX");
    // 3999 is the last number with a Roman form here. 4000 gives no value, while 0 is a caller's
    // error and throws.
    EXPECT_FALSE(intToRoman(4000));
    EXPECT_THROW(intToRoman(0), std::invalid_argument);
    EXPECT_EQ(intToAlpha(1), "A");
    EXPECT_EQ(intToAlpha(26), "Z");
    // The letters count in base 26 without a zero digit: 27 is 1 × 26 + 1, so AA; 52 is 1 × 26 +
    // 26, so AZ; 703 is 1 × 676 + 1 × 26 + 1, so AAA. Zero has no letters and gives an empty
    // string.
    EXPECT_EQ(intToAlpha(27), "AA");
    EXPECT_EQ(intToAlpha(52), "AZ");
    EXPECT_EQ(intToAlpha(703), "AAA");
    EXPECT_EQ(intToAlpha(0), "");
    // Where the Roman form has no value, the numeral falls back to decimal digits, so a long list
    // still gets numbers.
    EXPECT_EQ(numeralForIndex(4000, OrderedListNumeralStyle::upperRoman), "4000");
    EXPECT_EQ(numeralForIndex(28, OrderedListNumeralStyle::lowerAlpha), "ab");
    EXPECT_EQ(numeralForIndex(9, OrderedListNumeralStyle::lowerRoman), "ix");

    MutableDocument doc({ListItemNode::ordered("a", AttributedText(QStringLiteral("one"))),
                         ListItemNode::ordered("b", AttributedText(QStringLiteral("sub")), 1),
                         ListItemNode::ordered("c", AttributedText(QStringLiteral("two")))});
    ListItemComponentBuilder builder;
    auto c = std::dynamic_pointer_cast<OrderedListItemComponentViewModel>(builder.createViewModel(doc, doc.getNodeById("c")));
    // The deeper item between "a" and "c" doesn't interrupt the count at indent 0, so "c" is the
    // second there. "b" starts a count of its own at indent 1.
    EXPECT_EQ(c->ordinalValue, 2);
    auto b = std::dynamic_pointer_cast<OrderedListItemComponentViewModel>(builder.createViewModel(doc, doc.getNodeById("b")));
    EXPECT_EQ(b->ordinalValue, 1);
    auto component = builder.createComponent({"c", {}}, c);
    auto *item = dynamic_cast<ListItemComponent *>(component.get());
    ASSERT_TRUE(item);
    item->layout(400);
    EXPECT_EQ(item->numeralText(), "2.");
    // Indent 0 still gets a marker column of f × 2.4; the text sits beside it.
    EXPECT_NEAR(item->markerWidth(), 16 * 2.4, 1e-9);
    EXPECT_NEAR(item->getRectForPosition(TextNodePosition(0)).left(), 16 * 2.4, 1e-9);
}

TEST(ListItems, DotLineBoxAndColour) {
    MutableDocument doc({ListItemNode::unordered("u", AttributedText(QStringLiteral("dot")))});
    ListItemComponentBuilder builder;
    auto vm = builder.createViewModel(doc, doc.getNodeById("u"));
    // The style has a font size but no line height, which makes the marker use its own factor of
    // 1.25.
    TextStyle noHeight;
    noHeight.fontSize = 20;
    std::dynamic_pointer_cast<TextComponentViewModel>(vm)->textStyleBuilder = [noHeight](const AttributionSet &) {
        return noHeight;
    };
    auto component = builder.createComponent({"u", {}}, vm);
    auto *item = dynamic_cast<ListItemComponent *>(component.get());
    EXPECT_NEAR(item->markerLineHeight(), 25, 1e-9); // 1.25 × 20
    StyleMap dot;
    dot.set(Styles::dotColor, QColor(Qt::red));
    // Styles go onto a copy so that vm keeps its old dot and can serve as the unequal partner
    // below.
    auto styled = std::dynamic_pointer_cast<UnorderedListItemComponentViewModel>(vm->copy());
    styled->applyStyles(dot);
    EXPECT_EQ(styled->dotStyle.color, QColor(Qt::red));
    // The map holds only a colour, and the size reads 4 × 4 beside it.
    EXPECT_EQ(styled->dotStyle.size, QSizeF(4, 4));
    EXPECT_FALSE(styled->equals(*vm));
}

TEST(Tasks, CompletionStyleAndToggle) {
    MutableDocument doc({std::make_shared<TaskNode>("t", AttributedText(QStringLiteral("done")), true)});
    std::vector<bool> requested;
    auto vm = std::make_shared<TaskComponentViewModel>("t", AttributedText(QStringLiteral("done")), true,
                                                       [&](bool v) { requested.push_back(v); });
    TextStyle underlined = noStyleBuilder({});
    underlined.decoration = decorationUnderline;
    vm->textStyleBuilder = [underlined](const AttributionSet &) { return underlined; };
    TaskComponent task("t", vm);
    task.layout(300);
    // Indent 0: no indent box, checkbox padded 16 left.
    EXPECT_DOUBLE_EQ(task.checkboxRect().left(), 16);
    // 16 + 18 + 4 puts the left edge of the text at 38, to the right of the checkbox at 16.
    EXPECT_DOUBLE_EQ(task.getRectForPosition(TextNodePosition(0)).left(), 16 + 18 + 4);
    // The task is complete, so toggling asks the callback for the opposite, false, and asks
    // exactly once.
    task.toggle();
    EXPECT_EQ(requested, std::vector<bool>{false});
    auto copy = vm->copy();
    EXPECT_TRUE(copy->equals(*vm));
    auto other = std::static_pointer_cast<TaskComponentViewModel>(vm->copy());
    // A fresh copy equals its source; changing the completion alone must be enough to make them
    // differ.
    other->isComplete = false;
    EXPECT_FALSE(other->equals(*vm));
}

TEST(BoxComponents, EdgePositionsAndErrors) {
    HorizontalRuleComponentViewModel vm("r");
    HorizontalRuleComponent rule("r", vm);
    rule.layout(200);
    // x = 100 is the exact middle of a width of 200. An offset there counts as upstream, but the
    // search for a beginning position near the same x gives downstream.
    EXPECT_EQ(rule.getPositionAtOffset(QPointF(100, 5)), NodePosition(UpstreamDownstreamNodePosition::upstream()));
    EXPECT_EQ(rule.getBeginningPositionNearX(100), NodePosition(UpstreamDownstreamNodePosition::downstream()));
    // There is nothing left of the upstream side within the node, so the move gives no position.
    // From downstream the move still has one step to make.
    EXPECT_FALSE(rule.movePositionLeft(UpstreamDownstreamNodePosition::upstream()));
    EXPECT_EQ(rule.movePositionLeft(UpstreamDownstreamNodePosition::downstream()),
              NodePosition(UpstreamDownstreamNodePosition::upstream()));
    // The offset is the middle of the right half: three quarters of 200 across and half of the
    // height of 16 down. The edge is a rectangle of no width at x = 200.
    EXPECT_EQ(rule.getOffsetForPosition(UpstreamDownstreamNodePosition::downstream()), QPointF(150, 8));
    EXPECT_EQ(rule.getEdgeForPosition(UpstreamDownstreamNodePosition::downstream()), QRectF(200, 0, 0, 16));
    // A text position doesn't belong to a box. Asking for its geometry throws, while moving from
    // it just gives no position.
    EXPECT_THROW(rule.getRectForPosition(TextNodePosition(0)), std::invalid_argument);
    EXPECT_FALSE(rule.movePositionRight(TextNodePosition(0)));
}

} // namespace
