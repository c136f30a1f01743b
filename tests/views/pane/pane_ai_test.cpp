// The editor pane's AI: the AI menu and its switches (kept through the host), the chat panel
// opened from the keyboard with the pane's controller and its current-note chip, agent tool
// calling set up only while it is switched on and a provider exists, a note switch telling a
// running conversation once, and the background tag recommendations from 30 characters on.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_ai.h"
#include "views/pane/rich_body.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_outline.h"
#include "views/chrome/editor_edge_handle.h"
#include "views/context_menu/context_menu_widgets.h"
#include "views/context_menu/editor_context_menu.h"
#include "views/editor/rich_doc_editor.h"
#include "core/editor/wys_controller.h"

#include "core/ai/ai_service.h"
#include "core/ai/ai_types.h"
#include "core/tags/tag_service.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "vault_note_test.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_overlay_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Counts what the tag service asks of it and answers nothing.
class CountingTagProvider : public TagRecommendationProvider {
public:
    QString providerId() const override { return QStringLiteral("counting"); }
    // The content is taken by value, so the coroutine owns its copy. It is recorded before the
    // empty answer is returned, which lets a test tell "asked and got nothing" from "never asked".
    QCoro::Task<QList<TagRecommendation>> suggest(QString content, QStringList, QString, QString) override {
        contents.append(content);
        co_return QList<TagRecommendation>{};
    }
    // One entry per call, in call order. Tests read the number of entries as the number of
    // requests and the length of an entry as the text that was sent.
    QStringList contents;
};

class PaneAiTest : public test::VaultNoteTest {
protected:
    PaneAiTest() : VaultNoteTest(QStringLiteral("Garden plan")) {}
    // The order matters. The overlay is a singleton that may still show the pane's chat
    // controller, so it is hidden before the window, and the pane in it, is deleted. Then the two
    // services, which outlive the test, get their defaults and former providers back. The saved
    // list is filled by open(), so a test that never opens a pane would put an empty list in place
    // here.
    void TearDown() override {
        AiChatOverlayManager::instance().hide();
        delete m_window;
        QCoro::waitFor(AiService::instance().init(AiConfig::defaults()));
        TagService::instance().setRecommendationProviders(m_savedProviders);
        VaultNoteTest::TearDown();
    }

    // Builds a pane in a shown window and returns once it is loaded and its input widget has the
    // focus. The providers are saved first, so a test that installs its own must call open()
    // before doing so. A failed ASSERT in here ends only this helper; the calling test goes on.
    void open(AppSettings settings = AppSettings()) {
        m_savedProviders = TagService::instance().recommendationProviders();
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        EditorPaneInputs inputs;
        inputs.settings = settings;
        // Stands in for the host: settings the pane reports are kept in order. The lambda holds
        // the fixture, which outlives the pane.
        inputs.onSettingsChanged = [this](const AppSettings &s) { m_stored.append(s); };
        inputs.vault = zd::test::openedPaneVault();
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(1200, 800);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        m_pane->body()->focusAtEnd();
        // Keys are sent to this widget, so the test may not start typing before the focus has
        // really arrived.
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
    }
    QWidget *keys() const { return m_pane->body()->inputWidget(); }
    // Touches only the service singleton and tells the pane nothing. A test whose pane state
    // depends on a provider hands the settings to the pane again afterwards. The address is on the
    // local machine.
    static void configureProvider() {
        AiConfig c;
        c.providerType = AiProviderType::openaiCompatible;
        c.baseUrl = QStringLiteral("http://127.0.0.1:9");
        c.apiKey = QStringLiteral("sk-pane-test-key-0123456789");
        c.model = QStringLiteral("test-model");
        c.enabled = true;
        QCoro::waitFor(AiService::instance().init(c));
    }

    // Parent of the pane: deleting the window deletes the pane too, and m_pane must not be used
    // after that.
    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
    QList<AppSettings> m_stored;
    QList<std::shared_ptr<TagRecommendationProvider>> m_savedProviders;
};

