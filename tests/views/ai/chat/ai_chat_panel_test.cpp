// The chat panel and its commands, driven with mouse and key events on the offscreen
// platform: what each state shows, the history rail, Escape, the title bar's drag, the Word
// export through a preset save dialog, reminder titles and the preferences menu.
#include "views/ai/chat/ai_chat_panel.h"

#include "core/ai/ai_service.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "ui/common/frosted_menu.h"
#include "views/ai/chat/ai_chat_actions_bar.h"
#include "views/ai/chat/ai_chat_agent_cards.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/fake_chat_host.h"
#include "views/ai/chat/ai_chat_history_view.h"
#include "views/ai/chat/ai_chat_input.h"
#include "views/ai/chat/ai_chat_input_field.h"
#include "views/ai/chat/assistant_message_bubble.h"
#include "views/ai/chat/template_picker_message.h"
#include "views/ai/chat/user_message_bubble.h"

#include "../../../support/qcoro_wait.h"
#include "../../../support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace zd;

namespace {

// An empty model is what makes the provider unavailable here, so enabled true with no model means
// not set up, while enabled false means turned off. AiService is a shared instance that keeps its
// configuration between tests; init() is waited for so that a panel built next sees the new state.
void setAiAvailable(bool available, bool enabled = true) {
    AiConfig config;
    config.providerType = AiProviderType::ollama;
    config.baseUrl = QStringLiteral("http://127.0.0.1:9");
    config.model = available ? QStringLiteral("llama3") : QString();
    config.enabled = enabled;
    test::wait(AiService::instance().init(config));
}

// A window with an editor field beside the panel.
class PanelTest : public ::testing::Test {
protected:
    // The provider is set up again for each test, because an earlier one may have left AiService
    // in another state. The editor stands beside the panel's host in the same window, so tests can
    // put the focus outside the panel.
    void SetUp() override {
        controller.setHost(&chatHost);
        setAiAvailable(true);
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        auto *layout = new QHBoxLayout(window.get());
        editor = new QLineEdit(window.get());
        editor->setObjectName(QStringLiteral("editor"));
        layout->addWidget(editor);
        host = new QWidget(window.get());
        host->setFixedSize(560, 640);
        layout->addWidget(host);
        window->show();
    }
    // The chooser's lambda may refer to variables of the test that just ended, so it is dropped
    // first. The panel is owned by the unique_ptr and is also a child of host; it is destroyed
    // before the window, since the window would delete it as a child and the pointer would then
    // delete it again.
    void TearDown() override {
        AiChatSaveDialog::setChooserForTesting({});
        dismissFrostedMenu();
        panel.reset();
        window.reset();
    }
    // adjust runs last on the finished config, so a test can take away or replace what the fixture
    // sets. A second call replaces the panel: the new one is built while the old one still exists,
    // then the old one is deleted, so references and child pointers from before are no longer
    // valid.
    AiChatPanel &make(bool wide = false, std::function<void(AiChatPanelConfig &)> adjust = {}) {
        AiChatPanelConfig config;
        config.controller = &controller;
        config.wide = wide;
        config.onClose = [this] { ++closes; };
        config.onMinimize = [this] { ++minimises; };
        if (adjust)
            adjust(config);
        panel.reset(new AiChatPanel(config, host));
        panel->setGeometry(host->rect());
        panel->show();
        QCoreApplication::processEvents();
        return *panel;
    }
    template <typename T = QWidget> T *find(const QString &name) const { return panel->findChild<T *>(name); }
    bool shown(const QString &name) const {
        // isVisibleTo() asks whether the widget would show if the panel did, which also catches a
        // hidden parent in between. A widget that does not exist counts as not shown, so a false
        // result alone does not tell hidden from missing.
        QWidget *w = find(name);
        return w && w->isVisibleTo(panel.get());
    }
    void addMessage(const QString &id, ChatMessageRole role, const QString &content) {
        // Adopts the whole list again with one message more and passes the session id, creation
        // time and title back unchanged. To the panel this looks like a new list, which is what
        // makes the tests for kept rows meaningful.
        QList<ChatMessage> all = controller.messages();
        all.append(ChatMessage(id, role, content));
        controller.adoptConversation(all, controller.currentSessionId(), controller.sessionCreatedAt(),
                                     controller.customTitle());
        QCoreApplication::processEvents();
    }

