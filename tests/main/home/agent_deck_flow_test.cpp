// Slide decks put into a note open in the editor by an agent tool, over a real vault: the
// words being typed are saved first, the deck is written with the note marked as a deck, the
// editor loads it, and the editor's next save keeps it. A deck note made from a topic carries
// the deck and the deck mark too.
#include "support/vault_window.h"

#include "../../core/ai/scripted_provider.h"

#include "core/ai/ai_service.h"
#include "services/agent_api/agent_api_controller.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

const char *kDeck = R"({"title":"Cats","slides":[{"id":"s1","layout":"cover","title":"Cats rule"},
    {"id":"s2","layout":"bullets","title":"Cats sleep a lot","bullets":["16 <script>x</script>hours"],"speaker_notes":"They sleep."},
    {"id":"s3","layout":"closing","title":"Thanks"}]})";

class AgentDeckFlow : public zd::test::VaultWindowTest {
protected:
    Json stored(const QString &id) {
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        return doc ? doc->get() : Json();
    }
    // The texts of the stored paragraphs and the deck blocks' data, in document order.
    static QStringList texts(const Json &document) {
        QStringList out;
        for (const Json &id : document["doc"]["root"]) {
            const Json &block = document["doc"]["blocks"][id.get<std::string>()];
            if (block.value("type", "") == "deck")
                out << "deck:" + QString::fromStdString(block["content"]["deck_data"].value("title", ""));
            else if (const std::string text = block["content"].value("text", ""); !text.empty())
                out << QString::fromStdString(text);
        }
        return out;
    }
    bool markedAsDeck(const QString &id) {
        for (const IndexRecord &r : FileService::instance().repo().index().items())
            if (r.id == id)
                return r.isDeck;
        return false;
    }
};

TEST_F(AgentDeckFlow, ADeckInjectedIntoTheOpenNoteKeepsWhatWasTypedBeforeAndAfter) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult note = createNote(QStringLiteral("Talk"));
    const QString id = note.record.id;
    ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
    type(QStringLiteral("typed before"));
    ASSERT_FALSE(texts(stored(id)).contains("typed before")) << "the typing still waits for its debounced save";
    AgentApiController *api = AgentApiController::current();
    ASSERT_TRUE(api);

    const Json answer = QCoro::waitFor(
        api->mcpInjectSlides(Json{{"noteId", id.toStdString()}, {"deckData", Json::parse(kDeck)}}));
    ASSERT_TRUE(answer.contains("blockId")) << answer.dump();
    Json document = stored(id);
    EXPECT_EQ(texts(document), (QStringList{"typed before", "deck:Cats"}));
    const Json &deck = document["doc"]["blocks"][answer["blockId"].get<std::string>()]["content"]["deck_data"];
    EXPECT_EQ(deck["slides"][1]["bullets"][0], "16 hours");
    EXPECT_TRUE(markedAsDeck(id));

    // The editor holds the deck now: what is typed next is saved beside it, not over it.
    ASSERT_TRUE(waitUntil([&] { return pane() && pane()->loaded(); }, 10s));
    body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == body()->inputWidget(); }, 10s));
    type(QStringLiteral("typed after"));
    ASSERT_NO_FATAL_FAILURE(saveShownNote());
    document = stored(id);
    const QStringList after = texts(document);
    EXPECT_TRUE(after.contains("deck:Cats")) << after.join(" | ").toStdString();
    EXPECT_TRUE(after.join(" ").contains("typed before")) << after.join(" | ").toStdString();
    EXPECT_TRUE(after.join(" ").contains("typed after")) << after.join(" | ").toStdString();
}

TEST_F(AgentDeckFlow, ADeckGeneratedWithoutATargetBecomesADeckNoteNamedAfterTheTopic) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto provider = test::useScriptedProvider(AiService::instance());
    provider->replies = {
        QStringLiteral(R"({"slides":[{"id":"s1","layout":"cover","title":"Cats rule"},)"
                       R"({"id":"s2","layout":"bullets","title":"Cats sleep a lot"},{"id":"s3","layout":"closing","title":"Thanks"}]})"),
        QStringLiteral(R"({"title":"","slides":[{"id":"s1","layout":"cover","title":"Cats rule"},)"
                       R"({"id":"s2","layout":"bullets","title":"Cats sleep a lot","bullets":[{"text":"16 hours"}],)"
                       R"("speaker_notes":"They sleep."},{"id":"s3","layout":"closing","title":"Thanks"}]})")};
    AgentApiController *api = AgentApiController::current();
    ASSERT_TRUE(api);
    const Json answer = QCoro::waitFor(api->mcpGenerateSlides(Json{{"topic", " Sleeping cats "}}));
    AiService::instance().setProviderFactoryForTesting({});
    ASSERT_TRUE(answer.contains("noteId")) << answer.dump();
    EXPECT_EQ(answer["created"], true);
    EXPECT_EQ(answer["title"], "Sleeping cats");
    const QString id = QString::fromStdString(answer["noteId"].get<std::string>());
    const Json document = stored(id);
    EXPECT_EQ(document["meta"]["title"], "Sleeping cats");
    EXPECT_EQ(document["meta"]["is_deck"], true);
    EXPECT_TRUE(texts(document).contains("deck:Sleeping cats")) << texts(document).join(" | ").toStdString();
    EXPECT_TRUE(markedAsDeck(id));

    // The endpoint tells the page after every write tool; the library then lists the note.
    QCoro::waitFor(api->host().onNotesChanged());
    bool listed = false;
    for (const auto &entry : m_page->state().notes())
        listed = listed || (entry->id() == id && entry->meta().title == QStringLiteral("Sleeping cats") && entry->meta().isDeck);
    EXPECT_TRUE(listed);
}

} // namespace
