// The labels of display formulas: \notag, \tag and \tag*, and the counter that numbers the
// rest.
#include "core/md_preview/tex_numbering.h"

#include <gtest/gtest.h>

using namespace zd::mdpreview;

// One counter serves all cases, so they must run in this order.
TEST(TexNumbering, EquationLabelsAndTheCounter) {
    TexNumberingController counter;
    struct Case {
        const char *content;
        std::optional<QString> label;
        const char *source;
    };
    // An explicit tag uses up no number, and neither does \notag: between "(1)" and "(2)" lie five
    // formulas that leave the counter at 1. An empty \tag still counts as a tag and gives "()".
    const Case cases[] = {
        {"a = b", QStringLiteral("(1)"), "a = b"},
        {"c = d \\notag", std::nullopt, "c = d"},
        {"e = f \\tag{A}", QStringLiteral("(A)"), "e = f"},
        {"g \\tag*{B}", QStringLiteral("B"), "g"},
        {"h \\tag{}", QStringLiteral("()"), "h"},
        {"i \\notag \\tag{C}", std::nullopt, "i"},
        {"j = k", QStringLiteral("(2)"), "j = k"},
    };
    for (const Case &c : cases) {
        const TexBlockLabel label = texBlockLabel(QString::fromUtf8(c.content), counter);
        EXPECT_EQ(label.label, c.label) << c.content;
        EXPECT_EQ(label.source.trimmed(), QString::fromUtf8(c.source).trimmed()) << c.content;
    }
    EXPECT_EQ(counter.current(), 2);
    // Numbering starts over at 1, not 0, after a reset.
    counter.reset();
    EXPECT_EQ(counter.next(), 1);
}
