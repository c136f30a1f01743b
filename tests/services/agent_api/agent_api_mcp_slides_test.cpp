// The MCP deck tools against a host of the test's: what they refuse (and that nothing is then
// written), what they store, in which order they flush, lock, write and reload a note, and
// the deck generation over scripted AI replies.
#include "raw_http.h"

#include "core/ai/ai_note_visibility.h"
#include "core/ai/ai_summary_service.h"
#include "core/settings/app_settings.h"
#include "core/tags/tag_service.h"
#include "services/agent_api/agent_api_controller.h"
#include "fake_agent_api_host.h"
#include "services/agent_api/agent_api_server.h"
#include "services/slides/slides_generation_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include "../../core/ai/scripted_provider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// GoogleTest finds a printer by looking in the namespace of the printed type. These macros open
// Qt's own namespace when Qt is built with one, so a failed comparison shows the text of a QString
// and not its raw content.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace zd {
namespace {

using test::wait;

// A valid three-slide deck.
const char *kDeck = R"({"title":"Cats","slides":[{"id":"s1","layout":"cover","title":"Cats rule"},
    {"id":"s2","layout":"bullets","title":"Cats sleep a lot","bullets":[{"text":"16 hours"}],"speaker_notes":"They sleep."},
    {"id":"s3","layout":"closing","title":"Thanks"}]})";

// Replies of the generation's two steps: an outline, then its filled deck.
const char *kOutline = R"({"title":"Outline title","slides":[{"id":"s1","layout":"cover","title":"Cats rule"},
    {"id":"s2","layout":"bullets","title":"Cats sleep a lot"},{"id":"s3","layout":"closing","title":"Thanks"}]})";
// The same outline without a title. Together with the blank title of the filled deck it leaves the
// topic as the name for the result.
const char *kUntitledOutline = R"({"slides":[{"id":"s1","layout":"cover","title":"Cats rule"},
    {"id":"s2","layout":"bullets","title":"Cats sleep a lot"},{"id":"s3","layout":"closing","title":"Thanks"}]})";
// The title is two spaces, so a good title has to come from elsewhere, and one bullet carries a
// script element that must be gone from the stored deck.
const char *kFilled = R"({"title":"  ","slides":[{"id":"s1","layout":"cover","title":"Cats rule"},
    {"id":"s2","layout":"bullets","title":"Cats sleep a lot","bullets":[{"text":"16 <script>x</script>hours"}],
     "speaker_notes":"They sleep."},{"id":"s3","layout":"closing","title":"Thanks"}]})";

// Throws on malformed text, so a typing error in the test data fails the test at once. Used for
// inputs and for expected answers.
Json J(const char *text) { return Json::parse(text); }

// Builds a note with one paragraph unless a test passes other blocks. The old updated_at of 1 lets
// a test see that a write has moved the time forward.
Json noteDoc(const char *blocks = R"({"p1":{"id":"p1","type":"paragraph","content":{"text":"hi"}}})",
             const char *root = R"(["p1"])") {
    return Json{{"format", "qxnote.primary"},
                {"meta", {{"title", "N"}, {"updated_at", 1}}},
                {"doc", {{"root", J(root)}, {"blocks", J(blocks)}}}};
}

Json withSlides(Json slides) {
    Json deck = J(kDeck);
    deck["slides"] = std::move(slides);
    return deck;
}

