// Image blocks in the rich editor view, driven with real mouse events: an attachment that
// cannot be read shows the failure box after four reads and a click on it reads again; a
// readable one is decrypted in memory and drawn; the edge handle resizes it; no plain copy
// of the bytes reaches any folder.
#include "views/editor/image_proxy_builder.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include "core/media/media_test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTest>

namespace zd {
namespace {

using namespace folivane;
using Display = EncryptedImageWidgetState::Display;

class ImageBlockTest : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> editor;
    QStringList asked;
    QByteArray answer; // empty: the attachment is missing
    QStringList opened; // "reference name" of every attachment the editor asked to open
    std::optional<QString> caption; // a caption paragraph under the image
    std::optional<int> rhythm;       // the note's block rhythm

    void open(const QString &url, QVariantMap meta = {}, std::optional<EditorPaper> paper = {}, double pageScale = 1,
              const QString &paperHex = QString()) {
        RichDocEditorParams params;
        params.paper = paper;
        params.paperColorHex = paperHex;
        params.pageScale = pageScale;
        params.blockRhythm = rhythm;
        params.markdown = QStringLiteral("x");
        params.onImageResolve = [this](const QString &reference, EncryptedImageWidgetState::LoadDone done) {
            asked << reference;
            done(answer, std::nullopt);
        };
        params.onOpenAttachment = [this](const QString &reference, const QString &name) {
            opened << reference + QLatin1Char(' ') + name;
        };
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 600);
        editor->show();
        NodeList nodes{std::make_shared<ParagraphNode>("p0", AttributedText("Above")),
                       std::make_shared<ImageNode>("img", url, QString(), meta),
                       std::make_shared<ParagraphNode>("p1", AttributedText("Below"))};
        if (caption)
            nodes.insert(nodes.begin() + 2,
                         std::make_shared<ParagraphNode>("cap", AttributedText(*caption),
                                                         QVariantMap{{"qxBlockType", "image_caption"}, {"_captionFor", "img"}}));
        editor->state().open().initEditorWithNodes(nodes);
        ASSERT_TRUE(test::waitUntil([&] { return component() != nullptr; }));
    }

    FolivaneView &view() { return *editor->editorView(); }
    EncryptedImageComponent *component() {
        if (!editor->editorView())
            return nullptr;
        return dynamic_cast<EncryptedImageComponent *>(view().documentLayout().getViewComponentByNodeId("img"));
    }
    // A point of the image's content box in viewport coordinates.
    QPoint contentPoint(double fx, double fy) {
        const QRectF box = *view().documentLayout().componentRect("img");
        const QRectF content = component()->contentRect().translated(box.topLeft());
        return view().documentToViewport(QPointF(content.left() + fx * content.width(), content.top() + fy * content.height())).toPoint();
    }
    QImage shot() { return view().viewport()->grab().toImage(); }
    int pixelsNear(const QImage &image, QColor color) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 30;
            }
        return n;
    }
};

TEST_F(ImageBlockTest, MissingAttachmentShowsLoadFailedAfterFourReadsAndAClickReadsAgain) {
    open("att://f_missing.png");
    EXPECT_EQ(component()->state().display(), Display::loading);
    ASSERT_TRUE(test::waitUntil([&] { return component()->state().display() == Display::failed; }));
    EXPECT_EQ(asked.size(), 4);
    EXPECT_EQ(component()->state().message(), QStringLiteral("Load failed · tap to retry"));
    QTest::qWait(50);
    EXPECT_GT(pixelsNear(shot(), QColor(0x9E, 0x9E, 0x9E)), 20) << "the grey failure box is drawn";

    answer = test::encodedImage("PNG", 200, 100);
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, contentPoint(0.5, 0.5));
    EXPECT_EQ(asked.size(), 5) << "the click started a new read";
    ASSERT_TRUE(test::waitUntil([&] { return component() && !component()->state().picture().isNull(); }));
    EXPECT_EQ(component()->state().display(), Display::image);
    ASSERT_TRUE(test::waitUntil([&] { return pixelsNear(shot(), QColor(30, 120, 200)) > 5000; }))
        << "the decrypted picture is drawn";
}

