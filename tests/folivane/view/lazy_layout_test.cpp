// When a document is laid out lazily (on from 200 blocks, kept down to 150, never when the host
// forbids it) and how the estimator sizes the blocks it does not lay out.
#include "folivane/editor/composer.h"
#include "folivane/editor/default_editor.h"
#include "folivane/editor/requests.h"
#include "folivane/layout/block_components.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/lazy_block_estimator.h"

#include <QApplication>
#include <QImage>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace folivane;

namespace {

// A shown 800 by 600 view on a generated document, laid out by the time the constructor returns.
// The view is the last member and so the first destroyed, while the editor that its config points
// to is still alive.
struct LazyView {
    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<FolivaneView> view;

    // Paragraph i repeats its sentence 1 + i % 5 times, so p0 has one copy and p4 has five. The
    // differing lengths keep a wrong estimate from hiding behind uniform heights.
    explicit LazyView(int blocks, bool allowed = true, std::optional<LazyBlockEstimator> estimator = std::nullopt) {
        std::vector<DocumentNodePtr> nodes;
        for (int i = 0; i < blocks; ++i)
            nodes.push_back(std::make_shared<ParagraphNode>(
                QStringLiteral("p%1").arg(i), AttributedText(QStringLiteral("Block %1 with a line of words in it. ").arg(i).repeated(1 + i % 5))));
        document = std::make_shared<MutableDocument>(std::move(nodes));
        composer = std::make_shared<MutableDocumentComposer>();
        editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> done) { done(false); });
        Folivane config;
        config.editor = editor.get();
        config.componentBuilders = {std::make_shared<ParagraphComponentBuilder>()};
        config.lazyLayoutAllowed = allowed;
        config.lazyEstimator = estimator;
        view = std::make_unique<FolivaneView>(std::move(config));
        view->resize(800, 600);
        view->show();
        QCoreApplication::processEvents();
        view->ensureLaidOut();
    }
    SingleColumnDocumentLayout &layout() { return view->documentLayout(); }
    // Runs one edit for each block, taking whichever is last at that moment, and brings the layout
    // up to date after the final one. The count must not exceed the number of blocks.
    void deleteLast(int count) {
        for (int i = 0; i < count; ++i)
            editor->execute(std::make_shared<DeleteNodeRequest>(document->getNodeAt(document->nodeCount() - 1)->id()));
        QCoreApplication::processEvents();
        view->ensureLaidOut();
    }
};

