// The text of note documents in display and plain mode, block kind by kind, with the
// notices for unreadable documents and the labels in other interface languages; the line
// diff's order within changed stretches, its tie between equal choices and its counts.
#include "core/diff_utils/diff_utils.h"

#include "l10n/localization_scope.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QObject>

#include <memory>
#include <ostream>
#include <random>

// Checks how a JSON note becomes text and how two texts are compared line by line. The extraction
// tests build small notes and compare the whole result in display mode, which adds labels and
// notices, and in plain mode, which leaves them out. Labels come from localisation state shared by
// the process, so these tests use a fixture that loads English before each one and resets it
// afterwards. The diff tests pin the order of lines with written-out cases, then check random and
// very long texts by rebuilding them from the diff. The last test joins the two halves by
// comparing the extracted text of two versions of a note.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace zd {

// Lets a failed comparison print its lines as ="a" +"b" -"c". It has to stand in the namespace of
// DiffLineData, because the test library finds it through the argument's type.
inline void PrintTo(const DiffLineData &line, std::ostream *os) {
    const char *mark = line.type == DiffType::unchanged ? "=" : line.type == DiffType::added ? "+" : "-";
    *os << mark << '"' << line.text.toStdString() << '"';
}

namespace {

// A note document of the blocks given as a JSON list: ids b0, b1, ... in that order, with a
// root list naming them in order.
Json noteOf(const char *blocksJson) {
    // Malformed JSON throws here, so a slip in a case's text fails the test instead of passing as
    // an empty note.
    const Json list = Json::parse(blocksJson);
    Json blocks = Json::object();
    Json root = Json::array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string id = "b" + std::to_string(i);
        // Items are stored unchecked, so a case can also pass blocks that are no objects, such as
        // a bare string or null.
        blocks[id] = list[i];
        root.push_back(id);
    }
    Json doc = Json::object();
    doc["root"] = root;
    doc["blocks"] = blocks;
    Json note = Json::object();
    note["format"] = "qxnote.draft";
    note["doc"] = doc;
    return note;
}

// Gives each test a localisation of its own, in English unless the test switches it.
class DiffUtilsTest : public ::testing::Test {
protected:
    // Owns the LocalizationScope through Qt's parent link. It is a member so that the scope lives
    // through the whole test body.
    std::unique_ptr<QObject> m_l10nRoot;

    void SetUp() override { useLanguage("en"); }
    // Runs before the fixture's members are destroyed, so S is reset while the scope it was set up
    // with still exists.
    void TearDown() override { S::resetForTesting(); }
    void useLanguage(const char *code) {
        // Assigning a new root deletes the former one together with its scope, so a test can
        // switch languages several times.
        m_l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(m_l10nRoot.get());
        scope->load(QLocale(QString::fromLatin1(code)));
        S::init(m_l10nRoot.get());
    }
};

// --- extraction, block by block ---------------------------------------------------------------

struct BlockCase {
    // Added to each failed comparison, since all the cases run in one test and the texts alone
    // would not tell which one failed.
    const char *name;
    const char *blocks;
    // Expected with the second argument true: blocks without words of their own, such as a rule or
    // handwriting, still show a sign or a bracketed label.
    QString display;
    // Expected with it false: such blocks leave nothing, not even an empty line. Marks that belong
    // to the text, such as "# " or the to-do box, stay.
    QString plain;
};

