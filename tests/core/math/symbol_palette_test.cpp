/*
 * Checks the logic behind the symbol palette without any widgets: which entries the grid shows,
 * what their tooltips say, which symbols count as recent, how tall the panel may be and what
 * source a structure preview is drawn from. The entries come from the one symbol table in
 * LatexSymbolDatabase and are passed around as pointers. Recent symbols and panel height live in
 * static state in MathSymbolMemory, so the tests that change them reset it before and after.
 */
#include "core/math/latex_placeholder.h"
#include "core/math/symbol_palette.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zd;

namespace {

// An empty list gives false, so a row expecting no Unicode entries also needs its mustHold id to
// prove that something was found.
bool anyUnicode(const std::vector<const SymbolEntry *> &entries) {
    return std::any_of(entries.begin(), entries.end(), [](const SymbolEntry *e) { return e->isUnicode(); });
}

bool holdsId(const std::vector<const SymbolEntry *> &entries, const char *id) {
    return std::any_of(entries.begin(), entries.end(), [id](const SymbolEntry *e) { return e->id == QLatin1String(id); });
}

} // namespace

// A query wins over the category, and the category over the default set. Each row names one entry
// that must appear and one that must not, which tells the three sources apart without fixing whole
// lists.
TEST(SymbolPalette, GridEntriesFollowQueryThenCategoryThenTheDialogCategories) {
    struct Case {
        const char *query;
        std::optional<QString> category;
        int expectUnicode; // 1 yes, 0 no, -1 either
        const char *mustHold;
        const char *mustNotHold;
    };
    const Case cases[] = {
        {"", std::nullopt, 0, "alpha", "u_heart"},
        {"heart", std::nullopt, 1, "u_heart", "alpha"},
        // The search ignores the chosen category.
        {"heart", QStringLiteral("greek"), 1, "u_heart", "alpha"},
        {"", QStringLiteral("greek"), 0, "alpha", "frac"},
        // Matches on the code, case-insensitively.
        {"\\ALPHA", std::nullopt, 0, "alpha", "frac"},
        // And on keywords.
        {"fraction", std::nullopt, -1, "frac", "alpha"},
    };
    for (const Case &c : cases) {
        const auto entries = mathDialogGridEntries(QString::fromUtf8(c.query), c.category);
        SCOPED_TRACE(c.query);
        // A row with -1 leaves this open, because a keyword may match both kinds of entry.
        if (c.expectUnicode >= 0) {
            EXPECT_EQ(anyUnicode(entries), c.expectUnicode == 1);
        }
        EXPECT_TRUE(holdsId(entries, c.mustHold));
        EXPECT_FALSE(holdsId(entries, c.mustNotHold));
        // The category binds only when there is no query; with one, matches may come from other
        // categories.
        if (c.category && !*c.query) {
            for (const SymbolEntry *e : entries) {
                EXPECT_EQ(e->category, *c.category);
            }
        }
    }
    // A search without matches stays empty and does not fall back to the default entries.
    EXPECT_TRUE(mathDialogGridEntries(QStringLiteral("zzqqxx"), std::nullopt).empty());
    // Without a search or category, every entry of the 13 dialog categories in table order.
    std::size_t expected = 0;
    // Counting from the table lets symbols be added without touching this test, while the number
    // of categories is fixed below.
    for (const SymbolEntry &e : LatexSymbolDatabase::symbols()) {
        expected += mathDialogCategoryIds().contains(e.category) ? 1 : 0;
    }
    EXPECT_EQ(mathDialogGridEntries(QString(), std::nullopt).size(), expected);
    EXPECT_EQ(mathDialogCategoryIds().size(), 13);
}

TEST(SymbolPalette, TooltipsByKindOfEntry) {
    const SymbolEntry *frac = LatexSymbolDatabase::byId(QStringLiteral("frac"));
    const SymbolEntry *heart = LatexSymbolDatabase::byId(QStringLiteral("u_heart"));
    const SymbolEntry *alpha = LatexSymbolDatabase::byId(QStringLiteral("alpha"));
    // The rows below dereference these pointers, so a missing id has to end the test here.
    ASSERT_TRUE(frac && heart && alpha);
    struct Case {
        const SymbolEntry *entry;
        QString grid;
        QString recent;
    };
    // Alpha reads the same in both places. For the heart, the grid puts the name before the
    // symbol, while the recent list shows the symbol and then its code.
    const Case cases[] = {
        {alpha, alpha->display + QStringLiteral("  \\alpha"), alpha->display + QStringLiteral("  \\alpha")},
        {heart, QStringLiteral("heart  ") + heart->display, heart->display + QStringLiteral("  ") + heart->latex},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mathGridChipTooltip(*c.entry), c.grid);
        EXPECT_EQ(mathRecentChipTooltip(*c.entry), c.recent);
    }
    // A template entry shows its code on a second line in both places.
    for (const SymbolEntry &e : LatexSymbolDatabase::symbols()) {
        if (e.isTemplate) {
            EXPECT_EQ(mathGridChipTooltip(e), e.display + QLatin1Char('\n') + e.latex);
            EXPECT_EQ(mathRecentChipTooltip(e), e.display + QLatin1Char('\n') + e.latex);
            // One template is enough, as the expected text is built from the entry's own fields.
            break;
        }
    }
}

