// The pane's AI writing against a scripted server on 127.0.0.1: the AI menu's items, a
// rewrite streaming into the suggestion panel and applied as one step of the editor's undo,
// Reject closing the connection the server holds open, a follow-up replacing the result, the
// translation language kept in the settings for the next start, "Ask AI…" sending its
// instruction, and a password-protected note that only toasts.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_ai.h"
#include "views/pane/pane_ghost_text.h"
#include "views/pane/pane_header.h"
#include "views/pane/rich_body.h"

#include "core/ai/ai_service.h"
#include "core/ai/ai_writing_service.h"
#include "core/ai/loopback_ai_server.h"
#include "core/clipboard/editor_clipboard.h"
#include "core/editor/wys_controller.h"
#include "views/editor/rich_doc_editor.h"
#include "core/overlay/app_toast.h"
#include "ui/common/frosted_menu.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "vault_note_test.h"
#include "models/note/shared_json.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/writing/ai_ghost_text.h"
#include "views/ai/writing/ai_instruction_input.h"
#include "views/ai/writing/ai_suggestion_overlay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zd {
namespace {

using test::ScriptedReply;
using test::waitUntil;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Makes one server-sent event in the shape of an OpenAI-compatible streaming reply: the text sits
// under choices, delta, content, and the blank line ends the event. Dumping the JSON escapes a
// line break within the text, so a piece such as "lo\nwor" stays on a single data line.
QByteArray sseChunk(const QString &text) {
    const Json j = {{"choices", Json::array({Json{{"delta", Json{{"content", text.toStdString()}}}}})}};
    return "data: " + QByteArray::fromStdString(j.dump()) + "\n\n";
}

// A complete reply: one event for each piece, then the end mark. With an empty list only the end
// mark is sent, which is how the follow-up test gets an empty answer.
ScriptedReply streamOf(const QStringList &pieces) {
    ScriptedReply r;
    for (const QString &p : pieces)
        r.pieces.append(sseChunk(p));
    r.pieces.append("data: [DONE]\n\n");
    return r;
}

// Sends one piece without an end mark and then leaves the connection open. The request can
// therefore end only from the client's side, which makes the server's closedByPeer a count of
// cancelled requests.
ScriptedReply stalledAfter(const QString &piece) {
    ScriptedReply r;
    r.pieces = {sseChunk(piece)};
    r.ending = ScriptedReply::Ending::stall;
    return r;
}

// The user prompt of a recorded request body (the last message).
QString lastUserMessage(const QByteArray &body) {
    // The last argument turns exceptions off, so a body that cannot be parsed becomes a value that
    // is no object and leads to an empty string. That also covers bodies.value(n) for a request
    // that never came, which passes an empty body: the test then fails on its text and does not
    // crash.
    const Json j = Json::parse(body.toStdString(), nullptr, false);
    if (!j.is_object() || !j.contains("messages") || j["messages"].empty())
        return {};
    return QString::fromStdString(j["messages"].back().value("content", std::string()));
}

// The pause before ghost text, ended by the test.
class ManualPauseClock : public GhostPauseClock {
public:
    // The callback is kept in a variable of the test and not in the clock, because the clock
    // itself is handed over to the pane. The variable must outlive the clock.
    explicit ManualPauseClock(std::function<void()> *fire) : m_fire(fire) {}
    // A second start replaces the callback that was waiting, so typing several letters leaves one
    // pause to end, not several.
    void start(int ms, std::function<void()> fire) override {
        lastMs = ms;
        *m_fire = std::move(fire);
    }
    // An empty callback is the sign that no pause is pending; endPause() and the tests read it
    // that way.
    void stop() override { *m_fire = nullptr; }
    int lastMs = 0;

private:
    std::function<void()> *m_fire;
};

class PaneAiWritingTest : public test::VaultNoteTest {
protected:
    PaneAiWritingTest() : VaultNoteTest(QStringLiteral("Writing")) {}
    // Points the AI service at the scripted server, whose address is known because the member was
    // constructed before SetUp() runs. The remembered translation language lives in a singleton
    // and is cleared, or it would leak in from an earlier test.
    void SetUp() override {
        VaultNoteTest::SetUp();
        AiConfig c;
        c.providerType = AiProviderType::openaiCompatible;
        c.baseUrl = m_server.baseUrl();
        c.apiKey = QStringLiteral("sk-writing-test-0123456789");
        c.model = QStringLiteral("test-model");
        c.enabled = true;
        QCoro::waitFor(AiService::instance().init(c));
        AiWritingService::instance().lastTargetLanguage.reset();
    }
    // The pane goes first, while the server and the service it talks to still exist. Only then is
    // the service set back to its defaults.
    void TearDown() override {
        closePane();
        QCoro::waitFor(AiService::instance().init(AiConfig::defaults()));
        AiWritingService::instance().lastTargetLanguage.reset();
        VaultNoteTest::TearDown();
    }
    // May be called again after a test has closed the pane itself: the pointers are null by then,
    // and deleting null does nothing. Events still queued are run before the caller continues.
    void closePane() {
        delete m_window;
        m_window = nullptr;
        m_pane = nullptr;
        QApplication::processEvents();
    }