    test::FakeChatHost chatHost;
    AiChatController controller;
    std::unique_ptr<QWidget> window;
    QLineEdit *editor = nullptr;
    QWidget *host = nullptr;
    std::unique_ptr<AiChatPanel> panel;
    int closes = 0;
    int minimises = 0;
};

TEST_F(PanelTest, OnlyAnEmptySystemLineShowsAnEmptyListNotTheEmptyState) {
    make();
    EXPECT_TRUE(shown(QStringLiteral("aiChatEmptyState")));
    // An empty system line is still a message, so the empty state goes and the conversation takes
    // its place. Its row exists but takes no room, 0 by 0; leaving the row out would shift the
    // aiChatRow numbers, which follow the message index.
    addMessage(QStringLiteral("s1"), ChatMessageRole::system, QString());
    EXPECT_FALSE(shown(QStringLiteral("aiChatEmptyState")));
    ASSERT_TRUE(shown(QStringLiteral("aiChatConversation")));
    QWidget *row = find(QStringLiteral("aiChatRow0"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->size(), QSize(0, 0));
}

TEST_F(PanelTest, SystemLinesShowTheirTextAndRepliesTheirMarkdown) {
    make();
    addMessage(QStringLiteral("s1"), ChatMessageRole::system, QStringLiteral("Switched note"));
    addMessage(QStringLiteral("a1"), ChatMessageRole::assistant, QStringLiteral("**bold** answer"));
    auto *line = find<QLabel>(QStringLiteral("aiChatRow0"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("Switched note"));
    EXPECT_TRUE(line->styleSheet().contains(QStringLiteral("italic")));
    auto *reply = find<AssistantMessageBubble>(QStringLiteral("aiChatRow1"));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->body(), AssistantMessageBubble::Body::markdown);
    EXPECT_EQ(find<UserMessageBubble>(QStringLiteral("aiChatRow0")), nullptr);
}

TEST_F(PanelTest, AStreamingReplyKeepsItsBubble) {
    make();
    addMessage(QStringLiteral("u1"), ChatMessageRole::user, QStringLiteral("question"));
    addMessage(QStringLiteral("a1"), ChatMessageRole::assistant, QStringLiteral("first"));
    QPointer<AssistantMessageBubble> bubble = find<AssistantMessageBubble>(QStringLiteral("aiChatRow1"));
    ASSERT_TRUE(bubble);
    ChatMessage *m = controller.findMessage(QStringLiteral("a1"));
    ASSERT_NE(m, nullptr);
    // Changing the message through the pointer tells nobody, so notifyListeners() has to follow.
    // The text of a reply grows many times while it streams; updating the same bubble avoids
    // building a row for each piece. The QPointer would turn null if the bubble were deleted.
    m->content = QStringLiteral("first and more");
    controller.notifyListeners();
    QCoreApplication::processEvents();
    ASSERT_TRUE(bubble);
    EXPECT_EQ(find<AssistantMessageBubble>(QStringLiteral("aiChatRow1")), bubble.data());
    EXPECT_EQ(bubble->message().content, QStringLiteral("first and more"));
    EXPECT_TRUE(bubble->isVisibleTo(panel.get()));
    QPointer<UserMessageBubble> question = find<UserMessageBubble>(QStringLiteral("aiChatRow0"));
    ASSERT_TRUE(question);
    // An unchanged row is kept; a changed one is made again.
    controller.notifyListeners();
    QCoreApplication::processEvents();
    EXPECT_EQ(find<UserMessageBubble>(QStringLiteral("aiChatRow0")), question.data());
    EXPECT_TRUE(question->isVisibleTo(panel.get()));
    // A changed user message follows the other rule and gets a new row. Deferred deletions are
    // sent before the lookup, so an old row of the same object name that is waiting for one cannot
    // be found instead.
    controller.findMessage(QStringLiteral("u1"))->content = QStringLiteral("edited");
    controller.notifyListeners();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *now = find<UserMessageBubble>(QStringLiteral("aiChatRow0"));
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, question.data());
    EXPECT_EQ(now->textLabel()->text(), QStringLiteral("edited"));
}

TEST_F(PanelTest, TypedTextSurvivesAChange) {
    make();
    auto *input = find<AiChatInput>(QStringLiteral("aiChatInput"));
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->isVisibleTo(panel.get()));
    input->field()->setFocus();
    // The text is typed before a message arrives. Keeping the same input widget is what saves it,
    // since an input built anew would start out empty.
    QTest::keyClicks(input->field(), QStringLiteral("half a question"));
    addMessage(QStringLiteral("s1"), ChatMessageRole::system, QStringLiteral("Switched note"));
    EXPECT_EQ(find<AiChatInput>(QStringLiteral("aiChatInput")), input);
    EXPECT_TRUE(input->hasText());
}

TEST_F(PanelTest, AnAppendedMessageLeavesTheEarlierRowsInPlace) {
    make();
    addMessage(QStringLiteral("u1"), ChatMessageRole::user, QStringLiteral("one"));
    addMessage(QStringLiteral("a1"), ChatMessageRole::assistant, QStringLiteral("two"));
    QScrollArea *scroll = panel->scrollArea();
    QPointer<QWidget> first = find(QStringLiteral("aiChatRow0"));
    QWidget *second = find(QStringLiteral("aiChatRow1"));
    addMessage(QStringLiteral("u2"), ChatMessageRole::user, QStringLiteral("three"));
    EXPECT_EQ(panel->scrollArea(), scroll);
    EXPECT_EQ(find(QStringLiteral("aiChatRow0")), first);
    EXPECT_EQ(find(QStringLiteral("aiChatRow1")), second);
    ASSERT_NE(find<UserMessageBubble>(QStringLiteral("aiChatRow2")), nullptr);
    EXPECT_LT(second->geometry().bottom(), find(QStringLiteral("aiChatRow2"))->geometry().top() + 1);

    // Another controller with a message of the same id gets rows of its own.
    AiChatController other;
    other.adoptConversation({ChatMessage(QStringLiteral("u1"), ChatMessageRole::user, QStringLiteral("one"))},
                            std::nullopt, std::nullopt, std::nullopt);
    AiChatPanelConfig config = panel->config();
    config.controller = &other;
    // Rows are kept by message within one controller. The other controller holds the same id, role
    // and text, so a comparison of messages alone would wrongly keep the old row; changing the
    // controller must therefore drop the rows it had.
    panel->setConfig(config);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(find(QStringLiteral("aiChatRow0")), nullptr);
    EXPECT_TRUE(first.isNull()) << "the first controller's row is gone";
    EXPECT_EQ(find(QStringLiteral("aiChatRow1")), nullptr);
}

