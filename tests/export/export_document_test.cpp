/*
 * Checks the export document model: typed getters over loosely typed block attributes, span
 * parsing, and the front matter written for a note. loadFixture builds a document from stored JSON
 * and byId picks blocks out of it for the getter checks. The front matter tests start from meta,
 * whose fixed times make the output comparable as exact text. The last test passes that output to
 * a Python YAML reader and is skipped where Python or its yaml module is not available.
 */
#include "export/models/export_document.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

using namespace zd;

namespace {

// Searches by comparing names, since the enum is only known to convert to a name here. The loop
// needs deck to be the last enumerator and the values to have no gaps, so a type added after deck
// would not be found.
ExportBlockType blockType(const QString &name) {
    for (int i = 0; i <= int(ExportBlockType::deck); ++i)
        if (exportBlockTypeName(ExportBlockType(i)) == name)
            return ExportBlockType(i);
    // Records the failure and carries on with a paragraph, so the rest of the fixture is still
    // read.
    ADD_FAILURE() << "unknown block type " << name.toStdString();
    return ExportBlockType::paragraph;
}

// Reads a fixture holding export blocks as the producers write them.
ExportDocument loadFixture(const char *name) {
    QFile f(QStringLiteral(ZD_FIXTURES_DIR "/export/") + QString::fromLatin1(name));
    // ASSERT_TRUE can't be used in a function that returns a value. If the file doesn't open,
    // parsing the empty text throws and ends the test there.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const Json j = Json::parse(f.readAll().toStdString());
    ExportDocument doc;
    doc.noteId = fromStd(j.at("noteId").get<std::string>());
    // Keys read with at are required and throw when absent: id and type. Those read with value
    // have a default, so a fixture block can leave out level, text, spans and attrs.
    for (const Json &b : j.at("blocks")) {
        ExportBlock block;
        block.id = fromStd(b.at("id").get<std::string>());
        block.type = blockType(fromStd(b.at("type").get<std::string>()));
        block.level = b.value("level", 0);
        if (b.contains("listNumber"))
            block.listNumber = b.at("listNumber").get<int>();
        block.run.text = fromStd(b.value("text", std::string()));
        // Spans go through the production parser, so the fixture tests it too.
        block.run.spans = ExportBlock::parseSpans(b.value("spans", Json::array()));
        block.attrs = OwnedJson(b.value("attrs", Json::object()));
        doc.blocks.append(std::move(block));
    }
    // fromMeta takes a pointer, so the object needs a name to have an address.
    const Json meta = j.value("meta", Json::object());
    doc.lockedGeometry = LockedPageGeometry::fromMeta(&meta);
    return doc;
}

// Returns a reference into doc.blocks, which holds only while the document lives and its list is
// unchanged, so never call it on a temporary document. An unknown id throws because there is no
// block to refer to.
const ExportBlock &byId(const ExportDocument &doc, const char *id) {
    for (const ExportBlock &b : doc.blocks)
        if (b.id == QLatin1String(id))
            return b;
    throw std::runtime_error(std::string("no block ") + id);
}

} // namespace

