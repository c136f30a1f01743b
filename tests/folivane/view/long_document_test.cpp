// A long document in the view: only the blocks near what shows are laid out, the others
// carry estimated heights until they come near or their geometry is asked for. Scrolling to
// the end, jumping to a far block, hit tests there and typing there all meet real geometry,
// and the content in view stays put while blocks above it are laid out for real.
#include "folivane/editor/common_editor_operations.h"
#include "folivane/editor/composer.h"
#include "folivane/editor/default_editor.h"
#include "folivane/editor/requests.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace folivane;

namespace {

constexpr int kLongBlocks = 2000;

// Paragraphs of one to eight sentences: many wrap, so estimates and real heights differ.
std::vector<DocumentNodePtr> longDocument() {
    std::vector<DocumentNodePtr> nodes;
    for (int i = 0; i < kLongBlocks; ++i) {
        const QString sentence = QStringLiteral("Sentence %1 of a long note, with a few more words in it. ").arg(i);
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(sentence.repeated(1 + i * 7 % 8))));
    }
    return nodes;
}

struct LongDocumentView {
    explicit LongDocumentView(QSize size = QSize(800, 600)) {
        document = std::make_shared<MutableDocument>(longDocument());
        composer = std::make_shared<MutableDocumentComposer>();
        editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> done) { done(false); });
        Folivane config;
        config.editor = editor.get();
        config.componentBuilders = {std::make_shared<ParagraphComponentBuilder>()};
        view = std::make_unique<FolivaneView>(std::move(config));
        view->resize(size);
        view->show();
        QCoreApplication::processEvents();
        view->ensureLaidOut();
    }
    SingleColumnDocumentLayout &layout() { return view->documentLayout(); }
    ScrollPosition &scroll() { return view->documentScrollPosition(); }
    double viewportHeight() { return view->viewport()->height(); }
    void scrollTo(double pixels) {
        scroll().jumpTo(pixels);
        view->ensureLaidOut();
    }
    // Every block laid out for real: the reference the lazy layout must meet.
    void layOutEverything() {
        for (int i = 0; i < layout().componentCount(); ++i) layout().componentAt(i);
    }
    QRectF rect(int block) { return *layout().componentRect(QStringLiteral("p%1").arg(block)); }
    // The block nearest the given viewport height.
    QString blockAtViewportY(double y) {
        const auto p = layout().getDocumentPositionNearestToOffset(view->viewportToDocument(QPointF(100, y)));
        return p ? p->nodeId() : QString();
    }

    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<FolivaneView> view;
};

TEST(LongDocumentLayout, OpensWithOnlyTheBlocksNearTheViewLaidOut) {
    LongDocumentView lazy;
    const int estimated = lazy.layout().estimatedCount();
    EXPECT_GT(estimated, kLongBlocks - 200);
    EXPECT_LT(estimated, kLongBlocks);
    // What shows is real: the blocks in view sit where a full layout puts them.
    LongDocumentView full;
    full.layOutEverything();
    EXPECT_EQ(full.layout().estimatedCount(), 0);
    for (int block : {0, 1, 5, 10})
        EXPECT_EQ(lazy.rect(block), full.rect(block)) << block;
    // A short document is laid out whole.
    const std::vector<DocumentNodePtr> nodes = longDocument();
    auto document = std::make_shared<MutableDocument>(
        std::vector<DocumentNodePtr>(nodes.begin(), nodes.begin() + SingleColumnDocumentLayout::kLazyLayoutMinComponents - 1));
    auto composer = std::make_shared<MutableDocumentComposer>();
    auto editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)>) {});
    Folivane config;
    config.editor = editor.get();
    config.componentBuilders = {std::make_shared<ParagraphComponentBuilder>()};
    FolivaneView shortView(std::move(config));
    shortView.resize(800, 600);
    shortView.show();
    shortView.ensureLaidOut();
    EXPECT_EQ(shortView.documentLayout().estimatedCount(), 0);
}

