// Building the document from Markdown: at once or behind a loading notice, overtaken loads,
// full-width indentation, the front-matter aware checks and the full-width heading prefix.
#include "editor_state_fixture.h"

#include "core/editor/task_registries.h"

#include <QLocale>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// Within this namespace the bare name means this fixture and hides zd::MarkdownLoad, which is why
// the tests of the static helpers spell out zd::. The tests load through state and move time by
// hand through clock, so nothing waits in real time.
class MarkdownLoad : public EditorStateFixture {
public:
    // Formatted numbers must not depend on the machine's locale: the notice is expected to say 4.9
    // with a point.
    MarkdownLoad() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The default locale belongs to the whole process, so tests that run later would inherit the
    // one set above.
    ~MarkdownLoad() override { QLocale::setDefault(QLocale::c()); }

    // Repeats a five-character word and cuts to the exact length, so tests can sit right on a size
    // limit: 4999 is 1000 words less the last space. The text has no block markers.
    static QString paragraphsOfLength(int length) {
        QString md;
        while (md.size() < length)
            md += QStringLiteral("word ");
        md.truncate(length);
        return md;
    }
    // Needs a body whose first node is a text node; neither is checked here.
    QString firstText() const { return nodeAs<TextNode>(state.bodyNodes().getCurrentBodyNodes().front())->text().text(); }
};

// The limit is 5000 characters: 4999 load at once, 5000 go behind the notice.
TEST_F(MarkdownLoad, SizeDecidesBetweenAtOnceAndTheNotice) {
    state.open().buildFromMarkdown(paragraphsOfLength(4999));
    EXPECT_FALSE(state.open().isOpening());
    EXPECT_TRUE(firstText().startsWith(QStringLiteral("word")));

    const QString large = paragraphsOfLength(5000);
    state.open().buildFromMarkdown(large);
    EXPECT_TRUE(state.open().isOpening());
    // 5000 / 1024 is 4.88, shown with one decimal.
    EXPECT_EQ(firstText(), QStringLiteral("Loading document (4.9 KB)..."));
    EXPECT_EQ(state.markdownWriter().exportMarkdown(), large); // the pending Markdown stands for the document
    EXPECT_EQ(state.markdownWriter().lastExported(), large);
    EXPECT_FALSE(state.drafts().mdDirty());
    // Its own text coming back is not an outside change.
    EXPECT_TRUE(state.outside().swallowExternalMdEcho(large));
    // The pause lasts 50 on this clock, so one short of it the notice must still stand.
    clock.advance(49);
    EXPECT_TRUE(state.open().isOpening());
    clock.advance(1); // the pause, then the read as a later task
    clock.advance(0);
    EXPECT_FALSE(state.open().isOpening());
    EXPECT_TRUE(firstText().startsWith(QStringLiteral("word")));

    // The second argument skips the notice: the same text that had to wait above is now read
    // before the call returns.
    state.open().buildFromMarkdown(large, true);
    EXPECT_FALSE(state.open().isOpening());
    EXPECT_TRUE(firstText().startsWith(QStringLiteral("word")));
}

TEST_F(MarkdownLoad, AnOvertakenLoadNeverInstallsItsNodes) {
    state.open().buildFromMarkdown(QStringLiteral("old ") + paragraphsOfLength(6000));
    // Without a pending load the rest would prove nothing, so the test stops here.
    ASSERT_TRUE(state.open().isOpening());
    state.open().setOutsideRebuild(true); // new note content arrives: a newer load
    state.open().buildFromMarkdown(QStringLiteral("newer"));
    // Twice the pause, so the old load's turn has passed and it had its chance to overwrite the
    // newer text.
    clock.advance(100);
    EXPECT_EQ(firstText(), QStringLiteral("newer"));
    state.open().setOutsideRebuild(false);
    // Unmounted during the pause: nothing installed either.
    state.open().buildFromMarkdown(QStringLiteral("old ") + paragraphsOfLength(6000));
    // Unmounting has to come before the clock moves, while the load is still pending; the notice
    // then stays as the last thing installed.
    state.setMounted(false);
    clock.advance(100);
    EXPECT_TRUE(firstText().startsWith(QStringLiteral("Loading document")));
}

TEST_F(MarkdownLoad, RemindersOfAnEarlierNoteAreCleared) {
    // The id belongs to no task of the Markdown loaded next, so the entry can only vanish by being
    // cleared.
    state.listTasks().setTaskReminder(QStringLiteral("stale"), TaskReminderData{1, 2});
    state.open().buildFromMarkdown(QStringLiteral("- [ ] a task"));
    EXPECT_FALSE(state.listTasks().getTaskReminder(QStringLiteral("stale")).has_value());
}