// Holds the fake vault, the AI services and the controller in one object. The order of the members
// matters: the slides service points to the three objects declared before it, and the controller's
// host points to the slides service, so each is destroyed before what it uses.
class McpSlidesTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.aiAgentApiConsentGiven = true;
        settings.aiAgentApiAllowModify = true;
        docs["n1"] = noteDoc();
        // An access that knows no notes, tags, embeddings or documents, so that the generation
        // works from the topic alone. The test of the source images replaces it with one that has
        // a note.
        slides.setVaultAccess(SlidesVaultAccess{
            [](const QString &) { return std::optional<SlidesVaultAccess::Entry>(); },
            [](const QString &) { return QStringList(); },
            [] { return false; },
            [](QString) -> QCoro::Task<std::optional<OwnedJson>> { co_return std::nullopt; },
            {}, {}, {}, {}});
        controller = std::make_unique<AgentApiController>(std::make_unique<test::FakeAgentApiHost>(host()), [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });
    }

    test::FakeAgentApiHost host() {
        test::FakeAgentApiHost h;
        h.hook.getSettings = [this] { return settings; };
        h.hook.vaultRoot = [] { return QStringLiteral("/vaults/main"); };
        h.hook.hiddenNoteIds = [this] { return hidden; };
        h.hook.readPrimaryJson = [this](QString id) -> QCoro::Task<std::optional<Json>> {
            events << "read " + id;
            if (!docs.contains(id))
                co_return std::nullopt;
            co_return docs.value(id);
        };
        // A deck has to be stored through writeDeckDocument. This plain write changes nothing and
        // has an entry of its own, so a tool that used it would fail the exact event lists, and
        // the filter in writes() would find it too.
        h.hook.writePrimaryJson = [this](QString id, Json) -> QCoro::Task<void> {
            events << "plain write " + id;
            co_return;
        };
        // Logs first, then fails or stores. A failed write therefore shows up in the events but
        // leaves the document and the list of flagged notes alone.
        h.hook.writeDeckDocument = [this](QString id, Json d) -> QCoro::Task<void> {
            events << "write " + id;
            if (failWrites)
                throw IoError(QStringLiteral("disk full"));
            docs[id] = std::move(d);
            // Stands for the mark on the note's index record, which is kept apart from the
            // "is_deck" in the document: a test stores a document whose meta cannot take that
            // member.
            deckFlagged << id;
            co_return;
        };
        // No real lock is taken. The entries frame the body, so a test can see which reads and
        // writes fall inside; a body that throws leaves no "unlock".
        h.hook.withNoteWriteLock = [this](QString id, std::function<QCoro::Task<void>()> body) -> QCoro::Task<void> {
            events << "lock " + id;
            co_await body();
            events << "unlock " + id;
        };
        h.hook.flushNoteEditors = [this](QString id) -> QCoro::Task<void> {
            events << "flush " + id;
            co_return;
        };
        h.hook.reloadNoteEditors = [this](QString id) -> QCoro::Task<void> {
            events << "reload " + id;
            co_return;
        };
        // Ids are made from the number of notes created so far: new0, then new1. The failure comes
        // before anything is recorded, so a failed creation leaves no note behind.
        h.hook.createDeckNote = [this](Json deck, QString title) -> QCoro::Task<QString> {
            events << "create " + title;
            if (failWrites)
                throw IoError(QStringLiteral("disk full"));
            const QString id = QStringLiteral("new%1").arg(created.size());
            created.insert(id, title);
            docs[id] = Json{{"doc", {{"root", {"d"}}, {"blocks", {{"d", {{"type", "deck"}, {"content", {{"deck_data", deck}}}}}}}}}};
            co_return id;
        };
        // Reports success without touching the stored deck. The test that needs the updated deck
        // puts its own hook here.
        h.hook.updateDeckData = [this](Json, QString id) -> QCoro::Task<bool> {
            events << "update " + id;
            co_return true;
        };
        h.hook.onNotesChanged = [this]() -> QCoro::Task<void> {
            events << QStringLiteral("notes changed");
            co_return;
        };
        h.hook.slides = &slides;
        return h;
    }

    Json inject(Json args) { return wait(controller->mcpInjectSlides(std::move(args))); }
    Json generate(Json args) { return wait(controller->mcpGenerateSlides(std::move(args))); }
    // Matches by substring and so finds both "write n1" and "plain write n1".
    QStringList writes() const { return events.filter(QStringLiteral("write")); }
    // Looks the block up by the id in the tool's answer. A test must first assert that the answer
    // has a blockId, since reading a missing member of a constant object is undefined.
    Json deckBlock(const QString &noteId, const Json &result) {
        return docs[noteId]["doc"]["blocks"][result["blockId"].get<std::string>()];
    }

    AppSettings settings;
    QSet<QString> hidden;
    QHash<QString, Json> docs;
    QStringList events;
    QStringList deckFlagged;
    QHash<QString, QString> created;
    bool failWrites = false;
    AiService ai;
    AiSummaryService summaries{&ai};
    AiNoteVisibility visibility;
    SlidesGenerationService slides{&ai, &summaries, &visibility};
    std::unique_ptr<AgentApiController> controller;
};

