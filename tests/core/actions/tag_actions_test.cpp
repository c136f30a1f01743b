// The tag actions on notes stored in a real vault: refusals, what is written, the events,
// and undo that only ever takes back what a call changed.
#include "builtin_actions_fixture.h"
#include "services/builtin_actions/decoration_actions.h"

namespace zd {
namespace {

using test::wait;

class TagActions : public test::BuiltinActionsTest {};
using namespace tag_actions;

// In params and message a "$" name such as "$plain" stands for the id of a note created at run
// time; expandJson and expand put the real id in. noteOpen decides whether "plain" is the open
// note in the context.
struct TagCase {
    const char *name;
    const char *action;
    const char *params;
    bool noteOpen;
    const char *message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TagCase.
// Without it a failing case would print as raw bytes instead of its name.
void PrintTo(const TagCase &c, std::ostream *os) { *os << c.name; }

class TagActionRefusals : public test::BuiltinActionsTest, public ::testing::WithParamInterface<TagCase> {};

// Notes: "plain" (open when the case says so), "hid" (hidden), "np" (note password).
TEST_P(TagActionRefusals, RefuseWithoutWriting) {
    const TagCase &c = GetParam();
    // The map must be filled before the parameters and the expected message are expanded, because
    // the "$" names in them stand for these ids.
    ids["plain"] = newNote(QStringLiteral("Plain"), QStringLiteral("text"));
    ids["hid"] = newNote(QStringLiteral("Hidden"), QStringLiteral("text"));
    ids["np"] = newNote(QStringLiteral("Protected"), QStringLiteral("text"));
    // The ids exist only once the notes are created, so the hidden and protected sets are filled
    // here, before the action runs.
    hiddenIds = {ids["hid"]};
    npIds = {ids["np"]};
    // Taken after the setup notes are written, so a later difference can come only from the
    // action. The node count is kept as well, since a refused add must not leave a new tag behind
    // in the graph either.
    const auto before = test::folderDump(vault);
    const qsizetype tagsBefore = TagService::instance().graph().nodes().size();
    const ActionResult r = run(QString::fromUtf8(c.action), expandJson(c.params),
                               c.noteOpen ? inApp(ids["plain"]) : inApp());
    EXPECT_FALSE(r.success);
    EXPECT_EQ(messageOf(r), expand(QString::fromUtf8(c.message)));
    EXPECT_EQ(test::folderDump(vault), before);
    EXPECT_EQ(TagService::instance().graph().nodes().size(), tagsBefore);
    EXPECT_EQ(executor->undoDepth(), 0);
}

// " Current Note " means the open note whatever its case and outer spaces; with none open it gives
// no id, so it fails with the same message as a blank tag. "## " is blank too once the hashes and
// space are gone. The hidden note gets the wording used for an id that does not exist, so the
// reply does not reveal that it is there, while the protected note is refused openly. The last
// argument turns the case name into the test name, which must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagActionRefusals,
    ::testing::Values(
        TagCase{"CurrentWithoutOpenNote", "add_tag_to_note", R"({"noteId":" Current Note ","tag":"x"})", false,
                "noteId and tag are required."},
        TagCase{"EmptyTag", "add_tag_to_note", R"({"noteId":"$plain","tag":"  "})", false, "noteId and tag are required."},
        TagCase{"OnlyHashes", "remove_tag_from_note", R"({"noteId":"$plain","tag":"## "})", false,
                "noteId and tag are required."},
        TagCase{"NoNoteIdParameter", "add_tag_to_note", R"({"tag":"x"})", true, "Missing required parameter: noteId"},
        TagCase{"NumberTag", "add_tag_to_note", R"({"noteId":"$plain","tag":3})", false,
                "Action failed: Parameter \"tag\" must be text."},
        TagCase{"HiddenNote", "add_tag_to_note", R"({"noteId":"$hid","tag":"x"})", false,
                "Failed to add tag: Note not found: $hid"},
        TagCase{"ProtectedNote", "remove_tag_from_note", R"({"noteId":"$np","tag":"x"})", false,
                "This note is protected by a note password; AI cannot read it."},
        TagCase{"SuggestWithoutAi", "suggest_tags", R"({})", true, "AI service is not configured."},
        TagCase{"AuditWithoutAi", "audit_tag_system", R"({})", false, "AI service not available."}),
    [](const auto &info) { return std::string(info.param.name); });

// The wording must stay the same as in the HiddenNote case above, or the two could be told apart
// from the reply.
TEST_F(TagActions, MissingNoteFailsAfterResolvingTheTag) {
    const ActionResult r = run(QStringLiteral("add_tag_to_note"), Json{{"noteId", "no-such-note"}, {"tag", "x"}}, inApp());
    EXPECT_EQ(messageOf(r), QStringLiteral("Failed to add tag: Note not found: no-such-note"));
    EXPECT_EQ(executor->undoDepth(), 0);
}

TEST_F(TagActions, AddWritesTheNoteAndItsRecordTellsTheHostAndUndoes) {
    const QString id = newNote(QStringLiteral("Plan"), QStringLiteral("text"), {QStringLiteral("Old")});
    QList<TagsChangedEvent> events;
    // Context object of the connection. TagService is a shared instance that outlives this test,
    // and the lambda writes to the local events list. The receiver is declared after that list, so
    // it is destroyed first and cuts the connection while the list still exists.
    QObject receiver;
    QObject::connect(&TagService::instance(), &TagService::onTagsChanged, &receiver,
                     [&events](const TagsChangedEvent &e) { events << e; });
    QList<QStringList> told;
    WorkspaceCallbacks callbacks;
    // The host callback belongs to the workspace context of this one call, unlike the signal
    // above, which TagService sends to whoever is connected.
    callbacks.tagsChanged = [&told](const QStringList &t) { told << t; };
    const ActionResult r = run(QStringLiteral("add_tag_to_note"), Json{{"noteId", "current"}, {"tag", "## Research"}},
                               inApp(id, callbacks));
    ASSERT_TRUE(r.success) << messageOf(r).toStdString();
    EXPECT_EQ(messageOf(r), QStringLiteral("Added tag #Research to note."));
    // The data holds the resolved values: "current" has become the real note id and "## Research"
    // the bare name.
    EXPECT_EQ(r.data->get(), Json({{"noteId", toStd(id)}, {"tag", "Research"}, {"tagId", "Research"}}));
    // The change must reach three places: the tag_ids list, the assignments list in the same
    // document, and the record in the index. The new tag is appended, so it is the second entry,
    // index 1, of the assignments.
    EXPECT_EQ(storedTagIds(id), (QStringList{"Old", "Research"}));
    const Json doc = stored(id);
    EXPECT_EQ(doc["tags"]["tag_ids"], Json::parse(R"(["Old","Research"])"));
    EXPECT_EQ(doc["tags"]["assignments"][1]["kind"], "static");
    EXPECT_EQ(wait(repo->index().getRecord(id)).tags, (QStringList{"Old", "Research"}));
    // The host is told once and gets the full list after the change, not just the added tag.
    EXPECT_EQ(told, QList<QStringList>{(QStringList{"Old", "Research"})});
    // The signal may arrive after the action has returned, so the test waits for it before it
    // reads events[0].
    ASSERT_TRUE(test::waitUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events[0].noteId, id);
    EXPECT_NE(events[0].oldHash, events[0].newHash);

    // One call leaves one undo entry. Undoing it takes off "Research" and leaves "Old", which was
    // there before.
    ASSERT_EQ(executor->undoDepth(), 1);
    ASSERT_TRUE(wait(executor->undoLastAction()));
    EXPECT_EQ(storedTagIds(id), QStringList{QStringLiteral("Old")});
}

// afterRun and afterUndo are joined in the same way as before, and they are compared as text, so
// the order of the tags counts.
struct UndoCase {
    const char *name;
    const char *action;
    const char *tag;
    const char *before;   // the note's tags, joined by ","
    const char *afterRun;
    bool leavesUndo;
    const char *afterUndo;
};

void PrintTo(const UndoCase &c, std::ostream *os) { *os << c.name; }

class TagUndo : public test::BuiltinActionsTest, public ::testing::WithParamInterface<UndoCase> {};

// A call that changed nothing leaves no undo: undoing an add of a tag the note already had
// must not take that tag off, nor undoing the removal of a tag it lacked put one on.
TEST_P(TagUndo, UndoTakesBackOnlyWhatChanged) {
    const UndoCase &c = GetParam();
    // SkipEmptyParts turns an empty string into an empty list; without it the split would give one
    // tag with an empty name.
    const QStringList before = QString::fromUtf8(c.before).split(u',', Qt::SkipEmptyParts);
    const QString id = newNote(QStringLiteral("Note"), QStringLiteral("text"), before);
    const ActionResult r =
        run(QString::fromUtf8(c.action), Json{{"noteId", toStd(id)}, {"tag", c.tag}}, inApp());
    ASSERT_TRUE(r.success) << messageOf(r).toStdString();
    EXPECT_EQ(storedTagIds(id).join(u','), QString::fromUtf8(c.afterRun));
    // The payload in the result and the depth of the executor's undo stack must agree: a call
    // without a payload adds no entry.
    EXPECT_EQ(r.undoPayload.has_value(), c.leavesUndo);
    EXPECT_EQ(executor->undoDepth(), c.leavesUndo ? 1 : 0);
    // With nothing on the stack undoLastAction gives false, so one comparison covers both kinds of
    // case.
    EXPECT_EQ(wait(executor->undoLastAction()), c.leavesUndo);
    EXPECT_EQ(storedTagIds(id).join(u','), QString::fromUtf8(c.afterUndo));
}

// AddPresent passes "#a" to show that the tag is compared after its hash is stripped. In
// RemovePresent "a,b" becomes "b", and the undo appends the tag again, giving "b,a": undo restores
// which tags the note has, not their order.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagUndo,
    ::testing::Values(UndoCase{"AddNew", "add_tag_to_note", "b", "a", "a,b", true, "a"},
                      UndoCase{"AddPresent", "add_tag_to_note", "#a", "a,b", "a,b", false, "a,b"},
                      UndoCase{"RemovePresent", "remove_tag_from_note", "a", "a,b", "b", true, "b,a"},
                      UndoCase{"RemoveAbsent", "remove_tag_from_note", "c", "a", "a", false, "a"}),
    [](const auto &info) { return std::string(info.param.name); });

// Builds a document whose two tag lists disagree: no assignments, but ids a and b. Starting from
// the empty assignments would lose b; the ids must be the base, so removing a and adding c gives
// b, c.
TEST_F(TagActions, StartsFromTheIdListWhenAssignmentsAreEmpty) {
    const QString id = newNote(QStringLiteral("Note"), QStringLiteral("text"));
    Json doc = stored(id);
    doc["tags"] = Json::parse(R"({"assignments":[],"tag_ids":["a","b"]})");
    // Written straight to the store, past the tag functions, since those would bring the two lists
    // into line.
    wait(repo->notes().writePrimaryJson(id, SharedJson(doc)));
    const QStringList add{QStringLiteral("c")};
    const QStringList remove{QStringLiteral("a")};
    const TagChange change = wait(modifyNoteTags(*repo, TagService::instance(), id, add, remove));
    EXPECT_EQ(change.tagIds, (QStringList{"b", "c"}));
    EXPECT_TRUE(change.changed);
    const Json after = stored(id);
    EXPECT_EQ(after["tags"]["tag_ids"], Json::parse(R"(["b","c"])"));
    // The change also fills the assignments again, including an entry for b, which had none
    // before.
    ASSERT_EQ(after["tags"]["assignments"].size(), 2u);
    EXPECT_EQ(after["tags"]["assignments"][0]["tag_id"], "b");
}

TEST_F(TagActions, AddingAPresentTagStillWritesAndAnnouncesEqualHashes) {
    const QString id = newNote(QStringLiteral("Note"), QStringLiteral("text"), {QStringLiteral("a")});
    QList<TagsChangedEvent> events;
    QObject receiver;
    QObject::connect(&TagService::instance(), &TagService::onTagsChanged, &receiver,
                     [&events](const TagsChangedEvent &e) { events << e; });
    const QStringList present{QStringLiteral("a")};
    // The list of tags to remove is left out here, so the call only adds.
    const TagChange change = wait(modifyNoteTags(*repo, TagService::instance(), id, present));
    // changed tells whether the set of tags differs, not whether the call succeeded. The caller
    // still gets the full list in tagIds.
    EXPECT_FALSE(change.changed);
    EXPECT_EQ(change.tagIds, QStringList{QStringLiteral("a")});
    ASSERT_TRUE(test::waitUntil([&] { return !events.isEmpty(); }));
    // The event is sent even though nothing changed. Equal hashes are how a listener can tell this
    // case from a real change.
    EXPECT_EQ(events[0].oldHash, events[0].newHash);
    const QStringList add{QStringLiteral("a")};
    const QStringList none;
    // At this level a missing note is an exception; the action turns it into a failed result with
    // a message, as the tests above show.
    EXPECT_THROW(wait(modifyNoteTags(*repo, TagService::instance(), QStringLiteral("missing"), add, none)), StateError);
}

// Without a "tags" object the ids are read from meta.tags instead. A note that does not exist
// gives an empty list rather than an error.
TEST_F(TagActions, TagIdsFallBackToTheMetaList) {
    const QString id = newNote(QStringLiteral("Note"), QStringLiteral("text"));
    Json doc = stored(id);
    doc.erase("tags");
    doc["meta"]["tags"] = Json::parse(R"(["m1","m2"])");
    wait(repo->notes().writePrimaryJson(id, SharedJson(doc)));
    EXPECT_EQ(storedTagIds(id), (QStringList{"m1", "m2"}));
    EXPECT_EQ(storedTagIds(QStringLiteral("missing")), QStringList());
}

TEST(TagActionHelpers, NamesNoteIdsAndCounts) {
    // Leading hashes and markup are stripped, and a longer name is cut to 100 characters, so 150
    // become 100. A hash inside the name stays.
    EXPECT_EQ(normalizeTagName(QStringLiteral("## Research")), QStringLiteral("Research"));
    EXPECT_EQ(normalizeTagName(QStringLiteral("<b>Bold</b>")), QStringLiteral("Bold"));
    EXPECT_EQ(normalizeTagName(QString(150, u'x')), QString(100, u'x'));
    EXPECT_EQ(normalizeTagName(QStringLiteral("a#b")), QStringLiteral("a#b"));
    // The words for the open note match whatever their case, spaces or underscore, and an empty id
    // means the open note as well. Another id is only trimmed and keeps its case. With no note
    // open the result is empty, which the add and remove actions refuse.
    const WorkspaceContext open = buildWorkspaceContext({}, QStringLiteral("N1"), std::nullopt, std::nullopt);
    EXPECT_EQ(resolveNoteId(QStringLiteral("  ACTIVE_note "), open), QStringLiteral("N1"));
    EXPECT_EQ(resolveNoteId(QString(), open), QStringLiteral("N1"));
    EXPECT_EQ(resolveNoteId(QStringLiteral(" Abc "), open), QStringLiteral("Abc"));
    EXPECT_EQ(resolveNoteId(QStringLiteral("this"), buildWorkspaceContext({}, std::nullopt, std::nullopt, std::nullopt)), QString());
    // The result lies between 1 and 10. A number given as text is accepted, a fraction is cut and
    // not rounded (2.9 gives 2), and a value that is no number, or null, falls back to 5.
    EXPECT_EQ(clampMaxTags(Json("7")), 7);
    EXPECT_EQ(clampMaxTags(Json(0)), 1);
    EXPECT_EQ(clampMaxTags(Json(99)), 10);
    EXPECT_EQ(clampMaxTags(Json(2.9)), 2);
    EXPECT_EQ(clampMaxTags(Json("many")), 5);
    EXPECT_EQ(clampMaxTags(Json()), 5);
    // The hash must not depend on order, otherwise moving a tag within the list would look like a
    // change to listeners that compare the hashes.
    EXPECT_EQ(tagListHash({QStringLiteral("b"), QStringLiteral("a")}), tagListHash({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_NE(tagListHash({QStringLiteral("a")}), tagListHash({QStringLiteral("a"), QStringLiteral("b")}));
}

// Recommends the scripted list for every note.
class FixedRecommendations : public TagRecommendationProvider {
public:
    explicit FixedRecommendations(QList<TagRecommendation> list) : m_list(std::move(list)) {}
    // Counts the calls, so a test can tell whether a run asked again or used the result of the
    // preview.
    int asked = 0;
    QString providerId() const override { return QStringLiteral("fixed"); }
    QCoro::Task<QList<TagRecommendation>> suggest(QString, QStringList, QString, QString) override {
        ++asked;
        // Returns a copy of the member, so a second call would get the full list again.
        co_return m_list;
    }

private:
    QList<TagRecommendation> m_list;
};

// Without a name the tag is known by its id alone, and the text shown to the user then has to come
// from the graph.
TagRecommendation rec(const char *id, double confidence, std::optional<QString> name = std::nullopt) {
    TagRecommendation r;
    r.tagId = QString::fromUtf8(id);
    r.suggestedName = std::move(name);
    r.confidence = confidence;
    r.source = QStringLiteral("rule");
    return r;
}

// After an approved preview exactly the previewed tags are added; a recommended tag the note
// already had stays when the call is undone.
TEST_F(TagActions, SuggestedTagsComeFromThePreviewAndUndoKeepsTheOldOnes) {
    useScriptedAi();
    TagService &tags = TagService::instance();
    // The node's id and name differ only in case, so the test can tell which of the two is stored
    // and which is shown.
    tags.load({TagNode(QStringLiteral("garden"), QStringLiteral("Garden"))}, {});
    auto provider = std::make_shared<FixedRecommendations>(
        QList<TagRecommendation>{rec("garden", 0.9), rec("Herbs", 0.8, QStringLiteral("Herbs")), rec("Garden", 0.7, QStringLiteral("Garden")),
                                 rec("blank", 0.6, QStringLiteral("  "))});
    tags.setRecommendationProviders({provider});
    // Given by name, the tag is stored under the id of the matching node; the next line makes sure
    // of it, since the undo check depends on that id.
    const QString id = newNote(QStringLiteral("Beds"), QStringLiteral("tomatoes"), {QStringLiteral("Garden")});
    ASSERT_EQ(storedTagIds(id), QStringList{QStringLiteral("garden")});

    WorkspaceContext context = inApp(id);
    const std::optional<ActionPreview> preview =
        wait(executor->dryRun(QStringLiteral("suggest_tags"), SharedJson(Json{{"maxTags", 3}}), context));
    ASSERT_TRUE(preview);
    // The preview counts recommendations and not distinct tags: "garden" and "Garden" both show as
    // #Garden, so it says 3.
    EXPECT_EQ(preview->description, QStringLiteral("Add 3 AI-suggested tag(s) to this note: #Garden, #Herbs, #Garden."));
    EXPECT_EQ(provider->asked, 1);

    const ActionResult r = run(QStringLiteral("suggest_tags"), Json{{"maxTags", 3}}, context);
    ASSERT_TRUE(r.success) << messageOf(r).toStdString();
    // Still 1 after the run: with the same parameters and context it adds what was previewed
    // instead of asking the provider for a list that might differ.
    EXPECT_EQ(provider->asked, 1);
    // Here the names have been resolved to ids, and both spellings of the garden tag lead to the
    // one id, so 3 previewed entries become 2 tags.
    EXPECT_EQ(messageOf(r), QStringLiteral("Added 2 AI-suggested tag(s): #Garden, #Herbs"));
    EXPECT_EQ(r.data->get()["tagIds"], Json::parse(R"(["garden","Herbs"])"));
    EXPECT_EQ(storedTagIds(id), (QStringList{"garden", "Herbs"}));

    ASSERT_TRUE(wait(executor->undoLastAction()));
    // "garden" was among the tags the call reported, but the note already had it, so the undo
    // takes off only "Herbs".
    EXPECT_EQ(storedTagIds(id), QStringList{QStringLiteral("garden")});
    // TagService is shared between tests, so the provider has to be taken out again or later tests
    // would get its answers.
    tags.setRecommendationProviders({});
}

TEST_F(TagActions, SuggestWithoutPreviewComputesAndSpeaksTheOutputLanguage) {
    useScriptedAi();
    auto provider = std::make_shared<FixedRecommendations>(QList<TagRecommendation>{});
    TagService::instance().setRecommendationProviders({provider});
    const QString id = newNote(QStringLiteral("Beds"), QStringLiteral("tomatoes"));
    // The region is ignored for the choice of text: "de_DE" gives the German messages.
    WorkspaceContext german = inVault(buildWorkspaceContext({}, id, std::nullopt, QStringLiteral("de_DE")));
    const ActionResult r = run(QStringLiteral("suggest_tags"), Json::object(), german);
    // Having nothing to add counts as success, but since the note is unchanged there is no undo
    // entry.
    EXPECT_TRUE(r.success);
    EXPECT_EQ(messageOf(r), QStringLiteral("Keine Tags zum Hinzufügen."));
    EXPECT_EQ(provider->asked, 1);
    EXPECT_EQ(executor->undoDepth(), 0);
    // Refusals follow the output language as well, here for a context with no note open.
    WorkspaceContext chineseNoNote = inVault(buildWorkspaceContext({}, std::nullopt, std::nullopt, QStringLiteral("zh")));
    EXPECT_EQ(messageOf(run(QStringLiteral("suggest_tags"), Json::object(), chineseNoNote)), QStringLiteral("当前没有打开的笔记。"));
    TagService::instance().setRecommendationProviders({});
}

TEST_F(TagActions, AuditNeedsThreeTagsAndSendsTheDigest) {
    useScriptedAi();
    TagService &tags = TagService::instance();
    // Two tags are one short of the minimum. The refusal comes before a request is made, which the
    // count of one request further down confirms.
    tags.load({TagNode(QStringLiteral("a"), QStringLiteral("Alpha")), TagNode(QStringLiteral("b"), QStringLiteral("Beta"))}, {});
    EXPECT_EQ(messageOf(run(QStringLiteral("audit_tag_system"), Json::object(), inApp())),
              QStringLiteral("Not enough tags to audit (need ≥3)."));
    // Loading replaces the earlier nodes, so the total is 3 and not 5. Beta gets the parent "a",
    // given by id.
    tags.load({TagNode(QStringLiteral("a"), QStringLiteral("Alpha")), TagNode(QStringLiteral("b"), QStringLiteral("Beta"), {"a"}),
               TagNode(QStringLiteral("c"), QStringLiteral("Gamma"))},
              {});
    ai_->answers = {QStringLiteral("Merge Beta into Alpha.")};
    const ActionResult r = run(QStringLiteral("audit_tag_system"), Json::object(), inApp());
    ASSERT_TRUE(r.success) << messageOf(r).toStdString();
    EXPECT_EQ(messageOf(r), QStringLiteral("Merge Beta into Alpha."));
    EXPECT_EQ(r.data->get(), Json::parse(R"({"audit":"Merge Beta into Alpha.","tagCount":3})"));
    ASSERT_EQ(ai_->requests.size(), 1);
    // The full prompt is compared, so a change to the digest's layout shows up here. The hierarchy
    // line names the child by its name but the parent by its id, and the counts are 0 because no
    // note uses these tags.
    EXPECT_EQ(ai_->requests[0].prompt,
              QStringLiteral("Tags (name and usage count):\nAlpha (0), Beta (0), Gamma (0)\n\nTag hierarchy:\nBeta → parent: a"
                             "\n\nTop co-occurrence pairs:\n(none)\n\nTotal tags: 3\nPlease analyze and suggest improvements."));
    EXPECT_EQ(ai_->requests[0].maxTokens, 1500);
    EXPECT_EQ(executor->undoDepth(), 0);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST(BuiltinRegistration, FamiliesInOrderAndTagsOnlyWithAVaultStore) {
    ActionRegistry withStore;
    registerBuiltinActions(withStore, BuiltinActionOptions{true});
    QStringList names;
    for (const ActionDefPtr &a : withStore.allActions())
        names << a->name;
    // The note families come first; the AI text and export lists follow (their own test).
    const QStringList noteFamilies{"search_notes", "get_note_info", "get_current_note", "list_tags", "get_sync_status",
                                   "create_note", "insert_at_cursor", "set_note_title", "rewrite_selection",
                                   "transform_selection", "add_tag_to_note", "remove_tag_from_note", "suggest_tags",
                                   "audit_tag_system", "navigate_to_note"};
    // Only the first names are compared, in order, so families registered after these do not
    // disturb the check.
    EXPECT_EQ(names.mid(0, noteFamilies.size()), noteFamilies);
    for (const ActionDefPtr &a : withStore.allActions()) {
        if (!noteFamilies.contains(a->name))
            continue;
        SCOPED_TRACE(a->name.toStdString());
        // Actions that only search, sync, navigate, list or audit run without asking; the other
        // listed ones need confirmation. The two checks below tie this to the preview: an action
        // has one exactly when it needs confirmation.
        const bool safe = a->category == ActionCategory::search || a->category == ActionCategory::sync ||
                          a->category == ActionCategory::navigate || a->name == QLatin1String("list_tags") ||
                          a->name == QLatin1String("audit_tag_system");
        EXPECT_EQ(a->safety, safe ? ActionSafety::safe : ActionSafety::confirmation);
        EXPECT_EQ(bool(a->preview), !safe);
    }
    ActionRegistry withoutStore;
    registerBuiltinActions(withoutStore, BuiltinActionOptions{false});
    // The four tag actions and the decoration actions need the store.
    EXPECT_EQ(withoutStore.size(), withStore.size() - 4 - decorationActions().size());
    EXPECT_FALSE(withoutStore.get(QStringLiteral("add_tag_to_note")));
    EXPECT_EQ(withStore.get(QStringLiteral("rewrite_selection"))->params[0].description,
              QStringLiteral("How to rewrite (e.g., \"make it shorter\", \"translate to English\", \"more formal\")"));
}

} // namespace
} // namespace zd