TEST_F(PaneAiTest, TheMenuOffersTheSwitchesAndTheChatAndAFlipReachesTheHost) {
    open();
    // Outside focus mode showAiPopover() toggles the chat panel, as the next test shows, so the
    // menu is asked for in focus mode.
    m_pane->ai().setFocusMode(true);
    QTest::keyClick(keys(), Qt::Key_Slash, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return m_pane->ai().shownMenu() && m_pane->ai().shownMenu()->isVisible(); }));
    QMenu *menu = m_pane->ai().shownMenu();
    QStringList ids;
    for (QAction *a : menu->actions())
        ids << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    // Separators are listed as "-", so this pins the order and the grouping as well as the
    // entries. Nothing is selected, hence no rewrite or translate entries.
    EXPECT_EQ(ids, (QStringList{"continueWriting", "extractKeyPoints", "extractActionItems", "extractOutline", "extractSummaryCard",
                                "-", "toggleGhostText", "toggleRag", "toggleTagAssistant", "-", "openAiChat"}));
    QAction *rag = menu->findChild<QAction *>(QStringLiteral("toggleRag"));
    ASSERT_NE(rag, nullptr);
    EXPECT_TRUE(rag->isCheckable());
    EXPECT_FALSE(rag->isChecked());
    rag->trigger();
    // One trigger must show up in two places: in the settings handed to the host and in the pane's
    // own copy.
    ASSERT_FALSE(m_stored.isEmpty());
    EXPECT_TRUE(m_stored.last().aiRagWritingEnabled);
    EXPECT_TRUE(m_pane->settings().aiRagWritingEnabled);
    // The chat panel's thinking switch goes the same way; an unknown id changes nothing.
    const qsizetype before = m_stored.size();
    m_pane->ai().onAiPopoverSelected(QStringLiteral("toggleThinking"));
    EXPECT_TRUE(m_pane->settings().aiThinkingEnabled);
    m_pane->ai().onAiPopoverSelected(QStringLiteral("noSuchEntry"));
    // The thinking switch adds one stored entry and the unknown id adds none: with one entry
    // before, there are two now.
    EXPECT_EQ(m_stored.size(), before + 1);
}

TEST_F(PaneAiTest, ControlShiftAOpensThePanelWithThePanesControllerAndTheCurrentNoteChip) {
    open();
    AiChatOverlayManager &overlay = AiChatOverlayManager::instance();
    QTest::keyClick(keys(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return overlay.isPanelOpen(); }));
    // Addresses are compared: the overlay has to work on the pane's own controller, so that chips
    // and messages are the ones the pane sees.
    EXPECT_EQ(overlay.activeController(), &m_pane->ai().controller());
    ASSERT_EQ(m_pane->ai().controller().chips().size(), 1);
    EXPECT_EQ(m_pane->ai().controller().chips()[0].type, ContextChipType::currentNote);
    // The AI command outside focus mode opens the panel too: here it closes it again.
    m_pane->ai().showAiPopover();
    EXPECT_TRUE(waitUntil([&] { return !overlay.isPanelOpen(); }));
}

TEST_F(PaneAiTest, ToolCallingFollowsTheSwitchAndNeedsAProvider) {
    AppSettings s;
    s.aiToolCallingEnabled = true;
    open(s);
    EXPECT_FALSE(m_pane->ai().toolCallingReady()) << "no provider is configured";
    configureProvider();
    // The settings are the same as before. Passing them in again makes the pane look at the
    // service anew and find the provider that was just set up.
    m_pane->handleSettingsChanged(m_pane->settings());
    EXPECT_TRUE(m_pane->ai().toolCallingReady());
    EXPECT_TRUE(m_pane->ai().controller().toolCallingEnabled());
    // A copy of the pane's current settings with one field changed, so that nothing but the switch
    // can explain the new state.
    AppSettings off = m_pane->settings();
    off.aiToolCallingEnabled = false;
    m_pane->handleSettingsChanged(off);
    EXPECT_FALSE(m_pane->ai().toolCallingReady());
    EXPECT_FALSE(m_pane->ai().controller().toolCallingEnabled());
    AppSettings on = m_pane->settings();
    on.aiToolCallingEnabled = true;
    m_pane->handleSettingsChanged(on);
    // Switching on after switching off has to set the tools up a second time, not just the first.
    EXPECT_TRUE(m_pane->ai().toolCallingReady());
}