// The two thresholds make the mode depend on history: 180 blocks opened directly are laid out
// whole, while 250 cut by 70 to the same 180 stay lazy. Cutting 100 leaves 150, still lazy;
// cutting 101 leaves 149 and ends it.
TEST(LazyLayout, SwitchesOnAtTwoHundredAndOffBelowOneHundredFifty) {
    struct Row {
        const char *name;
        int blocks;
        bool allowed;
        int deleteAfterOpen;
        bool lazy;
    };
    const Row rows[] = {
        {"199 blocks", 199, true, 0, false},
        {"200 blocks", 200, true, 0, true},
        {"180 blocks from the start", 180, true, 0, false},
        {"250 blocks cut to 180 stay lazy", 250, true, 70, true},
        {"250 blocks cut to 150 stay lazy", 250, true, 100, true},
        {"250 blocks cut to 149 are laid out whole", 250, true, 101, false},
        {"the host forbids it", 2000, false, 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        LazyView v(r.blocks, r.allowed);
        if (r.deleteAfterOpen)
            v.deleteLast(r.deleteAfterOpen);
        EXPECT_EQ(v.layout().lazyActive(), r.lazy);
        if (!r.lazy) {
            // Having left lazy mode is not enough; no block may keep a height that was merely
            // estimated.
            EXPECT_EQ(v.layout().estimatedCount(), 0) << "every block laid out for real";
        }
    }
    {
        SCOPED_TRACE("a lazy document the host stops allowing is laid out whole");
        LazyView v(600);
        ASSERT_GT(v.layout().estimatedCount(), 0);
        // Starts from the view's present config so that the permission is the one setting that
        // changes.
        Folivane config = v.view->config();
        config.lazyLayoutAllowed = false;
        v.view->setConfig(std::move(config));
        v.view->ensureLaidOut();
        EXPECT_FALSE(v.layout().lazyActive());
        EXPECT_EQ(v.layout().estimatedCount(), 0);
    }
}

// A line holds 400 / 16 = 25 units. Wide characters count 1 each, so 100 of them need 4 lines; the
// Latin letters count 0.52 each, so 100 make 52 units and need 3 lines, where exactly a half would
// give 2. A text's height is its lines times 28, plus 14, plus the padding.
TEST(LazyLayout, EstimatorCountsWideCharactersAsOneAndOthersAsAHalf) {
    LazyBlockEstimator e;
    e.fontSize = 16;
    e.contentWidth = 400;
    e.lineHeight = 28;
    struct Row {
        const char *name;
        bool isText;
        QString text;
        double padding;
        // Zero means plain paper. With 28, heights are rounded up to whole rows: a text of 3 * 28
        // + 14 = 98 becomes 112, and a non-text block of 130 becomes 140.
        double ruleUnit;
        double height;
    };
    const Row rows[] = {
        {"100 CJK characters: 4 lines", true, QString(100, QChar(0x6587)), 0, 0, 4 * 28 + 14},
        {"100 Latin letters: 3 lines", true, QString(100, QLatin1Char('a')), 0, 0, 3 * 28 + 14},
        {"padding added", true, QString(100, QLatin1Char('a')), 12, 0, 3 * 28 + 14 + 12},
        {"empty text takes one line", true, QString(), 0, 0, 28 + 14},
        {"supplementary CJK counts once per code point", true, QString::fromUcs4(U"\U00020000\U00020001", 2).repeated(50), 0, 0,
         4 * 28 + 14},
        {"Hangul syllables are wide", true, QString(100, QChar(0xAC00)), 0, 0, 4 * 28 + 14},
        {"a non-text block", false, QString(), 10, 0, 130},
        {"a non-text block on ruled paper", false, QString(), 10, 28, 140},
        {"ruled paper rounds a text up to whole rows", true, QString(100, QLatin1Char('a')), 0, 28, 4 * 28},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Each row works on its own copy, so the rule settings of one row do not carry over to the
        // next.
        LazyBlockEstimator est = e;
        est.ruleUnit = r.ruleUnit;
        est.alignsToRule = r.ruleUnit > 0;
        EXPECT_DOUBLE_EQ(est.estimate(r.isText, r.text, r.padding), r.height);
    }
    // Two Latin letters at 0.52 and one wide character at 1 make 2.04.
    EXPECT_DOUBLE_EQ(LazyBlockEstimator::unitsOf(QStringLiteral("ab文")), 2.04);
}

// Recovers the estimate the layout used for a far block from the change in the document's height
// when that block is laid out for real, then compares it with the estimator called directly.
TEST(LazyLayout, FarBlocksTakeTheEstimatorsHeights) {
    LazyBlockEstimator e;
    e.lineHeight = 30;
    e.fontSize = 16;
    LazyView v(1000, true, e);
    ASSERT_TRUE(v.layout().lazyActive());
    for (const int index : {950, 951, 952}) {
        SCOPED_TRACE(index);
        // The view models are in document order, so the index of a paragraph is also its place in
        // this list.
        const auto *vm = v.view->presenter().viewModel()->componentViewModels()[size_t(index)].get();
        const auto *text = dynamic_cast<const TextComponentViewModel *>(vm);
        ASSERT_NE(text, nullptr);
        const double padding = vm->padding.top + vm->padding.bottom;
        // The estimator passed to the view carries no content width of its own here; the expected
        // height has to be worked out with the width the layout really has.
        LazyBlockEstimator sized = e;
        sized.contentWidth = v.layout().width();
        const double expected = sized.estimate(true, text->text.text(), padding);
        // Laying the far block out changes the document's height by its real minus its estimate.
        const int estimated = v.layout().estimatedCount();
        // Must be read before the next line, because asking for the rectangle is what lays the
        // block out.
        const double before = v.layout().height();
        // The query itself replaces the estimate with a real height, which is why the count of
        // estimated blocks drops by one.
        const QRectF real = *v.layout().componentRect(QStringLiteral("p%1").arg(index));
        ASSERT_EQ(v.layout().estimatedCount(), estimated - 1) << "the block was sized by estimate until asked for";
        // The rectangle leaves out the padding, so it is added back. For example, a real height of
        // 90 with padding 10 makes 100; if the document grew by 30, the estimate had been 70.
        const double estimate = real.height() + padding - (v.layout().height() - before);
        EXPECT_NEAR(estimate, expected, 0.01);
    }
}

// A far block whose text grows takes the estimate of its new text; one restyled with its
// text as it was keeps its estimate.
TEST(LazyLayout, AFarBlockEstimatesItsTextAsItIsNow) {
    LazyBlockEstimator e;
    e.lineHeight = 30;
    e.fontSize = 16;
    LazyView v(1000, true, e);
    ASSERT_TRUE(v.layout().lazyActive());
    const QString far = QStringLiteral("p950");
    // Looks up the index, the view model and the text on every call, so that a call made after the
    // edit works from the new text and padding.
    auto estimateOf = [&] {
        const int index = v.document->getNodeIndexById(far);
        const auto *vm = v.view->presenter().viewModel()->componentViewModels()[size_t(index)].get();
        const auto *text = dynamic_cast<const TextComponentViewModel *>(vm);
        LazyBlockEstimator sized = e;
        sized.contentWidth = v.layout().width();
        return sized.estimate(true, text->text.text(), vm->padding.top + vm->padding.bottom);
    };
    ASSERT_TRUE(v.layout().isEstimated(far));
    // This height includes the block's padding, as the estimate does, and reading it here gives
    // the estimated value rather than a measured one.
    const double before = *v.layout().blockHeightOf(far);
    EXPECT_NEAR(before, estimateOf(), 0.01);
    // The replacement keeps the same id, so the block can be found again under it; only the text
    // grows.
    v.editor->execute(std::make_shared<ReplaceNodeRequest>(
        far, std::make_shared<ParagraphNode>(far, AttributedText(QStringLiteral("Many more words in it. ").repeated(30)))));
    QCoreApplication::processEvents();
    v.view->ensureLaidOut();
    ASSERT_TRUE(v.layout().isEstimated(far));
    // 30 is the estimator's line height, so the block must have grown by more than one line.
    EXPECT_GT(*v.layout().blockHeightOf(far), before + 30) << "fixture: the longer text takes more lines";
    EXPECT_NEAR(*v.layout().blockHeightOf(far), estimateOf(), 0.01);
}

// Blocks that only show another selection keep their boxes; one whose component is built
// anew before the next layout is laid out again all the same.
TEST(LazyLayout, BlocksShowingAnotherSelectionKeepTheirBoxes) {
    // 500 blocks keep the layout lazy, while p2 to p4 lie close to the top and are laid out for
    // real.
    LazyView v(500);
    ASSERT_TRUE(v.layout().lazyActive());
    const QStringList ids{"p2", "p3", "p4"};
    std::vector<QRectF> before;
    for (const QString &id : ids) before.push_back(*v.layout().componentRect(id));
    // Set straight on the composer, so the text and the document stay as they are and nothing but
    // the shown selection changes.
    v.composer->setSelectionWithReason(DocumentSelection(DocumentPosition(QStringLiteral("p2"), TextNodePosition(0)),
                                                         DocumentPosition(QStringLiteral("p4"), TextNodePosition(5))));
    // Before any layout: the components took the selection in place.
    v.layout().rebuildComponents({QStringLiteral("p3")});
    // The component of p3 is new and has no geometry yet, so this layout must measure it even
    // though its text and width have not changed.
    v.view->ensureLaidOut();
    for (int i = 0; i < int(ids.size()); ++i) {
        SCOPED_TRACE(ids[i].toStdString());
        EXPECT_FALSE(v.layout().isEstimated(ids[i]));
        // Compared exactly, without a tolerance: neither keeping a box nor measuring the same text
        // again may shift it.
        EXPECT_EQ(*v.layout().componentRect(ids[i]), before[size_t(i)]);
        // Looked up after the layout, since p3 no longer has the component it started with.
        const auto *shown = dynamic_cast<const ParagraphComponent *>(v.layout().getViewComponentByNodeId(ids[i]));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->text().params().textSelection) << "the block shows its share of the selection";
    }
}