TEST(LongDocumentLayout, ScrollingToTheEndMeetsTheFullLayout) {
    LongDocumentView lazy;
    // Page by page, as a user scrolls: every block comes near the view once.
    for (int page = 0; page < 2000 && lazy.scroll().pixels() < lazy.scroll().maxScrollExtent(); ++page)
        lazy.scrollTo(std::min(lazy.scroll().pixels() + lazy.viewportHeight(), lazy.scroll().maxScrollExtent()));
    ASSERT_EQ(lazy.scroll().pixels(), lazy.scroll().maxScrollExtent());
    EXPECT_EQ(lazy.layout().estimatedCount(), 0);
    LongDocumentView full;
    full.layOutEverything();
    EXPECT_NEAR(lazy.layout().height(), full.layout().height(), 1e-6);
    EXPECT_EQ(lazy.rect(kLongBlocks - 1).size(), full.rect(kLongBlocks - 1).size());
    EXPECT_NEAR(lazy.rect(kLongBlocks - 1).top(), full.rect(kLongBlocks - 1).top(), 1e-6);
    // The last block shows at the bottom of the view, and the scroll range ends with it.
    EXPECT_EQ(lazy.blockAtViewportY(lazy.viewportHeight() - 60), QStringLiteral("p%1").arg(kLongBlocks - 1));
    EXPECT_DOUBLE_EQ(lazy.scroll().maxScrollExtent(), lazy.layout().height() - lazy.viewportHeight());
}

TEST(LongDocumentLayout, AJumpToTheEndShowsTheLastBlock) {
    LongDocumentView lazy;
    // Straight to the end (a thumb dragged down): blocks near the end are laid out for real,
    // the range follows, and a second look at the end shows the last block.
    for (int round = 0; round < 3; ++round) lazy.scrollTo(lazy.scroll().maxScrollExtent());
    EXPECT_EQ(lazy.blockAtViewportY(lazy.viewportHeight() - 60), QStringLiteral("p%1").arg(kLongBlocks - 1));
    EXPECT_DOUBLE_EQ(lazy.scroll().maxScrollExtent(), lazy.layout().height() - lazy.viewportHeight());
    EXPECT_GT(lazy.layout().estimatedCount(), 0);
}

TEST(LongDocumentLayout, TheContentInViewStaysPutWhileBlocksAboveItAreLaidOut) {
    LongDocumentView lazy;
    lazy.scrollTo(lazy.layout().height() / 2);
    const QString top = lazy.blockAtViewportY(100);
    ASSERT_FALSE(top.isEmpty());
    const double before = lazy.layout().componentRect(top)->top() - lazy.scroll().pixels();
    // Up by half a page: the blocks entering the margin above are laid out and change height.
    for (int step = 0; step < 6; ++step) {
        const int estimated = lazy.layout().estimatedCount();
        lazy.scrollTo(lazy.scroll().pixels() - 300);
        ASSERT_LT(lazy.layout().estimatedCount(), estimated) << step;
        const double after = lazy.layout().componentRect(top)->top() - lazy.scroll().pixels();
        EXPECT_NEAR(after, before + 300 * (step + 1), 0.5) << step;
    }
}

TEST(LongDocumentLayout, ABlockAboveTheViewLaidOutAgainKeepsTheContentInViewStill) {
    // The caret leaves a block far above the view: that block is restyled and laid out again,
    // by estimate now that it is far away, and its height changes above the view.
    LongDocumentView lazy;
    lazy.composer->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(QStringLiteral("p1"), TextNodePosition(0))));
    QCoreApplication::processEvents();
    lazy.view->ensureLaidOut();
    ASSERT_FALSE(lazy.layout().isEstimated(QStringLiteral("p1")));
    lazy.scrollTo(lazy.layout().height() / 2);
    const QString top = lazy.blockAtViewportY(100);
    const QString clicked = lazy.blockAtViewportY(300);
    ASSERT_FALSE(top.isEmpty());
    const double before = lazy.layout().componentRect(top)->top() - lazy.scroll().pixels();
    const double heightBefore = lazy.layout().height();
    lazy.composer->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(clicked, TextNodePosition(0))));
    QCoreApplication::processEvents();
    lazy.view->ensureLaidOut();
    ASSERT_TRUE(lazy.layout().isEstimated(QStringLiteral("p1"))) << "fixture: the old caret block is sized by estimate again";
    ASSERT_GT(std::abs(lazy.layout().height() - heightBefore), 0.5) << "fixture: its estimate differs from its real height";
    EXPECT_NEAR(lazy.layout().componentRect(top)->top() - lazy.scroll().pixels(), before, 0.5);
}

