/*
 * Pins the text helpers behind LaTeX editing: finding and counting slots, building matrix-like
 * environments, and completing commands. The slot character ties them together, since the built
 * structures and the completion templates contain it and the search functions step through it. The
 * expected strings are exact, down to blanks, line feeds and row breaks. The helpers are called as
 * plain functions or static members, so the tests share only constants and small conversion
 * functions and need no order.
 */
#include "core/math/latex_autocomplete.h"
#include "core/math/latex_placeholder.h"
#include "core/math/latex_structures.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include <optional>

using namespace zd;

namespace {

const QString kSlot(kLatexPlaceholder);

// Takes char16_t literals so that the slot can be typed directly in the expected text. The text
// must end in a null unit, because fromUtf16 gets no length.
QString withSlots(const char16_t *text) { return QString::fromUtf16(text); }

// Reduces entries to their commands in the order given, so one list comparison checks both
// selection and order.
QStringList commandsOf(const QList<AutocompleteEntry> &entries) {
    QStringList out;
    for (const AutocompleteEntry &entry : entries) {
        out << entry.command;
    }
    return out;
}

// Both directions are searched from the same offset; nullopt means the text has no slot at all,
// not that the search ran off an end.
struct SlotSearchCase {
    QString text;
    int from;
    std::optional<int> next;
    std::optional<int> prev;
};

TEST(LatexPlaceholder, NextAndPreviousSlotWrapAndClamp) {
    const QString twoSlots = withSlots(u"a⬚b⬚"); // slots at 1 and 3
    // The next search includes the offset itself, the previous one does not: from 3, next is 3 but
    // previous is 1. Past either end the search wraps, so from 4 next is 1, and from 0 previous is
    // 3. Offsets outside the text act like the nearest end: -5 behaves as 0, and 99 as 4.
    const SlotSearchCase cases[] = {
        {twoSlots, 2, 3, 1},
        {twoSlots, 4, 1, 3},
        {twoSlots, 0, 1, 3},
        {twoSlots, 99, 1, 3},
        {twoSlots, 3, 3, 1},
        {twoSlots, 1, 1, 3},
        {twoSlots, -5, 1, 3},
        {QStringLiteral("x^2"), 1, std::nullopt, std::nullopt},
        {QString(), 0, std::nullopt, std::nullopt},
    };
    for (const SlotSearchCase &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " from " + std::to_string(c.from));
        EXPECT_EQ(nextLatexPlaceholder(c.text, c.from), c.next);
        EXPECT_EQ(prevLatexPlaceholder(c.text, c.from), c.prev);
    }
}

TEST(LatexPlaceholder, RepeatedSearchesVisitEverySlotInTurn) {
    const QString text = withSlots(u"\\frac{⬚}{⬚}+⬚"); // slots at 6, 9, 12
    int at = 0;
    QList<int> forward;
    for (int i = 0; i < 4; ++i) {
        at = *nextLatexPlaceholder(text, at);
        forward << at;
        // Needed because the next search includes its offset; without the step it would return 6
        // again and again. The backward loop needs no such step, as it looks strictly before the
        // offset.
        at += 1; // the selection's end
    }
    EXPECT_EQ(forward, (QList<int>{6, 9, 12, 6}));
    QList<int> backward;
    at = static_cast<int>(text.size());
    for (int i = 0; i < 4; ++i) {
        at = *prevLatexPlaceholder(text, at);
        backward << at; // the selection's start
    }
    EXPECT_EQ(backward, (QList<int>{12, 9, 6, 12}));
}

TEST(LatexPlaceholder, CountsAndPresence) {
    EXPECT_EQ(countLatexPlaceholders(kSlot + kSlot), 2);
    EXPECT_EQ(countLatexPlaceholders(QString()), 0);
    EXPECT_EQ(countLatexPlaceholders(withSlots(u"\\sum_{⬚}^{⬚} x")), 2);
    EXPECT_TRUE(hasLatexPlaceholder(withSlots(u"x⬚")));
    EXPECT_FALSE(hasLatexPlaceholder(QStringLiteral("x_{2}")));
    EXPECT_EQ(kSlot.size(), 1); // one UTF-16 unit, so offsets and slots line up
}

struct StructureCase {
    LatexStructureKind kind;
    int rows;
    int columns;
    QString environment;
    QString expected;
};