// Data that cannot be read costs a block its contents but not its label. The deck whose title is
// the number 5 shows [Slides] alone, and its readable slide S is lost as well.
TEST_F(DiffUtilsTest, EveryBlockKindInDisplayAndPlainMode) {
    // Display mode answers this when no block has written anything, as with an empty heading or a
    // raw block; plain mode gives an empty string then.
    const QString empty = QStringLiteral("[Empty document]");
    // The table case, traced: cells are trimmed, the row that is no list is dropped, and the 7
    // keeps its column as a blank cell, which gives "| c |  |  |". Plain mode joins the cells that
    // hold text with one space, "a b" and "c", and skips a row that has none. The table inside the
    // deck follows the plain rule in both modes: x, an empty cell, 3 and y become "x y".
    const BlockCase cases[] = {
        {"paragraph", R"([{"type":"paragraph","content":{"text":"  kept as written  "}}])", "  kept as written  \n",
         "  kept as written  \n"},
        {"heading without attrs", R"([{"type":"heading","content":{"text":"Title"}}])", "# Title\n", "# Title\n"},
        {"heading without level", R"([{"type":"heading","attrs":{},"content":{"text":"Title"}}])", "# Title\n",
         "# Title\n"},
        {"heading level 3", R"([{"type":"heading","attrs":{"level":3},"content":{"text":"Deep"}}])", "### Deep\n",
         "### Deep\n"},
        {"list item", R"([{"type":"list_item","content":{"text":"one"}}])", "• one\n", "• one\n"},
        {"todo checked", R"([{"type":"todo_item","attrs":{"checked":true},"content":{"text":"done"}}])",
         "☑ done\n", "☑ done\n"},
        {"todo unchecked", R"([{"type":"todo_item","attrs":{"checked":false},"content":{"text":"open"}}])",
         "☐ open\n", "☐ open\n"},
        {"todo without checked", R"([{"type":"todo_item","content":{"text":"open"}}])", "☐ open\n", "☐ open\n"},
        {"blockquote", R"([{"type":"blockquote","content":{"text":"said"}}])", "> said\n", "> said\n"},
        {"empty text writes no line", R"([{"type":"heading","content":{"text":""}}])", empty, ""},
        {"captions of other things",
         R"([{"type":"asset","content":{"text":"a.pdf"}},{"type":"diagram","content":{"text":"flow"}},
             {"type":"ref_block","content":{"text":"see"}},{"type":"image_caption","content":{"text":"cap"}}])",
         "[Attachment] a.pdf\n[Diagram] flow\n[Reference] see\n[Caption] cap\n", "a.pdf\nflow\nsee\ncap\n"},
        {"unlisted type keeps its text", R"([{"type":"callout","content":{"text":"note"}}])", "note\n", "note\n"},
        {"block without type keeps its text", R"([{"content":{"text":"bare"}}])", "bare\n", "bare\n"},
        {"code with language", R"([{"type":"code_block","content":{"code":"int x;\nx++;","language":"cpp"}}])",
         "```cpp\nint x;\nx++;\n```\n", "```cpp\nint x;\nx++;\n```\n"},
        {"code without language", R"([{"type":"code_block","content":{"code":"ls"}}])", "```\nls\n```\n",
         "```\nls\n```\n"},
        {"empty code", R"([{"type":"code_block","content":{"code":"","language":"cpp"}}])", empty, ""},
        {"math", R"([{"type":"math_block","content":{"latex":"e^{i\\pi}"}}])", "$$\ne^{i\\pi}\n$$\n",
         "$$\ne^{i\\pi}\n$$\n"},
        {"image with alt", R"([{"type":"image","content":{"alt":"  a cat ","resource_id":"r1"}}])",
         "[Image: a cat]\n", ""},
        {"image with blank alt shows its resource",
         R"([{"type":"image","content":{"alt":"  ","resource_id":" res-7 "}}])", "[Image: res-7]\n", ""},
        {"image with resource only", R"([{"type":"image","content":{"resource_id":"res-7"}}])", "[Image: res-7]\n",
         ""},
        {"image with neither", R"([{"type":"image","content":{}}])", "[Image]\n", ""},
        {"table", R"([{"type":"table","content":{"cells":[[{"text":" a "},{"text":"b"}],"not a row",
             [{"text":"c"},7,{"text":""}]]}}])",
         "[Table]\n| a | b |\n| c |  |  |\n", "a b\nc\n"},
        {"table row of blank cells", R"([{"type":"table","content":{"cells":[[{"text":" "},{"text":""}]]}}])",
         "[Table]\n|  |  |\n", ""},
        {"table without rows", R"([{"type":"table","content":{}}])", "[Table]\n", ""},
        {"table of no list rows", R"([{"type":"table","content":{"cells":["x",3]}}])", "[Table]\n", ""},
        {"collapsible",
         R"([{"type":"collapsible","content":{"title":{"text":" More "},"body":{"text":" hidden words "}}}])",
         "[Collapsible: More]\nhidden words\n", "More\nhidden words\n"},
        {"collapsible without title or body", R"([{"type":"collapsible","content":{"title":{"text":"  "}}}])",
         "[Collapsible]\n", ""},
        {"canvas",
         R"([{"type":"canvas","content":{"canvas_data":{"nodes":[
             {"id":"n1","text":" hello ","label":"first"},
             {"id":"n2","type":"note","target_title":"Other note"},
             {"id":"n3","text":"  "}],
             "edges":[{"id":"e1","from":"n1","to":"n2","label":" leads to "},{"id":"e2","from":"n2","to":"n3"}]}}}])",
         "[Canvas]\nhello\nfirst\nOther note\nleads to\n", "hello\nfirst\nOther note\nleads to\n"},
        {"unreadable canvas", R"([{"type":"canvas","content":{"canvas_data":{"nodes":"broken"}}}])", "[Canvas]\n",
         ""},
        {"canvas without data", R"([{"type":"canvas","content":{"canvas_data":[1]}}])", "[Canvas]\n", ""},
        {"handwriting", R"([{"type":"ink_canvas","content":{"strokes":[]}}])", "[Handwriting]\n", ""},
        {"deck",
         R"([{"type":"deck","content":{"deck_data":{"title":"Q3","subtitle":" Review ","slides":[
             {"title":"Numbers","subtitle":"so far","bullets":["up"," ",{"text":"down"}],"body":"Body text",
              "emphasis":{"value":"42%","label":"growth"},"media":{"resource_id":"r","caption":"Chart"},
              "speaker_notes":"say it slowly",
              "table":{"rows":[["x","",3,"y"],"not a row",[""," "],["  z "]]}},
             {"title":"","body":"  "}]}}}])",
         "[Slides]\nQ3\nReview\nNumbers\nso far\nup\ndown\nBody text\n42%\ngrowth\nChart\nsay it slowly\nx y\nz\n",
         "Q3\nReview\nNumbers\nso far\nup\ndown\nBody text\n42%\ngrowth\nChart\nsay it slowly\nx y\nz\n"},
        {"unreadable deck", R"([{"type":"deck","content":{"deck_data":{"title":5,"slides":[{"title":"S"}]}}}])",
         "[Slides]\n", ""},
        {"deck without data", R"([{"type":"deck","content":{}}])", "[Slides]\n", ""},
        {"embed", R"([{"type":"embed","attrs":{"target":"  https://example.org/a  "},"content":{}}])",
         "[Embed: https://example.org/a]\n", ""},
        {"embed without target", R"([{"type":"embed","attrs":{"target":"  "},"content":{}}])", "[Embed]\n", ""},
        {"rule", R"([{"type":"hr","content":{}}])", "---\n", ""},
        {"spatial section", R"([{"type":"spatial_section","content":{}}])", "[Spatial view]\n", ""},
        {"raw block", R"([{"type":"raw","content":{"text":"hidden"}}])", empty, ""},
        {"content not a map", R"([{"type":"paragraph","content":"text"},{"type":"hr","content":[]}])", empty, ""},
        {"block not a map", R"(["paragraph",null])", empty, ""},
        {"text with code", R"([{"type":"code_block","content":{"text":"caption","code":"x"}}])",
         "caption\n```\nx\n```\n", "caption\n```\nx\n```\n"},
    };
    for (const BlockCase &c : cases) {
        const Json note = noteOf(c.blocks);
        EXPECT_EQ(extractTextFromDraft(note, true), c.display) << c.name;
        EXPECT_EQ(extractTextFromDraft(note, false), c.plain) << c.name;
        // Leaving out the mode must mean plain, so a caller that does not ask for labels gets
        // none.
        EXPECT_EQ(extractTextFromDraft(note), c.plain) << c.name << " (default mode)";
    }
}

