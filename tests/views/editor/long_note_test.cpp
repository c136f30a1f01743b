// A 10,000-block note in the real editor: it opens with most blocks sized by estimate, a click
// far down lands in the block under the pointer, and the line in view stays still when blocks
// above it get their real heights (scrolling up, or a geometry query on a far block above).
#include "views/editor/rich_doc_editor.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace zd {
namespace {

using namespace folivane;

// Builds a long note in memory, turns it into a stored draft through a separate
// RichDocEditorState, loads that draft into a shown editor and then compares layout geometry
// before and after scrolls, clicks and position queries. The fixture waits until the last node and
// the layout slots exist, since the accessors used by the tests dereference the editor view. Node
// ids are "n" plus the block's index, so tests turn an id back into a place in the note and reach
// neighbours by arithmetic. The typography test at the end works without the fixture, on a shorter
// draft and an editor per case.
constexpr int kLongNoteBlocks = 10000;

// Paragraphs of one to eight sentences, every other one of wide letters only, so that
// estimates (made from an average letter width) and real heights differ in any body face.
QString longNoteDraft(int blocks) {
    // This state has no view; it serves to write the nodes out in the draft format that the editor
    // under test reads back.
    RichDocEditorState writer;
    NodeList nodes;
    for (int i = 0; i < blocks; ++i) {
        const QString sentence = (i % 2 ? QStringLiteral("WMWMWM MWMWMW WWMMWW MMWWMM %1 WMWMWM MWMWMW. ")
                                        : QStringLiteral("Sentence %1 of a long note, with a few more words in it. "))
                                     .arg(i);
        // The repeat count is 1 + ((i * 7) % 8): blocks 0, 1, 2 and 3 get 1, 8, 7 and 6 sentences.
        // As 7 and 8 share no factor, eight blocks in a row cover the counts 1 to 8 once each, so
        // long and short blocks are spread evenly over the note.
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("n%1").arg(i), AttributedText(sentence.repeated(1 + i * 7 % 8))));
    }
    writer.open().initEditorWithNodes(nodes);
    return writer.history().captureDraftJsonForSnapshot();
}

class LongNoteTest : public ::testing::Test {
protected:
    static QString &draft() {
        // Built on first use and kept for the whole run, so the fixture's tests share one draft
        // instead of writing 10,000 nodes again in SetUp.
        static QString d = longNoteDraft(kLongNoteBlocks);
        return d;
    }
    std::unique_ptr<RichDocEditor> editor;

    void SetUp() override {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.draftJson = draft();
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(900, 700);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        // "n9999" is the last block and must follow kLongNoteBlocks if that changes. The document
        // can be there before the layout has its components, hence the second wait for the slots.
        ASSERT_TRUE(test::waitUntil([&] { return !editor->loading() && editor->editorView() &&
                                                 editor->state().tryGetNodeById("n9999"); },
                                    std::chrono::seconds(20)));
        ASSERT_TRUE(test::waitUntil([&] { return layout().componentCount() >= kLongNoteBlocks; }));
        QTest::qWait(50);
    }
    FolivaneView &view() { return *editor->editorView(); }
    SingleColumnDocumentLayout &layout() { return view().documentLayout(); }
    ScrollPosition &scroll() { return view().documentScrollPosition(); }
    // Laying out right after the jump gives the blocks at the new offset their places, so that a
    // following blockAt or viewportTopOf reads the geometry of the new position.
    void scrollTo(double pixels) {
        scroll().jumpTo(pixels);
        view().ensureLaidOut();
        QApplication::processEvents();
    }
    // The block under a viewport point, and that block's top in viewport coordinates.
    QString blockAt(QPoint viewportPoint) {
        const auto p = layout().getDocumentPositionAtOffset(view().viewportToDocument(QPointF(viewportPoint)));
        // An empty id means that no document position answers at this point; callers use it to
        // detect a gap.
        return p ? p->nodeId() : QString();
    }
    // The rect is dereferenced unchecked, so the id must belong to a block the layout knows. The
    // result is negative once the block's top has left the viewport upwards.
    double viewportTopOf(const QString &id) { return view().documentToViewport(*layout().componentRect(id)).top(); }
};

