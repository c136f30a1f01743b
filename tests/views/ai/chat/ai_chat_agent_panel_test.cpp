// The chat panel in agent mode over a real vault and the built-in actions, against a loopback
// server speaking the OpenAI protocol, driven with keys and mouse clicks on the offscreen
// platform: what the panel and the model learn when a created note had to be cut, how an
// approval card ends once answered, what Undo tells, and what a failed request shows.
#include "../../../core/actions/builtin_actions_fixture.h"
#include "../../../core/ai/loopback_ai_server.h"

#include "core/ai/openai_compatible_provider.h"
#include "core/ai/tool_calling_adapter.h"
#include "core/md_blocks/markdown_to_blocks.h"
#include "views/ai/chat/ai_chat_agent_cards.h"
#include "views/ai/chat/fake_chat_host.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_input.h"
#include "views/ai/chat/ai_chat_input_field.h"
#include "views/ai/chat/ai_chat_panel.h"
#include "views/ai/chat/assistant_message_bubble.h"
#include "views/ai/chat/send_button.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace zd {
namespace {

using test::ScriptedReply;
using test::wait;
using test::waitUntil;

// A whole JSON body sent in one piece, as the agent mode's requests expect, unlike the event
// stream of plain chat. A status other than 200 turns it into an error answer.
ScriptedReply jsonReply(const Json &body, int status = 200) {
    ScriptedReply r;
    r.status = status;
    r.contentType = "application/json";
    r.pieces = {QByteArray::fromStdString(body.dump())};
    return r;
}

// Sends the bytes as given, for bodies that are not JSON at all.
ScriptedReply rawReply(int status, const QByteArray &contentType, const QByteArray &body) {
    ScriptedReply r;
    r.status = status;
    r.contentType = contentType;
    r.pieces = {body};
    return r;
}

// An assistant message that asks for one tool call. In the OpenAI format the arguments are a
// string holding JSON text, not a nested object, hence the dump of args.
Json toolCall(const char *tool, const Json &args) {
    return Json{{"choices", Json::array({Json{{"message", Json{{"role", "assistant"}, {"content", nullptr},
                                                            {"tool_calls", Json::array({Json{{"id", "call_1"}, {"type", "function"},
                                                                                             {"function", Json{{"name", tool}, {"arguments", args.dump()}}}}})}}}}})}};
}

// An answer without tool calls, which ends the model's turn.
Json textAnswer(const char *text) {
    return Json{{"choices", Json::array({Json{{"message", Json{{"role", "assistant"}, {"content", text}}}}})}};
}

// Markdown of `count` paragraphs, one block each.
QString paragraphs(int count) {
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QStringLiteral("Paragraph %1").arg(i);
    // Markdown needs the blank line between them; with a single line break the lines would join
    // into one paragraph and so one block.
    return out.join(QStringLiteral("\n\n"));
}

class ChatPanelOverVault : public test::BuiltinActionsTest {
protected:
    void SetUp() override {
        BuiltinActionsTest::SetUp();
        AiService &ai = AiService::instance();
        // Set before init, which creates the provider through this factory. The provider then
        // talks to the loopback server with the time limits given here.
        ai.setProviderFactoryForTesting([](const AiConfig &config) -> std::shared_ptr<AiProvider> {
            auto p = std::make_shared<OpenAiCompatibleProvider>(config.baseUrl, config.apiKey, config.model, false);
            p->setTimeoutsForTesting(AiTimeouts{10000, 10000});
            return p;
        });
        AiConfig c;
        c.providerType = AiProviderType::openaiCompatible;
        c.apiKey = QStringLiteral("key-for-panel-tests");
        c.baseUrl = server.baseUrl();
        c.model = QStringLiteral("m");
        c.enabled = true;
        wait(ai.init(c));
        ASSERT_TRUE(ai.provider());
        controller = std::make_unique<AiChatController>();
        controller->setHost(&chatHost);
        // Fixes the reply language, so the result does not depend on the machine's settings.
        chatHost.getReplyLanguageCode = [] { return QStringLiteral("en"); };
        auto registry = std::make_shared<ActionRegistry>();
        registerBuiltinActions(*registry, BuiltinActionOptions{true});
        controller->initToolCalling(std::make_shared<OpenAiToolAdapter>(), registry);
        controller->setToolCallingEnabled(true);
        ASSERT_TRUE(controller->canUseToolCalling());

        window = std::make_unique<QWidget>();
        window->resize(900, 760);
        auto *layout = new QHBoxLayout(window.get());
        auto *host = new QWidget(window.get());
        host->setFixedSize(560, 720);
        layout->addWidget(host);
        AiChatPanelConfig config;
        config.controller = controller.get();
        panel = std::make_unique<AiChatPanel>(config, host);
        // The host has no layout of its own, so the panel's size is set by hand to fill it.
        panel->setGeometry(host->rect());
        window->show();
        panel->show();
        // Lets the pending show and layout events run before a test looks for widgets or clicks on
        // them.
        QCoreApplication::processEvents();
    }
    // The panel goes first: it uses the controller, and it is a child of a widget in the window,
    // so destroying the window first would delete it and the unique_ptr would delete it again. The
    // vault of the base fixture goes last.
    void TearDown() override {
        panel.reset();
        window.reset();
        // The controller is null when an assertion in SetUp failed before it was made.
        if (controller)
            controller->dispose();
        controller.reset();
        BuiltinActionsTest::TearDown();
    }

