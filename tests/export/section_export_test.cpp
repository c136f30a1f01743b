/*
 * Checks how a section's connectors are brought onto cards, and how its title, counts and
 * connectors become export blocks. Section JSON goes through planSectionExports, which makes no
 * plan for a section with neither title nor edges; sectionHeadBlocks and sectionRelationBlocks
 * then turn a plan into blocks, worded by one language's labels. The edge helpers are also tested
 * on their own, because links are drawn and counted between cards, not between the blocks that the
 * edges name.
 */
#include "core/editor/section_connectors.h"
#include "export/converters/section_export.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

QStringList texts(const QList<ExportBlock> &blocks) {
    QStringList out;
    for (const ExportBlock &b : blocks)
        out << b.id + QStringLiteral(" | ") + b.run.text;
    return out;
}

const SectionExportLabels en = SectionExportLabels::forLanguage(QLocale::English);

} // namespace

TEST(SectionEdges, NormalisingOntoCards) {
    // m2 sits on card m1, so e3 becomes m1 to m3, while e4 has both ends on m1 and is dropped. e2
    // joins the same cards as e1 in reverse and folds into it, leaving its link flag there. e5
    // stays separate although it also runs from a to b, and "junk" passes through.
    const Json edges = Json::parse(R"([{"id":"e1","from":"a","to":"b","label":"x"},{"id":"e2","from":"b","to":"a","link":true},
        {"id":"e3","from":"m2","to":"m3"},{"id":"e4","from":"m1","to":"m2"},{"id":"e5","from":"a","to":"b","label":5},"junk"])");
    const QHash<QString, QString> cardOf{{"m1", "m1"}, {"m2", "m1"}, {"m3", "m3"}, {"a", "a"}, {"b", "b"}};
    EXPECT_EQ(dumpJson(normalizeSectionEdgesToCards(edges, cardOf)),
              QByteArray(R"([{"id":"e1","from":"a","to":"b","label":"x","link":true},{"id":"e3","from":"m1","to":"m3"},)"
                         R"({"id":"e5","from":"a","to":"b","label":5},"junk"])"));
    EXPECT_EQ(dumpJson(normalizeSectionEdgesToCards(Json::object(), cardOf)), QByteArray("{}"));

    // Two edges survive: one of the pair sharing the id e, and h. f joins a to itself, and g ends
    // at zz, which is not among the ids passed in below.
    const Json attrs = Json::parse(R"({"edges":[{"id":"e","from":"a","to":"b"},{"id":"e","from":"b","to":"c"},
        {"id":"f","from":"a","to":"a"},{"id":"g","from":"a","to":"zz"},{"id":"h","from":"c","to":"a","arrow_mode":"backward"}]})");
    const auto list = sectionEdgesOf(attrs, {"a", "b", "c"});
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, QStringLiteral("e"));
    EXPECT_EQ(list[1].arrowMode, QStringLiteral("backward"));
}

TEST(SectionExport, TitleOnlyGivesOnlyTheHeading) {
    const Json blocks = Json::parse(R"({"s":{"type":"spatial_section","attrs":{"title":"  Board ","children":["p"]}},
        "p":{"type":"paragraph"}})");
    const auto plans = planSectionExports({"s", "p"}, blocks);
    ASSERT_EQ(plans.size(), 1);
    const SectionExportPlan &plan = *plans.find("s");
    // The title's outer spaces are trimmed. Without edges there is no summary block beside the
    // heading.
    EXPECT_EQ(texts(sectionHeadBlocks(plan, en)), QStringList{"s__title | Board"});
    EXPECT_EQ(sectionHeadBlocks(plan, en)[0].headingLevel(), 3);
    EXPECT_TRUE(sectionRelationBlocks(plan, en, {}, {}).isEmpty());
}