TEST_F(DiffUtilsTest, BlocksFollowTheRootElseTheStoredOrder) {
    // The key z is stored ahead of a, so a container that sorts its keys would swap the two lines
    // and fail the first check.
    Json note = Json::parse(R"({"doc":{"blocks":{
        "z":{"type":"paragraph","content":{"text":"stored first"}},
        "a":{"type":"paragraph","content":{"text":"stored second"}}}}})");
    EXPECT_EQ(extractTextFromDraft(note), "stored first\nstored second\n");

    // A root of the wrong type counts as missing, not as an error, and the stored order is used
    // again.
    note["doc"]["root"] = "not a list";
    EXPECT_EQ(extractTextFromDraft(note), "stored first\nstored second\n");

    // Ids the blocks lack are passed over; an id named twice is written twice.
    note["doc"]["root"] = Json::parse(R"(["a","gone","z","a"])");
    EXPECT_EQ(extractTextFromDraft(note, true), "stored second\nstored first\nstored second\n");

    // An empty list is a proper root that names nothing. The fallback to the stored order is not
    // taken, so the two blocks stay unwritten.
    note["doc"]["root"] = Json::array();
    EXPECT_EQ(extractTextFromDraft(note, true), "[Empty document]");
    EXPECT_EQ(extractTextFromDraft(note), "");
}

