/*
 * Checks slide decks as data: JSON reading and writing, validation, slide reordering and table
 * edits. Reading fills in absent and null values and drops unknown keys, but throws FormatError
 * when a known scalar or list has the wrong type. Limits such as slide count and bullet length are
 * left to DeckSpecValidator, which takes a finished DeckSpec and returns findings with paths
 * instead of throwing. Many expectations are exact JSON text, so key order and left-out defaults
 * are pinned too.
 */
#include "models/slides/deck_record.h"
#include "models/slides/deck_validator.h"

#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

Json parse(const char *text) { return Json::parse(text); }

// Lists keys in iteration order, so a comparison also checks the order they are written in.
QStringList keysOf(const Json &j) {
    QStringList out;
    for (auto it = j.begin(); it != j.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

// A slide that passes validation as it stands, with the title and speaker notes that a bullets
// slide is refused without. Tests change one part of it, so a finding can be traced to that
// change.
DeckSlide validSlide(const QString &layout = QStringLiteral("bullets")) {
    DeckSlideArgs args;
    args.title = QStringLiteral("A claim");
    args.speakerNotes = QStringLiteral("say it");
    return DeckSlide(QStringLiteral("s"), layout, std::move(args));
}

} // namespace

TEST(DeckSpec, EmptyObjectsReadAsDefaultsAndWriteOnlyTheRequiredKeys) {
    const DeckSpec d = DeckSpec::fromJson(Json::object());
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.title, QString());
    EXPECT_EQ(d.theme, QStringLiteral("editorial"));
    EXPECT_EQ(d.aspectRatio, QStringLiteral("16:9"));
    EXPECT_TRUE(d.slides.isEmpty());
    // subtitle and audience have no value and leave no key, while the five keys here are written
    // even at their defaults.
    EXPECT_EQ(dumpJson(d.toJson()), QByteArray(R"({"version":1,"title":"","theme":"editorial","aspect_ratio":"16:9","slides":[]})"));

    const DeckSlide s = DeckSlide::fromJson(Json::object());
    EXPECT_EQ(s.layout, QStringLiteral("bullets"));
    EXPECT_EQ(keysOf(s.toJson()), (QStringList{"id", "layout", "title"}));
}

TEST(DeckSpec, FullDeckRoundTripsInKeyOrder) {
    // Written in the writer's own key order with defaults left out, because the comparison is byte
    // for byte. Spelling out "level":0 on the first bullet or using the fit "contain" would break
    // it, as neither is written back.
    const char *text =
        R"({"version":2,"title":"Q3","subtitle":"Sub","theme":"mono-bold","aspect_ratio":"4:3","audience":"board",)"
        R"("slides":[{"id":"a","layout":"table","title":"T","subtitle":"st","bullets":[{"text":"x"},{"text":"y","level":2}],)"
        R"("body":"b","emphasis":{"value":"42%","label":"growth"},"media":{"resource_id":"deck_1.png","mime":"image/png",)"
        R"("caption":"c","fit":"cover"},"table":{"rows":[["h1","h2"],["1","2"]],"style":"zebra"},"speaker_notes":"n",)"
        R"("source_note_ids":["n1"],"source_block_ids":["b1","b2"]}]})";
    const DeckSpec d = DeckSpec::fromJson(parse(text));
    EXPECT_EQ(dumpJson(d.toJson()), QByteArray(text));
    EXPECT_EQ(DeckSpec::fromJson(d.toJson()), d);
}

TEST(DeckSpec, BulletsAreTrimmedDroppedAndLevelled) {
    // Seven elements give two bullets. A plain string is a bullet at level 0 and is trimmed, and
    // level 1.9 is cut to 1. Blank texts, the number, the null and the array are dropped without
    // failing the read.
    const Json j = parse(R"({"bullets":["  ","Point ",{"text":" "},{"text":"Sub","level":1.9},7,null,[1]]})");
    const DeckSlide s = DeckSlide::fromJson(j);
    ASSERT_EQ(s.bullets.size(), 2);
    EXPECT_EQ(s.bullets[0], (DeckBullet{"Point", 0}));
    EXPECT_EQ(s.bullets[1], (DeckBullet{"Sub", 1}));
    EXPECT_EQ(dumpJson(s.toJson()["bullets"]), QByteArray(R"([{"text":"Point"},{"text":"Sub","level":1}])"));
}