TEST_F(ImageBlockTest, ReadableImageIsDrawnAndTheEdgeHandleResizesIt) {
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    answer = test::encodedImage("PNG", 400, 200);
    open("att://f_pic.png", {{"width", 300.0}});
    ASSERT_TRUE(test::waitUntil([&] { return !component()->state().picture().isNull(); }));
    EXPECT_NEAR(component()->contentRect().width(), 304, 0.5) << "the stored width plus the border";

    // Hover shows the handle; dragging it 100 px left stores the new width.
    QTest::mouseMove(view().viewport(), contentPoint(0.5, 0.5));
    ASSERT_TRUE(test::waitUntil([&] { return component()->state().hovering(); }));
    const QRectF box = *view().documentLayout().componentRect("img");
    const QRectF handle = component()->resizeHandleRect()->translated(box.topLeft());
    const QPoint start = view().documentToViewport(handle.center()).toPoint();
    QTest::mousePress(view().viewport(), Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(100, 0)), view().viewport()->mapToGlobal(QPointF(start - QPoint(100, 0))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view().viewport(), &move);
    EXPECT_NEAR(*component()->state().dragWidth(), 200, 1);
    QTest::mouseRelease(view().viewport(), Qt::LeftButton, {}, start - QPoint(100, 0));
    const auto node = editor->state().tryGetNodeById("img");
    ASSERT_TRUE(node);
    EXPECT_NEAR(node->getMetadataValue("width").toDouble(), 200, 1);
    ASSERT_TRUE(test::waitUntil([&] { return component() && std::abs(component()->contentRect().width() - 204) < 1; }));

    // The bytes were only ever in memory: no file in the temporary or home folders holds them.
    EXPECT_TRUE(test::filesHolding(answer, started).isEmpty());
}

// The edge handle is filled with the paper the editor shows, also after the paper changed
// under the open editor.
TEST_F(ImageBlockTest, TheEdgeHandleIsFilledWithTheEditorsPaper) {
    answer = test::encodedImage("PNG", 400, 200);
    open("att://f_pic.png", {{"width", 300.0}}, {}, 1, QStringLiteral("#D0E8FF"));
    ASSERT_TRUE(test::waitUntil([&] { return !component()->state().picture().isNull(); }));
    // Not where an earlier test left the pointer: a move to the same place is no move.
    QTest::mouseMove(view().viewport(), contentPoint(0.45, 0.55));
    ASSERT_TRUE(test::waitUntil([&] { return component()->state().hovering(); }));
    const auto handleCentre = [&] {
        const QRectF box = *view().documentLayout().componentRect("img");
        return view().documentToViewport(component()->resizeHandleRect()->translated(box.topLeft()).center()).toPoint();
    };
    for (const QString &paper : {QStringLiteral("#D0E8FF"), QStringLiteral("#203040")}) {
        SCOPED_TRACE(paper.toStdString());
        editor->setPaperColorHex(paper);
        ASSERT_TRUE(test::waitUntil([&] { return component() && component()->state().hovering(); }));
        QTest::qWait(30);
        EXPECT_EQ(shot().pixelColor(handleCentre()).rgb(), QColor::fromString(paper).rgb());
    }
}

// Zoomed in, the handle follows the pointer: a drag of 100 screen pixels at twice the size
// changes the image's width by 50.
TEST_F(ImageBlockTest, AtThePageZoomTheEdgeHandleFollowsThePointer) {
    answer = test::encodedImage("PNG", 400, 200);
    open("att://f_pic.png", {{"width", 300.0}}, std::nullopt, 2.0);
    ASSERT_TRUE(test::waitUntil([&] { return component() && !component()->state().picture().isNull(); }));
    ASSERT_DOUBLE_EQ(view().contentScale(), 2.0);
    QTest::mouseMove(view().viewport(), contentPoint(0.5, 0.5));
    ASSERT_TRUE(test::waitUntil([&] { return component()->state().hovering(); }));
    const QRectF box = *view().documentLayout().componentRect("img");
    const QRectF handle = component()->resizeHandleRect()->translated(box.topLeft());
    const QPoint start = view().documentToViewport(handle.center()).toPoint();
    QTest::mousePress(view().viewport(), Qt::LeftButton, {}, start);
    ASSERT_TRUE(component()->state().resizing()) << "the press at the handle where it shows takes it";
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(100, 0)), view().viewport()->mapToGlobal(QPointF(start - QPoint(100, 0))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view().viewport(), &move);
    EXPECT_NEAR(*component()->state().dragWidth(), 250, 1);
    QTest::mouseRelease(view().viewport(), Qt::LeftButton, {}, start - QPoint(100, 0));
    EXPECT_NEAR(editor->state().tryGetNodeById("img")->getMetadataValue("width").toDouble(), 250, 1);
}

