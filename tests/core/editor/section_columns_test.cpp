#include "core/editor/section_columns.h"
#include "core/editor/section_free_layout.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// "a,b|c|" style rendering of a column assignment.
QString show(const ColumnAssignment &cols) {
    QStringList parts;
    for (const QStringList &c : cols)
        parts << c.join(QLatin1Char(','));
    return parts.join(QLatin1Char('|'));
}

QStringList ids(int n) {
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << QStringLiteral("m%1").arg(i);
    return out;
}

} // namespace

TEST(SectionColumns, BalancesByHeightKeepingOrderAndUnits) {
    struct Row {
        std::vector<double> heights;
        int count;
        QString joined; // members joined to the one before them
        QString expected;
    };
    const Row rows[] = {
        {{100, 100, 200}, 2, "", "m1,m2|m3"},
        {{200, 100, 100}, 2, "", "m1|m2,m3"},
        {{50}, 3, "", "m1||"},
        {{0, 0, 0, 0}, 2, "", "m1,m2|m3,m4"},
        {{}, 2, "", "|"},
        {{10, 10, 10}, 0, "", "m1,m2,m3"},
        // m2 joins m1 and m3 joins m2: one unit that cannot split, however uneven.
        {{100, 100, 100, 10}, 2, "m2,m3", "m1,m2,m3|m4"},
        // Equal tallest columns: the most even spread wins (30|30|40 rather than 60|40).
        {{30, 30, 40}, 3, "", "m1|m2|m3"},
        {{10, 10, 10, 10, 10, 10, 10}, 3, "", "m1,m2,m3|m4,m5|m6,m7"},
    };
    for (const Row &r : rows) {
        const QStringList members = ids(int(r.heights.size()));
        const QStringList joined = r.joined.isEmpty() ? QStringList() : r.joined.split(QLatin1Char(','));
        const auto height = [&](const QString &id) { return r.heights[std::size_t(members.indexOf(id))]; };
        const auto joins = [&](const QString &, const QString &id) { return joined.contains(id); };
        EXPECT_EQ(show(balanceIntoColumns(members, r.count, height, joins)), r.expected) << r.expected.toStdString();
    }
}

TEST(SectionColumns, GroupsByStoredColumn) {
    const QHash<QString, Json> spatial{{"a", Json::parse(R"({"column":1})")},
                                       {"b", Json::parse(R"({"column":5})")},
                                       {"c", Json::parse(R"({"column":"1"})")},
                                       {"d", Json::parse(R"({"column":-2})")},
                                       {"e", Json::parse(R"({"column":1.5})")},
                                       {"f", Json::parse(R"({"column":1})")}};
    const auto spatialOf = [&](const QString &id) { return spatial.value(id); };
    EXPECT_EQ(show(groupMembersIntoColumns({"a", "b", "c", "d", "e", "f", "g"}, 2, spatialOf)), "c,d,e,g|a,b,f");
    EXPECT_EQ(show(groupMembersIntoColumns({"a", "b"}, 0, spatialOf)), "a,b");
}

TEST(SectionColumns, ChunksContiguously) {
    EXPECT_EQ(show(chunkIntoColumns(ids(7), 3)), "m1,m2,m3|m4,m5|m6,m7");
    EXPECT_EQ(show(chunkIntoColumns(ids(2), 3)), "m1|m2|");
    EXPECT_EQ(show(chunkIntoColumns(ids(2), -1)), "m1,m2");
}

TEST(SectionColumns, ChunksFreeCardsLeftToRight) {
    FreeBoxMap boxes;
    boxes.insert("a", FreeCardBox(450, 0, 100));  // centre 500
    boxes.insert("b", FreeCardBox(50, 0, 100));   // centre 100
    boxes.insert("c", FreeCardBox(250, 0, 100));  // centre 300
    boxes.insert("d", FreeCardBox(200, 90, 200)); // centre 300, lower than c
    EXPECT_EQ(show(chunkByX({"a", "x", "b", "d", "c"}, boxes, 5)), "b|c|d|a|x");
    const CardRuns runs{{"a", {"a", "a2"}}, {"b", {"b"}}, {"c", {"c", "c2", "c3"}}};
    EXPECT_EQ(show(chunkCardsByX(runs, boxes, 2)), "b,c,c2,c3|a,a2");
}