TEST(ExportDocument, FixtureBlocksReadThroughTheGetters) {
    const ExportDocument doc = loadFixture("blocks.json");
    EXPECT_TRUE(doc.isNotEmpty());
    EXPECT_FALSE(doc.hasPageInk());
    EXPECT_EQ(doc.toString(), QStringLiteral("ExportDocument(note: n1, 10 blocks, 0 resources)"));

    const ExportBlock &h = byId(doc, "h");
    EXPECT_EQ(h.headingLevel(), 2);
    EXPECT_EQ(h.run.spans.size(), 1);
    EXPECT_EQ(h.run.spans[0].type, ExportSpanType::bold);

    EXPECT_TRUE(byId(doc, "l1").isOrderedList());
    EXPECT_EQ(byId(doc, "l1").listNumber, 1);
    const ExportBlock &l2 = byId(doc, "l2");
    EXPECT_FALSE(l2.isOrderedList());
    EXPECT_EQ(l2.level, 1);
    EXPECT_EQ(l2.run.spans[0].url(), QStringLiteral("https://x.test"));

    EXPECT_TRUE(byId(doc, "t1").isChecked());
    EXPECT_FALSE(byId(doc, "t2").isChecked()); // the text "true" is not the flag

    const ExportBlock &tb = byId(doc, "tb");
    // These counts are not bounds for the parsed cells. Here tableRowCount gives 2 while
    // tableCells returns three rows, and row 1 has a third cell although tableColCount gives 2.
    EXPECT_EQ(tb.tableRowCount(), 2);
    EXPECT_EQ(tb.tableColCount(), 2);
    EXPECT_EQ(tb.columnWidths(), (QList<double>{120, 80.5}));
    const auto cells = tb.tableCells();
    // Stops the test before the indexing below, which needs the optional to hold a value and the
    // list to have its three rows.
    ASSERT_TRUE(cells);
    ASSERT_EQ(cells->size(), 3);
    EXPECT_EQ(cells->at(0).size(), 2);
    EXPECT_EQ(cells->at(0)[0].run.text, QStringLiteral("Head"));
    EXPECT_EQ(cells->at(0)[0].align, QStringLiteral("center"));
    EXPECT_EQ(cells->at(0)[0].run.spans[0].type, ExportSpanType::italic);
    // A bad cell becomes a default cell instead of being dropped, so the cell after it keeps index
    // 2. Bad rows keep their place in the same way.
    EXPECT_EQ(cells->at(1)[1], ExportTableCell{}); // a cell that is not a map
    EXPECT_EQ(cells->at(1)[2].resourceId, QStringLiteral("pic.png"));
    EXPECT_TRUE(cells->at(2).isEmpty()); // a row that is not a list
    // Merged cells travel as stored for the renderers that use them.
    EXPECT_EQ(dumpJson(tb.attrs->at("mergedCells")), QByteArray(R"([{"row":0,"col":0,"rowSpan":1,"colSpan":2}])"));

    const ExportBlock &im = byId(doc, "im");
    EXPECT_EQ(im.resourceId(), QStringLiteral("cat.png"));
    EXPECT_EQ(im.imageWidth(), 240);
    EXPECT_EQ(im.imageAlign(), QStringLiteral("left"));
    EXPECT_EQ(im.altText(), QStringLiteral("A cat"));

    EXPECT_TRUE(byId(doc, "cv").attrs->at("canvasData").is_object());
    EXPECT_EQ(byId(doc, "dk").attrs->at("deckData").at("title"), "Q3");

    const ExportBlock &c = byId(doc, "c");
    EXPECT_TRUE(c.isExpanded());
    EXPECT_EQ(c.collapsibleTitle()->text, QStringLiteral("More"));
    EXPECT_EQ(c.collapsibleTitle()->spans[0].type, ExportSpanType::code);

    ASSERT_TRUE(doc.lockedGeometry);
    EXPECT_DOUBLE_EQ(doc.lockedGeometry->contentWidthPx, 820 - 28 - 24);
    // An absent key would give 0 from value, so a lost entry shows up as a failed comparison.
    EXPECT_DOUBLE_EQ(doc.lockedGeometry->blockTops.value("t"), 140.5);
}

// There are two kinds of absence. Some getters fall back to a plain value, such as heading level 1
// or a centred formula, while others return an empty optional that the caller has to test before
// use.
TEST(ExportDocument, GettersDefaultOnAbsentKeys) {
    const ExportBlock b;
    EXPECT_EQ(b.headingLevel(), 1);
    EXPECT_EQ(b.mathAlign(), QStringLiteral("center"));
    EXPECT_EQ(b.tableRowCount(), 0);
    EXPECT_EQ(b.tableColCount(), 0);
    EXPECT_FALSE(b.isChecked());
    EXPECT_FALSE(b.isExpanded());
    EXPECT_FALSE(b.codeLanguage());
    EXPECT_FALSE(b.columnWidths());
    EXPECT_FALSE(b.tableCells());
    EXPECT_FALSE(b.collapsibleTitle());
    EXPECT_FALSE(b.imageWidth());
    EXPECT_FALSE(b.isInkCanvas());
}