    // AI switched on in the settings, as the user has it for every writing feature.
    static AppSettings aiOn() {
        AppSettings s;
        s.aiEnabled = true;
        return s;
    }
    // Can be used several times in a test, provided closePane() comes in between; otherwise the
    // earlier window would no longer be reachable for deletion.
    void open(AppSettings settings = aiOn()) {
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        EditorPaneInputs inputs;
        inputs.settings = settings;
        inputs.onSettingsChanged = [this](const AppSettings &s) { m_stored.append(s); };
        inputs.vault = zd::test::openedPaneVault();
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(1200, 800);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        m_pane->body()->focusAtEnd();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
    }
    QWidget *keys() const { return m_pane->body()->inputWidget(); }
    // Takes the focus back from a panel or an input and puts the caret at the end of the body.
    // Tests call it before typing another round of text.
    void focusEditor() {
        m_pane->body()->focusAtEnd();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == keys(); }, 10s));
    }
    WysController &editor() const { return m_pane->header()->controller(); }
    // Reads the live document in the editor, so the checks do not depend on a save.
    QString body() const { return editor().chrome().getLivePlainText(); }
    QString selectedText() const { return m_pane->body()->editor()->clipboard()->getSelectedTextMultiNode(); }

    // Types the text, then selects its last `selected` characters with Shift+Left.
    void typeAndSelect(const QString &text, int selected) {
        QTest::keyClicks(keys(), text);
        // Satisfied by an older copy of the same text as well. Tests that type in several rounds
        // therefore number their words, as in " word0" and " word1".
        ASSERT_TRUE(waitUntil([&] { return body().contains(text); })) << body().toStdString();
        for (int i = 0; i < selected; ++i)
            QTest::keyClick(keys(), Qt::Key_Left, Qt::ShiftModifier);
        // Expects the end of the typed text: "plain words" with 5 gives "words". The caret has to
        // be right behind the typed text when the selection starts.
        ASSERT_TRUE(waitUntil([&] { return selectedText() == text.right(selected); }))
            << selectedText().toStdString();
    }
    // Chooses an entry of the AI menu as the user does: Control+/ over the selection.
    void choose(const QString &id) {
        // Without a selection the menu is opened by a direct call. Both ways must have set
        // shownMenu() by the time they return, as it is read without waiting.
        if (editor().caret().hasSelection())
            QTest::keyClick(keys(), Qt::Key_Slash, Qt::ControlModifier);
        else
            m_pane->ai().showAiPopoverAtCenter();
        QMenu *menu = m_pane->ai().shownMenu();
        ASSERT_NE(menu, nullptr);
        QAction *a = menu->findChild<QAction *>(id);
        ASSERT_NE(a, nullptr) << id.toStdString();
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
        // A real click on the entry's rectangle, so that the menu closes itself as it does for a
        // user. The wait above is needed because the click must meet a visible menu.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
        // The offscreen platform has no window manager to give the window back its activation.
        m_window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == m_window; }));
    }
    // Searched for on each call and not stored, since the panel goes away when it is rejected or
    // applied. Null means that no panel is open.
    AiSuggestionOverlay *panel() const { return m_window->findChild<AiSuggestionOverlay *>(); }
    // Waits until streaming is over and the text matches exactly, so a partial result does not
    // pass. It returns null on a timeout because ASSERT macros cannot be used in a function that
    // returns a value; callers assert on the pointer.
    AiSuggestionOverlay *waitForPanelResult(const QString &text) {
        if (!waitUntil([&] { return panel() && !panel()->isLoading() && panel()->resultText() == text; }, 10s))
            return nullptr;
        return panel();
    }
    // Null when there is no panel and also when the child has another type. The test of the ways
    // to close the panel relies on the second case.
    template <class T> T *inPanel(const char *name) const { return panel() ? panel()->findChild<T *>(QString::fromLatin1(name)) : nullptr; }

    // Installs the manual clock; answers whether a pause is pending.
    void useManualClock() { m_pane->ai().ghostText().setClock(std::make_unique<ManualPauseClock>(&m_pause)); }
    // The callback is taken out before it runs. Firing may arm the next pause, and clearing the
    // variable afterwards would wipe that one out.
    void endPause() {
        ASSERT_TRUE(waitUntil([&] { return bool(m_pause); })) << "no pause armed";
        auto fire = std::exchange(m_pause, nullptr);
        fire();
    }
    AiGhostTextController &ghost() const { return m_pane->ai().ghostText().controller(); }

    // Written by ManualPauseClock through a pointer and emptied by endPause(). It is non-empty
    // exactly while a pause is armed on the manual clock.
    std::function<void()> m_pause;
    // One server for the whole test: its requests, bodies and closedByPeer keep growing when a
    // pane is closed and opened again, so later checks count from the start of the test.
    test::LoopbackAiServer m_server;
    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
    // Settings reported by the pane, oldest first. A test that opens several panes clears the list
    // itself if it needs a fresh one.
    QList<AppSettings> m_stored;
};

TEST_F(PaneAiWritingTest, TheMenuShowsTheSelectionCommandsOnlyWithASelection) {
    open();
    struct Case {
        bool select;
        QStringList ids;
    };
    const QStringList head{"continueWriting", "extractKeyPoints", "extractActionItems", "extractOutline", "extractSummaryCard"};
    const QStringList tail{"-", "toggleGhostText", "toggleRag", "toggleTagAssistant", "-", "openAiChat"};
    // The case without a selection has to come first, as the second one types and selects in the
    // same pane. The selection adds one group with its own separator between the two lists.
    const QList<Case> cases{{false, head + tail},
                            {true, head + QStringList{"-", "rewrite", "translate", "summarize", "explain", "custom"} + tail}};
    for (const Case &c : cases) {
        if (c.select)
            typeAndSelect(QStringLiteral("plain words"), 5);
        m_pane->ai().showAiPopoverAtCenter();
        QMenu *menu = m_pane->ai().shownMenu();
        ASSERT_NE(menu, nullptr);
        QStringList ids;
        for (QAction *a : menu->actions())
            ids << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        EXPECT_EQ(ids, c.ids) << "selection " << c.select;
        // The tick has to mirror the pane's setting, whatever its default is.
        EXPECT_EQ(menu->findChild<QAction *>(QStringLiteral("toggleGhostText"))->isChecked(), m_pane->settings().aiGhostTextEnabled);
        menu->close();
    }
}

