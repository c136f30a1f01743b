// The insert items, their filter by a typed query in three interface languages, and the
// look-up of an item's action by id.
#include "core/insert/insert_menu.h"

#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace
// beside QString; failure messages then show quoted text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace zd {
namespace {

// Starts each test in English and lets it switch language midway. The string table S is global, so
// TearDown resets it, and does so before the fixture's members, including the root that S was
// given, are destroyed.
class InsertMenuTest : public ::testing::Test {
protected:
    // Parent and owner of the current LocalizationScope. Assigning a new root deletes the previous
    // one together with its scope.
    std::unique_ptr<QObject> m_l10nRoot;

    void SetUp() override { useInsertLanguage("en"); }
    void TearDown() override { S::resetForTesting(); }
    // The scope is loaded before S::init receives the root. A test may call this repeatedly; each
    // call replaces the language for all later look-ups.
    void useInsertLanguage(const char *code) {
        m_l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(m_l10nRoot.get());
        scope->load(QLocale(QString::fromLatin1(code)));
        S::init(m_l10nRoot.get());
    }
    static QStringList idsOf(const std::vector<InsertMenuItem> &items) {
        QStringList ids;
        for (const auto &item : items)
            ids << item.id;
        return ids;
    }
    static QStringList labelsOf(const std::vector<InsertMenuItem> &items) {
        QStringList labels;
        for (const auto &item : items)
            labels << item.label();
        return labels;
    }
};

TEST_F(InsertMenuTest, TableHoldsFourteenItemsInFourGroups) {
    const auto &items = kInsertMenuItems();
    EXPECT_EQ(idsOf(items), (QStringList{"link", "image", "codeInline", "hr", "table", "fenceCode", "quote", "fold",
                                         "attach", "math", "diagram", "canvas", "inkCanvas", "decoration"}));
    EXPECT_EQ(labelsOf(items),
              (QStringList{"Link", "Image", "Inline Code", "Horizontal Rule", "Table", "Code Block", "Blockquote",
                           "Collapsible Block", "Attachment", "Math Formula", "Diagram", "Whiteboard", "Drawing",
                           "Decorations"}));
    QStringList groupEnds;
    // A divider marks the end of a group, and the last group has none after it, so four groups
    // show as three ids here.
    for (const auto &item : items) {
        if (item.dividerAfter)
            groupEnds << item.id;
        EXPECT_NE(item.icon, 0u) << item.id.toStdString();
    }
    EXPECT_EQ(groupEnds, (QStringList{"hr", "math", "inkCanvas"}));
}

TEST_F(InsertMenuTest, LabelsFollowTheInterfaceLanguageWithoutRebuild) {
    // Both references are taken once and kept across the language switches below, so label() has
    // to look its text up on each call. The indexes 11 and 4 follow the order of the table checked
    // above.
    const InsertMenuItem &canvas = kInsertMenuItems()[11];
    const InsertMenuItem &table = kInsertMenuItems()[4];
    // The French row expects the English labels: a language without its own strings falls back to
    // English.
    struct Case {
        const char *language;
        QString table;
        QString canvas;
    } cases[] = {{"en", "Table", "Whiteboard"},
                 {"de", "Tabelle", "Whiteboard"},
                 {"zh", QString::fromUtf16(u"表格"), QString::fromUtf16(u"白板")},
                 {"fr", "Table", "Whiteboard"}};
    for (const auto &c : cases) {
        useInsertLanguage(c.language);
        EXPECT_EQ(table.label(), c.table) << c.language;
        EXPECT_EQ(canvas.label(), c.canvas) << c.language;
    }
}

TEST_F(InsertMenuTest, FilterMatchesLabelOrIdCaseInsensitively) {
    // The query is trimmed, and a blank one keeps the whole table. Otherwise an item stays if its
    // id or its label in the current language contains the query, in table order. "ink" finds
    // "link", and "inkCanvas" by id alone, as its label is "Drawing"; "t" finds "hr" through
    // "Horizontal Rule" and "canvas" through "Whiteboard". The Chinese query matches under "zh"
    // but finds nothing under "en".
    struct Case {
        const char *language;
        QString query;
        QStringList ids;
    } cases[] = {
        {"en", "", idsOf(kInsertMenuItems())},
        {"en", "   ", idsOf(kInsertMenuItems())},
        {"en", "tab", {"table"}},
        {"en", " TAB ", {"table"}},
        {"en", "CODE", {"codeInline", "fenceCode"}},
        {"de", "code", {"codeInline", "fenceCode"}},
        {"zh", "Code", {"codeInline", "fenceCode"}},
        {"en", "fence", {"fenceCode"}},
        {"zh", "fence", {"fenceCode"}},
        {"en", "ink", {"link", "inkCanvas"}},
        {"en", "t", {"hr", "table", "quote", "attach", "math", "canvas", "decoration"}},
        {"zh", QString::fromUtf16(u"表"), {"table"}},
        {"en", QString::fromUtf16(u"表"), {}},
        {"de", "tabelle", {"table"}},
        {"en", "zzz", {}},
    };
    for (const auto &c : cases) {
        useInsertLanguage(c.language);
        EXPECT_EQ(idsOf(filterInsertMenuItems(c.query)), c.ids) << c.language << " " << c.query.toStdString();
    }
}

TEST_F(InsertMenuTest, ForIdMapsEachIdToItsOwnActionExactly) {
    QStringList ran;
    InsertMenuActions actions;
    // These slots must stand in the same order as the menu table, since the loop below pairs them
    // by index. Each action records the id it was paired with, so a wrong mapping in forId shows
    // up as a changed sequence in ran.
    InsertMenuActions::Action *actionSlots[] = {&actions.onLink,    &actions.onImage,     &actions.onCodeInline, &actions.onHr,
                                          &actions.onTable,   &actions.onFenceCode, &actions.onQuote,      &actions.onFold,
                                          &actions.onAttach,  &actions.onMath,      &actions.onDiagram,    &actions.onCanvas,
                                          &actions.onInkCanvas, &actions.onDecoration};
    const auto &items = kInsertMenuItems();
    for (size_t i = 0; i < items.size(); ++i)
        *actionSlots[i] = [&ran, id = items[i].id] { ran << id; };
    for (const auto &item : items) {
        const auto action = actions.forId(item.id);
        ASSERT_TRUE(action) << item.id.toStdString();
        action();
    }
    EXPECT_EQ(ran, idsOf(items));
    // Unlike the filter, forId neither ignores case, trims, nor accepts partial matches; an
    // unknown id gives an empty action.
    for (const QString &other : {QStringLiteral("Link"), QString(), QStringLiteral("tables"), QStringLiteral(" link")})
        EXPECT_FALSE(actions.forId(other)) << other.toStdString();
    // An absent action gives nothing.
    actions.onDiagram = nullptr;
    EXPECT_FALSE(actions.forId(QStringLiteral("diagram")));
}

TEST_F(InsertMenuTest, MarkdownTableSkeletonHasHeaderDelimiterAndContentRows) {
    // The first argument counts content rows, without the header, and the second counts columns:
    // (1, 2) gives one content row of two cells. The newlines at both ends keep the table on lines
    // of its own wherever it is inserted.
    EXPECT_EQ(markdownTableSkeleton(1, 2), QStringLiteral("\n| Header | Header |\n| --- | --- |\n| Content | Content |\n"));
    EXPECT_EQ(markdownTableSkeleton(2, 1), QStringLiteral("\n| Header |\n| --- |\n| Content |\n| Content |\n"));
    // The cell texts are localised too, and French again falls back to English.
    useInsertLanguage("de");
    EXPECT_EQ(markdownTableSkeleton(1, 1), QStringLiteral("\n| Kopfzeile |\n| --- |\n| Inhalt |\n"));
    useInsertLanguage("fr");
    EXPECT_TRUE(markdownTableSkeleton(1, 1).contains(QStringLiteral("| Header |")));
}

TEST_F(InsertMenuTest, NoMatchTextPerLanguage) {
    useInsertLanguage("de");
    EXPECT_EQ(insertMenuNoMatchText(), QStringLiteral("Kein passender Block"));
    useInsertLanguage("zh");
    EXPECT_EQ(insertMenuNoMatchText(), QString::fromUtf16(u"没有匹配的块"));
    useInsertLanguage("fr");
    EXPECT_EQ(insertMenuNoMatchText(), QStringLiteral("No matching block"));
}

} // namespace
} // namespace zd