TEST(DeckSpec, LegacyMediaPathsReduceToTheResourceId) {
    // A value with slashes is treated as a stored path: the folders and the .enc ending are
    // removed.
    const DeckMedia m = DeckMedia::fromJson(parse(R"({"resource_id":"att/x/deck_5.png.enc"})"));
    EXPECT_EQ(m.resourceId, QStringLiteral("deck_5.png"));
    EXPECT_EQ(m.fit, QStringLiteral("contain"));
    EXPECT_EQ(dumpJson(m.toJson()), QByteArray(R"({"resource_id":"deck_5.png"})"));
    // Without a slash the value is taken as an id already, so its .enc stays. fit is written here
    // because cover is not the default.
    const DeckMedia plain = DeckMedia::fromJson(parse(R"({"resource_id":"deck_5.png.enc","fit":"cover"})"));
    EXPECT_EQ(plain.resourceId, QStringLiteral("deck_5.png.enc"));
    EXPECT_EQ(dumpJson(plain.toJson()), QByteArray(R"({"resource_id":"deck_5.png.enc","fit":"cover"})"));
}

// Damaged input: wrong-typed known keys fail the read, wrong-kind elements and non-object
// sub-records are passed over.
struct DamagedCase {
    const char *json;
    bool fails;
    // Slides left after reading; not looked at when fails is true, so those rows carry 0.
    int slides;
};

class DeckSpecDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DeckSpecDamaged, ReadsOrFailsAsStored) {
    const DamagedCase c = GetParam();
    const Json j = parse(c.json);
    if (c.fails) {
        EXPECT_THROW(DeckSpec::fromJson(j), FormatError);
        return;
    }
    // Declared outside the macro, because a variable made inside ASSERT_NO_THROW would be gone
    // after it.
    DeckSpec d;
    ASSERT_NO_THROW(d = DeckSpec::fromJson(j));
    EXPECT_EQ(d.slides.size(), c.slides);
    // Reading must settle in one pass: whatever the first read dropped or defaulted, writing and
    // reading again gives an equal deck.
    EXPECT_EQ(DeckSpec::fromJson(d.toJson()), d);
}

// Null counts as absent. Of the elements 1, "x", null, {} and [] only {} is an object, so one
// slide is left. An emphasis, media or table that is not an object is ignored, and a version of
// 1e300, far beyond any int, must still read without an error.
INSTANTIATE_TEST_SUITE_P(Cases, DeckSpecDamaged,
                         ::testing::Values(DamagedCase{R"({"title":42})", true, 0},
                                           DamagedCase{R"({"version":"1"})", true, 0},
                                           DamagedCase{R"({"slides":{}})", true, 0},
                                           DamagedCase{R"({"slides":[{"bullets":{}}]})", true, 0},
                                           DamagedCase{R"({"slides":[{"bullets":[{"text":"a","level":"1"}]}]})", true, 0},
                                           DamagedCase{R"({"slides":[{"source_note_ids":"n1"}]})", true, 0},
                                           DamagedCase{R"({"slides":[{"media":{"resource_id":5}}]})", true, 0},
                                           DamagedCase{R"({"title":null,"version":null,"slides":null})", false, 0},
                                           DamagedCase{R"({"version":3.7,"slides":[1,"x",null,{},[]]})", false, 1},
                                           DamagedCase{R"({"slides":[{"emphasis":"big","media":[],"table":5}]})", false, 1},
                                           DamagedCase{R"({"slides":[{"source_note_ids":["a",1,null,"b"]}]})", false, 1},
                                           DamagedCase{R"({"version":1e300})", false, 0}));

TEST(DeckSpec, UnknownKeysAreDroppedExceptInsideTheTable) {
    // extra and x are lost on a round trip, but keep survives, so a table can carry keys that the
    // deck code does not know.
    const DeckSpec d = DeckSpec::fromJson(parse(R"({"extra":1,"slides":[{"x":2,"table":{"rows":[],"keep":true}}]})"));
    EXPECT_EQ(dumpJson(d.toJson()),
              QByteArray(R"({"version":1,"title":"","theme":"editorial","aspect_ratio":"16:9","slides":[{"id":"","layout":"bullets","title":"","table":{"rows":[],"keep":true}}]})"));
}

TEST(DeckSpec, TheFirstDeckBlockWithDeckDataIsRead) {
    // d1 is a deck without deck_data and is skipped, and d2 stands before d3. The document has no
    // root, so the search goes through the blocks themselves.
    const Json primary = parse(R"({"doc":{"blocks":{"p":{"type":"paragraph"},"d1":{"type":"deck","content":{}},)"
                               R"("d2":{"type":"deck","content":{"deck_data":{"title":"Second"}}},)"
                               R"("d3":{"type":"deck","content":{"deck_data":{"title":"Third"}}}}}})");
    const Json *deck = deckDataOfDocument(primary);
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(DeckSpec::fromJson(*deck).title, QStringLiteral("Second"));
    // Blocks of the wrong kind and a deck_data that is not an object both give null instead of an
    // error.
    EXPECT_EQ(deckDataOfDocument(parse(R"({"doc":{"blocks":[]}})")), nullptr);
    EXPECT_EQ(deckDataOfDocument(parse(R"({"doc":{"blocks":{"d":{"type":"deck","content":{"deck_data":[]}}}}})")), nullptr);
}

