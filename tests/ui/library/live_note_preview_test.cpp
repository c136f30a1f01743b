// The live note preview over a fake loader: drawing a long note a batch per frame, placing
// the page ink only after the last batch, reloading on a new note version but not on a new
// width, and the loading and unavailable views.
#include "models/note/note_entry.h"
#include "support/wait_until.h"
#include "core/math/math_typeset_service.h"
#include "ui/library/live_note_preview.h"
#include "views/thumbnails/thumbnail_formula_source.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPromise>
#include <QTest>

#include <chrono>

using namespace zd;

namespace {

ThumbnailRenderInputs previewInputs(int blocks) {
    ThumbnailRenderInputs in;
    in.title = QStringLiteral("Long note");
    for (int i = 0; i < blocks; ++i) {
        const std::string id = "p" + std::to_string(i);
        in.rootIds.push_back(id);
        in.blocks[id] = {{"type", "paragraph"}, {"content", {{"text", "line " + std::to_string(i)}}}};
    }
    return in;
}

PageInkExportData inkReaching(double x) {
    PageInkExportData ink;
    InkStroke stroke;
    stroke.id = 1;
    stroke.points = {InkPoint{10, 10}, InkPoint{x, 40}};
    ink.strokes << stroke;
    return ink;
}

std::shared_ptr<const LivePreviewBundle> bundleOf(int blocks, bool withInk) {
    auto b = std::make_shared<LivePreviewBundle>();
    b->inputs = previewInputs(blocks);
    if (withInk)
        b->pageInk = inkReaching(500);
    return b;
}

std::shared_ptr<NoteEntry> previewNote(qint64 updated) {
    auto meta = std::make_shared<NoteMeta>(QStringLiteral("Preview"));
    meta->updatedMs = updated;
    return std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/pv.md.enc"), meta, QString());
}

} // namespace

// 500 blocks with page ink: batches of 30, then 40 more a frame up to the 200 drawn at most,
// then one measurement that places the ink; 20 blocks without ink need no frame work.
TEST(LiveNotePreview, LongNotesDrawABatchPerFrameThenPlaceTheInk) {
    LiveNotePreviewConfig config;
    config.bundle = bundleOf(500, true);
    config.width = 280;
    LiveNotePreview preview(config);
    EXPECT_EQ(preview.drawnBlocks(), 30);
    EXPECT_FALSE(preview.overlayPlaced());
    QList<int> drawn{preview.drawnBlocks()};
    ASSERT_TRUE(test::waitUntil([&] {
        if (drawn.last() != preview.drawnBlocks())
            drawn << preview.drawnBlocks();
        return preview.overlayPlaced();
    }, std::chrono::seconds(10)));
    EXPECT_EQ(preview.drawnBlocks(), 200);
    // Five batches and one measurement, each in a frame of its own.
    EXPECT_EQ(preview.frameWorkRuns(), 6);
    EXPECT_EQ(drawn.last(), 200);
    EXPECT_NEAR(preview.overlayScale(), 252.0 / 700.0, 1e-9);
    ASSERT_EQ(preview.placedPageInk().size(), 1);
    // Scaled, then moved right by the live view's 14 px inset.
    EXPECT_NEAR(preview.placedPageInk().first().points.first().x, 10 * 252.0 / 700.0 + 14, 1e-6);

    LiveNotePreviewConfig shortConfig;
    shortConfig.bundle = bundleOf(20, false);
    LiveNotePreview shortPreview(shortConfig);
    QTest::qWait(50);
    EXPECT_EQ(shortPreview.drawnBlocks(), 20);
    EXPECT_EQ(shortPreview.frameWorkRuns(), 0);
}

TEST(LiveNotePreview, ScalesOfFontAndOverlay) {
    EXPECT_NEAR(LiveNotePreview::fontScaleFor(0.75, 16.5), 1.125, 1e-9);
    EXPECT_NEAR(LiveNotePreview::fontScaleFor(0.2, 16.5), 0.5, 1e-9);
    EXPECT_NEAR(LiveNotePreview::fontScaleFor(4, 16.5), 3.0, 1e-9);
    EXPECT_NEAR(LiveNotePreview::overlayScaleFor(280, inkReaching(500).strokes), 0.36, 1e-9);
    EXPECT_NEAR(LiveNotePreview::overlayScaleFor(280, inkReaching(900).strokes), 0.28, 1e-9);
    EXPECT_NEAR(LiveNotePreview::overlayScaleFor(280, {}), 0.36, 1e-9);
}

