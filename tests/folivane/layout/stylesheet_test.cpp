/*
 * Checks how a stylesheet turns document nodes into styled view models, and when a paragraph
 * component may take a new selection without being rebuilt. Bare view models go through the
 * stylesheet styler, which picks rules by selector and merges their values into padding, width and
 * a text style builder; a second styler can then apply a node's own layout metadata. The selection
 * tests reuse those styled view models and compare painted images or the answer of
 * takeSelectionOf. View models from separate styling passes count as different there, even for the
 * same document and sheet.
 */
#include "layout_test_support.h"

#include "folivane/layout/stylesheet.h"
#include "folivane/layout/style_phases.h"
#include "folivane/layout/paragraph_component.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace folivane;
using namespace folivane::test;

namespace {

QVariantMap type(const QString &t) { return {{NodeMetadata::blockType, t}}; }

// Styles every node of `document` with the sheet and returns the padded view models.
std::vector<std::shared_ptr<const ParagraphComponentViewModel>> styleAll(MutableDocument &document,
                                                                         const StylesheetPtr &sheet) {
    ParagraphComponentBuilder builder;
    std::vector<ComponentViewModelPtr> bare;
    for (const auto &n : document) bare.push_back(builder.createViewModel(document, n));
    SingleColumnStylesheetStyler styler(sheet);
    auto out = styler.style(document, std::make_shared<SingleColumnLayoutViewModel>(bare));
    // Entries keep the document's order, so the tests can index them by node. The cast gives null
    // for a component that is not a paragraph's, which is why the documents passed in hold text
    // nodes only.
    std::vector<std::shared_ptr<const ParagraphComponentViewModel>> result;
    for (const auto &c : out->componentViewModels())
        result.push_back(std::dynamic_pointer_cast<const ParagraphComponentViewModel>(c));
    return result;
}

TEST(Stylesheet, DefaultRulesCascadePaddingSideBySide) {
    MutableDocument doc({para("h", "T", type(BlockTypes::header1)), para("a", "x"), para("b", "y"),
                         para("q", "z", type(BlockTypes::blockquote))});
    const auto vms = styleAll(doc, defaultStylesheet());
    // Sides are set independently. The last block, for example, gets 96 in the final slot while
    // its horizontal 24s stay as they are for the other blocks.
    EXPECT_EQ(vms[0]->padding, (EdgeInsets{24, 40, 24, 0}));
    EXPECT_EQ(vms[1]->padding, (EdgeInsets{24, 0, 24, 0})); // paragraph after header1
    EXPECT_EQ(vms[2]->padding, (EdgeInsets{24, 24, 24, 0}));
    EXPECT_EQ(vms[3]->padding, (EdgeInsets{24, 0, 24, 96})); // last block
    for (const auto &vm : vms) EXPECT_EQ(vm->maxWidth, 640);
    // An empty attribution set asks the builder for the block's own style, before bold, links and
    // the like are added.
    const TextStyle heading = vms[0]->textStyleBuilder(AttributionSet{});
    EXPECT_EQ(heading.fontSize, 38);
    EXPECT_EQ(heading.fontWeight, 700);
    EXPECT_EQ(heading.color, QColor(0xFF333333));
    EXPECT_EQ(heading.height, 1.4); // kept from the all-blocks rule
    const TextStyle quote = vms[3]->textStyleBuilder(AttributionSet{});
    EXPECT_EQ(quote.color, QColor(0xFF9E9E9E));
    EXPECT_EQ(quote.fontSize, 20);
}

TEST(Stylesheet, SingleParagraphDocument) {
    MutableDocument doc({para("a", "x")});
    const auto vms = styleAll(doc, defaultStylesheet());
    // The only paragraph is first and last at once: it keeps the top padding of 24 that a
    // paragraph after a header1 loses, and also gets the 96 of the last block.
    EXPECT_EQ(vms[0]->padding, (EdgeInsets{24, 24, 24, 96}));
}

TEST(Stylesheet, SelectorsMatchAsSpecified) {
    MutableDocument doc({para("h", "T", type(BlockTypes::header2)), para("a", "x"), para("n", "y", {})});
    auto nodeA = doc.getNodeById("a");
    auto nodeH = doc.getNodeById("h");
    EXPECT_TRUE(BlockSelector(BlockTypes::paragraph).after(BlockTypes::header2).matches(doc, *nodeA));
    // The header has no node before it, so an after() condition cannot hold, although the block
    // type itself matches.
    EXPECT_FALSE(BlockSelector(BlockTypes::header2).after(BlockTypes::paragraph).matches(doc, *nodeH)); // first node
    EXPECT_TRUE(BlockSelector::all().last().matches(doc, *doc.getNodeById("n")));
    EXPECT_FALSE(BlockSelector::all().last().matches(doc, *nodeA));
    // after() drops the last-block condition.
    EXPECT_TRUE(BlockSelector::all().last().after(BlockTypes::header2).matches(doc, *nodeA));
    EXPECT_EQ(BlockSelector(BlockTypes::paragraph).toString(), QStringLiteral("[paragraph]"));
    // The block that must come before is printed in front of the plus sign, and a selector without
    // a block type prints as [null].
    EXPECT_EQ(BlockSelector().after("header1").toString(), QStringLiteral("header1 + [null]"));
    // A node without a block type matches only selectors without one.
    MutableDocument bare({std::make_shared<ImageNode>("i", "u")});
    auto image = bare.getNodeById("i");
    EXPECT_TRUE(BlockSelector::all().matches(bare, *image));
    EXPECT_FALSE(BlockSelector(BlockTypes::paragraph).matches(bare, *image));
}

TEST(Stylesheet, CopyWithKeepsDefaultsInTheMiddleAndFirstMaxWidthWins) {
    // Each value set here meets a default for the same key, and the three are merged differently:
    // the width that came first stays, the padding is replaced side by side, and the text style is
    // laid over the earlier one.
    StyleMap after;
    after.set(Styles::maxWidth, 300.0);
    // CascadingPadding orders its sides differently from EdgeInsets: the second value here, 8,
    // ends up in the third slot of the result, {24, 24, 8, 96}. The empty sides leave the defaults
    // alone.
    after.set(Styles::padding, CascadingPadding{std::nullopt, 8.0, std::nullopt, std::nullopt});
    TextStyle red;
    red.color = QColor(Qt::red);
    after.set(Styles::textStyle, red);
    // The extra rule goes into the last list, so it runs after the defaults. The lambda holds its
    // own copy of `after`.
    auto sheet = defaultStylesheet()->copyWith(
        defaultInlineTextStyler,
        {std::nullopt, std::nullopt, {}, {StyleRule{BlockSelector::all(), [after](auto &, auto &) { return after; }}}});
    EXPECT_EQ(sheet->rules().size(), defaultStylesheet()->rules().size() + 1);
    MutableDocument doc({para("a", "x")});
    const auto vms = styleAll(doc, sheet);
    // The default rule set 640 before the added rule offered 300, and a later width does not
    // replace an earlier one.
    EXPECT_EQ(vms[0]->maxWidth, 640);
    EXPECT_EQ(vms[0]->padding, (EdgeInsets{24, 24, 8, 96}));
    EXPECT_EQ(vms[0]->textStyleBuilder(AttributionSet{}).color, QColor(Qt::red));
    // The added style sets only a colour, so the size of 18 from the default rules shows through.
    EXPECT_EQ(vms[0]->textStyleBuilder(AttributionSet{}).fontSize, 18);
}

TEST(Stylesheet, DefaultStyleBuilderCombinesAndReplacesDecorations) {
    const auto bold = Attributions::bold();
    const auto underline = Attributions::underline();
    const auto strike = Attributions::strikethrough();
    const AttributionPtr link = folivane::makeAttribution<LinkAttribution>(QStringLiteral("x.org"));
    TextStyle s = defaultStyleBuilder(AttributionSet{bold, underline});
    EXPECT_EQ(s.fontWeight, 700);
    EXPECT_EQ(s.decoration, decorationUnderline);
    // Decorations are bit flags, so two of them combine with a bitwise or.
    EXPECT_EQ(defaultStyleBuilder(AttributionSet{underline, strike}).decoration, decorationUnderline | decorationLineThrough);
    // A link replaces what came before it in the set, so the order decides.
    EXPECT_EQ(defaultStyleBuilder(AttributionSet{strike, link}).decoration, decorationUnderline);
    EXPECT_EQ(defaultStyleBuilder(AttributionSet{link, strike}).decoration, decorationUnderline | decorationLineThrough);
    EXPECT_EQ(defaultStyleBuilder(AttributionSet{link}).color, QColor(0xFF03A9F4));
    EXPECT_TRUE(defaultStyleBuilder(AttributionSet{ScriptAttribution::superscript()}).hasFeature("sups", 1));
    EXPECT_TRUE(defaultStyleBuilder(AttributionSet{ScriptAttribution::subscript()}).hasFeature("subs", 1));
    TextStyle base;
    base.fontSize = 18;
    // The inline styler lays the attributions' style over the base: the size comes from the base,
    // the italics from the attribution.
    const TextStyle merged = defaultInlineTextStyler(AttributionSet{Attributions::italics()}, base);
    EXPECT_EQ(merged.fontSize, 18);
    EXPECT_EQ(merged.italic, true);
}

TEST(Stylesheet, LayoutMetadataOverridesWidthAndPadding) {
    MutableDocument doc({para("a", "x", {{QStringLiteral("singleColumnLayout"),
                                          QVariantMap{{"width", 300}, {"padding", QVariantMap{{"left", 5}}}}}})});
    ParagraphComponentBuilder builder;
    auto vm = std::make_shared<SingleColumnLayoutViewModel>(
        std::vector<ComponentViewModelPtr>{builder.createViewModel(doc, doc.getNodeById("a"))});
    // The order matters: the stylesheet sets 640 and its paddings first, then the metadata styler
    // overrides them with the node's own values.
    auto styled = SingleColumnStylesheetStyler(defaultStylesheet()).style(doc, vm);
    auto out = SingleColumnLayoutCustomComponentStyler().style(doc, styled);
    EXPECT_EQ(out->componentViewModels()[0]->maxWidth, 300);
    // Padding from metadata replaces the stylesheet's as a whole: only `left` is given, and the
    // other sides become 0 rather than keeping 24 or 96.
    EXPECT_EQ(out->componentViewModels()[0]->padding, (EdgeInsets{5, 0, 0, 0}));

    MutableDocument bad({para("a", "x", {{QStringLiteral("singleColumnLayout"), QStringLiteral("wide")}})});
    // The metadata value must be a map; a plain string throws instead of being ignored.
    EXPECT_THROW(SingleColumnLayoutComponentStyles::fromMetadata(*bad.getNodeById("a")), StyleTypeError);
}

TEST(StyleMap, WrongKindIsATypeError) {
    StyleMap m;
    // Storing a value of the wrong kind is accepted; the error comes only when it is read as a
    // double.
    m.set(Styles::maxWidth, QStringLiteral("wide"));
    EXPECT_THROW(m.get<double>(Styles::maxWidth), StyleTypeError);
}

} // namespace