TEST(AiFrostedMenu, TheToolbarFormHasTheSameItemsAndTicksTheSwitchesThatAreOn) {
    for (const bool selection : {false, true}) {
        // Both builders get the same switch values: ghost text on, retrieval off, tag assistant
        // on. The tick check below expects just the two that are on.
        const std::vector<FrostedMenuEntry> entries = buildAiFrostedMenuEntries(true, selection, false, true);
        const QList<AiPopoverItem> items = buildAiPopoverItems(QString(), true, selection, false, true);
        // Must hold before the loop, which uses one index for both lists.
        ASSERT_EQ(qsizetype(entries.size()), items.size());
        int dividers = 0;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const FrostedMenuEntry &e = entries[size_t(i)];
            if (items[i].divider()) {
                ++dividers;
                EXPECT_TRUE(e.isDivider);
                EXPECT_FALSE(e.enabled);
                // The checks below read the entry's value and icon, which are checked for real
                // entries and not for dividers.
                continue;
            }
            EXPECT_EQ(e.value->toString(), items[i].id);
            EXPECT_TRUE(e.enabled);
            EXPECT_NE(e.icon.value_or(0), 0u) << items[i].id.toStdString();
            EXPECT_EQ(e.selected, items[i].id == QLatin1String("toggleGhostText") || items[i].id == QLatin1String("toggleTagAssistant"))
                << items[i].id.toStdString();
        }
        // The two dividers of the plain menu, plus the one before the selection commands.
        EXPECT_EQ(dividers, selection ? 3 : 2);
    }
    EXPECT_EQ(aiPopoverIcon(QStringLiteral("toggleGhostText")), aiPopoverIcon(QStringLiteral("knowledgeOrganizer")));
}

