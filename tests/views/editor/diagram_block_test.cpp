// The diagram block's builder and surface over a render service whose back ends are scripted
// here: what the view model reads from the node, what the surface shows and offers, that a
// theme change renders once more, and how the picture is saved.
#include "views/editor/diagram_block_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/block_clean_menu.h"

#include "core/editor/rich_doc_editor_state.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include "core/diagram/diagram_backend_support.h"
#include "core/diagram/diagram_render_service.h"

#include "folivane/model/mutable_document.h"
#include "folivane/model/document_node.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace zd;
using namespace folivane;
using namespace std::chrono_literals;

namespace {

// Encodes a white PNG with one black square covering pixels 10 to 29 on both axes, so that a test
// can tell from a single canvas pixel whether the picture was painted and at which scale.
QByteArray pngOf(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The painter is a temporary and ends with this statement, so painting is over before save()
    // reads the image.
    QPainter(&image).fillRect(10, 10, 20, 20, Qt::black);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// A back end that answers without drawing any diagram. It counts its renders and notes the theme
// of each one, which lets a test tell a fresh render from a cached answer.
class PictureBackend final : public DiagramRenderBackend {
public:
    QString name() const override { return QStringLiteral("webview"); }
    QCoro::Task<bool> isAvailable() override { co_return available; }
    QCoro::Task<DiagramRenderResult> render(QString, std::optional<DiagramRenderOptions> options) override {
        ++renders;
        // The options must be present, since they are dereferenced unchecked; a "?" in the list
        // would mean that they carried no theme.
        themes << options->text("theme").value_or("?");
        DiagramRenderResult r;
        r.backend = name();
        // The PNG has 400 by 200 pixels for a logical size of 200 by 100 at scale 2, so a surface
        // that took pixels for logical units would lay out twice too large.
        r.pngBytes = pngOf(400, 200);
        r.width = 200;
        r.height = 100;
        r.scale = 2;
        co_return r;
    }
    bool available = true;
    int renders = 0;
    QStringList themes;
};

// Holds the service and records what the callbacks report. The callbacks capture this fixture and
// the builder gets a bare pointer to the service, so builders and surfaces have to go before the
// fixture does; the tests declare them after it.
struct Fixture {
    PictureBackend *backend = nullptr;
    std::unique_ptr<DiagramRenderService> service;
    QStringList toasts;
    std::vector<std::tuple<QString, QString, std::optional<QVariant>>> writes;
    Fixture() {
        std::vector<std::unique_ptr<DiagramRenderBackend>> chain;
        auto b = std::make_unique<PictureBackend>();
        // The bare pointer is taken before the move. The back end stays at the same address, owned
        // by the chain and then by the service, so the pointer is good for as long as the service
        // lives.
        backend = b.get();
        chain.push_back(std::move(b));
        // The placeholder stands last, to answer when the picture back end reports that it is not
        // available.
        chain.push_back(std::make_unique<PlaceholderBackend>());
        service = std::make_unique<DiagramRenderService>(std::move(chain));
    }
    DiagramComponentBuilder builder() {
        DiagramStyle style;
        style.paperColorHex = "#ffffff";
        style.inkColorHex = "#1a1a1a";
        DiagramCallbacks callbacks;
        callbacks.showToast = [this](const QString &m) { toasts << m; };
        callbacks.onMetadataChanged = [this](const QString &id, const QString &key, const std::optional<QVariant> &v) {
            writes.emplace_back(id, key, v);
        };
        return DiagramComponentBuilder(style, callbacks, service.get());
    }
};

// Builds a mermaid diagram node. The extra entries go in after the defaults, so an entry with the
// same key replaces the default.
std::shared_ptr<ParagraphNode> diagram(const QString &id, const QString &code, QVariantMap extra = {}) {
    QVariantMap meta{{"blockType", "diagram"}, {"qxBlockType", "diagram"}, {"diagramLanguage", "mermaid"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        meta.insert(it.key(), it.value());
    return std::make_shared<ParagraphNode>(id, AttributedText(code), meta);
}

// Takes a node through both builder steps, view model and then component. It gives null when the
// builder declines the node, so callers can assert on the result. The document lasts only for this
// call, while the surface is used after it.
std::unique_ptr<DiagramSurface> surfaceFor(DiagramComponentBuilder &builder, const std::shared_ptr<ParagraphNode> &node) {
    MutableDocument doc({node});
    const auto model = builder.createViewModel(doc, node);
    if (!model)
        return nullptr;
    auto component = builder.createComponent({QStringLiteral("diagram_") + node->id(), {}}, model);
    return std::unique_ptr<DiagramSurface>(dynamic_cast<DiagramSurface *>(component.release()));
}

} // namespace

TEST(DiagramBlock, TheViewModelReadsTheNodesMetadata) {
    Fixture f;
    auto b = f.builder();
    const auto node = diagram("d", "graph TD",
                              {{"diagramOptions", QVariantMap{{"theme", "custom"}, {"accentColor", "#ff0000"}, {"layoutPadding", 14.9}}},
                               {"diagramWidth", 312.7},
                               {"diagramRenderWidth", 900.9},
                               {"diagramAlign", "right"}});
    MutableDocument doc({node});
    const auto model = std::dynamic_pointer_cast<DiagramBlockViewModel>(b.createViewModel(doc, node));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->theme.value_or(""), "custom");
    EXPECT_EQ(model->accentColor.value_or(""), "#ff0000");
    ASSERT_EQ(model->layout.size(), 1u);
    // 14.9 is cut to 14, not rounded to 15.
    EXPECT_EQ(model->layout[0].second, 14);
    // The display width keeps its fraction, while the render width below is cut from 900.9 to a
    // whole 900.
    EXPECT_EQ(model->displayWidth.value_or(0), 312.7);
    EXPECT_EQ(model->renderWidth.value_or(0), 900);
    EXPECT_EQ(model->align, "right");
    EXPECT_TRUE(b.nodeIds().contains("d"));
    // A block that stops being a diagram is an ordinary paragraph again.
    const auto plain = std::make_shared<ParagraphNode>("d", AttributedText("graph TD"));
    EXPECT_FALSE(b.createViewModel(doc, plain));
    // The id set is state that the builder keeps between calls, so declining the node must also
    // take out the id that the earlier call put in.
    EXPECT_FALSE(b.nodeIds().contains("d"));
}

TEST(DiagramBlock, ShowsTheRenderedPictureAndRendersOnceMorePerThemeChange) {
    Fixture f;
    auto b = f.builder();
    auto surface = surfaceFor(b, diagram("d", "graph TD\n    A --> B"));
    ASSERT_TRUE(surface);
    // The render finishes asynchronously. Laying out before the result is there would not measure
    // the picture.
    ASSERT_TRUE(zd::test::waitUntil([&] { return surface->lastGoodResult().has_value(); }));
    const QSizeF size = surface->layout(600);
    EXPECT_EQ(surface->pictureRect().size(), QSizeF(200, 100)); // PNG pixels over the scale
    // The block is taller than its picture, so there is more to its height than the 100 px drawn.
    EXPECT_GT(size.height(), 100);
    EXPECT_TRUE(surface->noticeText().isEmpty());
    QImage canvas(600, int(size.height()), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner scope ends the painter before the canvas pixels are read.
        QPainter p(&canvas);
        surface->paint(p, QPointF(0, 0));
    }
    const QRectF box = surface->pictureRect();
    // Ten logical pixels into the picture is PNG pixel 20 at scale 2, which lies inside the black
    // square from 10 to 29.
    EXPECT_EQ(QColor(canvas.pixel(int(box.left() + 10), int(box.top() + 10))), QColor(Qt::black));
    // Built again (reopened) with the same setup: from the cache, no new render.
    auto again = surfaceFor(b, diagram("d", "graph TD\n    A --> B"));
    ASSERT_TRUE(zd::test::waitUntil([&] { return again->lastResult().has_value(); }));
    EXPECT_TRUE(again->lastResult()->fromCache);
    EXPECT_EQ(f.backend->renders, 1);
    // Another theme: one render more, then cached.
    auto pastel = surfaceFor(b, diagram("d", "graph TD\n    A --> B", {{"diagramOptions", QVariantMap{{"theme", "pastel"}}}}));
    ASSERT_TRUE(zd::test::waitUntil([&] { return pastel->lastResult().has_value(); }));
    auto pastelAgain = surfaceFor(b, diagram("d", "graph TD\n    A --> B", {{"diagramOptions", QVariantMap{{"theme", "pastel"}}}}));
    ASSERT_TRUE(zd::test::waitUntil([&] { return pastelAgain->lastResult().has_value(); }));
    EXPECT_EQ(f.backend->renders, 2);
    // Four surfaces led to two renders. The first went out as "modern" although its node names no
    // theme, so that is the default.
    EXPECT_EQ(f.backend->themes, (QStringList{"modern", "pastel"}));
}

TEST(DiagramBlock, WithoutARendererTheCodeShowsWithTheNotice) {
    Fixture f;
    // Set before the surface exists, because building the surface is what starts the render.
    f.backend->available = false;
    auto b = f.builder();
    auto surface = surfaceFor(b, diagram("d", "graph TD\n    A --> B"));
    // Waits for any result instead of a good one, since no picture is to come here.
    ASSERT_TRUE(zd::test::waitUntil([&] { return surface->lastResult().has_value(); }));
    surface->layout(600);
    EXPECT_TRUE(surface->noticeText().contains("A --> B"));
    EXPECT_TRUE(surface->noticeText().contains(PlaceholderBackend::kNotice)) << surface->noticeText().toStdString();
    QStringList ids;
    for (const auto &item : surface->blockMenuItems())
        ids << item.id;
    // With no picture there is nothing to copy, save or bring back to its size, but the code can
    // still be copied.
    EXPECT_FALSE(ids.contains("copy_image"));
    EXPECT_FALSE(ids.contains("save_as"));
    EXPECT_FALSE(ids.contains("reset_size"));
    EXPECT_TRUE(ids.contains("copy_code"));
    surface->runMenuEntry("align_left");
    // The surface does not touch the node itself: choosing an alignment sends exactly one metadata
    // write through the callback.
    ASSERT_EQ(f.writes.size(), 1u);
    EXPECT_EQ(std::get<1>(f.writes[0]), "diagramAlign");
    EXPECT_EQ(std::get<2>(f.writes[0])->toString(), "left");
}

TEST(DiagramBlock, PngBytesAreNeverSavedUnderAnSvgNameAndAFailedWriteIsTold) {
    Fixture f;
    auto b = f.builder();
    auto surface = surfaceFor(b, diagram("d", "graph TD"));
    ASSERT_TRUE(zd::test::waitUntil([&] { return surface->lastGoodResult().has_value(); }));
    QTemporaryDir dir;
    // The upper-case suffix checks that SVG is recognised whatever its case. The suffix is
    // replaced and not added to, so picture.SVG becomes picture.png.
    const auto written = surface->saveImageTo(dir.filePath("picture.SVG"));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, dir.filePath("picture.png"));
    QFile file(*written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The hex escape ends at P, which is no hex digit, so four bytes are compared: 0x89, P, N and
    // G.
    EXPECT_TRUE(file.readAll().startsWith("\x89PNG"));
    EXPECT_FALSE(QFile::exists(dir.filePath("picture.SVG")));
    EXPECT_EQ(f.toasts.last(), "Saved to: " + *written);
    // A missing folder is not created. The call returns nothing and the reason goes into a toast.
    EXPECT_FALSE(surface->saveImageTo(dir.filePath("missing/folder/x.png")).has_value());
    EXPECT_TRUE(f.toasts.last().startsWith("Could not save the diagram: ")) << f.toasts.last().toStdString();
}

TEST(DiagramBlock, DiagramTypeFromTheFirstMeaningfulLine) {
    // Pairs of code and expected type, where an empty type means that none was found. "graphTD"
    // shows that the keyword must stand as a word of its own. Leading spaces and %% lines are
    // skipped, but a leading --- block is not, so the graph after it goes undetected.
    const std::pair<const char *, const char *> cases[] = {
        {"graph TD", "flowchart"},
        {"graphTD", ""},
        {"  %% note\n  sequenceDiagram\n A->>B: hi", "sequence"},
        {"---\ntitle: x\n---\ngraph TD", ""},
        {"C4Context", "c4"},
        {"block-beta", "block"},
    };
    for (const auto &[code, type] : cases)
        EXPECT_EQ(DiagramSurface::detectDiagramType(code).value_or(""), type) << code;
}

TEST(DiagramBlockInTheEditor, MenuEntriesReachTheStoredNote) {
    // Declared before the editor because the draft callback appends to it by reference.
    QStringList drafts;
    RichDocEditorParams params;
    {
        // A separate editor state turns the nodes into draft JSON, so the editor under test loads
        // them as a stored draft and not as ready-made nodes.
        RichDocEditorState writer;
        writer.open().initEditorWithNodes({diagram("dia", "graph TD\n    A --> B"),
                                    std::make_shared<ParagraphNode>("p", AttributedText("after"))});
        params.draftJson = writer.history().captureDraftJsonForSnapshot();
    }
    params.fontColor = "#1a1a1a";
    params.paperColorHex = "#FFFFFF";
    params.onDraftChanged = [&](const DraftPayload &p) { drafts << p.text; };
    RichDocEditor editor(std::move(params));
    editor.resize(800, 600);
    editor.show();
    DiagramSurface *surface = nullptr;
    ASSERT_TRUE(zd::test::waitUntil(
        [&] {
            // Looked up afresh on each poll, as neither the view nor the component need exist yet.
            surface = editor.editorView()
                          ? dynamic_cast<DiagramSurface *>(editor.editorView()->documentLayout().getViewComponentByNodeId("dia"))
                          : nullptr;
            return surface && surface->lastResult().has_value();
        },
        20s));
    // A secondary click on the block opens its menu.
    const auto box = editor.editorView()->documentLayout().componentRect("dia");
    ASSERT_TRUE(box.has_value());
    // The component's box is in document coordinates, while the mouse event needs viewport ones.
    const QPoint at = editor.editorView()->documentToViewport(*box).center().toPoint();
    QTest::mouseClick(editor.editorView()->viewport(), Qt::RightButton, Qt::NoModifier, at);
    ASSERT_TRUE(zd::test::waitUntil([] { return openBlockCleanMenuPanel() != nullptr; }));
    QWidget *panel = openBlockCleanMenuPanel();
    EXPECT_TRUE(panel->findChild<QWidget *>("blockCleanMenuRow_copy_code"));
    EXPECT_FALSE(panel->findChild<QWidget *>("blockCleanMenuRow_reset_size"));
    QWidget *right = panel->findChild<QWidget *>("blockCleanMenuRow_align_right");
    ASSERT_TRUE(right);
    QTest::mouseClick(right, Qt::LeftButton, Qt::NoModifier, QPoint(40, 17));
    ASSERT_TRUE(zd::test::waitUntil(
        [&] { return editor.state().tryGetNodeById("dia")->getMetadataValue("diagramAlign").toString() == "right"; }));
    const auto stored = editor.state().tryGetNodeById("dia");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->getMetadataValue("diagramAlign").toString(), "right");
    editor.state().drafts().flushDraftNow();
    // In the draft the key is "align", not the node's "diagramAlign", so this also checks the
    // translation into the stored form.
    ASSERT_TRUE(zd::test::waitUntil(
        [&] { return !drafts.isEmpty() && drafts.last().contains("\"align\":\"right\""); }))
        << (drafts.isEmpty() ? std::string("no draft") : drafts.last().toStdString());
    // Fetched again because the metadata change may have rebuilt the component, which would leave
    // the earlier pointer dangling.
    surface = dynamic_cast<DiagramSurface *>(editor.editorView()->documentLayout().getViewComponentByNodeId("dia"));
    ASSERT_TRUE(surface);
    surface->runMenuEntry("duplicate");
    ASSERT_TRUE(zd::test::waitUntil(
        [&] {
            // Counts by metadata over the whole document, so the copy passes only if it carries
            // its diagram block type along.
            int diagrams = 0;
            for (const auto &n : editor.state().tryGetDocumentOrNull()->nodes())
                diagrams += n->getMetadataValue("qxBlockType").toString() == "diagram";
            return diagrams == 2;
        }));
}