// The arguments are a function, so a row can start from the valid deck and spoil one detail of it.
// Each row then runs on a fresh copy.
struct InjectRefusal {
    const char *name;
    std::function<Json()> args;
    int status;
    std::string error;
};
// Prints the row's name in place of its bytes.
void PrintTo(const InjectRefusal &c, std::ostream *os) { *os << c.name; }

// Without a mode the member is left out altogether, which is a different input from a mode of the
// wrong type such as 7.
Json injectArgs(Json noteId, Json deck, std::optional<Json> mode = std::nullopt) {
    Json a{{"noteId", std::move(noteId)}, {"deckData", std::move(deck)}};
    if (mode)
        a["appendMode"] = *mode;
    return a;
}

// Compares each answer as a whole, so an extra member would fail as well, and checks that no row
// led to a write.
TEST_F(McpSlidesTest, InjectRefusalsLeaveEveryNoteUntouched) {
    const std::vector<InjectRefusal> cases = {
        {"blank id", [] { return injectArgs("   ", J(kDeck)); }, 400, "Invalid noteId format"},
        {"id not a text", [] { return injectArgs(12, J(kDeck)); }, 400, "Invalid noteId format"},
        {"path id", [] { return injectArgs("../mk", J(kDeck)); }, 400, "Invalid noteId format"},
        {"id too long", [] { return injectArgs(std::string(129, 'a'), J(kDeck)); }, 400, "Invalid noteId format"},
        {"deck not an object", [] { return injectArgs("n1", "deck"); }, 400, "deckData must be an object"},
        {"slides missing", [] { return injectArgs("n1", J(R"({"title":"x"})")); }, 400, "deckData.slides must be an array"},
        {"too many slides",
         [] {
             // The slides are plain numbers and the mode is unknown, yet the count is reported: it
             // is checked before the mode and before the slides are looked at.
             Json many = Json::array();
             for (int i = 0; i < 201; ++i)
                 many.push_back(i);
             return injectArgs("n1", withSlides(many), "bogus");
         },
         400, "Too many slides: 201 (max 200)"},
        {"unknown mode", [] { return injectArgs("n1", J(kDeck), "prepend"); }, 400, "Invalid appendMode"},
        {"storage path image",
         [] {
             // A path into the attachment store is refused as an image id. The message names the
             // slide by its position from zero, here slides[2], the third.
             Json deck = J(kDeck);
             deck["slides"][2]["media"] = {{"resource_id", "attachments/n1/cat.png.enc"}};
             return injectArgs("n1", deck);
         },
         400, "deckData failed validation: slides[2].media.resource_id is not a valid resource id"},
        {"empty image id",
         [] {
             Json deck = J(kDeck);
             deck["slides"][0]["media"] = {{"resource_id", ""}};
             return injectArgs("n1", deck);
         },
         400, "deckData failed validation: slides[0].media.resource_id: invalid resource id (must match ^[A-Za-z0-9_-.]{1,128}$)"},
        {"no slides", [] { return injectArgs("n1", withSlides(Json::array())); }, 400,
         "deckData failed validation: slides: deck must contain at least one slide"},
        {"title only markup",
         [] {
             // The deck is cleaned before it is validated: the script element leaves an empty
             // title, and the empty title is what gets refused. Validation first would have let it
             // through.
             Json deck = J(kDeck);
             deck["slides"][0]["title"] = "<script>x</script>";
             return injectArgs("n1", deck);
         },
         400, "deckData failed validation: slides[0].title: title is required (single-claim headline)"},
        {"unknown note", [] { return injectArgs("nope", J(kDeck)); }, 404, "Note not found"},
        {"hidden note", [] { return injectArgs("secret", J(kDeck)); }, 404, "Not found"},
    };
    // The hidden note is given a document, so its refusal comes from the hidden set and not from a
    // failed lookup.
    hidden = {QStringLiteral("secret")};
    docs["secret"] = noteDoc();
    const Json before = docs["n1"];
    for (const InjectRefusal &c : cases) {
        // Cleared for each row, so that a write is blamed on the row that caused it.
        events.clear();
        const Json answer = inject(c.args());
        EXPECT_EQ(answer, Json({{"error", c.error}, {"status", c.status}})) << c.name;
        EXPECT_TRUE(writes().isEmpty()) << c.name;
    }
    EXPECT_EQ(docs["n1"], before);
    // The deck is valid here, which leaves the permission as the one reason for the 403. Refused
    // calls do not enter the audit log, as the next check shows.
    settings.aiAgentApiAllowModify = false;
    EXPECT_EQ(inject(injectArgs("n1", J(kDeck))), J(R"({"error":"Modify permission denied","status":403})"));
    EXPECT_TRUE(controller->auditLog().isEmpty());
}