namespace {
QImage paintedParagraph(ParagraphComponent &component) {
    // Painting uses the lines of the last layout, so each picture is laid out anew at the same
    // width of 300, which keeps images comparable pixel by pixel.
    component.layout(300);
    QImage image(320, 120, QImage::Format_RGB32);
    // A new QImage has undefined contents; without the fill, equal paintings could compare as
    // different.
    image.fill(Qt::white);
    QPainter painter(&image);
    component.paint(painter, QPointF(0, 0));
    return image;
}

// Changes only the selection. The copy carries over the text, padding and builders of `vm`, which
// is what lets takeSelectionOf recognise it as the same styling.
std::shared_ptr<ParagraphComponentViewModel> withSelection(const ParagraphComponentViewModel &vm, int from, int to) {
    auto copy = std::static_pointer_cast<ParagraphComponentViewModel>(vm.copy());
    copy->selection = TextNodeSelection(from, to);
    copy->selectionColor = QColor(255, 0, 0);
    return copy;
}
} // namespace

// A selection change shown in place paints what a component built from the new view model
// paints; the old one is taken back as well.
TEST(ParagraphSelectionInPlace, PaintsAsANewComponent) {
    // The text has to wrap, so that the selection from 5 to 60 can run across a line break.
    MutableDocument doc({para("a", "A paragraph long enough to wrap over two lines at this width, with words.")});
    const auto plain = styleAll(doc, defaultStylesheet())[0];
    ParagraphComponent shown(QStringLiteral("a"), plain);
    const QImage unselected = paintedParagraph(shown);
    const std::shared_ptr<const ParagraphComponentViewModel> selected = withSelection(*plain, 5, 60);
    // The first argument has to be the view model the component holds now, the second the one to
    // show. True means the change was taken.
    ASSERT_TRUE(shown.takeSelectionOf(plain, selected));
    ParagraphComponent fresh(QStringLiteral("a"), selected);
    const QImage inPlace = paintedParagraph(shown);
    EXPECT_NE(inPlace, unselected) << "fixture: the selection shows";
    EXPECT_EQ(inPlace, paintedParagraph(fresh));
    // The component holds the very object it was given, not a copy, so `selected` is the one to
    // pass as the old view model in the next call.
    EXPECT_EQ(&shown.viewModel(), selected.get());
    ASSERT_TRUE(shown.takeSelectionOf(selected, plain));
    EXPECT_EQ(paintedParagraph(shown), unselected);
}