TEST(LongDocumentLayout, AFarBlockAnswersWithRealGeometry) {
    LongDocumentView lazy, full;
    full.layOutEverything();
    const QString far = QStringLiteral("p1901");
    const DocumentPosition position(far, TextNodePosition(40));
    const auto caret = lazy.layout().getRectForPosition(position);
    ASSERT_TRUE(caret);
    const QRectF box = lazy.rect(1901);
    EXPECT_EQ(box.size(), full.rect(1901).size());
    EXPECT_EQ(*caret, full.layout().getRectForPosition(position)->translated(0, box.top() - full.rect(1901).top()));
    // Hit tests there find the block and the character.
    const auto hit = lazy.layout().getDocumentPositionAtOffset(caret->center() + QPointF(1, 0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->nodeId(), far);
    EXPECT_EQ(hit->nodePosition().asText().offset(), 40);
    const auto nearest = lazy.layout().getDocumentPositionNearestToOffset(QPointF(box.right() + 50, box.top() + 1));
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->nodeId(), far);
    // The view scrolled there shows it.
    lazy.scrollTo(box.top() - 100);
    EXPECT_EQ(lazy.blockAtViewportY(lazy.rect(1901).top() - lazy.scroll().pixels() + 2), far);
}

TEST(LongDocumentLayout, TypingInAFarBlockMovesTheBlocksBelowIt) {
    LongDocumentView lazy;
    const QString far = QStringLiteral("p1500");
    // The edit puts the caret into the block, which keeps its neighbours laid out too.
    lazy.rect(1499);
    lazy.rect(1500);
    lazy.rect(1501);
    const double gap = lazy.rect(1501).top() - lazy.rect(1500).bottom();
    const double heightBefore = lazy.layout().height();
    const double boxBefore = lazy.rect(1500).height();
    const QString typed = QStringLiteral("A long insertion that wraps onto more lines of the block. ").repeated(6);
    lazy.editor->execute(EditRequests{std::make_shared<InsertTextRequest>(DocumentPosition(far, TextNodePosition(3)), typed)});
    lazy.view->ensureLaidOut();
    EXPECT_TRUE(nodeAs<TextNode>(lazy.document->getNodeById(far))->text().text().contains(typed));
    const double grown = lazy.rect(1500).height() - boxBefore;
    EXPECT_GT(grown, 40);
    EXPECT_DOUBLE_EQ(lazy.rect(1501).top() - lazy.rect(1500).bottom(), gap);
    EXPECT_NEAR(lazy.layout().height(), heightBefore + grown, 1e-6);
}