TEST_F(DiffUtilsTest, DocumentsWithoutDocOrBlocksGiveANoticeOnlyInDisplayMode) {
    struct Case {
        const char *name;
        const char *note;
        QString display;
        // Expected in plain mode when one ink line is passed along. A note whose doc or blocks
        // cannot be read drops the ink too, while a readable note without text still gives it.
        QString plainWithInk;
    } cases[] = {
        {"no doc", R"({"format":"qxnote.primary"})", "[Invalid Draft JSON: missing doc]", ""},
        {"doc not a map", R"({"doc":[1,2]})", "[Invalid Draft JSON: missing doc]", ""},
        {"note not a map", R"(["doc"])", "[Invalid Draft JSON: missing doc]", ""},
        {"no blocks", R"({"doc":{"root":["b0"]}})", "[Invalid Draft JSON: missing blocks]", ""},
        {"blocks a list", R"({"doc":{"blocks":[{"type":"paragraph","content":{"text":"x"}}]}})",
         "[Invalid Draft JSON: missing blocks]", ""},
        {"no blocks at all", R"({"doc":{"blocks":{}}})", "[Empty document]", "ink\n"},
        {"only raw blocks", R"({"doc":{"blocks":{"r":{"type":"raw","content":{"text":"x"}}}}})",
         "[Empty document]", "ink\n"},
    };
    for (const auto &c : cases) {
        const Json note = Json::parse(c.note);
        EXPECT_EQ(extractTextFromDraft(note, true), c.display) << c.name;
        // Passing ink changes nothing in display mode: the notice stays the whole answer, even for
        // the empty notes that would write the ink in plain mode.
        EXPECT_EQ(extractTextFromDraft(note, true, {QStringLiteral("ink")}), c.display) << c.name;
        EXPECT_EQ(extractTextFromDraft(note), "") << c.name;
        EXPECT_EQ(extractTextFromDraft(note, false, {QStringLiteral("ink")}), c.plainWithInk) << c.name;
    }
}

TEST_F(DiffUtilsTest, AValueOfTheWrongTypeEndsTheExtractionWithTheErrorNotice) {
    // Each value has a type its field does not take. The level 2.5 is refused instead of being cut
    // to 2, and the string "2" is not converted.
    struct Case {
        const char *name;
        const char *blocks;
    } cases[] = {
        {"type", R"([{"type":5,"content":{"text":"x"}}])"},
        {"text", R"([{"type":"paragraph","content":{"text":["x"]}}])"},
        {"level", R"([{"type":"heading","attrs":{"level":"2"},"content":{"text":"x"}}])"},
        {"fractional level", R"([{"type":"heading","attrs":{"level":2.5},"content":{"text":"x"}}])"},
        {"checked", R"([{"type":"todo_item","attrs":{"checked":"yes"},"content":{"text":"x"}}])"},
    };
    for (const auto &c : cases) {
        // A readable block before the broken one: nothing of it is kept.
        Json note = noteOf(R"([{"type":"paragraph","content":{"text":"fine"}}])");
        // The id is chosen here, not by noteOf, so that the notice can be searched for it below.
        note["doc"]["blocks"]["bad"] = Json::parse(c.blocks)[0];
        note["doc"]["root"].push_back("bad");
        const QString shown = extractTextFromDraft(note, true);
        EXPECT_TRUE(shown.startsWith(QLatin1String("[Error: "))) << c.name << ": " << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QLatin1Char(']'))) << c.name;
        EXPECT_TRUE(shown.contains(QLatin1String("bad"))) << c.name << ": names the block";
        EXPECT_FALSE(shown.contains(QLatin1String("fine"))) << c.name;
        // In plain mode an error looks just like an empty note, and the ink passed along is
        // dropped as well.
        EXPECT_EQ(extractTextFromDraft(note, false, {QStringLiteral("ink")}), "") << c.name;
    }

    Json note = noteOf(R"([{"type":"paragraph","content":{"text":"fine"}}])");
    // A root entry that is no string is an error, unlike a string id the blocks lack, which is
    // passed over.
    note["doc"]["root"].push_back(7);
    const QString shown = extractTextFromDraft(note, true);
    EXPECT_TRUE(shown.startsWith(QLatin1String("[Error: ")) && shown.endsWith(QLatin1Char(']'))) << shown.toStdString();
    EXPECT_EQ(extractTextFromDraft(note), "");

    // Null stands for absent, and the fields are read only for the blocks they belong to.
    const Json lenient = noteOf(R"([{"type":null,"content":{"text":null}},
        {"type":"heading","attrs":{"level":null},"content":{"text":"h"}},
        {"type":"todo_item","attrs":{"checked":null},"content":{"text":"t"}},
        {"type":"paragraph","attrs":{"level":"x","checked":"y"},"content":{"text":"p"}},
        {"type":"heading","attrs":{"level":"x"},"content":{"text":""}}])");
    // Traced block by block: the null text writes nothing, the heading without a level becomes
    // level 1, and the to-do counts as unchecked. The paragraph never looks at its attrs, and the
    // last heading has no text, so its wrong level is not reached.
    EXPECT_EQ(extractTextFromDraft(lenient, true), "# h\n☐ t\np\n");
}

