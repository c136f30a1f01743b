/*
 * Runs notes through their text form, a header of "key: value" lines between "---" markers with
 * the body after it, in both directions. serializeLegacyNote is held to exact strings, so line
 * order and number format count, while parseLegacyNote is judged by the meta and body of the entry
 * it returns. Single header lines go through a table that names the field to look at. The last
 * test hashes entries with computeNoteFingerprint to see which changes move the hash. The shared
 * TagService is passed to each of these calls and is not loaded by these tests.
 */
#include "models/note/legacy_note_text.h"
#include "core/tags/tag_service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

TEST(LegacyNoteText, SerializesMinimalNoteAndReadsItBack) {
    NoteMeta meta("Plan");
    meta.createdMs = 1'700'000'000'000;
    const QString text = serializeLegacyNote(meta, QString(), TagService::instance());
    EXPECT_EQ(text, "---\ntitle: Plan\nkind: note\ncreated: 1700000000000\n---\n\n");
    const auto entry = parseLegacyNote("notes/p.md.enc", text, TagService::instance());
    EXPECT_EQ(entry->meta().title, "Plan");
    EXPECT_EQ(entry->meta().kind, NoteKind::Note);
    EXPECT_EQ(entry->meta().createdMs, 1'700'000'000'000);
    // The body read back is all that follows the closing marker, its own line break included, so
    // an empty body returns as two line breaks.
    EXPECT_EQ(entry->body(), "\n\n");
    // A path ending in .enc does not by itself make the entry masked when the text has a readable
    // header.
    EXPECT_FALSE(entry->masked());
}

// The order of the lines belongs to the serializer, not to the assignments: enc is set before kind
// here but written after updated. Unset fields leave no line, which is why created is absent.
// Lists and the style are written as JSON, and a zoom of 2 becomes 2.0.
TEST(LegacyNoteText, SerializesEveryHeaderLineInOrder) {
    NoteMeta meta("T");
    meta.aliases = {"Al"};
    meta.tags = {"x"};
    meta.pinned = meta.hidden = meta.hasNp = meta.enc = true;
    meta.alg = "aes-gcm";
    meta.kind = NoteKind::Journal;
    meta.updatedMs = 9;
    // Set but empty still writes its line, with nothing after the colon and space.
    meta.headerPresetId = "";
    meta.subtitle = "S";
    meta.titleAlign = "left";
    meta.dropCapEnabled = true;
    meta.pageZoom = 2;
    NoteStyleOverride so;
    so.lined = true;
    meta.styleOverride = so;
    EXPECT_EQ(serializeLegacyNote(meta, "body", TagService::instance()),
              "---\ntitle: T\naliases: [\"Al\"]\ntags: [\"x\"]\npinned: true\nhidden: true\nhas_np: true\nkind: journal\n"
              "updated: 9\nenc: true\nalg: aes-gcm\nheader_preset_id: \nsubtitle: S\ntitle_align: left\n"
              "drop_cap_enabled: true\npage_zoom: 2.0\nstyle_override: {\"lined\":true}\n---\n\nbody");
}

// Without a line between the markers the whole text, markers included, becomes the body and the
// title falls back to Untitled.
TEST(LegacyNoteText, HeaderWithNothingBetweenMarkersIsNoHeader) {
    const auto entry = parseLegacyNote("a.md", "---\n---\nhello", TagService::instance());
    EXPECT_EQ(entry->meta().title, "Untitled");
    EXPECT_EQ(entry->body(), "---\n---\nhello");
}

// header may hold several lines joined by \n, field picks the branch in Reads, and expected is
// that field turned into text.
struct HeaderCase {
    const char *header;
    const char *field;
    const char *expected;
};

class LegacyHeaderTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(LegacyHeaderTable, Reads) {
    const auto &c = GetParam();
    const auto entry = parseLegacyNote("a.md", QStringLiteral("---\n%1\n---\n").arg(QString::fromUtf8(c.header)), TagService::instance());
    const NoteMeta &m = entry->meta();
    QString got;
    const QString field = QString::fromLatin1(c.field);
    // A name without a branch leaves got empty, which would match an expected "", so a new field
    // name needs a branch here.
    if (field == "title") got = m.title;
    else if (field == "tags") got = m.tags.join("|");
    else if (field == "aliases") got = m.aliases.join("|");
    else if (field == "zoom") got = shortestDoubleText(m.pageZoom);
    else if (field == "kind") got = noteKindName(m.kind);
    else if (field == "created") got = m.createdMs ? QString::number(*m.createdMs) : "none";
    else if (field == "style") got = m.styleOverride ? dumpJsonString(m.styleOverride->toJson()) : "none";
    else if (field == "pinned") got = m.pinned ? "true" : "false";
    EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.header;
}