namespace {
// Brings the layout up to date before grabbing, and converts to one fixed format so that two grabs
// can be compared with ==.
QImage shown(LazyView &v) {
    v.view->ensureLaidOut();
    return v.view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}
// Spans from the start of the first block to the end of the last. The document must not be empty
// and its last block must be a text node, because the cast is used without a check.
DocumentSelection wholeNote(const MutableDocument &document) {
    auto last = std::dynamic_pointer_cast<const TextNode>(document.getNodeAt(document.nodeCount() - 1));
    return DocumentSelection(DocumentPosition(document.getNodeAt(0)->id(), TextNodePosition(0)),
                             DocumentPosition(last->id(), TextNodePosition(last->text().length())));
}
} // namespace

// Select all and delete in a long note, then every paragraph put back in one edit (as undo
// does): select all paints what components built afresh paint, the delete leaves one empty
// block, and the note put back shows as in a view opened on it.
TEST(LazyLayout, SelectAllDeleteAndBackShowsTheNoteAsANewView) {
    // Two views on equal documents: v goes through the edits, and fresh stays untouched as the
    // picture to compare with.
    LazyView v(600), fresh(600);
    // Holds shared pointers to the nodes, so they survive the deletion and the very same ones can
    // be put back.
    const std::vector<DocumentNodePtr> original(v.document->begin(), v.document->end());
    QSet<QString> ids;
    for (const auto &node : original) ids.insert(node->id());
    const QImage unselected = shown(v);

    v.composer->setSelectionWithReason(wholeNote(*v.document));
    const QImage selected = shown(v);
    EXPECT_NE(selected, unselected) << "fixture: the selection shows";
    // Rebuilds every component, which drops whatever state the old ones took on when the selection
    // was applied in place.
    v.layout().rebuildComponents(ids);
    EXPECT_EQ(shown(v), selected) << "components built afresh paint the same";

    // Deleting across all blocks keeps one of them, because the checks below expect a document of
    // one node rather than none.
    v.editor->execute(std::make_shared<DeleteSelectionRequest>(TextAffinity::downstream));
    v.view->ensureLaidOut();
    ASSERT_EQ(v.document->nodeCount(), 1);
    EXPECT_EQ(v.layout().componentCount(), 1);
    // Lets work queued by the deletion run while the document is down to one block, before the
    // note comes back.
    QCoreApplication::processEvents();

    // The leftover block gives way to the first original; the others follow at 1, 2, 3 and so on.
    // Each index equals the number of blocks present at that moment, so the ascending order
    // matters: a later index would not exist yet.
    EditRequests back{std::make_shared<ReplaceNodeRequest>(v.document->getNodeAt(0)->id(), original[0])};
    for (int i = 1; i < int(original.size()); ++i) back.push_back(std::make_shared<InsertNodeAtIndexRequest>(i, original[size_t(i)]));
    // All 600 requests go in as a single edit, so the layout sees the whole note return at once.
    v.editor->execute(back);
    v.view->ensureLaidOut();
    ASSERT_EQ(v.document->nodeCount(), 600);
    ASSERT_EQ(v.layout().componentCount(), 600);
    // The selection affects both what is painted and which blocks are laid out for real, so the
    // fresh view needs the same one before the two are compared.
    fresh.composer->setSelectionWithReason(v.composer->selection());
    QCoreApplication::processEvents();
    for (const int i : {0, 1, 2, 5}) {
        const QString id = QStringLiteral("p%1").arg(i);
        EXPECT_EQ(*v.layout().componentRect(id), *fresh.layout().componentRect(id)) << id.toStdString();
    }
    // The total also covers the blocks further down that are not compared one by one, including
    // those sized by estimate.
    EXPECT_EQ(v.layout().height(), fresh.layout().height());
    EXPECT_EQ(shown(v), shown(fresh));
}