TEST_F(DiffUtilsTest, InkLinesAreAddedTrimmedInPlainModeOnly) {
    const Json note = noteOf(R"([{"type":"paragraph","content":{"text":"typed"}},
                                 {"type":"ink_canvas","content":{}}])");
    // Two of the four lines are blank once trimmed, so only "first line" and "second" may appear,
    // each ended by a newline.
    const QStringList ink{QStringLiteral("  first line "), QStringLiteral("   "), QString(), QStringLiteral("second")};
    // The handwriting block writes nothing itself in plain mode; its words come from the ink list
    // and follow the typed text.
    EXPECT_EQ(extractTextFromDraft(note, false, ink), "typed\nfirst line\nsecond\n");
    EXPECT_EQ(extractTextFromDraft(note, true, ink), "typed\n[Handwriting]\n");

    const Json onlyInk = noteOf(R"([{"type":"ink_canvas","content":{}}])");
    EXPECT_EQ(extractTextFromDraft(onlyInk, false, ink), "first line\nsecond\n");
    // Ink that is blank throughout gives an empty string and not a lone newline.
    EXPECT_EQ(extractTextFromDraft(onlyInk, false, {QStringLiteral(" ")}), "");
}

TEST_F(DiffUtilsTest, LabelsAndNoticesFollowTheInterfaceLanguage) {
    // The alt text belongs to the note, so Katze has to come through unchanged in each language
    // while the label around it is translated.
    const Json note = noteOf(R"([{"type":"image","content":{"alt":"Katze"}},{"type":"table","content":{}},
                                 {"type":"ink_canvas","content":{}}])");
    const Json empty = noteOf("[]");
    // A number as the type is one of the wrong values that end the extraction, which makes this
    // note produce the error notice.
    Json broken = noteOf(R"([{"type":1,"content":{}}])");
    // The French row expects the English words: that language falls back to English here.
    struct Case {
        const char *language;
        QString text;
        QString emptyNotice;
        // Only the start is compared, because the rest of the notice describes the failure and is
        // not fixed by this test.
        QString errorStart;
    } cases[] = {
        {"de", "[Bild: Katze]\n[Tabelle]\n[Zeichnung]\n", "[Leeres Dokument]", "[Fehler: "},
        {"zh", QString::fromUtf16(u"[图片: Katze]\n[表格]\n[手写画板]\n"), QString::fromUtf16(u"[空文档]"),
         QString::fromUtf16(u"[错误：")},
        {"fr", "[Image: Katze]\n[Table]\n[Handwriting]\n", "[Empty document]", "[Error: "},
    };
    for (const auto &c : cases) {
        // Replaces the English scope from SetUp. The notes hold no labels, so the same JSON serves
        // each language.
        useLanguage(c.language);
        EXPECT_EQ(extractTextFromDraft(note, true), c.text) << c.language;
        EXPECT_EQ(extractTextFromDraft(empty, true), c.emptyNotice) << c.language;
        EXPECT_TRUE(extractTextFromDraft(broken, true).startsWith(c.errorStart)) << c.language;
        // Plain mode writes none of these labels, so the result is empty whatever the language.
        EXPECT_EQ(extractTextFromDraft(note, false), "") << c.language;
    }
}

// --- line diff --------------------------------------------------------------------------------

