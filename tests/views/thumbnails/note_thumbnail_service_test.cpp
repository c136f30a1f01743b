#include "views/thumbnails/note_thumbnail_service.h"

#include "core/diagnostics/diagnostic_log.h"
#include "fake_thumbnail_sources.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "views/thumbnails/thumbnail_generator.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace zd {
namespace {

using test::FakeThumbnailPainter;
using test::FakeThumbnailSources;
using test::thumbTestDocument;
using test::thumbTestNote;
using test::thumbTestPng;
using test::wait;

int pngWidth(const std::optional<QByteArray> &png) {
    return png ? QImage::fromData(*png, "png").width() : -1;
}


class NoteThumbnailServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        sources = std::make_shared<FakeThumbnailSources>();
        painter = std::make_shared<FakeThumbnailPainter>();
        sources->settings.sectionsEnabled = false;
        service = makeService();
    }
    std::unique_ptr<NoteThumbnailService> makeService(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
        return std::make_unique<NoteThumbnailService>(sources, painter, limit);
    }
    std::shared_ptr<NoteEntry> note(const QString &id, const QString &title = QStringLiteral("Title"), qint64 updated = 1000,
                                    Json doc = {}) {
        if (doc.is_null())
            doc = thumbTestDocument(Json{{"p", {{"type", "paragraph"}}}});
        sources->documents.insert(id, doc);
        return thumbTestNote(id, title, updated);
    }
    std::optional<QByteArray> get(const std::shared_ptr<NoteEntry> &n) { return wait(service->getThumbnail(n)); }

    std::shared_ptr<FakeThumbnailSources> sources;
    std::shared_ptr<FakeThumbnailPainter> painter;
    std::unique_ptr<NoteThumbnailService> service;
};

TEST_F(NoteThumbnailServiceTest, MemoryThenDiskServeAnUnchangedNote) {
    const auto n = note(QStringLiteral("n1"));
    const auto first = get(n);
    ASSERT_TRUE(first);
    EXPECT_EQ(QImage::fromData(*first, "png").width(), 1);
    EXPECT_TRUE(sources->blobs.contains(QStringLiteral("thumbnails/n1")));
    EXPECT_EQ(get(n), first);
    EXPECT_EQ(painter->requests.size(), 1);
    // A new process: the encrypted copy answers without a drawing.
    service = makeService();
    EXPECT_EQ(get(n), first);
    EXPECT_EQ(painter->requests.size(), 1);
    EXPECT_TRUE(service->hasMemEntry(QStringLiteral("n1")));
}

TEST_F(NoteThumbnailServiceTest, ChangedTitleTimeSectionsOrStyleDrawAgain) {
    struct Change {
        const char *what;
        std::function<void(std::shared_ptr<NoteEntry> &, FakeThumbnailSources &)> apply;
    };
    const Change changes[] = {
        {"title", [](std::shared_ptr<NoteEntry> &n, FakeThumbnailSources &) { n->meta().title = QStringLiteral("New"); }},
        {"updated", [](std::shared_ptr<NoteEntry> &n, FakeThumbnailSources &) { n->meta().updatedMs = 2000; }},
        {"sections", [](std::shared_ptr<NoteEntry> &, FakeThumbnailSources &s) { s.settings.sectionsEnabled = true; }},
        {"paper", [](std::shared_ptr<NoteEntry> &, FakeThumbnailSources &s) { s.settings.editorPaperColorHex = "#000000"; }},
        {"font size", [](std::shared_ptr<NoteEntry> &, FakeThumbnailSources &s) { s.settings.editorFontSize = 30; }},
    };
    for (const Change &c : changes) {
        SetUp();
        auto n = note(QStringLiteral("n1"));
        ASSERT_TRUE(get(n));
        c.apply(n, *sources);
        // Both caches are asked: a new service has only the disk copy, and refuses it too.
        service = makeService();
        const auto again = get(n);
        EXPECT_EQ(painter->requests.size(), 2) << c.what;
        EXPECT_EQ(pngWidth(again), 2) << c.what;
        // Both caches now hold the new picture.
        EXPECT_EQ(get(n), again) << c.what;
        service = makeService();
        EXPECT_EQ(get(n), again) << c.what;
        EXPECT_EQ(painter->requests.size(), 2) << c.what;
    }
}

