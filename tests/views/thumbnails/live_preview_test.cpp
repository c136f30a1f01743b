#include "views/thumbnails/note_thumbnail_service.h"

#include "fake_thumbnail_sources.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

using test::FakeThumbnailPainter;
using test::FakeThumbnailSources;
using test::thumbTestDocument;
using test::thumbTestImageBlock;
using test::thumbTestNote;
using test::thumbTestPng;
using test::wait;

class LivePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        sources = std::make_shared<FakeThumbnailSources>();
        painter = std::make_shared<FakeThumbnailPainter>();
        service = std::make_unique<NoteThumbnailService>(sources, painter);
    }
    std::optional<LivePreviewBundle> load(const QString &id, const Json &doc) {
        sources->documents.insert(id, doc);
        return wait(service->loadLivePreview(thumbTestNote(id, QStringLiteral("Live"), 5)));
    }
    std::shared_ptr<FakeThumbnailSources> sources;
    std::shared_ptr<FakeThumbnailPainter> painter;
    std::unique_ptr<NoteThumbnailService> service;
};

TEST_F(LivePreviewTest, LoadsAllImagesOfTheFirst200Blocks) {
    Json blocks = Json::object();
    for (int i = 0; i < 120; ++i) {
        const std::string rid = "img" + std::to_string(i);
        blocks["b" + std::to_string(i)] = thumbTestImageBlock(rid);
        sources->resources.insert(QString::fromStdString(rid), thumbTestPng(3, 3));
    }
    const auto bundle = load(QStringLiteral("n1"), thumbTestDocument(blocks));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->inputs.images.size(), 120);
    EXPECT_EQ(bundle->inputs.title, QStringLiteral("Live"));
    EXPECT_TRUE(painter->requests.isEmpty());
    EXPECT_FALSE(service->hasMemEntry(QStringLiteral("n1")));
    EXPECT_TRUE(sources->blobs.isEmpty());
}

TEST_F(LivePreviewTest, PendingDiagramsTurnUpgradableOnceRendered) {
    const Json doc = thumbTestDocument(Json{{"d1", {{"type", "diagram"}, {"content", {{"text", "graph A"}}}}},
                                            {"d2", {{"type", "diagram"},
                                                    {"attrs", {{"language", "plantuml"}}},
                                                    {"content", {{"text", "@startuml"}}}}}});
    sources->diagramPngs.insert(QStringLiteral("@startuml"), thumbTestPng(4, 4));
    const auto bundle = load(QStringLiteral("n1"), doc);
    ASSERT_TRUE(bundle);
    ASSERT_EQ(bundle->pendingDiagrams.size(), 1);
    EXPECT_EQ(bundle->pendingDiagrams[0], (DiagramRef{"d1", "graph A", "mermaid"}));
    EXPECT_EQ(bundle->inputs.diagramImages.value(QStringLiteral("d2")).size(), QSize(4, 4));
    EXPECT_FALSE(bundle->hasUpgradableDiagrams());
    sources->diagramPngs.insert(QStringLiteral("graph A"), thumbTestPng(4, 4));
    EXPECT_TRUE(bundle->hasUpgradableDiagrams());
    // A bundle whose diagrams all had renders never asks for a reload.
    const auto full = load(QStringLiteral("n2"), doc);
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->pendingDiagrams.isEmpty());
    EXPECT_FALSE(full->hasUpgradableDiagrams());
}

TEST_F(LivePreviewTest, DecorationsFollowTheStyleAndLockedPagesAreNotSpecial) {
    const Json deco = {{"id", "d"}, {"kind", "sticker"}, {"resource_id", "r"},
                       {"anchor", {{"rel", "free"}}}, {"transform", Json::object()}};
    Json meta = {{"decorations", Json::array({deco})},
                 {"page_ink_layout_width", 760},
                 {"page_layout_typeset", {{"font_size", 18}, {"line_height", 1.6}}},
                 {"style_override", {{"font_size", 21}}}};
    const auto shown = load(QStringLiteral("n1"), thumbTestDocument(Json{{"p", {{"type", "paragraph"}}}}, meta));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->decorations.size(), 1);
    EXPECT_DOUBLE_EQ(shown->fontSize, 21);
    EXPECT_FALSE(shown->inputs.lockedTypeset.has_value());
    meta["style_override"]["show_decorations"] = false;
    const auto hidden = load(QStringLiteral("n2"), thumbTestDocument(Json{{"p", {{"type", "paragraph"}}}}, meta));
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->decorations.isEmpty());
}

TEST_F(LivePreviewTest, NoneForMissingOrUnusableDocumentsAndErrorsRaise) {
    EXPECT_FALSE(wait(service->loadLivePreview(thumbTestNote(QStringLiteral("missing"), "T", 1))).has_value());
    EXPECT_FALSE(load(QStringLiteral("n1"), Json{{"doc", {{"root", Json::array()}}}}).has_value());
    EXPECT_THROW(load(QStringLiteral("n2"), thumbTestDocument(Json::object(), {{"title_align", 3}})), FormatError);
    sources->failingDocuments << QStringLiteral("n3");
    EXPECT_THROW(wait(service->loadLivePreview(thumbTestNote(QStringLiteral("n3"), "T", 1))), std::runtime_error);
}

TEST_F(LivePreviewTest, PageInkComesWithItsAnchors) {
    InkStroke stroke;
    stroke.id = 9;
    stroke.points = {InkPoint{1, 2}};
    sources->ink.insert(QStringLiteral("pi"), InkLoadResultLoaded{{stroke}, {}});
    sources->ink.insert(QStringLiteral("canvas"), InkLoadResultLoaded{{stroke, stroke}, {}});
    const Json doc = thumbTestDocument(Json{{"c", {{"type", "ink_canvas"}, {"attrs", {{"stroke_blob_id", "canvas"}}}}},
                                            {"c2", {{"type", "ink_canvas"}, {"attrs", {{"stroke_blob_id", "gone"}}}}}},
                                       {{"page_ink_blob_id", "pi"},
                                        {"page_ink_anchors", Json::array({{{"id", 9}, {"block", "c"}, {"dy", 4}}})}});
    const auto bundle = load(QStringLiteral("n1"), doc);
    ASSERT_TRUE(bundle);
    ASSERT_TRUE(bundle->pageInk.has_value());
    EXPECT_EQ(bundle->pageInk->strokes.size(), 1);
    EXPECT_EQ(bundle->pageInk->pageInkAnchors.value(9), (PageInkAnchor{QStringLiteral("c"), 4}));
    EXPECT_EQ(bundle->inputs.inkData.size(), 1);
    EXPECT_TRUE(bundle->inputs.inkData.contains(QStringLiteral("c")));
    EXPECT_TRUE(test::thumbTestLogHas(QStringLiteral("[Thumb] ink_canvas load failed blockId=c2")));
}

} // namespace
} // namespace zd
