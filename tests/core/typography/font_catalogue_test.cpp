// The font pickers' rows: installed families by group, the current family kept when it is
// missing, the search, a test that tells nothing, and what this machine's font database says.
#include "core/typography/font_catalogue.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace zd;

namespace {

// The rows as text: "[group]" for a header, the family, "family (missing)" for a missing one.
QStringList rowsOf(const std::vector<FontListEntry> &entries) {
    QStringList out;
    for (const FontListEntry &e : entries) {
        if (const auto *h = std::get_if<FontGroupHeader>(&e))
            out << QStringLiteral("[%1]").arg(h->key);
        else {
            const auto &item = std::get<FontListItem>(e);
            out << (item.installed ? item.family : item.family + QStringLiteral(" (missing)"));
        }
    }
    return out;
}

} // namespace

TEST(FontCatalogue, RowsByGroupForInstalledFamiliesAndTheCurrentOne) {
    const QSet<QString> installed{"Fira Code", "Ubuntu Mono", "Noto Sans CJK SC", "Inter", "Noto Sans"};
    const auto has = [&](const QString &f) { return installed.contains(f); };
    struct Case {
        const char *name;
        QString current;
        QString search;
        QStringList rows;
    } cases[] = {
        {"installed only", QString(), QString(),
         {"[monospace]", "Fira Code", "Ubuntu Mono", "[cjk_sc]", "Noto Sans CJK SC", "[western]", "Inter", "Noto Sans"}},
        {"a missing current family keeps its place", QStringLiteral("Georgia"), QString(),
         {"[monospace]", "Fira Code", "Ubuntu Mono", "[cjk_sc]", "Noto Sans CJK SC", "[western]", "Georgia (missing)", "Inter",
          "Noto Sans"}},
        {"the search drops it too", QStringLiteral("Georgia"), QStringLiteral("  NOTO "),
         {"[cjk_sc]", "Noto Sans CJK SC", "[western]", "Noto Sans"}},
        {"the search in one group", QString(), QStringLiteral(" MONO "), {"[monospace]", "Ubuntu Mono"}},
        {"a family outside the catalogue is never listed", QStringLiteral("Comic Neue"), QStringLiteral("comic"), {}},
        {"nothing matches", QString(), QStringLiteral("zzz"), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rowsOf(buildFontListEntries(c.current, has, c.search)), c.rows) << c.name;
}

TEST(FontCatalogue, ATestThatAcceptsNothingListsEverything) {
    const auto none = [](const QString &) { return false; };
    const QStringList mono = rowsOf(buildFontListEntries(QString(), none, QStringLiteral("MONO ")));
    EXPECT_EQ(mono, (QStringList{"[monospace]", "JetBrains Mono", "SF Mono", "Ubuntu Mono", "DejaVu Sans Mono"}));
    int families = 0;
    for (const FontCatalogueGroup &g : fontCatalogue())
        families += int(g.families.size());
    EXPECT_EQ(families, 67);
    EXPECT_EQ(rowsOf(buildFontListEntries(QString(), none, QString())).size(), qsizetype(families + 5));
}

// The machine's own fonts, as the set-up installs them: the font system's stand-ins for
// missing families do not count as installed, the fallback family itself does.
TEST(FontCatalogue, TheFontDatabaseTellsInstalledFromSubstituted) {
    FontAvailability &fonts = FontAvailability::instance();
    EXPECT_TRUE(fonts.isInstalled(QStringLiteral("Noto Sans")));
    EXPECT_TRUE(fonts.isInstalled(QStringLiteral("Inter")));
    EXPECT_FALSE(fonts.isInstalled(QStringLiteral("Arial")));
    EXPECT_FALSE(fonts.isInstalled(QStringLiteral("__no_such_font_family__")));
    const QStringList rows = rowsOf(buildFontListEntries(QString(), [&](const QString &f) { return fonts.isInstalled(f); }, QString()));
    EXPECT_TRUE(rows.contains("Noto Sans"));
    EXPECT_TRUE(rows.contains("Inter"));
    EXPECT_FALSE(rows.contains("Arial"));
}