TEST_F(ImageBlockTest, AClickOnTheImageSelectsTheWholeBlockAndAReloadKeepsItsHeight) {
    answer = test::encodedImage("PNG", 300, 150);
    open("att://f_sel.png");
    ASSERT_TRUE(test::waitUntil([&] { return !component()->state().picture().isNull(); }));
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, contentPoint(0.3, 0.5));
    const auto selection = editor->state().composer()->selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->base().nodeId(), QStringLiteral("img"));
    EXPECT_EQ(selection->extent().nodeId(), QStringLiteral("img"));
    EXPECT_FALSE(selection->isCollapsed()) << "the whole image block is selected";
    ASSERT_TRUE(test::waitUntil([&] { return component() && component()->contentRect().height() > 0; }));
    const double height = component()->contentRect().height();
    EXPECT_EQ(height, 154) << "150 px and the border";
    EXPECT_EQ(EncryptedImageWidgetState::rememberedHeight("att://f_sel.png"), height);

    // Another editor showing the same image holds its place at the remembered height while it reads.
    answer.clear();
    open("att://f_sel.png");
    EXPECT_EQ(component()->state().display(), Display::loading);
    ASSERT_TRUE(test::waitUntil([&] { return component() && component()->contentRect().height() > 0; }));
    EXPECT_EQ(component()->contentRect().height(), height);
}

TEST_F(ImageBlockTest, OnRuledPaperAnImageTakesWholeRows) {
    answer = test::encodedImage("PNG", 100, 50);
    EditorPaper paper;
    paper.rows = LinedBgPainter{};
    paper.rows->lineHeight = 32;
    open("att://f_rows.png", {}, paper);
    ASSERT_TRUE(test::waitUntil([&] { return component() && component()->state().display() == Display::image &&
                                             component()->contentRect().height() > 0; }));
    EXPECT_EQ(component()->contentRect().height(), 54);
    EXPECT_EQ(component()->size().height(), 64) << "54 px rounded up to two 32-px rows";
}

// With a caption the image keeps its own height and the caption rounds the pair up to whole
// rows, following the image as it loads and as it is resized.
TEST_F(ImageBlockTest, OnRuledPaperAnImageAndItsCaptionShareTheRows) {
    answer = test::encodedImage("PNG", 100, 50);
    EditorPaper paper;
    paper.rows = LinedBgPainter{};
    paper.rows->lineHeight = 32;
    caption = QStringLiteral("A short caption");
    open("att://f_pair.png", {}, paper);
    const auto captionHeight = [&] {
        view().ensureLaidOut();
        const auto rect = view().documentLayout().componentRect("cap");
        return rect ? rect->height() : -1.0;
    };
    const auto pairFillsRows = [&](double imageHeight) {
        const double pair = component()->size().height() + captionHeight();
        return component()->size().height() == imageHeight && captionHeight() > 0 &&
               std::abs(pair / 32 - std::round(pair / 32)) < 1e-6;
    };
    ASSERT_TRUE(test::waitUntil([&] { return component() && component()->state().display() == Display::image &&
                                             pairFillsRows(54); }))
        << "image " << (component() ? component()->size().height() : -1) << ", caption " << captionHeight();
    // The caption's own height is less than a row more than its text needs.
    EXPECT_LT(captionHeight(), 2 * 32);

    // Resized through its width, the image is taller: the caption follows.
    ImageProxyBuilder::setMetadata(*editor->state().editor(), "img", QStringLiteral("width"), 300.0);
    ASSERT_TRUE(test::waitUntil([&] { return component() && component()->size().height() > 100 &&
                                             pairFillsRows(component()->size().height()); }))
        << "image " << (component() ? component()->size().height() : -1) << ", caption " << captionHeight();
}

// Under the unified rhythm each takes rows of its own: the image centred in them, the caption
// without its padding.
TEST_F(ImageBlockTest, UnderTheUnifiedRhythmAnImageIsCentredInItsOwnRows) {
    answer = test::encodedImage("PNG", 100, 50);
    EditorPaper paper;
    paper.rows = LinedBgPainter{};
    paper.rows->lineHeight = 32;
    caption = QStringLiteral("A short caption");
    rhythm = 3;
    open("att://f_centred.png", {}, paper);
    ASSERT_TRUE(test::waitUntil([&] { return component() && component()->state().display() == Display::image &&
                                             component()->contentRect().height() > 0; }));
    EXPECT_EQ(component()->size().height(), 64) << "54 px in two rows";
    EXPECT_DOUBLE_EQ(component()->contentRect().top(), 5);
    view().ensureLaidOut();
    const auto captionBox = view().documentLayout().componentRect("cap");
    ASSERT_TRUE(captionBox);
    EXPECT_NEAR(std::fmod(captionBox->height(), 32.0), 0.0, 0.01) << captionBox->height();
}

