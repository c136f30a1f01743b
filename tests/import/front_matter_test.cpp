/*
 * Pins down how the front matter at the top of Markdown text is read, from the raw block to usable
 * values. Table rows and direct calls run parseImportFrontMatter for tags and body, and the
 * quoting, splitting and trimming helpers are tested on their own. frontMatterScalars turns the
 * same kind of block into a map of one-line values, which firstTimestamp searches by key. The
 * timestamp table depends on the process time zone, so its test changes TZ before building
 * expectations and puts it back at the end.
 */
#include "import/import_text.h"
#include "import/markdown_front_matter.h"
#include "import/other_apps/notes/sources/front_matter_scalars.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimeZone>

#include <ctime>

namespace zd {
namespace {

// The name becomes part of the test's own name, so it must be unique and hold only letters, digits
// and underscores.
struct TagCase {
    const char *name;
    const char *text;
    std::vector<const char *> tags; // empty with `none`: no front matter
    // Empty tags with this left false mean something else: a front matter is there but yields no
    // tags, as in comments_and_items.
    bool none = false;
};

class FrontMatterTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(FrontMatterTags, ReadsTheTagsLine) {
    const TagCase &c = GetParam();
    const auto fm = parseImportFrontMatter(QString::fromUtf8(c.text));
    if (c.none) {
        EXPECT_FALSE(fm.has_value());
        return;
    }
    // Stops here on an empty optional, because the next check dereferences it.
    ASSERT_TRUE(fm.has_value());
    QStringList expected;
    for (const char *t : c.tags)
        expected.append(QString::fromUtf8(t));
    EXPECT_EQ(fm->tags, expected);
}

// Quotes protect spaces only inside brackets: "work home" as the whole value gives two tags, while
// ["work home"] gives one. Leading hashes and spaces are stripped together, so '# #x' becomes x,
// and repeats are judged after trimming, so x and ' x ' are one tag. In nbsp_runs the literal is
// broken before b because b is a hex digit and would be swallowed by the \xA0 escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontMatterTags,
    ::testing::Values(
        TagCase{"bom", "\xEF\xBB\xBF---\ntags: a\n---\nbody", {"a"}},
        TagCase{"dots_close", "---\ntags: a\n...\nbody", {"a"}},
        TagCase{"flow", "---\ntags: [a, \"b, c\", '#d']\n---\n", {"a", "b, c", "d"}},
        TagCase{"comma", "---\ntags: work, home\n---\n", {"work", "home"}},
        TagCase{"spaces", "---\ntags: work home\n---\n", {"work", "home"}},
        TagCase{"quoted_scalar", "---\ntags: \"work home\"\n---\n", {"work", "home"}},
        TagCase{"quoted_flow_item", "---\ntags: [\"work home\"]\n---\n", {"work home"}},
        TagCase{"block", "---\ntag:\n  - one\n  - \n  - two\ntitle: x\n---\n", {"one", "two"}},
        TagCase{"hashes", "---\ntags: #a #b\n---\n", {"a", "b"}},
        TagCase{"space_hash", "---\ntags: a #b\n---\n", {"a", "b"}},
        TagCase{"hashes_apart", "---\ntags: ['# #x', \"#\t#y\", #\v# z]\n---\n", {"x", "y", "z"}},
        TagCase{"first_line_only", "---\ntags: a\nTags: b\n---\n", {"a"}},
        TagCase{"case_and_dupes", "---\nTAGS: [x, x, ' x ']\n---\n", {"x"}},
        TagCase{"no_close_bracket", "---\ntags: [a, b\n---\n", {"a", "b"}},
        TagCase{"nbsp_runs", "---\ntags: a\xC2\xA0\xC2\xA0" "b\n---\n", {"a", "b"}},
        TagCase{"no_colon_line", "---\njust words\n---\n", {}, true},
        TagCase{"dash_key", "---\n-key: v\n---\n", {}, true},
        TagCase{"glued_value", "---\ntitle:value\n---\n", {}, true},
        TagCase{"no_close", "---\ntags: a\n", {}, true},
        TagCase{"spaced_open", "  ---\ntags: a\n---\n", {}, true},
        TagCase{"comments_and_items", "---\n# c\n- x\n-\ntitle: \"a: b\"\n'q': 1\n---\n", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FrontMatter, HundredsOfThousandsOfTagsReadInLinearTime) {
    // A 2 MB tags line of 200,000 different tags, in flow and block form, with a repeat at
    // the end: every tag once, in order, in bounded time (the repeat check must not rescan).
    constexpr int kTags = 200000;
    QString flow, block;
    for (int i = 0; i < kTags; ++i) {
        flow += (i ? QStringLiteral(", t") : QStringLiteral("t")) + QString::number(i);
        block += QStringLiteral("  - t") + QString::number(i) + u'\n';
    }
    const QString texts[] = {QStringLiteral("---\ntags: [") + flow + QStringLiteral(", t0]\n---\nbody"),
                             QStringLiteral("---\ntags:\n") + block + QStringLiteral("  - t0\n---\nbody")};
    for (const QString &text : texts) {
        // Started after both texts are built, so only the parse is timed.
        QElapsedTimer clock;
        clock.start();
        const auto fm = parseImportFrontMatter(text);
        const qint64 ms = clock.elapsed();
        ASSERT_TRUE(fm.has_value());
        // A kept repeat of t0 would make this 200,001. It must hold before front() and back() are
        // called.
        ASSERT_EQ(fm->tags.size(), kTags);
        EXPECT_EQ(fm->tags.front(), QStringLiteral("t0"));
        EXPECT_EQ(fm->tags.back(), QStringLiteral("t") + QString::number(kTags - 1));
        EXPECT_EQ(fm->body, QStringLiteral("body"));
        // Rescanning earlier tags for each new one would take about 20 billion comparisons, far
        // beyond this loose limit.
        EXPECT_LT(ms, 10000) << "took " << ms << " ms";
    }
}

TEST(FrontMatter, BodyDropsLeadingBlankLines) {
    // The line of two spaces counts as blank and is dropped, while the blank line between the
    // paragraphs stays.
    const auto fm = parseImportFrontMatter(QStringLiteral("---\ntitle: x\n---\n\n  \nFirst\n\nSecond"));
    ASSERT_TRUE(fm);
    EXPECT_EQ(fm->body, QStringLiteral("First\n\nSecond"));
}

TEST(FrontMatter, UnquoteAndSplitFlow) {
    EXPECT_EQ(unquote(QStringLiteral(R"( "a \"b\" c\\d" )")), QStringLiteral(R"(a "b" c\d)"));
    EXPECT_EQ(unquote(QStringLiteral("'it''s'")), QStringLiteral("it's"));
    // A lone quote is both first and last character, yet it is no pair and stays as it is.
    EXPECT_EQ(unquote(QStringLiteral("\"")), QStringLiteral("\""));
    // Splitting cuts only at commas outside quotes, and an escaped quote does not end the quoted
    // part. Quotes, escapes and leading spaces stay in the pieces; removing them is the work of
    // unquote.
    EXPECT_EQ(splitFlow(QStringLiteral(R"(a, "b\", c", 'd, e')")),
              (QStringList{"a", R"( "b\", c")", " 'd, e'"}));
}

TEST(ImportText, TrimAndSpaceClass) {
    EXPECT_EQ(importTrim(QStringLiteral("\uFEFF\u3000 a b\u00A0\t")), QStringLiteral("a b"));
    // Covers \s alone, \s inside a character class, and \S.
    const QRegularExpression re(withImportSpaces(R"(^a\s+b[\s,]c\S$)"));
    EXPECT_TRUE(re.match(QStringLiteral("a\u2003b\u00A0cd")).hasMatch());
    EXPECT_FALSE(re.match(QStringLiteral("a\u2003b\u00A0c ")).hasMatch());
}

TEST(FrontMatterScalars, ReadsOneLineValues) {
    const QString text = QStringLiteral(
        "---\nTitle: \"My note\"\ntitle: other\ntags: [a, b]\nmeta:\n  nested: 1\nq: 'it''s'\nempty:\n"
        "map: {a: 1}\n# comment: no\n\"quoted\": no\ncreated: 2024-03-05\n---\nbody: not read\n");
    const QMap<QString, QString> scalars = frontMatterScalars(text);
    // Keys are lowercased and the first Title wins. Lists, maps, nested lines, empty values and
    // quoted keys are left out. The outer quotes of q go, but its doubled quote stays, unlike with
    // unquote.
    EXPECT_EQ(scalars, (QMap<QString, QString>{{"title", "My note"}, {"q", "it''s"}, {"created", "2024-03-05"}}));
    EXPECT_TRUE(frontMatterScalars(QStringLiteral("title: x\n")).isEmpty());
    // One line that does not fit voids the whole block.
    EXPECT_TRUE(frontMatterScalars(QStringLiteral("---\nbad line\n---\n")).isEmpty());
}

// Uses the zone in force at the moment of the call, so the result changes with TZ.
qint64 localMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch();
}
qint64 utcMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc()).toMSecsSinceEpoch();
}

TEST(LooseTimestamp, ReadsTheFormsExportsWrite) {
    // A zone away from UTC, so local and zoned readings differ.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    ::tzset();
    // Shanghai midnight comes eight hours before UTC midnight; equal values would mean the zone
    // change had not taken effect.
    ASSERT_NE(localMs(2024, 3, 5), utcMs(2024, 3, 5));
    struct Case {
        const char *text;
        std::optional<qint64> ms;
    };
    // Must be built after the zone change, since localMs runs here. Ten digits are seconds and
    // thirteen are milliseconds; 100000000 is refused and 100000001 accepted, which keeps the
    // compact date 20240305 from passing as seconds. Text without a zone is local. An offset is
    // subtracted, so 14:30 at -0130 is 16:00 UTC. Fractions are cut to milliseconds, .1239 giving
    // 123, and February 30 rolls over to March 1.
    const std::vector<Case> cases = {
        {"1709648000", 1709648000000LL},
        {"1709648000123", 1709648000123LL},
        {"20240305", std::nullopt},
        {"100000000", std::nullopt},
        {"100000001", 100000001000LL},
        {"-1709648000", std::nullopt},
        {"0", std::nullopt},
        {"2024-03-05", localMs(2024, 3, 5)},
        {"2024-03-05 14:30", localMs(2024, 3, 5, 14, 30)},
        {"  2024-03-05T14:30:00Z ", utcMs(2024, 3, 5, 14, 30)},
        {"2024-03-05T14:30:00+08:00", utcMs(2024, 3, 5, 6, 30)},
        {"2024-03-05 14:30:00 -0130", utcMs(2024, 3, 5, 16, 0)},
        {"20240305T143000z", utcMs(2024, 3, 5, 14, 30)},
        {"2024-03-05T14:30:00.1239Z", utcMs(2024, 3, 5, 14, 30, 0, 123)},
        {"2024-03-05T14:30:00,5Z", utcMs(2024, 3, 5, 14, 30, 0, 500)},
        {"2024/3/5", localMs(2024, 3, 5)},
        {"2024.03.05 9:05", localMs(2024, 3, 5, 9, 5)},
        {"2024/03/05T09:05:07", localMs(2024, 3, 5, 9, 5, 7)},
        {"2024/02/30", localMs(2024, 3, 1)},
        {"March 5, 2024", std::nullopt},
        {"05/03/2024", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseLooseTimestampMs(QString::fromUtf8(c.text)), c.ms) << c.text;
    // A null array means TZ was unset, which differs from set but empty, so it is removed again.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    ::tzset();
}

TEST(LooseTimestamp, FirstReadableKeyWins) {
    const QMap<QString, QString> scalars{{"created", "soon"}, {"date", "2024-01-02T00:00:00Z"}, {"updated", "1709648000"}};
    // The key list sets the order, not the map: missing is skipped, "soon" cannot be read, and
    // date answers before updated is tried.
    EXPECT_EQ(firstTimestamp(scalars, {"missing", "created", "date", "updated"}), utcMs(2024, 1, 2));
    EXPECT_EQ(firstTimestamp(scalars, {"created"}), std::nullopt);
}

} // namespace
} // namespace zd
