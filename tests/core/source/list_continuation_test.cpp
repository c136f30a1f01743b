// Enter after a list item continues the list; other lines and other edits are left alone.
#include "core/source/list_continuation.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// The value after typing a line break at `at` of `before`, the caret after the break.
SourceTextValue typedBreak(const QString &before, int at) {
    return SourceTextValue::withCaret(before.left(at) + QLatin1Char('\n') + before.mid(at), at + 1);
}

TEST(ListContinuation, ContinuesListItemsTypedAtTheirEnd) {
    struct Case {
        const char *before;
        int at; // -1: the end of the text
        const char *expected;
    };
    const Case cases[] = {
        {"  - [x] done", -1, "  - [x] done\n  - [ ] "},
        {"- [ ] open", -1, "- [ ] open\n- [ ] "},
        {"* [X] star", -1, "* [X] star\n- [ ] "},
        {"* item", -1, "* item\n- "},
        {"+ item", -1, "+ item\n- "},
        {"\t- tabbed", -1, "\t- tabbed\n\t- "},
        {"9. nine", -1, "9. nine\n10. "},
        {"- ", -1, "- \n- "},
        // In the middle of a bullet line: the marker goes before the rest of it.
        {"- abcdef", 5, "- abc\n- def"},
        // Only the lines before the caret's line count.
        {"plain\n- item", -1, "plain\n- item\n- "},
    };
    for (const Case &c : cases) {
        const QString before = QString::fromUtf8(c.before);
        const int at = c.at < 0 ? int(before.size()) : c.at;
        const auto next = continueListAfterNewline(typedBreak(before, at), before);
        ASSERT_TRUE(next.has_value()) << c.before;
        EXPECT_EQ(next->text, QString::fromUtf8(c.expected)) << c.before;
        const int caret = at + 1 + int(QString::fromUtf8(c.expected).size() - before.size() - 1);
        EXPECT_EQ(next->base, caret) << c.before;
        EXPECT_TRUE(next->collapsed()) << c.before;
    }
}

TEST(ListContinuation, LeavesOtherLinesAndEditsAlone) {
    const char *notContinued[] = {"> quoted", "# heading", "3) paren", "plain", "-nospace", "", "99999999999999999999. big",
                                  "9223372036854775807. last"};
    for (const char *line : notContinued) {
        const QString before = QString::fromUtf8(line);
        EXPECT_FALSE(continueListAfterNewline(typedBreak(before, int(before.size())), before).has_value()) << line;
    }
    const QString item = QStringLiteral("- item");
    // Enter at the very start of the text.
    EXPECT_FALSE(continueListAfterNewline(typedBreak(item, 0), item).has_value());
    // Two characters typed at once, a selection, or a break that is not the change.
    SourceTextValue two = SourceTextValue::withCaret(item + QStringLiteral("\n\n"), int(item.size()) + 2);
    EXPECT_FALSE(continueListAfterNewline(two, item).has_value());
    SourceTextValue selected = typedBreak(item, int(item.size()));
    selected.base = 0;
    EXPECT_FALSE(continueListAfterNewline(selected, item).has_value());
    const QString other = QStringLiteral("- itex");
    EXPECT_FALSE(continueListAfterNewline(typedBreak(item, int(item.size())), other).has_value());
}

} // namespace
} // namespace zd
