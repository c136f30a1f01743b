/*
 * Builds the welcome note for several languages and checks the block tree that comes back. A
 * template holds an ordered list of root ids and a map from id to JSON block, so the helpers go
 * from a position to an id to a block and then to its text or child ids. The first test pins the
 * English structure position by position, the second checks text ranges per language, and the last
 * covers a language that shows the English texts. Positions are fixed numbers throughout, so
 * inserting a block shifts the expectations after it.
 */
#include "core/onboarding/welcome_note.h"

#include <QSet>
#include <QUuid>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Looks up the id at a position and then the block under that id; an id without a block throws.
// The result is a reference, so callers keep the template in a local or finish with it in the same
// expression.
const Json &blockAt(const WelcomeNoteTemplate &t, int rootIndex) {
    return t.blocks.get().at(toStd(t.root.at(rootIndex)));
}

// Needs a block that has content.text. Sections have an empty content object, and reading a
// missing key from a const Json is undefined, so don't call this on them.
QString textOf(const Json &block) { return fromStd(block["content"]["text"].get<std::string>()); }

QStringList idsOf(const Json &array) {
    QStringList out;
    for (const Json &id : array)
        out << fromStd(id.get<std::string>());
    return out;
}

// Types of the 26 root entries in order: the shape every language shares.
const char *const kTypes[26] = {
    "paragraph", "spatial_section", "heading", "paragraph", "heading", "paragraph", "heading", "paragraph",
    "paragraph", "blockquote", "heading", "spatial_section", "paragraph", "paragraph", "paragraph", "paragraph",
    "paragraph", "paragraph", "paragraph", "heading", "todo_item", "todo_item", "todo_item", "todo_item",
    "todo_item", "paragraph"};

TEST(WelcomeNote, StructureSectionsAndFreshIdsEveryCall) {
    const WelcomeNoteTemplate a = buildWelcomeNote(QLocale(QLocale::English));
    const WelcomeNoteTemplate b = buildWelcomeNote(QLocale(QLocale::English));
    ASSERT_EQ(a.root.size(), 26);
    ASSERT_EQ(a.blocks.get().size(), 26u);
    for (int i = 0; i < 26; ++i) {
        const Json &block = blockAt(a, i);
        EXPECT_EQ(block["type"], kTypes[i]) << i;
        // The id inside the block must equal the root entry that was used as the map key.
        EXPECT_EQ(fromStd(block["id"].get<std::string>()), a.root[i]);
        EXPECT_TRUE(block["attrs"].is_object());
        EXPECT_EQ(fromStd(blockAt(b, i)["type"].get<std::string>()), QString::fromLatin1(kTypes[i]));
    }
    // Two calls share no id at all, and every id is a version-4 UUID.
    QSet<QString> all;
    for (const QString &id : a.root + b.root) {
        all.insert(id);
        const QUuid uuid(id);
        // A string that is not a UUID parses to a null one, whose version is not Random, so
        // malformed ids fail here too.
        EXPECT_EQ(uuid.version(), QUuid::Random) << id.toStdString();
    }
    // Two templates of 26 ids each; a repeat within one template or across both would make the set
    // smaller.
    EXPECT_EQ(all.size(), 52);

    // Section A holds root entries 3–8 (1-based), section B 13–18, in root order.
    const Json &sectionA = blockAt(a, 1);
    // Zero-based positions 2 to 7, three pairs of heading and body. The children stay in the root
    // list as well, directly after their section.
    EXPECT_EQ(idsOf(sectionA["attrs"]["children"]), a.root.mid(2, 6));
    EXPECT_EQ(sectionA["content"], Json::object());
    EXPECT_EQ(sectionA["attrs"]["layout"], "free");
    EXPECT_EQ(sectionA["attrs"]["appearance"], "paper");
    EXPECT_EQ(sectionA["attrs"]["title"], "How your notes travel");
    const Json &edges = sectionA["attrs"]["edges"];
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0]["id"], "welcome_edge_1");
    // Headings sit at positions 2, 4 and 6, so the edges run from the first card to the second and
    // from the second to the third.
    EXPECT_EQ(fromStd(edges[0]["from"].get<std::string>()), a.root[2]);
    EXPECT_EQ(fromStd(edges[0]["to"].get<std::string>()), a.root[4]);
    // A solid edge leaves the key out instead of storing false.
    EXPECT_FALSE(edges[0].contains("dashed"));
    EXPECT_EQ(fromStd(edges[1]["from"].get<std::string>()), a.root[4]);
    EXPECT_EQ(fromStd(edges[1]["to"].get<std::string>()), a.root[6]);
    EXPECT_EQ(edges[1]["dashed"], true);
    const Json &sectionB = blockAt(a, 11);
    EXPECT_EQ(idsOf(sectionB["attrs"]["children"]), a.root.mid(12, 6));
    EXPECT_EQ(sectionB["attrs"]["layout"], "columns");
    // Positions 12 to 17 fill the three columns in pairs: i / 2 below yields 0, 0, 1, 1, 2, 2.
    EXPECT_EQ(sectionB["attrs"]["column_count"], 3);

    // Cards: headings placed as floating point numbers, bodies follow.
    const char *colors[3] = {"#FFFFFF", "#C8E6C9", "#BBDEFB"};
    const char *frames[3] = {"solid", "solid", "dashed"};
    for (int i = 0; i < 3; ++i) {
        const Json &heading = blockAt(a, 2 + 2 * i);
        const Json &spatial = heading["attrs"]["spatial"];
        EXPECT_EQ(heading["attrs"]["level"], 3);
        // Reading the value as double would also accept a stored integer, so the JSON number type
        // is checked separately.
        EXPECT_TRUE(spatial["x"].is_number_float());
        // Each card steps right and down: x is 8, 32, 56 and y is 0, 150, 300.
        EXPECT_DOUBLE_EQ(spatial["x"].get<double>(), 24.0 * i + 8);
        EXPECT_DOUBLE_EQ(spatial["y"].get<double>(), 150.0 * i);
        EXPECT_TRUE(spatial["y"].is_number_float());
        EXPECT_DOUBLE_EQ(spatial["w"].get<double>(), 248.0);
        EXPECT_EQ(spatial["color"], colors[i]);
        EXPECT_EQ(spatial["frame"], frames[i]);
        EXPECT_EQ(blockAt(a, 3 + 2 * i)["attrs"]["spatial"]["follow"], true);
    }
    // U+FE0F after the hand sign asks for its emoji form and is part of the stored text.
    EXPECT_EQ(textOf(blockAt(a, 2)), QString(QChar(0x270D)) + QChar(0xFE0F) + QStringLiteral(" You write"));
    // Columns.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(blockAt(a, 12 + i)["attrs"]["spatial"]["column"], i / 2);
    EXPECT_EQ(textOf(blockAt(a, 12)), QString(QChar(0xFF0B)) + QStringLiteral(" New note"));
    // To-dos: the first checked.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(blockAt(a, 20 + i)["attrs"]["checked"], i == 0);
        EXPECT_EQ(blockAt(a, 20 + i)["attrs"]["indent"], 0);
    }
    EXPECT_EQ(textOf(blockAt(a, 23)), QStringLiteral("Pick a paper color in the Style panel"));
    EXPECT_EQ(textOf(blockAt(a, 8)), QString());
    // Comparing the whole dump also catches an additional override key.
    EXPECT_EQ(a.metaOverrides.get().dump(), R"({"style_override":{"paper_color":"#EFF3E8"}})");
    EXPECT_EQ(a.title, QStringLiteral("Welcome to Daveruz"));
}