    // Types the question into the chat's field and sends it with Enter.
    void ask(const QString &text) {
        auto *input = panel->findChild<AiChatInput *>();
        ASSERT_NE(input, nullptr);
        QTest::keyClicks(input->field(), text);
        QTest::keyClick(input->field(), Qt::Key_Return);
    }
    // Hidden buttons are skipped, so null means that no such button is on offer, which is how the
    // tests check that a card has been decided. isVisibleTo asks about visibility relative to the
    // panel, whatever the state of the window.
    QPushButton *button(const QString &name) const {
        for (QPushButton *b : panel->findChildren<QPushButton *>(name))
            if (b->isVisibleTo(panel.get()))
                return b;
        return nullptr;
    }
    // Matches the complete text of a label, for lines that have no object name to search by.
    const QLabel *labelWithText(const QString &text) const {
        for (const QLabel *l : panel->findChildren<QLabel *>())
            if (l->isVisibleTo(panel.get()) && l->text() == text)
                return l;
        return nullptr;
    }
    const QLabel *shownLabel(const QString &name) const {
        for (const QLabel *l : panel->findChildren<QLabel *>(name))
            if (l->isVisibleTo(panel.get()))
                return l;
        return nullptr;
    }
    // Sending the question only starts a turn, which can take several requests. The tests wait for
    // this before they check the final state.
    bool turnOver() const { return !controller->isStreaming() && controller->runningTurnCount() == 0; }
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
    // checks.
    void click(QPushButton *b) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    }

    test::LoopbackAiServer server;
    test::FakeChatHost chatHost;
    std::unique_ptr<AiChatController> controller;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<AiChatPanel> panel;
};

// One way for Undo to end: with the vault open it succeeds, with the vault closed it fails.
// undoLine is the exact sentence the user should then see.
struct CutNoteCase {
    const char *name;
    bool vaultClosedBeforeUndo;
    const char *undoLine;
};

// GoogleTest finds this overload by the argument's type and prints the name; otherwise it would
// print the bytes of the struct.
void PrintTo(const CutNoteCase &c, std::ostream *os) { *os << c.name; }

class CutNote : public ChatPanelOverVault, public ::testing::WithParamInterface<CutNoteCase> {};