TEST_F(PanelTest, AgentRowsShowTheirCards) {
    make();
    // The three messages share the role system; messageType decides which widget a row gets. The
    // result card offers no undo, because the result is given nothing that could be undone.
    ChatMessage approval(QStringLiteral("t1"), ChatMessageRole::system, QStringLiteral("Create note \"Plan\""));
    approval.messageType = ChatMessageType::actionApproval;
    ChatMessage result(QStringLiteral("t2"), ChatMessageRole::system, QStringLiteral("done"));
    result.messageType = ChatMessageType::toolResult;
    ActionResult data;
    data.success = true;
    data.message = QStringLiteral("Created the note");
    result.toolResultData = data;
    ChatMessage plain(QStringLiteral("t3"), ChatMessageRole::system, QStringLiteral("search_notes"));
    plain.messageType = ChatMessageType::toolCall;
    controller.adoptConversation({approval, result, plain}, std::nullopt, std::nullopt, std::nullopt);
    QCoreApplication::processEvents();
    auto *card = find<ActionConfirmCard>(QStringLiteral("aiChatRow0"));
    ASSERT_NE(card, nullptr);
    EXPECT_NE(card->findChild<QPushButton *>(QStringLiteral("actionConfirm")), nullptr);
    EXPECT_NE(card->findChild<QPushButton *>(QStringLiteral("actionCancel")), nullptr);
    auto *resultCard = find<ActionResultCard>(QStringLiteral("aiChatRow1"));
    ASSERT_NE(resultCard, nullptr);
    EXPECT_EQ(resultCard->findChild<QPushButton *>(QStringLiteral("actionUndo")), nullptr) << "nothing to undo";
    EXPECT_NE(find<ToolMessageBubble>(QStringLiteral("aiChatRow2")), nullptr);
}

TEST_F(PanelTest, TheTemplatePickerShowsInTheConversation) {
    make();
    controller.showTemplatePicker();
    QCoreApplication::processEvents();
    bool found = false;
    for (int i = 0; i < controller.messages().size(); ++i)
        found = found || find<TemplatePickerMessage>(QStringLiteral("aiChatRow%1").arg(i)) != nullptr;
    EXPECT_TRUE(found);
}

TEST_F(PanelTest, HistoryShowsTheStoredConversationsList) {
    make(true);
    panel->openHistory();
    EXPECT_NE(find<AiChatHistoryView>(QStringLiteral("aiChatHistoryView")), nullptr);
    panel->closeHistory();
    panel->setRailOpen(true);
    QWidget *rail = panel->rail();
    ASSERT_NE(rail, nullptr);
    EXPECT_NE(rail->findChild<AiChatHistoryView *>(), nullptr);
    ASSERT_NE(find<QToolButton>(QStringLiteral("aiChatRailHide")), nullptr);
    QTest::mouseClick(find<QToolButton>(QStringLiteral("aiChatRailHide")), Qt::LeftButton);
    EXPECT_FALSE(panel->railOpen());
}

struct OffCase {
    const char *name;
    bool enabled;
    const char *title;
};

class OffStateTable : public PanelTest, public ::testing::WithParamInterface<OffCase> {};

TEST_P(OffStateTable, NoProviderShowsWhyAndTheSettingsButton) {
    // enabled is passed on together with an empty model in both rows, so the title depends on the
    // switch alone: off gives the turned-off text, on without a model gives the text about setting
    // up.
    setAiAvailable(false, GetParam().enabled);
    int opened = 0;
    chatHost.onOpenAiSettings = [&] { ++opened; };
    make();
    ASSERT_TRUE(shown(QStringLiteral("aiChatOffState")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("aiChatEmptyTitle"))->text(), QString::fromUtf8(GetParam().title));
    auto *button = find<QPushButton>(QStringLiteral("aiChatOpenSettings"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    // A provider appearing turns the panel ready at once.
    setAiAvailable(true);
    // The panel is not built again here; it has to hear of the change from AiService and move from
    // the off state to the empty state by itself.
    ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("aiChatEmptyState")); }));
}