TEST(SymbolPalette, RecentKeepsTwelveNewestWithoutDuplicates) {
    MathSymbolMemory::resetForTesting();
    // Thirteen ids are one more than the list holds, so remembering them all pushes out exactly
    // the first.
    std::vector<QString> ids;
    for (const SymbolEntry &e : LatexSymbolDatabase::symbols()) {
        if (ids.size() == 13) {
            break;
        }
        ids.push_back(e.id);
    }
    for (const QString &id : ids) {
        MathSymbolMemory::rememberRecent(id);
    }
    ASSERT_EQ(MathSymbolMemory::recentSymbolIds().size(), 12);
    EXPECT_EQ(MathSymbolMemory::recentSymbolIds().first(), ids[12]);
    EXPECT_FALSE(MathSymbolMemory::recentSymbolIds().contains(ids[0])) << "the oldest fell out";
    // Remembering a symbol already in the list moves it to the front: the size stays 12 and
    // nothing else drops out.
    MathSymbolMemory::rememberRecent(ids[5]);
    EXPECT_EQ(MathSymbolMemory::recentSymbolIds().size(), 12);
    EXPECT_EQ(MathSymbolMemory::recentSymbolIds().first(), ids[5]);
    EXPECT_EQ(MathSymbolMemory::recentSymbolIds().count(ids[5]), 1);
    // An id that names no entry is kept in the list but skipped as an entry.
    MathSymbolMemory::rememberRecent(QStringLiteral("no_such_symbol"));
    // The unknown id takes one of the twelve places and pushes out the oldest, leaving eleven that
    // name an entry. The front entry is then ids[5], although the unknown id is newer.
    EXPECT_EQ(MathSymbolMemory::recentEntries().size(), 11u);
    EXPECT_EQ(MathSymbolMemory::recentEntries().front()->id, ids[5]);
    MathSymbolMemory::resetForTesting();
}

// Heights are clamped to 64 through 320, both ends included: 10 and -40 become 64, and 5000
// becomes 320. A reset brings back the default of 100.
TEST(SymbolPalette, PanelHeightStaysWithinItsLimits) {
    MathSymbolMemory::resetForTesting();
    EXPECT_EQ(MathSymbolMemory::symbolPanelHeight(), 100);
    const std::pair<int, int> cases[] = {{10, 64}, {64, 64}, {200, 200}, {320, 320}, {5000, 320}, {-40, 64}};
    for (const auto &[asked, kept] : cases) {
        MathSymbolMemory::setSymbolPanelHeight(asked);
        EXPECT_EQ(MathSymbolMemory::symbolPanelHeight(), kept) << asked;
    }
    MathSymbolMemory::resetForTesting();
}

// A \vdots tail marks a preview that was cut, whether in rows or in columns. The 5 by 2 matrix
// keeps three rows and gets the tail; the 1 by 4 array has its only row but loses a column, so it
// gets one too. Cases always have two columns, yet asking for 9 still adds the tail.
TEST(SymbolPalette, StructureMiniatureShowsAtMostThreeRowsAndColumns) {
    struct Case {
        LatexStructureKind kind;
        int rows, cols;
        // Only the matrix kind uses this name; the other rows pass pmatrix to show that it does
        // not leak into their source.
        const char *environment;
        const char *expected;
    };
    const Case cases[] = {
        {LatexStructureKind::matrix, 5, 2, "pmatrix",
         "\\begin{pmatrix} \\cdot & \\cdot \\\\ \\cdot & \\cdot \\\\ \\cdot & \\cdot \\\\ \\vdots \\end{pmatrix}"},
        {LatexStructureKind::matrix, 2, 2, "bmatrix", "\\begin{bmatrix} \\cdot & \\cdot \\\\ \\cdot & \\cdot \\end{bmatrix}"},
        {LatexStructureKind::cases, 2, 9, "pmatrix", "\\begin{cases} \\cdot, & \\cdot \\\\ \\cdot, & \\cdot \\\\ \\vdots \\end{cases}"},
        {LatexStructureKind::aligned, 3, 1, "pmatrix",
         "\\begin{aligned} \\cdot &= \\cdot \\\\ &= \\cdot \\\\ &= \\cdot \\end{aligned}"},
        {LatexStructureKind::array, 1, 4, "pmatrix",
         "\\begin{array}{ccc} \\cdot & \\cdot & \\cdot \\\\ \\vdots \\end{array}"},
        // Out-of-range sizes are clamped first: 0 rows is one, 40 is twelve (so the tail shows).
        {LatexStructureKind::array, 0, 1, "pmatrix", "\\begin{array}{c} \\cdot \\end{array}"},
    };
    for (const Case &c : cases) {
        // The whole string is compared, so spacing between the parts matters as well.
        EXPECT_EQ(structurePreviewSource(c.kind, c.rows, c.cols, QString::fromUtf8(c.environment)),
                  QString::fromUtf8(c.expected));
    }
}