TEST(LatexStructures, BuildsEachKindWithSlotsInEveryCell) {
    // "cases" ignores both the column count 5 and the environment, and always has two columns.
    // "aligned" puts two slots in its first row and one in each later row. The names "matrix" and
    // "Pmatrix" fall back to pmatrix. "array" repeats the letter c once per column.
    const StructureCase cases[] = {
        {LatexStructureKind::matrix, 2, 3, QStringLiteral("bmatrix"),
         withSlots(u"\\begin{bmatrix}\n⬚ & ⬚ & ⬚ \\\\\n⬚ & ⬚ & ⬚\n\\end{bmatrix}")},
        {LatexStructureKind::cases, 2, 5, QStringLiteral("vmatrix"),
         withSlots(u"\\begin{cases}\n⬚, & ⬚ \\\\\n⬚, & ⬚\n\\end{cases}")},
        {LatexStructureKind::aligned, 3, 1, QString(),
         withSlots(u"\\begin{aligned}\n⬚ &= ⬚ \\\\\n    &= ⬚ \\\\\n    &= ⬚\n\\end{aligned}")},
        {LatexStructureKind::array, 1, 3, QString(), withSlots(u"\\begin{array}{ccc}\n⬚ & ⬚ & ⬚\n\\end{array}")},
        {LatexStructureKind::matrix, 1, 1, QStringLiteral("Bmatrix"), withSlots(u"\\begin{Bmatrix}\n⬚\n\\end{Bmatrix}")},
        {LatexStructureKind::matrix, 1, 2, QStringLiteral("matrix"), withSlots(u"\\begin{pmatrix}\n⬚ & ⬚\n\\end{pmatrix}")},
        {LatexStructureKind::matrix, 1, 2, QStringLiteral("Pmatrix"), withSlots(u"\\begin{pmatrix}\n⬚ & ⬚\n\\end{pmatrix}")},
    };
    for (const StructureCase &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(buildLatexStructure(c.kind, c.rows, c.columns, c.environment), c.expected);
    }
}

TEST(LatexStructures, ClampsRowsAndColumnsIntoOneToTwelve) {
    // 0 rows become 1 and 20 columns become 12, so the text has three lines: begin, one row with
    // 12 slots, and end.
    const QString tiny = buildLatexStructure(LatexStructureKind::matrix, 0, 20, QStringLiteral("vmatrix"));
    const QStringList lines = tiny.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("\\begin{vmatrix}"));
    EXPECT_EQ(countLatexPlaceholders(lines[1]), 12);
    const QString huge = buildLatexStructure(LatexStructureKind::array, 50, -3, QString());
    EXPECT_TRUE(huge.startsWith(QStringLiteral("\\begin{array}{c}\n")));
    EXPECT_EQ(countLatexPlaceholders(huge), 12);
    // 50 rows become 12 and -3 columns become 1. Row breaks stand only between rows, which makes
    // 11 of them for 12 rows.
    EXPECT_EQ(huge.count(QStringLiteral("\\\\")), 11);
}

TEST(LatexAutocomplete, TableHoldsEachCommandOnceWithTemplatesWhereTheyDiffer) {
    const QList<AutocompleteEntry> &table = LatexAutocompleteService::entries();
    ASSERT_EQ(table.size(), 177);
    QSet<QString> seen;
    int templated = 0;
    for (const AutocompleteEntry &entry : table) {
        EXPECT_TRUE(entry.command.startsWith(QLatin1Char('\\'))) << entry.command.toStdString();
        EXPECT_FALSE(seen.contains(entry.command)) << entry.command.toStdString();
        seen.insert(entry.command);
        EXPECT_FALSE(entry.description.isEmpty());
        if (entry.insertText != entry.command) {
            ++templated;
            // A template must begin with its own command, so inserting it continues what the user
            // has typed.
            EXPECT_TRUE(entry.insertText.startsWith(entry.command)) << entry.insertText.toStdString();
        }
    }
    // The other 132 of the 177 entries insert just their command.
    EXPECT_EQ(templated, 45);
    EXPECT_EQ(table.first().insertText, withSlots(u"\\frac{⬚}{⬚}"));
    EXPECT_EQ(table.last().command, QStringLiteral("\\cancel"));
}

struct SuggestCase {
    QString prefix;
    QStringList commands;
};

TEST(LatexAutocomplete, SuggestMatchesPrefixIgnoringCaseInTableOrder) {
    // The prefix is given without its backslash, so "\frac" finds nothing while "fr" finds \frac.
    // An empty prefix gives no suggestions rather than the whole table. Case is ignored both ways,
    // and results keep the table order, which is why \delta precedes \Delta even for "DELTA".
    const SuggestCase cases[] = {
        {QString(), {}},
        {QStringLiteral("a"),
         {"\\alpha", "\\approx", "\\arcsin", "\\arccos", "\\arctan", "\\aleph", "\\angle"}},
        {QStringLiteral("x"), {"\\xi", "\\Xi", "\\xrightarrow", "\\xleftarrow"}},
        {QStringLiteral("delta"), {"\\delta", "\\Delta"}},
        {QStringLiteral("DELTA"), {"\\delta", "\\Delta"}},
        {QStringLiteral("le"),
         {"\\le", "\\leq", "\\leftarrow", "\\leftrightarrow", "\\Leftarrow", "\\Leftrightarrow", "\\left"}},
        {QStringLiteral("fr"), {"\\frac"}},
        {QStringLiteral("\\frac"), {}},
        {QStringLiteral("zzz"), {}},
    };
    for (const SuggestCase &c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        EXPECT_EQ(commandsOf(LatexAutocompleteService::suggest(c.prefix)), c.commands);
    }
    EXPECT_EQ(LatexAutocompleteService::suggest(QStringLiteral("l")).size(), 22);
    const QList<AutocompleteEntry> s = LatexAutocompleteService::suggest(QStringLiteral("s"));
    ASSERT_EQ(s.size(), 16);
    EXPECT_EQ(commandsOf(s.mid(0, 4)), (QStringList{"\\sqrt", "\\sigma", "\\Sigma", "\\sum"}));
}

} // namespace