// A block far from the view gets a real layout if it is first, last, pinned, or at or next to an
// end of the selection. Blocks in the middle of a selection do not qualify: with p200 to p420
// selected, p350 stays estimated.
TEST(LazyLayout, FirstLastPinnedAndSelectedBlocksAreLaidOutForReal) {
    struct Row {
        const char *name;
        QStringList pinned;
        QString base, extent; // the selection; empty: none
        QStringList real;     // laid out for real, although far from the view
    };
    const Row rows[] = {
        {"the first and the last block", {}, {}, {}, {"p0", "p499"}},
        {"a pinned block", {"p300"}, {}, {}, {"p300"}},
        {"the caret's block and its neighbours", {}, "p250", "p250", {"p249", "p250", "p251"}},
        {"both ends of a selection with their neighbours", {}, "p200", "p420", {"p199", "p200", "p201", "p419", "p420", "p421"}},
        {"a selection at the last block", {}, "p499", "p499", {"p498", "p499"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        LazyView v(500);
        ASSERT_TRUE(v.layout().lazyActive());
        // Pinning happens before the layout below, which is what gives the pinned block its real
        // height.
        for (const QString &id : r.pinned) v.layout().pinNode(id);
        if (!r.base.isEmpty())
            v.composer->setSelectionWithReason(DocumentSelection(DocumentPosition(r.base, TextNodePosition(0)),
                                                                 DocumentPosition(r.extent, TextNodePosition(1))));
        QCoreApplication::processEvents();
        v.view->ensureLaidOut();
        // Uses isEstimated() and not componentRect(), since asking for a rectangle would lay the
        // block out and spoil the check.
        for (const QString &id : r.real) EXPECT_FALSE(v.layout().isEstimated(id)) << id.toStdString();
        for (const char *far : {"p150", "p350", "p450"})
            if (!r.real.contains(QLatin1String(far))) {
                // Skips a probe that the row itself lists as real.
                EXPECT_TRUE(v.layout().isEstimated(QLatin1String(far))) << far << " stays estimated";
            }
        // Two ends with one neighbour on either side give 2 * 3 = 6 at most; a caret gives 3, and
        // one in the last block gives 2.
        EXPECT_LE(v.layout().selectionPins().size(), 6);
    }
    {
        SCOPED_TRACE("a block pinned above the view takes its real height without moving the text in view");
        LazyView v(500);
        // Puts p400 at the top of the view, which leaves p120 far above it and still estimated.
        v.view->documentScrollPosition().jumpTo(v.layout().componentRect(QStringLiteral("p400"))->top());
        v.view->ensureLaidOut();
        // Asks for the position 5 pixels below the view's top edge, so that the block found is the
        // one actually showing there.
        const auto top = v.layout().getDocumentPositionNearestToOffset(QPointF(100, v.view->documentScrollPosition().pixels() + 5));
        ASSERT_TRUE(top.has_value());
        const QString atTop = top->nodeId();
        // The distance from the top of the view, not from the top of the document: this is what
        // the reader sees and what has to stay constant.
        const double topInView = v.layout().componentRect(atTop)->top() - v.view->documentScrollPosition().pixels();
        ASSERT_TRUE(v.layout().isEstimated(QStringLiteral("p120")));
        v.layout().pinNode(QStringLiteral("p120"));
        QCoreApplication::processEvents();
        v.view->ensureLaidOut();
        EXPECT_FALSE(v.layout().isEstimated(QStringLiteral("p120")));
        // If p120 turns out 40 pixels taller than estimated, everything below it moves down by 40
        // and the scroll offset has to grow by 40 too.
        EXPECT_NEAR(v.layout().componentRect(atTop)->top() - v.view->documentScrollPosition().pixels(), topInView, 0.5);
    }
}

// Jumping into the middle of a long lazy document replaces many estimates above the target with
// real heights. The scroll offset must absorb the difference, so that the block being looked at,
// or the end of the note, stays put in the view.
TEST(LazyLayout, WhatMustNotMoveOnScreenStaysStillWhileBlocksAroundItTakeTheirRealHeights) {
    // Rough estimates, so that the blocks laid out for real change height by a lot.
    LazyBlockEstimator rough;
    rough.lineHeight = 14;
    rough.fontSize = 8;
    struct Row {
        const char *name;
        bool caret;       // the caret goes into the block at the same time as the jump
        double viewportY; // where the block shows
    };
    const Row rows[] = {
        {"the caret's block inside the view", true, 300},
        {"the block at the top of the view", false, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        LazyView v(2000, true, rough);
        const QString id = QStringLiteral("p1000");
        // Taken while nearly everything above is estimated, so this top is provisional and is
        // expected to change.
        const double top = v.layout().componentRect(id)->top();
        ASSERT_GT(v.layout().estimatedCount(), 1500);
        // A block at document position top shows at viewportY when the offset is top - viewportY:
        // for the first row, 300 pixels below the upper edge.
        v.view->documentScrollPosition().jumpTo(top - r.viewportY);
        // Set before any events run, so that the jump and the caret are both pending when the next
        // layout comes.
        if (r.caret) v.composer->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(0))));
        QCoreApplication::processEvents();
        v.view->ensureLaidOut();
        const double after = v.layout().componentRect(id)->top();
        // Without a real shift the check below would pass even if the offset were never corrected.
        ASSERT_GT(std::abs(after - top), 20) << "fixture: the blocks above took other heights";
        EXPECT_NEAR(after - v.view->documentScrollPosition().pixels(), r.viewportY, 0.5);
    }
    {
        SCOPED_TRACE("scrolled to the very end: the end of the note stays at the bottom of the view");
        LazyView v(2000, true, rough);
        // The largest offset known at this point rests on estimates and becomes outdated once the
        // blocks near the end are measured.
        v.view->documentScrollPosition().jumpTo(v.view->documentScrollPosition().maxScrollExtent());
        QCoreApplication::processEvents();
        v.view->ensureLaidOut();
        ASSERT_LT(v.layout().estimatedCount(), 1990) << "fixture: blocks near the end were laid out";
        // At the end of the document, the part from the scroll offset to the bottom is exactly one
        // viewport high.
        EXPECT_NEAR(v.layout().height() - v.view->documentScrollPosition().pixels(), v.view->viewport()->height(), 0.5);
    }
}