TEST(FullWidthIndent, RemovedFromParagraphsOnly) {
    const QString s2 = QStringLiteral("\u3000\u3000"), s1 = QStringLiteral("\u3000");
    struct Case {
        QString in, out;
    };
    // At most two full-width spaces go: three leave one, and one alone is removed too. A line
    // stays whole if an ordinary space comes first or if a heading, list or quote marker follows
    // the indentation. Between fences of either kind nothing changes, and removal resumes after
    // the closing one.
    const std::vector<Case> cases{
        {s2 + "para", "para"},
        {s2 + s1 + "para", s1 + "para"},
        {s1 + "para", "para"},
        {" " + s2 + "spaces first", " " + s2 + "spaces first"},
        {s2 + "# heading", s2 + "# heading"},
        {s2 + "- item", s2 + "- item"},
        {s2 + "12. item", s2 + "12. item"},
        {s2 + "> quote", s2 + "> quote"},
        {"```\n" + s2 + "code\n```\n" + s2 + "after", "```\n" + s2 + "code\n```\nafter"},
        {"~~~\n" + s2 + "code\n~~~", "~~~\n" + s2 + "code\n~~~"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zd::MarkdownLoad::stripLeadingFullWidthSpacesFromParagraphs(c.in), c.out) << c.in.toStdString();
}

TEST_F(MarkdownLoad, FirstLineIndentSettingStripsBeforeReading) {
    // Has to be set before the load, since the stripping is done on the Markdown before it is
    // read.
    state.markdownLoad().setFirstLineIndent(true);
    state.open().buildFromMarkdown(QStringLiteral("\u3000\u3000indented"));
    EXPECT_EQ(firstText(), QStringLiteral("indented"));
}

TEST(FrontMatter, RuleAndCollapsibleDetectors) {
    // Puts the closing rule closingAfter lines below the opening one: 3 gives an empty line, ---,
    // inside, one filler line, --- and text. The empty line on top shows that the opening need not
    // be on the very first line.
    auto frontMatter = [](int closingAfter, const QString &inside) {
        QStringList lines{"", "---"};
        for (int i = 1; i < closingAfter; ++i)
            lines << (i == 1 ? inside : QStringLiteral("k: v"));
        lines << "---" << "text";
        return lines.join('\n');
    };
    // Closed on the 200th line after the opening: skipped; on the 201st: not front matter.
    EXPECT_FALSE(zd::MarkdownLoad::mdHasHrOutsideFrontYaml(frontMatter(200, "k: v")));
    EXPECT_TRUE(zd::MarkdownLoad::mdHasHrOutsideFrontYaml(frontMatter(201, "k: v")));
    EXPECT_FALSE(zd::MarkdownLoad::mdHasCollapsibleOutsideFrontYaml(frontMatter(3, "<details>")));
    EXPECT_TRUE(zd::MarkdownLoad::mdHasCollapsibleOutsideFrontYaml(frontMatter(3, "k") + "\n   <details><summary>s</summary>"));
    // A zero-width space before the run does not hide the rule, while the broken run in the next
    // check is none.
    EXPECT_TRUE(zd::MarkdownLoad::mdHasHrOutsideFrontYaml(QStringLiteral("text\n\u200B***\nmore")));
    EXPECT_FALSE(zd::MarkdownLoad::mdHasHrOutsideFrontYaml(QStringLiteral("text\n-- -\n")));
    EXPECT_FALSE(zd::MarkdownLoad::mdHasHrOutsideFrontYaml(QString()));
    EXPECT_FALSE(zd::MarkdownLoad::mdHasCollapsibleOutsideFrontYaml(QStringLiteral("\n\n")));
}

TEST(FullWidthHeading, PrefixLength) {
    struct Case {
        QString line;
        int length;
    };
    // The length covers indentation, marks and the space after them: 2 + 2 + 1 = 5 in the first
    // case, 6 + 1 = 7 for six marks. It is 0 without a space after the marks, for ASCII hashes and
    // from four spaces of indentation on.
    const std::vector<Case> cases{
        {"  \uFF03\uFF03 Title", 5},
        {"\uFF03Title", 0},
        {"## Title", 0},
        {"\uFF03\uFF03\uFF03\uFF03\uFF03\uFF03 six", 7},
        {"    \uFF03 four spaces", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zd::MarkdownLoad::headingPrefixLength(c.line), c.length) << c.line.toStdString();
    EXPECT_TRUE(zd::MarkdownLoad::isHeadingLine(std::make_shared<ParagraphNode>("h", AttributedText("  \uFF03 T"))));
    EXPECT_FALSE(zd::MarkdownLoad::isHeadingLine(std::make_shared<ParagraphNode>("h", AttributedText("# T"))));
}

} // namespace
