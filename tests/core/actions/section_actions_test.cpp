/*
 * Exercises the three section actions, which group neighbouring blocks of a note into a section,
 * change that section and take it apart again. The tests that run an action call its handler
 * directly on a real vault, and read the stored document back to check what was saved. Refused
 * calls are compared with a snapshot taken beforehand to prove that nothing was written. The
 * document check is state shared outside the fixture, set by one test and cleared after each.
 */
#include "builtin_actions_fixture.h"
#include "services/builtin_actions/section_actions.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

class SectionActions : public BuiltinActionsTest {
protected:
    // The function given to setDocumentCheck outlives the test object. Left in place, one that
    // reports errors would make creates fail in later tests of the same process.
    void TearDown() override {
        section_actions::setDocumentCheck({});
        BuiltinActionsTest::TearDown();
    }

    // Goes straight to the handler with no executor in between, so the refusals of missing
    // parameters seen here are the handler's own.
    ActionResult call(int which, const Json &params, const WorkspaceContext &context) {
        return wait(sectionActions()[which]->handler(SharedJson(params), context));
    }

    // A note of four paragraphs; its block ids in reading order.
    QStringList noteWithBlocks(QString *noteId) {
        *noteId = newNote(QStringLiteral("Board"), QStringLiteral("one\n\ntwo\n\nthree\n\nfour"));
        QStringList out;
        const Json doc = stored(*noteId);
        for (const Json &id : doc["doc"]["root"])
            out << QString::fromStdString(id.get<std::string>());
        return out;
    }

    // Hides the base fixture's id map of the same name, so ids[...] does not reach that map from
    // this class. Starting from Json::array() makes an empty list come out as [] and not as null.
    static Json ids(const QStringList &list) {
        Json out = Json::array();
        for (const QString &id : list)
            out.push_back(id.toStdString());
        return out;
    }
};

// Positions in sectionActions(). The definitions test below pins the same order by name, so a
// reordering has to change both.
constexpr int kCreate = 0, kUpdate = 1, kDissolve = 2;

} // namespace

TEST_F(SectionActions, DefinitionsAreAgentOnlyModifyTools) {
    const ActionList &list = sectionActions();
    ASSERT_EQ(list.size(), 3);
    const QStringList names{"section.create", "section.update", "section.dissolve"};
    // Update requires just the two ids, so a call may change the edges alone or the layout alone,
    // as the round trip below does.
    const std::vector<Json> required{Json::parse(R"(["noteId","blockIds","layout"])"),
                                     Json::parse(R"(["noteId","sectionId"])"), Json::parse(R"(["noteId","sectionId"])")};
    for (int i = 0; i < 3; ++i) {
        const ActionDef &def = *list[i];
        EXPECT_EQ(def.name, names[i]);
        EXPECT_TRUE(def.hiddenFromAi);
        EXPECT_TRUE(def.mcpExposed);
        EXPECT_EQ(def.mcpPermission, ActionMcpPermission::modify);
        EXPECT_EQ(def.safety, ActionSafety::confirmation);
        EXPECT_TRUE(def.params.isEmpty());
        EXPECT_EQ(def.parametersJsonSchema()["required"], required[std::size_t(i)]);
    }
    EXPECT_EQ(list[0]->parametersJsonSchema()["properties"]["edges"]["items"]["required"], Json::parse(R"(["from","to"])"));
}