TEST_F(LongNoteTest, OpensWithMostBlocksSizedByEstimate) {
    EXPECT_EQ(layout().componentCount(), kLongNoteBlocks + 0) << "every block has its slot";
    // More than 9,800 of the 10,000 blocks must still be estimates, which leaves room for at most
    // 199 real layouts.
    EXPECT_GT(layout().estimatedCount(), kLongNoteBlocks - 200) << "only the blocks near the view are laid out";
    EXPECT_GT(layout().height(), 100000) << "the estimated heights give the scroll range of the whole note";
}

TEST_F(LongNoteTest, AClickFarDownLandsInTheBlockUnderThePointer) {
    // Block lengths repeat evenly, so 73% of the height lies roughly at block 7300, well past the
    // index of 6000 demanded below.
    scrollTo(layout().height() * 0.73);
    for (const QPoint wanted : {QPoint(200, 300), QPoint(450, 120), QPoint(120, 620)}) {
        SCOPED_TRACE(wanted.y());
        // Where the scroll lands depends on the estimates: a point that falls in the gap between
        // two paragraphs moves down onto the next block's text.
        QPoint at = wanted;
        // Moves down in steps of 2 px for about 60 px at most; if there is still no block, the
        // assertion below reports the fixture and not the click.
        while (blockAt(at).isEmpty() && at.y() < wanted.y() + 60)
            at.ry() += 2;
        // Read before the click, so that a layout shift caused by the click itself shows up as a
        // different id afterwards.
        const QString underPointer = blockAt(at);
        ASSERT_FALSE(underPointer.isEmpty()) << "fixture: no block near the point";
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at);
        QTest::qWait(400);
        const auto selection = editor->state().composer()->selection();
        ASSERT_TRUE(selection.has_value());
        const QString id = selection->extent().nodeId();
        const QRectF box = view().documentToViewport(*layout().componentRect(id));
        // The x is taken from the box's own centre, so this tests the vertical position alone,
        // with 2 px of slack at the top and bottom.
        EXPECT_TRUE(box.adjusted(0, -2, 0, 2).contains(QPointF(box.center().x(), at.y())))
            << id.toStdString() << " does not lie under the pointer";
        EXPECT_EQ(id, underPointer) << "the click lands in the block that was under the pointer";
        EXPECT_GT(id.mid(1).toInt(), 6000) << "far down the note";
        const auto caret = layout().getRectForPosition(selection->extent());
        ASSERT_TRUE(caret.has_value());
        const QRectF onScreen = view().documentToViewport(*caret);
        EXPECT_NEAR(onScreen.center().y(), at.y(), onScreen.height()) << "the caret shows where the click was";
    }
}

