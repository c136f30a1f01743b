// The tag routes over real HTTP against the process's tag service: the listed hierarchy,
// ensuring tags (answered only once their save is done), changing one tag and deleting one
// with its children moved up (and moved back when the delete does not happen).
#include "agent_api_fixture.h"

#include "core/tags/tag_service.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>
#include <QTimer>

namespace zd {
namespace {

using test::replyJson;

QStringList idsOf(const Json &refs) {
    QStringList out;
    for (const Json &r : refs)
        out << jsonString(r, "id");
    return out;
}

// The tag service is one object for the whole process, so whatever a test leaves in it would reach
// the next one. SetUp therefore starts from an unloaded service, and TearDown unloads it again and
// drops the writer and both hooks.
class AgentApiTagTest : public test::AgentApiFixture {
protected:
    void SetUp() override {
        AgentApiFixture::SetUp();
        service().unload();
    }
    void TearDown() override {
        service().unload();
        // The writer and hooks set by tests capture the fixture or a test's local variables by
        // reference. They have to go before those objects die, or a later save or delete would
        // call into freed memory.
        service().setFileWriter({});
        service().removeTagFromNotesHook = {};
        service().onSaveFailure = {};
        AgentApiFixture::TearDown();
    }
    static TagService &service() { return TagService::instance(); }
    // An unknown id gives the parents of a default node instead of dereferencing an empty
    // optional, so a wrong id shows up as a failed comparison and not as a crash.
    static QStringList parentsOf(const QString &id) { return service().getTag(id).value_or(TagNode()).parents; }