TEST_F(NoteThumbnailServiceTest, LeastRecentlyUsedEntryLeavesAtEightyOne) {
    std::vector<std::shared_ptr<NoteEntry>> notes;
    for (int i = 0; i < 81; ++i)
        notes.push_back(note(QStringLiteral("n%1").arg(i)));
    for (int i = 0; i < 80; ++i)
        ASSERT_TRUE(get(notes[size_t(i)]));
    ASSERT_TRUE(get(notes[0])); // a memory hit makes n0 the most recent
    EXPECT_EQ(painter->requests.size(), 80);
    ASSERT_TRUE(get(notes[80]));
    EXPECT_TRUE(service->hasMemEntry(QStringLiteral("n0")));
    EXPECT_FALSE(service->hasMemEntry(QStringLiteral("n1")));
    EXPECT_EQ(service->memOrder().size(), 80);
    EXPECT_EQ(service->memOrder().last(), QStringLiteral("n80"));
}

TEST_F(NoteThumbnailServiceTest, AtMostTwoDrawingsRunFirstComeFirstServed) {
    painter->holdDrawings = true;
    const auto a = note(QStringLiteral("a")), b = note(QStringLiteral("b")), c = note(QStringLiteral("c"));
    std::optional<QByteArray> ra, rb, rc;
    int done = 0;
    auto run = [&](std::shared_ptr<NoteEntry> n, std::optional<QByteArray> *out) -> QCoro::Task<void> {
        *out = co_await service->getThumbnail(n);
        ++done;
    };
    auto ta = run(a, &ra), tb = run(b, &rb), tc = run(c, &rc);
    ASSERT_TRUE(test::waitUntil([&] { return painter->held.size() == 2; }));
    EXPECT_EQ(service->activeGenerations(), 2);
    EXPECT_EQ(service->waitingGenerations(), 1);
    EXPECT_EQ(painter->requests[0].noteId, QStringLiteral("a"));
    EXPECT_EQ(painter->requests[1].noteId, QStringLiteral("b"));
    painter->releaseFirst();
    ASSERT_TRUE(test::waitUntil([&] { return painter->requests.size() == 3; }));
    EXPECT_EQ(painter->requests[2].noteId, QStringLiteral("c"));
    EXPECT_EQ(painter->maxRunning, 2);
    while (!painter->held.empty())
        painter->releaseFirst();
    ASSERT_TRUE(test::waitUntil([&] { return done == 3; }));
    EXPECT_TRUE(ra && rb && rc);
    EXPECT_EQ(service->activeGenerations(), 0);
}

TEST_F(NoteThumbnailServiceTest, RequestsForOneNoteShareOneJob) {
    painter->holdDrawings = true;
    const auto n = note(QStringLiteral("n1"));
    std::optional<QByteArray> r1, r2;
    int done = 0;
    auto run = [&](std::optional<QByteArray> *out) -> QCoro::Task<void> {
        *out = co_await service->getThumbnail(n);
        ++done;
    };
    auto t1 = run(&r1), t2 = run(&r2);
    ASSERT_TRUE(test::waitUntil([&] { return painter->held.size() == 1; }));
    painter->releaseFirst();
    ASSERT_TRUE(test::waitUntil([&] { return done == 2; }));
    EXPECT_EQ(painter->requests.size(), 1);
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1, r2);
}

Json diagramDoc() {
    return thumbTestDocument(Json{{"d1", {{"type", "diagram"}, {"content", {{"text", "graph TD; A-->B"}}}}},
                                  {"d2", {{"type", "diagram"}, {"content", {{"text", "\u200b  "}}}}}});
}

TEST_F(NoteThumbnailServiceTest, DiagramCachedWhileDrawingLeadsToARedraw) {
    const auto n = note(QStringLiteral("n1"), QStringLiteral("T"), 1000, diagramDoc());
    // The render lands in the cache while the first drawing runs.
    painter->onDraw = [&](int drawing) {
        if (drawing == 1) {
            sources->revision += 1;
            sources->diagramPngs.insert(QStringLiteral("graph TD; A-->B"), thumbTestPng(5, 5));
        }
    };
    const auto png = get(n);
    ASSERT_TRUE(png);
    ASSERT_EQ(painter->requests.size(), 2);
    EXPECT_TRUE(painter->requests[0].diagramImages.isEmpty());
    EXPECT_EQ(painter->requests[1].diagramImages.value(QStringLiteral("d1")).size(), QSize(5, 5));
    EXPECT_EQ(pngWidth(png), 2);
    EXPECT_FALSE(service->hasUpgradableDiagrams(QStringLiteral("n1")));
}