INSTANTIATE_TEST_SUITE_P(, OffStateTable,
                         ::testing::Values(OffCase{"turnedOff", false, "AI assistant is off"},
                                           OffCase{"notSetUp", true, "AI assistant isn't set up yet"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PanelTest, StarterChipsOnlyWithAnOpenNote) {
    make();
    EXPECT_EQ(find<QLabel>(QStringLiteral("aiChatEmptyHint"))->text(),
              QStringLiteral("Ask a question or use quick actions above"));
    EXPECT_EQ(find(QStringLiteral("aiChatStarterSummarize")), nullptr);
    // The panel is built again after the hook is set. The chips depend on getNoteId giving a note,
    // and the hint changes with them from pointing above to pointing below.
    chatHost.getNoteId = [] { return QStringLiteral("n1"); };
    make();
    EXPECT_EQ(find<QLabel>(QStringLiteral("aiChatEmptyHint"))->text(),
              QStringLiteral("Ask a question, or start with one of these below"));
    EXPECT_TRUE(shown(QStringLiteral("aiChatStarterContinue")));
    EXPECT_TRUE(shown(QStringLiteral("aiChatStarterSummarize")));
    EXPECT_TRUE(shown(QStringLiteral("aiChatStarterKeyPoints")));
    // A chip sends its quick action straight to the controller.
    chatHost.getNoteContent = [] { return QStringLiteral("Some note text to summarise."); };
    QTest::mouseClick(find<QPushButton>(QStringLiteral("aiChatStarterSummarize")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !controller.messages().isEmpty(); }));
    EXPECT_EQ(controller.messages().first().role, ChatMessageRole::user);
    EXPECT_EQ(controller.messages().first().actionType, QStringLiteral("summarize"));
    controller.stopStreaming();
}

TEST_F(PanelTest, WidePanelHasARailAndNoHistoryButton) {
    make(false);
    EXPECT_TRUE(shown(QStringLiteral("aiChatHistory")));
    EXPECT_EQ(panel->rail(), nullptr);
    make(true);
    // In the wide form the rail takes over the history button's task, so just one of the two
    // exists. Closed, the rail is a strip 24 pixels wide that holds the handle for opening it.
    EXPECT_EQ(find(QStringLiteral("aiChatHistory")), nullptr);
    ASSERT_NE(panel->rail(), nullptr);
    EXPECT_EQ(panel->rail()->width(), 24);
}

TEST_F(PanelTest, HistoryHidesTheConversationAndBackReturnsWithoutLoading) {
    make();
    addMessage(QStringLiteral("u1"), ChatMessageRole::user, QStringLiteral("hello"));
    QTest::mouseClick(find<QToolButton>(QStringLiteral("aiChatHistory")), Qt::LeftButton);
    EXPECT_TRUE(panel->historyOpen());
    // Opening the history swaps the body, and the input goes with the conversation. Going back
    // must show the same conversation again: the message count stays 1, so nothing was loaded or
    // cleared on the way.
    EXPECT_TRUE(shown(QStringLiteral("aiChatHistoryBody")));
    EXPECT_FALSE(shown(QStringLiteral("aiChatConversation")));
    EXPECT_TRUE(shown(QStringLiteral("aiChatBack")));
    EXPECT_FALSE(shown(QStringLiteral("aiChatInput")));
    QTest::mouseClick(find<QToolButton>(QStringLiteral("aiChatBack")), Qt::LeftButton);
    EXPECT_FALSE(panel->historyOpen());
    EXPECT_TRUE(shown(QStringLiteral("aiChatConversation")));
    EXPECT_TRUE(shown(QStringLiteral("aiChatInput")));
    EXPECT_EQ(controller.messages().size(), 1);
}

TEST_F(PanelTest, PickingAStoredConversationLoadsItAndReturns) {
    make();
    panel->openHistory();
    const ChatSession session(QStringLiteral("sess_1_1"),
                              {ChatMessage(QStringLiteral("m1"), ChatMessageRole::user, QStringLiteral("stored question"))},
                              QString(), false, QDateTime::fromMSecsSinceEpoch(1000), QDateTime::fromMSecsSinceEpoch(1000));
    panel->onHistoryPick(session);
    EXPECT_FALSE(panel->historyOpen());
    EXPECT_EQ(controller.currentSessionId(), QStringLiteral("sess_1_1"));
    ASSERT_TRUE(shown(QStringLiteral("aiChatConversation")));
}

TEST_F(PanelTest, NewChatButtonOnlyWithMessagesAndStartsAFreshSession) {
    make();
    EXPECT_EQ(find(QStringLiteral("aiChatNewChat")), nullptr);
    addMessage(QStringLiteral("u1"), ChatMessageRole::user, QStringLiteral("hello"));
    auto *button = find<QToolButton>(QStringLiteral("aiChatNewChat"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(controller.messages().isEmpty());
    EXPECT_EQ(find(QStringLiteral("aiChatNewChat")), nullptr);
}

TEST_F(PanelTest, CloseAndMinimiseReachTheHostAndAreMissingWithoutIt) {
    make();
    QTest::mouseClick(find<QToolButton>(QStringLiteral("aiChatClose")), Qt::LeftButton);
    QTest::mouseClick(find<QToolButton>(QStringLiteral("aiChatMinimize")), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(minimises, 1);
    // Without a callback the button is left out, not shown disabled, so a host that cannot close
    // or minimise the panel offers no dead button.
    make(false, [](AiChatPanelConfig &c) {
        c.onClose = nullptr;
        c.onMinimize = nullptr;
    });
    EXPECT_EQ(find(QStringLiteral("aiChatClose")), nullptr);
    EXPECT_EQ(find(QStringLiteral("aiChatMinimize")), nullptr);
}

TEST_F(PanelTest, ActionsButtonFlipsTheQuickActionsFlag) {
    bool reported = false;
    chatHost.onActionsExpandedChanged = [&](bool v) { reported = v; };
    make();
    // The panel's collapsed state and the controller's expanded flag are two views of one value,
    // turned round. A click changes the flag, reports it to the host, marks the button active and
    // opens the bar; the bar stays the same widget through both clicks.
    EXPECT_TRUE(panel->actionsCollapsed());
    QTest::mouseClick(find<QToolButton>(QStringLiteral("aiChatActions")), Qt::LeftButton);
    EXPECT_TRUE(controller.actionsExpanded());
    EXPECT_TRUE(reported);
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("aiChatActions"))->property("active").toBool());
    auto *bar = find<AiChatActionsBar>(QStringLiteral("aiChatActionsBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->collapsed());
    QTest::mouseClick(find<QToolButton>(QStringLiteral("aiChatActions")), Qt::LeftButton);
    EXPECT_TRUE(bar->collapsed());
    EXPECT_EQ(find<AiChatActionsBar>(QStringLiteral("aiChatActionsBar")), bar) << "the bar keeps its state";
    panel->openHistory();
    EXPECT_FALSE(bar->isVisibleTo(panel.get()));
}

TEST_F(PanelTest, EscapeClosesTheRailWhereverTheFocusIs) {
    make(true);
    QTest::mouseClick(find<QToolButton>(QStringLiteral("aiChatRailHandle")), Qt::LeftButton);
    ASSERT_TRUE(panel->railOpen());
    // Focus in the editor beside the panel.
    editor->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return editor->hasFocus(); }));
    editor->setText(QStringLiteral("abc"));
    editor->selectAll();
    // The key goes to a widget outside the panel, which the panel would not get through normal key
    // handling. It has to watch for Escape beyond its own children while the rail is open. The two
    // cases after this show the same for a field inside the panel and for the chat input.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(panel->railOpen());
    // Focus inside the panel.
    panel->setRailOpen(true);
    auto *inside = new QLineEdit(panel.get());
    inside->show();
    inside->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return inside->hasFocus(); }));
    QTest::keyClick(inside, Qt::Key_Escape);
    EXPECT_FALSE(panel->railOpen());
    // Focus in the chat's own input.
    panel->setRailOpen(true);
    auto *input = find<AiChatInput>(QStringLiteral("aiChatInput"));
    ASSERT_NE(input, nullptr);
    input->field()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return input->field()->hasFocus(); }));
    QTest::keyClick(input->field(), Qt::Key_Escape);
    EXPECT_FALSE(panel->railOpen());
}

