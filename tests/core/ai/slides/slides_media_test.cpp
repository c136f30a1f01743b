#include "slides_fixture.h"

using namespace zd;
using namespace zd::test;

namespace {

TEST_F(SlidesTest, ImagesAreCollectedThreePerNoteAndTwelveInAll) {
    QStringList ids;
    for (int n = 0; n < 5; ++n) {
        ids << QString("n%1").arg(n);
        addDocument(ids.last(), {QString("img:a%1.png").arg(n), QString("img:b%1.png").arg(n), QString("img:c%1.png").arg(n),
                                 QString("img:d%1.png").arg(n)});
    }
    const QList<SlidesSourceImage> images = wait(slides.collectSourceImages(ids));
    ASSERT_EQ(images.size(), 12);
    EXPECT_EQ(images[0], (SlidesSourceImage{"img_0", QString(), "n0", "a0.png"}));
    EXPECT_EQ(images[2].resourceId, "c0.png");
    EXPECT_EQ(images[3], (SlidesSourceImage{"img_3", QString(), "n1", "a1.png"}));
    EXPECT_EQ(images[11], (SlidesSourceImage{"img_11", QString(), "n3", "c3.png"}));
}

TEST_F(SlidesTest, HintsJoinAltTextAndTheHeadingAboveAndTheDigestNamesEachImage) {
    addDocument("a", {"#  Intro  ", "img:one.png| Sleepy cat ", "#", "img:two.png"});
    addDocument("b", {"img:three.png"});
    // A note without a document, and one whose document has no block list, are skipped.
    documents.insert("c", J(R"({"doc":{"root":"b0"}})"));
    const QList<SlidesSourceImage> images = wait(slides.collectSourceImages({"x", "c", "a", "b"}));
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(images[0].hint, "Sleepy cat — Intro");
    EXPECT_EQ(images[1].hint, "Intro");
    EXPECT_EQ(images[2].hint, QString());
    const QString digest = SlidesGenerationService::buildImageDigest(images, {"a", "zz"}, false);
    EXPECT_TRUE(digest.startsWith("\n\nAvailable images (reference ONLY by these aliases; never invent images or use "
                                  "other ids):\n- img_0（from nr_0）: Sleepy cat — Intro\n- img_1（from nr_0）: Intro\n"
                                  "- img_2（from ?）: no caption\n"));
    EXPECT_TRUE(digest.endsWith("Omit media when no image fits."));
    EXPECT_TRUE(SlidesGenerationService::buildImageDigest(images, {"a"}, true).contains("- img_2（来自 ?）: 无说明"));
    EXPECT_EQ(SlidesGenerationService::buildImageDigest({}, {"a"}, false), QString());
}

struct MediaCase {
    const char *name;
    const char *slide;
    const char *outlineSlide;
    const char *media; // expected media, "" for none
    bool referenced;
};

void PrintTo(const MediaCase &c, std::ostream *os) { *os << c.name; }

class MediaRefs : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaRefs, AliasesBecomeImageReferences) {
    const MediaCase &c = GetParam();
    Json deck = {{"slides", Json::array({J(c.slide)})}};
    const Json outline = {{"slides", Json::array({J(c.outlineSlide)})}};
    const QList<SlidesSourceImage> images{{"img_0", "h", "note-a", "pic.png"}};
    const QHash<QString, QString> refs = SlidesGenerationService::resolveMediaRefs(deck, outline, images);
    const Json &slide = deck["slides"][0];
    if (std::string(c.media).empty())
        EXPECT_FALSE(slide.contains("media")) << slide.dump();
    else
        EXPECT_EQ(slide["media"], J(c.media));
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