TEST_F(SectionActions, RefusalsWriteNothing) {
    QString note;
    const QStringList blocks = noteWithBlocks(&note);
    ASSERT_EQ(blocks.size(), 4);
    const Json before = stored(note);
    WorkspaceCallbacks busy;
    QStringList asked;
    // The lambda is a coroutine that reaches asked through its closure, so both busy and asked
    // have to stay alive until the call has finished. It takes id by value, so the id lives in the
    // coroutine itself.
    busy.isNoteBusy = [&asked](QString id) -> QCoro::Task<bool> {
        asked << id;
        co_return true;
    };
    struct Row {
        int action;
        Json params;
        bool busy;
        QString message;
    };
    const Json pair = ids({blocks[0], blocks[1]});
    // An id of blanks counts as empty, blocks 0 and 2 skip block 1 and so are not contiguous, a
    // number is no layout, and an ordinary paragraph's id is not a section. Only one row uses the
    // busy host, so asked must end with exactly one id.
    const Row rows[] = {
        {kCreate, Json{{"blockIds", pair}, {"layout", "columns"}}, false, "noteId is required."},
        {kCreate, Json{{"noteId", "   "}, {"blockIds", pair}, {"layout", "columns"}}, false, "noteId is required."},
        {kCreate, Json{{"noteId", note.toStdString()}, {"blockIds", pair}, {"layout", "columns"}}, true, "note_is_editing"},
        {kCreate, Json{{"noteId", note.toStdString()}, {"blockIds", ids({blocks[0], blocks[2]})}, {"layout", "columns"}},
         false, "blocks_not_contiguous"},
        {kCreate, Json{{"noteId", note.toStdString()}, {"blockIds", pair}, {"layout", 3}}, false, "invalid_layout"},
        {kCreate, Json{{"noteId", "no-such-note"}, {"blockIds", pair}, {"layout", "columns"}}, false,
         "Note not found: no-such-note"},
        {kDissolve, Json{{"noteId", note.toStdString()}, {"sectionId", blocks[0].toStdString()}}, false, "section_not_found"},
        {kUpdate, Json{{"noteId", note.toStdString()}, {"sectionId", "nope"}}, false, "section_not_found"},
    };
    for (const Row &r : rows) {
        const ActionResult res = call(r.action, r.params, r.busy ? inApp(std::nullopt, busy) : inApp());
        EXPECT_FALSE(res.success);
        EXPECT_EQ(messageOf(res), r.message);
    }
    EXPECT_EQ(asked, QStringList({note}));
    EXPECT_EQ(stored(note), before);
}

TEST_F(SectionActions, CreateUpdateDissolveRoundTrip) {
    QString note;
    const QStringList blocks = noteWithBlocks(&note);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    // The blocks are passed as 2, 1 on purpose: the members must come back in document order, 1,
    // 2. No positions are passed either, and the free layout then answers with the
    // positions_estimated warning.
    const ActionResult made = call(kCreate,
                                   Json{{"noteId", note.toStdString()},
                                        {"blockIds", ids({blocks[2], blocks[1]})},
                                        {"layout", "free"},
                                        {"edges", Json::parse(R"([{"from":")" + blocks[1].toStdString() + R"(","to":")" +
                                                              blocks[2].toStdString() + R"("}])")}},
                                   inApp());
    ASSERT_TRUE(made.success) << messageOf(made).toStdString();
    EXPECT_EQ(messageOf(made), QStringLiteral("OK"));
    const Json &data = made.data->get();
    const QString section = QString::fromStdString(data["sectionId"].get<std::string>());
    EXPECT_TRUE(section.startsWith(QStringLiteral("b_sec_"))) << section.toStdString();
    EXPECT_EQ(data["members"], ids({blocks[1], blocks[2]}));
    EXPECT_EQ(data["warnings"], Json::parse(R"(["positions_estimated"])"));

    Json doc = stored(note);
    // The section goes in just before its first member and the members stay in the root, so four
    // entries become five.
    EXPECT_EQ(doc["doc"]["root"], ids({blocks[0], section, blocks[1], blocks[2], blocks[3]}));
    EXPECT_EQ(doc["doc"]["blocks"][section.toStdString()]["type"], "spatial_section");
    EXPECT_TRUE(doc.contains("min_writer_version"));
    EXPECT_GE(doc["meta"]["updated_at"].get<qint64>(), start);
    // The edge was sent without an id; the generated one ends with the edge's index in the list,
    // here 0.
    const std::string edgeId = doc["doc"]["blocks"][section.toStdString()]["attrs"]["edges"][0]["id"];
    EXPECT_EQ(edgeId.rfind("se_", 0), 0u);
    EXPECT_EQ(edgeId.substr(edgeId.size() - 2), "_0");

    // Two connectors without ids share one time stamp.
    const Json twoEdges = Json::parse(R"([{"from":")" + blocks[1].toStdString() + R"(","to":")" + blocks[2].toStdString() +
                                      R"("},{"from":")" + blocks[2].toStdString() + R"(","to":")" + blocks[1].toStdString() +
                                      R"("}])");
    // The two edges run in opposite directions between the same blocks and still count as one
    // pair. The index in the message starts at 0, so [1] is the second edge.
    const ActionResult dup = call(kUpdate, Json{{"noteId", note.toStdString()}, {"sectionId", section.toStdString()},
                                                {"edges", twoEdges}},
                                  inApp());
    EXPECT_EQ(messageOf(dup), QStringLiteral("invalid_edges[1]: duplicate pair"));
    const ActionResult toColumns = call(kUpdate, Json{{"noteId", note.toStdString()}, {"sectionId", section.toStdString()},
                                                      {"layout", "columns"}, {"columnCount", 2}},
                                        inApp());
    ASSERT_TRUE(toColumns.success) << messageOf(toColumns).toStdString();
    doc = stored(note);
    EXPECT_EQ(doc["doc"]["blocks"][section.toStdString()]["attrs"]["layout"], "columns");
    // Both cards were stacked at x 0, so they keep their order: one per column.
    EXPECT_EQ(doc["doc"]["blocks"][blocks[1].toStdString()]["attrs"]["spatial"]["column"], 0);
    EXPECT_EQ(doc["doc"]["blocks"][blocks[2].toStdString()]["attrs"]["spatial"]["column"], 1);

    const ActionResult gone = call(kDissolve, Json{{"noteId", note.toStdString()}, {"sectionId", section.toStdString()}}, inApp());
    ASSERT_TRUE(gone.success) << messageOf(gone).toStdString();
    EXPECT_FALSE(gone.data->get().contains("warnings"));
    doc = stored(note);
    EXPECT_EQ(doc["doc"]["root"], ids(blocks));
    // doc is not const, so [] adds a null for a missing key: this passes both when spatial was
    // removed and when it was set to null.
    EXPECT_TRUE(doc["doc"]["blocks"][blocks[1].toStdString()]["attrs"]["spatial"].is_null());
}

