/*
 * Checks how a note's JSON document becomes the record of inputs a thumbnail or live preview is
 * drawn from. Most tests build a small document, run it through prepareRenderInputs() with a
 * resolver that supplies attachment bytes, and compare the fields of the result; the others call
 * single steps directly, such as collecting image ids, naming tags, resolving style overrides or
 * decoding pictures. The expectations draw a line between three outcomes: an unusable document
 * gives no record, odd style or tag values fall back or are skipped, and header fields of the
 * wrong type raise FormatError.
 */
#include "views/thumbnails/thumbnail_render_inputs.h"

#include "support/qcoro_wait.h"
#include "thumbnail_test_support.h"
#include "utils/errors.h"
#include "views/thumbnails/thumbnail_completer.h"

#include <QCoro/QCoroSignal>

#include <QBuffer>
#include <QImageWriter>
#include <gtest/gtest.h>

namespace zd {
namespace {

using test::thumbTestDocument;
using test::thumbTestImageBlock;
using test::thumbTestPng;
using test::wait;

// A resolver over a map of resource bytes that counts what it was asked for.
struct CountingResolver {
    // Both members are shared pointers, so a resolver handed out earlier sees bytes added later,
    // and what it is asked for shows up here.
    std::shared_ptr<QHash<QString, QByteArray>> bytes = std::make_shared<QHash<QString, QByteArray>>();
    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();
    ThumbnailResourceResolver resolver() const {
        // The captures are copies of the shared pointers, so the resolver does not depend on this
        // struct staying alive. They live in the lambda object, not in the coroutine's frame, so
        // the resolver itself must outlive the loads it has started.
        return [bytes = bytes, asked = asked](QString id) -> QCoro::Task<std::optional<QByteArray>> {
            // Noted before the lookup, so ids without bytes are listed too.
            asked->append(id);
            const auto it = bytes->constFind(id);
            if (it == bytes->cend())
                co_return std::nullopt;
            co_return *it;
        };
    }
};

// Runs the preparation to its end with sections on and the title "T". An exception from it comes
// out of wait(), which the FormatError checks rely on.
std::optional<ThumbnailRenderInputs> prepare(const Json &doc, const CountingResolver &r, int scan = 30,
                                             const NoteTagResolver *tags = nullptr, ThumbnailStyleBase base = {}) {
    return wait(ThumbnailGenerator::prepareRenderInputs(r.resolver(), {}, {}, doc, true, QStringLiteral("T"), base,
                                                        tags, scan));
}

TEST(ThumbnailRenderInputsTest, DocumentsWithoutUsableDocGiveNone) {
    // In order: no "doc", a "doc" that is text, no "root", no "blocks", a "root" that is an
    // object, and "blocks" that is an array. Each lacks one thing the good document below has.
    const Json cases[] = {
        Json::object(),
        Json{{"doc", "x"}},
        Json{{"doc", {{"blocks", Json::object()}}}},
        Json{{"doc", {{"root", Json::array()}}}},
        Json{{"doc", {{"root", Json::object()}, {"blocks", Json::object()}}}},
        Json{{"doc", {{"root", Json::array()}, {"blocks", Json::array()}}}},
    };
    CountingResolver r;
    for (const Json &doc : cases)
        EXPECT_FALSE(prepare(doc, r).has_value()) << doc.dump();
    const Json good = thumbTestDocument(Json{{"p1", {{"type", "paragraph"}}}});
    const auto in = prepare(good, r);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->rootIds, Json::array({"p1"}));
    EXPECT_EQ(in->title, QStringLiteral("T"));
    EXPECT_TRUE(in->sectionsEnabled);
}

// Forty images lie between the two limits: the thumbnail's stops after 30 blocks, while the live
// preview's must let all 40 through.
TEST(ThumbnailRenderInputsTest, ScanLimitDecidesHowManyImagesLoad) {
    Json blocks = Json::object();
    CountingResolver r;
    for (int i = 0; i < 40; ++i) {
        const std::string rid = "res" + std::to_string(i);
        blocks["b" + std::to_string(i)] = thumbTestImageBlock(rid, i % 2 == 1);
        // The width depends on the index, so a picture stored under the wrong id can be noticed:
        // res4 is 2 + 4 % 3 = 3 wide, as checked at the end.
        r.bytes->insert(QString::fromStdString(rid), thumbTestPng(2 + i % 3, 2));
    }
    const Json doc = thumbTestDocument(blocks);
    const auto thumb = prepare(doc, r, ThumbnailGenerator::kThumbnailImageScanBlocks);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(r.asked->size(), 30);
    EXPECT_EQ(thumb->images.size(), 30);
    // The limit follows the order of the page, not the spelling of the ids: sorted as text, b30
    // would come before b4 and be among the first thirty.
    EXPECT_TRUE(thumb->images.contains(QStringLiteral("res29")));
    EXPECT_FALSE(thumb->images.contains(QStringLiteral("res30")));
    // The list is shared with the resolver and would otherwise still hold the thirty ids of the
    // first run.
    r.asked->clear();
    const auto live = prepare(doc, r, ThumbnailGenerator::kLivePreviewImageScanBlocks);
    ASSERT_TRUE(live);
    EXPECT_EQ(r.asked->size(), 40);
    EXPECT_EQ(live->images.size(), 40);
    EXPECT_EQ(live->images.value(QStringLiteral("res4")).width(), 3);
}

TEST(ThumbnailRenderInputsTest, AttachmentLoadsRunAtOnce) {
    // Each load waits until every one of them has started: loads one after another would never end.
    auto started = std::make_shared<int>(0);
    auto gate = std::make_shared<ThumbnailCompleter>();
    ThumbnailResourceResolver resolver = [started, gate](QString) -> QCoro::Task<std::optional<QByteArray>> {
        // The fifth load to start opens the gate for the four that are waiting.
        if (++*started == 5)
            gate->complete();
        // Checked before waiting, because a signal sent earlier is not delivered again: the fifth
        // load opens the gate itself and would otherwise wait for ever.
        if (!gate->completed())
            co_await qCoro(gate.get(), &ThumbnailCompleter::done);
        co_return thumbTestPng();
    };
    Json blocks = Json::object();
    for (int i = 0; i < 5; ++i)
        blocks["b" + std::to_string(i)] = thumbTestImageBlock("r" + std::to_string(i));
    // The limit turns a preparation that loads one by one, and so hangs at the first image, into a
    // failed test.
    const auto in = wait(ThumbnailGenerator::prepareRenderInputs(resolver, {}, {}, thumbTestDocument(blocks), false,
                                                                 QStringLiteral("T"), {}),
                         std::chrono::milliseconds(5000));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->images.size(), 5);
}