TEST(WelcomeNote, SpansCountUtf16UnitsAndFindTheTermInEachLanguage) {
    struct Case {
        QLocale locale;
        // Range of the highlighted term in the quote. In English "Your " takes 5 units and
        // "recovery key" 12, which gives 5 to 17.
        qsizetype start, end;
        const char *search;
        // The magnifier lies outside the basic plane and takes two UTF-16 units, so "🔍 Search"
        // ends at 2 + 1 + 6 = 9 and the Chinese label at 2 + 1 + 2 = 5. Counting characters would
        // come out one short.
        qsizetype searchEnd;
        const char *title;
    };
    const Case cases[] = {
        {QLocale(QLocale::English), 5, 17, "🔍 Search", 9, "Welcome to Daveruz"},
        {QLocale(QLocale::Chinese), 6, 10, "🔍 搜索", 5, "欢迎来到 Daveruz"},
        {QLocale(QLocale::German), 36, 63, "🔍 Suchen", 9, "Willkommen bei Daveruz"},
    };
    for (const Case &c : cases) {
        const WelcomeNoteTemplate t = buildWelcomeNote(c.locale);
        EXPECT_EQ(t.title, QString::fromUtf8(c.title));
        const Json &quote = blockAt(t, 9);
        ASSERT_EQ(quote["content"]["spans"].size(), 1u) << c.title;
        const Json &span = quote["content"]["spans"][0];
        EXPECT_EQ(span["kind"], "highlight");
        EXPECT_EQ(span["data"]["color"], "#C8E6C9");
        EXPECT_EQ(span["start"].get<qsizetype>(), c.start) << c.title;
        EXPECT_EQ(span["end"].get<qsizetype>(), c.end) << c.title;

        const Json &search = blockAt(t, 14);
        EXPECT_EQ(textOf(search), QString::fromUtf8(c.search));
        const Json &spans = search["content"]["spans"];
        ASSERT_EQ(spans.size(), 2u);
        // The dump comparison also requires that the bold span carries no data object.
        EXPECT_EQ(spans[0].dump(), Json({{"start", 0}, {"end", c.searchEnd}, {"kind", "bold"}}).dump());
        EXPECT_EQ(spans[1]["kind"], "text_color");
        EXPECT_EQ(spans[1]["end"].get<qsizetype>(), c.searchEnd);
        EXPECT_EQ(spans[1]["data"]["color"], "#795548");
        EXPECT_TRUE(blockAt(t, 15)["content"]["spans"].empty());

        const Json &closing = blockAt(t, 25);
        // QString::size counts UTF-16 units as the spans do, so the colour has to reach the end of
        // the closing line in each language.
        EXPECT_EQ(closing["content"]["spans"][0]["end"].get<qsizetype>(), textOf(closing).size());
        EXPECT_EQ(closing["content"]["spans"][0]["data"]["color"], "#757575");
    }
    EXPECT_EQ(textOf(blockAt(buildWelcomeNote(QLocale(QLocale::English)), 9)),
              QStringLiteral("Your recovery key is the only way back in if you forget your password. You can check on it "
                             "anytime in Vault Center → Vault Security."));
    EXPECT_EQ(textOf(blockAt(buildWelcomeNote(QLocale(QLocale::German)), 16)),
              QStringLiteral("📘 Beispieltresor"));
}

TEST(WelcomeNote, FrenchShowsTheEnglishTexts) {
    // French stands for a language without texts of its own. Only content is compared below,
    // because ids, and with them the child lists in attrs, differ on every call.
    const WelcomeNoteTemplate fr = buildWelcomeNote(QLocale(QLocale::French));
    const WelcomeNoteTemplate en = buildWelcomeNote(QLocale(QLocale::English));
    EXPECT_EQ(fr.title, en.title);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(blockAt(fr, i)["content"].dump(), blockAt(en, i)["content"].dump()) << i;
}

} // namespace
} // namespace zd
