// Evernote bodies to Markdown: checkboxes, attachments at several widths, code blocks,
// checklists, tasks, encrypted passages, note links, inline styles and the plain-text form.
#include "import/other_apps/notes/sources/enex_source.h"

#include "import/other_apps/notes/sources/export_tree.h"
#include "import/other_apps/notes/sources/markdown_rewrite.h"
#include "qstring_print.h"
#include "utils/date_display.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace zd {
namespace {

// The key of the MD5 map, in lower case. One case below writes it in upper case in the body and
// must still find the image.
const QString kHash = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kId = QStringLiteral("m_fimage.png");

struct EnmlResult {
    QString markdown;
    ImportWarningCounts warnings; // the note's and the rewrite context's
    // Keyed by attachment id, including the ids of copies. An image shown without a width has no
    // entry.
    QMap<QString, int> widths;
    QStringList clones;           // ids the conversion asked to copy
    // File names of the attachments the rewrite context made itself, such as those from data URIs.
    // The image behind kHash isn't among them.
    std::vector<QString> dataFiles;
};

// Runs one conversion in a fresh context that knows one image and, by default, one note title. It
// gathers what the conversion returns, what it reports through callbacks and what it leaves in the
// context.
EnmlResult convertEnml(const QString &enml, const std::vector<RawEnexTask> &tasks = {},
               const QSet<QString> &titles = {QStringLiteral("Recipes")}) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EnmlResult r;
    MarkdownRewriteOptions options;
    // The start of the names given to images embedded in the body, for example
    // evernote_inline_1.png.
    options.inlineImagePrefix = QStringLiteral("evernote_inline");
    MarkdownRewriteContext ctx(QStringLiteral("enex"), {}, ExportTree::empty(QStringLiteral("enex")), options);
    const QHash<QString, QString> md5{{kHash, kId}};
    int cloneCount = 0;
    // The two lambdas capture locals by reference, which works because the conversion runs to its
    // end inside this call. The first counts warnings by key. The second is asked for a new id
    // when an image needs another record.
    r.markdown = EnexSource::enmlToMarkdown(
        enml, md5, titles, [&](QLatin1String key) { addImportWarning(r.warnings, key); }, tasks, ctx,
        [&](const QString &id) {
            // The first copy of m_fimage.png becomes m_fimage.png#copy1. The counter starts again
            // with each conversion, so tests can name the copies.
            const QString copy = id + QStringLiteral("#copy") + QString::number(++cloneCount);
            // Records the id that was copied, not the new one.
            r.clones << id;
            return copy;
        });
    // Warnings arrive by two ways, the callback and the context. They are merged after the
    // conversion, when the context has counted everything.
    mergeImportWarnings(r.warnings, ctx.warnings());
    r.widths = ctx.imageWidths();
    for (const ImportedAttachment &a : ctx.attachments())
        r.dataFiles.push_back(a.fileName);
    return r;
}

// Tests that need a blank or empty body call convertEnml without this wrapper.
QString enNote(const QString &inner) { return QStringLiteral("<en-note>") + inner + QStringLiteral("</en-note>"); }

struct EnmlCase {
    const char *name;
    const char *enml; // inside en-note
    const char *markdown;
};

class EnmlCases : public testing::TestWithParam<EnmlCase> {};

// The case name goes into the failure message because the generated test names carry just an
// index.
TEST_P(EnmlCases, GiveMarkdown) {
    const EnmlCase &c = GetParam();
    EXPECT_EQ(convertEnml(enNote(QString::fromUtf8(c.enml))).markdown, QString::fromUtf8(c.markdown)) << c.name;
}

