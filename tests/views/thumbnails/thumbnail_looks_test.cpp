// What a thumbnail takes from outside the note's document: the typeset formulas, the vault's
// tag colours and the sticker pictures held while the drawing paints them.
#include "core/decorations/decoration.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/math/math_typeset_service.h"
#include "core/stickers/sticker_pack.h"
#include "core/tags/tag_service.h"
#include "export/image_pin.h"
#include "fake_thumbnail_sources.h"
#include "support/qcoro_wait.h"
#include "thumbnail_test_support.h"
#include "views/decoration/decoration_image_source.h"
#include "views/thumbnails/thumbnail_formula_source.h"
#include "views/thumbnails/thumbnail_generator.h"
#include "views/thumbnails/thumbnail_sticker_pins.h"
#include "views/thumbnails/thumbnail_tag_colors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zd {
namespace {

using test::thumbTestDocument;
using test::thumbTestNote;
using test::wait;

// The process's typesetter, with every request and answer noted.
class SpyTypesetter : public MathTypesetService {
public:
    // Filled by typeset() alone, in call order, so the size counts typeset calls; a cached()
    // lookup leaves no entry.
    QList<MathTypesetRequest> requests;
    QList<QFuture<MathTypesetResult>> answers;
    QFuture<MathTypesetResult> typeset(const MathTypesetRequest &request) override {
        requests.append(request);
        // QFuture is a shared handle, so the copy kept here finishes together with the one
        // returned to the caller. That lets a test ask whether, and with what, the caller's own
        // request was answered.
        answers.append(mathTypesetService().typeset(request));
        return answers.last();
    }
    std::optional<MathTypesetResult> cached(const MathTypesetRequest &request) const override {
        return mathTypesetService().cached(request);
    }
};

// A typesetter that never answers.
class StalledTypesetter : public MathTypesetService {
public:
    // Kept alive for the life of the typesetter: destroying an unfinished QPromise cancels and
    // finishes its future, which would count as an answer.
    std::vector<std::unique_ptr<QPromise<MathTypesetResult>>> promises;
    QFuture<MathTypesetResult> typeset(const MathTypesetRequest &) override {
        promises.push_back(std::make_unique<QPromise<MathTypesetResult>>());
        // Started but never finished, so isFinished() on the future stays false while the promise
        // lives.
        promises.back()->start();
        return promises.back()->future();
    }
    // An empty cache leaves the caller no other way to a picture than the future that stays
    // pending.
    std::optional<MathTypesetResult> cached(const MathTypesetRequest &) const override { return std::nullopt; }
};

// The user's sticker library in memory: `library` is what a read finds, `cache` what has
// been read.
class FakeStickerImages : public DecorationImageSource {
public:
    QHash<QString, QByteArray> library;
    QHash<QString, QByteArray> cache;
    QStringList failing; // reading these raises
    int reads = 0;
    bool isNoteNpLockedSyncOrConservative(const QString &) override { return false; }
    QCoro::Task<bool> isNoteNpLocked(QString) override { co_return false; }
    // Looks in `cache` alone: a sticker that is in `library` but has not been read yet gives
    // nullopt.
    std::optional<QByteArray> cachedBytes(const QString &id) override {
        const auto it = cache.constFind(id);
        return it == cache.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    // The id is taken by value, so the coroutine keeps its own copy if it outlives the caller's
    // string. A failing id is checked before the library, and its exception is stored in the task
    // and rethrown to whoever awaits it.
    QCoro::Task<std::optional<QByteArray>> readBytes(QString id) override {
        // Counted before the outcome is known, so missing and failing stickers count as reads as
        // well.
        ++reads;
        if (failing.contains(id))
            throw std::runtime_error("library file damaged");
        const auto it = library.constFind(id);
        if (it == library.cend())
            co_return std::nullopt;
        // Reached by successful reads alone; a missing or failing sticker stays uncached, and
        // asking for it again is counted again.
        cache.insert(id, *it);
        co_return *it;
    }
    QCoro::Task<std::optional<QByteArray>> readDecorationBlob(QString) override { co_return std::nullopt; }
    QCoro::Task<void> addPng(QByteArray) override { co_return; }
};

// The drawing, noting whether a sticker's picture was pinned while it ran.
class PinWatchingPainter : public ThumbnailPainter {
public:
    // The key is the sticker's resource id, the same one the pin is looked up by.
    explicit PinWatchingPainter(QString key) : m_key(std::move(key)) {}
    bool heldWhileDrawing = false;
    QCoro::Task<std::optional<QByteArray>> draw(ThumbnailDrawRequest request) override {
        // Sampled before the inner draw is called, because a QCoro task starts running as soon as
        // it is called.
        heldWhileDrawing = !ImagePin::held(m_key).isNull();
        QCoro::Task<std::optional<QByteArray>> drawing = m_inner.draw(std::move(request));
        std::optional<QByteArray> png = co_await std::move(drawing);
        // Combined with the first sample, so the flag ends true if the pin was there both when the
        // drawing began and when its result arrived. A pin dropped halfway makes it false.
        heldWhileDrawing = heldWhileDrawing && !ImagePin::held(m_key).isNull();
        co_return png;
    }

private:
    QString m_key;
    ThumbnailGeneratorPainter m_inner;
};

// The title matters beyond this request: the formula picture test passes the same "Sums" to
// prepareRenderInputs() so that its second layout puts the block where the drawing put it.
ThumbnailDrawRequest formulaRequest(Json doc) {
    ThumbnailDrawRequest r;
    r.noteId = QStringLiteral("n1");
    r.document = std::move(doc);
    r.title = QStringLiteral("Sums");
    return r;
}

// A page with the single block "m1"; tests look its rectangle up by that id or append further
// blocks after it.
Json mathDocument(const std::string &latex) {
    return thumbTestDocument(Json{{"m1", {{"type", "math_block"}, {"content", {{"text", latex}}}}}});
}

// Pixels that stand out from the paper by more than `threshold` summed over the channels.
bool thumbLooksInk(QRgb pixel, QRgb paper, int threshold = 90) {
    // The comparison is strict and sums the channels. A pixel 30 darker in each channel differs by
    // 90 and still counts as paper, which ignores the faintest smoothed edges. The dark ink
    // #2A3420 on the paper #EFF3E8 differs by 197 + 191 + 200 = 588.
    return std::abs(qRed(pixel) - qRed(paper)) + std::abs(qGreen(pixel) - qGreen(paper)) +
               std::abs(qBlue(pixel) - qBlue(paper)) >
           threshold;
}

// The smallest rectangle around all ink. It starts null, and uniting a null rectangle with another
// gives the other, so the first ink pixel becomes the box. An image without ink returns a null
// rectangle, which callers test with isEmpty().
QRect thumbInkBox(const QImage &image, QRgb paper) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (thumbLooksInk(image.pixel(x, y), paper))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Unlike thumbLooksInk(), the tolerance holds for each channel on its own and is inclusive. For
// #D62828 with tolerance 24, red may lie in 190..238 and green and blue in 16..64.
int countNear(const QImage &image, QColor color, int tolerance) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance)
                ++n;
        }
    return n;
}