TEST(SectionExport, EdgesGiveSummaryAndRelationList) {
    // c1 is followed by c1b (one card); c2 is an image card; c3 a long text card; x is not a member.
    const Json blocks = Json::parse(R"({
        "s":{"type":"spatial_section","attrs":{"children":["c1","c1b","c2","c3","s","x_missing"],
            "edges":[{"id":"e1","from":"c1b","to":"c2","label":" next "},{"id":"e2","from":"c3","to":"c1","link":true},
                     {"id":"e3","from":"c2","to":"c3","arrow_mode":"backward"},{"id":"e4","from":"c1","to":"c1b"}]}},
        "c1":{"type":"paragraph"},"c1b":{"type":"paragraph","attrs":{"spatial":{"follow":true}}},
        "c2":{"type":"image"},"c3":{"type":"paragraph"},"after":{"type":"paragraph"},
        "t":{"type":"spatial_section","attrs":{"title":"   "}}})");
    const QStringList roots{"s", "c1", "c1b", "c2", "c3", "after", "t"};
    const auto plans = planSectionExports(roots, blocks);
    ASSERT_EQ(plans.keys(), QStringList{"s"}); // a blank title and no edges: no plan
    const SectionExportPlan &plan = *plans.find("s");
    // c1 and c1b count as one card, and neither the section's own id nor x_missing counts. e4
    // stays inside the first card, so the summary says 3 links, not 4.
    EXPECT_EQ(plan.cardCount, 3);
    EXPECT_EQ(plan.lastMemberId, QStringLiteral("c3"));
    EXPECT_FALSE(plan.title);
    EXPECT_EQ(texts(sectionHeadBlocks(plan, en)), QStringList{"s__summary | 3 cards · 3 links"});

    // The blocks of one card are joined by a space, the zero-width space drops out and the line
    // break becomes a space, giving "Hello world again". c2 has no text and is named "Image"
    // through the second callback.
    const QHash<QString, QString> plain{{"c1", "Hello\u200B"}, {"c1b", "world\nagain"}, {"c2", ""},
                                        {"c3", QString(60, QLatin1Char('x'))}};
    const auto rel = sectionRelationBlocks(
        plan, en, [&](const QString &id) { return plain.value(id); }, [](const QString &id) { return id == "c2"; });
    // Sixty letters are cut to 40 and an ellipsis, inside the quotes.
    const QString longText = QChar(0x201C) + QString(40, QLatin1Char('x')) + QChar(0x2026) + QChar(0x201D);
    // The label loses its outer spaces, a link edge gains "(reference)", and the backward arrow of
    // e3 swaps its ends, so c3 stands first.
    EXPECT_EQ(texts(rel), (QStringList{"s__relations | Links:",
                                       QStringLiteral("s__edge_e1 | “Hello world again” → “Image”: next"),
                                       "s__edge_e2 | " + longText + QStringLiteral(" → “Hello world again” (reference)"),
                                       "s__edge_e3 | " + longText + QStringLiteral(" → “Image”")}));
    EXPECT_EQ(rel[1].type, ExportBlockType::listItem);
    EXPECT_EQ(rel[1].listType(), QStringLiteral("unordered"));
    EXPECT_EQ(rel[1].attrs->at("indent"), 0);
}

TEST(SectionExport, LabelsByLanguage) {
    struct Case {
        QLocale::Language lang;
        int cards, links;
        const char *summary;
    };
    // Zero takes the plural in English, and French falls back to the English texts.
    for (const Case c : {Case{QLocale::English, 1, 0, "1 card · 0 links"}, Case{QLocale::French, 2, 1, "2 cards · 1 link"},
                         Case{QLocale::German, 1, 2, "1 Karte · 2 Verbindungen"},
                         Case{QLocale::Chinese, 3, 1, "3 张卡片 · 1 条连线"}})
        EXPECT_EQ(SectionExportLabels::forLanguage(c.lang).countSummary(c.cards, c.links), QString::fromUtf8(c.summary));
    EXPECT_EQ(SectionExportLabels::forLanguage(QLocale::Chinese).labelledLink("a", "b", "c"), QStringLiteral("a → b：c"));
    EXPECT_EQ(SectionExportLabels::forLanguage(QLocale::German).untitledCard, QStringLiteral("Karte ohne Titel"));
}