// A checkbox becomes a task item where it starts a line or list item, and a ☐ or ☑ character in
// mid-line or in a table cell, where Markdown has no task syntax. A font size is given relative to
// 16px: 20 / 16 is 1.25, shown as 1.2em. The dark grey #333333 counts as default ink and leaves no
// span, while rgb(0,0,255) is kept as #0000FF.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnmlCases,
    testing::Values(
        EnmlCase{"checkboxes at line starts", "<div><en-todo checked=\"true\"/>Milk</div><div><en-todo/>Bread</div>",
             "- [x] Milk\n\n- [ ] Bread"},
        EnmlCase{"checkbox with closing tag and quotes", "<div><en-todo checked='TRUE'></en-todo>Done</div>", "- [x] Done"},
        EnmlCase{"checkbox mid-line", "<div>a <en-todo/> b</div>", "a ☐ b"},
        EnmlCase{"checkbox in a table cell", "<table><tr><td><en-todo checked=\"true\"/>x</td></tr></table>",
             "| ☑ x |\n|---|"},
        EnmlCase{"numbered item with a bold ticked box", "<ol><li><b><en-todo checked=\"true\"/>Done</b></li></ol>",
             "- [x] **Done**"},
        EnmlCase{"formatted checkbox is unwrapped", "<div><b><en-todo/></b>Task</div>", "- [ ] Task"},
        EnmlCase{"checklist", "<ul style=\"--en-todo:true;\"><li style=\"--en-checked:true;\"><div>one</div></li>"
                          "<li style=\"--en-checked:false;\"><div>two</div></li></ul>",
             "- [x] one\n- [ ] two"},
        EnmlCase{"checklist with a sibling nested list",
             "<ul style=\"--en-todo:true\"><li><div>top</div></li><ul style=\"--en-todo:true\"><li><div>sub</div></li></ul></ul>",
             "- [ ] top\n  - [ ] sub"},
        EnmlCase{"code block plain text", "<div style=\"--en-codeblock:true;--en-syntaxLanguage:Plain Text\">"
                                      "<div>a&nbsp;b</div><div><br/></div><div>c</div></div>",
             "```\na b\n\nc\n```"},
        EnmlCase{"code block sql", "<div style=\"-en-codeblock:true; --en-codeblockLanguage: SQL\"><div>SELECT 1;</div></div>",
             "```sql\nSELECT 1;\n```"},
        EnmlCase{"note link to a known title", "<div>See <a href=\"evernote:///view/1/s1/x/x/\">Recipes</a>.</div>",
             "See [[Recipes]]."},
        EnmlCase{"other links stay links", "<div><a href=\"https://example.com\">web</a></div>", "[web](https://example.com)"},
        EnmlCase{"default inks are no colour", "<div><span style=\"color:#333333\">grey</span> "
                                           "<span style=\"color:rgb(0,0,255)\">blue</span></div>",
             "grey <span style=\"color:#0000FF\">blue</span>"},
        EnmlCase{"sizes measured against 16px", "<div><span style=\"font-size:20px\">big</span></div>",
             "<span style=\"font-size:1.2em\">big</span>"},
        EnmlCase{"attachment image inside text gets its own line",
             "<div>before <en-media hash=\"0123456789ABCDEF0123456789ABCDEF\" type=\"image/png\"/> after</div>",
             "before \n\n![](att://m_fimage.png)\n\n after"}));

TEST(Enml, BlankBodyWithoutTasksIsEmpty) {
    // White space alone counts as blank. EmptyBodyWithTwoTasksIsTheTaskList covers an empty body
    // that still gives text.
    EXPECT_EQ(convertEnml(QStringLiteral("  \n")).markdown, QString());
}

TEST(Enml, MissingMediaIsRemovedAndCounted) {
    // One element has a hash that no attachment has, the other has no hash at all. Both are
    // counted, and the second leaves no empty paragraph behind.
    const EnmlResult r = convertEnml(enNote(QStringLiteral("<div>x<en-media hash=\"ffff\" type=\"image/png\"/></div>"
                                                 "<div><en-media type=\"image/png\"></en-media></div>")));
    EXPECT_EQ(r.markdown, QStringLiteral("x"));
    EXPECT_EQ(r.warnings.value(QStringLiteral("attachments_missing")), 2);
}

TEST(Enml, OneImageAtTwoWidthsBecomesTwoAttachments) {
    // The %1 takes the size attributes of each use, so the same image can be repeated with
    // different widths.
    const QString media = QStringLiteral("<div><en-media hash=\"") + kHash + QStringLiteral("\" type=\"image/png\" %1/></div>");
    {
        // Three uses of one image. The first, 120, keeps the original id. The second, 300 from the
        // style, gets a copy. The third, 300 from the attribute, shares that copy.
        const EnmlResult r = convertEnml(enNote(media.arg(QStringLiteral("width=\"120\"")) + media.arg(QStringLiteral("style=\"width:300px\"")) +
                                      media.arg(QStringLiteral("width=\"300\""))));
        EXPECT_EQ(r.clones, QStringList{kId}) << "one copy for the pair (image, 300)";
        const QString copy = kId + QStringLiteral("#copy1");
        EXPECT_EQ(r.widths, (QMap<QString, int>{{kId, 120}, {copy, 300}}));
        // The closing bracket is part of the search text. Without it the original id would also
        // match inside the copy's id, which begins with it.
        EXPECT_EQ(r.markdown.count(QStringLiteral("](att://") + copy + QLatin1Char(')')), 2);
        EXPECT_EQ(r.markdown.count(QStringLiteral("](att://") + kId + QLatin1Char(')')), 1);
    }
    {
        const EnmlResult same = convertEnml(enNote(media.arg(QStringLiteral("width=\"120\"")) + media.arg(QStringLiteral("width=\"120\""))));
        // Equal widths need no second record, so the copy callback isn't called.
        EXPECT_TRUE(same.clones.isEmpty());
        EXPECT_EQ(same.widths, (QMap<QString, int>{{kId, 120}}));
    }
    {
        // A missing width and a known width are different pairs; a height alone is counted once.
        const EnmlResult r = convertEnml(enNote(media.arg(QString()) + media.arg(QStringLiteral("height=\"20\"")) +
                                      media.arg(QStringLiteral("height=\"30\"")) + media.arg(QStringLiteral("width=\"50\""))));
        // The first three uses have no width and share the original id. Only the one with width 50
        // needs a copy.
        EXPECT_EQ(r.clones, QStringList{kId});
        // Two uses of the image have just a height, yet the loss is counted once.
        EXPECT_EQ(r.warnings.value(QStringLiteral("image_sizes_dropped")), 1);
        // The original has no entry because none of its uses gave a width.
        EXPECT_EQ(r.widths, (QMap<QString, int>{{kId + QStringLiteral("#copy1"), 50}}));
    }
}