// ---- formulas ----

TEST(ThumbnailFormulasTest, AFormulaShowsTheTypesettersPicture) {
    // The test draws the page through the spy, typesets the recorded request once more as a
    // reference, finds the block on the page by repeating the layout, and compares the two
    // pictures pixel by pixel.
    SpyTypesetter typesetter;
    const std::string latex = "\\frac{a+b}{c}";
    // The typesetter gets 20 s and the outer wait 30 s, so a slow typesetter runs into the
    // drawing's own limit before the test stops waiting.
    const std::optional<QByteArray> png =
        wait(ThumbnailDrawing::render(formulaRequest(mathDocument(latex)), {&typesetter, std::chrono::milliseconds(20000)}),
             std::chrono::milliseconds(30000));
    ASSERT_TRUE(png);
    ASSERT_EQ(typesetter.requests.size(), 1);
    const MathTypesetRequest asked = typesetter.requests.first();
    EXPECT_EQ(asked.latex, QString::fromStdString(latex));
    EXPECT_TRUE(asked.display);
    EXPECT_EQ(asked.devicePixelRatio, 2.0);

    // The typesetter's own picture of that request, on the paper.
    QFuture<MathTypesetResult> again = mathTypesetService().typeset(asked);
    // qWaitFor() keeps the event loop running until the answer is there; result() on an unfinished
    // future would block this thread instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isFinished(); }, 20000));
    const MathTypesetResult result = again.result();
    ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
    const QRgb paper = QColor(QStringLiteral("#EFF3E8")).rgb();
    // The formula's transparent pixels must show the paper here as they do on the page, or the
    // colours of the two pictures could not be compared.
    QImage expected(result.image.size(), QImage::Format_ARGB32);
    expected.fill(paper);
    {
        QImage formula = result.image;
        // drawImage() scales by the device pixel ratio: at ratio 2 an 80 pixel wide formula would
        // cover 40 pixels. With ratio 1 each formula pixel lands on one pixel of `expected`, which
        // was sized in pixels.
        formula.setDevicePixelRatio(1);
        QPainter p(&expected);
        p.drawImage(0, 0, formula);
    }
    const QRect expectedInk = thumbInkBox(expected, paper);
    // Without ink in the reference, the comparison below would have nothing to check.
    ASSERT_FALSE(expectedInk.isEmpty());

    // Where the block lies on the page, laid out as the drawing laid it out.
    ThumbnailFormulaSet formulas(2);
    // The layout needs the same picture the drawing had, so that the block takes the formula's
    // size and not that of its source text.
    formulas.add(asked, result);
    std::optional<ThumbnailRenderInputs> inputs =
        wait(ThumbnailGenerator::prepareRenderInputs({}, {}, {}, mathDocument(latex), false, QStringLiteral("Sums"), {}));
    ASSERT_TRUE(inputs);
    inputs->formulas = std::make_shared<ThumbnailFormulaSet>(formulas);
    ThumbnailRendererOptions options;
    // Half the 800 pixel height of the finished thumbnail, which is why the block's rectangle is
    // doubled below.
    options.height = 400;
    const QRectF block = buildRenderer(*inputs, options)->blockRectsById().value(QStringLiteral("m1"));
    ASSERT_FALSE(block.isEmpty());

    const QImage page = QImage::fromData(*png, "png").convertToFormat(QImage::Format_ARGB32);
    // Layout units become pixels by doubling, toAlignedRect() rounds outwards, and two more pixels
    // each side leave room for smoothed edges. A block from x = 20.3 to 120.3 spans 40.6 to 240.6,
    // is widened to 40..241 and then cropped at 38..243.
    const QImage crop = page.copy(QRectF(block.topLeft() * 2, block.size() * 2).toAlignedRect().adjusted(-2, -2, 2, 2));
    const QRect shownInk = thumbInkBox(crop, paper);
    ASSERT_FALSE(shownInk.isEmpty());
    // The sizes may differ by two pixels, since the block can start at a fraction of a pixel and
    // its edges are then smoothed differently.
    EXPECT_NEAR(shownInk.width(), expectedInk.width(), 2);
    EXPECT_NEAR(shownInk.height(), expectedInk.height(), 2);
    int inked = 0, matching = 0;
    // Both pictures are read from the top left corner of their own ink, so where the formula sits
    // inside the block plays no part. Only pixels inked in the reference are judged.
    for (int y = 0; y < expectedInk.height(); ++y)
        for (int x = 0; x < expectedInk.width(); ++x) {
            const QRgb want = expected.pixel(expectedInk.x() + x, expectedInk.y() + y);
            if (!thumbLooksInk(want, paper))
                continue;
            // Counted before the bounds check below, so an ink pixel that falls outside the crop
            // lowers the share of matches instead of being left out.
            ++inked;
            const QPoint at(shownInk.x() + x, shownInk.y() + y);
            if (!crop.rect().contains(at))
                continue;
            const QRgb got = crop.pixel(at);
            if (std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) + std::abs(qBlue(got) - qBlue(want)) <= 120)
                ++matching;
        }
    // A minimum of ink keeps the percentage meaningful; with none at all, 0 >= 0 would pass.
    ASSERT_GT(inked, 20);
    // Integer arithmetic rounds the bound down: of 205 inked pixels at least 1640 / 10 = 164 must
    // match.
    EXPECT_GE(matching, inked * 8 / 10) << matching << " of " << inked;
}