TEST_F(McpSlidesTest, InjectFlushesThenReadsAndWritesUnderTheLockThenReloads) {
    Json deck = J(kDeck);
    // Bullets may be plain texts or objects with a text, and both forms carry markup so that the
    // cleaning of each is seen.
    deck["slides"][1]["bullets"] = {"<script>steal()</script>plain", {{"text", "<iframe src=x>obj"}}};
    deck["slides"][1]["table"] = J(R"({"rows":[["a<script>x</script>","b"]]})");
    // Puts a number in front of the slides, which moves every slide up by one: the bullets set
    // above at index 1 are found at index 2 in the stored deck, and the slide count becomes 4.
    deck["slides"].insert(deck["slides"].begin(), 42);
    deck["extra"] = {{"kept", true}};
    const Json answer = inject(injectArgs("  n1 ", deck));
    ASSERT_TRUE(answer.contains("blockId")) << answer.dump();
    const std::string blockId = answer["blockId"];
    EXPECT_EQ(answer, Json({{"noteId", "n1"}, {"blockId", blockId}, {"slideCount", 4}, {"replacedCount", 0}}));
    // The flush comes first so that the read sees what the editors held. Read and write lie inside
    // the same lock, and the reload follows when the new document is in place.
    EXPECT_EQ(events, (QStringList{"flush n1", "lock n1", "read n1", "write n1", "unlock n1", "reload n1"}));
    EXPECT_EQ(deckFlagged, QStringList{"n1"});

    const Json &stored = docs["n1"];
    const std::string stamp = blockId.substr(std::string("b_deck_").size());
    // The deck goes to the end of the root, followed by a paragraph. Both ids carry the same
    // stamp, which is what is left of the block id after "b_deck_".
    EXPECT_EQ(stored["doc"]["root"], Json::array({"p1", blockId, "b_deck_trail_" + stamp}));
    const Json &data = stored["doc"]["blocks"][blockId]["content"]["deck_data"];
    EXPECT_EQ(data["slides"][0], 42) << "entries that are no slide are stored as given";
    EXPECT_EQ(data["slides"][2]["bullets"], Json::array({"plain", {{"text", "obj"}}}));
    EXPECT_EQ(data["slides"][2]["table"]["rows"], J(R"([["a","b"]])"));
    // Members that the deck format does not know survive the cleaning; the tool stores the given
    // object and not a copy reduced to known members.
    EXPECT_EQ(data["extra"], J(R"({"kept":true})"));
    EXPECT_EQ(stored["meta"]["is_deck"], true);
    // The document began with the time 1, so any real clock reading is larger.
    EXPECT_GT(stored["meta"]["updated_at"].get<qint64>(), 1);

    const QList<AuditLogEntry> audit = controller->auditLog();
    ASSERT_EQ(audit.size(), 1);
    EXPECT_EQ(audit[0].path, QStringLiteral("/mcp/inject_slides"));
    EXPECT_EQ(audit[0].noteId, std::optional<QString>("n1"));
    EXPECT_EQ(audit[0].action, std::optional<QString>("inject_slides"));
    EXPECT_EQ(audit[0].status, 200);
}