TEST_F(PaneAiWritingTest, RewriteStreamsIntoThePanelAndApplyIsOneUndoStep) {
    // Sent as two events, so the panel has to join them: "calm " and "river" give "calm river".
    m_server.replies = {streamOf({QStringLiteral("calm "), QStringLiteral("river")})};
    open();
    typeAndSelect(QStringLiteral("The wild sea"), 8);
    choose(QStringLiteral("rewrite"));
    AiSuggestionOverlay *shown = waitForPanelResult(QStringLiteral("calm river"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->titleText(), QStringLiteral("Rewrite"));
    EXPECT_EQ(lastUserMessage(m_server.bodies.value(0)).contains(QStringLiteral("wild sea")), true);
    EXPECT_TRUE(body().contains(QStringLiteral("The wild sea"))) << "the panel never touches the note";
    QPushButton *apply = inPanel<QPushButton>("aiSuggestionApply");
    ASSERT_NE(apply, nullptr);
    ASSERT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    // The selected "wild sea" is replaced and the unselected "The " stays in front of the result.
    ASSERT_TRUE(waitUntil([&] { return body().contains(QStringLiteral("The calm river")); })) << body().toStdString();
    EXPECT_FALSE(body().contains(QStringLiteral("wild")));
    EXPECT_TRUE(waitUntil([&] { return panel() == nullptr; }));
    // One step of the editor's undo brings the selected words back.
    editor().history().undo();
    ASSERT_TRUE(waitUntil([&] { return body().contains(QStringLiteral("The wild sea")); })) << body().toStdString();
    EXPECT_FALSE(body().contains(QStringLiteral("calm")));
}

TEST_F(PaneAiWritingTest, RejectEscapeAndTheCloseButtonCloseTheConnectionTheServerHolds) {
    open();
    const QList<const char *> ways{"aiSuggestionReject", "aiSuggestionClose", "escape"};
    // Counts the finished rounds. It numbers the typed words and is also the number of closed
    // connections expected, since the server's counter runs through all three rounds.
    int expectedCloses = 0;
    for (const char *way : ways) {
        focusEditor();
        typeAndSelect(QStringLiteral(" word%1").arg(expectedCloses), 5);
        // The server never ends this reply, so a closed connection can come only from the panel
        // being dismissed.
        m_server.replies = {stalledAfter(QStringLiteral("par"))};
        choose(QStringLiteral("rewrite"));
        ASSERT_TRUE(waitUntil([&] { return panel() && panel()->resultText() == QStringLiteral("par"); }, 10s)) << way;
        // The partial text is already visible but the request is still open; this is the state in
        // which cancelling matters.
        EXPECT_TRUE(panel()->isLoading());
        EXPECT_FALSE(inPanel<QPushButton>("aiSuggestionApply")->isEnabled()) << "nothing to apply while streaming";
        // Makes sure that nothing has closed the connection before the dismissal, or the check
        // after it would prove little.
        EXPECT_EQ(m_server.closedByPeer, expectedCloses);
        if (QByteArray(way) == "escape") {
            // The key is sent to the panel itself, so the panel needs the focus first. The long
            // message names the widget that holds it if this fails.
            panel()->setFocus();
            ASSERT_TRUE(waitUntil([&] { return panel()->hasFocus(); }))
                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " active "
                << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
            QTest::keyClick(panel(), Qt::Key_Escape);
        } else if (QPushButton *b = inPanel<QPushButton>(way))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            QTest::mouseClick(inPanel<QToolButton>(way), Qt::LeftButton);
        ++expectedCloses;
        EXPECT_TRUE(waitUntil([&] { return m_server.closedByPeer == expectedCloses; }, 10s)) << way;
        EXPECT_TRUE(waitUntil([&] { return panel() == nullptr; })) << way;
        // The counter has already moved on, hence the minus one. The word typed in this round must
        // still be in the note after the dismissal.
        EXPECT_TRUE(body().contains(QStringLiteral(" word%1").arg(expectedCloses - 1))) << way;
    }
}

TEST_F(PaneAiWritingTest, AFollowUpReplacesTheResultAndApplyWritesTheLatestReply) {
    // Used in the order of the requests: the rewrite, the follow-up "shorter" and the follow-up
    // "again", whose reply holds no text.
    m_server.replies = {streamOf({QStringLiteral("long answer")}), streamOf({QStringLiteral("short")}),
                        streamOf({})};
    open();
    typeAndSelect(QStringLiteral("Draft line"), 4);
    choose(QStringLiteral("rewrite"));
    ASSERT_NE(waitForPanelResult(QStringLiteral("long answer")), nullptr);
    ASSERT_TRUE(panel()->isConversationMode());
    QLineEdit *field = inPanel<QLineEdit>("aiSuggestionFollowUpField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    // Blank text sends nothing and stays in the field.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("   "));
    // Still the single request of the rewrite: the blank line was not sent.
    EXPECT_EQ(m_server.requests.size(), 1);
    field->clear();
    QTest::keyClicks(field, QStringLiteral("shorter"));
    QTest::keyClick(field, Qt::Key_Return);
    // Three messages: the first answer, the follow-up and its reply. Waiting for the end of
    // streaming too avoids reading a half-written result.
    ASSERT_TRUE(waitUntil([&] { return panel()->conversation().size() == 3 && !panel()->isFollowUpStreaming(); }, 10s));
    EXPECT_EQ(panel()->resultText(), QStringLiteral("short"));
    EXPECT_EQ(panel()->titleText(), QStringLiteral("AI Conversation"));
    QStringList roles;
    for (const AiMessage &m : panel()->conversation())
        roles << m.role;
    EXPECT_EQ(roles, (QStringList{"assistant", "user", "assistant"}));
    // The second request must carry the earlier answer along with the new instruction, or the
    // model could not know what to shorten.
    const QString sent = QString::fromUtf8(m_server.bodies.value(1));
    EXPECT_TRUE(sent.contains(QStringLiteral("long answer")) && sent.contains(QStringLiteral("shorter"))) << sent.toStdString();
    // An empty reply leaves the previous one as the result.
    QTest::keyClicks(field, QStringLiteral("again"));
    QTest::keyClick(field, Qt::Key_Return);
    // This round waits for the request count, since an empty reply gives no new text to wait for.
    ASSERT_TRUE(waitUntil([&] { return m_server.requests.size() == 3 && !panel()->isFollowUpStreaming(); }, 10s));
    EXPECT_EQ(panel()->resultText(), QStringLiteral("short"));
    QTest::mouseClick(inPanel<QPushButton>("aiSuggestionApply"), Qt::LeftButton);
    // Only "line" was selected, so "Draft " is kept. The text is the last non-empty reply, neither
    // the first one nor nothing.
    ASSERT_TRUE(waitUntil([&] { return body().contains(QStringLiteral("Draft short")); })) << body().toStdString();
}

TEST_F(PaneAiWritingTest, TheTranslationLanguagePickedIsKeptInTheSettingsForTheNextStart) {
    // The replies are fixed, so their language proves nothing about the request. What was asked
    // for is read from the prompt the server recorded.
    m_server.replies = {streamOf({QStringLiteral("你好")}), streamOf({QStringLiteral("こんにちは")}),
                        streamOf({QStringLiteral("さようなら")})};
    open();
    typeAndSelect(QStringLiteral("Say hello"), 5);
    choose(QStringLiteral("translate"));
    ASSERT_NE(waitForPanelResult(QStringLiteral("你好")), nullptr);
    QToolButton *chip = inPanel<QToolButton>("aiSuggestionLanguageChip");
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(chip->isVisible());
    QTest::mouseClick(chip, Qt::LeftButton);
    QToolButton *japanese = inPanel<QToolButton>("aiLanguage_ja");
    ASSERT_NE(japanese, nullptr);
    ASSERT_TRUE(japanese->isVisible());
    QTest::mouseClick(japanese, Qt::LeftButton);
    ASSERT_NE(waitForPanelResult(QStringLiteral("こんにちは")), nullptr);
    EXPECT_TRUE(lastUserMessage(m_server.bodies.value(1)).contains(QStringLiteral("Japanese")));
    ASSERT_FALSE(m_stored.isEmpty());
    // The pick has to reach the host as a language code, because after a restart the settings are
    // its only source.
    EXPECT_EQ(m_stored.last().aiTranslateTargetLang, QStringLiteral("ja"));
    // A copy is taken because it is passed to open() below, where the new pane may append to the
    // same list.
    const AppSettings kept = m_stored.last();
    QTest::mouseClick(inPanel<QPushButton>("aiSuggestionReject"), Qt::LeftButton);

    // A new start: the service remembers nothing, the settings hold the language.
    closePane();
    // The service is a singleton and survives closing the pane. Without the reset it could supply
    // the language itself and the check would pass without the settings.
    AiWritingService::instance().lastTargetLanguage.reset();
    open(kept);
    typeAndSelect(QStringLiteral(" bye"), 3);
    choose(QStringLiteral("translate"));
    ASSERT_NE(waitForPanelResult(QStringLiteral("さようなら")), nullptr);
    // Index 2, as the server goes on counting across the two panes: 0 is the first translation, 1
    // the change to Japanese, 2 the request after the new start.
    EXPECT_TRUE(lastUserMessage(m_server.bodies.value(2)).contains(QStringLiteral("Japanese")))
        << lastUserMessage(m_server.bodies.value(2)).toStdString();
    EXPECT_EQ(panel()->currentLang(), AiTranslateLanguage::japanese);
}

TEST_F(PaneAiWritingTest, AskAiSendsTheTrimmedInstructionAndABlankOneOnlyCloses) {
    m_server.replies = {streamOf({QStringLiteral("Formal text")})};
    open();
    auto input = [&] { return m_window->findChild<AiInstructionInputOverlay *>(); };
    int round = 0;
    // The blank text goes first. Had it been sent, it would have used up the only scripted reply
    // and the request count below would be 2.
    for (const QString &typed : {QStringLiteral("  \n "), QStringLiteral("  be formal\nplease ")}) {
        focusEditor();
        typeAndSelect(QStringLiteral(" pick%1").arg(round++), 5);
        choose(QStringLiteral("custom"));
        ASSERT_TRUE(waitUntil([&] { return input() && input()->field()->hasFocus(); }));
        // Line breaks are typed as the Return key between the parts, which also shows that Return
        // adds a line here and does not submit.
        const QStringList lines = typed.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(input()->field(), Qt::Key_Return);
            QTest::keyClicks(input()->field(), lines[i]);
        }
        QTest::mouseClick(input()->findChild<QPushButton *>(QStringLiteral("aiInstructionOk")), Qt::LeftButton);
        // Both rounds end with the input gone; for the blank instruction this is all that may
        // happen.
        ASSERT_TRUE(waitUntil([&] { return input() == nullptr; }));
    }
    ASSERT_NE(waitForPanelResult(QStringLiteral("Formal text")), nullptr);
    ASSERT_EQ(m_server.requests.size(), 1) << "the blank instruction sent nothing";
    const QString prompt = lastUserMessage(m_server.bodies.value(0));
    // The break inside the instruction is kept while the blanks around it are cut. The next check
    // makes sure that the two leading spaces are gone.
    EXPECT_TRUE(prompt.contains(QStringLiteral("be formal\nplease"))) << prompt.toStdString();
    EXPECT_FALSE(prompt.contains(QStringLiteral("  be formal")));
    EXPECT_EQ(panel()->titleText(), QStringLiteral("Ask AI…"));
    EXPECT_TRUE(prompt.contains(QStringLiteral("pick1"))) << "the selection taken when the input opened";
    // Escape in the field closes the input too.
    QTest::mouseClick(inPanel<QPushButton>("aiSuggestionReject"), Qt::LeftButton);
    focusEditor();
    typeAndSelect(QStringLiteral(" pick2"), 5);
    choose(QStringLiteral("custom"));
    ASSERT_TRUE(waitUntil([&] { return input() && input()->field()->hasFocus(); }));
    QTest::keyClick(input()->field(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return input() == nullptr; }));
}