// Thumbnails with and without a locked page layout each ask for the formula at the size they
// draw it at, once, and draw its picture where the text would be.
TEST(ThumbnailFormulasTest, LockedAndOrdinaryPagesAskForTheSizeTheyDraw) {
    struct Case {
        const char *name;
        Json meta;
        double fontSize;
    };
    // The rows expect different sizes, 12 and 18, so a request that ignored the page's layout
    // would fail one of them.
    const std::vector<Case> cases{
        {"ordinary", Json::object(), 12},
        {"locked", Json{{"page_ink_layout_width", 680}, {"page_layout_typeset", {{"font_size", 15}, {"line_height", 1.6}}}},
         18},
    };
    for (const Case &c : cases) {
        // A new spy for each row, so that the count of one request is not mixed with the row
        // before.
        SpyTypesetter typesetter;
        Json doc = thumbTestDocument(Json{{"m1", {{"type", "math_block"}, {"content", {{"text", "e^{i\\pi}+1=0"}}}}}}, c.meta);
        const std::optional<QByteArray> png =
            wait(ThumbnailDrawing::render(formulaRequest(doc), {&typesetter, std::chrono::milliseconds(20000)}),
                 std::chrono::milliseconds(30000));
        ASSERT_TRUE(png) << c.name;
        ASSERT_EQ(typesetter.requests.size(), 1) << c.name;
        EXPECT_NEAR(typesetter.requests.first().fontSize, c.fontSize, 1e-9) << c.name;
        EXPECT_GE(typesetter.requests.first().devicePixelRatio, 1.0) << c.name;
        // No waiting here: the drawing has to have its answer before it finishes, so the future
        // must already be done.
        ASSERT_TRUE(typesetter.answers.first().isFinished()) << c.name;
        EXPECT_TRUE(typesetter.answers.first().result().ok()) << c.name;
        // The finished picture keeps its size even when the locked layout is 680 wide.
        EXPECT_EQ(QImage::fromData(*png, "png").size(), QSize(600, 800)) << c.name;
    }
}