TEST_F(NoteThumbnailServiceTest, RedrawsStopAfterTwo) {
    const auto n = note(QStringLiteral("n1"), QStringLiteral("T"), 1000, diagramDoc());
    // Every drawing misses the render (it is gone whenever a drawing reads the document)
    // and sees it arrive while it draws.
    sources->hideDiagramsOnRead = true;
    painter->onDraw = [&](int) {
        sources->revision += 1;
        sources->diagramPngs.insert(QStringLiteral("graph TD; A-->B"), thumbTestPng(5, 5));
    };
    const auto png = get(n);
    ASSERT_TRUE(png);
    EXPECT_EQ(painter->requests.size(), 3);
    EXPECT_EQ(pngWidth(png), 3);
}

TEST_F(NoteThumbnailServiceTest, DiskCopyWithNowRenderedDiagramIsDrawnAgain) {
    const auto n = note(QStringLiteral("n1"), QStringLiteral("T"), 1000, diagramDoc());
    ASSERT_TRUE(get(n));
    EXPECT_TRUE(QString::fromUtf8(sources->blobs.value(QStringLiteral("thumbnails/n1"))).contains("diagram_pending"));
    sources->diagramPngs.insert(QStringLiteral("graph TD; A-->B"), thumbTestPng(5, 5));
    EXPECT_TRUE(service->hasUpgradableDiagrams(QStringLiteral("n1")));
    service = makeService();
    const auto again = get(n);
    EXPECT_EQ(painter->requests.size(), 2);
    EXPECT_EQ(pngWidth(again), 2);
    EXPECT_FALSE(QString::fromUtf8(sources->blobs.value(QStringLiteral("thumbnails/n1"))).contains("diagram_pending"));
}

TEST_F(NoteThumbnailServiceTest, UnresolvablePendingDiagramsServeTheCopyUntilTheCacheChanges) {
    const auto n = note(QStringLiteral("n1"), QStringLiteral("T"), 1000, diagramDoc());
    ASSERT_TRUE(get(n));
    service = makeService();
    sources->failingDocuments << QStringLiteral("n1");
    EXPECT_EQ(pngWidth(get(n)), 1);
    EXPECT_EQ(painter->requests.size(), 1);
    EXPECT_FALSE(service->hasUpgradableDiagrams(QStringLiteral("n1")));
    sources->revision += 1;
    EXPECT_TRUE(service->hasUpgradableDiagrams(QStringLiteral("n1")));
    EXPECT_FALSE(service->hasUpgradableDiagrams(QStringLiteral("other")));
}

TEST_F(NoteThumbnailServiceTest, InvalidateDropsOnlyTheMemoryEntry) {
    const auto n = note(QStringLiteral("n1"));
    ASSERT_TRUE(get(n));
    wait(service->invalidate(QStringLiteral("n1")));
    EXPECT_FALSE(service->hasMemEntry(QStringLiteral("n1")));
    EXPECT_TRUE(sources->blobs.contains(QStringLiteral("thumbnails/n1")));
    EXPECT_EQ(pngWidth(get(n)), 1);
    EXPECT_EQ(painter->requests.size(), 1);
}

TEST_F(NoteThumbnailServiceTest, HiddenDecorationsAreNotHandedToTheDrawing) {
    const Json deco = {{"id", "d"}, {"kind", "sticker"}, {"resource_id", "r"}, {"anchor", {{"rel", "free"}, {"dx", 1}, {"dy", 2}}}, {"transform", Json::object()}};
    Json doc = thumbTestDocument(Json{{"p", {{"type", "paragraph"}}}},
                                 {{"decorations", Json::array({deco, {{"kind", 5}}, "junk"})}});
    const auto shown = note(QStringLiteral("n1"), QStringLiteral("T"), 1000, doc);
    ASSERT_TRUE(get(shown));
    ASSERT_EQ(painter->requests.size(), 1);
    EXPECT_EQ(painter->requests[0].decorations.size(), 1);
    doc["meta"]["style_override"] = {{"show_decorations", false}};
    const auto hidden = note(QStringLiteral("n2"), QStringLiteral("T"), 1000, doc);
    ASSERT_TRUE(get(hidden));
    ASSERT_EQ(painter->requests.size(), 2);
    EXPECT_TRUE(painter->requests[1].decorations.isEmpty());
}