TEST_F(PaneAiWritingTest, APasswordProtectedNoteOnlyToasts) {
    open();
    typeAndSelect(QStringLiteral("secret plan"), 4);
    // The note gets its own password while it is open.
    QCoro::waitFor(FileService::instance().repo().setNotePassword(m_note.entry->id(), QStringLiteral("note secret")));
    // The toast is a singleton and may still hold a message from before. A higher id proves that
    // this action raised a new one.
    const int before = AppToast::instance().lastId();
    // Started directly and awaited to its end, so the toast can be checked at once, without
    // polling.
    QCoro::waitFor(m_pane->ai().launchAiWritingAction(AiWritingAction::rewrite));
    ASSERT_TRUE(AppToast::instance().message().has_value());
    EXPECT_GT(AppToast::instance().lastId(), before);
    EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Encrypted note content cannot be sent to AI"));
    // Gives a panel that was merely queued the chance to appear before its absence is checked.
    QApplication::processEvents();
    EXPECT_EQ(panel(), nullptr);
    EXPECT_TRUE(m_server.requests.isEmpty());
}

TEST_F(PaneAiWritingTest, GhostTextShowsAfterAPauseAndTabInsertsItWithSpacesAsOneUndoStep) {
    // The pieces break inside the words, so the ghost must be put together from the raw stream:
    // "Hel", "lo\nwor" and "ld" give "Hello\nworld".
    m_server.replies = {streamOf({QStringLiteral("Hel"), QStringLiteral("lo\nwor"), QStringLiteral("ld")})};
    open();
    useManualClock();
    QTest::keyClicks(keys(), QStringLiteral("Start"));
    ASSERT_TRUE(waitUntil([&] { return body().contains(QStringLiteral("Start")); }));
    EXPECT_TRUE(m_server.requests.isEmpty()) << "nothing is asked before the pause";
    endPause();
    ASSERT_TRUE(waitUntil([&] { return ghost().isShowing() && ghost().state()->text == QStringLiteral("Hello\nworld"); }, 10s));
    // The editor knows its column: the suggestion shows inline after the caret, not as a card.
    ASSERT_NE(ghost().fullView(), nullptr);
    ASSERT_TRUE(ghost().fullView()->inlineLayout().has_value());
    // The state keeps the line break, but the inline form shows a space in its place. Tab inserts
    // this inline form, as the check after the key shows.
    EXPECT_EQ(ghost().fullView()->inlineLayout()->text, QStringLiteral("Hello world"));
    EXPECT_FALSE(ghost().fullView()->showsCard());
    // The prompt ends with the text before the caret, so the model continues from there.
    EXPECT_TRUE(lastUserMessage(m_server.bodies.value(0)).endsWith(QStringLiteral("Start")));
    EXPECT_EQ(body().trimmed(), QStringLiteral("Start")) << "the ghost is not in the note";
    QTest::keyClick(keys(), Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return body().contains(QStringLiteral("StartHello world")); })) << body().toStdString();
    EXPECT_FALSE(ghost().isShowing());
    // One undo has to remove the whole suggestion and leave the typed "Start" in place.
    editor().history().undo();
    ASSERT_TRUE(waitUntil([&] { return !body().contains(QStringLiteral("Hello")); })) << body().toStdString();
    EXPECT_TRUE(body().contains(QStringLiteral("Start")));
}