TEST_F(PaneAiTest, ASwitchToAnotherNoteTellsARunningConversationOnce) {
    open();
    AiChatController &chat = m_pane->ai().controller();
    EXPECT_TRUE(chat.messages().isEmpty());
    m_pane->ai().onNoteSwitched();
    EXPECT_TRUE(chat.messages().isEmpty()) << "an empty chat gets no system message";
    // With one message the chat counts as running. The switch then adds exactly one, which gives
    // the 2 checked below.
    chat.appendMessage(ChatMessage(QStringLiteral("u1"), ChatMessageRole::user, QStringLiteral("hello")));
    m_pane->ai().onNoteSwitched();
    ASSERT_EQ(chat.messages().size(), 2);
    const ChatMessage &note = chat.messages().last();
    EXPECT_EQ(note.role, ChatMessageRole::system);
    // Only the start of the id is fixed here; the rest is left open.
    EXPECT_TRUE(note.id.startsWith(QStringLiteral("sys_switch_")));
    // The name is the one given to the fixture's constructor. No other note is opened;
    // onNoteSwitched() is called directly and reads the note the pane holds.
    EXPECT_EQ(note.content, QStringLiteral("(System note: the user switched to note \"Garden plan\". Direct subsequent actions at "
                                           "the current note.)"));
}