// An error has to count as an answer. The paragraph after the formula gives the drawing something
// to go on with.
TEST(ThumbnailFormulasTest, ABrokenFormulaShowsItsSourceAndTheDrawingGoesOn) {
    SpyTypesetter typesetter;
    QElapsedTimer watch;
    watch.start();
    Json doc = mathDocument("\\frac{");
    // A block has to be entered twice: its record under "blocks" and its id in "root", which gives
    // the order on the page.
    doc["doc"]["blocks"]["p1"] = {{"type", "paragraph"}, {"content", {{"text", "after the formula"}}}};
    doc["doc"]["root"].push_back("p1");
    const std::optional<QByteArray> png =
        wait(ThumbnailDrawing::render(formulaRequest(doc), {&typesetter, std::chrono::milliseconds(20000)}),
             std::chrono::milliseconds(30000));
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png, "png").size(), QSize(600, 800));
    ASSERT_EQ(typesetter.answers.size(), 1);
    // The answer was an error, so the page shows the source in place of a picture.
    ASSERT_TRUE(typesetter.answers.first().isFinished());
    EXPECT_FALSE(typesetter.answers.first().result().ok());
    // An error must end the wait for formulas at once, so the whole drawing stays below the limit
    // the service sets for one.
    EXPECT_LT(watch.elapsed(), NoteThumbnailService::kDrawLimit.count());
}