TEST_F(McpSlidesTest, ReplaceDecksLeavesOnlyTheNewDeckAndItsParagraph) {
    // Two old decks stand around a paragraph, one without a content member and one with an empty
    // one. Both must go because of their type, whatever they hold.
    docs["n1"] = noteDoc(R"({"p1":{"type":"paragraph"},"d1":{"type":"deck"},"d2":{"type":"deck","content":{}}})",
                         R"(["d1","p1","d2"])");
    const Json answer = inject(injectArgs("n1", J(kDeck), "replace_decks"));
    EXPECT_EQ(answer["replacedCount"], 2);
    const Json &doc = docs["n1"]["doc"];
    int decks = 0;
    // Adds one for each block whose type is "deck". It looks at the blocks and not at the root, so
    // an old deck taken out of the root but left among the blocks would be noticed.
    for (const auto &[id, block] : doc["blocks"].items())
        decks += block["type"] == "deck";
    EXPECT_EQ(decks, 1);
    // The root goes from d1, p1, d2 to p1, the new deck and its paragraph.
    ASSERT_EQ(doc["root"].size(), 3u);
    EXPECT_EQ(doc["root"][0], "p1");
    EXPECT_EQ(doc["root"][1], answer["blockId"]);
    EXPECT_EQ(doc["blocks"][doc["root"][2].get<std::string>()]["type"], "paragraph");
    // A mode that is no text appends.
    const Json again = inject(injectArgs("n1", J(kDeck), 7));
    EXPECT_EQ(again["replacedCount"], 0);
    // Three entries plus a new deck and its paragraph make five, so the earlier deck was kept.
    EXPECT_EQ(docs["n1"]["doc"]["root"].size(), 5u);
}

// The meta here is a text and the doc is missing. The tool makes a doc for the two blocks but
// leaves the text as it is, since it cannot hold the "is_deck" member; the index record is flagged
// regardless.
TEST_F(McpSlidesTest, ADocumentWithoutDocOrMetaObjectGetsTheTwoBlocksOnly) {
    docs["bare"] = Json{{"meta", "old"}};
    const Json answer = inject(injectArgs("bare", J(kDeck)));
    ASSERT_TRUE(answer.contains("blockId")) << answer.dump();
    EXPECT_EQ(docs["bare"]["doc"]["root"].size(), 2u);
    EXPECT_EQ(docs["bare"]["doc"]["root"][0], answer["blockId"]);
    EXPECT_EQ(docs["bare"]["meta"], "old");
    EXPECT_EQ(deckFlagged, QStringList{"bare"}) << "the index record is marked all the same";
}

// The answer has a fixed text in place of the exception's own. The editors are not reloaded and
// the audit log stays empty, because the note has not changed.
TEST_F(McpSlidesTest, AFailedWriteStoresNothingAndSaysSo) {
    failWrites = true;
    const Json before = docs["n1"];
    EXPECT_EQ(inject(injectArgs("n1", J(kDeck))), J(R"({"error":"Failed to write Primary JSON","status":500})"));
    EXPECT_EQ(docs["n1"], before);
    EXPECT_FALSE(events.contains("reload n1"));
    EXPECT_TRUE(controller->auditLog().isEmpty());
}

// A title of the wrong type is not answered with an error object: the exception passes through the
// tool. What matters is that it does so before any write.
TEST_F(McpSlidesTest, ADeckTheReaderCannotReadFailsTheTool) {
    Json deck = J(kDeck);
    deck["slides"][0]["title"] = 5;
    EXPECT_THROW(inject(injectArgs("n1", deck)), std::exception);
    EXPECT_TRUE(writes().isEmpty());
}

// ---------------------------------------------------------------- generate_slides

