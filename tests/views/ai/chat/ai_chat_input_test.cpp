// The chat input driven with real keys and clicks against a real controller that talks to
// a loopback server speaking the OpenAI-compatible streaming protocol.
#include "views/ai/chat/ai_chat_input.h"

#include "core/ai/ai_service.h"
#include "core/ai/ai_types.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/fake_chat_host.h"
#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/ai_chat_input_field.h"
#include "views/ai/chat/context_toggle_chip.h"
#include "views/ai/chat/history_indicator.h"
#include "views/ai/chat/line_limited_label.h"
#include "views/ai/chat/send_button.h"

#include "../../../core/ai/loopback_ai_server.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

using test::ScriptedReply;

const QColor kInk(0x2A, 0x34, 0x20);
const QColor kPaper(0xEF, 0xF3, 0xE8);

// Builds one streaming event: a "data: " line holding JSON with the text at
// choices[0].delta.content, closed by the blank line that ends a server-sent event. Without the
// double newline the client could not tell where the event stops.
QByteArray sse(const std::string &text) {
    Json j{{"choices", Json::array({Json{{"delta", Json{{"content", text}}}}})}};
    return "data: " + QByteArray::fromStdString(j.dump()) + "\n\n";
}

// A reply that completes: one content event, then the [DONE] marker that ends a stream in the
// OpenAI protocol. Tests using it can wait for replyDone().
ScriptedReply finished(const std::string &text) {
    ScriptedReply r;
    r.pieces = {sse(text), "data: [DONE]\n\n"};
    return r;
}

// A reply that never completes by itself: one content event, no [DONE], and the stall ending. It
// holds the controller in its streaming state until the test sends again or presses stop.
ScriptedReply stalled() {
    ScriptedReply r;
    r.pieces = {sse("Thinking")};
    r.ending = ScriptedReply::Ending::stall;
    return r;
}

ChatMessage msg(const QString &id, ChatMessageRole role, const QString &text) { return ChatMessage(id, role, text); }

// Joins the real pieces end to end: keys and clicks go to the input, which drives the controller,
// which sends through the service to the loopback server. Replies arrive through the event loop,
// so a test must wait after sending before it looks at the messages.
class ChatInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        AiConfig c;
        c.providerType = AiProviderType::openaiCompatible;
        c.apiKey = QStringLiteral("sk-chatuitestkey1234567890abcdef");
        c.baseUrl = server.baseUrl();
        c.model = QStringLiteral("m");
        c.enabled = true;
        // Initialisation is asynchronous, so it is waited for here; the provider check below and
        // the controller both depend on its result. If that check fails, googletest does not run
        // the test body.
        test::wait(service.init(c));
        ASSERT_TRUE(service.provider());
        controller.setHost(&chatHost);
        controller.setAiService(&service);
        // Reads the member at each call, so a test changes what the editor "has selected" just by
        // assigning to selection. The assignment itself signals nothing to the input.
        chatHost.getSelectedText = [this] { return selection; };
        chatHost.getNoteTitle = [] { return QStringLiteral("Plan"); };
        chatHost.getNoteContent = [] { return QStringLiteral("Buy milk."); };
        // The default for every test that does not need a stream to stay open. Tests that do
        // replace the list before they send.
        server.replies = {finished("Sure.")};
    }

    // Shows the input as its own window, 420 pixels wide, and focuses the field. The window has to
    // be active first, because hasFocus() is true only for a widget in the active window. The
    // checks are EXPECT, as googletest's ASSERT macros cannot be used in a function that returns a
    // value.
    AiChatInput *makeInput(bool mobile = false) {
        input = std::make_unique<AiChatInput>(&controller, kInk, kPaper, mobile);
        input->resize(420, input->sizeHint().height());
        input->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(input.get()));
        input->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(input.get()));
        input->field()->setFocus();
        return input.get();
    }

    QStringList userTexts() const {
        QStringList out;
        for (const ChatMessage &m : controller.messages())
            if (m.role == ChatMessageRole::user)
                out << m.content;
        return out;
    }
    // Requires both the controller and the last message to have stopped streaming; the empty check
    // comes first because last() needs a non-empty list. It is already true before a second send
    // begins, so tests that send again also wait for the number of user messages to grow.
    bool replyDone() const {
        return !controller.isStreaming() && !controller.messages().isEmpty() && !controller.messages().last().isStreaming;
    }
    // Sends the key straight to the text field, so the field must exist: makeInput() has to be
    // called first.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(input->field(), Qt::Key(key), mods);
    }
    void type(const QString &text) { QTest::keyClicks(input->field(), text); }
    // Caret position in characters from the start of the whole text, with a line break counting as
    // one. In "ab\ncd" the second line therefore starts at 3.
    int caret() const { return input->field()->textCursor().position(); }

    test::LoopbackAiServer server;
    AiService service;
    test::FakeChatHost chatHost;
    AiChatController controller;
    QString selection;
    // Declared last so that it is destroyed first: the widget was given a pointer to the
    // controller above, which must outlive it.
    std::unique_ptr<AiChatInput> input;
};

