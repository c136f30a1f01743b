// Changing a section in the real editor: free board and columns back and forth with the boxes
// kept, cards dealt into columns by their horizontal place, appearance and title keys, each
// change one undo step.
#include "section_editor_fixture.h"
#include "views/editor/rich_doc_editor.h"

#include "core/editor/metadata_json.h"
#include "core/editor/section_ops_settings.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>

namespace zd {
namespace section_settings_test {

using namespace folivane;

// What makes a block a card is its id in the header's children list, so the same call builds the
// cards and the trailing p9, which stays outside the section.
DocumentNodePtr member(const QString &id, const char *spatial = nullptr) {
    return test::sectionBlock(id, "Block " + id, spatial);
}

DocumentNodePtr header(const char *attrs) { return test::sectionHeader(attrs); }

class SectionSettingsTest : public test::SectionEditorFixture {
protected:
    // Built over the current editor's state on each call, so a test that opens a second document
    // never edits through the state of the first.
    SectionSettingsEdits settings() { return SectionSettingsEdits(editor->state()); }
    std::size_t undoDepth() { return editor->state().history().undoStack().size(); }
    // Goes in as a key press, the way a user undoes; pending events are run before returning so
    // that the attributes read next are the restored ones.
    void undo() {
        QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
    }
};

TEST_F(SectionSettingsTest, FreeAndColumnsBackAndForthKeepTheBoxes) {
    // The cards start with a column but no x, y or w, so the first change to free has to work out
    // their boxes.
    open({member("p0"), header(R"({"layout": "columns", "column_count": 2, "children": ["a", "b"]})"),
          member("a", R"({"column": 0})"), member("b", R"({"column": 1})"), member("p9")});
    settings().setSectionLayoutFree("s");
    EXPECT_EQ(attrs()["layout"], "free");
    EXPECT_EQ(attrs()["column_count"], 2) << "other keys are kept";
    // Kept as the reference for the second change to free, which must bring back these exact
    // numbers instead of placing the cards anew.
    const Json a = spatial("a"), b = spatial("b");
    for (const Json &r : {a, b}) {
        SCOPED_TRACE(r.dump());
        for (const char *k : {"x", "y", "w"})
            EXPECT_TRUE(r.contains(k) && r[k].is_number()) << k;
        EXPECT_TRUE(r.contains("column"));
    }
    EXPECT_TRUE(editor->state().sections().pendingSettles.contains("s")) << "first boxes are settled later";

    settings().setSectionColumns("s", 2);
    EXPECT_EQ(attrs()["layout"], "columns");
    EXPECT_EQ(spatial("a")["x"], a["x"]) << "columns keep the boxes";
    settings().setSectionLayoutFree("s");
    for (const char *k : {"x", "y", "w"}) {
        EXPECT_EQ(spatial("a")[k], a[k]) << k;
        EXPECT_EQ(spatial("b")[k], b[k]) << k;
    }
    // The layout has gone columns, free, columns, free. One undo must land on columns; had the
    // last two changes shared a step, it would land on free.
    undo();
    EXPECT_EQ(attrs()["layout"], "columns") << "one undo step per change";
}

TEST_F(SectionSettingsTest, CardsAreDealtIntoColumnsByTheirHorizontalCentre) {
    struct Row {
        const char *name;
        QStringList cards;
        int columns;
        // The count found in the header afterwards, which differs from the requested one when that
        // is out of range: -1 is stored as 1.
        int stored;
        std::vector<int> expected; // the column of each card, in card order
    };
    // Centres: a 100, b 500, c 300, d 700, e 400.
    const Row rows[] = {
        {"four cards into two", {"a", "b", "c", "d"}, 2, 2, {0, 1, 0, 1}},
        {"five cards into three: two, two and one", {"a", "b", "c", "d", "e"}, 3, 3, {0, 1, 0, 2, 1}},
        {"a count of two billion", {"a", "b", "c", "d", "e"}, 2000000000, 3, {0, 1, 0, 2, 1}},
        {"a count below one", {"a", "b"}, -1, 1, {0, 0}},
    };
    // A centre is x + w / 2, so a is at 50 + 50 = 100. Five cards sort as a, c, e, b, d and are
    // dealt 2, 2, 1: a and c get column 0, e and b column 1, d column 2. Read in card order that
    // is 0, 1, 0, 2, 1. The other y of e plays no part.
    const QHash<QString, const char *> boxes{{"a", R"({"x": 50, "y": 0, "w": 100})"},
                                             {"b", R"({"x": 450, "y": 0, "w": 100})"},
                                             {"c", R"({"x": 250, "y": 0, "w": 100})"},
                                             {"d", R"({"x": 650, "y": 0, "w": 100})"},
                                             {"e", R"({"x": 350, "y": 200, "w": 100})"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Kept for a second use: after the change the header must still list the children in this
        // order, although the columns were dealt by position.
        Json children = Json::array();
        NodeList nodes;
        for (const QString &id : r.cards)
            children.push_back(id.toStdString());
        Json a = Json::object();
        a["layout"] = "free";
        a["children"] = children;
        // The dumped text is a temporary that lives only to the end of this statement, so the
        // pointer to it must not be kept.
        nodes.push_back(header(a.dump().c_str()));
        for (const QString &id : r.cards)
            nodes.push_back(member(id, boxes.value(id)));
        nodes.push_back(member("p9"));
        open(nodes);
        settings().setSectionColumns("s", r.columns);
        EXPECT_EQ(attrs()["layout"], "columns");
        EXPECT_EQ(attrs()["column_count"], r.stored);
        EXPECT_EQ(attrs()["children"], children);
        for (qsizetype i = 0; i < r.cards.size(); ++i) {
            EXPECT_EQ(spatial(r.cards[i])["column"], r.expected[std::size_t(i)]) << r.cards[i].toStdString();
            EXPECT_EQ(spatial(r.cards[i])["w"], 100) << "the box stays";
        }
        editor.reset();
    }
}

TEST_F(SectionSettingsTest, AppearanceAndTitleKeysEachTakeAnUndoStep) {
    open({header(R"({"layout": "columns", "children": ["a"], "appearance": "board"})"), member("a"), member("p9")});
    struct Row {
        const char *name;
        std::function<void(SectionSettingsEdits &)> change;
        const char *key;
        Json stored; // null: the key is removed
    };
    // The rows run in order on one document and build on each other: the blank title has "Plan" to
    // remove only because the row before stored it.
    const Row rows[] = {
        {"quiet removes the appearance", [](SectionSettingsEdits &e) { e.setSectionAppearance("s", SpatialAppearance::quiet); },
         "appearance", Json()},
        {"paper", [](SectionSettingsEdits &e) { e.setSectionAppearance("s", SpatialAppearance::paper); }, "appearance", "paper"},
        {"paper again", [](SectionSettingsEdits &e) { e.setSectionAppearance("s", SpatialAppearance::paper); }, "appearance",
         "paper"},
        {"a title is trimmed", [](SectionSettingsEdits &e) { e.setSectionTitle("s", " Plan "); }, "title", "Plan"},
        {"a blank title removes it", [](SectionSettingsEdits &e) { e.setSectionTitle("s", "   "); }, "title", Json()},
        {"not a header", [](SectionSettingsEdits &e) { e.setSectionTitle("a", "X"); }, "title", Json()},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::size_t depth = undoDepth();
        const std::string before = attrs().dump();
        // Needs a name of its own: the change takes a non-const reference, which cannot bind to
        // the temporary that settings() returns.
        SectionSettingsEdits edits = settings();
        r.change(edits);
        if (r.stored.is_null())
            EXPECT_FALSE(attrs().contains(r.key)) << attrs().dump();
        else
            EXPECT_EQ(attrs()[r.key], r.stored);
        // The id here is a card's. The edit must then do nothing at all: no undo step, the header
        // unchanged, and no title written to the card.
        if (std::string(r.name) == "not a header") {
            EXPECT_EQ(undoDepth(), depth);
            EXPECT_EQ(attrs().dump(), before);
            EXPECT_FALSE(spatial("a").contains("title"));
        } else {
            EXPECT_EQ(undoDepth(), depth + 1) << "a step even when the value stays";
        }
    }
}

} // namespace section_settings_test
} // namespace zd