TEST_F(NoteThumbnailServiceTest, PasswordNoteHasNoPictureAndLosesAnOldOne) {
    const auto n = note(QStringLiteral("n1"));
    ASSERT_TRUE(get(n));
    n->meta().hasNp = true;
    EXPECT_FALSE(get(n).has_value());
    EXPECT_FALSE(service->hasMemEntry(QStringLiteral("n1")));
    EXPECT_FALSE(sources->blobs.contains(QStringLiteral("thumbnails/n1")));
    EXPECT_EQ(painter->requests.size(), 1);
    EXPECT_FALSE(wait(service->loadLivePreview(n)).has_value());
}

TEST_F(NoteThumbnailServiceTest, DrawingOverTheLimitGivesNoneAndFreesItsSlot) {
    for (const bool blocking : {false, true}) {
        SetUp();
        service = makeService(std::chrono::milliseconds(150));
        if (blocking)
            painter->blockMs = 300;
        else
            painter->holdDrawings = true;
        const auto slow = note(QStringLiteral("slow"));
        EXPECT_FALSE(get(slow).has_value()) << blocking;
        EXPECT_EQ(service->activeGenerations(), 0) << blocking;
        EXPECT_FALSE(service->hasMemEntry(QStringLiteral("slow")));
        EXPECT_FALSE(sources->blobs.contains(QStringLiteral("thumbnails/slow")));
        EXPECT_TRUE(test::thumbTestLogHas(QStringLiteral("[Thumb] drawing of slow gave up")));
        painter->holdDrawings = false;
        painter->blockMs = 0;
        while (!painter->held.empty())
            painter->releaseFirst();
        EXPECT_TRUE(get(note(QStringLiteral("fast"))).has_value());
    }
}

TEST_F(NoteThumbnailServiceTest, StoreErrorsAreRaisedAfterTheJobIsCleanedUp) {
    const auto n = note(QStringLiteral("n1"));
    sources->failingDocuments << QStringLiteral("n1");
    EXPECT_THROW(get(n), std::runtime_error);
    EXPECT_EQ(service->activeGenerations(), 0);
    sources->failingDocuments.clear();
    EXPECT_TRUE(get(n).has_value());
}

TEST_F(NoteThumbnailServiceTest, ADrawingThatRaisesFreesItsSlotAndInFlightRecord) {
    painter->throwDrawings = true;
    const auto n = note(QStringLiteral("n1"));
    EXPECT_THROW(get(n), std::runtime_error);
    EXPECT_EQ(service->activeGenerations(), 0);
    painter->throwDrawings = false;
    EXPECT_TRUE(get(n).has_value());
    EXPECT_EQ(painter->requests.size(), 2);
}

TEST_F(NoteThumbnailServiceTest, FailedDrawingsAndMissingDocumentsGiveNone) {
    const auto n = note(QStringLiteral("n1"));
    ASSERT_TRUE(get(n));
    n->meta().updatedMs = 5000;
    painter->failDrawings = true;
    EXPECT_FALSE(get(n).has_value());
    EXPECT_FALSE(service->hasMemEntry(QStringLiteral("n1")));
    EXPECT_TRUE(test::thumbTestLogHas(QStringLiteral("[Thumb] generate_failed id=n1")));
    painter->failDrawings = false;
    sources->documents.remove(QStringLiteral("n1"));
    EXPECT_FALSE(get(n).has_value());
}

TEST_F(NoteThumbnailServiceTest, DiskWriteFailureStillGivesThePicture) {
    sources->writesFail = true;
    const auto n = note(QStringLiteral("n1"));
    EXPECT_TRUE(get(n).has_value());
    EXPECT_TRUE(service->hasMemEntry(QStringLiteral("n1")));
    EXPECT_TRUE(test::thumbTestLogHas(QStringLiteral("[Thumb] disk_write_failed n1")));
}