    // P and Q at the top, T under both, A and B under T (A also under Q), Old deleted under T.
    void loadFamily() {
        // The order of this list matters: the list test expects P, Q, T, A, B in exactly this
        // order and reads the tags by index. A names T before Q, which the delete tests rely on
        // when they compare parent order.
        QList<TagNode> nodes = {
            TagNode(QStringLiteral("P"), QStringLiteral("Projects")),
            TagNode(QStringLiteral("Q"), QStringLiteral("Queue")),
            TagNode(QStringLiteral("T"), QStringLiteral("Topic"), {QStringLiteral("P"), QStringLiteral("Q")}),
            TagNode(QStringLiteral("A"), QStringLiteral("Alpha"), {QStringLiteral("T"), QStringLiteral("Q")}),
            TagNode(QStringLiteral("B"), QStringLiteral("Beta"), {QStringLiteral("T")}),
            TagNode(QStringLiteral("Old"), QStringLiteral("Old"), {QStringLiteral("T")}, 5000),
        };
        // P alone has a sort order and T alone a description, so the list test can tell a given
        // value from an absent one.
        nodes[0].sortOrder = 3;
        nodes[2].description = QStringLiteral("about topics");
        service().load(nodes, {});
    }
};

TEST(ApiColor, NamesOfTheTableHashTextsAndNothingElse) {
    struct ColorCase {
        std::optional<QString> given;
        std::optional<QString> hex;
    };
    // Names match whatever their case, and grey and gray give the same colour. Text starting with
    // a hash passes through unchanged even when it is no colour. Nothing is trimmed, so " red"
    // with its leading blank is unknown, as are the empty and the absent value.
    const std::vector<ColorCase> cases = {
        {QStringLiteral("Red"), QStringLiteral("#EF4444")},
        {QStringLiteral("RED"), QStringLiteral("#EF4444")},
        {QStringLiteral("grey"), QStringLiteral("#6B7280")},
        {QStringLiteral("gray"), QStringLiteral("#6B7280")},
        {QStringLiteral("Stone"), QStringLiteral("#78716C")},
        {QStringLiteral("#not-a-colour"), QStringLiteral("#not-a-colour")},
        {QStringLiteral(" red"), std::nullopt},
        {QStringLiteral("mauve"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const ColorCase &c : cases) {
        SCOPED_TRACE(c.given.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(resolveApiColorToHex(c.given), c.hex);
    }
}

TEST_F(AgentApiTagTest, ListShowsLiveTagsWithReferencesRootsAndOnlyGivenSortOrders) {
    loadFamily();
    auto reply = call("GET", "/api/v1/tags");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body.toStdString();
    const Json answer = replyJson(*reply);
    QStringList ids;
    for (const Json &t : answer["tags"])
        ids << jsonString(t, "id");
    // Five of the six loaded tags come back, in the order they were loaded.
    EXPECT_EQ(ids, (QStringList{"P", "Q", "T", "A", "B"})) << "a deleted tag is not listed";
    EXPECT_EQ(jsonInt(answer, "count"), 5);
    // Roots are the tags without parents. T, A and B each have at least one, which leaves P and Q.
    EXPECT_EQ(answer["roots"], (Json::array({Json{{"id", "P"}, {"name", "Projects"}}, Json{{"id", "Q"}, {"name", "Queue"}}})));
    // Index 2 is T because of the load order. This is a reference into the answer, not a copy, so
    // the answer has to stay alive as long as it is used.
    const Json &topic = answer["tags"][2];
    std::vector<std::string> keys;
    // The comparison covers the order of the keys as well as their names. They are not in
    // alphabetical order, so a JSON type that sorts its keys would fail here. The missing
    // sortOrder is checked by the same list.
    for (auto it = topic.begin(); it != topic.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "parents", "children", "aliases", "description", "style"}));
    EXPECT_EQ(topic["parents"], (Json::array({Json{{"id", "P"}, {"name", "Projects"}}, Json{{"id", "Q"}, {"name", "Queue"}}})));
    EXPECT_EQ(idsOf(topic["children"]), (QStringList{"A", "B"})) << "the deleted child is in no children list";
    EXPECT_EQ(jsonString(topic, "description"), QStringLiteral("about topics"));
    EXPECT_EQ(topic["style"], service().getStyle(QStringLiteral("T")).toJson());
    EXPECT_EQ(answer["tags"][0]["sortOrder"], 3);
    // A tag without a description still sends the key, with null as its value, whereas a tag
    // without a sort order leaves that key out altogether, as the loop below checks for the other
    // four tags.
    EXPECT_TRUE(answer["tags"][1]["description"].is_null());
    for (int i = 1; i < 5; ++i)
        EXPECT_FALSE(answer["tags"][i].contains("sortOrder")) << i;

    // The permission is changed while the server is running, and the very next request has to
    // respect it.
    settings.aiAgentApiAllowRead = false;
    auto refused = call("GET", "/api/v1/tags");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(jsonString(replyJson(*refused), "error"), QStringLiteral("Read permission denied"));
}

TEST_F(AgentApiTagTest, EnsureCreatesLinksStylesAndWarnsOfCycles) {
    loadFamily();
    // Taken before the request, so that the check further down can show that the unknown colour
    // "mauve" left the old colour alone.
    const std::optional<QString> projectsColor = service().getStyle(QStringLiteral("P")).colorHex;
    // The items are handled in order and build on each other. The first has no name left once its
    // markup is removed. Reading is made with the parent Books, which is made along with it.
    // Projects is found by name as P. Books then asks for Reading as its parent, which would close
    // a loop, and the last item meets Reading again.
    const QByteArray body = R"({"tags":[
        {"name":"<b></b>"},
        {"name":"  <i>Reading</i> ","parents":["Books"],"color":"Teal","description":"to read","sortOrder":4.8},
        {"name":"Projects","color":"mauve","variant":"glass"},
        {"name":"Books","parents":["Reading"]},
        {"name":"Reading","style":{"color_hex":"#123456","variant":"outlined"}}
    ]})";
    auto reply = call("POST", "/api/v1/tags/ensure", body);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body.toStdString();
    const Json answer = replyJson(*reply);
    EXPECT_EQ(answer["results"], (Json::array({
                                     Json{{"name", "Reading"}, {"id", "Reading"}, {"action", "created"}},
                                     Json{{"name", "Projects"}, {"id", "P"}, {"action", "existing"}},
                                     Json{{"name", "Books"}, {"id", "Books"}, {"action", "existing"}},
                                     Json{{"name", "Reading"}, {"id", "Reading"}, {"action", "existing"}},
                                 })))
        << "a request naming only HTML tags is skipped; a parent made earlier counts as existing";
    // Five items less the skipped one give four results, one created and three existing. Books,
    // made only as the parent of Reading, is not in the created count.
    EXPECT_EQ(jsonInt(answer, "created"), 1);
    EXPECT_EQ(jsonInt(answer, "existing"), 3);
    ASSERT_EQ(answer["warnings"].size(), 1u);
    const QString warning = fromStd(answer["warnings"][0].get<std::string>());
    // Only the start of the warning is fixed, so the wording of the reason after the colon can
    // change without breaking this test.
    EXPECT_TRUE(warning.startsWith(QStringLiteral("Skipped parent \"Reading\" for \"Books\": "))) << warning.toStdString();

