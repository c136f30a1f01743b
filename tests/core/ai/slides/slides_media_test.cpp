/*
 * Follows source pictures from the notes into a generated deck: they are collected under short
 * aliases, aliases and source references in the deck are resolved to real ids, and the files are
 * copied into the deck's note. The resolvers edit the deck JSON in place, so the parameterised
 * suites compare the deck after the call with expected JSON. The map from slide to source note
 * that resolving media returns has the same shape as the one the copying step takes. The copying
 * tests replace vault access with small coroutines that log what they are asked to save.
 */
#include "slides_fixture.h"

using namespace zd;
using namespace zd::test;

namespace {

TEST_F(SlidesTest, ImagesAreCollectedThreePerNoteAndTwelveInAll) {
    QStringList ids;
    // Five notes hold four pictures each. Notes n0 to n3 give three apiece, which reaches twelve,
    // so the d pictures and all of n4 are left out.
    for (int n = 0; n < 5; ++n) {
        ids << QString("n%1").arg(n);
        addDocument(ids.last(), {QString("img:a%1.png").arg(n), QString("img:b%1.png").arg(n), QString("img:c%1.png").arg(n),
                                 QString("img:d%1.png").arg(n)});
    }
    const QList<SlidesSourceImage> images = wait(slides.collectSourceImages(ids));
    ASSERT_EQ(images.size(), 12);
    EXPECT_EQ(images[0], (SlidesSourceImage{"img_0", QString(), "n0", "a0.png"}));
    EXPECT_EQ(images[2].resourceId, "c0.png");
    // Alias numbers run on across notes: n0's fourth picture is skipped without using a number, so
    // img_3 is n1's first.
    EXPECT_EQ(images[3], (SlidesSourceImage{"img_3", QString(), "n1", "a1.png"}));
    EXPECT_EQ(images[11], (SlidesSourceImage{"img_11", QString(), "n3", "c3.png"}));
}

TEST_F(SlidesTest, HintsJoinAltTextAndTheHeadingAboveAndTheDigestNamesEachImage) {
    // The lone "#" is a heading without text. It does not replace "Intro", which still serves as
    // the hint for two.png.
    addDocument("a", {"#  Intro  ", "img:one.png| Sleepy cat ", "#", "img:two.png"});
    addDocument("b", {"img:three.png"});
    // A note without a document, and one whose document has no block list, are skipped.
    documents.insert("c", J(R"({"doc":{"root":"b0"}})"));
    const QList<SlidesSourceImage> images = wait(slides.collectSourceImages({"x", "c", "a", "b"}));
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(images[0].hint, "Sleepy cat — Intro");
    EXPECT_EQ(images[1].hint, "Intro");
    // A heading does not carry over into the next note, so three.png gets no hint from note a.
    EXPECT_EQ(images[2].hint, QString());
    // Position in the selection gives the reference: a is nr_0. Note b is not selected, so its
    // picture is listed with "?", and zz owns no picture and adds no line.
    const QString digest = SlidesGenerationService::buildImageDigest(images, {"a", "zz"}, false);
    EXPECT_TRUE(digest.startsWith("\n\nAvailable images (reference ONLY by these aliases; never invent images or use "
                                  "other ids):\n- img_0（from nr_0）: Sleepy cat — Intro\n- img_1（from nr_0）: Intro\n"
                                  "- img_2（from ?）: no caption\n"));
    EXPECT_TRUE(digest.endsWith("Omit media when no image fits."));
    // The last argument switches the digest to its Chinese wording.
    EXPECT_TRUE(SlidesGenerationService::buildImageDigest(images, {"a"}, true).contains("- img_2（来自 ?）: 无说明"));
    // Without pictures the digest is empty, so no heading is left over an empty list.
    EXPECT_EQ(SlidesGenerationService::buildImageDigest({}, {"a"}, false), QString());
}

struct MediaCase {
    const char *name;
    const char *slide;
    const char *outlineSlide;
    const char *media; // expected media, "" for none
    bool referenced;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name on
// failure instead of the raw bytes of the struct.
void PrintTo(const MediaCase &c, std::ostream *os) { *os << c.name; }

class MediaRefs : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaRefs, AliasesBecomeImageReferences) {
    const MediaCase &c = GetParam();
    Json deck = {{"slides", Json::array({J(c.slide)})}};
    const Json outline = {{"slides", Json::array({J(c.outlineSlide)})}};
    const QList<SlidesSourceImage> images{{"img_0", "h", "note-a", "pic.png"}};
    const QHash<QString, QString> refs = SlidesGenerationService::resolveMediaRefs(deck, outline, images);
    const Json &slide = deck["slides"][0];
    // An empty expectation means the key itself must be absent; a null or empty media object would
    // fail here.
    if (std::string(c.media).empty())
        EXPECT_FALSE(slide.contains("media")) << slide.dump();
    else
        EXPECT_EQ(slide["media"], J(c.media));
    // The map goes from slide id to the note that owns the picture, and holds nothing for a slide
    // whose media was not resolved.
    const QHash<QString, QString> expected = c.referenced ? QHash<QString, QString>{{"s1", "note-a"}} : QHash<QString, QString>();
    EXPECT_EQ(refs, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaRefs,
    ::testing::Values(
        MediaCase{"own_alias_cover_kept", R"({"id":"s1","media":{"image_ref":"img_0","fit":"cover","caption":" c "}})", R"({})",
                  R"({"resource_id":"pic.png","caption":"c","fit":"cover"})", true},
        MediaCase{"other_fit_becomes_contain", R"({"id":"s1","media":{"image_ref":"img_0","fit":"stretch"}})", R"({})",
                  R"({"resource_id":"pic.png","fit":"contain"})", true},
        MediaCase{"outline_alias_when_dropped", R"({"id":"s1"})", R"({"id":"s1","media":{"image_ref":"img_0"}})",
                  R"({"resource_id":"pic.png","fit":"contain"})", true},
        MediaCase{"outline_own_image_ref", R"({"id":"s1"})", R"({"id":"s1","image_ref":"img_0"})",
                  R"({"resource_id":"pic.png","fit":"contain"})", true},
        MediaCase{"unknown_alias_removed", R"({"id":"s1","media":{"image_ref":"img_9"}})", R"({})", "", false},
        MediaCase{"resource_id_without_alias_removed", R"({"id":"s1","media":{"resource_id":"secret.png"}})", R"({})", "",
                  false}),
    [](const auto &info) { return std::string(info.param.name); });

struct ProvenanceCase {
    const char *name;
    const char *slides;
    QStringList selected;
    const char *expected;
};

void PrintTo(const ProvenanceCase &c, std::ostream *os) { *os << c.name; }

class Provenance : public ::testing::TestWithParam<ProvenanceCase> {};

TEST_P(Provenance, ReferencesBecomeSelectedNoteIds) {
    const ProvenanceCase &c = GetParam();
    Json deck = {{"slides", J(c.slides)}};
    SlidesGenerationService::resolveSlideProvenance(deck, c.selected);
    EXPECT_EQ(deck["slides"], J(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Provenance,
    ::testing::Values(
        ProvenanceCase{"references_and_real_ids", R"([{"source_note_ids":["nr_1","a","zz","nr_1",3]},{}])", {"a", "b"},
                       R"([{"source_note_ids":["b","a"]},{"source_note_ids":[]}])"},
        ProvenanceCase{"no_sources_take_first_three", R"([{"source_note_ids":["nr_9"]},{},"x"])", {"a", "b", "c", "d"},
                       R"([{"source_note_ids":["a","b","c"]},{"source_note_ids":["a","b","c"]},"x"])"},
        ProvenanceCase{"nothing_selected", R"([{"source_note_ids":["nr_0"]},{}])", {},
                       R"([{"source_note_ids":[]},{"source_note_ids":[]}])"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

struct ExtCase {
    const char *name;
    QString file;
    bool reencoded;
    QString ext;
    QString mime;
};

void PrintTo(const ExtCase &c, std::ostream *os) { *os << c.name; }

class DeckImageTypes : public ::testing::TestWithParam<ExtCase> {};

TEST_P(DeckImageTypes, ExtensionAndTypeComeFromTheNameUnlessReencoded) {
    const auto [ext, mime] = deckImageExtAndMime(GetParam().file, GetParam().reencoded);
    EXPECT_EQ(ext, GetParam().ext);
    EXPECT_EQ(mime, GetParam().mime);
}

// Re-encoding overrides the name. Otherwise the text after the last dot is lowercased, and a
// missing or empty extension counts as png. "scan.TIFF" keeps its extension but gets the type
// image/png, so the two results can disagree.
INSTANTIATE_TEST_SUITE_P(Names, DeckImageTypes,
                         ::testing::Values(ExtCase{"reencoded", "a.png", true, "jpg", "image/jpeg"},
                                           ExtCase{"upper_jpeg", "A.JPEG", false, "jpeg", "image/jpeg"},
                                           ExtCase{"trailing_dot", "a.", false, "png", "image/png"},
                                           ExtCase{"no_dot", "picture", false, "png", "image/png"},
                                           ExtCase{"webp", "x.y.webp", false, "webp", "image/webp"},
                                           ExtCase{"tiff", "scan.TIFF", false, "tiff", "image/png"}),
                         [](const auto &info) { return std::string(info.param.name); });

class DeckMediaCopy : public SlidesTest {
protected:
    void SetUp() override {
        SlidesTest::SetUp();
        SlidesVaultAccess access;
        // The bytes returned are the path itself, such as "src-a/one.png", which lets the save log
        // show where a picture came from. The exception surfaces when the task is awaited.
        access.readAttachment = [this](QString note, QString resource) -> QCoro::Task<QByteArray> {
            if (resource.startsWith("unreadable"))
                throw IoError("gone");
            co_return (note + "/" + resource).toUtf8();
        };
        // Appends the limits it was given, so "1920q85" in the log proves which side and quality
        // were asked for. The bytes end in the file name, which is how a .bmp gets flagged as
        // re-encoded.
        access.compressImage = [](QByteArray bytes, int side, int quality) -> QCoro::Task<SlidesVaultAccess::Compressed> {
            SlidesVaultAccess::Compressed c;
            c.bytes = bytes + QByteArray::number(side) + "q" + QByteArray::number(quality);
            c.reencodedAsJpeg = bytes.endsWith(".bmp");
            co_return c;
        };
        // Logs before refusing, so a refused picture appears in saves although nothing is stored
        // for it.
        access.saveDeckAttachment = [this](QByteArray bytes, QString name, QString note) -> QCoro::Task<std::optional<QString>> {
            saves << note + ":" + name + ":" + QString::fromUtf8(bytes);
            if (bytes.contains("refused"))
                co_return std::nullopt;
            co_return name;
        };
        // Moves on by one at each reading, starting at 1001, which makes the stored names
        // predictable.
        access.nowMicros = [this] { return ++clock; };
        slides.setVaultAccess(access);
    }
    QStringList saves;
    qint64 clock = 1000;
};

TEST_F(DeckMediaCopy, ImagesAreCopiedUnderRunningNumbersAndFailuresDropTheMedia) {
    Json deck = J(R"({"slides":[
        {"id":"s1","media":{"resource_id":"one.png","caption":"c","fit":"cover"}},
        {"id":"s2","media":{"resource_id":"unreadable.png"}},
        {"id":"s3","media":{"resource_id":"refused.png"}},
        {"media":{"resource_id":"two.bmp"}},
        {"id":"s5","media":{"resource_id":"untouched.png"}},
        {"id":"s6","media":{"resource_id":""}}]})");
    // A slide without an id is keyed by its zero-based position, "#3". s5 has no entry and its
    // media must stay untouched, while s6 has an entry but an empty resource id and loses its
    // media.
    const QHash<QString, QString> refs{{"s1", "src-a"}, {"s2", "src-a"}, {"s3", "src-b"}, {"#3", "src-b"}, {"s6", "src-a"}};
    wait(slides.materializeDeckMedia(deck, "deck-note", refs));
    const Json &s = deck["slides"];
    EXPECT_EQ(s[0]["media"], J(R"({"resource_id":"deck_1001_0.png","caption":"c","fit":"cover","mime":"image/png"})"));
    EXPECT_FALSE(s[1].contains("media"));
    EXPECT_FALSE(s[2].contains("media"));
    // The new extension and type follow the re-encoding flag, not the source name two.bmp.
    EXPECT_EQ(s[3]["media"], J(R"({"resource_id":"deck_1003_2.jpg","mime":"image/jpeg"})"));
    EXPECT_EQ(s[4]["media"], J(R"({"resource_id":"untouched.png"})"));
    EXPECT_FALSE(s[5].contains("media"));
    // The unreadable picture never reaches saving and uses up no number or clock reading. The
    // refused one uses both, so two.bmp becomes 1003_2.
    EXPECT_EQ(saves, (QStringList{"deck-note:deck_1001_0.png:src-a/one.png1920q85",
                                  "deck-note:deck_1002_1.png:src-b/refused.png1920q85",
                                  "deck-note:deck_1003_2.jpg:src-b/two.bmp1920q85"}));
}

} // namespace