TEST(Enml, UnknownNoteLinkStaysTextAndCounts) {
    // "Elsewhere" isn't among the known titles, so there is no note to link to. The image inside
    // the link must survive when the link is taken away.
    const EnmlResult r = convertEnml(enNote(QStringLiteral("<div><a href=\"evernote:///view/9\">Elsewhere <img src=\"att://m_fimage.png\"/></a> end</div>")));
    EXPECT_EQ(r.warnings.value(QStringLiteral("links_unresolved")), 1);
    EXPECT_FALSE(r.markdown.contains(QLatin1String("[[")));
    EXPECT_TRUE(r.markdown.startsWith(QLatin1String("Elsewhere")));
    EXPECT_TRUE(r.markdown.contains(QLatin1String("![](att://m_fimage.png)"))) << "the link's image stays after its text";
}

TEST(Enml, EncryptedPassageBecomesPlaceholder) {
    const EnmlResult r = convertEnml(enNote(QStringLiteral("<div>a</div><en-crypt cipher=\"AES\" length=\"128\">c2VjcmV0</en-crypt>")));
    EXPECT_EQ(r.markdown, QStringLiteral("a\n\n*Encrypted text from the original app — not imported*"));
    EXPECT_EQ(r.warnings.value(QStringLiteral("encrypted")), 1);
    // The ciphertext must not end up in the note as if it were readable text.
    EXPECT_FALSE(r.markdown.contains(QLatin1String("c2VjcmV0")));
}

TEST(Enml, FontsAreCountedOncePerNote) {
    // A font can be named by a style or by a font element. Both occur here and the warning still
    // stands at 1, since it counts notes and not passages.
    const EnmlResult r = convertEnml(enNote(QStringLiteral("<div><span style=\"font-family:Arial\">a</span><font face=\"Times\">b</font></div>")));
    EXPECT_EQ(r.warnings.value(QStringLiteral("fonts_dropped")), 1);
}

// The weight is a text sort key, not a number. A group of nullopt means that the task belongs to
// no place in the body.
RawEnexTask enexTask(const char *title, const char *weight, std::optional<QString> group, bool completed = false) {
    RawEnexTask t;
    t.title = QString::fromUtf8(title);
    t.sortWeight = QString::fromUtf8(weight);
    t.groupId = std::move(group);
    t.completed = completed;
    return t;
}

TEST(Enml, TasksGoToTheirGroupOrToTheEnd) {
    // The tasks are listed out of order on purpose: weight A must bring "first" before "second"
    // within group g1.
    std::vector<RawEnexTask> tasks{enexTask("second", "B", QStringLiteral("g1")), enexTask("first", "A", QStringLiteral("g1"), true),
                                   enexTask("loose", "C", std::nullopt)};
    // One task loses its flag and another its repetition, which accounts for the count of 2 below.
    tasks[2].flagged = true;
    tasks[0].repeats = true;
    // Group g1 marks where its two tasks go. The group "gone" has no tasks, so its place
    // disappears without a gap, and the task without a group follows the last paragraph.
    const EnmlResult r = convertEnml(enNote(QStringLiteral("<div>top</div><div style=\"--en-task-group:true;--en-id:g1\"></div>"
                                                 "<div style=\"--en-task-group:true;--en-id:gone\"></div><div>bottom</div>")),
                             tasks);
    EXPECT_EQ(r.markdown, QStringLiteral("top\n\n- [x] first\n- [ ] second\n\nbottom\n\n- [ ] loose"));
    EXPECT_EQ(r.warnings.value(QStringLiteral("enex_task_details_dropped")), 2);
}

TEST(Enml, EmptyBodyWithTwoTasksIsTheTaskList) {
    // Tasks alone are enough to give a note its text, so an empty body must not end the conversion
    // early.
    const EnmlResult r = convertEnml(QString(), {enexTask("a", "1", std::nullopt), enexTask("b", "2", std::nullopt)});
    EXPECT_EQ(r.markdown, QStringLiteral("- [ ] a\n- [ ] b"));
}