// Counts the Escape keys a widget is given.
class EscapeCounter : public QObject {
public:
    int count = 0;

protected:
    // Counting happens in an event filter that returns false, so the key goes on to the editor as
    // usual and the counter does not change what is being tested.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            ++count;
        return false;
    }
};

TEST_F(PanelTest, EscapeWithTheRailClosedStaysWithTheEditor) {
    make(true);
    EscapeCounter counter;
    editor->installEventFilter(&counter);
    editor->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return editor->hasFocus(); }));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(counter.count, 1);
    // With the rail open the count stays 1, so the key is taken before it gets to the editor's own
    // filters. With the rail closed it must pass, or Escape would stop working in the editor
    // whenever the panel is there.
    panel->setRailOpen(true);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(counter.count, 1) << "the open rail consumes Escape";
    EXPECT_FALSE(panel->railOpen());
}

TEST_F(PanelTest, RailResizeIsClampedAndStored) {
    QList<double> stored;
    chatHost.onHistoryRailWidthChanged = [&](double w) { stored << w; };
    make(true);
    panel->setRailOpen(true);
    ASSERT_DOUBLE_EQ(panel->railWidth(), 240);
    QWidget *strip = find(QStringLiteral("aiChatRailResize"));
    ASSERT_NE(strip, nullptr);
    const QPoint start(4, strip->height() / 2);
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, start);
    // The rail widens to the left: 240 + 300 = 540 is held at 400. The second drag goes 600 to the
    // right, 400 - 600 is below zero, and the rail stops at 200. The movement is sent in several
    // steps, as a real drag would be, and the limited value goes both to the host and to the
    // controller.
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(strip, start + QPoint(-50 * i, 0));
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, start + QPoint(-300, 0));
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_DOUBLE_EQ(stored.last(), 400);
    EXPECT_DOUBLE_EQ(controller.historyRailWidth(), 400);

    strip = find(QStringLiteral("aiChatRailResize"));
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, start);
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(strip, start + QPoint(100 * i, 0));
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, start + QPoint(600, 0));
    EXPECT_DOUBLE_EQ(stored.last(), 200);
}