// The limits are spread so that the elapsed time tells which one ended the drawing: the formulas
// get 300 ms, the service's drawing 5000 ms, and the test accepts less than 3000 ms. A drawing
// stopped by the service's limit would therefore fail.
TEST(ThumbnailFormulasTest, ATypesetterThatNeverAnswersEndsTheDrawingAndFreesItsSlot) {
    auto sources = std::make_shared<test::FakeThumbnailSources>();
    // Declared before the painter and the service, which are given its address, so that it is
    // destroyed after them.
    StalledTypesetter typesetter;
    auto painter = std::make_shared<ThumbnailGeneratorPainter>(
        ThumbnailFormulaTypesetting{&typesetter, std::chrono::milliseconds(300)});
    NoteThumbnailService service(sources, painter, std::chrono::milliseconds(5000));
    sources->documents.insert(QStringLiteral("n1"), mathDocument("x^2"));
    sources->documents.insert(QStringLiteral("n2"), thumbTestDocument(Json{{"p1", {{"type", "paragraph"}, {"content", {{"text", "plain"}}}}}}));

    QElapsedTimer watch;
    watch.start();
    EXPECT_FALSE(wait(service.getThumbnail(thumbTestNote(QStringLiteral("n1"), QStringLiteral("F"), 1))).has_value());
    EXPECT_LT(watch.elapsed(), 3000);
    // The slot must be free by the time the caller has its empty answer, or stalled formulas would
    // use up the slots one by one.
    EXPECT_EQ(service.activeGenerations(), 0);
    EXPECT_FALSE(service.hasMemEntry(QStringLiteral("n1")));
    EXPECT_TRUE(test::thumbTestLogHas(QStringLiteral("formulas not typeset within 300 ms")));

    // A note without formulas never waits for the typesetter.
    const size_t asked = typesetter.promises.size();
    EXPECT_TRUE(wait(service.getThumbnail(thumbTestNote(QStringLiteral("n2"), QStringLiteral("P"), 1))).has_value());
    // The unchanged count shows that the plain note got its thumbnail without a single typeset
    // request.
    EXPECT_EQ(typesetter.promises.size(), asked);
}

// The bundle carries a formula source that asks on demand: the first formula() call sends the
// request, and a later call with the same arguments returns the finished picture.
TEST(ThumbnailFormulasTest, ALivePreviewShowsEachFormulaOnceTypesetWithoutWaitingForIt) {
    auto sources = std::make_shared<test::FakeThumbnailSources>();
    SpyTypesetter typesetter;
    ThumbnailLookSources look;
    look.liveFormulas = &typesetter;
    NoteThumbnailService service(sources, std::make_shared<test::FakeThumbnailPainter>(), NoteThumbnailService::kDrawLimit,
                                 look);
    sources->documents.insert(QStringLiteral("n1"), mathDocument("\\sqrt{x}"));
    const std::optional<LivePreviewBundle> bundle =
        wait(service.loadLivePreview(thumbTestNote(QStringLiteral("n1"), QStringLiteral("L"), 1)));
    ASSERT_TRUE(bundle && bundle->inputs.formulas);
    // A reference into the bundle, which has to stay alive for the rest of the test.
    const ThumbnailFormulaSource &formulas = *bundle->inputs.formulas;
    // The same ink and size go into both calls for the square root, so the second one is the same
    // request and must not be sent again.
    const QColor ink(0x2A, 0x34, 0x20);
    EXPECT_TRUE(typesetter.requests.isEmpty()) << "nothing is typeset before it is shown";

    (void)formulas.formula(QStringLiteral("\\sqrt{x}"), true, ink, 14);
    ASSERT_EQ(typesetter.requests.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return typesetter.answers.first().isFinished(); }, 20000));
    const std::optional<ThumbnailFormula> later = formulas.formula(QStringLiteral("\\sqrt{x}"), true, ink, 14);
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->image.isNull());
    // The picture must be the typesetter's own, neither scaled nor redrawn.
    EXPECT_EQ(later->image, typesetter.answers.first().result().image);
    EXPECT_EQ(typesetter.requests.size(), 1) << "asked once, however often it is laid out";

    // A formula the typesetter rejects answers its error, at any size.
    (void)formulas.formula(QStringLiteral("\\frac{"), true, ink, 14);
    // The rejected formula was asked for last, so the last answer is the one to wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return typesetter.answers.last().isFinished(); }, 20000));
    EXPECT_FALSE(formulas.formula(QStringLiteral("\\frac{"), true, ink, 14));
    // error() takes no colour or size, which is how a rejection can hold for every size.
    EXPECT_TRUE(formulas.error(QStringLiteral("\\frac{"), true));
}

// ---- tag colours ----

class ThumbnailTagColorsTest : public ::testing::Test {
protected:
    // TagService is one instance for the whole process, so what earlier tests left is unloaded
    // before "t-work" is added, at first without a colour.
    void SetUp() override {
        TagService::instance().unload();
        TagService::instance().graph().addTag(TagNode(QStringLiteral("t-work"), QStringLiteral("Work")));
    }
    void TearDown() override { TagService::instance().unload(); }