// Hovering is tracked for the row as a whole: moving between its columns reports nothing, and an
// enter must be matched by a leave however the hover ends, whether by pointer movement, a leave
// event, the row being dissolved or the view being destroyed.
TEST(RowGroupHover, TheRowUnderThePointerIsToldWhenEnteredAndLeft) {
    std::vector<DocumentNodePtr> nodes;
    for (int i = 0; i < 5; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("h%1").arg(i), AttributedText(QStringLiteral("Block %1").arg(i))));
    auto document = std::make_shared<MutableDocument>(std::move(nodes));
    auto composer = std::make_shared<MutableDocumentComposer>();
    auto editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> done) { done(false); });
    // The callbacks refer to these two variables by reference and one of them fires while the view
    // is being destroyed, so both are declared before the view.
    QStringList events;
    bool grouped = true;
    Folivane config;
    config.editor = editor.get();
    config.componentBuilders = {std::make_shared<ParagraphComponentBuilder>()};
    config.resolveRowGroups = [&](const QStringList &, double) {
        std::vector<LayoutRowGroup> groups;
        // Clearing the flag makes the next resolve return no rows, which dissolves the section.
        if (!grouped) return groups;
        LayoutRowGroup g;
        g.id = QStringLiteral("h1");
        // h2 and h3 stand side by side under the id h1, while h0 and h4 belong to no column and
        // serve as places outside the row.
        g.columns = {{QStringLiteral("h2")}, {QStringLiteral("h3")}};
        g.onHover = [&](bool hovered) { events << (hovered ? QStringLiteral("enter") : QStringLiteral("leave")); };
        groups.push_back(g);
        return groups;
    };
    auto view = std::make_unique<FolivaneView>(std::move(config));
    view->resize(800, 600);
    view->show();
    QCoreApplication::processEvents();
    view->ensureLaidOut();
    SingleColumnDocumentLayout &layout = view->documentLayout();
    ASSERT_TRUE(layout.hasGroups());
    // Aims at a fraction fx of the block's width and at half its height. Layout rectangles are in
    // document coordinates, so the point is converted before the event goes to the viewport
    // widget.
    auto moveTo = [&](const QString &id, double fx) {
        const QRectF r = *layout.componentRect(id);
        QTest::mouseMove(view->viewport(), view->documentToViewport(QPointF(r.left() + fx * r.width(), r.center().y())).toPoint());
        QCoreApplication::processEvents();
    };
    struct Step {
        const char *name;
        QString over;
        double fx;
        // The whole log so far and not just the new entries, so a step that reports nothing
        // repeats the previous list.
        QStringList expected;
    };
    const Step steps[] = {
        {"into the first column", QStringLiteral("h2"), 0.5, {"enter"}},
        {"across to the second column: still the same row", QStringLiteral("h3"), 0.5, {"enter"}},
        {"out below the row", QStringLiteral("h4"), 0.5, {"enter", "leave"}},
        {"back into the row", QStringLiteral("h3"), 0.2, {"enter", "leave", "enter"}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        moveTo(s.over, s.fx);
        EXPECT_EQ(events, s.expected);
    }
    EXPECT_EQ(layout.hoveredGroupId(), QStringLiteral("h1"));
    {
        SCOPED_TRACE("the pointer leaves the document");
        // Sent directly to the viewport, since no real pointer leaves the window in a test.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(view->viewport(), &leave);
        EXPECT_EQ(events, (QStringList{"enter", "leave", "enter", "leave"}));
    }
    {
        SCOPED_TRACE("the section goes away under the pointer");
        moveTo(QStringLiteral("h2"), 0.5);
        grouped = false;
        // The layout cannot notice that the resolver's answer has changed, so it has to be told to
        // ask again.
        layout.invalidateRowGroups();
        view->ensureLaidOut();
        // Returning to h2 added the fifth entry, and dissolving the row added the sixth without
        // any pointer movement.
        EXPECT_EQ(events, (QStringList{"enter", "leave", "enter", "leave", "enter", "leave"}));
        EXPECT_TRUE(layout.hoveredGroupId().isEmpty());
    }
    {
        SCOPED_TRACE("the view closes while the row is hovered");
        grouped = true;
        layout.invalidateRowGroups();
        view->ensureLaidOut();
        moveTo(QStringLiteral("h3"), 0.6);
        ASSERT_EQ(events.size(), 7);
        // Destroys the view, and with it the layout that the reference above points to; from here
        // on only the recorded events may be used.
        view.reset();
        EXPECT_EQ(events.last(), QStringLiteral("leave"));
        EXPECT_EQ(events.size(), 8);
    }
}

} // namespace