TEST_F(NoteThumbnailServiceTest, UnreadableSettingsDrawInTheDefaultStyle) {
    sources->settingsFail = true;
    const auto n = note(QStringLiteral("n1"));
    ASSERT_TRUE(get(n));
    ASSERT_EQ(painter->requests.size(), 1);
    EXPECT_EQ(painter->requests[0].style, EffectiveStyle{});
    EXPECT_FALSE(painter->requests[0].sectionsEnabled);
}

TEST_F(NoteThumbnailServiceTest, SettingsAreReadAtMostOnceInThreeSeconds) {
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(get(note(QStringLiteral("n%1").arg(i))));
    EXPECT_EQ(sources->settingsLoads, 1);
}

TEST_F(NoteThumbnailServiceTest, CardStyleLayersSettingsKindAndNote) {
    sources->settings.editorPaperColorHex = QStringLiteral("#111111");
    sources->settings.editorFontColorHex = QStringLiteral("#222222");
    sources->settings.kindThemes.insert(QStringLiteral("note"), JsonBox(Json{{"font_color", "#333333"}}));
    auto n = note(QStringLiteral("n1"));
    CardStyle style = wait(service->resolveCardStyle(n, std::nullopt));
    EXPECT_EQ(style.paperHex, QStringLiteral("#111111"));
    EXPECT_EQ(style.inkHex, QStringLiteral("#333333"));
    const Json doc = {{"meta", {{"style_override", {{"paper_color", "#444444"}, {"font_family", "Mono"}}}}}};
    style = wait(service->resolveCardStyle(n, doc));
    EXPECT_EQ(style.paperHex, QStringLiteral("#444444"));
    EXPECT_EQ(style.fontFamily, QStringLiteral("Mono"));
    // The loaded override of the entry wins over the document's.
    n->meta().styleOverrideLoaded = true;
    style = wait(service->resolveCardStyle(n, doc));
    EXPECT_EQ(style.paperHex, QStringLiteral("#111111"));
}

TEST_F(NoteThumbnailServiceTest, AnUnreadableStyleLayerIsLeftOutAlone) {
    sources->settings.editorPaperColorHex = QStringLiteral("#111111");
    sources->settings.kindThemes.insert(QStringLiteral("note"), JsonBox(Json{{"font_size", "big"}}));
    auto n = note(QStringLiteral("n1"));
    const Json doc = {{"meta", {{"style_override", {{"font_color", "#555555"}, {"font_size", "huge"}}}}}};
    const CardStyle style = wait(service->resolveCardStyle(n, doc));
    EXPECT_EQ(style.paperHex, QStringLiteral("#111111"));
    EXPECT_TRUE(test::thumbTestLogHas(QStringLiteral("[Thumb] the theme of kind note is unreadable")));
    EXPECT_TRUE(test::thumbTestLogHas(QStringLiteral("[Thumb] the style override of n1 is unreadable")));
}

TEST_F(NoteThumbnailServiceTest, ForgetAndSweepRemoveCopiesOfGoneNotes) {
    for (const char *id : {"keep", "gone", "locked"})
        ASSERT_TRUE(get(note(QString::fromLatin1(id))));
    service->forgetNote(QStringLiteral("locked"));
    EXPECT_FALSE(sources->blobs.contains(QStringLiteral("thumbnails/locked")));
    EXPECT_FALSE(service->hasMemEntry(QStringLiteral("locked")));
    sources->knownNotes = {QStringLiteral("keep")};
    EXPECT_EQ(service->sweepOrphanCopies(), 1);
    EXPECT_TRUE(sources->blobs.contains(QStringLiteral("thumbnails/keep")));
    EXPECT_FALSE(sources->blobs.contains(QStringLiteral("thumbnails/gone")));
    EXPECT_FALSE(service->hasMemEntry(QStringLiteral("gone")));
    EXPECT_TRUE(service->hasMemEntry(QStringLiteral("keep")));
}

TEST_F(NoteThumbnailServiceTest, IdsOfAnotherShapeNeverReachAPath) {
    const auto n = note(QStringLiteral("..%2Fescape"));
    const auto png = get(n);
    EXPECT_TRUE(png.has_value());
    EXPECT_TRUE(sources->blobs.isEmpty());
}