// Keys are trimmed and matched without case, and the first colon splits, so "A: B" stays whole.
// Tags that are not valid JSON are split at commas, while broken aliases give an empty list. Zoom
// is held to 0.25 to 4.0 and falls back to 1.0 for text. An unreadable second created leaves the
// 12 in place. A style number out of range is clamped to 72, but a font_family of the wrong type
// costs the whole override.
INSTANTIATE_TEST_SUITE_P(
    Lines, LegacyHeaderTable,
    ::testing::Values(
        HeaderCase{"  Title  : A: B", "title", "A: B"},
        HeaderCase{"tags: one, two\u3001three", "tags", "one|two|three"},
        HeaderCase{"tags: [\"one\", \"  \"]", "tags", "one"},
        HeaderCase{"tags: [one, two", "tags", "one|two"},
        HeaderCase{"aliases: [\"a\", \" b \", \"\"]", "aliases", "a|b"},
        HeaderCase{"aliases: [broken]", "aliases", ""},
        HeaderCase{"page_zoom: 9", "zoom", "4.0"},
        HeaderCase{"page_zoom: 0.1", "zoom", "0.25"},
        HeaderCase{"page_zoom: big", "zoom", "1.0"},
        HeaderCase{"kind: Diary", "kind", "journal"},
        HeaderCase{"created: 12\ncreated: x", "created", "12"},
        HeaderCase{"style_override: {\"font_family\": 3}", "style", "none"},
        HeaderCase{"style_override: {\"font_size\": 99}", "style", "{\"font_size\":72.0}"},
        HeaderCase{"PINNED: TRUE", "pinned", "true"},
        HeaderCase{":no key", "title", "Untitled"}));

TEST(LegacyNoteText, FlatTagsWithoutV2BecomeImportedAssignments) {
    const auto entry = parseLegacyNote("a.md", "---\nupdated: 55\ntags: [\"Work\"]\n---\n", TagService::instance());
    ASSERT_TRUE(entry->meta().tagsV2.has_value());
    ASSERT_EQ(entry->meta().tagsV2->assignments.size(), 1);
    const TagAssignment &a = entry->meta().tagsV2->assignments[0];
    EXPECT_EQ(a.tagId, "Work");
    EXPECT_EQ(a.source, TagSource::Import);
    // The header has no created line, and the assignment takes its time from updated.
    EXPECT_EQ(a.createdAt, 55);
    EXPECT_EQ(a.evidence, "Migrated from v1 tags");
}

// A tags_v2 of the wrong shape does not fail the parse: it is passed over and the flat tag is
// imported as if the line were absent.
TEST(LegacyNoteText, BadTagsV2IsSkippedAndFlatTagsTakeOver) {
    const auto entry = parseLegacyNote("a.md", "---\ntags_v2: {\"assignments\": 3}\ntags: a\n---\n", TagService::instance());
    ASSERT_TRUE(entry->meta().tagsV2.has_value());
    EXPECT_EQ(entry->meta().tagsV2->assignments.value(0).source, TagSource::Import);
}

TEST(LegacyNoteText, FingerprintFollowsContentAndIgnoresBodyOfEncryptedNotes) {
    // Both entries hold this same meta and differ in path alone, so the later style change reaches
    // the encrypted one through the pointer.
    auto meta = std::make_shared<NoteMeta>("T");
    NoteEntry plain("n.md", meta, "a");
    NoteEntry enc("n.md.enc", meta, "a");
    const quint64 p0 = computeNoteFingerprint(plain, TagService::instance());
    const quint64 e0 = computeNoteFingerprint(enc, TagService::instance());
    EXPECT_EQ(p0, computeNoteFingerprint(plain, TagService::instance()));
    plain.setBody("b");
    enc.setBody("b");
    EXPECT_NE(computeNoteFingerprint(plain, TagService::instance()), p0);
    EXPECT_EQ(computeNoteFingerprint(enc, TagService::instance()), e0);
    NoteStyleOverride so;
    so.fontSize = 12;
    meta->styleOverride = so;
    // The body is left out of an encrypted note's hash, but its meta still counts.
    EXPECT_NE(computeNoteFingerprint(enc, TagService::instance()), e0);
}