TEST_F(PaneAiTest, BackgroundRecommendationsStartFromThirtyCharactersWithAProvider) {
    open();
    EXPECT_TRUE(m_pane->ai().recommendTimer()->isActive());
    // The interval is checked but never waited for; the steps below call the timer's work
    // directly.
    EXPECT_EQ(m_pane->ai().recommendTimer()->interval(), 5000);
    auto counting = std::make_shared<CountingTagProvider>();
    // Replaces the whole provider list, so the counting provider sees the requests and no other
    // one answers. TearDown() puts the list saved by open() back.
    TagService::instance().setRecommendationProviders({counting});
    AiChatController &chat = m_pane->ai().controller();
    // Used only in the failure message, to show how many characters an empty body already yields.
    const qsizetype empty = chat.host().noteContent().size();
    // Types one letter at a time and measures what the chat host reports, not the keys pressed: if
    // an empty body already read as one character, 28 keys would reach 29. The limit of 100 keys
    // ends the loop if typing has no effect.
    auto typeUntil = [&](qsizetype length) {
        for (int i = 0; i < 100 && chat.host().noteContent().size() < length; ++i) {
            QTest::keyClick(keys(), Qt::Key_X);
            QApplication::processEvents();
        }
        return chat.host().noteContent().size();
    };
    ASSERT_EQ(typeUntil(29), 29) << "empty body gives " << empty;
    QCoro::waitFor(m_pane->ai().runAiBackgroundRecommendations());
    EXPECT_TRUE(counting->contents.isEmpty()) << "no provider configured";
    // From here on the length alone decides: 29 characters give no request, and one more gives
    // exactly one.
    configureProvider();
    QCoro::waitFor(m_pane->ai().runAiBackgroundRecommendations());
    EXPECT_TRUE(counting->contents.isEmpty()) << "29 characters are too few";
    ASSERT_EQ(typeUntil(30), 30);
    QCoro::waitFor(m_pane->ai().runAiBackgroundRecommendations());
    ASSERT_EQ(counting->contents.size(), 1);
    EXPECT_EQ(counting->contents[0].size(), 30);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// AI writing is offered (the selection toolbar's AI entries, the context menu's AI submenu)
// only with a provider set up, AI switched on and a note without a password of its own.
TEST_F(PaneAiTest, AiWritingIsOfferedOnlyWhenAiIsUsable) {
    struct Case {
        const char *name;
        bool aiOn;
        bool notePassword;
        bool offered;
    };
    for (const Case &c : std::vector<Case>{{"usable", true, false, true},
                                           {"AI switched off", false, false, false},
                                           {"note password", true, true, false}}) {
        SCOPED_TRACE(c.name);
        // Each round needs a pane built from other settings. Both pointers are cleared because
        // open() may fail before it sets them again, and TearDown() deletes the window.
        if (m_pane) {
            delete m_window;
            m_window = nullptr;
            m_pane = nullptr;
        }
        AppSettings s;
        s.aiEnabled = c.aiOn;
        // The provider is described by the settings here, not by configureProvider(), and has no
        // key.
        s.aiProviderType = QStringLiteral("ollama");
        s.aiBaseUrl = QStringLiteral("http://127.0.0.1:9");
        s.aiModel = QStringLiteral("model");
        open(s);
        // Replaces the password lookup by a fixed answer. The flag is copied into the lambda
        // because the pane of the last round outlives the loop and its cases.
        m_pane->ai().hasNotePassword = [protectedNote = c.notePassword](QString) -> QCoro::Task<bool> {
            co_return protectedNote;
        };
        // The note's body again: its password is asked for anew.
        emit m_pane->bodyBuilt();
        WysAiWriting::Hooks &hooks = m_pane->header()->controller().aiWriting().hooks;
        // Tests that the hook is set; calling it comes later, since the answer depends on a lookup
        // that finishes on its own time.
        ASSERT_TRUE(hooks.available);
        QTest::keyClicks(keys(), QStringLiteral("some words"));
        // Selects back to the start of the line, because the toolbar and the context menu are
        // checked with a selection in place.
        QTest::keyClick(keys(), Qt::Key_Home, Qt::ShiftModifier);
        // waitUntil() gives false when the time runs out, so one comparison covers both kinds of
        // case. A case that must not offer AI uses up the full second, which also shows that the
        // answer does not turn true late.
        EXPECT_EQ(waitUntil([&] { return hooks.available(); }, 1s), c.offered);
        // The toolbar's AI button and the edge handle's assistant zone follow the same answer.
        const auto toolbarAi = [&] {
            // Looked up again on each poll, as the button may not exist yet when the first one
            // runs.
            auto *button = m_window->findChild<QWidget *>(QStringLiteral("toolbar_ai"));
            return button && button->isVisible();
        };
        EXPECT_EQ(waitUntil(toolbarAi, 1s), c.offered);
        EXPECT_EQ(waitUntil([&] { return m_pane->outline().edgeHandle()->aiZoneShown(); }, 1s), c.offered);
        // A right click on the selection: the AI submenu only when AI is usable.
        RichDocEditor *editor = m_pane->body()->editor();
        QWidget *viewport = editor->editorView()->viewport();
        const QString id = editor->state().composer()->selection()->extent().nodeId();
        // Takes a place inside the selected text, so that the right click lands on the selection
        // and not beside it. The rectangle is in global coordinates and is mapped to the viewport,
        // where the mouse events are sent.
        const auto rect = editor->globalRectForTextSpan(id, 1, 2);
        ASSERT_TRUE(rect.has_value());
        const QPoint local = viewport->mapFromGlobal(rect->center().toPoint());
        QTest::mousePress(viewport, Qt::RightButton, {}, local);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, local);
        auto *menu = dynamic_cast<EditorContextMenu *>(editor->contextMenu());
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(waitUntil([&] { return menu->menuPanel() != nullptr; }));
        bool aiRow = false;
        // The rows share one object name, so the AI row is recognised by its accessible name. A
        // row that exists but is hidden does not count.
        for (auto *cell : m_window->findChildren<ContextMenuCell *>(QStringLiteral("editorContextMenuRow")))
            aiRow |= cell->accessibleName() == QLatin1String("AI Operations") && cell->isVisible();
        EXPECT_EQ(aiRow, c.offered);
        // Closed here so that no open menu is left when the next round deletes the window.
        menu->closeAllMenus();
    }
}

} // namespace
} // namespace zd