TEST_F(PaneAiWritingTest, GhostTextWaitsForMoreThanThreeCharactersAndTypingCancelsTheRequest) {
    // One reply for each round: three characters stay below the limit and four pass it. Both
    // stall, so the request is still open when the next key is typed.
    m_server.replies = {stalledAfter(QStringLiteral("abc")), stalledAfter(QStringLiteral("abcd"))};
    open();
    useManualClock();
    for (int round = 0; round < 2; ++round) {
        QTest::keyClicks(keys(), QStringLiteral("go"));
        endPause();
        // The request must have reached the server before the round goes on; otherwise there would
        // be no connection whose closing could be counted.
        ASSERT_TRUE(waitUntil([&] { return m_server.requests.size() == round + 1; }, 10s));
        ASSERT_TRUE(m_pane->ai().ghostText().requestPending());
        if (round == 0) {
            // Three characters are not yet enough to show anything.
            EXPECT_FALSE(waitUntil([&] { return ghost().isShowing(); }, 500ms));
        } else {
            ASSERT_TRUE(waitUntil([&] { return ghost().isShowing(); }, 10s));
            EXPECT_EQ(ghost().state()->text, QStringLiteral("abcd"));
        }
        // Typing on dismisses the ghost, cancels the request and waits for the next pause.
        QTest::keyClick(keys(), Qt::Key_X);
        // Checked without waiting: the ghost has to be gone as soon as the key has been handled.
        // The closing of the connection takes the network and is polled.
        EXPECT_FALSE(ghost().isShowing());
        EXPECT_TRUE(waitUntil([&] { return m_server.closedByPeer == round + 1; }, 10s)) << round;
        // Looks for the shorter text, which is part of "abcd" as well, so one check serves both
        // rounds.
        EXPECT_FALSE(body().contains(QStringLiteral("abc")));
    }
    EXPECT_TRUE(waitUntil([&] { return bool(m_pause); })) << "re-armed after the key";
}

