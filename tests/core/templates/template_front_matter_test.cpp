// The front matter of template files: where a block starts and ends, the keys and lists it
// fills, quotes, and cutting the block off for inserting and for a card's preview.
#include "core/templates/template_front_matter.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::templates;

namespace {

// Adds no line end after the last part, so {"---", "title: x", "---"} stops right at the closing
// hyphens. Pass "\r\n" as end to get the same text with Windows line ends.
QString lines(std::initializer_list<const char *> parts, const char *end = "\n") {
    QStringList out;
    for (const char *p : parts)
        out << QString::fromUtf8(p);
    return out.join(QString::fromLatin1(end));
}

} // namespace

// Title shows whether a block was accepted: Plan if so, none if not. The opening line must be
// exactly three hyphens, with blanks allowed after them but not before, while the closing line may
// have blanks on both sides. The row with title: Later after an indented closing line would return
// Later if the parser ran past it.
TEST(TemplateFrontMatter, WhereTheBlockOpensAndCloses) {
    struct Case {
        const char *name;
        QString text;
        std::optional<QString> title;
    } cases[] = {
        {"plain block", lines({"---", "title: Plan", "---", "body"}), QStringLiteral("Plan")},
        {"never closed", lines({"---", "title: Plan", "body"}), std::nullopt},
        {"byte-order mark first", QString(QChar(0xFEFF)) + lines({"---", "title: Plan", "---"}), QStringLiteral("Plan")},
        {"trailing blank on the opening line", lines({"--- \t", "title: Plan", "---"}), QStringLiteral("Plan")},
        {"leading blank on the opening line", lines({" ---", "title: Plan", "---"}), std::nullopt},
        {"four hyphens", lines({"----", "title: Plan", "---"}), std::nullopt},
        {"closing line with blanks", lines({"---", "title: Plan", "  ---  ", "title: Later"}), QStringLiteral("Plan")},
        {"Windows line ends", lines({"---", "title: Plan", "---", "body"}, "\r\n"), QStringLiteral("Plan")},
        {"no block at all", QStringLiteral("# Heading\ntitle: Plan"), std::nullopt},
        {"empty text", QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        const Fm fm = parseFrontMatter(c.text);
        EXPECT_EQ(fm.title, c.title) << c.name;
        // A rejected block must leave the other fields at their defaults too, not only the title.
        if (!c.title)
            EXPECT_TRUE(fm.tags.isEmpty() && !fm.kind) << c.name;
    }
}

TEST(TemplateFrontMatter, KeysListsCommentsAndQuotes) {
    // The order of these lines matters, because a hyphen item goes to the list key that is open at
    // that point. The tags key opens a list, the empty line and the # line leave it open, so b is
    // added and the second a is dropped as a duplicate. The date key closes it, so c goes nowhere.
    const Fm fm = parseFrontMatter(lines({
        "---",
        "title: First",
        "title: \"  Second  \"",
        "  subtitle: indented counts",
        "Title: capital is ignored",
        "summary : blank before the colon is ignored",
        "author: Ann",
        "- dropped, no list open",
        "tags:",
        "- a",
        "",
        "# a comment keeps the list open",
        "- b",
        "- a",
        "date: 2024-01-01",
        "- c after a key is dropped",
        "keywords: [a, 'b', \"c\", a]",
        "- d after an inline list is dropped",
        "scenarios: work",
        "- planning",
        "emoji: 'x\"",
        "category: \"",
        "description: Plan # later",
        "header_style: academic",
        "author_line: Ann, Bob",
        "abstract_text: Short",
        "difficulty: hard",
        "id: t-1",
        "locale: en",
        "---",
        "title: in the body",
    }));
    // A later title replaces an earlier one, and the blanks inside its quotes are trimmed as well.
    // The title after the closing hyphens is body text and is not read.
    EXPECT_EQ(fm.title, QStringLiteral("Second"));
    EXPECT_EQ(fm.subtitle, QStringLiteral("indented counts"));
    EXPECT_EQ(fm.summary, std::nullopt);
    EXPECT_EQ(fm.author, QStringLiteral("Ann"));
    EXPECT_EQ(fm.tags, (QStringList{"a", "b"}));
    EXPECT_EQ(fm.date, QStringLiteral("2024-01-01"));
    // Inline items lose their single or double quotes, and the repeated a is kept once, as in the
    // hyphen list.
    EXPECT_EQ(fm.keywords, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(fm.scenarios, (QStringList{"planning"})) << "a plain value adds nothing but opens the list";
    EXPECT_EQ(fm.emoji, QStringLiteral("'x\"")) << "mismatched quotes stay";
    EXPECT_EQ(fm.category, QStringLiteral("\"")) << "one quote mark alone stays";
    EXPECT_EQ(fm.description, QStringLiteral("Plan # later")) << "no comments after a value";
    EXPECT_EQ(fm.headerStyle, QStringLiteral("academic"));
    EXPECT_EQ(fm.authorLine, QStringLiteral("Ann, Bob"));
    EXPECT_EQ(fm.abstractText, QStringLiteral("Short"));
    EXPECT_EQ(fm.difficulty, QStringLiteral("hard"));
    EXPECT_EQ(fm.id, QStringLiteral("t-1"));
    EXPECT_EQ(fm.locale, QStringLiteral("en"));

    // A plain value on a list key is not turned into a one-item list; with no hyphen items after
    // it the list stays empty.
    EXPECT_TRUE(parseFrontMatter(lines({"---", "tags: work", "---"})).tags.isEmpty());
    EXPECT_TRUE(parseFrontMatter(lines({"---", "tags: []", "---"})).tags.isEmpty());
    // An unset optional never equals a QString, so this passes only if the key was seen and stored
    // as an empty string.
    EXPECT_EQ(parseFrontMatter(lines({"---", "title:", "---"})).title, QString()) << "empty, not none";
    // Commas are not protected by quotes.
    EXPECT_EQ(parseFrontMatter(lines({"---", "tags: [\"a, b\"]", "---"})).tags, (QStringList{"\"a", "b\""}));
}

// Old names are mapped to current kinds: diary becomes Journal and idea becomes Note. An unknown
// word also falls back to Note, while an empty value leaves the kind unset. Quotes are removed
// before the lookup, so a quoted task still gives Task.
TEST(TemplateFrontMatter, KindsAreMigrated) {
    struct Case {
        const char *value;
        std::optional<NoteKind> kind;
    } cases[] = {
        {"diary", NoteKind::Journal}, {"journal", NoteKind::Journal}, {"idea", NoteKind::Note},
        {"meeting", NoteKind::Meeting}, {"whatever", NoteKind::Note}, {"", std::nullopt},
        {"\"task\"", NoteKind::Task},
    };
    // The joined std::string is a temporary that lives until the end of the whole expression, so
    // its c_str pointer is still valid while lines copies it.
    for (const Case &c : cases)
        EXPECT_EQ(parseFrontMatter(lines({"---", (std::string("kind: ") + c.value).c_str(), "---"})).kind, c.kind) << c.value;
    EXPECT_EQ(parseFrontMatter(lines({"---", "kind: task", "kind:", "---"})).kind, NoteKind::Task) << "an empty value keeps it";
}

// Cutting is looser than parsing: four hyphens open a block here, though parseFrontMatter rejects
// them. A text without a closed block at its start keeps all its lines, but "\r\n" becomes "\n"
// and a leading byte-order mark is dropped.
TEST(TemplateFrontMatter, CuttingTheBlockOffAndThePreview) {
    struct Case {
        const char *name;
        QString text;
        // The result is trimmed at both ends: in the first row the empty lines and the blanks
        // around body all go.
        QString stripped;
    } cases[] = {
        {"block and body", lines({"---", "title: x", "---", "", "  body  ", ""}), QStringLiteral("body")},
        {"four hyphens open a block here", lines({"----", "title: x", "---", "body"}), QStringLiteral("body")},
        {"never closed", lines({"---", "title: x", "body"}, "\r\n"), lines({"---", "title: x", "body"})},
        {"byte-order mark first", QString(QChar(0xFEFF)) + lines({"---", "title: x", "---", "body"}),
         QStringLiteral("body")},
        {"byte-order mark, Windows line ends", QString(QChar(0xFEFF)) + lines({"---", "tags: [a]", "---", "body"}, "\r\n"),
         QStringLiteral("body")},
        {"byte-order mark without a block", QString(QChar(0xFEFF)) + lines({"# Title", "text"}), lines({"# Title", "text"})},
        {"no block", lines({"# Title", "", "text"}, "\r\n"), lines({"# Title", "", "text"})},
        {"two rule lines, no front matter", lines({"text", "---", "middle", "---", "end"}),
         lines({"text", "---", "middle", "---", "end"})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stripFrontMatter(c.text), c.stripped) << c.name;

    // More lines than a preview holds, so that the cut after six is visible.
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("line %1").arg(i);
    EXPECT_EQ(getPreviewContent(lines({"---", "title: x", "---"}) + QStringLiteral("\n") + ten.join(QLatin1Char('\n'))),
              ten.mid(0, 6).join(QLatin1Char('\n')));
    // A template with nothing after its front matter has an empty preview instead of showing its
    // keys.
    EXPECT_EQ(getPreviewContent(lines({"---", "title: x", "---"})), QString());
    EXPECT_EQ(getPreviewContent(QString()), QString());
    EXPECT_EQ(getPreviewContent(QString(QChar(0xFEFF)) + lines({"---", "title: x", "---", "body"})), QStringLiteral("body"))
        << "a byte-order mark keeps the front matter out of the preview";
}
