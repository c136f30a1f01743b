/*
 * Renders canvas blocks to PNG through CanvasPreRenderer and inspects the resources that land in
 * the export document. Each test builds blocks from JSON, copies the document into a list and
 * waits on preRenderAll, which changes that list in place, so the checks read docs[0] and not the
 * local doc. Recorder supplies the export context, answers resource loads and logs them. Two tests
 * decode the PNG to look at its pixels or size, while the colour test compares the encoded bytes
 * as they are.
 */
#include "views/export/canvas_pre_renderer.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QImage>

using namespace zd;

namespace {

// QBuffer writes straight into bytes, so the array holds the complete PNG once save returns. Pure
// red is a colour that redPixels can pick out again after the picture has been scaled into a
// canvas.
QByteArray redPng() {
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

ExportBlock canvasBlock(const QString &id, const char *canvasJson) {
    ExportBlock b;
    b.id = id;
    b.type = ExportBlockType::canvas;
    b.attrs->operator[]("canvasData") = Json::parse(canvasJson);
    return b;
}

// Two text nodes joined by an edge, with no image node, for tests where no resource has to be
// loaded.
const char *kTextCanvas = R"({"nodes":[{"id":"a","type":"text","text":"Hello","x":0,"y":0,"width":240,"height":120},
                                      {"id":"b","type":"text","text":"World","x":400,"y":200,"width":240,"height":120}],
                             "edges":[{"id":"e","from_node":"a","to_node":"b"}]})";

// The context's loader keeps a pointer to this Recorder, so the Recorder must outlive every
// context made from it and every task still using one.
struct Recorder {
    QList<QPair<QString, QString>> calls;
    ExportContext context(ExportOptions options = {}) {
        ExportContext::Inputs in;
        in.noteIds = {"n1"};
        in.format = ExportFormat::html;
        in.options = std::move(options);
        // The coroutine reads this through the lambda object, so the context that owns the lambda
        // has to live until the task ends. The tests pass rec.context() as a temporary, which
        // lasts to the end of the full statement, wait included.
        in.resolveResource = [this](QString note, QString id) -> QCoro::Task<std::optional<QByteArray>> {
            calls.append({note, id});
            if (id == QLatin1String("pic.png"))
                co_return redPng();
            co_return std::nullopt;
        };
        return ExportContext(std::move(in));
    }
};

// Looks at every fourth pixel in both directions, so the result counts samples and not pixels: one
// sample represents 16 pixels, and a 4800 by 3000 image has 1200 * 750 = 900000 samples.
int redPixels(const QImage &image) {
    int n = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            // The comparison adds 0 or 1. The limits accept slightly blended reds as well as pure
            // red.
            n += c.alpha() > 200 && c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    return n;
}

} // namespace

TEST(CanvasPreRenderer, EveryCanvasWithNodesBecomesAPictureResource) {
    Recorder rec;
    ExportDocument doc;
    doc.noteId = QStringLiteral("n1");
    doc.blocks = {canvasBlock("c1", kTextCanvas), canvasBlock("c2", kTextCanvas), canvasBlock("empty", R"({"nodes":[]})"),
                  canvasBlock("bad", R"({"nodes":5})")};
    ExportBlock para;
    para.id = QStringLiteral("p");
    doc.blocks.append(para);
    QList<ExportDocument> docs{doc};
    test::wait(CanvasPreRenderer::preRenderAll(docs, rec.context()), std::chrono::seconds(60));

    const ExportDocument &out = docs[0];
    // Resource ids join "canvas", the note id and the block id, so two blocks with identical
    // content still get separate pictures.
    EXPECT_EQ(out.resources.keys(), (QStringList{"canvas_n1_c1", "canvas_n1_c2"}));
    for (const QString &id : out.resources.keys()) {
        const ResolvedResource &r = *out.resources.find(id);
        EXPECT_EQ(r.mime, QStringLiteral("image/png"));
        // The declared size is the layout size, and the PNG holds three pixels per unit: 1600 * 3
        // = 4800 and 1000 * 3 = 3000. Changing one pair without the other alters the sharpness or
        // the placed size.
        EXPECT_EQ(r.width, 1600);
        EXPECT_EQ(r.height, 1000);
        EXPECT_EQ(r.suggestedFileName, id + ".png");
        QImage image;
        ASSERT_TRUE(image.loadFromData(r.bytes, "PNG"));
        EXPECT_EQ(image.size(), QSize(4800, 3000));
    }
    EXPECT_EQ(out.blocks[0].resourceId(), QStringLiteral("canvas_n1_c1"));
    EXPECT_EQ(out.blocks[0].mimeType(), QStringLiteral("image/png"));
    EXPECT_EQ(out.blocks[0].imageAlign(), QStringLiteral("center"));
    EXPECT_FALSE(out.blocks[2].resourceId()); // no nodes
    EXPECT_FALSE(out.blocks[3].resourceId()); // unreadable
    // A canvas that can't be read keeps its data and simply gains no picture.
    EXPECT_TRUE(out.blocks[3].attrs->contains("canvasData"));
}

