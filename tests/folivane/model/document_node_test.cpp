/*
 * Checks the node types of a document by small fixed cases: block types and metadata, positions
 * and selections, equality, and copies that change one field. Text nodes address their content by
 * offset, block nodes such as images only by an upstream and a downstream edge, and mixing the two
 * kinds gives false or an exception depending on the call. The last test covers how a link's text
 * becomes an address to open.
 */
#include "folivane/model/document_node.h"

#include <gtest/gtest.h>

#include "qstring_printer.h"

using namespace folivane;

namespace {

AttributedText t(const char *s) { return AttributedText(QString::fromUtf8(s)); }

TEST(DocumentNode, ParagraphKeepsGivenBlockTypeElseParagraph) {
    ParagraphNode header("p1", t("Title"), {{"blockType", "header1"}});
    ParagraphNode plain("p2", t("Body"));
    EXPECT_EQ(header.blockType(), "header1");
    EXPECT_EQ(plain.blockType(), "paragraph");
}

TEST(DocumentNode, AddedBlockTypeOnlyWinsOnParagraphs) {
    const QVariantMap h1{{"blockType", "header1"}};
    std::vector<std::pair<DocumentNodePtr, QString>> cases = {
        {ListItemNode::unordered("l", t("x")), "listItem"},
        {std::make_shared<TaskNode>("t", t("x"), false), "task"},
        {std::make_shared<ImageNode>("i", "https://a/b.png"), "image"},
        {std::make_shared<HorizontalRuleNode>("h"), "horizontalRule"},
        {std::make_shared<ParagraphNode>("p", t("x")), "header1"},
    };
    for (const auto &[node, expected] : cases) {
        // Called through the base pointer, so each type applies its own rule: all but the
        // paragraph keep their block type although the added metadata says header1.
        auto copy = node->copyWithAddedMetadata(h1);
        EXPECT_EQ(copy->blockType(), expected) << node->typeName().toStdString();
        EXPECT_EQ(copy->id(), node->id());
        // typeid of the dereferenced pointers gives the run-time types, so a list item copied as a
        // plain paragraph would fail here.
        EXPECT_EQ(typeid(*copy), typeid(*node));
    }
}

TEST(DocumentNode, MetadataIsCopiedInAndOut) {
    QVariantMap given{{"k", 1}};
    ParagraphNode p("p", t("x"), given);
    // Changes the caller's map after construction, and below the returned map; the node must still
    // answer 1.
    given.insert("k", 2);
    QVariantMap out = p.metadata();
    out.insert("k", 3);
    EXPECT_EQ(p.getMetadataValue("k").toInt(), 1);
    // An absent key gives an invalid QVariant, which callers can tell from a stored value.
    EXPECT_FALSE(p.getMetadataValue("absent").isValid());
}

TEST(DocumentNode, OnlyFalseProtects) {
    // A missing flag counts as deletable, the same as true.
    EXPECT_TRUE(ParagraphNode("a", t("")).isDeletable());
    EXPECT_TRUE(ParagraphNode("a", t(""), {{"isDeletable", true}}).isDeletable());
    EXPECT_FALSE(ParagraphNode("a", t(""), {{"isDeletable", false}}).isDeletable());
}

TEST(DocumentNode, TextPositionsAndUpstreamChoice) {
    ParagraphNode p("p", t("abc"));
    // Offset 3 is the place after the last of three characters and is valid; 4 and -1 are outside.
    EXPECT_TRUE(p.containsPosition(TextNodePosition(3)));
    EXPECT_FALSE(p.containsPosition(TextNodePosition(4)));
    EXPECT_FALSE(p.containsPosition(TextNodePosition(-1)));
    // A position of the other kind is simply not contained, whereas selectUpstreamPosition below
    // throws for it.
    EXPECT_FALSE(p.containsPosition(UpstreamDownstreamNodePosition::upstream()));
    const NodePosition a = TextNodePosition(2, TextAffinity::upstream), b = TextNodePosition(2);
    EXPECT_EQ(p.selectUpstreamPosition(a, b), b); // equal offsets: the second
    EXPECT_EQ(p.selectUpstreamPosition(TextNodePosition(1), b), NodePosition(TextNodePosition(1)));
    // Equality takes the affinity into account, equivalence does not.
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.isEquivalentTo(b));
    // Caught by hand because the message is checked as well: it names the argument and the kind
    // received. FAIL() reports the case where nothing is thrown.
    try {
        p.selectUpstreamPosition(UpstreamDownstreamNodePosition::upstream(), b);
        FAIL();
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Expected a TextNodePosition for position1 but received a UpstreamDownstreamNodePosition");
    }
}

