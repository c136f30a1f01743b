/*
 * Checks the widgets that the Markdown preview builds for single elements. Each test parses a
 * short Markdown text or passes a body directly, builds the view and reads its labels, or clicks
 * it and watches the effect. Views are made straight from parsed nodes, so the node list has to
 * stay alive while they are in use.
 */
#include "views/md_preview/preview_element_views.h"
#include "views/math/math_formula_view.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

using namespace zd;
using namespace zd::mdpreview;

namespace {

// Walks depth first and takes a node before its children, which gives document order. Matches
// nested in other matches are found too, and nodes that are not elements are passed over. The
// result holds bare pointers into the given tree and is valid only as long as that tree.
std::vector<const mdblocks::MdNode *> previewViewElements(const MdNodes &nodes, const QString &tag) {
    std::vector<const mdblocks::MdNode *> out;
    std::function<void(const MdNodes &)> walk = [&](const MdNodes &list) {
        for (const MdNodePtr &n : list) {
            if (!n->isElement())
                continue;
            if (n->tag == tag)
                out.push_back(n.get());
            walk(n->children);
        }
    };
    walk(nodes);
    return out;
}

} // namespace

// The views share one counter and take their numbers as they are constructed, so the loop must run
// in document order. Only the first and last formulas use a number: \notag leaves the label empty,
// \tag{A} shows as "(A)" and \tag*{B} as "B" without parentheses. The last formula is therefore
// "(2)", and the counter ends at 2.
TEST(PreviewElementViews, DisplayFormulasAreNumberedInDocumentOrder) {
    const MdNodes nodes = parsePreviewMarkdown(QStringLiteral(
        "$$\na=1\n$$\n\n$$\nb=2 \\notag\n$$\n\n$$\nc=3 \\tag{A}\n$$\n\n$$\nd \\tag*{B}\n$$\n\n$$\ne=5\n$$\n"));
    const auto blocks = previewViewElements(nodes, QStringLiteral("tex-block"));
    ASSERT_EQ(blocks.size(), 5u);
    TexNumberingController counter;
    const QString labels[] = {QStringLiteral("(1)"), QString(), QStringLiteral("(A)"), QStringLiteral("B"),
                              QStringLiteral("(2)")};
    PreviewTextStyle style;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        TexBlockView view(*blocks[i], counter, style);
        EXPECT_EQ(view.labelView()->text(), labels[i]) << i;
        EXPECT_FALSE(view.formula()->source().contains(QStringLiteral("\\tag"))) << i;
    }
    EXPECT_EQ(counter.current(), 2);
    // Larger text scales the formula less.
    EXPECT_DOUBLE_EQ(TexBlockView::scaleFor(14), 1.15);
    EXPECT_DOUBLE_EQ(TexBlockView::scaleFor(24), 1.1);
    EXPECT_DOUBLE_EQ(TexInlineView::scaleFor(14), 1.08);
    EXPECT_DOUBLE_EQ(TexInlineView::scaleFor(30), 1.04);
}

TEST(PreviewElementViews, WikiLinksPassTheirTargetAndMarksShowTheirText) {
    const MdNodes nodes = parsePreviewMarkdown(QStringLiteral("go to [[Trip plan | the plan]] and ==here=="));
    const auto links = previewViewElements(nodes, QStringLiteral("wiki-link"));
    ASSERT_EQ(links.size(), 1u);
    QStringList followed;
    // The callback gets the part before the bar with its spaces trimmed, while the link displays
    // the part after it.
    WikiLinkView link(*links[0], PreviewTextStyle{}, [&](const QString &target) { followed << target; });
    link.resize(link.sizeHint());
    link.show();
    EXPECT_EQ(link.text(), QStringLiteral("the plan"));
    QTest::mouseClick(&link, Qt::LeftButton, Qt::NoModifier, link.rect().center());
    EXPECT_EQ(followed, QStringList{QStringLiteral("Trip plan")});
    const auto marks = previewViewElements(nodes, QStringLiteral("mark"));
    ASSERT_EQ(marks.size(), 1u);
    std::unique_ptr<QLabel> mark(buildMarkView(*marks[0], nullptr));
    EXPECT_EQ(mark->text(), QStringLiteral("here"));
}

TEST(PreviewElementViews, DetailsToggleAndTheirBodyLoadsNothingFromOutside) {
    // The body names the same local file twice, as raw HTML and as a Markdown image, so both ways
    // into the document are covered.
    FinalFoldableBlock block(QStringLiteral("More"),
                             QStringLiteral("Body text\n\n<img src=\"file:///etc/hostname\">\n\n![x](file:///etc/hostname)"),
                             Qt::black);
    block.resize(500, 300);
    block.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&block));
    EXPECT_FALSE(block.expanded());
    EXPECT_FALSE(block.bodyView()->isVisible());
    QTest::mouseClick(block.header(), Qt::LeftButton, Qt::NoModifier, block.header()->rect().center());
    EXPECT_TRUE(block.expanded());
    EXPECT_TRUE(block.bodyView()->isVisible());
    // Gives image loading that was put off to the event loop time to happen before the document is
    // inspected.
    QTest::qWait(50);
    QTextDocument *doc = block.bodyView()->document();
    EXPECT_TRUE(doc->toPlainText().contains(QStringLiteral("Body text")));
    // Whatever image the Markdown names, nothing was read for it.
    EXPECT_FALSE(doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname"))).isValid());
    // QTextDocument::resource() asks the document's loader when nothing is cached, so the invalid
    // result above also shows that the loader refuses this URL.
    QTest::mouseClick(block.header(), Qt::LeftButton, Qt::NoModifier, block.header()->rect().center());
    EXPECT_FALSE(block.expanded());
}
