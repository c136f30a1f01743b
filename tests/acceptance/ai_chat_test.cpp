// The assistant chat in the real application on a real display (Xvfb), against an
// OpenAI-compatible server the test runs on 127.0.0.1. The settings file names the server and
// holds its key in plain text, as an older file did. A phase opens a note and opens the chat
// from the editor pane (Control+Shift+A), then types a question. The reply streams in with
// its thinking hidden, and Stop halts a second, long reply. After a restart, the stored
// conversation opens from the chat's history. No vault file holds the question's text, and
// the key has left the settings file for the desktop's keyring (a real one on a bus of the
// test's own), from which the restarted application takes it again.
#include "app_session.h"
#include "private_bus.h"
#include "stored_vault.h"

#include "../core/ai/loopback_ai_server.h"
#include "core/ai/ai_service.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_input_field.h"
#include "views/ai/chat/assistant_message_bubble.h"
#include "views/ai/chat/ai_chat_markdown_view.h"
#include "views/ai/chat/send_button.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_ai.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace ai_chat_acceptance {

const QString kQuestion = QStringLiteral("Which seeds go in first, zorblax?");
const QString kKey = QStringLiteral("sk-acceptance-0123456789abcdefghij");
const QString kAnswer = QStringLiteral("Plant the tomatoes first.");

QByteArray sse(const QString &content) {
    const Json chunk = {{"choices", Json::array({{{"delta", {{"content", content.toStdString()}}}}})}};
    return "data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n";
}

// A widget of the application whose object name is `name` and that shows, or null.
QWidget *shownNamed(const QString &name) {
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

template <typename T> T *shownChild(QWidget *in) {
    if (!in)
        return nullptr;
    for (T *w : in->findChildren<T *>())
        if (w->isVisible())
            return w;
    return nullptr;
}

// What the conversation shows of the assistant's replies, one per line.
QString shownReplies() {
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *bubble = qobject_cast<AssistantMessageBubble *>(w); bubble && bubble->isVisible() && bubble->markdownBody())
            out << bubble->markdownBody()->markdown();
    return out.join(QLatin1Char('\n'));
}

AiChatController *chatOf(AppSession &s) {
    EditorPane *pane = s.page() ? s.page()->editorPane() : nullptr;
    return pane ? &pane->ai().controller() : nullptr;
}

QString lastReply(const AiChatController &c) {
    for (qsizetype i = c.messages().size() - 1; i >= 0; --i)
        if (c.messages()[i].role == ChatMessageRole::assistant)
            return c.messages()[i].content;
    return {};
}

// Opens the note and the chat from the pane's keyboard command; the chat's field then has the keyboard.
QPlainTextEdit *openChat(AppSession &s, QWidget &window, const QString &note) {
    if (!s.unlock() || !s.openListedNote(note) || !s.giveKeyboardTo(window))
        return nullptr;
    s.body()->focusAtEnd();
    s.key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QPlainTextEdit *field = nullptr;
    for (int i = 0; i < 100 && !(field = shownChild<AiChatInputField>(shownNamed(QStringLiteral("aiChatInput")))); ++i)
        AppSession::pause(50);
    if (!field) {
        s.fail(QStringLiteral("the chat panel did not open from Control+Shift+A"));
        return nullptr;
    }
    if (!s.click(field, QStringLiteral("the chat's field")))
        return nullptr;
    return field;
}

// ---------------------------------------------------------------- inside the application

void chatAskPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!openChat(s, window, phaseArg(args, QStringLiteral("note"))))
        return;
    AiChatController *chat = chatOf(s);
    s.typeText(kQuestion);
    s.key(Qt::Key_Return);
    for (int i = 0; i < 200 && !(chat && !chat->isStreaming() && lastReply(*chat) == kAnswer); ++i)
        AppSession::pause(50);
    AppSession::report(QStringLiteral("REPLY"), chat ? lastReply(*chat) : QString());
    AppSession::pause(300);
    AppSession::report(QStringLiteral("SHOWN"), shownReplies());
    s.screenshot(QStringLiteral("reply"));

    // A long reply, stopped while it streams, once it is longer than the part of it the
    // reopened conversation is checked by.
    s.typeText(QStringLiteral("And then?"));
    s.key(Qt::Key_Return);
    for (int i = 0; i < 200 && !(chat->isStreaming() && lastReply(*chat).size() >= kAnswer.size()); ++i)
        AppSession::pause(20);
    AppSession::report(QStringLiteral("STREAMING"), chat->isStreaming() ? QStringLiteral("yes") : QStringLiteral("no"));
    auto *stop = shownChild<SendButton>(shownNamed(QStringLiteral("aiChatInput")));
    if (!stop || !s.click(stop, QStringLiteral("the Stop button")))
        return;
    for (int i = 0; i < 100 && chat->isStreaming(); ++i)
        AppSession::pause(20);
    const qsizetype atStop = lastReply(*chat).size();
    AppSession::pause(800);
    AppSession::report(QStringLiteral("STOPPED"), QStringLiteral("%1 %2 %3")
                                                      .arg(chat->isStreaming() ? QStringLiteral("streaming") : QStringLiteral("idle"))
                                                      .arg(atStop)
                                                      .arg(lastReply(*chat).size()));
    closeMainWindow(s, window);
}

void chatReopenPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!openChat(s, window, phaseArg(args, QStringLiteral("note"))))
        return;
    // The key came back from the keyring: the assistant is on.
    AppSession::report(QStringLiteral("AVAILABLE"), AiService::instance().availability() ? QStringLiteral("yes") : QStringLiteral("no"));
    // A narrow panel opens its history from the title bar, a wide one from the handle of its
    // docked rail.
    QWidget *history = shownNamed(QStringLiteral("aiChatHistory"));
    if (!history)
        history = shownNamed(QStringLiteral("aiChatRailHandle"));
    if (!history) {
        s.fail(QStringLiteral("the chat panel offers no way to its history"));
        return;
    }
    if (!s.click(history, QStringLiteral("the way to the chat's history")))
        return;
    QWidget *row = nullptr;
    for (int i = 0; i < 100 && !row; ++i) {
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName().startsWith(QStringLiteral("historyRow:")) && w->isVisible())
                row = w;
        if (!row)
            AppSession::pause(50);
    }
    if (!row) {
        s.screenshot(QStringLiteral("history"));
        s.fail(QStringLiteral("the chat's history lists no conversation"));
        return;
    }
    if (!s.click(row, QStringLiteral("the stored conversation")))
        return;
    AiChatController *chat = chatOf(s);
    for (int i = 0; i < 100 && chat && chat->messages().isEmpty(); ++i)
        AppSession::pause(50);
    QStringList users;
    for (const ChatMessage &m : chat->messages())
        if (m.role == ChatMessageRole::user)
            users << m.content;
    AppSession::report(QStringLiteral("REOPENED"), users.join(QStringLiteral(" | ")));
    AppSession::report(QStringLiteral("REOPENED_REPLY"), lastReply(*chat).left(kAnswer.size()));
    closeMainWindow(s, window);
}

const bool kChatPhases =
    registerPhase(QStringLiteral("ai-chat-ask"), chatAskPhase) && registerPhase(QStringLiteral("ai-chat-reopen"), chatReopenPhase);

// ---------------------------------------------------------------- the test's side


QString settingsPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
}