TEST_F(ImageBlockTest, ReferencesOutsideTheVaultShowTheWarningAndAreNotRead) {
    open("https://example.com/a.png");
    EXPECT_EQ(component()->state().display(), Display::unencrypted);
    QTest::qWait(50);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_GT(pixelsNear(shot(), QColor(0xF4, 0x43, 0x36)), 20) << "the red warning box is drawn";
}

TEST(ImageProxyBuilderEdits, CaptionDeleteAndLineAbove) {
    // Node edits through the editor state's pipeline, looked up by id.
    RichDocEditorState state;
    state.open().initEditorWithNodes({std::make_shared<ImageNode>("img", "att://a.png"),
                               std::make_shared<ParagraphNode>("cap", AttributedText("c"),
                                                               QVariantMap{{"qxBlockType", "image_caption"}, {"_captionFor", "img"}}),
                               std::make_shared<ParagraphNode>("p", AttributedText("x"))});
    Editor &editor = *state.editor();
    MutableDocument &doc = editor.document();
    EXPECT_EQ(ImageProxyBuilder::captionIdAfter(doc, "img"), QStringLiteral("cap"));
    EXPECT_FALSE(ImageProxyBuilder::captionIdAfter(doc, "cap"));
    ImageProxyBuilder::setMetadata(editor, "img", "align", "center");
    EXPECT_EQ(doc.getNodeById("img")->getMetadataValue("align").toString(), QStringLiteral("center"));
    ImageProxyBuilder::insertLineAbove(editor, "p", "never");
    EXPECT_FALSE(doc.getNodeById("never")) << "only above a leading image";
    ImageProxyBuilder::insertLineAbove(editor, "img", "top");
    EXPECT_EQ(doc.getNodeIndexById("top"), 0);
    ImageProxyBuilder::deleteImage(editor, "img");
    EXPECT_FALSE(doc.getNodeById("img"));
    EXPECT_FALSE(doc.getNodeById("cap")) << "the caption goes with its image";
    EXPECT_TRUE(doc.getNodeById("p"));
}

// A file that is no picture shows as a chip; a tap on it asks the host to open it once (a
// double tap too), while a tap on a picture only selects the block.
TEST_F(ImageBlockTest, ATapOnTheChipOfAFileThatIsNoPictureOpensIt) {
    answer = QByteArray("%PDF-1.4 not a picture");
    open("att://m_report.pdf");
    ASSERT_TRUE(test::waitUntil([&] { return component() && component()->state().display() == Display::notDrawable; }));
    QTest::qWait(20);
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, contentPoint(0.5, 0.5));
    ASSERT_EQ(opened, QStringList{QStringLiteral("att://m_report.pdf m_report.pdf")});
    const auto selection = editor->state().composer()->selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->extent().nodeId(), QStringLiteral("img")) << "the tap also selects the block";
    // Well after the first tap, a double tap as the system delivers it (press, release,
    // press, double click, release) opens the file once more, not twice.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPoint at = contentPoint(0.4, 0.5);
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(view().viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view().viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_EQ(opened.size(), 2) << opened.join(QStringLiteral(" | ")).toStdString();
    // Beside the chip, nothing opens.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, contentPoint(0.5, -1.5));
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(ImageBlockTest, ATapOnAPictureOpensNothing) {
    answer = test::encodedImage("PNG", 200, 100);
    open("att://m_pic.png");
    ASSERT_TRUE(test::waitUntil([&] { return component() && component()->state().display() == Display::image; }));
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, contentPoint(0.5, 0.5));
    QTest::mousePress(view().viewport(), Qt::LeftButton, {}, contentPoint(0.5, 0.5));
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, {}, contentPoint(0.5, 0.5));
    QTest::mouseRelease(view().viewport(), Qt::LeftButton, {}, contentPoint(0.5, 0.5));
    QApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty()) << opened.join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace zd