    // Passes the text on as it stands, so tests can store colours that cannot be used, and waits
    // until the style has been set.
    void styleWork(const QString &hex) {
        TagStyle style;
        style.colorHex = hex;
        wait(TagService::instance().setStyle(QStringLiteral("t-work"), style));
    }

    // The note's thumbnail, its tags coloured from the tag service when `withColors`.
    QImage thumbnail(bool withColors) {
        // Sources and service are new on each call, so no thumbnail kept in a service's memory can
        // hide a changed tag style.
        auto sources = std::make_shared<test::FakeThumbnailSources>();
        ThumbnailLookSources look;
        if (withColors)
            look.tagColors = std::make_shared<VaultThumbnailTagColorSource>([] { return &TagService::instance(); });
        NoteThumbnailService service(sources, std::make_shared<ThumbnailGeneratorPainter>(), NoteThumbnailService::kDrawLimit,
                                     look);
        Json doc = thumbTestDocument(Json{{"p1", {{"type", "paragraph"}, {"content", {{"text", "body"}}}}}});
        // The note refers to its tag by id, the one SetUp() puts into the graph.
        doc["tags"] = {{"assignments", Json::array({Json{{"tag_id", "t-work"}}})}};
        sources->documents.insert(QStringLiteral("n1"), doc);
        const std::optional<QByteArray> png = wait(service.getThumbnail(thumbTestNote(QStringLiteral("n1"), QStringLiteral("T"), 1)));
        EXPECT_TRUE(png);
        // ASSERT macros cannot be used in a function that returns a value, so a failed drawing is
        // recorded by the EXPECT above and returned as a null image.
        return png ? QImage::fromData(*png, "png").convertToFormat(QImage::Format_ARGB32) : QImage();
    }
};

TEST_F(ThumbnailTagColorsTest, TheTagsColourReachesTheChipAndUnusableColoursGiveTheHashedOne) {
    // The reference is drawn without a colour source, so its chip has the hashed colour.
    const QImage hashed = thumbnail(false);
    ASSERT_FALSE(hashed.isNull());
    const QColor red(0xD6, 0x28, 0x28);
    // Makes sure the hashed colour is not itself close to the red, or the count for the styled
    // chip would prove nothing.
    EXPECT_LT(countNear(hashed, red, 24), 10);

    styleWork(QStringLiteral("#D62828"));
    const QImage styled = thumbnail(true);
    EXPECT_GE(countNear(styled, red, 24), 30);
    EXPECT_NE(styled, hashed);

    struct Case {
        const char *hex;
        const char *why;
    };
    // None of these can serve as a tag colour: the first two are not six hexadecimal digits, and
    // the grey has equal channels and so no hue.
    for (const Case &c : {Case{"#zzz", "not hexadecimal"}, Case{"red", "a colour name"}, Case{"#808080", "too grey to tell"}}) {
        styleWork(QString::fromLatin1(c.hex));
        // Compares whole images, so the fallback has to give exactly the hashed colour and drawing
        // the same note twice has to give the same pixels.
        EXPECT_EQ(thumbnail(true), hashed) << c.hex << ": " << c.why;
    }
}

TEST_F(ThumbnailTagColorsTest, TheCopyAnswersByNameOrIdAndOutlivesTheTags) {
    styleWork(QStringLiteral("#2A9D8F"));
    // Asks for the same tag by name and by id, and for one that does not exist.
    const auto colors = VaultThumbnailTagColors::snapshot(
        TagService::instance(), {QStringLiteral("Work"), QStringLiteral("t-work"), QStringLiteral("gone")});
    // Unloading before the first lookup shows that the answers come from the copy and not from the
    // live service.
    TagService::instance().unload();
    ASSERT_TRUE(colors->primaryColor(QStringLiteral("Work"), true));
    // QColor::name() writes lower case, hence the different spelling from the style set above.
    EXPECT_EQ(colors->primaryColor(QStringLiteral("Work"), true)->name(), QStringLiteral("#2a9d8f"));
    EXPECT_EQ(colors->primaryColor(QStringLiteral("t-work"), false)->name(), QStringLiteral("#2a9d8f"));
    EXPECT_FALSE(colors->primaryColor(QStringLiteral("gone"), true));
    // Without a vault's tags there is nothing to copy.
    VaultThumbnailTagColorSource none([]() -> const TagService * { return nullptr; });
    EXPECT_EQ(none.colorsFor({QStringLiteral("Work")}), nullptr);
}