TEST(ThumbnailRenderInputsTest, CollectImageIdsCountsOnlyBlocksWithRecords) {
    // Besides two ordinary images there is a paragraph, an image with an empty resource id, a
    // second use of r1 and an entry that is not an object.
    const Json blocks = {{"a", thumbTestImageBlock("r1")},
                         {"b", {{"type", "paragraph"}}},
                         {"c", thumbTestImageBlock("r2", true)},
                         {"d", {{"type", "image"}, {"content", {{"resource_id", ""}}}}},
                         {"e", thumbTestImageBlock("r1")},
                         {"f", "not a record"}};
    const Json root = {"ghost1", "a", "ghost2", "f", "b", "c", "d", "e"};
    // With room for all blocks, d is dropped for its empty id, while r1 appears twice: the ids are
    // not made unique at this step.
    EXPECT_EQ(ThumbnailGenerator::collectImageIds(root, blocks, 100),
              (QStringList{QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r1")}));
    // Ghosts and the non-record do not count: the first three counted blocks are a, b, c.
    EXPECT_EQ(ThumbnailGenerator::collectImageIds(root, blocks, 3), (QStringList{QStringLiteral("r1"), QStringLiteral("r2")}));
    // A limit of zero gives an empty list and does not mean unlimited.
    EXPECT_EQ(ThumbnailGenerator::collectImageIds(root, blocks, 0), QStringList());
}

TEST(ThumbnailRenderInputsTest, CoverLoadsOnlyForStylesThatShowOne) {
    CountingResolver r;
    r.bytes->insert(QStringLiteral("cover1"), thumbTestPng(8, 5));
    const Json blocks = Json{{"p", {{"type", "paragraph"}}}};
    // The same cover under both presets, so the preset alone decides. The empty list of requests
    // shows that "minimal" does not even load the picture.
    const auto minimal = prepare(thumbTestDocument(blocks, {{"cover_image_id", " cover1 "}, {"header_preset_id", "minimal"}}), r);
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->coverImage.has_value());
    EXPECT_TRUE(r.asked->isEmpty());
    const auto magazine = prepare(thumbTestDocument(blocks, {{"cover_image_id", " cover1 "}, {"header_preset_id", "magazine"}}), r);
    ASSERT_TRUE(magazine);
    // The id is asked for once and without the spaces around it. The document has no image blocks,
    // so nothing else can be in the list.
    EXPECT_EQ(*r.asked, QStringList{QStringLiteral("cover1")});
    ASSERT_TRUE(magazine->coverImage.has_value());
    EXPECT_EQ(magazine->coverImage->size(), QSize(8, 5));
    EXPECT_EQ(magazine->headerPresetId, QStringLiteral("magazine"));
}

TEST(ThumbnailRenderInputsTest, HeaderTextsAreTrimmedAndWrongTypesRaise) {
    CountingResolver r;
    const Json blocks = Json{{"p", {{"type", "paragraph"}}}};
    // Text made of blanks alone counts as absent, not as an empty line.
    const auto in = prepare(thumbTestDocument(blocks, {{"subtitle", "  Sub "},
                                                       {"author_line", "   "},
                                                       {"abstract_text", "Abs"},
                                                       {"title_align", "center"},
                                                       {"drop_cap_enabled", true}}),
                            r);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->subtitle, QStringLiteral("Sub"));
    EXPECT_FALSE(in->authorLine.has_value());
    EXPECT_EQ(in->abstractText, QStringLiteral("Abs"));
    EXPECT_EQ(in->titleAlign, QStringLiteral("center"));
    EXPECT_TRUE(in->dropCapEnabled);
    // A number in any of these fields raises rather than being ignored, and each key is tried in a
    // document of its own so that one cannot hide another.
    for (const char *key : {"subtitle", "author_line", "abstract_text", "title_align", "header_preset_id", "cover_image_id"}) {
        Json meta = {{key, 12}};
        EXPECT_THROW(prepare(thumbTestDocument(blocks, meta), r), FormatError) << key;
    }
    Json badId = thumbTestDocument(blocks);
    // The note's id lies outside "meta" but is checked in the same way.
    badId["note_id"] = Json::array();
    EXPECT_THROW(prepare(badId, r), FormatError);
}

TEST(ThumbnailRenderInputsTest, TagsComeFromAssignmentsThenMetaList) {
    test::ThumbTestTags tags;
    tags.names.insert(QStringLiteral("t1"), QStringLiteral("Work"));
    tags.names.insert(QStringLiteral("t3"), QString());
    const Json assigned = {{"tags", {{"assignments", Json::array({{{"tag_id", "t1"}},
                                                                   {{"tag_id", "t2"}},
                                                                   {{"tag_id", "t1"}},
                                                                   {{"tag_id", "t3"}},
                                                                   {{"tag_id", ""}},
                                                                   "junk"})}}},
                           {"meta", {{"tags", Json::array({"ignored"})}}}};
    // t1 has a name, t2 is unknown and t3 has an empty one, so the last two show their ids. The
    // second t1, the empty id and the entry that is not an object are skipped. The list in "meta"
    // is ignored, since the assignments gave at least one tag.
    EXPECT_EQ(ThumbnailGenerator::extractTags(assigned, &tags),
              (QStringList{QStringLiteral("Work"), QStringLiteral("t2"), QStringLiteral("t3")}));
    // Without a resolver the ids themselves are shown, still without duplicates.
    EXPECT_EQ(ThumbnailGenerator::extractTags(assigned, nullptr),
              (QStringList{QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3")}));
    const Json fallback = {{"tags", {{"assignments", Json::array({{{"tag_id", ""}}})}}},
                           {"meta", {{"tags", Json::array({"a", "", 3, "b", "a"})}}}};
    // The one assignment has an empty id and so gives no tag, which brings in the list from
    // "meta". From it the empty text, the number and the second "a" are dropped.
    EXPECT_EQ(ThumbnailGenerator::extractTags(fallback, &tags), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(ThumbnailRenderInputsTest, TagsAreNamedBeforeTheVaultCanClose) {
    auto tags = std::make_shared<std::optional<test::ThumbTestTags>>(std::in_place);
    (*tags)->names.insert(QStringLiteral("t1"), QStringLiteral("Work"));
    // The attachment load is where the vault may close; its tags go with it.
    ThumbnailResourceResolver closing = [tags](QString) -> QCoro::Task<std::optional<QByteArray>> {
        // Destroys the tag resolver while the preparation still has a plain pointer to it, so
        // names looked up after the first load would be read from a dead object.
        tags->reset();
        co_return std::nullopt;
    };
    Json doc = thumbTestDocument(Json{{"i", thumbTestImageBlock("r")}});
    doc["tags"] = {{"assignments", Json::array({{{"tag_id", "t1"}}})}};
    // The pointer leads through the shared pointer and the optional to the resolver itself and
    // does not keep it alive.
    const auto in = wait(ThumbnailGenerator::prepareRenderInputs(closing, {}, {}, doc, false, QStringLiteral("T"), {},
                                                                 &**tags));
    ASSERT_TRUE(in);
    // Shows that the load really ran and took the tags away; otherwise the name below would prove
    // nothing.
    EXPECT_FALSE(tags->has_value());
    EXPECT_EQ(in->tags, QStringList{QStringLiteral("Work")});
}

TEST(ThumbnailRenderInputsTest, OverrideResolution) {
    const Json none = Json::object();
    // Mixes usable values with ones that must not be taken: "lined" is text instead of a boolean,
    // and "line_style" is empty.
    const Json withOverride = {{"meta",
                                {{"style_override",
                                  {{"paper_color", "#102030"},
                                   {"font_family", "系统默认"},
                                   {"lined", "true"},
                                   {"line_height", 2},
                                   {"line_style", ""},
                                   {"paper_style", "grid"}}}}}};
    // Six digits mean an opaque colour, so the alpha becomes FF.
    EXPECT_EQ(ThumbnailGenerator::resolveColorFromOverride(withOverride, "paper_color", QStringLiteral("#FFFFFF")),
              QColor::fromRgba(0xFF102030u));
    EXPECT_EQ(ThumbnailGenerator::resolveColorFromOverride(none, "paper_color", QStringLiteral("#2A3420")),
              ThumbnailGenerator::parseHex(QStringLiteral("FF2A3420")));
    EXPECT_EQ(ThumbnailGenerator::resolveStringFromOverride(withOverride, "paper_style", QStringLiteral("blank")),
              QStringLiteral("grid"));
    EXPECT_EQ(ThumbnailGenerator::resolveStringFromOverride(withOverride, "line_style", QStringLiteral("solid")),
              QStringLiteral("solid"));
    // The text "true" is not a boolean, so the fallback false is returned.
    EXPECT_FALSE(ThumbnailGenerator::resolveBoolFromOverride(withOverride, false));
    // A whole number in the JSON is accepted where a fraction is expected.
    EXPECT_DOUBLE_EQ(ThumbnailGenerator::resolveDoubleFromOverride(withOverride, 1.7), 2.0);
    EXPECT_DOUBLE_EQ(ThumbnailGenerator::resolveDoubleFromOverride(none, 1.7), 1.7);
    // The settings' word for the default font means the default; in the note's own override it is passed on.
    EXPECT_FALSE(ThumbnailGenerator::resolveFontFamily(none, QStringLiteral("系统默认")).has_value());
    EXPECT_EQ(ThumbnailGenerator::resolveFontFamily(none, QStringLiteral("Serif")), QStringLiteral("Serif"));
    EXPECT_EQ(ThumbnailGenerator::resolveFontFamily(withOverride, QStringLiteral("Serif")), QStringLiteral("系统默认"));
    const Json notObject = {{"meta", {{"style_override", "x"}}}};
    // An override that is not an object is treated like none at all, without raising.
    EXPECT_TRUE(ThumbnailGenerator::resolveBoolFromOverride(notObject, true));
}

TEST(ThumbnailRenderInputsTest, HexTextsParseOrFallBack) {
    const QColor fallback = QColor::fromRgba(0xFFEFF3E8u);
    // Eight digits start with the alpha, the leading # is optional, and blanks around the text are
    // dropped. Colour names, a wrong number of digits such as #12345 and letters beyond F give the
    // fallback.
    const struct {
        const char *text;
        QRgb expected;
    } cases[] = {{"#2A3420", 0xFF2A3420u}, {"FF2A3420", 0xFF2A3420u}, {" #802A3420 ", 0x802A3420u},
                 {"red", fallback.rgba()}, {"#zzz", fallback.rgba()},     {"", fallback.rgba()},
                 {"#12345", fallback.rgba()}, {"#GG3420", fallback.rgba()}};
    for (const auto &c : cases)
        EXPECT_EQ(ThumbnailGenerator::parseHex(QString::fromUtf8(c.text)).rgba(), c.expected) << c.text;
}

TEST(ThumbnailRenderInputsTest, StyleBaseAndOverrideReachTheRecord) {
    CountingResolver r;
    ThumbnailStyleBase base;
    base.paperHex = QStringLiteral("#111111");
    base.inkHex = QStringLiteral("#222222");
    base.lined = true;
    base.lineHeight = 1.4;
    base.fontFamily = QStringLiteral("系统默认");
    // The note overrides just two values, so the paper colour and line height must still come from
    // the base. Its "lined" is false against true in the base, which shows that a false override
    // is not mistaken for a missing one.
    const Json doc = thumbTestDocument(Json{{"p", {{"type", "paragraph"}}}},
                                       {{"style_override", {{"font_color", "#333333"}, {"lined", false}}}});
    const auto in = prepare(doc, r, 30, nullptr, base);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->paperColor, QColor::fromRgba(0xFF111111u));
    EXPECT_EQ(in->textColor, QColor::fromRgba(0xFF333333u));
    EXPECT_FALSE(in->lined);
    EXPECT_DOUBLE_EQ(in->paperLineHeight, 1.4);
    // The base names the default font by the settings' own word, which has to arrive in the record
    // as no family.
    EXPECT_FALSE(in->fontFamily.has_value());
}

TEST(ThumbnailRenderInputsTest, DecodeTurnsByExifOrientationAndRefusesJunk) {
    QImage wide(6, 2, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Without support for this option the file would carry no orientation, and the size check
    // below would fail for a reason that has nothing to do with decoding.
    ASSERT_TRUE(writer.supportsOption(QImageIOHandler::ImageTransformation));
    // The JPEG keeps its pixels at 6 x 2 and merely records the turn, so the decoder has to apply
    // it to arrive at 2 x 6.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(wide));
    const std::optional<QImage> turned = wait(ThumbnailGenerator::decodeImage(buffer.data()));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size(), QSize(2, 6));
    // Bytes that are no picture, or no bytes at all, give an empty result rather than an exception
    // or a null image.
    EXPECT_FALSE(wait(ThumbnailGenerator::decodeImage(QByteArray("not an image"))).has_value());
    EXPECT_FALSE(wait(ThumbnailGenerator::decodeImage(QByteArray())).has_value());
}

} // namespace
} // namespace zd