TEST(DeckValidator, EmptyDeckHasOneFinding) {
    const auto r = DeckSpecValidator::validate(DeckSpec{});
    ASSERT_EQ(r.errors.size(), 1);
    // A finding is printed as its path, a colon and its message.
    EXPECT_EQ(r.summary(), QStringLiteral("slides: deck must contain at least one slide"));
    EXPECT_FALSE(r.isValid());
}

TEST(DeckValidator, TooManySlidesIsOneFindingWithTheCount) {
    DeckSpec d;
    // One slide over the limit. The slides are valid in themselves, so the count is the only
    // finding, and removing one leaves 200, which passes.
    for (int i = 0; i < 201; ++i)
        d.slides.append(validSlide());
    const auto r = DeckSpecValidator::validate(d);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors[0].message, QStringLiteral("too many slides (201 > 200)"));
    d.slides.removeLast();
    EXPECT_TRUE(DeckSpecValidator::validate(d).isValid());
}

TEST(DeckValidator, BulletCountAndLength) {
    DeckSpec d;
    DeckSlide s = validSlide();
    // Five bullets of 80 characters sit exactly on both limits and are still accepted.
    for (int i = 0; i < 5; ++i)
        s.bullets.append({QString(80, QLatin1Char('x')), 0});
    d.slides = {s};
    EXPECT_TRUE(DeckSpecValidator::validate(d).isValid());
    // The sixth bullet breaks both limits at once. The count is reported first, on the list; the
    // length follows, on the bullet itself with its zero-based index 5.
    d.slides[0].bullets.append({QString(81, QLatin1Char('y')), 0});
    const auto r = DeckSpecValidator::validate(d);
    ASSERT_EQ(r.errors.size(), 2);
    EXPECT_EQ(r.errors[0], (DeckValidationError{"slides[0].bullets", QStringLiteral("too many bullets (6 > 5) \u2014 split the slide")}));
    EXPECT_EQ(r.errors[1].path, QStringLiteral("slides[0].bullets[5]"));
    EXPECT_EQ(r.errors[1].message, QStringLiteral("bullet too long (> 80 chars) \u2014 move detail to speaker notes"));
}

struct NotesCase {
    const char *layout;
    const char *notes;
    // Paths of the expected findings in order; empty means the slide is valid.
    QStringList paths;
};
class DeckValidatorNotes : public ::testing::TestWithParam<NotesCase> {};
TEST_P(DeckValidatorNotes, LayoutsAndSpeakerNotes) {
    const NotesCase c = GetParam();
    DeckSpec d;
    DeckSlide s = validSlide(QString::fromUtf8(c.layout));
    s.speakerNotes = QString::fromUtf8(c.notes);
    d.slides = {s};
    // Only paths are compared, so these cases don't depend on the wording of messages.
    QStringList paths;
    for (const auto &e : DeckSpecValidator::validate(d).errors)
        paths << e.path;
    EXPECT_EQ(paths, c.paths);
}
// cover, table and closing may go without notes, while quote and emphasis need them, and spaces
// alone don't count. Layout names match with their case: "Bullets" is unknown and gives only the
// layout finding, although its notes are empty too.
INSTANTIATE_TEST_SUITE_P(Cases, DeckValidatorNotes,
                         ::testing::Values(NotesCase{"cover", "", {}}, NotesCase{"table", "", {}}, NotesCase{"closing", "", {}},
                                           NotesCase{"quote", "   ", {"slides[0].speaker_notes"}},
                                           NotesCase{"emphasis", "", {"slides[0].speaker_notes"}},
                                           NotesCase{"Bullets", "", {"slides[0].layout"}}));