// The model asks for a note of 6,000 paragraphs; the user confirms on the card. The note
// keeps the first 5,000 blocks, and both the card and the model's next request say what was
// left out. The card then shows the decision, and Undo says what became of the note.
TEST_P(CutNote, TheUserAndTheModelLearnWhatWasLeftOutAndUndoSaysWhatHappened) {
    const CutNoteCase &c = GetParam();
    // Counted from the limit, so exactly 1,000 blocks are left out. With the limit at 5,000 that
    // makes 6,000 paragraphs, and the last one kept is "Paragraph 5000".
    const int total = mdblocks::MarkdownToBlocks::maxBlocks + 1000;
    // Two rounds: the first reply asks for the tool, and the second answers once the tool's result
    // has been sent back. That is why two request bodies are expected below.
    server.replies = {jsonReply(toolCall("create_note", Json{{"title", "Long plan"}, {"content", paragraphs(total).toStdString()}})),
                      jsonReply(textAnswer("The note is ready."))};
    ask(QStringLiteral("Create a note with the whole plan"));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("actionConfirm")) != nullptr; }));
    ASSERT_NE(button(QStringLiteral("actionCancel")), nullptr);
    click(button(QStringLiteral("actionConfirm")));
    // The label alone is not enough: the model's second round must be over as well before the
    // request bodies are counted.
    ASSERT_TRUE(waitUntil([&] { return turnOver() && shownLabel(QStringLiteral("actionLeftOut")) != nullptr; }));

    // The card says how much of the note was kept and how much is missing.
    const QLocale locale;
    // The numbers go through the default locale, as on the card, so the test also passes where
    // thousands are grouped in another way.
    EXPECT_EQ(shownLabel(QStringLiteral("actionLeftOut"))->text(),
              QStringLiteral("The note was too long: only its first %1 blocks were saved, the last %2 were left out.")
                  .arg(locale.toString(mdblocks::MarkdownToBlocks::maxBlocks), locale.toString(1000)));
    // The approval card is decided: no buttons left, the answer in their place.
    EXPECT_EQ(button(QStringLiteral("actionConfirm")), nullptr);
    EXPECT_EQ(button(QStringLiteral("actionCancel")), nullptr);
    ASSERT_NE(shownLabel(QStringLiteral("actionDecision")), nullptr);
    EXPECT_EQ(shownLabel(QStringLiteral("actionDecision"))->text(), QStringLiteral("✓ Confirmed"));

    // The model's next round carries the result with what was cut.
    ASSERT_EQ(server.bodies.size(), 2);
    // The tool's result is the last message of the second request. Its content is a string that
    // holds JSON, so it is parsed a second time.
    const Json second = Json::parse(server.bodies[1].toStdString());
    const Json result = Json::parse(second["messages"].back()["content"].get<std::string>());
    EXPECT_EQ(result["data"]["blocksDropped"], 1000);
    EXPECT_EQ(result["data"]["blocksKept"], mdblocks::MarkdownToBlocks::maxBlocks);
    ASSERT_TRUE(result["data"]["warnings"].is_array());
    // The check covers the code at the start of the warning and leaves the wording after it free.
    EXPECT_TRUE(fromStd(result["data"]["warnings"][0].get<std::string>()).startsWith(QStringLiteral("blocks_truncated")))
        << result.dump();

    // The vault holds the first 5,000 blocks.
    const QString id = fromStd(result["data"]["noteId"].get<std::string>());
    const Json doc = stored(id);
    ASSERT_EQ(doc["doc"]["root"].size(), std::size_t(mdblocks::MarkdownToBlocks::maxBlocks));
    // root lists the block ids in document order, and the blocks themselves are looked up by id.
    const std::string lastId = doc["doc"]["root"].back().get<std::string>();
    EXPECT_EQ(doc["doc"]["blocks"][lastId]["content"]["text"], "Paragraph 5000");

    // Drops the fixture's own reference and the current repository, so Undo finds no vault to work
    // on.
    if (c.vaultClosedBeforeUndo) {
        repo.reset();
        EncryptedRepo::setCurrent(nullptr);
    }
    click(button(QStringLiteral("actionUndo")));
    // A successful undo appears as an ordinary label and a failed one as the error of a message
    // bubble; either place will do, as long as the text is exact.
    ASSERT_TRUE(waitUntil([&] {
        if (labelWithText(QString::fromUtf8(c.undoLine)))
            return true;
        for (const AssistantMessageBubble *b : panel->findChildren<AssistantMessageBubble *>())
            if (b->errorLabel() && b->errorLabel()->text() == QString::fromUtf8(c.undoLine))
                return true;
        return false;
    })) << c.undoLine;
    // The button is gone after a failed undo as well as after a successful one.
    EXPECT_EQ(button(QStringLiteral("actionUndo")), nullptr);
    // With the vault closed there is no repository left to ask for its trash.
    if (!c.vaultClosedBeforeUndo) {
        bool trashed = false;
        for (const IndexRecord &record : wait(repo->listTrash()))
            trashed = trashed || record.id == id;
        EXPECT_TRUE(trashed);
    }
}

// The lambda turns each name into part of the test's name, where GoogleTest accepts only letters,
// digits and underscores, so names have no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutNote,
    ::testing::Values(CutNoteCase{"VaultOpen", false, "↩ Undone: the new note “Long plan” was moved to the trash."},
                      CutNoteCase{"VaultClosed", true,
                                  "Could not undo “create note”. The details are in the diagnostics log."}),
    [](const auto &info) { return std::string(info.param.name); });

// The parameter says how the user refuses: with the card's own button or with the chat's stop
// button.
class AnsweredNo : public ChatPanelOverVault, public ::testing::WithParamInterface<const char *> {};