TEST(ExportDocument, ImageWidthForms) {
    struct Case {
        const char *json;
        std::optional<int> width;
    };
    // Fractions are cut towards zero, so 320.9 gives 320 and -4.5 gives -4, where rounding down
    // would give -5. A string holding a number is accepted, but true is not taken as 1. 1e300
    // doesn't fit an int and gives no value. Negative widths pass through, so callers can't assume
    // a positive result.
    for (const Case c : {Case{"320.9", 320}, Case{"-4.5", -4}, Case{"\"240\"", 240}, Case{"\"wide\"", std::nullopt},
                         Case{"true", std::nullopt}, Case{"1e300", std::nullopt}, Case{"null", std::nullopt}}) {
        ExportBlock b;
        b.attrs->operator[]("width") = Json::parse(c.json);
        EXPECT_EQ(b.imageWidth(), c.width) << c.json;
    }
}

TEST(ExportDocument, SpanParsingAndColours) {
    // An unknown or missing type name reads as bold and is not an error.
    EXPECT_EQ(ExportBlock::parseSpanType(QStringLiteral("strike")), ExportSpanType::bold);
    EXPECT_EQ(ExportBlock::parseSpanType(std::nullopt), ExportSpanType::bold);
    EXPECT_EQ(ExportBlock::parseSpanType(QStringLiteral("mathInline")), ExportSpanType::mathInline);
    // Four entries give three spans: the empty object becomes a span from 0 to 0, and the number 3
    // is dropped. Later spans therefore move up, and the highlight is at index 1.
    const auto spans = ExportBlock::parseSpans(Json::parse(
        R"([{}, 3, {"type":"highlight","start":2,"end":5,"data":{"color":"ff0000"}}, {"type":"fontSize","data":{"scale":1.5}}])"));
    ASSERT_EQ(spans.size(), 3);
    EXPECT_EQ(spans[0].start, 0);
    EXPECT_EQ(spans[0].end, 0);
    EXPECT_EQ(spans[1].highlightColor(), QStringLiteral("#ff0000"));
    EXPECT_EQ(spans[2].fontScale(), 1.5);
    EXPECT_TRUE(ExportBlock::parseSpans(Json::object()).isEmpty());
    // What toJson writes must parse back to an equal span.
    EXPECT_EQ(ExportBlock::parseSpans(Json::array({spans[1].toJson()})), QList<ExportSpan>{spans[1]});
    // The hash sign is added only where it is missing, and the case of the digits is kept.
    EXPECT_EQ(ExportSpan::normalizeHex(QStringLiteral("#FF0000")), QStringLiteral("#FF0000"));
    EXPECT_EQ(ExportSpan::normalizeHex(QString()), std::nullopt);
}

namespace {
ExportMetadata meta(const QString &title) {
    ExportMetadata m;
    m.title = title;
    // Nine hours, five minutes, three seconds and 7 ms all need zero padding, which the expected
    // text "09:05:03.007" checks. Local time is written without a zone offset.
    m.created = QDateTime(QDate(2024, 3, 2), QTime(9, 5, 3, 7), Qt::LocalTime);
    m.updated = m.created.addSecs(60);
    return m;
}
} // namespace

TEST(ExportFrontmatter, MinimalNoteHasFiveLines) {
    EXPECT_EQ(meta("Plain").toFrontmatter(),
              QStringLiteral("---\ntitle: Plain\ncreated: 2024-03-02T09:05:03.007\nupdated: 2024-03-02T09:06:03.007\n---\n"));
}

TEST(ExportFrontmatter, OptionalLinesAndTagPaths) {
    ExportMetadata m = meta("T");
    m.tags = {"work", "a:b"};
    m.aliases = {"al"};
    m.pinned = true;
    m.kind = QStringLiteral("journal");
    m.headerPresetId = QStringLiteral("defaultStyle");
    m.coverImageId = QString();
    m.subtitle = QStringLiteral("Sub");
    m.dropCapEnabled = true;
    // The tag function runs before quoting: "a:b" first becomes "root/a:b", and the colon then
    // puts the whole path in quotes. Titles and aliases do not pass through it.
    const QString fm = m.toFrontmatter([](const QString &t) { return QStringLiteral("root/") + t; });
    // There is no header_preset line, as defaultStyle counts as no choice. The order of the lines
    // is part of the comparison.
    EXPECT_EQ(fm, QStringLiteral("---\ntitle: T\ntags:\n  - root/work\n  - \"root/a:b\"\naliases:\n  - al\n"
                                 "created: 2024-03-02T09:05:03.007\nupdated: 2024-03-02T09:06:03.007\n"
                                 "pinned: true\nkind: journal\nsubtitle: Sub\ndrop_cap: true\n---\n"));
    // Any change from the default preset brings the line back, here for "magazine".
    m.headerPresetId = QStringLiteral("magazine");
    EXPECT_TRUE(m.toFrontmatter().contains(QStringLiteral("\nheader_preset: magazine\n")));
}