TEST_F(ChatInputTest, EnterSendsTheTrimmedTextClearsTheFieldAndKeepsItFocused) {
    makeInput();
    type(QStringLiteral("   Plan my week  "));
    EXPECT_EQ(input->sendButton()->state(), SendButton::State::send);
    press(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return replyDone(); }));
    EXPECT_EQ(userTexts(), QStringList{QStringLiteral("Plan my week")});
    ASSERT_FALSE(server.bodies.isEmpty());
    // The user's text is the last entry of the request's message list, and it is the trimmed form
    // that goes over the wire, not just into the chat.
    EXPECT_EQ(Json::parse(server.bodies.last().toStdString())["messages"].back()["content"], "Plan my week");
    EXPECT_EQ(input->field()->toPlainText(), QString());
    EXPECT_TRUE(input->field()->hasFocus());
    EXPECT_EQ(input->sendButton()->state(), SendButton::State::disabled);
    EXPECT_EQ(input->history(), QStringList{QStringLiteral("Plan my week")});

    // Sending the same text again adds a second user message but no second history entry, so the
    // size stays 1. The wait needs the count of 2 because replyDone() still holds from the first
    // reply.
    type(QStringLiteral("Plan my week"));
    press(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return userTexts().size() == 2 && replyDone(); }));
    EXPECT_EQ(input->history().size(), 1);
}

TEST_F(ChatInputTest, BlankFieldShiftEnterAndKeypadEnterDoNotSend) {
    makeInput();
    type(QStringLiteral("  "));
    press(Qt::Key_Return);
    // Return on blank text neither sends nor clears: the two spaces are still there.
    EXPECT_EQ(input->field()->toPlainText(), QStringLiteral("  "));
    input->field()->clear();
    type(QStringLiteral("one"));
    press(Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("two"));
    press(Qt::Key_Enter, Qt::KeypadModifier);
    type(QStringLiteral("three"));
    press(Qt::Key_Return, Qt::ControlModifier);
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
    // wrongly sent message time to appear.
    QTest::qWait(50);
    EXPECT_TRUE(controller.messages().isEmpty());
    // Two breaks come from Shift+Return and keypad Enter. Ctrl+Return after "three" adds none, and
    // it does not send either.
    EXPECT_EQ(input->field()->toPlainText().count(QLatin1Char('\n')), 2) << input->field()->toPlainText().toStdString();
    EXPECT_TRUE(input->field()->toPlainText().startsWith(QStringLiteral("one\ntwo\nthree")));
    EXPECT_EQ(input->field()->shownLines(), 3);
}