TEST(DocumentNode, BlockPositionsAndCopyContent) {
    ImageNode img("i", "https://x/y.png");
    const auto up = UpstreamDownstreamNodePosition::upstream(), down = UpstreamDownstreamNodePosition::downstream();
    // The upstream edge comes first whichever argument holds it.
    EXPECT_EQ(img.selectUpstreamPosition(down, up), NodePosition(up));
    EXPECT_EQ(img.selectUpstreamPosition(down, down), NodePosition(down));
    // Both ends on one edge select nothing, so there is no content to copy; from edge to edge the
    // image gives its address and the rule "---".
    EXPECT_FALSE(img.copyContent(UpstreamDownstreamNodeSelection(up, up)).has_value());
    EXPECT_EQ(img.copyContent(UpstreamDownstreamNodeSelection(up, down)).value(), "https://x/y.png");
    EXPECT_EQ(HorizontalRuleNode("h").copyContent(UpstreamDownstreamNodeSelection(up, down)).value(), "---");
    EXPECT_THROW(img.copyContent(TextNodeSelection(0, 1)), std::invalid_argument);
    EXPECT_THROW(img.computeSelection(TextNodePosition(0), down), std::invalid_argument);
}

TEST(DocumentNode, EqualityRules) {
    // Images compare equal despite different metadata, while for paragraphs below metadata counts.
    EXPECT_TRUE(ImageNode("i", "u", "", {{"a", 1}}).equals(ImageNode("i", "u", "", {{"a", 2}})));
    EXPECT_FALSE(ParagraphNode("p", t("x"), {{"a", 1}}).equals(ParagraphNode("p", t("x"), {{"a", 2}})));
    EXPECT_FALSE(ParagraphNode("p", t("x")).equals(ParagraphNode("p", t("x"), {}, 1)));
    AttributedText bold = t("x");
    bold.addAttribution(Attributions::bold(), {0, 0});
    EXPECT_FALSE(ParagraphNode("p", t("x")).equals(ParagraphNode("p", bold)));
    // The same id and text in another node type is not equal.
    EXPECT_FALSE(ParagraphNode("p", t("x")).equals(*ListItemNode::unordered("p", t("x"))));
    // Equal nodes must hash alike, so the hash of an image has to leave out metadata too.
    EXPECT_EQ(ImageNode("i", "u").hash(), ImageNode("i", "u", "", {{"z", 1}}).hash());
}

TEST(DocumentNode, CopiesKeepIdAndOtherFields) {
    auto task = std::make_shared<TaskNode>("t", t("do"), true, QVariantMap{{"x", 1}}, 2);
    // Only the text is replaced; completion, indent and metadata must come over from the source.
    auto copy = nodeAs<TaskNode>(task->copyTextNodeWith(t("done")));
    EXPECT_EQ(copy->id(), "t");
    EXPECT_TRUE(copy->isComplete());
    EXPECT_EQ(copy->indent(), 2);
    EXPECT_EQ(copy->getMetadataValue("x").toInt(), 1);
    // An empty field keeps the old value, so only the id changes and the item stays ordered.
    auto li = ListItemNode::ordered("l", t("a"), 1)->copyListItemWith({.id = "l2", .indent = {}, .metadata = {}, .text = {}});
    EXPECT_EQ(li->id(), "l2");
    EXPECT_EQ(li->type(), ListItemType::ordered);
    auto c = std::make_shared<CollapsibleBlockNode>("c", t("T"), t("C"), true)->copyWith({.titleText = {}, .contentText = {}, .isExpanded = false, .metadata = {}});
    EXPECT_FALSE(c->isExpanded());
    // The flag is also kept in the metadata, so a copy has to change both together.
    EXPECT_EQ(c->getMetadataValue("isExpanded").toBool(), false);
    EXPECT_EQ(c->copyContent(NodeSelection()).value(), "T\nC");
}

TEST(LinkAttribution, LaunchableUri) {
    EXPECT_EQ(LinkAttribution("ftp://host/x").launchableUri(), QUrl("ftp://host/x"));
    EXPECT_EQ(LinkAttribution("me@host.org").launchableUri(), QUrl("mailto:me@host.org"));
    EXPECT_EQ(LinkAttribution("host.org/a").launchableUri(), QUrl("https://host.org/a"));
    // Links are equal by their text even when only one has an address.
    EXPECT_TRUE(LinkAttribution("a", QUrl("https://a")).equals(LinkAttribution("a")));
    EXPECT_EQ(LinkAttribution("a", QUrl("https://a")).toString(), "[LinkAttribution]: a (https://a)");
    // Without a scheme, "host/x" is kept as text only and no address is set.
    EXPECT_FALSE(LinkAttribution::fromUri(QUrl("host/x"))->uri().has_value());
    EXPECT_TRUE(LinkAttribution::fromUri(QUrl("https://host/x"))->uri().has_value());
}

} // namespace