// Each value must read back as the same string; values that already do stay as they are.
struct EscCase {
    const char *value;
    const char *written;
};
class ExportFrontmatterEscape : public ::testing::TestWithParam<EscCase> {};
TEST_P(ExportFrontmatterEscape, QuotesOnlyWhatWouldNotReadBack) {
    EXPECT_EQ(escapeFrontmatter(QString::fromUtf8(GetParam().value)), QString::fromUtf8(GetParam().written));
}
// Plain text stays bare, and quotes are added for characters with a meaning in YAML or for words
// it would read as another type, such as yes, null, 12 or a date. A lone backslash needs no quotes
// and stays single, but once a value is quoted for another reason its backslashes are doubled,
// since double quotes make them escapes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFrontmatterEscape,
    ::testing::Values(EscCase{"Plain title", "Plain title"}, EscCase{"Q&A: plans", "\"Q&A: plans\""},
                      EscCase{"say \"hi\" #1", "\"say \\\"hi\\\" #1\""}, EscCase{"a\\b", "a\\b"},
                      EscCase{"\"a\\b\"", "\"\\\"a\\\\b\\\"\""}, EscCase{"x\ny: z", "\"x\\ny: z\""},
                      EscCase{"[x] y", "\"[x] y\""}, EscCase{"- a", "\"- a\""}, EscCase{"yes", "\"yes\""},
                      EscCase{"2024-01-01", "\"2024-01-01\""}, EscCase{"12", "\"12\""}, EscCase{"1.5", "\"1.5\""},
                      EscCase{"null", "\"null\""}, EscCase{"", "\"\""}, EscCase{" lead", "\" lead\""},
                      EscCase{"中文 “quotes” 😀", "中文 “quotes” 😀"}, EscCase{"v2.0 notes", "v2.0 notes"},
                      EscCase{"tab\there", "\"tab\\there\""}));

// The written front matter, read by a YAML reader, gives back every value as the same string.
TEST(ExportFrontmatter, YamlReaderReadsValuesBack) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not installed";
    QProcess probe;
    probe.start(python, {"-c", "import yaml"});
    // waitForFinished also returns false when the process could not start, so that case is skipped
    // as well.
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "PyYAML not installed";
    // Several entries are traps in YAML 1.1, which PyYAML follows: ~ is null, 0x1F and 1_000 are
    // integers, and = and << have special tags.
    const QStringList titles{"Q&A: plans", "\"a\\b\"", "x\ny: z", "[x] y", "- a", "yes", "2024-01-01", "12", "",
                             " lead ", "#tag", "a\\b", "~", "0x1F", "1_000", "中文 “q” 😀", "tab\there", "* star",
                             "!bang", "key: val", "=", "<<"};
    for (const QString &t : titles) {
        ExportMetadata m = meta(t);
        m.tags = {t};
        QProcess py;
        // The script takes the text between the first two "---" marks, so a title containing "---"
        // can't be added to the list. A date read as a date can't be written by json.dumps, which
        // makes the script exit with an error.
        py.start(python, {"-c", "import sys,yaml,json\n"
                                "d=yaml.safe_load(sys.stdin.read().split('---')[1])\n"
                                "sys.stdout.write(json.dumps([d['title'], d['tags'][0]]))"});
        py.write(m.toFrontmatter().toUtf8());
        // The script reads to the end of its input, so without this it would wait until the
        // timeout.
        py.closeWriteChannel();
        ASSERT_TRUE(py.waitForFinished(10000));
        const QByteArray out = py.readAllStandardOutput();
        ASSERT_EQ(py.exitCode(), 0) << t.toStdString() << py.readAllStandardError().toStdString();
        const Json got = Json::parse(out.toStdString());
        // A value read back as a number or boolean makes get throw, so a change of type fails the
        // test as surely as a change of text.
        EXPECT_EQ(fromStd(got[0].get<std::string>()), t) << t.toStdString();
        EXPECT_EQ(fromStd(got[1].get<std::string>()), t) << t.toStdString();
    }
}