TEST_F(SectionActions, ACheckFindingErrorsBlocksTheWrite) {
    QString note;
    const QStringList blocks = noteWithBlocks(&note);
    const Json before = stored(note);
    // bad_child is reported twice but must appear once in the message. The expected order fits
    // first-seen as well as alphabetical order, so the test does not settle which one applies.
    section_actions::setDocumentCheck([](const Json &) {
        return QStringList{"bad_child", "bad_root", "bad_child"};
    });
    const ActionResult r = call(kCreate, Json{{"noteId", note.toStdString()}, {"blockIds", ids({blocks[0], blocks[1]})},
                                              {"layout", "columns"}},
                                inApp());
    EXPECT_EQ(messageOf(r), QStringLiteral("invalid_result: bad_child, bad_root"));
    EXPECT_EQ(stored(note), before);
}

TEST_F(SectionActions, ConnectorIdsShareTheirRunsTimeStamp) {
    const EdgeIdGenerator gen = section_actions::edgeIdGen();
    const QString first = gen(0), second = gen(1);
    EXPECT_TRUE(first.startsWith(QStringLiteral("se_")) && first.endsWith(QStringLiteral("_0")));
    // Cutting two characters removes _0 and _1; what is left must match because both ids come from
    // one generator. An index of 10 or more would need a longer cut.
    EXPECT_EQ(first.chopped(2), second.chopped(2));
    EXPECT_TRUE(second.endsWith(QStringLiteral("_1")));
}

TEST_F(SectionActions, RegisteredWithTheBuiltinsAfterExport) {
    ActionRegistry registry;
    registerBuiltinActions(registry, BuiltinActionOptions{true});
    const ActionList all = registry.allActions();
    QStringList names;
    for (const ActionDefPtr &a : all)
        names << a->name;
    // Taking the last three names pins the section actions to the end of the registry in this
    // order, so an action registered after them makes this fail.
    EXPECT_EQ(names.mid(names.size() - 3), QStringList({"section.create", "section.update", "section.dissolve"}));
}