TEST(SectionColumns, CompactsEmptiedColumns) {
    struct Row {
        QHash<QString, int> columns;
        int count;
        QHash<QString, int> expected;
        int newCount;
    };
    const Row rows[] = {
        {{{"a", 0}, {"b", 2}}, 3, {{"a", 0}, {"b", 1}}, 2},
        {{{"a", 2}, {"b", 2}}, 3, {{"a", 0}, {"b", 0}}, 1},
        {{{"a", 7}, {"b", -1}}, 3, {{"a", 1}, {"b", 0}}, 2},
        {{}, 3, {}, 1},
    };
    for (const Row &r : rows) {
        const auto [got, n] = compactColumns(r.columns.keys(), r.count, [&](const QString &id) { return r.columns.value(id); });
        EXPECT_EQ(got, r.expected);
        EXPECT_EQ(n, r.newCount);
    }
}

TEST(SectionColumns, ColumnOfInsertion) {
    const QStringList doc{"h", "m1", "m2", "m3", "p"};
    const QSet<QString> members{"m1", "m2", "m3"};
    const QHash<QString, int> col{{"m1", 0}, {"m2", 1}, {"m3", 2}};
    const auto columnOf = [&](const QString &id) { return col.value(id); };
    struct Row {
        QSet<QString> moving;
        int index;
        int expected;
    };
    const Row rows[] = {
        {{}, 2, 1},           // the member at the index decides
        {{"m2"}, 2, 0},       // moved away: walk back to m1
        {{"m2", "m3"}, 4, 0}, // back over moved m3, m2 to m1
        {{}, 4, 2},           // before a non-member: the member just above
        {{}, 5, 0},           // a non-member just above decides 0
        {{}, 1, 0},           // the header is no member
        {{}, 0, 0},
        {{"h"}, 1, 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(columnForInsert(columnOf, doc, members, r.moving, r.index), r.expected) << r.index;
}

TEST(SectionColumns, AdoptsBlocksInsertedNextToMembers) {
    const SectionChildren sections{{"h", {"m1", "m2", "gone"}}, {"k", {}}};
    const QHash<QString, int> col{{"m1", 0}, {"m2", 1}};
    const auto columnOf = [&](const QString &id) { return col.value(id); };
    struct Row {
        QStringList doc;
        QSet<QString> inserted;
        QHash<QString, QStringList> children;
        QHash<QString, int> columns;
    };
    const Row rows[] = {
        // After the last member, two in a run: both join in its column, in order.
        {{"h", "m1", "m2", "n1", "n2", "p"}, {"n1", "n2"}, {{"h", {"m1", "m2", "n1", "n2", "gone"}}}, {{"n1", 1}, {"n2", 1}}},
        // Right after the header whose next block is a member: before that member.
        {{"h", "n", "m1", "m2"}, {"n"}, {{"h", {"n", "m1", "m2", "gone"}}}, {{"n", 0}}},
        // Right after a header with no member after it: nothing.
        {{"k", "n", "p"}, {"n"}, {}, {}},
        // Not next to a section: nothing; an inserted header is never adopted.
        {{"p", "n", "h", "m1"}, {"n"}, {}, {}},
        {{"h", "m1", "k"}, {"k"}, {}, {}},
    };
    for (const Row &r : rows) {
        const AdoptedBlocks got = adoptInsertedBlocks(sections, columnOf, r.doc, r.inserted);
        EXPECT_EQ(got.children, r.children) << r.doc.join(',').toStdString();
        EXPECT_EQ(got.columns, r.columns) << r.doc.join(',').toStdString();
    }
    EXPECT_TRUE(adoptInsertedBlocks({}, columnOf, {"h", "n"}, {"n"}).children.isEmpty());
}