TEST_F(ChatInputTest, HistoryIsBuiltFromNonBlankUserMessages) {
    // Adopted before makeInput(), so the messages are present when the input is constructed. Of
    // the five, only "first" (trimmed) and "third" qualify: the blank user message and the
    // assistant and system messages are left out, and the order is oldest first.
    controller.adoptConversation({msg("1", ChatMessageRole::user, QStringLiteral(" first ")),
                                  msg("2", ChatMessageRole::assistant, QStringLiteral("reply")),
                                  msg("3", ChatMessageRole::user, QStringLiteral("   ")),
                                  msg("4", ChatMessageRole::system, QStringLiteral("switched")),
                                  msg("5", ChatMessageRole::user, QStringLiteral("third"))},
                                 std::nullopt, std::nullopt, std::nullopt);
    makeInput();
    EXPECT_EQ(input->history(), (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
}

TEST_F(ChatInputTest, ArrowKeysBrowseTheHistoryFromTheEdgeLines) {
    controller.adoptConversation({msg("1", ChatMessageRole::user, QStringLiteral("older")),
                                  msg("2", ChatMessageRole::user, QStringLiteral("newer"))},
                                 std::nullopt, std::nullopt, std::nullopt);
    makeInput();
    type(QStringLiteral("draft"));
    press(Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("line two"));
    // Caret on the second line: Up moves the caret only.
    press(Qt::Key_Up);
    // An index of -1 means no entry is being browsed; 0 is the newest entry and higher numbers are
    // older.
    EXPECT_EQ(input->historyIndex(), -1);
    // "draft" takes positions 0 to 4 and the break is at 5, so the second line starts at 6.
    // Anything below 6 is on the first line.
    EXPECT_LT(caret(), 6);
    EXPECT_FALSE(input->historyIndicator()->isVisible());
    // Now on the first line: Up recalls the newest entry.
    press(Qt::Key_Up);
    EXPECT_EQ(input->historyIndex(), 0);
    EXPECT_EQ(input->field()->toPlainText(), QStringLiteral("newer"));
    // A recalled entry puts the caret at its end, here after the five letters of "newer".
    EXPECT_EQ(caret(), 5);
    EXPECT_TRUE(input->historyIndicator()->isVisible());
    // The indicator counts from one with the newest first, so index 0 of two entries reads "1 /
    // 2".
    EXPECT_EQ(input->historyIndicator()->text(), QStringLiteral("1 / 2  ↑↓"));
    // The unsent draft is set aside when browsing starts, line break included, so that Down can
    // bring it back past the newest entry.
    EXPECT_EQ(input->savedInput(), QStringLiteral("draft\nline two"));
    press(Qt::Key_Up);
    EXPECT_EQ(input->field()->toPlainText(), QStringLiteral("older"));
    EXPECT_EQ(input->historyIndicator()->text(), QStringLiteral("2 / 2  ↑↓"));
    // Up on the oldest entry changes nothing, the caret included.
    QTextCursor c = input->field()->textCursor();
    // Moved away from the end on purpose: recalling "older" again would put the caret at 5, so
    // finding it still at 2 shows that the key did nothing.
    c.setPosition(2);
    input->field()->setTextCursor(c);
    press(Qt::Key_Up);
    EXPECT_EQ(input->field()->toPlainText(), QStringLiteral("older"));
    EXPECT_EQ(caret(), 2);
    // Down twice: back to the draft, caret at its end.
    press(Qt::Key_Down);
    EXPECT_EQ(input->field()->toPlainText(), QStringLiteral("newer"));
    press(Qt::Key_Down);
    EXPECT_EQ(input->historyIndex(), -1);
    EXPECT_EQ(input->field()->toPlainText(), QStringLiteral("draft\nline two"));
    EXPECT_EQ(caret(), input->field()->toPlainText().size());
    EXPECT_FALSE(input->historyIndicator()->isVisible());
    // Not browsing: Down just moves the caret.
    c = input->field()->textCursor();
    // Position 1 is on the first line, so Down has a line to move to, and a caret beyond 6 proves
    // it reached the second.
    c.setPosition(1);
    input->field()->setTextCursor(c);
    press(Qt::Key_Down);
    EXPECT_EQ(input->historyIndex(), -1);
    EXPECT_GT(caret(), 6);
}

TEST_F(ChatInputTest, EditingARecalledEntryLeavesBrowsing) {
    controller.adoptConversation({msg("1", ChatMessageRole::user, QStringLiteral("asked before"))}, std::nullopt,
                                 std::nullopt, std::nullopt);
    makeInput();
    press(Qt::Key_Up);
    ASSERT_EQ(input->historyIndex(), 0);
    // Typing into a recalled entry turns it into a new draft: the index returns to -1. The next Up
    // then saves "asked before!" as the draft and recalls the untouched original.
    type(QStringLiteral("!"));
    EXPECT_EQ(input->historyIndex(), -1);
    EXPECT_FALSE(input->historyIndicator()->isVisible());
    press(Qt::Key_Up);
    EXPECT_EQ(input->savedInput(), QStringLiteral("asked before!"));
    EXPECT_EQ(input->field()->toPlainText(), QStringLiteral("asked before"));
}

TEST_F(ChatInputTest, WithoutHistoryOrWithShiftTheArrowsOnlyMoveOrSelect) {
    makeInput();
    type(QStringLiteral("ab"));
    press(Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("cd"));
    press(Qt::Key_Up);
    // The caret keeps its column: from the end of "cd" (5) Up goes to the end of "ab" (2), and
    // Down returns to 5.
    EXPECT_EQ(caret(), 2);
    press(Qt::Key_Down);
    EXPECT_EQ(caret(), 5);

    controller.adoptConversation({msg("1", ChatMessageRole::user, QStringLiteral("old"))}, std::nullopt, std::nullopt,
                                 std::nullopt);
    // The first input was built with no history. It is destroyed and built again so that the new
    // one starts from the adopted conversation.
    input.reset();
    makeInput();
    type(QStringLiteral("xy"));
    // The field has a single line and there is an entry to recall, so a plain Up would browse.
    // With Shift held the key extends the selection instead and the text stays "xy".
    press(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(input->historyIndex(), -1);
    EXPECT_TRUE(input->field()->textCursor().hasSelection());
    EXPECT_EQ(input->field()->toPlainText(), QStringLiteral("xy"));
}

TEST_F(ChatInputTest, TheBadgeCyclesTheReferenceCount) {
    makeInput();
    ContextToggleChip *all = input->chipFor(ContextChipType::allNotes);
    // The badge has no text while its chip is off; it shows the count once the chip is active.
    EXPECT_EQ(all->badgeText(), QString());
    QTest::mouseClick(all->chipButton(), Qt::LeftButton);
    ASSERT_TRUE(controller.hasChip(ContextChipType::allNotes));
    EXPECT_TRUE(all->active());
    EXPECT_FALSE(input->directChatChip()->active());
    EXPECT_EQ(all->badgeButton()->toolTip(), QStringLiteral("Reference notes · tap to change"));
    struct Case {
        int before, after;
    };
    // The cases cover a step up (3 to 5, 15 to 20), the wrap from 20 back to 3, and 7, a value
    // outside the steps, which also goes to 3.
    for (const Case c : {Case{7, 3}, Case{20, 3}, Case{3, 5}, Case{15, 20}}) {
        controller.setRagTopK(c.before);
        EXPECT_EQ(all->badgeText(), QString::number(c.before));
        QTest::mouseClick(all->badgeButton(), Qt::LeftButton);
        EXPECT_EQ(controller.ragTopK(), c.after) << c.before;
        EXPECT_EQ(all->badgeText(), QString::number(c.after));
        EXPECT_TRUE(controller.hasChip(ContextChipType::allNotes)); // the badge does not switch the chip
    }
    QTest::mouseClick(all->chipButton(), Qt::LeftButton);
    EXPECT_FALSE(controller.hasChip(ContextChipType::allNotes));
    // Direct chat is the state with no context chips, so removing the last one makes its chip
    // active again.
    EXPECT_TRUE(input->directChatChip()->active());
}

TEST_F(ChatInputTest, TheSelectionPreviewCutsLongTextAndItsCloseButtonRemovesTheChip) {
    makeInput();
    // Set before the click, since the chip takes its text from the host. Of the 250 characters the
    // preview keeps 200 and adds an ellipsis.
    selection = QString(250, QLatin1Char('s'));
    QTest::mouseClick(input->chipFor(ContextChipType::selection)->chipButton(), Qt::LeftButton);
    ASSERT_TRUE(controller.hasChip(ContextChipType::selection));
    EXPECT_TRUE(input->selectionPreview()->isVisible());
    EXPECT_EQ(input->selectionPreviewText()->fullText(), QString(200, QLatin1Char('s')) + QStringLiteral("…"));
    // The chip follows the editor's selection after the pass that shows it.
    selection = QStringLiteral("new pick");
    // Assigning selection tells nobody, so this notification is what makes the input read it
    // again. The new text arrives after the notification returns, hence the wait.
    controller.notifyListeners();
    ASSERT_TRUE(test::waitUntil([&] { return input->selectionPreviewText()->fullText() == QStringLiteral("new pick"); }));
    QTest::mouseClick(input->selectionPreviewClose(), Qt::LeftButton);
    EXPECT_FALSE(controller.hasChip(ContextChipType::selection));
    EXPECT_FALSE(input->selectionPreview()->isVisible());
}

TEST_F(ChatInputTest, AnEmptySelectionChipAsksTheUserToSelectText) {
    makeInput();
    // Added directly to the controller without any selected text, so the preview has nothing to
    // quote and shows the instruction instead.
    ContextChip chip;
    chip.type = ContextChipType::selection;
    chip.label = QStringLiteral("Selected Text");
    controller.addChip(chip);
    EXPECT_EQ(input->selectionPreviewText()->fullText(), QStringLiteral("Select text in the editor, then come back here"));
}

TEST_F(ChatInputTest, TheSelectionPreviewShowsAtMostFourLines) {
    makeInput();
    // Forty times "word " without the last space is 199 characters, just under the 200-character
    // cut. The ellipsis expected below can therefore only come from the limit on lines.
    selection = QStringLiteral("word ").repeated(40).trimmed();
    QTest::mouseClick(input->chipFor(ContextChipType::selection)->chipButton(), Qt::LeftButton);
    // Narrowed so that the text wraps to more than four lines; the short wait lets the new layout
    // take effect before the label is measured.
    input->resize(220, input->height());
    QTest::qWait(20);
    LineLimitedLabel *label = input->selectionPreviewText();
    // text() is what the label displays after shortening, whereas fullText() used in other tests
    // is what it was given.
    const QString shown = label->text();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_LT(shown.size(), selection.size());
    const int lineHeight = label->fontMetrics().lineSpacing();
    // Four line heights, with four pixels of slack.
    EXPECT_LE(label->heightForWidth(label->width()), lineHeight * 4 + 4);
    // A short selection shows whole.
    selection = QStringLiteral("short");
    controller.notifyListeners();
    ASSERT_TRUE(test::waitUntil([&] { return label->text() == QStringLiteral("short"); }));
}

TEST_F(ChatInputTest, SemanticSearchHintShowsForFiveSecondsAndGoesWithTheChip) {
    makeInput();
    input->setSemanticSearchAvailable([] { return true; });
    AiChatIconButton *all = input->chipFor(ContextChipType::allNotes)->chipButton();
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_TRUE(input->allNotesHint()->isVisible());
    EXPECT_TRUE(input->allNotesHintText()->text().startsWith(QStringLiteral("✓ Semantic search enabled")));
    // Off within the five seconds: gone at once; on again: shown again.
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_FALSE(input->allNotesHint()->isVisible());
    // Half the hint time passes with the chip off. Were the first countdown still running, it
    // would hide the second hint after about kHintMs / 2, and the elapsed check below would fail.
    QTest::qWait(AiChatInput::kHintMs / 2);
    QElapsedTimer sinceRestart;
    // Started before the click, so the measured time is not shorter than the hint's own countdown;
    // the 20 ms below allow for timer inaccuracy.
    sinceRestart.start();
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_TRUE(input->allNotesHint()->isVisible());
    // The hint hides by itself five seconds after the restart, not after the first start.
    ASSERT_TRUE(test::waitUntil([&] { return !input->allNotesHint()->isVisible(); }));
    EXPECT_GE(sinceRestart.elapsed(), AiChatInput::kHintMs - 20);
    // Only the hint expires; the chip stays on.
    EXPECT_TRUE(controller.hasChip(ContextChipType::allNotes));
}

TEST_F(ChatInputTest, WithoutSemanticSearchTheWarningStaysAndOffersSettingsOnlyWithTheHook) {
    makeInput();
    QTest::mouseClick(input->chipFor(ContextChipType::allNotes)->chipButton(), Qt::LeftButton);
    EXPECT_TRUE(input->allNotesHint()->isVisible());
    EXPECT_TRUE(input->allNotesHintText()->text().startsWith(QStringLiteral("Semantic search not enabled")));
    EXPECT_FALSE(input->allNotesSettingsButton()->isVisible());
    int opened = 0;
    // The settings button depends on this hook being set. Setting it signals nothing, so the
    // notification after it makes the input look again and show the button.
    chatHost.onOpenAiSettings = [&] { ++opened; };
    controller.notifyListeners();
    ASSERT_TRUE(input->allNotesSettingsButton()->isVisible());
    QTest::mouseClick(input->allNotesSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

TEST_F(ChatInputTest, WhileAReplyStreamsTheButtonStopsItAndEnterStillSends) {
    // The stalled reply keeps the first stream open, so the button can be examined while
    // streaming.
    server.replies = {stalled()};
    makeInput();
    type(QStringLiteral("first"));
    press(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return controller.isStreaming(); }));
    // Replaced while the first stream is still open, so the second request gets a reply that
    // finishes.
    server.replies = {finished("Second.")};
    EXPECT_EQ(input->sendButton()->state(), SendButton::State::stop);
    EXPECT_EQ(input->field()->toPlainText(), QString());
    type(QStringLiteral("second"));
    // Streaming takes precedence over the field's content: the button says stop both with an empty
    // field and with text typed. Enter is then the way to send.
    EXPECT_EQ(input->sendButton()->state(), SendButton::State::stop);
    press(Qt::Key_Return);
    // The wait succeeds only if the second send does not leave the stalled first reply streaming.
    // The lambda after it is evaluated only on failure, to print each message and its streaming
    // flag.
    ASSERT_TRUE(test::waitUntil([&] { return userTexts().size() == 2 && replyDone(); })) << [&] {
        std::string out = "streaming " + std::to_string(controller.isStreaming()) + "; ";
        for (const ChatMessage &m : controller.messages())
            out += m.content.toStdString() + (m.isStreaming ? "(streaming)" : "") + " | ";
        return out;
    }();
    EXPECT_EQ(userTexts(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    server.replies = {stalled()};
    type(QStringLiteral("third"));
    press(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return controller.isStreaming(); }));
    QTest::mouseClick(input->sendButton(), Qt::LeftButton);
    // Checked without waiting: the click ends the stream before it returns. With the field empty,
    // the button then goes to disabled rather than send.
    EXPECT_FALSE(controller.isStreaming());
    EXPECT_EQ(input->sendButton()->state(), SendButton::State::disabled);
}

TEST_F(ChatInputTest, TheDirectChatChipClearsEveryContextChip) {
    makeInput();
    EXPECT_TRUE(input->directChatChip()->active());
    int notified = 0;
    QObject::connect(&controller, &AiChatController::changed, [&] { ++notified; });
    // Clicking with no chips set is harmless to the state: the list stays empty.
    QTest::mouseClick(input->directChatChip()->chipButton(), Qt::LeftButton);
    EXPECT_TRUE(controller.chips().isEmpty());
    QTest::mouseClick(input->chipFor(ContextChipType::currentNote)->chipButton(), Qt::LeftButton);
    ContextChip tag;
    tag.type = ContextChipType::tag;
    tag.label = QStringLiteral("#garden");
    // The tag chip is added through the controller, giving two chips of different types to clear
    // at once.
    controller.addChip(tag);
    ASSERT_EQ(controller.chips().size(), 2);
    EXPECT_FALSE(input->directChatChip()->active());
    // Adding the two chips also emitted changed, so the count restarts here. The five expected
    // below are more than the two chips present, because types without a chip are notified too.
    notified = 0;
    QTest::mouseClick(input->directChatChip()->chipButton(), Qt::LeftButton);
    EXPECT_TRUE(controller.chips().isEmpty());
    EXPECT_EQ(notified, 5); // one notification per chip type
    EXPECT_TRUE(input->directChatChip()->active());
}

TEST_F(ChatInputTest, MobileHasNoKeyboardHintAndNoHideButtonWithoutAnOnScreenKeyboard) {
    // The last argument of makeInput() selects the mobile layout, which has no keyboard hint; the
    // desktop input built afterwards shows it.
    makeInput(true);
    EXPECT_FALSE(input->keyboardHint()->isVisible());
    EXPECT_FALSE(input->hideKeyboardButton()->isVisible());
    input.reset();
    makeInput(false);
    EXPECT_TRUE(input->keyboardHint()->isVisible());
    EXPECT_EQ(input->keyboardHint()->text(), QStringLiteral("Enter Send  ·  ↑↓ History"));
    EXPECT_FALSE(input->hideKeyboardButton()->isVisible());
    EXPECT_EQ(input->field()->placeholderText(), QStringLiteral("Type a message..."));
}

TEST_F(ChatInputTest, AnotherControllerTakesOverWithoutRebuildingTheHistory) {
    controller.adoptConversation({msg("1", ChatMessageRole::user, QStringLiteral("kept"))}, std::nullopt, std::nullopt,
                                 std::nullopt);
    makeInput();
    // This controller has no messages, so "kept" in the history can only be left from the first
    // one. The chip click then shows that actions go to the new controller alone.
    AiChatController other;
    other.setAiService(&service);
    input->setController(&other);
    EXPECT_EQ(input->history(), QStringList{QStringLiteral("kept")});
    QTest::mouseClick(input->chipFor(ContextChipType::allNotes)->chipButton(), Qt::LeftButton);
    EXPECT_TRUE(other.hasChip(ContextChipType::allNotes));
    EXPECT_FALSE(controller.hasChip(ContextChipType::allNotes));
}

// The panel hears Escape: the input lets it pass.
class EscapeListener : public QWidget {
public:
    int escapes = 0;

protected:
    // Qt passes a key event on to the parent when the focused child ignores it, so the count rises
    // only if the input and its field leave Escape unhandled.
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Escape)
            ++escapes;
    }
};

TEST_F(ChatInputTest, EscapeTravelsOnToThePanel) {
    EscapeListener panel;
    // Built by hand because makeInput() creates a window without a parent. The panel owns this
    // input and deletes it. The fixture's own input stays null, so press() and type() cannot be
    // used here.
    auto *inside = new AiChatInput(&controller, kInk, kPaper, false, &panel);
    panel.resize(420, 200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    inside->field()->setFocus();
    QTest::keyClicks(inside->field(), QStringLiteral("draft"));
    QTest::keyClick(inside->field(), Qt::Key_Escape);
    EXPECT_EQ(panel.escapes, 1);
    // Escape reaches the panel exactly once and leaves the draft untouched.
    EXPECT_EQ(inside->field()->toPlainText(), QStringLiteral("draft"));
}

} // namespace
} // namespace zd