TEST_F(McpSlidesTest, GenerateRefusesBeforeAskingTheModel) {
    // Runs before a provider is installed. From the next line on, the scripted one also records
    // each request, which is how the test shows that none was made.
    EXPECT_EQ(generate(J(R"({"topic":"Cats"})")), J(R"({"error":"AI provider is not configured","status":503})"));
    auto provider = test::useScriptedProvider(ai);
    EXPECT_EQ(generate(J(R"({"topic":"   "})")), J(R"({"error":"topic is required","status":400})"));
    EXPECT_EQ(generate(J(R"({"topic":"Cats","noteId":"a/b"})")), J(R"({"error":"Invalid noteId format","status":400})"));
    EXPECT_THROW(generate(J(R"({"topic":5})")), std::exception) << "a topic that is no text fails the tool";
    EXPECT_THROW(generate(J(R"({"topic":"Cats","noteIds":"n1"})")), std::exception);
    EXPECT_TRUE(provider->requests.isEmpty());
    // No note is named in this call and it is refused all the same, since a generation without a
    // target creates a note.
    settings.aiAgentApiAllowModify = false;
    EXPECT_EQ(generate(J(R"({"topic":"Cats"})")), J(R"({"error":"Modify permission denied","status":403})"));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(McpSlidesTest, GenerateAppendsToTheNamedNoteUnderItsLock) {
    auto provider = test::useScriptedProvider(ai);
    // The generation asks the model twice, first for the outline and then for the filled deck, and
    // takes the replies in this order.
    provider->replies = {QString::fromUtf8(kOutline), QString::fromUtf8(kFilled)};
    const Json answer = generate(J(R"({"topic":" Cats ","noteId":" n1 ","slideCount":5.9,"theme":"neon"})"));
    ASSERT_TRUE(answer.contains("blockId")) << answer.dump();
    // The count is that of the slides in the deck, 3, and not the requested 5. The title comes
    // from the outline because the filled deck's title is blank.
    EXPECT_EQ(answer, Json({{"noteId", "n1"}, {"blockId", answer["blockId"]}, {"slideCount", 3}, {"title", "Outline title"}}));
    // The note is read twice. The first read comes before the lock; the one inside it is next to
    // the write, so the deck is added to the document as it is at that moment.
    EXPECT_EQ(events, (QStringList{"flush n1", "read n1", "lock n1", "read n1", "write n1", "unlock n1", "reload n1"}));
    const Json data = deckBlock("n1", answer)["content"]["deck_data"];
    // "neon" is not refused; the stored deck has the theme "editorial" instead.
    EXPECT_EQ(data["theme"], "editorial");
    EXPECT_EQ(data["slides"][1]["bullets"][0]["text"], "16 hours");
    EXPECT_EQ(docs["n1"]["meta"]["is_deck"], true);
    ASSERT_EQ(provider->requests.size(), 2);
    EXPECT_TRUE(provider->requests[0].systemPrompt.contains("5")) << "the count, cut to its whole part, reaches the model";
    ASSERT_EQ(controller->auditLog().size(), 1);
    EXPECT_EQ(controller->auditLog()[0].path, QStringLiteral("/mcp/generate_slides"));
}

struct NewNoteCase {
    const char *name;
    const char *args;
};

// A missing, a numeric and a blank target are treated alike, where the injection refuses the last
// two. With no title in either reply the trimmed topic names both the deck and the note.
TEST_F(McpSlidesTest, GenerateWithoutATextTargetMakesANewDeckNoteNamedAfterTheTopic) {
    const std::vector<NewNoteCase> cases = {{"no target", R"({"topic":"  Feline sleep "})"},
                                            {"number target", R"({"topic":"  Feline sleep ","noteId":42})"},
                                            {"blank target", R"({"topic":"  Feline sleep ","noteId":"   "})"}};
    auto provider = test::useScriptedProvider(ai);
    for (const NewNoteCase &c : cases) {
        events.clear();
        // Set anew for each row, since one generation uses up both replies.
        provider->replies = {QString::fromUtf8(kUntitledOutline), QString::fromUtf8(kFilled)};
        const Json answer = generate(J(c.args));
        ASSERT_TRUE(answer.contains("noteId")) << c.name << answer.dump();
        EXPECT_EQ(answer, Json({{"noteId", answer["noteId"]}, {"created", true}, {"slideCount", 3}, {"title", "Feline sleep"}}))
            << c.name;
        EXPECT_EQ(created.value(fromStd(answer["noteId"])), QStringLiteral("Feline sleep")) << c.name;
        // The creation is the sole step: a note that did not exist has no editors to flush or
        // reload.
        EXPECT_EQ(events, QStringList{"create Feline sleep"}) << c.name;
    }
}

TEST_F(McpSlidesTest, GenerateFailuresComeBackAsTheirOwnErrors) {
    auto provider = test::useScriptedProvider(ai);
    // An outline without slides ends the generation after one request, so the second step is not
    // reached.
    provider->replies = {QStringLiteral(R"({"slides":[]})")};
    EXPECT_EQ(generate(J(R"({"topic":"Cats"})")), J(R"({"error":"AI returned an empty outline","status":502})"));

    provider->replies = {QString::fromUtf8(kOutline), QString::fromUtf8(kFilled)};
    EXPECT_EQ(generate(J(R"({"topic":"Cats","noteId":"gone"})")), J(R"({"error":"Note not found","status":404})"));
    // One request for the empty outline and two for this deck make three, so the model had done
    // its work before the 404.
    EXPECT_EQ(provider->requests.size(), 3) << "the generation ran before the note was looked at";

    // With writes failing, a new note fails in createDeckNote and an existing one in
    // writeDeckDocument. Both must give the same answer, and the existing note must be as it was.
    failWrites = true;
    provider->replies = {QString::fromUtf8(kOutline), QString::fromUtf8(kFilled)};
    EXPECT_EQ(generate(J(R"({"topic":"Cats"})")), J(R"({"error":"Failed to write deck","status":500})"));
    provider->replies = {QString::fromUtf8(kOutline), QString::fromUtf8(kFilled)};
    const Json before = docs["n1"];
    EXPECT_EQ(generate(J(R"({"topic":"Cats","noteId":"n1"})")), J(R"({"error":"Failed to write deck","status":500})"));
    EXPECT_EQ(docs["n1"], before);
    EXPECT_TRUE(controller->auditLog().isEmpty());
}

// The generation names a source image: it is copied into the note that gets the deck, and the
// slide shows the copy, for a named note and for a new one alike.
TEST_F(McpSlidesTest, GeneratedDecksShowCopiesOfTheirSourceImagesInTheirOwnNote) {
    // Each save is recorded as note:name:bytes. Since the fake attachment's bytes are its own
    // path, "cats/cat.png", an entry shows both where the image came from and where it went.
    QStringList saves;
    SlidesVaultAccess access;
    access.searchEntry = [](const QString &id) -> std::optional<SlidesVaultAccess::Entry> {
        if (id != u"cats")
            return std::nullopt;
        return SlidesVaultAccess::Entry{QStringLiteral("About cats"), QStringLiteral("Cats sleep sixteen hours.")};
    };
    access.notesWithTag = [](const QString &) { return QStringList(); };
    access.embeddingsAvailable = [] { return false; };
    // The source note's one block is an image, which the model knows as img_0 and the note as
    // cat.png.
    access.readPrimaryJson = [](QString id) -> QCoro::Task<std::optional<OwnedJson>> {
        if (id != u"cats")
            co_return std::nullopt;
        co_return OwnedJson(J(R"({"doc":{"root":["i"],"blocks":{"i":{"type":"image","content":{"resource_id":"cat.png","alt":"A cat"}}}}})"));
    };
    access.readAttachment = [](QString note, QString resource) -> QCoro::Task<QByteArray> {
        co_return (note + QLatin1Char('/') + resource).toUtf8();
    };
    access.compressImage = [](QByteArray bytes, int, int) -> QCoro::Task<SlidesVaultAccess::Compressed> {
        co_return SlidesVaultAccess::Compressed{bytes, false};
    };
    access.saveDeckAttachment = [&saves](QByteArray bytes, QString name, QString note) -> QCoro::Task<std::optional<QString>> {
        saves << note + QLatin1Char(':') + name + QLatin1Char(':') + QString::fromUtf8(bytes);
        co_return name;
    };
    qint64 clock = 1000;
    // Steps by one with each reading, starting from 1000. The file names use it: deck_1001_0.png
    // in the first generation and deck_1002_0.png in the second, so each takes a single reading.
    access.nowMicros = [&clock] { return ++clock; };
    slides.setVaultAccess(access);
    std::optional<Json> updated;
    test::FakeAgentApiHost h = host();
    // Keeps the deck it is given, because for a new note the copied image's id arrives through
    // this call.
    h.hook.updateDeckData = [this, &updated](Json deck, QString id) -> QCoro::Task<bool> {
        events << "update " + id;
        updated = deck;
        co_return true;
    };
    // Built again because the host's hooks are handed over with the controller's construction.
    controller = std::make_unique<AgentApiController>(std::make_unique<test::FakeAgentApiHost>(h), [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });

    const QString outline = QStringLiteral(
        R"({"title":"Cats","slides":[{"id":"s1","layout":"cover","title":"Cats rule"},)"
        R"({"id":"s2","layout":"image_text","title":"Cats sleep a lot","source_note_ids":["nr_0"],"image_ref":"img_0"},)"
        R"({"id":"s3","layout":"closing","title":"Thanks"}]})");
    // The slide names its image by the short reference from the outline. In the stored deck it
    // must have a resource_id for the copy instead.
    const QString filled = QStringLiteral(
        R"({"title":"Cats","slides":[{"id":"s1","layout":"cover","title":"Cats rule"},)"
        R"({"id":"s2","layout":"image_text","title":"Cats sleep a lot","bullets":[{"text":"16 hours"}],)"
        R"("speaker_notes":"They sleep.","source_note_ids":["nr_0"],"media":{"image_ref":"img_0","caption":"Asleep"}},)"
        R"({"id":"s3","layout":"closing","title":"Thanks"}]})");
    auto provider = test::useScriptedProvider(ai);

    provider->replies = {outline, filled};
    const Json appended = generate(J(R"({"topic":"Cats","noteIds":["cats"],"noteId":"n1"})"));
    ASSERT_TRUE(appended.contains("blockId")) << appended.dump();
    // The image is saved under n1, the note that gets the deck, and not under "cats", where it was
    // read.
    EXPECT_EQ(saves, QStringList{"n1:deck_1001_0.png:cats/cat.png"});
    EXPECT_EQ(deckBlock("n1", appended)["content"]["deck_data"]["slides"][1]["media"]["resource_id"], "deck_1001_0.png");

    saves.clear();
    provider->replies = {outline, filled};
    // Without a target the note id does not exist until the note is created. The image can be
    // saved under it just after that, and a further update then brings the resource id into the
    // deck.
    const Json made = generate(J(R"({"topic":"Cats","noteIds":["cats"]})"));
    ASSERT_TRUE(made.contains("noteId")) << made.dump();
    const QString id = fromStd(made["noteId"]);
    EXPECT_EQ(saves, QStringList{id + ":deck_1002_0.png:cats/cat.png"});
    EXPECT_TRUE(events.contains("update " + id));
    ASSERT_TRUE(updated);
    EXPECT_EQ((*updated)["slides"][1]["media"]["resource_id"], "deck_1002_0.png");
}

// ---------------------------------------------------------------- through the endpoint

TEST_F(McpSlidesTest, AnMcpClientInjectsADeckIntoAnOpenNote) {
    const QString token = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    controller->registerHandlers();
    AgentApiServer &server = AgentApiServer::instance();
    // The server is shared by the process: an earlier run is ended and its request limits are
    // cleared before this test starts it on a port chosen by the system.
    server.stop();
    server.resetLimitersForTesting();
    AgentApiConfig config;
    config.port = 0;
    config.token = token;
    server.start(config);
    ASSERT_TRUE(server.isRunning());
    const Json call{{"jsonrpc", "2.0"},
                    {"id", 1},
                    {"method", "tools/call"},
                    {"params", {{"name", "inject_slides"}, {"arguments", injectArgs("n1", J(kDeck))}}}};
    const QByteArray body = dumpJson(call);
    test::RawHttp http(server.port());
    // The request is written out by hand. Content-Length has to be the number of bytes, which the
    // size of the dumped byte array gives.
    const auto reply = http.exchange("POST /api/v1/mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                     token.toUtf8() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Done before the reply is checked, because a failed assertion leaves the test at once and
    // would keep handlers of a destroyed controller in the shared server.
    server.stop();
    server.clearHandlers();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body.toStdString();
    const std::optional<Json> answer = parseJson(reply->body);
    ASSERT_TRUE(answer);
    const Json &result = (*answer)["result"];
    ASSERT_FALSE(result.contains("isError")) << result.dump();
    // The tool's answer is a JSON text inside the result's first content entry, so it takes a
    // second parse to reach the blockId.
    const std::optional<Json> tool = parseJson(QByteArray::fromStdString(result["content"][0]["text"].get<std::string>()));
    ASSERT_TRUE(tool && tool->contains("blockId")) << result.dump();
    EXPECT_EQ((*tool)["slideCount"], 3);
    EXPECT_EQ(deckBlock("n1", *tool)["type"], "deck");
    // Over the protocol the order is the same as in a direct call. The first six events are
    // compared, and later ones are left open.
    EXPECT_EQ(events.mid(0, 6), (QStringList{"flush n1", "lock n1", "read n1", "write n1", "unlock n1", "reload n1"}));
}

} // namespace
} // namespace zd