DiffLineData same(const char *t) { return {QString::fromUtf8(t), DiffType::unchanged}; }
// The UTF-8 reading matters for the to-do boxes in the last test, which take several bytes each.
DiffLineData added(const char *t) { return {QString::fromUtf8(t), DiffType::added}; }
DiffLineData removed(const char *t) { return {QString::fromUtf8(t), DiffType::removed}; }

TEST(LcsDiffTest, LinesInOrderWithAddedBeforeRemovedInAChangedStretch) {
    // Splitting an empty text gives one empty line and not none, so going from nothing to "a"
    // counts one added and one removed line. For the same reason a text that ends in a newline
    // closes with an unchanged empty line. In the swapped case only one of X and Y can be kept; Y
    // is, and X shows up twice, removed before it and added after it.
    struct Case {
        const char *name;
        QString older;
        QString newer;
        QList<DiffLineData> lines;
        // Added lines first, then removed ones: two lines replaced by three give {3, 2}.
        std::pair<int, int> stats;
    } cases[] = {
        {"two empty texts", "", "", {same("")}, {0, 0}},
        {"identical", "a\nb\n", "a\nb\n", {same("a"), same("b"), same("")}, {0, 0}},
        {"one line replaced", "A\nX\nB", "A\nY\nB", {same("A"), added("Y"), removed("X"), same("B")}, {1, 1}},
        {"stretch replaced",
         "A\nX1\nX2\nB",
         "A\nY1\nY2\nY3\nB",
         {same("A"), added("Y1"), added("Y2"), added("Y3"), removed("X1"), removed("X2"), same("B")},
         {3, 2}},
        {"repeat dropped", "A\nB\nA", "A", {same("A"), removed("B"), removed("A")}, {0, 2}},
        {"swapped lines: a tie passes over the newer line", "X\nY", "Y\nX",
         {removed("X"), same("Y"), added("X")}, {1, 1}},
        {"from nothing", "", "a", {added("a"), removed("")}, {1, 1}},
        {"to nothing", "a\nb", "", {added(""), removed("a"), removed("b")}, {1, 2}},
        {"appended", "a\n", "a\nb\n", {same("a"), added("b"), same("")}, {1, 0}},
        {"carriage return stays in its line", "a\r\nb", "a\nb", {added("a"), removed("a\r"), same("b")}, {1, 1}},
        {"nothing in common", "a\nb", "c", {added("c"), removed("a"), removed("b")}, {1, 2}},
    };
    for (const auto &c : cases) {
        const QList<DiffLineData> lines = computeLcsDiff(c.older, c.newer);
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(computeDiffStats(lines), c.stats) << c.name;
    }
    // The empty list needs a check of its own, because comparing two empty texts already yields
    // one line.
    EXPECT_EQ(computeDiffStats({}), std::make_pair(0, 0));
}

// The length of the longest common subsequence, by the textbook recurrence over two rows.
int commonLength(const QStringList &a, const QStringList &b) {
    // Two rows are enough, since each row is worked out from the one before it, so memory grows
    // with b alone. Entry j is the best length for the lines of a read so far against the first j
    // lines of b; entry 0 stands for no lines of b and stays 0. For X, Y against Y, X the rows are
    // 0 0 1 and then 0 1 1, so the answer is 1.
    std::vector<int> prev(std::size_t(b.size()) + 1, 0);
    std::vector<int> cur(prev.size(), 0);
    for (const QString &x : a) {
        for (qsizetype j = 1; j <= b.size(); ++j)
            cur[j] = x == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        // Leaves the finished row in prev. The old values now in cur do no harm, as each entry is
        // written before it is read.
        std::swap(prev, cur);
    }
    // The last swap has put the final row here. With no lines in a the loop never ran, and the
    // answer is the 0 it was filled with.
    return prev.back();
}

