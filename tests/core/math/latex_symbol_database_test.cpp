// The built-in symbol table: its categories in order with their sizes, the lookups by
// category and id, the inserted texts of entries that do not simply insert "\" and their id,
// the keywords, and the category labels in each interface language.
#include "core/math/latex_symbol_database.h"

#include "l10n/localization_scope.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSet>

#include <memory>
#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the global
// namespace beside QString, outside the unnamed one. Without it a failed comparison would print
// the string as a container of single characters instead of readable quoted text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace zd;

namespace {

// One UTF-16 unit, U+2B1A, which marks a place to fill in. The expected texts are joined around it
// so that a slot stays visible as a separate piece in the source.
const QString kSymbolSlot = QString(QChar(0x2B1A));

// Fixture for tests that switch the interface language. S holds static state shared by the whole
// test process, so the fixture must undo what it loads or later tests would read its language.
class SymbolLabelTest : public ::testing::Test {
protected:
    // GoogleTest calls TearDown before it destroys the fixture, so S is reset while the root
    // object passed to S::init still exists.
    void TearDown() override { S::resetForTesting(); }
    // Loads the translations of a language as a window would.
    void useLanguage(const char *code) {
        // Assigning the new root deletes the previous one, which lets a test call this helper once
        // per table row.
        m_root = std::make_unique<QObject>();
        // No member keeps this pointer. The scope is handed the root in its constructor, the usual
        // QObject pattern in which a parent deletes its children.
        auto *scope = new LocalizationScope(m_root.get());
        scope->load(QLocale(QString::fromLatin1(code)));
        S::init(m_root.get());
        // Only the first two letters are compared, so a locale name with a territory, such as
        // de_DE for "de", passes too. A failed ASSERT here returns from this helper only; the
        // calling test runs on.
        ASSERT_EQ(S::current().localeName.left(2), QLatin1String(code));
    }

private:
    std::unique_ptr<QObject> m_root;
};

} // namespace

// Pins the table's public shape. Adding, removing or moving a symbol at the edge of a category
// means changing its row here and, if the count changes, both totals at the end.
TEST(LatexSymbolDatabase, CategoriesComeInTableOrderWithTheirSizes) {
    struct Case {
        const char *id;
        int count;
        const char *first;
        const char *last;
    };
    // The row order is part of the check, since row i is compared with categories()[i]. Each row
    // holds the id, the number of entries, and the ids of the first and last entry.
    const Case cases[] = {
        {"basic", 18, "frac", "mathrm"},
        {"greek", 33, "alpha", "Omega"},
        {"operators", 14, "sum", "bigwedge"},
        {"relations", 16, "le", "mid"},
        {"set_theory", 16, "in_set", "mathbb_C"},
        {"logic", 14, "land", "models"},
        {"arrows", 15, "to", "rightharpoonup"},
        {"calculus", 13, "lim", "inf_op"},
        {"linear_algebra", 12, "pmat", "ddots"},
        {"accents", 10, "hat", "underbrace"},
        {"delimiters", 8, "paren", "norm"},
        {"misc", 17, "star", "otimes"},
        {"unicode_currency", 11, "u_dollar", "u_hryvnia"},
        {"unicode_arrows", 16, "u_larrow", "u_heavy_rarrow"},
        {"unicode_math", 24, "u_pm", "u_permyriad"},
        {"unicode_punctuation", 16, "u_emdash", "u_ldquo"},
        {"unicode_numbers", 36, "u_sup0", "u_frac78"},
        {"unicode_shapes", 19, "u_black_square", "u_diamond_card"},
        {"unicode_marks", 12, "u_check", "u_ballot_x"},
        {"unicode_legal", 6, "u_copyright", "u_numero"},
        {"unicode_technical", 10, "u_cmd", "u_keyboard"},
        {"unicode_emoji", 45, "u_smile", "u_target"},
        {"templates", 16, "tpl_superscript", "tpl_pythagorean"},
    };
    const std::vector<SymbolCategory> categories = LatexSymbolDatabase::categories();
    // Must be an ASSERT: the loop below indexes categories by the row number and would read past
    // its end if there were fewer categories than rows.
    ASSERT_EQ(categories.size(), std::size(cases));
    int total = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(categories[i].id(), QLatin1String(c.id));
        const std::vector<SymbolEntry> entries = LatexSymbolDatabase::getByCategory(QLatin1String(c.id));
        // Stops the test before front() and back() are called on a list that might be empty. The
        // smallest expected count is 6, so passing here proves there is an entry to read.
        ASSERT_EQ(int(entries.size()), c.count);
        EXPECT_EQ(entries.front().id, QLatin1String(c.first));
        EXPECT_EQ(entries.back().id, QLatin1String(c.last));
        total += c.count;
    }
    EXPECT_EQ(total, 397);
    // Equal totals show that no symbol sits in a category outside the list: such an entry would be
    // counted by symbols() but by none of the 23 lookups.
    EXPECT_EQ(LatexSymbolDatabase::symbols().size(), 397u);
}