// A drawing whose page is painted hands its slot on while its encoding still runs; a
// painting reported twice gives back one slot, and the end of that drawing none more.
TEST_F(NoteThumbnailServiceTest, APaintedPageHandsItsSlotOnBeforeItsEncodingEnds) {
    painter->holdDrawings = true; // what is held stands for the encoding
    std::vector<std::shared_ptr<NoteEntry>> notes;
    for (const char *id : {"a", "b", "c", "d"})
        notes.push_back(note(QString::fromLatin1(id)));
    int done = 0;
    auto run = [&](std::shared_ptr<NoteEntry> n) -> QCoro::Task<void> {
        const std::optional<QByteArray> png = co_await service->getThumbnail(n);
        EXPECT_TRUE(png) << n->id().toStdString();
        ++done;
    };
    std::vector<QCoro::Task<void>> runs;
    for (const auto &n : notes)
        runs.push_back(run(n));
    // However the test ends, every drawing finishes before the fixture goes.
    struct Drain {
        FakeThumbnailPainter &painter;
        int &done;
        ~Drain() {
            test::waitUntil([&] {
                if (!painter.held.empty())
                    painter.releaseFirst();
                return done == 4;
            });
        }
    } drain{*painter, done};
    ASSERT_TRUE(test::waitUntil([&] { return painter->held.size() == 2; }));
    ASSERT_TRUE(painter->requests[0].painted) << "the drawing was given no way to report its painting";
    painter->requests[0].painted();
    painter->requests[0].painted();
    ASSERT_TRUE(test::waitUntil([&] { return painter->requests.size() == 3; }))
        << "the painted page kept its slot through its encoding";
    EXPECT_EQ(painter->requests[2].noteId, QStringLiteral("c"));
    QTest::qWait(50);
    EXPECT_EQ(painter->requests.size(), 3) << "a painting reported twice gave back two slots";
    EXPECT_EQ(service->activeGenerations(), 2);
    painter->releaseFirst(); // a's encoding ends
    QTest::qWait(50);
    EXPECT_EQ(painter->requests.size(), 3) << "the end of a drawing whose slot went on gave back another";
    painter->releaseFirst(); // b ends without reporting its painting: its slot goes to d
    ASSERT_TRUE(test::waitUntil([&] { return painter->requests.size() == 4; }));
    ASSERT_TRUE(test::waitUntil([&] {
        if (!painter->held.empty())
            painter->releaseFirst();
        return done == 4;
    }));
    EXPECT_EQ(service->activeGenerations(), 0);
    EXPECT_EQ(service->waitingGenerations(), 0);
}

// The generator reports its painting once, before the encoded picture is there, on ordinary
// pages and on pages locked to their typeset width.
TEST(ThumbnailDrawingPainted, ThePaintingIsReportedOnceBeforeTheEncodingEnds) {
    const struct {
        const char *name;
        Json meta;
    } cases[] = {
        {"ordinary", Json::object()},
        {"locked", Json{{"page_ink_layout_width", 680}, {"page_layout_typeset", {{"font_size", 15}, {"line_height", 1.6}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ThumbnailDrawRequest request;
        request.noteId = QStringLiteral("n1");
        request.document =
            thumbTestDocument(Json{{"p", {{"type", "paragraph"}, {"content", {{"text", "Some words"}}}}}}, c.meta);
        request.title = QStringLiteral("A title");
        request.resolver = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        int reports = 0;
        bool encodedAtReport = true;
        bool finished = false;
        std::optional<QByteArray> png;
        request.painted = [&] {
            ++reports;
            encodedAtReport = finished;
        };
        auto run = [&]() -> QCoro::Task<void> {
            QCoro::Task<std::optional<QByteArray>> drawing = ThumbnailDrawing::render(request);
            png = co_await std::move(drawing);
            finished = true;
        };
        QCoro::Task<void> running = run();
        ASSERT_TRUE(test::waitUntil([&] { return finished; }));
        EXPECT_EQ(reports, 1);
        EXPECT_FALSE(encodedAtReport);
        ASSERT_TRUE(png);
        const QImage picture = QImage::fromData(*png, "png");
        EXPECT_FALSE(picture.isNull());
        if (c.meta.empty())
            EXPECT_EQ(picture.size(), QSize(600, 800));
    }
}

} // namespace
} // namespace zd