namespace {

// A block whose geometry never becomes ready: every rectangle query fails as not ready.
class NeverReadyComponent final : public BoxComponent {
public:
    explicit NeverReadyComponent(QString key) : BoxComponent(std::move(key), 1, std::nullopt, QColor(Qt::blue)) {}
    // Has a proper size of 40 pixels by the full width, so the block takes its place in the column
    // and only the position queries fail.
    QSizeF layout(double maxWidth) override {
        m_size = QSizeF(maxWidth, 40);
        return m_size;
    }
    // This exception type is how a component says that its geometry is not ready yet, as opposed
    // to having no answer.
    QRectF getRectForPosition(const NodePosition &) const override { throw std::invalid_argument("not ready"); }
    QRectF getEdgeForPosition(const NodePosition &) const override { throw std::invalid_argument("not ready"); }

protected:
    void paintContent(QPainter &, const QRectF &) const override {}
};

class NeverReadyBuilder final : public ComponentBuilder {
public:
    // Claims the one node with the id "stuck" and returns null for the others, which leaves them
    // to the paragraph builder listed after it. The node is a paragraph, but the simple rule view
    // model is enough, as the component reads nothing from it.
    MutableComponentViewModelPtr createViewModel(const MutableDocument &, const DocumentNodePtr &node) const override {
        if (node->id() != QStringLiteral("stuck")) return nullptr;
        return std::make_shared<HorizontalRuleComponentViewModel>(node->id());
    }
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &context,
                                               const ComponentViewModelPtr &viewModel) const override {
        if (viewModel->nodeId != QStringLiteral("stuck")) return nullptr;
        return std::make_unique<NeverReadyComponent>(context.componentKey);
    }
};