TEST(LcsDiffTest, RandomTextsAreRebuiltFromTheDiffWithALongestCommonPart) {
    // The fixed seed repeats the same texts on each run, so a failure reported for a round can be
    // brought up again.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> length(0, 40);
    // Five words for up to 40 lines make repeats common, and repeats are what give the diff
    // several choices to weigh.
    std::uniform_int_distribution<int> word(0, 4);
    const auto text = [&] {
        QStringList lines;
        // Drawn once ahead of the loop; in the loop condition a new length would be drawn at each
        // pass.
        const int n = length(random);
        for (int i = 0; i < n; ++i)
            lines << QString(QLatin1Char(char('a' + word(random))));
        return lines.join(QLatin1Char('\n'));
    };
    for (int round = 0; round < 300; ++round) {
        const QString older = text();
        const QString newer = text();
        const QList<DiffLineData> lines = computeLcsDiff(older, newer);
        QStringList olderAgain;
        QStringList newerAgain;
        int unchanged = 0;
        for (const DiffLineData &line : lines) {
            // Unchanged and removed lines together are the older text, unchanged and added lines
            // the newer one. An unchanged line therefore has to land in both lists.
            if (line.type != DiffType::added)
                olderAgain << line.text;
            if (line.type != DiffType::removed)
                newerAgain << line.text;
            unchanged += line.type == DiffType::unchanged ? 1 : 0;
        }
        // Split without dropping empty parts, so a text of no words is one empty line, as it is
        // for the diff.
        const QStringList a = older.split(QLatin1Char('\n'));
        const QStringList b = newer.split(QLatin1Char('\n'));
        ASSERT_EQ(olderAgain, a) << "round " << round;
        ASSERT_EQ(newerAgain, b) << "round " << round;
        // Rebuilding alone would also pass for a diff that removes all the old lines and adds all
        // the new ones. The separately computed length shows that as many lines as possible were
        // kept.
        ASSERT_EQ(unchanged, commonLength(a, b)) << "round " << round;
        const auto [plus, minus] = computeDiffStats(lines);
        // What is not unchanged in the newer text must have been counted as added, and the same
        // goes for the older text and removed.
        ASSERT_EQ(plus, b.size() - unchanged) << "round " << round;
        ASSERT_EQ(minus, a.size() - unchanged) << "round " << round;
    }
}

// Long notes: a version with a few changed lines, and a text with nothing in common, both
// of 20,000 lines, compare exactly (the older table of all line pairs would need 1.6 GB).
TEST(LcsDiffTest, LongNotesCompareWithoutATableOfAllLinePairs) {
    QStringList older;
    for (int i = 0; i < 20'000; ++i)
        older << QStringLiteral("line %1").arg(i);
    QStringList edited = older;
    // From 50 to 19,950 in steps of 100 makes 200 changed lines, each with unchanged neighbours,
    // so the edits cannot merge into one stretch.
    for (int i = 50; i < 20'000; i += 100)
        edited[i] = QStringLiteral("changed %1").arg(i);
    QStringList other;
    for (int i = 0; i < 20'000; ++i)
        other << QStringLiteral("other %1").arg(i);
    struct Case {
        // A pointer, so that the case list does not copy the lists of lines.
        const QStringList *newer;
        // Also the number of removed lines: both texts have 20,000 lines, so each line added
        // answers one removed.
        int added;
    };
    for (const Case &c : {Case{&edited, 200}, Case{&other, 20'000}}) {
        const QList<DiffLineData> lines = computeLcsDiff(older.join(u'\n'), c.newer->join(u'\n'));
        const auto [plus, minus] = computeDiffStats(lines);
        EXPECT_EQ(plus, c.added);
        EXPECT_EQ(minus, c.added);
        QStringList newerAgain;
        // Counts alone would not notice lines in the wrong order, so the newer text is rebuilt and
        // compared as well.
        for (const DiffLineData &line : lines)
            if (line.type != DiffType::removed)
                newerAgain << line.text;
        EXPECT_EQ(newerAgain, *c.newer);
    }
}

TEST_F(DiffUtilsTest, TwoVersionsOfANoteCompareLineByLine) {
    // Here the to-do has no checked value, which reads as unchecked, so the two versions differ
    // only in the box in front of the same words.
    const Json older = noteOf(R"([{"type":"heading","content":{"text":"Plan"}},
                                  {"type":"todo_item","content":{"text":"buy milk"}}])");
    const Json newer = noteOf(R"([{"type":"heading","content":{"text":"Plan"}},
                                  {"type":"todo_item","attrs":{"checked":true},"content":{"text":"buy milk"}}])");
    const QList<DiffLineData> lines =
        computeLcsDiff(extractTextFromDraft(older, true), extractTextFromDraft(newer, true));
    // The new line comes before the old one, as in any changed stretch, and the empty line at the
    // end comes from the newline that closes the extracted text.
    EXPECT_EQ(lines, (QList<DiffLineData>{same("# Plan"), added("☑ buy milk"), removed("☐ buy milk"), same("")}));
}

} // namespace
} // namespace zd
