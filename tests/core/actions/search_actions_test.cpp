// The search and navigation actions over a real vault and its derived index.
#include "builtin_actions_fixture.h"

namespace zd {
namespace {

using test::wait;

class SearchActions : public test::BuiltinActionsTest {};

// Who asks: the app with no note open, the app with the hidden note open, or an agent outside the
// app. The same query can give different counts, as a hidden note becomes readable in the app
// while it is open.
enum class Reader { inAppNoNote, inAppOnHidden, outsideAgent };

struct SearchCase {
    // Becomes the test's name suffix through the lambda at the end of the table, so it has to be
    // unique and hold only letters, digits or underscores.
    const char *name;
    const char *action;
    // JSON text in which $open, $hid and $np stand for the ids of the notes made in the test body.
    // Those ids exist only at run time, so the table cannot hold them; message uses the same
    // placeholders.
    const char *params;
    Reader reader;
    bool success;
    const char *message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the struct's raw bytes.
void PrintTo(const SearchCase &c, std::ostream *os) { *os << c.name; }

class SearchActionsTable : public test::BuiltinActionsTest, public ::testing::WithParamInterface<SearchCase> {};

// Notes: "open" (plain), "hid" (hidden), "np" (note password). Hidden and protected notes
// are answered for like missing ones; a wrong parameter kind ends as the executor's failure.
TEST_P(SearchActionsTable, RefusalsAndVisibility) {
    const SearchCase &c = GetParam();
    ids["open"] = newNote(QStringLiteral("Alpha plan"), QStringLiteral("alpha text in the open note"));
    ids["hid"] = newNote(QStringLiteral("Alpha hidden"), QStringLiteral("alpha text hidden away"));
    ids["np"] = newNote(QStringLiteral("Alpha secret"), QStringLiteral("alpha text under a password"));
    // The notes have to exist first, since these lists hold their ids. All three contain "alpha",
    // so in a search only visibility tells them apart.
    hiddenIds = {ids["hid"]};
    npIds = {ids["np"]};

    WorkspaceContext context = c.reader == Reader::outsideAgent    ? outsideAgent()
                               : c.reader == Reader::inAppOnHidden ? inApp(ids["hid"])
                                                                   : inApp();
    const ActionResult r = run(QString::fromUtf8(c.action), expandJson(c.params), context);
    EXPECT_EQ(r.success, c.success) << messageOf(r).toStdString();
    EXPECT_EQ(messageOf(r), expand(QString::fromUtf8(c.message)));
}

// Three notes match alpha, and the counts follow from visibility: 1 when the hidden and the
// protected note are both left out, 2 when the hidden note is the open one. An empty query is
// refused, but a single blank is searched for as it is. A missing parameter, a wrong type and an
// empty string each end in a different message. In get_note_info a hidden note reads as not found,
// while the protected one, asked for in the app, gets its own refusal. For the outside agent,
// navigate_to_note turns down a hidden id with the not-found text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchActionsTable,
    ::testing::Values(
        SearchCase{"EmptyQuery", "search_notes", R"({"query":""})", Reader::inAppNoNote, false,
                   "Search query cannot be empty."},
        SearchCase{"MissingQuery", "search_notes", R"({})", Reader::inAppNoNote, false, "Missing required parameter: query"},
        SearchCase{"NumberQuery", "search_notes", R"({"query":5})", Reader::inAppNoNote, false,
                   "Action failed: Parameter \"query\" must be text."},
        SearchCase{"TextLimit", "search_notes", R"({"query":"alpha","limit":"3"})", Reader::inAppNoNote, false,
                   "Action failed: Parameter \"limit\" must be an integer."},
        SearchCase{"OnlyReadableNotesFound", "search_notes", R"({"query":"Alpha"})", Reader::inAppNoNote, true,
                   "Found 1 note matching \"Alpha\"."},
        SearchCase{"OutsideAgentFindsOnlyReadable", "search_notes", R"({"query":"alpha"})", Reader::outsideAgent, true,
                   "Found 1 note matching \"alpha\"."},
        SearchCase{"OpenHiddenNoteIsReadableInApp", "search_notes", R"({"query":"alpha"})", Reader::inAppOnHidden, true,
                   "Found 2 notes matching \"alpha\"."},
        SearchCase{"BlankQuerySearchesForABlank", "search_notes", R"({"query":" "})", Reader::inAppNoNote, true,
                   "Found 1 note matching \" \"."},
        SearchCase{"NoHitIsSuccess", "search_notes", R"({"query":"zebra"})", Reader::inAppNoNote, true,
                   "Found 0 notes matching \"zebra\"."},
        SearchCase{"InfoOfReadable", "get_note_info", R"({"noteId":"$open"})", Reader::outsideAgent, true,
                   "Note: Alpha plan"},
        SearchCase{"InfoEmptyId", "get_note_info", R"({"noteId":""})", Reader::inAppNoNote, false, "noteId is required."},
        SearchCase{"InfoMissingId", "get_note_info", R"({})", Reader::inAppNoNote, false,
                   "Missing required parameter: noteId"},
        SearchCase{"InfoOfHiddenForAgent", "get_note_info", R"({"noteId":"$hid"})", Reader::outsideAgent, false,
                   "Note not found: $hid"},
        SearchCase{"InfoOfHiddenInApp", "get_note_info", R"({"noteId":"$hid"})", Reader::inAppNoNote, false,
                   "Note not found: $hid"},
        SearchCase{"InfoOfProtected", "get_note_info", R"({"noteId":"$np"})", Reader::inAppNoNote, false,
                   "This note is protected by a note password; AI cannot read it."},
        SearchCase{"InfoOfUnknown", "get_note_info", R"({"noteId":"nope"})", Reader::inAppNoNote, false,
                   "Note not found: nope"},
        SearchCase{"NavigateToHidden", "navigate_to_note", R"({"noteId":"$hid"})", Reader::outsideAgent, false,
                   "Note not found: $hid"},
        SearchCase{"NavigateWithoutHost", "navigate_to_note", R"({"noteId":"$open"})", Reader::inAppNoNote, false,
                   "Navigation not available."},
        SearchCase{"NavigateEmptyId", "navigate_to_note", R"({"noteId":""})", Reader::inAppNoNote, false,
                   "noteId is required."},
        SearchCase{"CurrentWithoutNote", "get_current_note", R"({})", Reader::inAppNoNote, true,
                   "No note is currently open."},
        SearchCase{"SyncNeverRan", "get_sync_status", R"({})", Reader::outsideAgent, true, "Never synced."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SearchActions, SearchListsReadableNotesWithTheirSnippets) {
    const QString open = newNote(QStringLiteral("Garden"), QStringLiteral("tomatoes and basil"));
    const QString hidden = newNote(QStringLiteral("Garden secrets"), QStringLiteral("more tomatoes"));
    // Both notes contain the word, so a count of 1 below shows that the hidden one is dropped from
    // the count as well as from the list.
    hiddenIds = {hidden};
    const ActionResult r = run(QStringLiteral("search_notes"), Json{{"query", "tomatoes"}}, outsideAgent());
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.resultType, ActionResultType::noteList);
    const Json &data = r.data->get();
    EXPECT_EQ(data["query"], "tomatoes");
    EXPECT_EQ(data["count"], 1);
    ASSERT_EQ(data["notes"].size(), 1u);
    EXPECT_EQ(data["notes"][0]["noteId"], toStd(open));
    EXPECT_EQ(data["notes"][0]["title"], "Garden");
    EXPECT_NE(fromStd(data["notes"][0]["snippet"].get<std::string>()).indexOf(QStringLiteral("tomatoes")), -1);
    EXPECT_EQ(data["notes"][0]["score"], 1);
}

TEST_F(SearchActions, SearchWaitsForTheIndex) {
    newNote(QStringLiteral("Alpha"), QStringLiteral("text"));
    // Resetting after the note is made leaves a vault that has the note but no ready index. Search
    // then has to ask for a retry; reporting 0 hits would read as if no such note existed.
    DerivedService::instance().reset();
    const ActionResult search = run(QStringLiteral("search_notes"), Json{{"query", "Alpha"}}, inApp());
    EXPECT_EQ(messageOf(search), QStringLiteral("Search index is still building. Please try again in a moment."));
    // The id x belongs to no note, yet the answer is about readiness: that check comes before the
    // lookup.
    const ActionResult info = run(QStringLiteral("get_note_info"), Json{{"noteId", "x"}}, inApp());
    EXPECT_EQ(messageOf(info), QStringLiteral("Service not ready."));
}

TEST_F(SearchActions, NoteInfoSnippetIsCutAfter200Characters) {
    // The two lengths sit on either side of the limit: 200 characters come back unchanged, while
    // 201 lose the last one and gain three dots, giving 203.
    const QString exact = newNote(QStringLiteral("Exact"), QString(200, u'a'));
    const QString longer = newNote(QStringLiteral("Longer"), QString(201, u'b'));
    const ActionResult a = run(QStringLiteral("get_note_info"), Json{{"noteId", toStd(exact)}}, inApp());
    ASSERT_TRUE(a.success) << messageOf(a).toStdString();
    EXPECT_EQ(a.data->get()["snippet"], std::string(200, 'a'));
    const ActionResult b = run(QStringLiteral("get_note_info"), Json{{"noteId", toStd(longer)}}, inApp());
    ASSERT_TRUE(b.success);
    EXPECT_EQ(b.data->get()["snippet"], std::string(200, 'b') + "...");
}

TEST_F(SearchActions, NavigateOpensThroughTheHostEvenForAnUnknownId) {
    QStringList opened;
    WorkspaceCallbacks callbacks;
    // The lambda holds opened by reference, so the list has to outlive the run. Without this
    // callback the action ends in "Navigation not available.", as the table above shows.
    callbacks.navigate = [&opened](const QString &id) { opened << id; };
    const ActionResult r = run(QStringLiteral("navigate_to_note"), Json{{"noteId", "no-such-note"}}, inApp(std::nullopt, callbacks));
    // Success means that the host was asked to open the id, not that the note exists.
    EXPECT_TRUE(r.success);
    EXPECT_EQ(messageOf(r), QStringLiteral("Navigated to note."));
    EXPECT_EQ(opened, QStringList{QStringLiteral("no-such-note")});
    EXPECT_EQ(executor->undoDepth(), 0);
}

TEST_F(SearchActions, CurrentNoteAndTagListAndSyncStatus) {
    WorkspaceContextOptions options;
    options.selectedText = QStringLiteral("picked");
    WorkspaceContext context = inVault(buildWorkspaceContext({}, QStringLiteral("n1"), std::nullopt, std::nullopt, options));
    const ActionResult current = run(QStringLiteral("get_current_note"), Json::object(), context);
    EXPECT_EQ(messageOf(current), QStringLiteral("Current note: n1"));
    // No note n1 is created in this test, and its title comes back as (untitled). The selection is
    // reported only as a flag: comparing the whole object would fail if the selected text were
    // added.
    EXPECT_EQ(current.data->get(), Json::parse(R"J({"noteId":"n1","title":"(untitled)","hasSelection":true})J"));

    TagService &tags = TagService::instance();
    // Two nodes are loaded but one is listed: the node old, whose last argument is 5, has to be
    // missing from both the count and the list.
    tags.load({TagNode(QStringLiteral("work"), QStringLiteral("Work")),
               TagNode(QStringLiteral("old"), QStringLiteral("Old"), {}, 5)},
              {});
    const ActionResult one = run(QStringLiteral("list_tags"), Json::object(), inApp());
    EXPECT_EQ(messageOf(one), QStringLiteral("1 tag found."));
    EXPECT_EQ(one.data->get(), Json::parse(R"({"count":1,"tags":[{"tagId":"work","name":"Work","parentIds":[]}]})"));

    const ActionResult sync = run(QStringLiteral("get_sync_status"), Json::object(), inApp());
    EXPECT_EQ(sync.resultType, ActionResultType::syncStatus);
    EXPECT_EQ(sync.data->get(), Json::parse(R"({"isSyncing":false,"conflictCount":0})"));
}

TEST(SearchActionDefinitions, OrderSafetyAndAgentExposure) {
    QStringList names;
    QStringList exposed;
    for (const ActionDefPtr &a : searchActions()) {
        names << a->name;
        EXPECT_EQ(a->safety, ActionSafety::safe);
        EXPECT_FALSE(a->preview);
        EXPECT_FALSE(a->undo);
        // The flag does not decide whether a run succeeds: search_notes is not in the exposed
        // list, yet the table above runs it with an outside agent's context.
        if (a->mcpExposed)
            exposed << a->name;
    }
    // The order matters because index 0 below is taken to be search_notes. navigate_to_note is not
    // in this list, so the checks in the loop do not cover it.
    EXPECT_EQ(names, (QStringList{"search_notes", "get_note_info", "get_current_note", "list_tags", "get_sync_status"}));
    EXPECT_EQ(exposed, (QStringList{"get_note_info", "get_current_note", "get_sync_status"}));
    EXPECT_EQ(searchActions()[0]->toJsonSchema()["function"]["parameters"]["properties"]["limit"]["default"], 10);
}

} // namespace
} // namespace zd