TEST(Enml, TaskTimes) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // For a date without a time, midnight UTC stands for the day that ends there: 1 March at 00:00
    // is shown as 29 February in the leap year 2024. Noon on 1 March stays 1 March.
    EXPECT_EQ(EnexSource::formatTaskTime(QStringLiteral("20240301T000000Z"), true), dateText(QDate(2024, 2, 29)));
    EXPECT_EQ(EnexSource::formatTaskTime(QStringLiteral("20240301T120000Z"), true), dateText(QDate(2024, 3, 1)));
    const QDateTime instant(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    // With a time of day the instant is shown in the machine's own zone, so the expected text is
    // converted the same way.
    EXPECT_EQ(EnexSource::formatTaskTime(QStringLiteral("20240301T120000Z"), false), dateTimeText(instant.toLocalTime()));
    // Text that isn't a time gives no value rather than an invented date.
    EXPECT_FALSE(EnexSource::formatTaskTime(QStringLiteral("soon"), false).has_value());
    std::vector<RawEnexTask> tasks{enexTask("pay", "1", std::nullopt)};
    // The same midnight rule seen through the whole conversion: the due date in the task line is
    // 29 February.
    tasks[0].dueDate = QStringLiteral("20240301T000000Z");
    tasks[0].dueDateOnly = true;
    EXPECT_EQ(convertEnml(QString(), tasks).markdown,
              QStringLiteral("- [ ] pay (due ") + dateText(QDate(2024, 2, 29)) + QStringLiteral(")"));
}

TEST(Enml, DataUrisBecomeAttachments) {
    // One image in Base64, one percent-encoded, and one whose Base64 is invalid.
    const EnmlResult r = convertEnml(enNote(QStringLiteral("<div><img src=\"data:image/png;base64,iVBORw0KGgo=\"/></div>"
                                                 "<div><img src=\"data:image/svg+xml,%3Csvg%3E%3C/svg%3E\"/></div>"
                                                 "<div><img alt=\"broken\" src=\"data:image/png;base64,***\"/></div>")));
    // Names are numbered in order of appearance. The SVG type gives the extension svg here, unlike
    // EnexSource::extForMime, which gives svgxml.
    EXPECT_EQ(r.dataFiles, (std::vector<QString>{QStringLiteral("evernote_inline_1.png"), QStringLiteral("evernote_inline_2.svg")}));
    EXPECT_EQ(r.markdown.count(QLatin1String("](att://")), 2);
    // The image that can't be decoded leaves its alternative text in place and is counted as
    // missing.
    EXPECT_TRUE(r.markdown.endsWith(QLatin1String("broken")));
    EXPECT_EQ(r.warnings.value(QStringLiteral("attachments_missing")), 1);
}

TEST(Enml, Base64DataUri) {
    // Percent-encoded data is decoded and written again as Base64: "a%20b" is "a b", which gives
    // YSBi. The charset parameter is dropped on the way. Input that already is Base64, isn't a
    // data URI, has a broken escape like %zz, or decodes to the lone byte FF comes back unchanged.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"data:text/plain,a%20b", "data:text/plain;base64,YSBi"},
        {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
        {"data:text/plain;charset=utf-8,%E2%9C%93", "data:text/plain;base64,4pyT"},
        {"data:text/plain,%zz", "data:text/plain,%zz"},
        {"data:text/plain,%FF", "data:text/plain,%FF"},
        {"not a data uri", "not a data uri"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EnexSource::base64DataUri(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Enml, PlainTextFallback) {
    // Block borders and line breaks both become blank lines. The prolog, the checkbox and the div
    // holding just spaces leave nothing behind.
    EXPECT_EQ(EnexSource::enmlToPlainText(QStringLiteral(
                  "<?xml version=\"1.0\"?><!DOCTYPE en-note SYSTEM \"x\"><en-note><div>a&nbsp;b</div><div>c<br/>d</div>"
                  "<en-todo checked=\"true\"/><div>  </div><ul><li>e</li></ul></en-note>")),
              QStringLiteral("a b\n\nc\n\nd\n\ne"));
}

TEST(Enml, TenThousandDeepNestingConverts) {
    // Opens 20,000 elements and closes none of them, so the conversion has to cope with unclosed
    // tags as well as with depth. The check is that the innermost word survives, not how it is
    // styled.
    QString deep;
    for (int i = 0; i < 10000; ++i)
        deep += QStringLiteral("<div><span style=\"color:red\">");
    deep += QStringLiteral("bottom");
    const EnmlResult r = convertEnml(enNote(deep));
    EXPECT_TRUE(r.markdown.contains(QLatin1String("bottom")));
}

} // namespace
} // namespace zd