    EXPECT_EQ(parentsOf(QStringLiteral("Reading")), (QStringList{"Books"}));
    EXPECT_TRUE(parentsOf(QStringLiteral("Books")).isEmpty());
    const TagNode reading = *service().getTag(QStringLiteral("Reading"));
    EXPECT_EQ(reading.description, QStringLiteral("to read"));
    // The fraction is cut off, not rounded: 4.8 becomes 4.
    EXPECT_EQ(reading.sortOrder, 4);
    // The last spec's whole style replaced the colour the first one resolved.
    EXPECT_EQ(service().getStyle(QStringLiteral("Reading")).colorHex, QStringLiteral("#123456"));
    EXPECT_EQ(service().getStyle(QStringLiteral("Reading")).variant, PillVariant::outlined);
    // An unknown colour name is dropped; the variant still applies.
    const TagStyle projects = service().getStyle(QStringLiteral("P"));
    EXPECT_EQ(projects.variant, PillVariant::glass);
    EXPECT_EQ(projects.colorHex, projectsColor);
    ASSERT_FALSE(controller->auditLog().isEmpty());
    EXPECT_EQ(controller->auditLog().last().action, QStringLiteral("ensure_tags"));
    EXPECT_FALSE(service().isBatchMode());

    // A colour name resolved by this route needs a request of its own, because in the one above
    // the later style replaced the colour before it could be looked at.
    auto colour = call("POST", "/api/v1/tags/ensure", R"({"tags":[{"name":"Sea","color":"teal"}]})");
    ASSERT_TRUE(colour);
    EXPECT_EQ(service().getStyle(QStringLiteral("Sea")).colorHex, QStringLiteral("#14B8A6"));

    // Text where a list of parents is expected fails the request as a whole, even though the item
    // before it is well formed.
    auto wrongType = call("POST", "/api/v1/tags/ensure", R"({"tags":[{"name":"Fine"},{"name":"Bad","parents":"x"}]})");
    ASSERT_TRUE(wrongType);
    EXPECT_EQ(wrongType->status, 500);
    EXPECT_FALSE(service().isBatchMode()) << "batch mode ends also after a failure";
    auto notObjects = call("POST", "/api/v1/tags/ensure", R"({"tags":["x"]})");
    ASSERT_TRUE(notObjects);
    EXPECT_EQ(notObjects->status, 500);
}

// The tags of a vault folder, saved through a writer the test controls.
class AgentApiTagSaveTest : public AgentApiTagTest {
protected:
    void SetUp() override {
        AgentApiTagTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The writer is in place before the vault is loaded, so anything the load itself writes
        // also goes through it and can be cleared from the record afterwards.
        service().setFileWriter([this](QString path, QString text) -> QCoro::Task<void> {
            // A slow disk: the write lands a while after it was asked for.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(300);
            // Waiting on the timer gives control back to the event loop for 300 ms. A route that
            // answered without waiting for the save would be caught with nothing recorded yet.
            co_await timer;
            // The flag is read when the write lands, not when it is asked for, and a failing write
            // leaves no path in the record because the throw comes first.
            if (failWrites)
                throw IoError(QStringLiteral("disk full"));
            written << path;
            co_return;
        });
        service().onSaveFailure = [this](TagSaveFailureKind k) { failures << k; };
        const QByteArray key(32, 'k');
        // The key is captured by copy because the cipher's function can be called long after SetUp
        // has returned and its local key is gone.
        test::wait(service().loadForVault(dir.path(), TagFileCipher([key] { return std::optional<QByteArray>(key); })));
        ASSERT_TRUE(service().isLoaded());
        // From here on the record holds only what a test's own request wrote.
        written.clear();
    }
    // The folder outlives TearDown, since members are destroyed after it. The service is thus
    // unloaded while its files still exist.
    QTemporaryDir dir;
    bool failWrites = false;
    QStringList written;
    QList<TagSaveFailureKind> failures;
};