// Globals because a Qt message handler is a plain function pointer and cannot capture local state.
int g_giveUpLogs = 0;
QtMessageHandler g_previousHandler = nullptr;
void countGiveUps(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.contains(QStringLiteral("cannot answer its geometry"))) ++g_giveUpLogs;
    // Passes each message on, so counting does not swallow the output of other tests or of Qt.
    if (g_previousHandler) g_previousHandler(type, context, message);
}

} // namespace

// Queries a stuck block over twelve frames. Each query must still get a usable rectangle from the
// block's box, the retries must stop at their limit, and giving up must be logged a single time.
TEST(GeometryFallback, ANeverReadyBlockAnswersItsFallbackAndStopsRetryingAfterAFewFrames) {
    auto document = std::make_shared<MutableDocument>(std::vector<DocumentNodePtr>{
        std::make_shared<ParagraphNode>("p0", AttributedText("before")), std::make_shared<ParagraphNode>("stuck", AttributedText("x")),
        std::make_shared<ParagraphNode>("p2", AttributedText("after"))});
    auto composer = std::make_shared<MutableDocumentComposer>();
    auto editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> done) { done(false); });
    Folivane config;
    config.editor = editor.get();
    config.componentBuilders = {std::make_shared<NeverReadyBuilder>(), std::make_shared<ParagraphComponentBuilder>()};
    FolivaneView view(std::move(config));
    view.resize(600, 400);
    view.show();
    view.ensureLaidOut();
    auto &layout = view.documentLayout();
    // The box comes from the layout and not from the component's position queries, so it is
    // available even for this block.
    const QRectF box = *layout.componentRect("stuck");

    // Reset here, and the handler is installed only around the loop, so that earlier messages do
    // not count.
    g_giveUpLogs = 0;
    g_previousHandler = qInstallMessageHandler(countGiveUps);
    const DocumentPosition at("stuck", TextNodePosition(0));
    for (int frame = 0; frame < 12; ++frame) {
        const auto caret = layout.getRectForPosition(at);
        ASSERT_TRUE(caret.has_value()) << frame;
        // A rectangle of zero width at the left edge, as high as the block: the place where a
        // caret before the block would stand.
        EXPECT_EQ(*caret, QRectF(box.left(), box.top(), 0, box.height())) << "the leading edge of the block";
        const auto edge = layout.getEdgeForPosition(at);
        ASSERT_TRUE(edge.has_value());
        const auto selection = layout.getRectForSelection(DocumentPosition("p0", TextNodePosition(1)), at);
        ASSERT_TRUE(selection.has_value());
        EXPECT_TRUE(selection->contains(box.center())) << "the union of the two blocks' boxes";
        // Runs the event loop for a moment so that a scheduled retry can take place before the
        // next round of queries.
        QTest::qWait(20);
        view.ensureLaidOut();
    }
    qInstallMessageHandler(g_previousHandler);
    EXPECT_EQ(layout.geometryRetries(), SingleColumnDocumentLayout::kMaxGeometryRetries) << "a few frames, then no more";
    // Three queries in each of twelve frames make 36 failing chances to log, yet one message is
    // allowed.
    EXPECT_EQ(g_giveUpLogs, 1) << "logged once";
    // Other blocks answer as before.
    EXPECT_TRUE(layout.getRectForPosition(DocumentPosition("p2", TextNodePosition(1))).has_value());
}