// Anything beyond the selection, or a component not built from the old view model as it is,
// makes the document layout build a new component.
TEST(ParagraphSelectionInPlace, RefusesOtherChanges) {
    MutableDocument doc({para("a", "Some text of the paragraph.")});
    const auto plain = styleAll(doc, defaultStylesheet())[0];
    // Same document and same sheet, but a second styling pass: the values are equal while the view
    // model and its builders are new objects.
    const auto restyled = styleAll(doc, defaultStylesheet())[0];
    // These three also carry the selection of the accepted case, so a refusal can only come from
    // the one further change.
    auto otherText = withSelection(*plain, 0, 3);
    otherText->text = AttributedText(QStringLiteral("Other text"));
    auto indented = withSelection(*plain, 0, 3);
    indented->indent = 1;
    auto wider = withSelection(*plain, 0, 3);
    wider->maxWidth = 100;
    const struct {
        const char *name;
        ComponentViewModelPtr from;
        ComponentViewModelPtr to;
    } cases[] = {
        {"same selection change", plain, withSelection(*plain, 0, 3)},
        {"from another view model", restyled, withSelection(*plain, 0, 3)},
        {"styled by another styling", plain, withSelection(*restyled, 0, 3)},
        {"another text", plain, otherText},
        {"another indent", plain, indented},
        {"another width", plain, wider},
    };
    for (const auto &c : cases) {
        // A fresh component for each case, since an accepted change would leave it holding another
        // view model than `plain`.
        ParagraphComponent shown(QStringLiteral("a"), plain);
        EXPECT_EQ(shown.takeSelectionOf(c.from, c.to), std::string(c.name) == "same selection change") << c.name;
    }
}