TEST(DragRegion, SlopMovesAreNoDragAndCancelEndsNothing) {
    QWidget window;
    window.resize(300, 100);
    QList<QPointF> deltas;
    int ends = 0;
    auto *region = new DragRegion([&](QPointF d) { deltas << d; }, [&] { ++ends; }, &window);
    region->setGeometry(0, 0, 300, 100);
    window.show();
    QTest::mousePress(region, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // Two pixels stay within the slop, so this counts as a click: no movement is reported and no
    // end either. An end without a drag would tell the owner of a move that did not happen.
    QTest::mouseMove(region, QPoint(52, 50));
    QTest::mouseRelease(region, Qt::LeftButton, Qt::NoModifier, QPoint(52, 50));
    EXPECT_TRUE(deltas.isEmpty());
    EXPECT_EQ(ends, 0);

    QTest::mousePress(region, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(region, QPoint(54, 50)); // passes the slop, moves nothing
    // The distance is measured from the point where the slop was passed, not from the press: 64 -
    // 54 = 10 and 55 - 50 = 5. Counting from 50 would make the panel jump by the 4 pixels of the
    // slop. The release at the same point adds nothing but the end.
    QTest::mouseMove(region, QPoint(64, 55));
    QTest::mouseRelease(region, Qt::LeftButton, Qt::NoModifier, QPoint(64, 55));
    EXPECT_EQ(deltas, (QList<QPointF>{QPointF(10, 5)}));
    EXPECT_EQ(ends, 1);

    // Cancelled after dragging: no end.
    QTest::mousePress(region, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(region, QPoint(60, 50));
    QTest::mouseMove(region, QPoint(70, 50));
    // UngrabMouse is how Qt tells a widget that it has lost the mouse. The drag is over then
    // without an end, and the release that still follows must not report one, so the count stays
    // 1.
    QEvent ungrab(QEvent::UngrabMouse);
    QCoreApplication::sendEvent(region, &ungrab);
    QTest::mouseRelease(region, Qt::LeftButton, Qt::NoModifier, QPoint(70, 50));
    EXPECT_EQ(ends, 1);
}

TEST_F(PanelTest, AChangeScrollsTheConversationBackToItsEnd) {
    make();
    for (int i = 0; i < 40; ++i)
        addMessage(QStringLiteral("m%1").arg(i), ChatMessageRole::user, QStringLiteral("line %1").arg(i));
    QScrollBar *bar = panel->scrollArea()->verticalScrollBar();
    // 40 rows are more than the panel can show. The check for a maximum above 0 is needed because
    // before the layout has run both values can be 0 and the comparison would hold by itself.
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    bar->setValue(0);
    addMessage(QStringLiteral("last"), ChatMessageRole::user, QStringLiteral("newest"));
    bar = panel->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
}

// ---------------------------------------------------------------------------------------
// Reply commands

TEST_F(PanelTest, ReplyCommandsFollowTheHooks) {
    make();
    const ChatMessage reply(QStringLiteral("a1"), ChatMessageRole::assistant, QStringLiteral("Answer text"));
    addMessage(reply.id, reply.role, reply.content);
    // Without hooks two commands remain, insert and copy. A missing callback is how a command is
    // marked as not offered, so the hooks have to be looked at when the commands are made; the
    // same reply gets more of them further down, after the hooks are set.
    AiChatReplyCommands bare = panel->replyCommandsFor(reply);
    EXPECT_TRUE(bare.onInsert);
    EXPECT_FALSE(bare.onReplace);
    EXPECT_FALSE(bare.canReplace);
    EXPECT_TRUE(bare.onCopy);
    EXPECT_FALSE(bare.onNewNote);
    EXPECT_FALSE(bare.onAppend);
    EXPECT_FALSE(bare.onReminder);
    EXPECT_FALSE(bare.onApplyTemplate);
    EXPECT_FALSE(bare.onWord) << "the Word export is not offered yet";

    // Insert without the hook still records the adoption.
    bare.onInsert();
    EXPECT_TRUE(controller.messages().last().adopted);
    EXPECT_EQ(controller.messages().last().adoptionKind, QStringLiteral("insert"));

    QStringList calls;
    chatHost.getHasSelection = [] { return true; };
    chatHost.onReplaceSelection = [&](const QString &t) { calls << "replace:" + t; };
    chatHost.onCreateNote = [&](const QString &t) { calls << "note:" + t; };
    chatHost.onAppendToNote = [&](const QString &t) { calls << "append:" + t; };
    chatHost.onCreateReminder = [&](const QString &t) { calls << "reminder:" + t; };
    AiChatReplyCommands full = panel->replyCommandsFor(controller.messages().last());
    ASSERT_TRUE(full.onReplace);
    EXPECT_TRUE(full.canReplace);
    // A later use overwrites the kind recorded before, so adoptionKind holds the latest one:
    // insert, replace, newNote, append. The command passes the reply's text to the hook and
    // records the kind.
    full.onReplace();
    EXPECT_EQ(controller.messages().last().adoptionKind, QStringLiteral("replace"));
    full.onNewNote();
    EXPECT_EQ(controller.messages().last().adoptionKind, QStringLiteral("newNote"));
    full.onAppend();
    EXPECT_EQ(controller.messages().last().adoptionKind, QStringLiteral("append"));
    full.onReminder();
    full.onCopy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Answer text"));
    EXPECT_EQ(calls, (QStringList{"replace:Answer text", "note:Answer text", "append:Answer text",
                                  "reminder:Answer text"}));

    ChatMessage templated = reply;
    templated.actionType = QStringLiteral("template_apply");
    EXPECT_TRUE(panel->replyCommandsFor(templated).onApplyTemplate);
}

struct TitleCase {
    const char *name;
    QString reply;
    QString title;
    QString file;
};

class WordTitleTable : public ::testing::TestWithParam<TitleCase> {};

// The title is the first line with text, without its heading marks and cut to 60 characters; the
// file name comes from that title. In the row forbidden the leading space is kept in the title and
// turned into an underscore, as are the slash and the colon: _a_b_c.doc.
TEST_P(WordTitleTable, TitleAndFileName) {
    const QString title = AiChatPanel::wordExportTitle(GetParam().reply);
    EXPECT_EQ(title, GetParam().title);
    EXPECT_EQ(AiChatPanel::wordExportFileName(title), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    , WordTitleTable,
    ::testing::Values(TitleCase{"heading", "## Weekly plan\nbody", "Weekly plan", "Weekly_plan.doc"},
                      TitleCase{"empty", "", "AI Response", "AI_Response.doc"},
                      TitleCase{"blankLinesOnly", "  \n\t\n", "AI Response", "AI_Response.doc"},
                      TitleCase{"forbidden", "\n a/b:c", " a/b:c", "_a_b_c.doc"},
                      TitleCase{"slashes", "a/b:c", "a/b:c", "a_b_c.doc"},
                      TitleCase{"long", QString(100, QLatin1Char('x')), QString(60, QLatin1Char('x')),
                                QString(60, QLatin1Char('x')) + ".doc"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WordExportFileName, LongTitlesAreCutTo80) {
    // Called directly, because titles from wordExportTitle() are already cut to 60 and would not
    // reach this limit.
    EXPECT_EQ(AiChatPanel::wordExportFileName(QString(120, QLatin1Char('y'))), QString(80, QLatin1Char('y')) + ".doc");
    // The run of space, tab and space becomes a single underscore, while the six forbidden
    // characters after b become one underscore each.
    EXPECT_EQ(AiChatPanel::wordExportFileName(QStringLiteral("a \t b*?\"<>|")), QStringLiteral("a_b______.doc"));
}

TEST_F(PanelTest, WordExportWritesTheDocumentWhereTheDialogSays) {
    make();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.doc"));
    QList<AiChatSaveDialog::Request> asked;
    AiChatSaveDialog::setChooserForTesting(
        [&](QWidget *, AiChatSaveDialog::Request r) -> QCoro::Task<std::optional<QString>> {
            asked << r;
            co_return path;
        });
    // The target exists already and has other contents, so the test also shows that an export
    // replaces the file instead of adding to it.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    // The reply holds a table and raw HTML. The table must arrive as a table element, while the
    // script tag and the onerror attribute must be missing from the file, since Word or a browser
    // would open it as HTML.
    test::wait(panel->exportToWord(QStringLiteral("# Plan\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n<img src=x onerror=alert(1)>\n\n<script>x</script>")));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, QStringLiteral("Export Notes (Word/HTML)"));
    EXPECT_EQ(asked[0].suggestedName, QStringLiteral("Plan.doc"));
    EXPECT_EQ(asked[0].extension, QStringLiteral("doc"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("<title>Plan</title>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<w:View>Print</w:View><w:Zoom>100</w:Zoom>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<h1>Plan</h1>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<table>")));
    EXPECT_FALSE(text.contains(QStringLiteral("<script>"))) << "raw HTML of a reply is not passed on";
    EXPECT_FALSE(text.contains(QStringLiteral("onerror")));
    EXPECT_FALSE(text.contains(QStringLiteral("old contents")));
    ASSERT_TRUE(AppToast::instance().message().has_value());
    EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Saved as Word document"));
}

TEST_F(PanelTest, CancelledOrFailedWordExport) {
    make();
    AppToast::instance().dismiss();
    AiChatSaveDialog::setChooserForTesting(
        [](QWidget *, AiChatSaveDialog::Request) -> QCoro::Task<std::optional<QString>> { co_return QString(); });
    // The chooser returns an empty path, not an empty optional, and that is treated as cancelled:
    // no toast at all. The toast was dismissed beforehand, since AppToast is shared and could
    // still hold an earlier message.
    test::wait(panel->exportToWord(QStringLiteral("text")));
    EXPECT_FALSE(AppToast::instance().message().has_value());

    AiChatSaveDialog::setChooserForTesting(
        [](QWidget *, AiChatSaveDialog::Request) -> QCoro::Task<std::optional<QString>> {
            // A path in a folder that does not exist makes the writing fail, which must be told to
            // the user; exportToWord() finishes normally and reports through the toast.
            co_return QStringLiteral("/nonexistent-folder/x/out.doc");
        });
    test::wait(panel->exportToWord(QStringLiteral("text")));
    ASSERT_TRUE(AppToast::instance().message().has_value());
    EXPECT_TRUE(AppToast::instance().message()->text.startsWith(QStringLiteral("Export failed: ")));
}

TEST(WordDocument, TheTitleCannotBreakOutOfItsElement) {
    // The title keeps the tags from the heading as text, so they have to be escaped by the time
    // they are in the document. The body is HTML already and goes in unchanged between the body
    // tags.
    const QString title = AiChatPanel::wordExportTitle(QStringLiteral("# Plan </title><script>x()</script>"));
    const QString doc = AiChatPanel::wordDocument(title, QStringLiteral("<p>body</p>"));
    EXPECT_FALSE(doc.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(doc.contains(QStringLiteral("<title>Plan &lt;/title&gt;&lt;script&gt;x()&lt;/script&gt;</title>")));
    EXPECT_TRUE(doc.contains(QStringLiteral("<body>\n<p>body</p>\n</body>")));
}

struct ReminderCase {
    const char *name;
    QString reply;
    QString title;
};

class ReminderTitleTable : public ::testing::TestWithParam<ReminderCase> {};

// A first usable line of up to 80 characters is kept whole. A longer one is cut after its first
// sentence end, which is kept: 40 + 1 characters in eightyOne, 31 in sentenceEnd. Without one, 77
// characters and an ellipsis remain. A reply made of rules alone is used as it stands, but one of
// 60 dashes is cut to 50 and an ellipsis.
TEST_P(ReminderTitleTable, Title) { EXPECT_EQ(AiChatPanel::extractReminderTitle(GetParam().reply), GetParam().title); }

QString cjkLine() {
    // 120 characters whose first "。" is at index 30.
    return QString(30, QChar(0x4E00)) + QStringLiteral("。") + QString(89, QChar(0x4E8C));
}

INSTANTIATE_TEST_SUITE_P(
    , ReminderTitleTable,
    ::testing::Values(
        ReminderCase{"numberedBold", "1. **Call Anna** tomorrow", "Call Anna tomorrow"},
        ReminderCase{"heading", "## Plan\nrest", "Plan"},
        ReminderCase{"sentenceEnd", cjkLine(), cjkLine().left(31)},
        ReminderCase{"noSentenceEnd", QString(120, QLatin1Char('a')), QString(77, QLatin1Char('a')) + "…"},
        ReminderCase{"onlyRules", "---\n\n---", "---\n\n---"},
        ReminderCase{"exactly80", QString(80, QLatin1Char('b')), QString(80, QLatin1Char('b'))},
        ReminderCase{"eightyOne", QString(40, QLatin1Char('c')) + "." + QString(40, QLatin1Char('c')),
                     QString(40, QLatin1Char('c')) + "."},
        ReminderCase{"longRulesOnly", QString(60, QLatin1Char('-')), QString(50, QLatin1Char('-')) + "…"}),
    [](const auto &info) { return std::string(info.param.name); });

// Offers the interface language of a test and forgets it afterwards.
class InterfaceLanguage {
public:
    // m_root is declared before m_scope, so it exists when the scope is built on it and is
    // destroyed after it. The destructor clears S first, while the root that S was given is still
    // alive.
    explicit InterfaceLanguage(const QLocale &locale) : m_scope(&m_root) {
        m_scope.load(locale);
        S::init(&m_root);
    }
    ~InterfaceLanguage() { S::resetForTesting(); }

private:
    QObject m_root;
    LocalizationScope m_scope;
};

TEST_F(PanelTest, LabelsFollowTheInterfaceLanguageWithFrenchShowingEnglish) {
    struct Case {
        QLocale::Language language;
        const char *title, *hint, *close, *saved;
    };
    const Case cases[] = {
        {QLocale::Chinese, "AI 对话", "提问或使用上方的快捷动作", "关闭", "已保存为 Word 文档"},
        {QLocale::German, "KI-Chat", "Stell eine Frage oder nutze die Schnellaktionen oben", "Schließen",
         "Als Word-Dokument gespeichert"},
        {QLocale::French, "AI Chat", "Ask a question or use quick actions above", "Close", "Saved as Word document"},
    };
    QTemporaryDir dir;
    AiChatSaveDialog::setChooserForTesting(
        [&](QWidget *, AiChatSaveDialog::Request) -> QCoro::Task<std::optional<QString>> {
            co_return dir.filePath(QStringLiteral("x.doc"));
        });
    for (const Case &c : cases) {
        // The panel is made within the life of this object, so that its labels are built in the
        // language just loaded. It is made anew for each language, and the toast is compared too,
        // so a text from outside the panel's labels is covered.
        InterfaceLanguage language{QLocale(c.language)};
        make();
        EXPECT_EQ(find<QLabel>(QStringLiteral("aiChatTitle"))->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(find<QLabel>(QStringLiteral("aiChatEmptyHint"))->text(), QString::fromUtf8(c.hint));
        EXPECT_EQ(find<QToolButton>(QStringLiteral("aiChatClose"))->toolTip(), QString::fromUtf8(c.close));
        test::wait(panel->exportToWord(QStringLiteral("text")));
        ASSERT_TRUE(AppToast::instance().message().has_value());
        EXPECT_EQ(AppToast::instance().message()->text, QString::fromUtf8(c.saved));
    }
}

// ---------------------------------------------------------------------------------------
// Preferences menu

TEST_F(PanelTest, PreferencesSwitchFlipsAndTheMenuStaysOpen) {
    bool ghost = false;
    int notified = 0;
    chatHost.isGhostTextEnabled = [&] { return ghost; };
    chatHost.onToggleGhostText = [&] { ghost = !ghost; };
    make();
    QObject::connect(&controller, &AiChatController::changed, [&] { ++notified; });
    QTest::mouseClick(find<QToolButton>(QStringLiteral("aiChatPreferences")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return openFrostedMenuPanel() != nullptr; }));
    QWidget *menu = openFrostedMenuPanel();
    EXPECT_EQ(menu->findChild<QWidget *>(QStringLiteral("prefVision")), nullptr) << "no vision toggle, no row";
    QWidget *row = menu->findChild<QWidget *>(QStringLiteral("prefGhostText"));
    ASSERT_NE(row, nullptr);
    auto *sw = row->findChild<QCheckBox *>(QStringLiteral("prefSwitch"));
    EXPECT_FALSE(sw->isChecked());
    // Clicks the row itself, not the switch, so the row has to act for it. The click calls the
    // toggle hook, the switch shows the new value and the controller notifies once.
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(20, row->height() / 2));
    EXPECT_TRUE(ghost);
    EXPECT_TRUE(sw->isChecked());
    EXPECT_EQ(notified, 1);
    EXPECT_NE(openFrostedMenuPanel(), nullptr) << "the menu stays open";
    // A switch without its toggle is disabled.
    QWidget *rag = menu->findChild<QWidget *>(QStringLiteral("prefRag"));
    ASSERT_NE(rag, nullptr);
    // A missing toggle hook is treated in two ways: the vision row is left out, while this row
    // stays in the menu and is disabled.
    EXPECT_FALSE(rag->isEnabled());
}

TEST_F(PanelTest, PreferencesMenuEntriesReachTheOwner) {
    int rebuilt = 0;
    int settings = 0;
    chatHost.onRebuildVectorIndex = [&] { ++rebuilt; };
    chatHost.onOpenAiSettings = [&] { ++settings; };
    chatHost.onToggleVision = [] {};
    make();
    auto openMenu = [&] {
        QTest::mouseClick(find<QToolButton>(QStringLiteral("aiChatPreferences")), Qt::LeftButton);
        return test::waitUntil([&] { return openFrostedMenuPanel() != nullptr; });
    };
    ASSERT_TRUE(openMenu());
    EXPECT_NE(openFrostedMenuPanel()->findChild<QWidget *>(QStringLiteral("prefVision")), nullptr);
    QWidget *rebuild = openFrostedMenuPanel()->findChild<QWidget *>(QStringLiteral("prefRebuild"));
    ASSERT_NE(rebuild, nullptr);
    QTest::mouseClick(rebuild, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return rebuilt == 1; }));
    ASSERT_EQ(controller.messages().size(), 1);
    EXPECT_TRUE(controller.messages()[0].content.startsWith(QStringLiteral("⟳ ")));
    // Waits until the menu is gone before opening it again. Otherwise openMenu() could find the
    // old panel and return at once, and the click would go to a menu that is closing.
    ASSERT_TRUE(test::waitUntil([&] { return openFrostedMenuPanel() == nullptr; }));
    ASSERT_TRUE(openMenu());
    QWidget *more = openFrostedMenuPanel()->findChild<QWidget *>(QStringLiteral("prefSettings"));
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return settings == 1; }));
}

TEST_F(PanelTest, RebuildAppendsOneSystemLinePerUse) {
    int rebuilt = 0;
    chatHost.onRebuildVectorIndex = [&] { ++rebuilt; };
    make();
    int changes = 0;
    QObject::connect(&controller, &AiChatController::changed, [&] { ++changes; });
    // The two calls follow each other without a pause, so an id made from the time alone could
    // repeat; the ids must differ, because messages are looked up by id.
    panel->rebuildVectorIndex();
    panel->rebuildVectorIndex();
    EXPECT_EQ(rebuilt, 2);
    ASSERT_EQ(controller.messages().size(), 2);
    EXPECT_NE(controller.messages()[0].id, controller.messages()[1].id);
    EXPECT_TRUE(controller.messages()[0].id.startsWith(QStringLiteral("sys_rebuild_")));
    EXPECT_EQ(controller.messages()[0].role, ChatMessageRole::system);
    EXPECT_EQ(controller.messages()[0].content, QStringLiteral("⟳ Rebuilding vector index…"));
    EXPECT_EQ(changes, 2) << "each line is shown at once";
}

} // namespace
