/*
 * Builds the primary JSON document of a note from its meta and block document and compares it as
 * dumped text, so key order matters as much as values. Two tests compare with fixture files and
 * the others with inline strings. The ids and times are passed in as constants, which keeps the
 * output repeatable. The remaining tests cover the version rule for writers and the helpers that
 * pull tag times and unknown meta keys back out of a stored document.
 */
#include "core/tags/tag_service.h"
#include "models/note/note_document.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>

using namespace zd;

namespace {
// The path is joined at compile time from the ZD_FIXTURES_DIR macro. Trimming drops a final line
// break in the file, which the dumped JSON does not have. A file that fails to open is reported by
// name, and the comparison then runs against an empty string.
QString fixture(const char *name) {
    QFile f(QStringLiteral(ZD_FIXTURES_DIR "/notes/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll()).trimmed();
}

Json paragraphDoc() {
    return Json::parse(R"({"root":["b1"],"blocks":{"b1":{"id":"b1","type":"paragraph","content":{"text":"Hello","spans":[]},"attrs":{}}}})");
}

// TagService is one instance for the whole process. Unloading in a destructor also covers an early
// exit from the test, so loaded tag data does not reach the tests that follow.
struct TagServiceReset {
    ~TagServiceReset() { TagService::instance().unload(); }
};
} // namespace

TEST(PrimaryDocument, FlatTagNoteMatchesHandWrittenFixture) {
    NoteMeta meta("Plan");
    meta.createdMs = 1'700'000'000'000;
    meta.tags = {"a", "b"};
    PrimaryJsonBuildOptions opt;
    // Tag a has a creation time from disk and tag b has none, so both cases pass through one
    // build.
    opt.diskTagCreatedAt = QHash<QString, qint64>{{"a", 1'600'000'000'000}};
    const Json doc = buildV2PrimaryJson(paragraphDoc(), meta, "0b6f3c1e-7d2a-4c51-9a3e-2f4d5e6a7b8c", opt,
                                        1'700'000'500'000, TagService::instance());
    EXPECT_EQ(dumpJsonString(doc), fixture("minimal_flat_tags.json"));
}

TEST(PrimaryDocument, EveryMetaKeyAndCarriedOverKeysMatchHandWrittenFixture) {
    NoteMeta meta("Trip");
    meta.aliases = {"Journey", "Voyage"};
    meta.createdMs = 1'690'000'000'000;
    meta.hidden = true;
    meta.pinned = true;
    meta.kind = NoteKind::Task;
    meta.hasNp = true;
    meta.headerPresetId = "";
    meta.subtitle = "Sub";
    meta.authorLine = "Me";
    meta.abstractText = "Short";
    meta.coverImageId = "img1";
    meta.customPresetId = "cp";
    meta.titleAlign = "center";
    meta.dropCapEnabled = true;
    meta.pageZoom = 1.25;
    meta.dueDateMs = 1'700'100'000'000;
    meta.taskStatus = "open"; // index only
    meta.aiTopic = SharedJson(Json::parse(R"({"role":"travel","override":true})"));
    NoteStyleOverride so;
    so.fontSize = 18;
    so.lined = true;
    so.favoritePackIds = QStringList{"p1"};
    meta.styleOverride = so;
    meta.decorations = QList<StoredDecoration>{StoredDecoration::fromJson(Json::parse(
        R"({"id":"d1","kind":"sticker","resource_id":"star","anchor":{"block_id":null,"rel":"free","dx":0,"dy":0}})"))};
    meta.pageInkBlobId = "ink1";
    meta.pageInkAnchors = PageInkAnchors{{7, PageInkAnchor{"b1", 12.5}}};
    meta.pageInkLayoutWidth = 640;
    NoteStyleOverride typeset;
    typeset.fontSize = 16;
    typeset.blockRhythm = 2;
    meta.pageLayoutTypeset = typeset;
    meta.pageLayoutLockPending = true; // suppressed by the layout width
    meta.isDeck = true;
    meta.origin = "import:x";
    meta.importKey = "k1";
    NoteTags tags;
    TagAssignment t1;
    t1.tagId = "t1";
    t1.source = TagSource::Ai;
    t1.visibility = TagVisibility::Private;
    t1.confidence = 0.5;
    t1.confirmed = false;
    t1.createdAt = 5;
    t1.evidence = "why";
    TagAssignment t2;
    t2.tagId = "t2";
    t2.kind = TagKind::Dynamic;
    t2.source = TagSource::Rule;
    t2.createdAt = 6;
    // Placed between t1 and t2, so the order of its neighbours is covered too. Its id is the one
    // handed to load below.
    TagAssignment purged = TagAssignment::userStatic("gone");
    tags.assignments = {t1, purged, t2};
    tags.policy = TagPolicy::fromJson(Json::parse(
        R"({"auto_suggest":false,"max_tags":5,"inherit_parent_tags":true,"dynamic_enabled":false,"allow_multi_parent":true})"));
    tags.styles = SharedJson(Json::parse(R"({"t1":{"color":"#fff"}})")); // never written
    meta.tagsV2 = tags;
    meta.metaExtras = SharedJson(Json::parse(R"({"graph_generated":true})"));
    // The carried 1.2.0 is higher than the 1.1.4 that a spatial_section block asks for in the
    // version table below, so the two sources of min_writer_version meet in this note.
    meta.topLevelExtras = SharedJson(Json::parse(R"({"x":{"keep":[1,2]},"min_writer_version":"1.2.0"})"));

    TagServiceReset guard;
    // Must run before the build, which reads this same instance.
    TagService::instance().load({}, {"gone"});
    const Json blockDoc = Json::parse(
        R"({"root":["s1"],"blocks":{"s1":{"id":"s1","type":"spatial_section","content":{"text":"","spans":[]},"attrs":{}}}})");
    PrimaryJsonBuildOptions opt;
    // Far from the time argument of 1, so the output shows which of the two was used.
    opt.overrideUpdatedAt = 1'700'000'900'000;
    const Json doc = buildV2PrimaryJson(blockDoc, meta, "n-full", opt, 1, TagService::instance());
    EXPECT_EQ(dumpJsonString(doc), fixture("full_meta_v2_tags.json"));
}

// An empty subtitle and a layout width of 0 are treated like unset fields and leave no key. With
// no times in the meta, created_at and updated_at both take the 77 passed in. An empty block
// document still gets its payload_kind.
TEST(PrimaryDocument, BareNoteHasOnlyTheAlwaysWrittenMetaKeys) {
    NoteMeta meta("T");
    meta.subtitle = "";
    meta.pageInkLayoutWidth = 0;
    const Json doc = buildV2PrimaryJson(Json::object(), meta, "id", {}, 77, TagService::instance());
    EXPECT_EQ(dumpJsonString(doc["meta"]),
              R"({"title":"T","created_at":77,"updated_at":77,"status":"active","pinned":false,"kind":"note","sort_hints":{},"flags":{}})");
    EXPECT_FALSE(doc.contains("min_writer_version"));
    EXPECT_EQ(dumpJsonString(doc["doc"]), R"({"payload_kind":"blocks_v2_primary"})");
}

// With no layout width the pending lock is written, unlike in the full note above. An existing
// payload_kind keeps its value "other" but moves ahead of root.
TEST(PrimaryDocument, LockPendingOnlyWithoutLayoutWidthAndPayloadKindKeepsFirstPlace) {
    NoteMeta meta("T");
    meta.pageLayoutLockPending = true;
    const Json doc = buildV2PrimaryJson(Json::parse(R"({"root":[],"payload_kind":"other"})"), meta, "id", {}, 1, TagService::instance());
    EXPECT_TRUE(doc["meta"].value("page_layout_lock_pending", false));
    EXPECT_EQ(dumpJsonString(doc["doc"]), R"({"payload_kind":"other","root":[]})");
}

struct VersionCase {
    const char *existing; // "" = none
    const char *doc;
    const char *expected; // "" = none
};

class MinWriterVersionTable : public ::testing::TestWithParam<VersionCase> {};

TEST_P(MinWriterVersionTable, Yields) {
    const auto &c = GetParam();
    // The first character is tested, so "" becomes no version instead of an empty one.
    const std::optional<QString> existing = *c.existing ? std::optional<QString>(c.existing) : std::nullopt;
    const auto got = effectiveMinWriterVersion(existing, Json::parse(c.doc));
    EXPECT_EQ(got.value_or(QString()), QString::fromLatin1(c.expected));
}

// A spatial_section type, or an ink_overlay or spatial attribute, asks for 1.1.4, and a block may
// lack attrs. A lower existing version is raised, as 1.0.9 is. 1.1.10 stays because its parts are
// compared as numbers, 10 against 4; as text it would sort below 1.1.4. A version that is not
// numeric, such as beta, is kept, and without such a block the existing one passes through.
INSTANTIATE_TEST_SUITE_P(
    Rules, MinWriterVersionTable,
    ::testing::Values(
        VersionCase{"", R"({"blocks":{"a":{"type":"paragraph","attrs":{}}}})", ""},
        VersionCase{"", R"({"blocks":{"a":{"type":"spatial_section"}}})", "1.1.4"},
        VersionCase{"1.0.9", R"({"blocks":{"a":{"type":"paragraph","attrs":{"ink_overlay":{}}}}})", "1.1.4"},
        VersionCase{"1.1.10", R"({"blocks":{"a":{"type":"paragraph","attrs":{"spatial":1}}}})", "1.1.10"},
        VersionCase{"beta", R"({"blocks":{"a":{"type":"spatial_section"}}})", "beta"},
        VersionCase{"1.0.0", R"({"blocks":{}})", "1.0.0"}));

// The string "2" and the bare 5 are skipped, so b gets no entry. Tag a appears twice and ends at
// 3, read from 3.0. The top-level x is not reported, since the unknown keys are those inside meta,
// and a meta that is no object gives no result.
TEST(PrimaryDocument, TagCreatedAtAndUnknownKeys) {
    const Json stored = Json::parse(
        R"({"x":1,"format":"qxnote.primary","min_writer_version":"1.2.0","meta":{"title":"t","zz":true},"tags":{"assignments":[{"tag_id":"a","created_at":1},{"tag_id":"b","created_at":"2"},{"tag_id":"a","created_at":3.0},5]}})");
    const auto tags = parseTagCreatedAt(stored);
    EXPECT_EQ(tags.size(), 1);
    EXPECT_EQ(tags.value("a"), 3);
    EXPECT_EQ(dumpJsonString(unknownPrimaryMetaKeys(stored)->get()), R"({"zz":true})");
    EXPECT_FALSE(unknownPrimaryMetaKeys(Json::parse(R"({"meta":3})")).has_value());
}