// Each pair is a resource id and whether a slide using it passes.
class DeckValidatorResourceId : public ::testing::TestWithParam<std::pair<QString, bool>> {};
TEST_P(DeckValidatorResourceId, Pattern) {
    DeckSpec d;
    DeckSlide s = validSlide();
    s.media = DeckMedia{GetParam().first, {}, {}, QStringLiteral("contain")};
    d.slides = {s};
    EXPECT_EQ(DeckSpecValidator::validate(d).isValid(), GetParam().second) << GetParam().first.toStdString();
}
// 128 characters pass, while 129 or none fail. A slash or a space is refused, and so is a final
// newline, which a regular expression ending in $ can let through, so the match has to cover the
// whole string.
INSTANTIATE_TEST_SUITE_P(Cases, DeckValidatorResourceId,
                         ::testing::Values(std::pair{QStringLiteral("deck_1.png"), true},
                                           std::pair{QString(128, QLatin1Char('a')), true},
                                           std::pair{QString(), false}, std::pair{QString(129, QLatin1Char('a')), false},
                                           std::pair{QStringLiteral("a/b.png"), false},
                                           std::pair{QStringLiteral("a b.png"), false},
                                           std::pair{QStringLiteral("deck.png\n"), false}));

TEST(DeckValidator, SummaryJoinsFindings) {
    DeckSpec d;
    // Built without arguments, so title and notes are both missing; the findings come in that
    // order, joined by a semicolon and a space.
    d.slides = {DeckSlide(QStringLiteral("s"), QStringLiteral("bullets"))};
    EXPECT_EQ(DeckSpecValidator::validate(d).summary(),
              QStringLiteral("slides[0].title: title is required (single-claim headline); "
                             "slides[0].speaker_notes: speaker_notes is required for content layouts"));
}

TEST(DeckSlides, Reordering) {
    struct Case {
        int from, to;
        const char *order;
        // Expected return value: where the moved slide now stands, or from unchanged when from is
        // out of range.
        int index;
    };
    // to is a position counted before the slide is taken out, so a move toward the end lands one
    // lower: with 0 to 3, A leaves, the target becomes 2 and the order is BCADE. A to past the
    // end, such as 9, means the end. A from of 7 or -1 changes nothing.
    for (const Case c : {Case{0, 3, "BCADE", 2}, Case{3, 0, "DABCE", 0}, Case{2, 9, "ABDEC", 4}, Case{7, 0, "ABCDE", 7},
                         Case{-1, 2, "ABCDE", -1}}) {
        // Rebuilt for each case, since reordering works on the list in place.
        QList<DeckSlide> slides;
        for (const char *id : {"A", "B", "C", "D", "E"})
            slides.append(DeckSlide(QString::fromLatin1(id), QStringLiteral("bullets")));
        EXPECT_EQ(reorderDeckSlides(slides, c.from, c.to), c.index);
        QString order;
        for (const auto &s : slides)
            order += s.id;
        EXPECT_EQ(order, QString::fromLatin1(c.order)) << c.from << "->" << c.to;
    }
}

TEST(DeckTable, RowAndColumnOperations) {
    Json table = newDeckTable();
    EXPECT_EQ(dumpJson(table), QByteArray(R"({"rows":[["",""],["",""],["",""]]})"));
    // With no rows there is no width to follow, so the first row gets a single cell.
    Json rows = Json::array();
    addDeckTableRow(rows);
    EXPECT_EQ(dumpJson(rows), QByteArray(R"([[""]])"));
    // Uneven on purpose: the column count is that of the longest row, 3, and a new row is given
    // that many cells. "x" is not a row and passes through the column operations untouched.
    rows = parse(R"([["a","b"],["c","d","e"],"x"])");
    EXPECT_EQ(deckTableColumnCount(rows), 3);
    addDeckTableRow(rows);
    EXPECT_EQ(dumpJson(rows.back()), QByteArray(R"(["","",""])"));
    // Adds one cell at the end of each row without evening them out: lengths 2, 3 and 3 become 3,
    // 4 and 4.
    addDeckTableColumn(rows);
    EXPECT_EQ(dumpJson(rows), QByteArray(R"([["a","b",""],["c","d","e",""],"x",["","","",""]])"));
    // Index 2 is the third cell, so the first row loses the empty cell just added, while the
    // second loses "e" and keeps its empty one.
    removeDeckTableColumn(rows, 2);
    EXPECT_EQ(dumpJson(rows), QByteArray(R"([["a","b"],["c","d",""],"x",["","",""]])"));
    // There is no row 9, so this call changes nothing; only the next one takes a row away.
    removeDeckTableRow(rows, 9);
    removeDeckTableRow(rows, 0);
    EXPECT_EQ(dumpJson(rows), QByteArray(R"([["c","d",""],"x",["","",""]])"));

    // The last row and the last column can't be removed, so a table with one cell stays as it is.
    Json one = parse(R"([["only"]])");
    removeDeckTableRow(one, 0);
    removeDeckTableColumn(one, 0);
    EXPECT_EQ(dumpJson(one), QByteArray(R"([["only"]])"));
}