TEST(LatexSymbolDatabase, EntriesOfACategoryStandTogetherAndIdsAreUnique) {
    QSet<QString> ids;
    // Takes a category name only when it differs from that of the entry before. Entries in the
    // order basic, greek, basic would give three runs, so a category split over two places shows
    // up as a repeated name.
    QStringList categoryRuns;
    for (const SymbolEntry &entry : LatexSymbolDatabase::symbols()) {
        EXPECT_FALSE(ids.contains(entry.id)) << entry.id.toStdString();
        ids.insert(entry.id);
        if (categoryRuns.isEmpty() || categoryRuns.last() != entry.category) {
            categoryRuns << entry.category;
        }
        // Compares addresses, not contents: byId must return a pointer into the same storage that
        // symbols() exposes. The loop variable has to stay a reference, since a copy would have
        // another address.
        EXPECT_EQ(LatexSymbolDatabase::byId(entry.id), &entry);
    }
    QStringList order;
    for (const SymbolCategory &category : LatexSymbolDatabase::categories()) {
        order << category.id();
    }
    // One comparison covers two rules: each category is a single unbroken run, and the runs follow
    // the order of categories().
    EXPECT_EQ(categoryRuns, order);
    // An unknown id gives a null pointer, so callers have to test the result before they use it.
    EXPECT_EQ(LatexSymbolDatabase::byId(QStringLiteral("nothing")), nullptr);
}

TEST(LatexSymbolDatabase, LookupByCategoryIsExact) {
    // Other letter case, a trailing space, the mere beginning of an id ("unicode", "template") and
    // the empty string all give an empty list. The lookup neither trims nor matches prefixes.
    for (const char *id : {"", "Basic", "BASIC", "basic ", "unicode", "template"}) {
        EXPECT_TRUE(LatexSymbolDatabase::getByCategory(QString::fromLatin1(id)).empty()) << id;
    }
    for (const SymbolEntry &entry : LatexSymbolDatabase::getByCategory(QStringLiteral("templates"))) {
        EXPECT_TRUE(entry.isTemplate) << entry.id.toStdString();
    }
    int templates = 0;
    for (const SymbolEntry &entry : LatexSymbolDatabase::symbols()) {
        templates += entry.isTemplate ? 1 : 0;
        // Checks both directions: a template outside "templates" fails, and so does a plain symbol
        // inside it. The loop above sees only the second.
        EXPECT_EQ(entry.isTemplate, entry.category == u"templates") << entry.id.toStdString();
    }
    EXPECT_EQ(templates, 16);
}