// Cancel on the card, or Stop while it waits: the card ends as cancelled and nothing runs.
TEST_P(AnsweredNo, TheCardEndsAsCancelled) {
    server.replies = {jsonReply(toolCall("create_note", Json{{"title", "Never"}})), jsonReply(textAnswer("Fine."))};
    ask(QStringLiteral("Create a note called Never"));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("actionCancel")) != nullptr; }));
    // Compares the characters; comparing the two char pointers directly would not be reliable.
    if (QLatin1String(GetParam()) == QLatin1String("Cancel")) {
        click(button(QStringLiteral("actionCancel")));
    } else {
        auto *input = panel->findChild<AiChatInput *>();
        // While the card waits for an answer the turn is still running, so the send button acts as
        // the stop button.
        ASSERT_EQ(input->sendButton()->state(), SendButton::State::stop);
        QTest::mouseClick(input->sendButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(waitUntil([&] { return turnOver() && shownLabel(QStringLiteral("actionDecision")) != nullptr; }));
    EXPECT_EQ(button(QStringLiteral("actionConfirm")), nullptr);
    EXPECT_EQ(button(QStringLiteral("actionCancel")), nullptr);
    EXPECT_EQ(shownLabel(QStringLiteral("actionDecision"))->text(), QStringLiteral("✗ Cancelled"));
    // The vault is still empty, which shows that create_note did not run.
    EXPECT_TRUE(wait(repo->list()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Answers, AnsweredNo, ::testing::Values("Cancel", "Stop"),
                         [](const auto &info) { return std::string(info.param); });

// A scripted bad reply and the sentence it must lead to. agentMode picks the path the request
// takes, since agent mode and plain chat are both expected to give such sentences.
struct FailureCase {
    const char *name;
    bool agentMode;
    ScriptedReply reply;
    const char *shown;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class FailedRequest : public ChatPanelOverVault, public ::testing::WithParamInterface<FailureCase> {};

// The error box shows a sentence for the kind of failure, never the server's body or the
// parser's message.
TEST_P(FailedRequest, ShowsAPlainSentence) {
    const FailureCase &c = GetParam();
    // The fixture switches tool calling on, so the plain chat cases have to switch it off before
    // the question is sent.
    controller->setToolCallingEnabled(c.agentMode);
    server.replies = {c.reply};
    ask(QStringLiteral("Hello there"));
    const AssistantMessageBubble *failed = nullptr;
    // The error bubble can appear before the turn has ended, so both are awaited. If several
    // bubbles show an error, the last one found is used.
    ASSERT_TRUE(waitUntil([&] {
        for (const AssistantMessageBubble *b : panel->findChildren<AssistantMessageBubble *>())
            if (b->isVisibleTo(panel.get()) && b->errorLabel())
                failed = b;
        return failed != nullptr && turnOver();
    }));
    const QString text = failed->errorLabel()->text();
    EXPECT_EQ(text, QString::fromUtf8(c.shown));
    // Fragments that would appear if the reply or the parser's message leaked through: a brace
    // from a JSON body, "html" from the 502 page. Upper and lower case count alike.
    for (const char *raw : {"{", "Status", "json", "html"})
        EXPECT_FALSE(text.contains(QLatin1String(raw), Qt::CaseInsensitive)) << text.toStdString();
}

// Covers a refused key (401) in both modes, a 200 reply whose body cannot be parsed, a broken
// service (502) and a rate limit (429). The unreadable reply has a good status on purpose, so that
// the failure comes from reading the body.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRequest,
    ::testing::Values(
        FailureCase{"RefusedKeyInAgentMode", true,
                    jsonReply(Json{{"error", Json{{"message", "Incorrect API key provided"}, {"type", "invalid_request_error"}}}}, 401),
                    "The AI service did not accept the API key. Please check it in Settings."},
        FailureCase{"UnreadableReplyInAgentMode", true, rawReply(200, "application/json", "this is not json"),
                    "The AI service sent a reply that could not be read. Please try again."},
        FailureCase{"RefusedKeyInPlainChat", false,
                    jsonReply(Json{{"error", Json{{"message", "Incorrect API key provided"}}}}, 401),
                    "The AI service did not accept the API key. Please check it in Settings."},
        FailureCase{"BrokenServiceInPlainChat", false,
                    rawReply(502, "text/html", "<html><body><h1>502 Bad Gateway</h1></body></html>"),
                    "The AI service has a problem right now. Please try again later."},
        FailureCase{"BusyServiceInPlainChat", false, jsonReply(Json{{"error", Json{{"message", "Rate limit reached"}}}}, 429),
                    "The AI service is busy or its usage limit was reached. Please try again later."}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace zd