TEST_F(PaneAiWritingTest, ALongGhostTextOpensTheCardAndEnterAcceptsIt) {
    // 23 characters repeated 60 times, less the final space, make 1379 characters, far more than
    // fits inline.
    const QString longText = QString(QStringLiteral("many words follow here ")).repeated(60).trimmed();
    // The second piece starts at index 5, right after "many ", so the two join to the full text
    // again.
    m_server.replies = {streamOf({QStringLiteral("many "), longText.mid(5)})};
    open();
    useManualClock();
    QTest::keyClicks(keys(), QStringLiteral("Begin"));
    endPause();
    ASSERT_TRUE(waitUntil([&] { return ghost().isShowing() && ghost().state()->text == longText; }, 10s));
    ASSERT_NE(ghost().fullView(), nullptr);
    EXPECT_TRUE(ghost().fullView()->showsCard());
    // The card state is what gives Enter its meaning here; the inline ghost test accepts with Tab.
    EXPECT_TRUE(ghost().state()->forceCard);
    QWidget *card = ghost().fullView()->card();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    auto *scrollHint = card->findChild<QLabel *>(QStringLiteral("ghostCardScrollHint"));
    ASSERT_NE(scrollHint, nullptr);
    EXPECT_TRUE(scrollHint->isVisible()) << "sixty repeats are taller than three and a half lines";
    QTest::keyClick(keys(), Qt::Key_Return);
    // The text follows "Begin" directly: Enter was used up by the card and put no line break into
    // the note.
    ASSERT_TRUE(waitUntil([&] { return body().contains(QStringLiteral("Beginmany words follow")); })) << body().toStdString();
    EXPECT_FALSE(ghost().isShowing());

    // The keypad's Enter accepts the card too.
    m_server.replies = {streamOf({QStringLiteral("many "), longText.mid(5)})};
    QTest::keyClicks(keys(), QStringLiteral(" Again"));
    endPause();
    ASSERT_TRUE(waitUntil([&] { return ghost().isShowing() && ghost().state()->text == longText; }, 10s));
    ASSERT_TRUE(ghost().state()->forceCard);
    // Qt has separate key codes for Return and for the keypad's Enter, so this is a case of its
    // own.
    QTest::keyClick(keys(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(waitUntil([&] { return body().contains(QStringLiteral(" Againmany words follow")); })) << body().toStdString();
    EXPECT_FALSE(ghost().isShowing());
}

TEST_F(PaneAiWritingTest, NoGhostTextWhileItIsSwitchedOff) {
    struct Case {
        bool ai;
        bool ghost;
    };
    // Each case switches off one of the two settings and leaves the other on, so either alone must
    // be enough to stop ghost text.
    for (const Case &c : {Case{true, false}, Case{false, true}}) {
        AppSettings off = aiOn();
        off.aiEnabled = c.ai;
        off.aiGhostTextEnabled = c.ghost;
        open(off);
        useManualClock();
        QTest::keyClicks(keys(), QStringLiteral("words"));
        ASSERT_TRUE(waitUntil([&] { return body().contains(QStringLiteral("words")); }));
        QApplication::processEvents();
        // Nothing is armed at all, so no timer would run while the feature is off.
        EXPECT_FALSE(bool(m_pause)) << "AI " << c.ai << " ghost " << c.ghost;
        // Calls the end of a pause directly, past the clock that was never armed. The switch must
        // hold at this point as well, and no request may reach the server.
        m_pane->ai().ghostText().onPause();
        EXPECT_FALSE(waitUntil([&] { return !m_server.requests.isEmpty(); }, 300ms)) << "AI " << c.ai << " ghost " << c.ghost;
        closePane();
    }
}

TEST_F(PaneAiWritingTest, GhostTextIsAskedForOnlyWithNothingButWhiteSpaceAfterTheCaret) {
    struct Case {
        const char *name;
        QString typed;
        int lefts;
        bool asked;
    };
    // Six steps left from the end of "word tail" put the caret before the "d" of "word", with text
    // behind it. Two steps back in " ends   " leave one space before the caret and two behind it.
    const QList<Case> cases{{"in a word followed by more text", QStringLiteral("word tail"), 6, false},
                            {"only spaces after the caret", QStringLiteral(" ends   "), 2, true},
                            {"at the end", QStringLiteral(" more"), 0, true}};
    open();
    useManualClock();
    // The number of requests expected so far. It rises only for cases that ask, so an unexpected
    // request shows up as a mismatch.
    int asked = 0;
    for (const Case &c : cases) {
        m_server.replies = {stalledAfter(QStringLiteral("zz"))};
        // The case before may have left the caret inside the line; new text must go to its end.
        QTest::keyClick(keys(), Qt::Key_End);
        QTest::keyClicks(keys(), c.typed);
        for (int i = 0; i < c.lefts; ++i)
            QTest::keyClick(keys(), Qt::Key_Left);
        // The pause is armed wherever the caret stands. What follows the caret decides only when
        // the pause ends, so the first case gets this far too and then sends nothing.
        endPause();
        if (c.asked)
            ++asked;
        // For an asking case the counter was just raised, so the wait is for more than its old
        // value: 1 gives "more than 0". For the other case it waits half a second for a request
        // beyond the current count, and none may come.
        EXPECT_EQ(waitUntil([&] { return m_server.requests.size() > asked - (c.asked ? 1 : 0); }, c.asked ? 10s : 500ms),
                  c.asked)
            << c.name;
        EXPECT_EQ(m_server.requests.size(), asked) << c.name;
        // Ends the stalled request, so the next case starts without a ghost or an open request. As
        // the first case sent nothing, the body at index 0 checked after the loop belongs to the
        // second case.
        m_pane->ai().ghostText().dismissGhostText();
    }
    // The context sent is the caret's block up to the caret.
    EXPECT_TRUE(lastUserMessage(m_server.bodies.value(0)).endsWith(QStringLiteral("word tail ends "))) << lastUserMessage(m_server.bodies.value(0)).toStdString();
}

TEST_F(PaneAiWritingTest, AVisibleGhostGoesWhenTheCaretMovesTheViewScrollsOrTheOverlaysClose) {
    // The scroll case comes last because it fills the page with empty paragraphs, which the other
    // ways do not need.
    const QList<const char *> ways{"arrow key", "mouse click", "floating overlays closed", "scroll"};
    open();
    useManualClock();
    int round = 0;
    for (const char *way : ways) {
        const QString way_(QString::fromLatin1(way));
        // The reply stalls on purpose: the ghost is visible while its request is still open, so
        // each way has to remove the one and cancel the other.
        m_server.replies = {stalledAfter(QStringLiteral("shown text"))};
        QTest::keyClick(keys(), Qt::Key_End);
        // Enough paragraphs that the page scrolls, the caret at the bottom.
        for (int i = 0; way_ == QLatin1String("scroll") && i < 60; ++i)
            QTest::keyClick(keys(), Qt::Key_Return);
        QTest::keyClicks(keys(), QStringLiteral(" line%1").arg(round));
        if (way_ == QLatin1String("scroll")) {
            // The page follows the caret down; the pause ends once it came to rest.
            double last = -1;
            // Compares two readings taken 150 ms apart and accepts them when they are equal and
            // above zero. The start value of -1 cannot match a first reading that passes, so at
            // least two are taken. Ending the pause earlier would let the page's own movement
            // dismiss the ghost.
            ASSERT_TRUE(waitUntil(
                [&] {
                    QTest::qWait(150);
                    const double now = m_pane->body()->scrollOffset().value_or(0);
                    return std::exchange(last, now) == now && now > 0;
                },
                10s));
        }
        endPause();
        ASSERT_TRUE(waitUntil([&] { return ghost().isShowing(); }, 10s)) << way;
        // Taken before the dismissal, so that the check below sees a connection closed by this way
        // and not by an earlier one.
        const int closed = m_server.closedByPeer;
        if (way_ == QLatin1String("arrow key")) {
            QTest::keyClick(keys(), Qt::Key_Left);
        } else if (way_ == QLatin1String("mouse click")) {
            // Thirty pixels left of the caret on its line: a new caret place.
            const QRect caret = keys()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            QTest::mouseClick(keys(), Qt::LeftButton, {}, QPoint(caret.left() - 30, caret.center().y()));
        } else if (way_ == QLatin1String("scroll")) {
            // A wheel turn up over the page.
            const QPointF at(keys()->width() / 2.0, keys()->height() / 2.0);
            // A positive angle of 120 is one wheel step upwards in Qt. It can move the page
            // because the offset was waited to be above zero.
            QWheelEvent wheel(at, keys()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(keys(), &wheel);
        } else {
            editor().chrome().dismissFloatingOverlays();
        }
        EXPECT_TRUE(waitUntil([&] { return !ghost().isShowing(); })) << way;
        // A hidden ghost is not enough. If the request stayed pending, a later piece of the reply
        // could bring the ghost back.
        EXPECT_FALSE(m_pane->ai().ghostText().requestPending()) << way;
        EXPECT_TRUE(waitUntil([&] { return m_server.closedByPeer > closed; }, 10s)) << way << ": the request is cancelled";
        EXPECT_FALSE(body().contains(QStringLiteral("shown text"))) << way;
        ++round;
    }
}

TEST_F(PaneAiWritingTest, NoGhostIsAskedForWhileASuggestionPanelIsOpenOrForAPasswordProtectedNote) {
    // Stalls so that the suggestion panel stays open and busy while the typing goes on beside it.
    m_server.replies = {stalledAfter(QStringLiteral("panel text"))};
    open();
    useManualClock();
    typeAndSelect(QStringLiteral("Some words"), 5);
    choose(QStringLiteral("rewrite"));
    ASSERT_TRUE(waitUntil([&] { return panel() && panel()->resultText() == QStringLiteral("panel text"); }, 10s));
    ASSERT_EQ(m_server.requests.size(), 1);
    // Moves the caret to the end of the body, so the keys that follow do not replace the selected
    // words.
    focusEditor();
    QTest::keyClicks(keys(), QStringLiteral(" on"));
    endPause();
    // The pause was armed and has ended, so it is the open panel that holds the request back. The
    // one request counted is the panel's own.
    EXPECT_FALSE(waitUntil([&] { return m_server.requests.size() > 1; }, 500ms)) << "the panel is open";
    QTest::mouseClick(inPanel<QPushButton>("aiSuggestionReject"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel() == nullptr; }));

    // Set only after the panel has closed, so that the password is the one remaining reason. The
    // pane is already open, which means the protection has to be looked up and not remembered from
    // loading.
    QCoro::waitFor(FileService::instance().repo().setNotePassword(m_note.entry->id(), QStringLiteral("note secret")));
    focusEditor();
    QTest::keyClicks(keys(), QStringLiteral(" more"));
    endPause();
    EXPECT_FALSE(waitUntil([&] { return m_server.requests.size() > 1; }, 500ms)) << "the note has its own password";
    EXPECT_FALSE(ghost().isShowing());
}

TEST_F(PaneAiWritingTest, TheFirstUseHintShowsWithTheGhostAtMostThreeTimesAndCountsUp) {
    struct Case {
        bool hintsOn;
        int shownBefore;
        bool hint;
    };
    // The limit is three. With 2 shown before, the hint appears once more and the count becomes 3;
    // with 3 it stays away. The last case has the count at 0 but the hints switched off.
    const QList<Case> cases{{true, 0, true}, {true, 2, true}, {true, 3, false}, {false, 0, false}};
    for (const Case &c : cases) {
        AppSettings s = aiOn();
        s.firstUseHintsEnabled = c.hintsOn;
        s.aiGhostHintShownCount = c.shownBefore;
        // Settings stored for an earlier case would otherwise satisfy the check on the last entry.
        m_stored.clear();
        m_server.replies = {stalledAfter(QStringLiteral("a ghost"))};
        open(s);
        useManualClock();
        QTest::keyClicks(keys(), QStringLiteral("Hint"));
        endPause();
        ASSERT_TRUE(waitUntil([&] { return ghost().isShowing(); }, 10s)) << c.shownBefore;
        EXPECT_EQ(ghost().state()->showHint, c.hint) << c.shownBefore << " " << c.hintsOn;
        // The count moves only when the hint was really shown; a ghost without a hint leaves it as
        // it was.
        EXPECT_EQ(m_pane->settings().aiGhostHintShownCount, c.shownBefore + (c.hint ? 1 : 0));
        if (c.hint) {
            ASSERT_FALSE(m_stored.isEmpty());
            EXPECT_EQ(m_stored.last().aiGhostHintShownCount, c.shownBefore + 1);
        }
        closePane();
    }
}

TEST_F(PaneAiWritingTest, TheChatsCanvasNodesLandInACanvasBlockWhoseLabelsItThenReads) {
    open();
    AiChatHost &host = m_pane->ai().controller().host();
    // The host is asked what it offers before it is used, and both abilities have to be there.
    ASSERT_TRUE(host.offers(AiChatHost::Offer::canvasLabels) && host.offers(AiChatHost::Offer::addCanvas));
    EXPECT_TRUE(host.canvasLabels().isEmpty());
    const Json data = {{"nodes", Json::array({{{"id", "a"}, {"label", "Cats"}}, {{"id", "b"}, {"label", "Dogs"}}})},
                       {"edges", Json::array({{{"from", "a"}, {"to", "b"}, {"label", "chase"}}})}};
    // Goes through text because SharedJson is built from the ordered kind of JSON, while the test
    // data uses the plain one.
    ASSERT_TRUE(QCoro::waitFor(host.addCanvas(SharedJson(nlohmann::ordered_json::parse(data.dump())))));
    // Only the node labels come back, in the order given; the edge's label "chase" is not among
    // them.
    EXPECT_EQ(host.canvasLabels(), (QStringList{"Cats", "Dogs"}));
    const auto nodes = editor().geometry().getDocumentNodes();
    ASSERT_TRUE(nodes);
    // The labels alone do not show where the canvas went, so the document is searched for a block
    // whose type is canvas.
    const bool canvasBlock = std::any_of(nodes->begin(), nodes->end(), [](const folivane::DocumentNodePtr &n) {
        return n->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("canvas");
    });
    EXPECT_TRUE(canvasBlock);
}

TEST_F(PaneAiWritingTest, TheEditorControllersAiEntryPointsOpenThePanels) {
    m_server.replies = {streamOf({QStringLiteral("calmer")}), streamOf({QStringLiteral("- point")})};
    open();
    typeAndSelect(QStringLiteral("Loud words"), 5);
    // Starts the rewrite by its id through the editor's controller, without the menu that the
    // other tests use.
    editor().aiWriting().launchWriting(QStringLiteral("rewrite"));
    AiSuggestionOverlay *shown = waitForPanelResult(QStringLiteral("calmer"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->titleText(), QStringLiteral("Rewrite"));
    EXPECT_TRUE(lastUserMessage(m_server.bodies.value(0)).contains(QStringLiteral("words")));
    QTest::mouseClick(inPanel<QPushButton>("aiSuggestionReject"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel() == nullptr; }));

    // An extraction reads the text of the blocks, not their Markdown.
    focusEditor();
    // Focusing the editor moved the caret to the end, so the five letters of "words" are selected
    // again.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(keys(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(keys(), Qt::Key_B, Qt::ControlModifier);
    // The bold marks must be in the Markdown first. Without them, finding no asterisks in the
    // request would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return editor().drafts().exportMarkdownNow().contains(QStringLiteral("**words**")); }))
        << editor().drafts().exportMarkdownNow().toStdString();
    editor().aiWriting().launchExtraction(QStringLiteral("keyPoints"));
    ASSERT_NE(waitForPanelResult(QStringLiteral("- point")), nullptr);
    const QString sent = QString::fromUtf8(m_server.bodies.value(1));
    // The recorded body is raw JSON, where a line break is written as a backslash and an n. That
    // is why the expected text holds an escaped backslash.
    EXPECT_TRUE(sent.contains(QStringLiteral("Loud words\\n"))) << sent.toStdString();
    EXPECT_FALSE(sent.contains(QStringLiteral("**"))) << sent.toStdString();
    // An unknown kind or action does nothing.
    editor().aiWriting().launchExtraction(QStringLiteral("poem"));
    editor().aiWriting().launchWriting(QStringLiteral("sing"));
    // Two requests were made above, one for each panel; the unknown names must not add a third.
    EXPECT_FALSE(waitUntil([&] { return m_server.requests.size() > 2; }, 300ms));
}

} // namespace
} // namespace zd