TEST(AiChatInTheApp, AReplyStreamsStopHaltsItAndTheConversationReopensFromHistory) {
    ASSERT_TRUE(kChatPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("AiChat"), currentTestName());
    openVaultService(vault);
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "Tomatoes, beans and basil."}, {"spans", Json::array()}}}};
    const StoredNote note = createStoredNote(QStringLiteral("Garden plan"), Json{"p0"}, blocks, Json::object());
    closeVaultService();

    // First a short reply with hidden thinking, then a long one that the user stops.
    test::LoopbackAiServer server;
    test::ScriptedReply first;
    first.pieces = {sse(QStringLiteral("<think>secret musings")), sse(QStringLiteral(" about soil</think>Plant the ")),
                    sse(QStringLiteral("tomatoes first.")), "data: [DONE]\n\n"};
    test::ScriptedReply second;
    for (int i = 0; i < 4000; ++i)
        second.pieces.append(sse(QStringLiteral("more words ")));
    second.pieces.append("data: [DONE]\n\n");
    server.replies = {first, second};

    // The settings an older version wrote: the provider with its key in plain text.
    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    {
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        Json settings = Json::parse(f.readAll().toStdString());
        settings["app"]["ai"] = {{"enabled", true},
                          {"providerType", "openai"},
                          {"baseUrl", server.baseUrl().toStdString()},
                          {"model", "acceptance-model"},
                          {"apiKey", kKey.toStdString()}};
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(settings.dump()));
    }

    PrivateSessionBus bus;
    QString why;
    ASSERT_TRUE(bus.start(&why)) << why.toStdString();
    ASSERT_TRUE(bus.startKeyring(&why)) << why.toStdString();
    PhaseRunOptions options;
    options.timeout = 120s;
    options.environment = bus.environment();
    const PhaseRun ask = runApplicationPhase(QStringLiteral("ai-chat-ask"), {QStringLiteral("note=") + note.file}, shots, options);
    ASSERT_EQ(ask.failures(), QString()) << ask.all();
    ASSERT_EQ(ask.exitCode, 0) << ask.all();
    EXPECT_EQ(ask.value("REPLY"), kAnswer) << ask.all() << ask.errors.toStdString();
    EXPECT_TRUE(ask.value("SHOWN").contains(kAnswer)) << ask.all();
    EXPECT_FALSE(ask.value("SHOWN").contains(QStringLiteral("musings"))) << "the thinking shows: " << ask.all();
    EXPECT_EQ(ask.value("STREAMING"), QStringLiteral("yes")) << ask.all();
    const QStringList stopped = ask.value("STOPPED").split(QLatin1Char(' '));
    ASSERT_EQ(stopped.size(), 3) << ask.all();
    EXPECT_EQ(stopped[0], QStringLiteral("idle")) << ask.all();
    EXPECT_EQ(stopped[1], stopped[2]) << "the reply grew after Stop: " << ask.all();
    EXPECT_LT(stopped[2].toInt(), 4000 * 11) << "the whole long reply came in: " << ask.all();

    // What the server was sent: the question, the note as data, the key as the bearer.
    ASSERT_GE(server.requests.size(), 2);
    const QString request = QString::fromUtf8(server.requests[0]);
    EXPECT_TRUE(request.contains(QStringLiteral("Bearer ") + kKey)) << request.toStdString();
    const QString body = QString::fromUtf8(server.bodies[0]);
    EXPECT_TRUE(body.contains(QStringLiteral("zorblax"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("<note_content"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Tomatoes, beans and basil."))) << body.toStdString();

    // The key left the settings file for the keyring.
    EXPECT_EQ(filesHolding(QFileInfo(settingsPath()).path(), kKey), QStringList{});
    EXPECT_FALSE(ask.errors.contains(kKey)) << "the key reached the log";

    const PhaseRun reopen =
        runApplicationPhase(QStringLiteral("ai-chat-reopen"), {QStringLiteral("note=") + note.file}, shots, options);
    ASSERT_EQ(reopen.failures(), QString()) << reopen.all();
    EXPECT_EQ(reopen.value("AVAILABLE"), QStringLiteral("yes")) << reopen.all();
    EXPECT_EQ(reopen.value("REOPENED"), kQuestion + QStringLiteral(" | And then?")) << reopen.all();
    EXPECT_EQ(reopen.value("REOPENED_REPLY"), QStringLiteral("more words more words more").left(kAnswer.size())) << reopen.all();

    // Nothing asked or answered is in clear in the vault.
    EXPECT_EQ(filesHolding(vault, QStringLiteral("zorblax")), QStringList{});
    EXPECT_EQ(filesHolding(vault, QStringLiteral("tomatoes first")), QStringList{});
}

} // namespace ai_chat_acceptance