TEST_F(AgentApiTagSaveTest, EnsureAnswersOnlyOnceItsSaveIsDone) {
    // Work has an item of its own ahead of Home, so both count as created. Had it been named only
    // as a parent, the count would be 1.
    auto reply = call("POST", "/api/v1/tags/ensure", R"({"tags":[{"name":"Work"},{"name":"Home","parents":["Work"]}]})");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body.toStdString();
    EXPECT_FALSE(written.isEmpty()) << "the answer came before the tag files were written";
    EXPECT_EQ(jsonInt(replyJson(*reply), "created"), 2);
}

TEST_F(AgentApiTagSaveTest, EnsureWhoseSaveFailsIsReportedAsAFailure) {
    // Set after SetUp, so the load has already succeeded and only the save of this request fails.
    failWrites = true;
    auto reply = call("POST", "/api/v1/tags/ensure", R"({"tags":[{"name":"Work"}]})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500) << reply->body.toStdString();
    // The word in brackets is the kind of failure, the same one that the hook receives below. The
    // list comparison there also proves that the failure is reported once and not repeated.
    EXPECT_EQ(jsonString(replyJson(*reply), "error"), QStringLiteral("Tags could not be saved (io)"));
    EXPECT_EQ(failures, (QList<TagSaveFailureKind>{TagSaveFailureKind::io})) << "the user hears of it too";
    EXPECT_FALSE(service().isBatchMode());
}

TEST_F(AgentApiTagTest, UpdateRenamesLinksAndSetsOrderAndStyle) {
    loadFamily();
    struct UpdateCase {
        const char *name;
        QByteArray body;
        int status;
        // The checks capture nothing and reach the service through the static helpers, so they see
        // its state after the request and not when the table was built.
        std::function<void()> check;
    };
    // The cases run in order on one tag and each starts from what the last one left. T's parents
    // go from P, Q to Q and then to Fresh, Q, and its sort order from 7 to untouched to cleared.
    // Moving or removing a case changes what the later ones should expect.
    const std::vector<UpdateCase> cases = {
        {"rename keeps the id", R"({"name":"<b>Big</b> topic "})", 200,
         [] { EXPECT_EQ(service().getTag(QStringLiteral("T"))->name, QStringLiteral("Big topic")); }},
        {"a parent by its name is not detached", R"({"removeParents":["Projects"]})", 200,
         [] { EXPECT_EQ(parentsOf(QStringLiteral("T")), (QStringList{"P", "Q"})); }},
        {"a parent by its id is", R"({"removeParents":["P"]})", 200,
         [] { EXPECT_EQ(parentsOf(QStringLiteral("T")), (QStringList{"Q"})); }},
        {"a new parent is made and put first; a cycle is skipped", R"({"addParents":["Fresh","Alpha"," "]})", 200,
         [] {
             // Fresh goes ahead of Q. Alpha is the name of A, a child of T, so linking it would
             // close a loop, and the blank name adds nothing.
             EXPECT_EQ(parentsOf(QStringLiteral("T")), (QStringList{"Fresh", "Q"}));
             EXPECT_TRUE(service().getTag(QStringLiteral("Fresh")).has_value());
         }},
        {"sort order from a number", R"({"sortOrder":7.9,"description":"new words"})", 200,
         [] {
             EXPECT_EQ(service().getTag(QStringLiteral("T"))->sortOrder, 7);
             EXPECT_EQ(service().getTag(QStringLiteral("T"))->description, QStringLiteral("new words"));
         }},
        {"sort order as text leaves it", R"({"sortOrder":"9"})", 200,
         [] { EXPECT_EQ(service().getTag(QStringLiteral("T"))->sortOrder, 7); }},
        {"sort order null clears it", R"({"sortOrder":null})", 200,
         [] { EXPECT_FALSE(service().getTag(QStringLiteral("T"))->sortOrder.has_value()); }},
        {"colour taken as given, variant by name", R"({"color":"red","variant":"glass"})", 200,
         [] {
             // This route stores the colour text as it came, unlike the ensure route, which turns
             // "teal" into its hex value.
             EXPECT_EQ(service().getStyle(QStringLiteral("T")).colorHex, QStringLiteral("red"));
             EXPECT_EQ(service().getStyle(QStringLiteral("T")).variant, PillVariant::glass);
         }},
        {"an unknown variant keeps the current one", R"({"variant":"sparkly","color":"#101010"})", 200,
         [] {
             // The glass variant comes from the case before. The unknown name does not stop the
             // colour in the same request from being stored.
             EXPECT_EQ(service().getStyle(QStringLiteral("T")).colorHex, QStringLiteral("#101010"));
             EXPECT_EQ(service().getStyle(QStringLiteral("T")).variant, PillVariant::glass);
         }},
        {"a style of the wrong shape is ignored", R"({"style":"bold"})", 200,
         [] { EXPECT_EQ(service().getStyle(QStringLiteral("T")).colorHex, QStringLiteral("#101010")); }},
        {"a wrong type changes nothing before it", R"({"name":"Never","addParents":"Projects"})", 500,
         [] { EXPECT_EQ(service().getTag(QStringLiteral("T"))->name, QStringLiteral("Big topic")); }},
        {"a deleted tag is still found", R"({"description":"kept"})", 200,
         [] { EXPECT_EQ(service().getTag(QStringLiteral("Old"))->description, QStringLiteral("kept")); }},
    };
    for (const UpdateCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The target is chosen by the start of the case's name, so rewording the case for the
        // deleted tag would silently send its request to T.
        const QByteArray id = QByteArray(c.name).startsWith("a deleted") ? "Old" : "T";
        auto reply = call("PATCH", "/api/v1/tags/" + id, c.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status) << reply->body.toStdString();
        if (c.status == 200)
            EXPECT_EQ(replyJson(*reply), (Json{{"ok", true}}));
        c.check();
    }
    auto missing = call("PATCH", "/api/v1/tags/Nope", "{}");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(jsonString(replyJson(*missing), "error"), QStringLiteral("Tag not found"));
    // The last entry still belongs to the last case of the table, which shows that the request for
    // the missing tag added none after it. Logged paths leave out the "/api/v1" prefix.
    EXPECT_EQ(controller->auditLog().last().path, QStringLiteral("/tags/Old"));
}

TEST_F(AgentApiTagTest, DeleteMovesChildrenUpToTheTagsParents) {
    loadFamily();
    auto refused = call("DELETE", "/api/v1/tags/T");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << "deleting is off by default";
    EXPECT_TRUE(service().getTag(QStringLiteral("T"))->isLive());

    settings.aiAgentApiAllowDelete = true;
    QStringList removedFrom;
    // The id is taken by value, so the coroutine keeps its own copy. The second number of the
    // result is zero here and one in the failed delete below, where it stops the tag from being
    // deleted.
    service().removeTagFromNotesHook = [&](QString id) -> QCoro::Task<TagRemovalResult> {
        removedFrom << id;
        co_return TagRemovalResult{2, 0};
    };
    auto reply = call("DELETE", "/api/v1/tags/T");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body.toStdString();
    // Old is also a child of T but is deleted already, so only A and B are counted.
    EXPECT_EQ(replyJson(*reply), (Json{{"ok", true}, {"childrenReparented", 2}}));
    EXPECT_EQ(removedFrom, (QStringList{"T"}));
    // Deleting marks the tag and keeps it in the service, so it can still be fetched by its id.
    EXPECT_FALSE(service().getTag(QStringLiteral("T"))->isLive());
    // A had Q already: it is not listed twice.
    EXPECT_EQ(parentsOf(QStringLiteral("A")), (QStringList{"P", "Q"}));
    // The order follows from putting each new parent first: B starts with T, takes P and then Q in
    // front, and loses T, which leaves Q, P. For A only P is new, which gives P, Q.
    EXPECT_EQ(parentsOf(QStringLiteral("B")), (QStringList{"Q", "P"}));
    EXPECT_EQ(controller->auditLog().last().action, QStringLiteral("delete_tag"));

    auto missing = call("DELETE", "/api/v1/tags/Nope");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(AgentApiTagTest, FailedDeletePutsTheChildrenBackAsTheyWere) {
    loadFamily();
    settings.aiAgentApiAllowDelete = true;
    // One note could not be updated, so the tag must stay live and the links that were already
    // moved have to be undone.
    service().removeTagFromNotesHook = [](QString) -> QCoro::Task<TagRemovalResult> { co_return TagRemovalResult{1, 1}; };
    auto reply = call("DELETE", "/api/v1/tags/T");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(jsonString(replyJson(*reply), "error"), QStringLiteral("Delete failed — some notes could not be updated"));
    EXPECT_TRUE(service().getTag(QStringLiteral("T"))->isLive());
    // The old order counts too: T comes before Q again, just as it was loaded.
    EXPECT_EQ(parentsOf(QStringLiteral("A")), (QStringList{"T", "Q"}));
    EXPECT_EQ(parentsOf(QStringLiteral("B")), (QStringList{"T"}));
    // The child lists are checked as well as the parents, so a rollback that restored only one
    // direction of the links would fail.
    EXPECT_EQ(service().getChildren(QStringLiteral("T")), (QStringList{"A", "B"}));
    EXPECT_EQ(service().getChildren(QStringLiteral("P")), (QStringList{"T"}));
}

TEST_F(AgentApiTagTest, McpTagToolsRunTheRouteOperations) {
    loadFamily();
    // An argument the tool does not know has no effect on the result.
    const Json listed = test::mcpToolCall(QStringLiteral("list_tags"), Json{{"ignored", true}});
    EXPECT_EQ(jsonInt(listed, "count"), 5) << listed.dump();

    const Json updated = test::mcpToolCall(QStringLiteral("update_tag"), Json{{"id", "T"}, {"name", "Renamed"}});
    // On success the tool gives back the route's body as it is, while a refused call carries the
    // HTTP status in a member of its own, as the next calls show.
    EXPECT_EQ(updated, (Json{{"ok", true}}));
    EXPECT_EQ(service().getTag(QStringLiteral("T"))->name, QStringLiteral("Renamed"));
    // An id with characters outside the allowed shape is answered like an unknown tag, and the tag
    // T that it ends in keeps its name.
    const Json badId = test::mcpToolCall(QStringLiteral("update_tag"), Json{{"id", "../T"}, {"name", "x"}});
    EXPECT_EQ(badId["status"], 404) << badId.dump();
    EXPECT_EQ(service().getTag(QStringLiteral("T"))->name, QStringLiteral("Renamed"));

    const Json refused = test::mcpToolCall(QStringLiteral("delete_tag"), Json{{"id", "B"}});
    EXPECT_EQ(refused["status"], 403) << refused.dump();
    settings.aiAgentApiAllowDelete = true;
    const Json deleted = test::mcpToolCall(QStringLiteral("delete_tag"), Json{{"id", "B"}});
    // B has no children, so nothing is moved up. The same call was refused just before, which
    // shows that the tools obey the delete permission too.
    EXPECT_EQ(deleted, (Json{{"ok", true}, {"childrenReparented", 0}})) << deleted.dump();
    EXPECT_FALSE(service().getTag(QStringLiteral("B"))->isLive());
}

} // namespace
} // namespace zd