// ---- stickers ----

Decoration freeSticker(const QString &resourceId) {
    Decoration d;
    // Derived from the resource, so two stickers made from the same resource also share their
    // decoration id.
    d.id = QStringLiteral("d-") + resourceId;
    d.kind = DecorationKind::sticker;
    d.resourceId = resourceId;
    // A free anchor ties the sticker to no block, so its place comes from the offsets below.
    d.anchor.rel = AnchorRelation::free;
    d.anchor.dx = 100;
    d.anchor.dy = 50;
    d.transform = DecorationTransform(3, 0, 0, 1);
    return d;
}

// The decorations go into the document's "meta" beside a single paragraph, so a page stays
// drawable even when none of its stickers can be shown.
Json stickerDocument(const QList<Decoration> &decorations) {
    Json meta = Json::object();
    meta["decorations"] = Json::array();
    for (const Decoration &d : decorations)
        meta["decorations"].push_back(d.toJson());
    return thumbTestDocument(Json{{"p1", {{"type", "paragraph"}, {"content", {{"text", "body"}}}}}}, meta);
}

TEST(ThumbnailStickersTest, AStickerIsDrawnFromItsPinWhichLastsAsLongAsTheDrawing) {
    auto sources = std::make_shared<test::FakeThumbnailSources>();
    // The service gets a plain pointer to this object, so it has to be declared first and
    // destroyed last.
    FakeStickerImages images;
    const QString id = QStringLiteral("user-3f1c");
    images.library.insert(id, test::thumbTestPng(64, 64, 0xFFE01010u));
    auto painter = std::make_shared<PinWatchingPainter>(id);
    NoteThumbnailService service(sources, painter, NoteThumbnailService::kDrawLimit, ThumbnailLookSources{&images, nullptr});
    // The same picture twice, which is what makes the single read below worth checking.
    sources->documents.insert(QStringLiteral("n1"), stickerDocument({freeSticker(id), freeSticker(id)}));

    const std::optional<QByteArray> png = wait(service.getThumbnail(thumbTestNote(QStringLiteral("n1"), QStringLiteral("S"), 1)));
    ASSERT_TRUE(png);
    EXPECT_EQ(images.reads, 1); // one read for the two decorations of the same picture
    EXPECT_TRUE(painter->heldWhileDrawing);
    // Once the caller has the thumbnail the pin must be gone; otherwise the picture would stay in
    // memory after the drawing.
    EXPECT_TRUE(ImagePin::held(id).isNull());
    const QImage page = QImage::fromData(*png, "png").convertToFormat(QImage::Format_ARGB32);
    // The colour is the one the test picture was filled with, 0xFFE01010 without its alpha. The
    // sticker may be scaled and smoothed, so a modest count of 100 pixels is enough.
    EXPECT_GE(countNear(page, QColor(0xE0, 0x10, 0x10), 30), 100);
}