TEST(LongDocumentLayout, TheCaretMovesLineByLineThroughFarBlocks) {
    LongDocumentView lazy, full;
    full.layOutEverything();
    auto lines = [&](int block) {
        return dynamic_cast<ParagraphComponent *>(full.layout().getViewComponentByNodeId(QStringLiteral("p%1").arg(block)))
            ->text()
            .lineCount();
    };
    ASSERT_GT(lines(1203), 1);
    lazy.composer->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(QStringLiteral("p1203"), TextNodePosition(0))));
    CommonEditorOperations &ops = *lazy.view->editContext().commonOps;
    // Each move as a key makes it: after the layout the last one asked for.
    auto down = [&] {
        lazy.view->ensureLaidOut();
        return ops.moveCaretDown();
    };
    auto up = [&] {
        lazy.view->ensureLaidOut();
        return ops.moveCaretUp();
    };
    // Down through blocks that were estimated: one move per real line, no block skipped.
    for (int block = 1203; block <= 1205; ++block) {
        for (int line = 0; line < lines(block); ++line) {
            const DocumentPosition at = lazy.composer->selection()->extent();
            ASSERT_EQ(at.nodeId(), QStringLiteral("p%1").arg(block)) << "line " << line;
            ASSERT_TRUE(down());
        }
    }
    EXPECT_EQ(lazy.composer->selection()->extent().nodeId(), QStringLiteral("p1206"));
    // And up again, line by line, to the first block.
    for (int block = 1205; block >= 1203; --block)
        for (int line = 0; line < lines(block); ++line) ASSERT_TRUE(up());
    EXPECT_EQ(lazy.composer->selection()->extent().nodeId(), QStringLiteral("p1203"));
}

TEST(LongDocumentLayout, InsideAnOuterScrollViewTheBlocksItShowsAreLaidOut) {
    auto document = std::make_shared<MutableDocument>(longDocument());
    auto composer = std::make_shared<MutableDocumentComposer>();
    auto editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)>) {});
    Folivane config;
    config.editor = editor.get();
    config.componentBuilders = {std::make_shared<ParagraphComponentBuilder>()};
    QScrollArea outer;
    outer.setWidgetResizable(true);
    auto *view = new FolivaneView(std::move(config));
    outer.setWidget(view);
    outer.resize(800, 500);
    outer.show();
    QCoreApplication::processEvents();
    view->ensureLaidOut();
    QCoreApplication::processEvents();
    ASSERT_EQ(view->ancestorScrollArea(), &outer);
    SingleColumnDocumentLayout &layout = view->documentLayout();
    ASSERT_GT(layout.estimatedCount(), 0);
    LongDocumentView full;
    full.layOutEverything();
    // The outer bar half way down: the blocks in its viewport are laid out for real.
    QScrollBar *bar = outer.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    view->ensureLaidOut();
    const double top = bar->value();
    const auto first = layout.getDocumentPositionNearestToOffset(QPointF(100, top + 10));
    const auto last = layout.getDocumentPositionNearestToOffset(QPointF(100, top + 490));
    ASSERT_TRUE(first && last);
    const int from = first->nodeId().mid(1).toInt(), to = last->nodeId().mid(1).toInt();
    ASSERT_GT(from, 100);
    ASSERT_GE(to, from);
    const int estimated = layout.estimatedCount();
    for (int block = from; block <= to; ++block) {
        const QString id = QStringLiteral("p%1").arg(block);
        EXPECT_EQ(layout.componentRect(id)->size(), full.layout().componentRect(id)->size()) << block;
    }
    // They were laid out already: asking for them laid out nothing more.
    EXPECT_EQ(layout.estimatedCount(), estimated);
    // The view stays as tall as the document.
    EXPECT_GE(view->height(), int(layout.height()));
}

} // namespace

// Zoomed out, the view shows four times as much of the document: the blocks down to its
// bottom edge are laid out and drawn.
TEST(LongDocumentLayout, AZoomedOutViewLaysOutAndDrawsDownToItsBottom) {
    LongDocumentView lazy;
    const int atFullSize = lazy.layout().estimatedCount();
    lazy.view->setContentScale(0.25);
    lazy.view->ensureLaidOut();
    // The band in view is four viewport heights of the document.
    const QString bottom = lazy.blockAtViewportY(lazy.viewportHeight() - 4);
    const int bottomIndex = bottom.mid(1).toInt();
    EXPECT_GT(bottomIndex, 12);
    EXPECT_LT(lazy.layout().estimatedCount(), atFullSize - 8);
    const QImage image = lazy.view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int dark = 0;
    for (int y = image.height() * 3 / 4; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 160;
    EXPECT_GT(dark, 500) << "text is drawn in the view's lowest quarter";
}