namespace {

// Fixed 30-pixel blocks that count how often they are painted.
class RowPaintCountingBox final : public BoxComponent {
public:
    // The counter belongs to the test and is shared by all boxes, so it must outlive the view that
    // owns them.
    RowPaintCountingBox(QString key, int *paints) : BoxComponent(std::move(key), 1, std::nullopt, QColor(Qt::blue)), m_paints(paints) {}
    QSizeF layout(double maxWidth) override {
        m_size = QSizeF(maxWidth, 30);
        return m_size;
    }

protected:
    // Counts calls and draws nothing; the method is const, but the counter lies outside the
    // object.
    void paintContent(QPainter &, const QRectF &) const override { ++*m_paints; }

private:
    int *m_paints;
};

class RowPaintCountingBuilder final : public ComponentBuilder {
public:
    explicit RowPaintCountingBuilder(int *paints) : m_paints(paints) {}
    // Accepts every node, so no other builder is needed, and a rule view model carrying the id
    // suffices.
    MutableComponentViewModelPtr createViewModel(const MutableDocument &, const DocumentNodePtr &node) const override {
        return std::make_shared<HorizontalRuleComponentViewModel>(node->id());
    }
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &context,
                                               const ComponentViewModelPtr &) const override {
        return std::make_unique<RowPaintCountingBox>(context.componentKey, m_paints);
    }

private:
    int *m_paints;
};

} // namespace

// Puts all 400 blocks into one row, so that skipping whole rows outside the view saves nothing;
// the painting has to pick out the visible blocks within each column.
TEST(RowGroupPaint, AFrameOfALongSectionPaintsOnlyTheBlocksInView) {
    std::vector<DocumentNodePtr> nodes;
    for (int i = 0; i < 400; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("b%1").arg(i), AttributedText("x")));
    auto document = std::make_shared<MutableDocument>(std::move(nodes));
    auto composer = std::make_shared<MutableDocumentComposer>();
    auto editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> done) { done(false); });
    // Declared before the view because the components write through its address for as long as
    // they live.
    int paints = 0;
    Folivane config;
    config.editor = editor.get();
    config.componentBuilders = {std::make_shared<RowPaintCountingBuilder>(&paints)};
    config.resolveRowGroups = [](const QStringList &ids, double) {
        LayoutRowGroup group;
        group.id = ids.front();
        // Splits the ids into two halves of 200. At 30 pixels a block, each column is at least
        // 6000 high, ten times the height of the view.
        group.columns = {ids.mid(0, ids.size() / 2), ids.mid(ids.size() / 2)};
        return std::vector<LayoutRowGroup>{group};
    };
    FolivaneView view(std::move(config));
    view.resize(600, 600);
    view.show();
    view.ensureLaidOut();
    ASSERT_TRUE(view.documentLayout().hasGroups());
    // Halfway down, both columns run past the top and the bottom of the view.
    view.documentScrollPosition().jumpTo(view.documentLayout().height() / 2);
    view.ensureLaidOut();
    QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Cleared after the layout and just before rendering, so the count covers this one frame.
    paints = 0;
    view.viewport()->render(&frame);
    // One column alone fills 600 pixels with about 20 blocks of 30, and both together with about
    // 40. The upper bound leaves room for blocks cut off at the edges but is far below 400.
    EXPECT_GT(paints, 20) << "both columns show blocks";
    EXPECT_LT(paints, 100) << "only the blocks in view are painted, not all 400 of the row";
}