// A note is loaded once per version: a new width only starts the batches again, a save
// (new updated time) loads anew. A note that cannot be previewed shows the unavailable view.
TEST(LiveNotePreview, LoadsOncePerNoteVersion) {
    int loads = 0;
    bool available = true;
    const auto loader = [&](std::shared_ptr<const NoteEntry>) -> QCoro::Task<std::optional<LivePreviewBundle>> {
        ++loads;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (!available)
            co_return std::nullopt;
        LivePreviewBundle b;
        b.inputs = previewInputs(100);
        co_return b;
    };
    LiveNotePreviewConfig config;
    config.note = previewNote(1000);
    config.width = 300;
    config.unavailableBuilder = [](QWidget *parent) { return new QLabel(QStringLiteral("none"), parent); };
    LiveNotePreview preview(config, loader);
    EXPECT_EQ(preview.shown(), LiveNotePreview::Shown::Loading);
    EXPECT_EQ(preview.height(), 80) << "the spinner's area while loading";
    ASSERT_TRUE(test::waitUntil([&] { return preview.drawnBlocks() == 100; }, std::chrono::seconds(10)));
    EXPECT_EQ(loads, 1);

    config.width = 320;
    preview.setConfig(config);
    EXPECT_EQ(preview.blockBudget(), LiveNotePreview::kFirstBlocks);
    EXPECT_EQ(preview.drawnBlocks(), 30);
    EXPECT_EQ(loads, 1);

    available = false;
    config.note = previewNote(2000);
    preview.setConfig(config);
    ASSERT_TRUE(test::waitUntil([&] { return preview.shown() == LiveNotePreview::Shown::Unavailable; },
                                std::chrono::seconds(10)));
    EXPECT_EQ(loads, 2);
    ASSERT_NE(preview.findChild<QLabel *>(), nullptr);
    EXPECT_EQ(preview.findChild<QLabel *>()->text(), QStringLiteral("none"));
}

// A configured bundle is never loaded again; only an upgrade for newly rendered diagrams
// replaces it, and at most three upgrades chain from one change.
TEST(LiveNotePreview, ConfiguredBundlesReloadOnlyForDiagrams) {
    int loads = 0;
    const auto loader = [&](std::shared_ptr<const NoteEntry> note) -> QCoro::Task<std::optional<LivePreviewBundle>> {
        ++loads;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        LivePreviewBundle b;
        b.note = note;
        b.inputs = previewInputs(5);
        b.pendingDiagrams = {DiagramRef{QStringLiteral("d"), QStringLiteral("graph"), QStringLiteral("mermaid")}};
        b.anyNowCached = [](const QList<DiagramRef> &) { return true; };
        co_return b;
    };
    auto bundle = std::make_shared<LivePreviewBundle>();
    bundle->inputs = previewInputs(5);
    bundle->note = previewNote(1);
    LiveNotePreviewConfig config;
    config.bundle = bundle;
    LiveNotePreview preview(config, loader);
    QTest::qWait(30);
    EXPECT_EQ(loads, 0);
    preview.checkDiagramUpgrade();
    EXPECT_EQ(loads, 0) << "nothing pending in the configured bundle";

    bundle->pendingDiagrams = {DiagramRef{QStringLiteral("d"), QStringLiteral("graph"), QStringLiteral("mermaid")}};
    bundle->anyNowCached = [](const QList<DiagramRef> &) { return true; };
    preview.checkDiagramUpgrade();
    ASSERT_TRUE(test::waitUntil([&] { return loads == 3; }, std::chrono::seconds(10))) << loads;
    QTest::qWait(50);
    EXPECT_EQ(loads, 3);
    EXPECT_NE(preview.shownBundle(), bundle.get());
}

namespace {

// A typesetter whose answers the test gives by hand.
class HeldTypesetter : public MathTypesetService {
public:
    std::vector<std::unique_ptr<QPromise<MathTypesetResult>>> promises;
    QFuture<MathTypesetResult> typeset(const MathTypesetRequest &) override {
        promises.push_back(std::make_unique<QPromise<MathTypesetResult>>());
        promises.back()->start();
        return promises.back()->future();
    }
    std::optional<MathTypesetResult> cached(const MathTypesetRequest &) const override { return std::nullopt; }
};

int livePreviewRedPixels(QWidget &view) {
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60 ? 1 : 0;
        }
    return red;
}

} // namespace

// A formula is typeset after the first layout asked for it; the preview shows its picture as
// soon as the typesetter answers, without a new version of the note.
TEST(LiveNotePreview, AFormulaShowsOnceTheTypesetterAnswers) {
    HeldTypesetter typesetter;
    auto bundle = std::make_shared<LivePreviewBundle>();
    bundle->inputs.title = QStringLiteral("Formula");
    bundle->inputs.rootIds.push_back("m1");
    bundle->inputs.blocks["m1"] = {{"type", "math_block"}, {"content", {{"text", "x^2"}}}};
    bundle->inputs.formulas = std::make_shared<LiveThumbnailFormulas>(&typesetter, 1);
    LiveNotePreviewConfig config;
    config.bundle = bundle;
    config.width = 280;
    LiveNotePreview preview(config);
    preview.resize(280, preview.sizeHint().height());
    ASSERT_EQ(typesetter.promises.size(), 1u);
    EXPECT_EQ(livePreviewRedPixels(preview), 0);

    MathTypesetResult answer;
    answer.image = QImage(60, 20, QImage::Format_ARGB32_Premultiplied);
    answer.image.fill(Qt::red);
    answer.size = QSizeF(60, 20);
    answer.ascent = 15;
    typesetter.promises.front()->addResult(answer);
    typesetter.promises.front()->finish();
    ASSERT_TRUE(test::waitUntil([&] {
        preview.resize(280, preview.sizeHint().height());
        return livePreviewRedPixels(preview) > 200;
    }, std::chrono::seconds(10)));
    // Asked once: the answer is kept, not typeset again at the next layout.
    EXPECT_EQ(typesetter.promises.size(), 1u);
}