TEST(ThumbnailStickersTest, APackagedStickerIsDrawnFromItsFile) {
    QTemporaryDir assets;
    ASSERT_TRUE(assets.isValid());
    // Any packaged sticker will do, so the first in the table is taken, and its path comes from
    // the same lookup by id.
    const QString id = assetDirById().cbegin().key();
    const QString path = *assetPathForStickerResourceId(id);
    // The path is relative to the assets folder and may contain subfolders, which QImage::save()
    // does not create.
    ASSERT_TRUE(QDir(assets.path()).mkpath(QFileInfo(path).path()));
    QImage blue(48, 48, QImage::Format_ARGB32);
    blue.fill(QColor(0x10, 0x30, 0xE0));
    ASSERT_TRUE(blue.save(QDir(assets.path()).filePath(path), "PNG"));
    // Must be set before the drawing looks for the file, so that it finds the blue square in the
    // temporary folder.
    qputenv("ZD_ASSETS_DIR", assets.path().toLocal8Bit());

    auto sources = std::make_shared<test::FakeThumbnailSources>();
    FakeStickerImages images;
    auto painter = std::make_shared<PinWatchingPainter>(id);
    NoteThumbnailService service(sources, painter, NoteThumbnailService::kDrawLimit, ThumbnailLookSources{&images, nullptr});
    Decoration sticker = freeSticker(id);
    sticker.extras = makeDecorationExtras(Json{{"render", "asset"}});
    sources->documents.insert(QStringLiteral("n1"), stickerDocument({sticker}));
    const std::optional<QByteArray> png = wait(service.getThumbnail(thumbTestNote(QStringLiteral("n1"), QStringLiteral("S"), 1)));
    // Removed before the first check that can leave the test early, so that later tests in this
    // process do not inherit a folder that is deleted with `assets`.
    qunsetenv("ZD_ASSETS_DIR");
    ASSERT_TRUE(png);
    EXPECT_TRUE(painter->heldWhileDrawing);
    EXPECT_TRUE(ImagePin::held(id).isNull());
    EXPECT_EQ(images.reads, 0) << "packaged stickers are not in the user's library";
    const QImage page = QImage::fromData(*png, "png").convertToFormat(QImage::Format_ARGB32);
    EXPECT_GE(countNear(page, QColor(0x10, 0x30, 0xE0), 30), 100);
}

// Three ways to fail: bytes that are read but do not decode, a read that throws, and a sticker the
// library does not have. None of them may cost the note its thumbnail.
TEST(ThumbnailStickersTest, StickersThatCannotBeHadLeaveTheRestOfTheThumbnail) {
    auto sources = std::make_shared<test::FakeThumbnailSources>();
    FakeStickerImages images;
    images.library.insert(QStringLiteral("user-garbage"), QByteArray("not a picture at all"));
    images.failing << QStringLiteral("user-damaged");
    NoteThumbnailService service(sources, std::make_shared<ThumbnailGeneratorPainter>(), NoteThumbnailService::kDrawLimit,
                                 ThumbnailLookSources{&images, nullptr});
    sources->documents.insert(QStringLiteral("n1"),
                              stickerDocument({freeSticker(QStringLiteral("user-garbage")), freeSticker(QStringLiteral("user-damaged")),
                                               freeSticker(QStringLiteral("user-missing"))}));
    QElapsedTimer watch;
    watch.start();
    const std::optional<QByteArray> png = wait(service.getThumbnail(thumbTestNote(QStringLiteral("n1"), QStringLiteral("S"), 1)));
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png, "png").size(), QSize(600, 800));
    EXPECT_LT(watch.elapsed(), NoteThumbnailService::kDrawLimit.count());
    // One read for each sticker: the exception from one does not stop the others, and a failed
    // read is not repeated.
    EXPECT_EQ(images.reads, 3);
    EXPECT_TRUE(test::thumbTestLogHas(QStringLiteral("[Thumb] sticker user-damaged could not be read: library file damaged")));
    for (const char *gone : {"user-garbage", "user-damaged", "user-missing"})
        EXPECT_TRUE(ImagePin::held(QString::fromLatin1(gone)).isNull()) << gone;

    // Pinned directly: only the picture that decodes is held, and only until released.
    images.library.insert(QStringLiteral("user-good"), test::thumbTestPng(8, 8));
    QList<Decoration> all{freeSticker(QStringLiteral("user-garbage")), freeSticker(QStringLiteral("user-good"))};
    wait(prewarmUserStickerBytes(all, images));
    QList<ImagePin> pins = wait(pinUserStickerImages(all, images));
    // Garbage gives no pin at all rather than an empty one, so the list is shorter than the
    // decorations passed in.
    ASSERT_EQ(pins.size(), 1);
    EXPECT_EQ(ImagePin::held(QStringLiteral("user-good")).size(), QSize(8, 8));
    // Iterates by reference, so that the pins in the list are released themselves.
    for (ImagePin &pin : pins)
        pin.release();
    EXPECT_TRUE(ImagePin::held(QStringLiteral("user-good")).isNull());
}

} // namespace
} // namespace zd
