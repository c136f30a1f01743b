// The paper under the real editor view: paper colour behind and below the text, ruled rows
// at the row positions, moving with the document when it scrolls.
#include "views/paper/paper_underlay.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/default_editor.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/scroll_position.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Puts a real view over `paragraphs` short paragraphs, with the paper as its one underlay builder.
// The fixed 400 x 300 size is what the tests' pixel coordinates rely on, and the view is shown and
// laid out before the constructor returns, so `grab()` can follow at once.
struct PaperHarness {
    explicit PaperHarness(EditorPaper paper, int paragraphs = 3) {
        std::vector<folivane::DocumentNodePtr> nodes;
        for (int i = 0; i < paragraphs; ++i)
            nodes.push_back(std::make_shared<folivane::ParagraphNode>(QStringLiteral("p%1").arg(i),
                                                                      folivane::AttributedText(QStringLiteral("Line %1").arg(i))));
        document = std::make_shared<folivane::MutableDocument>(std::move(nodes));
        composer = std::make_shared<folivane::MutableDocumentComposer>();
        editor = folivane::createDefaultDocumentEditor(composer, document,
                                                       [](const QUrl &, std::function<void(bool)> done) { done(false); });
        folivane::Folivane config;
        config.editor = editor.get();
        config.componentBuilders = {std::make_shared<folivane::ParagraphComponentBuilder>()};
        config.documentUnderlayBuilders = {paperUnderlayBuilder(std::move(paper))};
        view = std::make_unique<folivane::FolivaneView>(std::move(config));
        view->resize(400, 300);
        view->show();
        // Pending show and resize events are delivered first, so that the layout forced next works
        // with the final size.
        QCoreApplication::processEvents();
        view->ensureLaidOut();
    }
    QImage grab() { return view->grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    std::shared_ptr<folivane::MutableDocument> document;
    std::shared_ptr<folivane::MutableDocumentComposer> composer;
    std::unique_ptr<folivane::Editor> editor;
    // Declared last so that it is destroyed first: the view's config was given `editor` as a raw
    // pointer.
    std::unique_ptr<folivane::FolivaneView> view;
};

// Rows of column x whose pixel is clearly darker than the paper.
std::vector<int> darkRows(const QImage &image, int x, int threshold) {
    // Rows are collected from top to bottom, so `front()` is the topmost dark row and neighbouring
    // entries can be subtracted. A line two pixels thick would give two entries.
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (qGray(image.pixel(x, y)) < threshold) rows.push_back(y);
    return rows;
}

TEST(PaperUnderlay, KraftPaperFillsTheView) {
    EditorPaper paper;
    // No paper colour is set here, so the expected colour has to come from the style alone.
    paper.background.paperStyle = "kraft";
    PaperHarness h(paper);
    const QImage image = h.grab();
    EXPECT_EQ(image.pixel(5, 5), 0xFFFAE7CF);
    EXPECT_EQ(image.pixel(395, 295), 0xFFFAE7CF) << "below the document's end too";
}

TEST(PaperUnderlay, RuledRowsFollowTheScroll) {
    EditorPaper paper;
    paper.background.paperStyle = "line";
    paper.background.paperColorHex = "#FFFFFF";
    LinedBgPainter rows;
    rows.lineHeight = 40;
    rows.baseline = 30;
    rows.topPadding = 0;
    rows.color = QColor(0, 0, 0);
    rows.lineStyle = "solid";
    paper.rows = rows;
    // Sixty paragraphs rather than the default three, so that the document is taller than the 300
    // pixel view and can scroll.
    PaperHarness h(paper, 60);
    // Column 4 lies left of the text column: only the ruled lines are dark there.
    const auto before = darkRows(h.grab(), 4, 200);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.front(), 30) << "the first ruled line under the first row";
    // An exact gap of 40 also proves that each line is one pixel row thick, since a thicker one
    // would give a gap of 1.
    for (size_t i = 1; i < before.size(); ++i) EXPECT_EQ(before[i] - before[i - 1], 40);

    // 25 is less than the baseline of 30, so the first line stays in view: 30 moves to 5 and 70 to
    // 45.
    h.view->scrollPosition().jumpTo(25);
    QCoreApplication::processEvents();
    const auto after = darkRows(h.grab(), 4, 200);
    ASSERT_FALSE(after.empty());
    // Guards the read of `after[1]` below.
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], 30 - 25) << "the lines move with the document";
    EXPECT_EQ(after[1], 30 + 40 - 25);
}

TEST(PaperUnderlay, HeaderKeepsItsBandFree) {
    EditorPaper paper;
    paper.background.paperStyle = "line";
    paper.background.paperColorHex = "#FFFFFF";
    LinedBgPainter rows;
    rows.lineHeight = 20;
    rows.baseline = 15;
    rows.topPadding = 10;
    rows.color = QColor(0, 0, 0);
    rows.lineStyle = "solid";
    rows.skipDocTop = std::make_shared<HeightNotifier>();
    rows.skipDocTop->setValue(100);
    paper.rows = rows;
    PaperHarness h(paper, 40);
    const auto dark = darkRows(h.grab(), 4, 200);
    ASSERT_FALSE(dark.empty());
    EXPECT_GE(dark.front(), 110);
    // Skipped band 100, plus top padding 10, plus baseline 15 gives 125 for the first line.
    EXPECT_EQ(dark.front(), 125);
}

} // namespace