// Inline view builders that are not plain functions count as the same only from one styling.
TEST(ParagraphSelectionInPlace, InlineViewBuildersFromOneStyling) {
    // The capture is the point: a lambda that captures cannot become a plain function pointer, so
    // two such builders cannot be compared by address. What it returns is null either way and
    // plays no part.
    const int size = 12;
    Stylesheet::CopyOptions options;
    options.inlineWidgetBuilders = InlineWidgetBuilders{
        [size](const TextStyle &, const QVariant &) -> std::shared_ptr<InlineWidget> { return size > 0 ? nullptr : nullptr; }};
    const auto sheet = defaultStylesheet()->copyWith(defaultStylesheet()->inlineTextStyler(), options);
    MutableDocument doc({para("a", "Some text of the paragraph.")});
    const auto plain = styleAll(doc, sheet)[0];
    const auto restyled = styleAll(doc, sheet)[0];
    // Makes sure the builder got from the sheet into the view model; with an empty list the
    // refusal below would not be about builders.
    ASSERT_EQ(plain->inlineWidgetBuilders.size(), 1u);
    ParagraphComponent shown(QStringLiteral("a"), plain);
    // A refusal leaves the component as it was: the next call still names `plain` as the old view
    // model and succeeds.
    EXPECT_FALSE(shown.takeSelectionOf(plain, withSelection(*restyled, 0, 3))) << "another styling";
    EXPECT_TRUE(shown.takeSelectionOf(plain, withSelection(*plain, 0, 3))) << "a copy of the same styling";
}