TEST_F(LongNoteTest, TheLineInViewStaysStillWhileHeightsAboveBecomeReal) {
    // The middle of the note leaves estimated blocks above the view for the wheel to reach, and
    // more than 1,500 blocks above the anchor for the far query further down.
    scrollTo(layout().height() / 2);
    const QString anchor = blockAt(QPoint(300, 200));
    ASSERT_FALSE(anchor.isEmpty());
    const double before = viewportTopOf(anchor);
    {
        SCOPED_TRACE("wheel scrolling up and back down");
        for (int step = 0; step < 5; ++step) {
            // Scrolling may turn estimates into real heights but must not turn real heights back,
            // so the count taken here is an upper limit after the step.
            const int estimated = layout().estimatedCount();
            QWheelEvent up(QPointF(300, 300), view().viewport()->mapToGlobal(QPointF(300, 300)), QPoint(), QPoint(0, 120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view().viewport(), &up);
            QTest::qWait(30);
            view().ensureLaidOut();
            EXPECT_LE(layout().estimatedCount(), estimated);
        }
        // Turning the wheel up moves the content down, so the anchor's top grows. Without real
        // movement the way back would prove nothing.
        const double scrolledBy = viewportTopOf(anchor) - before;
        ASSERT_GT(scrolledBy, 50) << "the wheel moved the view up";
        for (int step = 0; step < 5; ++step) {
            QWheelEvent down(QPointF(300, 300), view().viewport()->mapToGlobal(QPointF(300, 300)), QPoint(), QPoint(0, -120),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view().viewport(), &down);
            QTest::qWait(30);
            view().ensureLaidOut();
        }
        EXPECT_NEAR(viewportTopOf(anchor), before, 1.0) << "back where it started";
    }
    {
        SCOPED_TRACE("a geometry query on a far block above the view");
        const double top = viewportTopOf(anchor);
        const double estimatedHeight = layout().height();
        for (int i = 0; i < 40; ++i) {
            // For an anchor of n5000 this queries n3500 to n3539, far above the view. The anchor's
            // index must be at least 1500 for these ids to exist.
            const QString far = QStringLiteral("n%1").arg(anchor.mid(1).toInt() - 1500 + i);
            ASSERT_TRUE(layout().getRectForPosition(DocumentPosition(far, TextNodePosition(0))).has_value());
        }
        // If the total height had not changed, a still line would say nothing about how the scroll
        // offset is corrected.
        ASSERT_NE(layout().height(), estimatedHeight) << "fixture: the far blocks' real heights differ from their estimates";
        view().ensureLaidOut();
        QApplication::processEvents();
        EXPECT_NEAR(viewportTopOf(anchor), top, 1.0) << "the visible line did not move";
    }
}

// Far blocks take heights from their text and the editor's typography: whole lines of the
// editor's line height (font size times line spacing) and half a line more; on ruled paper,
// whole rows.
TEST(LongNoteEstimates, FarBlocksAreSizedByTheEditorsTypography) {
    struct Case {
        const char *name;
        double fontSize, lineSpacing, rowHeight; // rowHeight 0: no ruled rows
    };
    const Case cases[] = {
        {"plain paper, 18 px text", 18, 1.6, 0},
        {"plain paper, 24 px text with wide spacing", 24, 2.0, 0},
        {"ruled paper, 31 px rows", 18, 1.6, 31},
    };
    static const QString draft = longNoteDraft(600);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.draftJson = draft;
        params.fontSize = c.fontSize;
        params.lineHeight = c.lineSpacing;
        // With a row height of 0 params.paper stays unset, which is the plain paper case.
        if (c.rowHeight > 0) {
            EditorPaper paper;
            LinedBgPainter rows;
            rows.lineHeight = c.rowHeight;
            paper.rows = rows;
            params.paper = paper;
        }
        RichDocEditor editor(std::move(params));
        editor.resize(900, 700);
        editor.show();
        ASSERT_TRUE(test::waitUntil([&] { return !editor.loading() && editor.editorView() && editor.state().tryGetNodeById("n599") &&
                                                 editor.editorView()->documentLayout().componentCount() >= 600; },
                                    std::chrono::seconds(20)));
        FolivaneView &view = *editor.editorView();
        view.ensureLaidOut();
        SingleColumnDocumentLayout &layout = view.documentLayout();
        // The padding of a paragraph, read off a block laid out for real.
        const auto realBox = layout.componentRect(QStringLiteral("n0"));
        ASSERT_TRUE(realBox.has_value());
        // Block height less the text box's height leaves the padding. Block n0 stands at the top
        // of the view, so its numbers come from a real layout.
        const double padding = *layout.blockHeightOf(QStringLiteral("n0")) - realBox->height();
        const double line = c.fontSize * c.lineSpacing;
        int checked = 0;
        // Blocks 300 to 339 lie far below a 700 px window. Those already laid out are skipped, and
        // the check after the loop allows at most nine such skips.
        for (int i = 300; i < 340; ++i) {
            const QString id = QStringLiteral("n%1").arg(i);
            if (!layout.isEstimated(id))
                continue;
            ++checked;
            const double height = *layout.blockHeightOf(id);
            if (c.rowHeight > 0) {
                const double rows = height / c.rowHeight;
                EXPECT_NEAR(rows, std::round(rows), 1e-6) << id.toStdString() << " is not whole rows: " << height;
                // The smallest estimate is one line plus half a line: 1.5 * 28.8 = 43.2 px and the
                // padding for 18 px text at spacing 1.6. Rounding up to rows may only add to it.
                EXPECT_GE(height, padding + 1.5 * line - 1e-6);
            } else {
                // Solves height = padding + (lines + 0.5) * line for the line count. With a line
                // of 28.8 px, 100.8 px above the padding gives 3.5 - 0.5 = 3 lines.
                const double lines = (height - padding) / line - 0.5;
                EXPECT_NEAR(lines, std::round(lines), 1e-6) << id.toStdString() << " is not whole lines of " << line << ": " << height;
                EXPECT_GE(std::round(lines), 1);
            }
        }
        EXPECT_GT(checked, 30) << "far blocks carry estimates";
    }
}

} // namespace
} // namespace zd