TEST(CanvasPreRenderer, HostileBlockIdsGivePlainFileNames) {
    Recorder rec;
    ExportDocument doc;
    doc.noteId = QStringLiteral("n1");
    doc.blocks = {canvasBlock("a/../../b", kTextCanvas), canvasBlock("c\\d", kTextCanvas)};
    QList<ExportDocument> docs{doc};
    test::wait(CanvasPreRenderer::preRenderAll(docs, rec.context()), std::chrono::seconds(60));
    ASSERT_EQ(docs[0].resources.size(), 2);
    // Only the suggested file name is cleaned. The resource key keeps the raw block id, because
    // the block refers to its picture by that key. Slashes and backslashes become underscores and
    // dots stay, so "a/../../b" ends as "a_.._.._b", a single path segment.
    EXPECT_EQ(docs[0].resources.find("canvas_n1_a/../../b")->suggestedFileName, QStringLiteral("canvas_n1_a_.._.._b.png"));
    EXPECT_EQ(docs[0].resources.find("canvas_n1_c\\d")->suggestedFileName, QStringLiteral("canvas_n1_c_d.png"));
}

TEST(CanvasPreRenderer, PicturesAreLoadedForTheNoteAndDrawn) {
    Recorder rec;
    ExportDocument doc;
    doc.noteId = QStringLiteral("n1");
    // One picture that loads, one for which the Recorder returns nothing, and one image node whose
    // mime type is not an image. The canvas must still be produced with the last two present.
    doc.blocks = {canvasBlock("c", R"({"nodes":[{"id":"i","type":"image","resource_id":"pic.png","mime":"image/png",
                                                  "x":0,"y":0,"width":400,"height":300},
                                                 {"id":"m","type":"image","resource_id":"missing.png","x":500,"y":0},
                                                 {"id":"f","type":"image","resource_id":"doc.pdf","mime":"application/pdf","x":900,"y":0}]})")};
    QList<ExportDocument> docs{doc};
    test::wait(CanvasPreRenderer::preRenderAll(docs, rec.context()), std::chrono::seconds(60));
    ASSERT_TRUE(docs[0].resources.contains("canvas_n1_c"));
    EXPECT_TRUE(rec.calls.contains(qMakePair(QStringLiteral("n1"), QStringLiteral("pic.png"))));
    EXPECT_TRUE(rec.calls.contains(qMakePair(QStringLiteral("n1"), QStringLiteral("missing.png"))));
    QImage image;
    ASSERT_TRUE(image.loadFromData(docs[0].resources.find("canvas_n1_c")->bytes, "PNG"));
    // 5000 samples are about 80000 pixels of red, far more than thin outlines or text would give.
    EXPECT_GT(redPixels(image), 5000) << "the picture is drawn, not its placeholder";
}

TEST(CanvasPreRenderer, StandardColoursIgnoreTheEditorsPaper) {
    ExportOptions editorLook;
    editorLook.paperColorHex = QStringLiteral("#202124");
    editorLook.editorFontSize = 22;
    ExportOptions::Changes asEditor;
    asEditor.colorMode = ExportColorMode::asEditor;

    // Each call uses a fresh Recorder and document, so the returned bytes depend on the options
    // alone.
    auto render = [](const ExportOptions &options) {
        Recorder rec;
        ExportDocument doc;
        doc.noteId = QStringLiteral("n");
        doc.blocks = {canvasBlock("c", kTextCanvas)};
        QList<ExportDocument> docs{doc};
        test::wait(CanvasPreRenderer::preRenderAll(docs, rec.context(options)), std::chrono::seconds(60));
        return docs[0].resources.find("canvas_n_c")->bytes;
    };
    auto noLoader = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    // The reference is drawn directly on white, without going through a document or export
    // options. Its loader takes just the resource id, as no note is involved.
    const auto white = test::wait(CanvasPreRenderer::renderCanvasPng(Json::parse(kTextCanvas), "#FFFFFF", noLoader),
                                  std::chrono::seconds(60));
    ASSERT_TRUE(white);
    // The dark paper and font size in editorLook must have no effect until colorMode is asEditor.
    // The second comparison proves that the paper does matter then, so the first can't pass merely
    // because the options are ignored.
    EXPECT_EQ(render(editorLook), *white);
    EXPECT_NE(render(editorLook.copyWith(asEditor)), *white);
}