TEST(LatexSymbolDatabase, InsertedTextFollowsTheCategoryRules) {
    for (const SymbolEntry &entry : LatexSymbolDatabase::symbols()) {
        SCOPED_TRACE(entry.id.toStdString());
        EXPECT_FALSE(entry.display.isEmpty());
        // insert() must return a reference to the latex member itself. Comparing addresses catches
        // a reference to some other string with equal text.
        EXPECT_EQ(&entry.insert(), &entry.latex);
        if (entry.isUnicode()) {
            // Unicode entries insert plain text rather than a command, so what is shown and what
            // is inserted have to be identical.
            EXPECT_EQ(entry.latex, entry.display); // the character itself
        } else {
            EXPECT_FALSE(entry.latex.isEmpty());
        }
    }
    struct Case {
        const char *id;
        QString display;
        QString latex;
    };
    // "alpha" is the plain case of a backslash plus the id; most other rows depart from it.
    // "epsilon" inserts \varepsilon, "in_set" drops its suffix, "intdef" carries four slots, and
    // "mxn" holds a marker constant in place of LaTeX. The two emoji rows include the variation
    // selector U+FE0F, which is part of the string and counts in the comparison.
    const Case cases[] = {
        {"alpha", QString::fromUtf16(u"\u03B1"), QStringLiteral("\\alpha")},
        {"epsilon", QString::fromUtf16(u"\u03B5"), QStringLiteral("\\varepsilon")},
        {"phi", QString::fromUtf16(u"\u03C6"), QStringLiteral("\\varphi")},
        {"in_set", QString::fromUtf16(u"\u2208"), QStringLiteral("\\in")},
        {"mathbb_R", QString::fromUtf16(u"\u211D"), QStringLiteral("\\mathbb{R}")},
        {"sup", QStringLiteral("a^") + kSymbolSlot, QStringLiteral("a^{") + kSymbolSlot + u'}'},
        {"nsqrt", QString::fromUtf16(u"\u207F\u221A"), QStringLiteral("\\sqrt[n]{") + kSymbolSlot + u'}'},
        {"overline", QString::fromUtf16(u"x\u0304"), QStringLiteral("\\overline{") + kSymbolSlot + u'}'},
        {"underline", QString::fromUtf16(u"x\u0332"), QStringLiteral("\\underline{") + kSymbolSlot + u'}'},
        {"vec2", QString::fromUtf16(u"\u20D7"),
         QStringLiteral("\\begin{bmatrix} ") + kSymbolSlot + QStringLiteral(" \\\\ ") + kSymbolSlot + QStringLiteral(" \\end{bmatrix}")},
        {"mxn", QString::fromUtf16(u"m\u00D7n"), QString::fromLatin1(LatexSymbolDatabase::kMatrixGeneratorMarker)},
        {"intdef", QString::fromUtf16(u"\u222B\u2090\u1D47"),
         QStringLiteral("\\int_{") + kSymbolSlot + QStringLiteral("}^{") + kSymbolSlot + QStringLiteral("} {") + kSymbolSlot +
             QStringLiteral("}\\, d{") + kSymbolSlot + u'}'},
        {"dx", QStringLiteral("dx"), QStringLiteral("\\, dx")},
        {"norm", QString::fromUtf16(u"\u2016") + kSymbolSlot + QString::fromUtf16(u"\u2016"),
         QStringLiteral("\\left\\| ") + kSymbolSlot + QStringLiteral(" \\right\\|")},
        {"angle_sym", QString::fromUtf16(u"\u2220"), QStringLiteral("\\angle")},
        {"u_heart_emoji", QString::fromUtf16(u"\u2764\uFE0F"), QString::fromUtf16(u"\u2764\uFE0F")},
        {"u_eye", QString::fromUtf16(u"\U0001F441\uFE0F"), QString::fromUtf16(u"\U0001F441\uFE0F")},
        {"u_degc", QString::fromUtf16(u"\u00B0C"), QString::fromUtf16(u"\u00B0C")},
        {"tpl_bayes", QStringLiteral("Bayes"), QStringLiteral("P(A|B) = \\frac{P(B|A) \\cdot P(A)}{P(B)}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const SymbolEntry *entry = LatexSymbolDatabase::byId(QLatin1String(c.id));
        // Guards the dereferences below; a missing id ends the test at this row, and the trace
        // names it.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->display, c.display);
        EXPECT_EQ(entry->latex, c.latex);
    }
}

TEST(LatexSymbolDatabase, MultiLineTemplatesJoinTheirLinesWithLineFeeds) {
    struct Case {
        const char *id;
        int lines;
        int slotCount;
    };
    // "tpl_gauss" is the contrast: a single line without slots, so its formula is inserted
    // ready-made.
    for (const Case &c : {Case{"tpl_cases", 4, 4}, Case{"tpl_align", 4, 3}, Case{"tpl_gauss", 1, 0}}) {
        const SymbolEntry *entry = LatexSymbolDatabase::byId(QLatin1String(c.id));
        ASSERT_NE(entry, nullptr) << c.id;
        // split() yields one piece more than there are line feeds, so four lines mean three feeds.
        // A trailing feed would add an empty last piece, which the endsWith check below rules out
        // separately.
        EXPECT_EQ(entry->latex.split(u'\n').size(), c.lines) << c.id;
        EXPECT_EQ(entry->latex.count(kSymbolSlot), c.slotCount) << c.id;
        EXPECT_FALSE(entry->latex.endsWith(u'\n')) << c.id;
    }
    // Index 1 is the first line after the opening one. The four backslashes in the literal are two
    // in the text, the LaTeX row break.
    EXPECT_EQ(LatexSymbolDatabase::byId(QStringLiteral("tpl_cases"))->latex.split(u'\n').at(1),
              QString(u'{') + kSymbolSlot + QStringLiteral("}, & {") + kSymbolSlot + QStringLiteral("} \\\\"));
    // Index 2 is the third of four lines: a continuation row with four leading spaces, one slot
    // after the alignment mark and no row break, as it is the last row.
    EXPECT_EQ(LatexSymbolDatabase::byId(QStringLiteral("tpl_align"))->latex.split(u'\n').at(2),
              QStringLiteral("    &= {") + kSymbolSlot + u'}');
}

TEST(LatexSymbolDatabase, KeywordsNameEveryEntry) {
    for (const SymbolEntry &entry : LatexSymbolDatabase::symbols()) {
        SCOPED_TRACE(entry.id.toStdString());
        // Each entry needs at least one keyword and may have at most six; "u_yen" below uses all
        // six.
        EXPECT_GE(entry.keywords.size(), 1);
        EXPECT_LE(entry.keywords.size(), 6);
        for (const QString &keyword : entry.keywords) {
            EXPECT_FALSE(keyword.trimmed().isEmpty());
            // Blanks inside a keyword are fine, as in "bell curve", but not at either end.
            EXPECT_EQ(keyword, keyword.trimmed());
        }
        if (entry.category == u"greek") {
            // Greek letters have their id as sole keyword, with its letter case kept, so "Omega"
            // stays distinct from a lower-case id.
            EXPECT_EQ(entry.keywords, QStringList{entry.id});
        }
    }
    struct Case {
        const char *id;
        QStringList keywords;
    };
    // The lists are compared element by element, so the order of the words matters. "superscript
    // subscript" is one keyword with a blank in it, not two.
    const Case cases[] = {
        {"frac", {"fraction", "divide"}},
        {"supsub", {"superscript subscript"}},
        {"mathrm", {"roman", "upright"}},
        {"sum", {"sum", "summation"}},
        {"in_set", {"in", "element", "member"}},
        {"mathbb_R", {"real", "reals"}},
        {"mxn", {"matrix generator", "custom"}},
        {"u_yen", {"yen", "yuan", "jpy", "cny", "money", "currency"}},
        {"u_dollar", {"dollar", "usd", "money", "currency"}},
        {"u_frac14", {"one quarter", "one fourth", "fraction"}},
        {"u_sup2", {"superscript 2", "two", "squared"}},
        {"u_cmd", {"command", "cmd", "mac", "apple"}},
        {"u_thumbup", {"thumb up", "like", "ok", "good"}},
        {"u_sparkles", {"sparkles", "new", "clean", "magic"}},
        {"tpl_gauss", {"gaussian", "normal distribution", "bell curve"}},
        {"Bmat", {"Bmatrix", "brace matrix"}},
    };
    for (const Case &c : cases) {
        const SymbolEntry *entry = LatexSymbolDatabase::byId(QLatin1String(c.id));
        ASSERT_NE(entry, nullptr) << c.id;
        EXPECT_EQ(entry->keywords, c.keywords) << c.id;
    }
    // Twins in other categories share their words.
    const auto shares = [](const char *a, const char *b, const char *keyword) {
        // contains() on a string list matches a whole element, so "square" would not be found
        // through "square root". Both ids must exist, because the pointers are used without a
        // test.
        return LatexSymbolDatabase::byId(QLatin1String(a))->keywords.contains(QLatin1String(keyword)) &&
               LatexSymbolDatabase::byId(QLatin1String(b))->keywords.contains(QLatin1String(keyword));
    };
    EXPECT_TRUE(shares("sqrt", "u_sqrt", "square root"));
    EXPECT_TRUE(shares("sqrt", "u_sqrt", "radical"));
    EXPECT_TRUE(shares("pderiv", "tpl_pderiv", "partial derivative"));
}

TEST_F(SymbolLabelTest, LabelsFollowTheInterfaceLanguageWithoutRebuilding) {
    // Fetched once, before any language is loaded, and used for all rows below. The test thus
    // proves that name() looks up its text at each call instead of storing it when the category is
    // made.
    const std::vector<SymbolCategory> categories = LatexSymbolDatabase::categories();
    const auto label = [&categories](const char *id) {
        for (const SymbolCategory &category : categories) {
            if (category.id() == QLatin1String(id)) {
                return category.name();
            }
        }
        return QStringLiteral("<missing>");
    };
    struct Case {
        const char *language;
        const char *id;
        QString label;
    };
    // The French rows expect the English words, which is the fallback for these labels.
    const Case cases[] = {
        {"en", "greek", QStringLiteral("Greek Letters")},
        {"en", "unicode_arrows", QStringLiteral("Arrows")},
        {"de", "unicode_emoji", QStringLiteral("Emoji")},
        {"de", "calculus", QStringLiteral("Analysis")},
        {"de", "unicode_currency", QString::fromUtf16(u"W\u00E4hrung")},
        {"fr", "greek", QStringLiteral("Greek Letters")},
        {"fr", "templates", QStringLiteral("Templates")},
        {"zh", "templates", QString::fromUtf16(u"\u516C\u5F0F\u6A21\u677F")},
        {"zh", "relations", QString::fromUtf16(u"\u5173\u7CFB / \u7BAD\u5934")},
    };
    for (const Case &c : cases) {
        // The language changes between rows while the category objects stay the same.
        useLanguage(c.language);
        EXPECT_EQ(label(c.id), c.label) << c.language << " " << c.id;
    }
    // The same label for the two arrow categories, in every language.
    for (const char *language : {"en", "de", "zh"}) {
        useLanguage(language);
        // Two different ids share one label, so a label cannot serve to identify a category; use
        // the id.
        EXPECT_EQ(label("arrows"), label("unicode_arrows")) << language;
    }
}

TEST(LatexSymbolDatabase, CategoriesAreNewValuesOnEveryCall) {
    std::vector<SymbolCategory> first = LatexSymbolDatabase::categories();
    // Empties only the caller's vector; the next call still has to deliver all 23 categories.
    first.clear();
    EXPECT_EQ(LatexSymbolDatabase::categories().size(), 23u);
    std::vector<SymbolEntry> basic = LatexSymbolDatabase::getByCategory(QStringLiteral("basic"));
    // The entries are copies too. Writing to one must not reach the table, or a caller could
    // change what later lookups insert.
    basic.front().latex = QStringLiteral("changed");
    EXPECT_EQ(LatexSymbolDatabase::getByCategory(QStringLiteral("basic")).front().latex,
              QStringLiteral("\\frac{") + kSymbolSlot + QStringLiteral("}{") + kSymbolSlot + u'}');
}
