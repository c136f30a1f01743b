// The quick actions bar driven with real clicks against a real controller whose writing
// service talks to a loopback server.
#include "views/ai/chat/ai_chat_actions_bar.h"

#include "core/ai/ai_extraction_service.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_types.h"
#include "core/ai/ai_writing_service.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/fake_chat_host.h"
#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/translate_split_button.h"

#include "../../../core/ai/loopback_ai_server.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

using test::ScriptedReply;

const QColor kBarInk(0x2A, 0x34, 0x20);
const QColor kBarPaper(0xEF, 0xF3, 0xE8);

// One streamed chunk followed by the stall ending. The tests look at the bar and the messages
// right after a click, so the reply must not complete and end the streaming state on its own.
ScriptedReply barStalledReply() {
    ScriptedReply r;
    Json j{{"choices", Json::array({Json{{"delta", Json{{"content", "..."}}}}})}};
    // The blank line ends a server-sent event; without it the client would still be waiting for
    // the rest of the event.
    r.pieces = {"data: " + QByteArray::fromStdString(j.dump()) + "\n\n"};
    r.ending = ScriptedReply::Ending::stall;
    return r;
}

// A selection chip as the chat would hold it, for the cases where the text comes from an attached
// chip and not from the editor.
ContextChip barSelectionChip(const QString &content) {
    ContextChip c;
    c.type = ContextChipType::selection;
    c.label = QStringLiteral("Selected Text");
    c.content = content;
    return c;
}

// Puts the bar on a controller wired to real services and a fake host. The host callbacks read the
// fixture's members at each call, so a test changes what the editor or the settings report by
// assigning editorSelection or savedCode, before or after the bar is made.
class ActionsBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        AiConfig c;
        c.providerType = AiProviderType::openaiCompatible;
        c.apiKey = QStringLiteral("sk-chatuitestkey1234567890abcdef");
        c.baseUrl = server.baseUrl();
        c.model = QStringLiteral("m");
        c.enabled = true;
        // Waits for the initialisation to finish, because the provider checked on the next line
        // comes out of it.
        test::wait(service.init(c));
        ASSERT_TRUE(service.provider());
        controller.setAiService(&service);
        controller.setWritingService(&writing);
        controller.setExtractionService(&extraction);
        controller.setHost(&chatHost);
        test::FakeChatHost &h = chatHost;
        h.getSelectedText = [this] { return editorSelection; };
        h.getHasSelection = [this] { return !editorSelection.isEmpty(); };
        h.getNoteTitle = [] { return QStringLiteral("Plan"); };
        h.getNoteId = [] { return QStringLiteral("n1"); };
        h.getNoteContent = [] { return QStringLiteral("Buy milk and bread."); };
        h.getTranslateTargetLang = [this] { return savedCode; };
        // Records the code for the assertions and also stores it, so that the next read of the
        // saved target gives the language just chosen.
        h.onTranslateTargetLangChanged = [this](const QString &code) { savedCodes << code; savedCode = code; };
        server.replies = {barStalledReply()};
    }
    // The scripted reply stalls, so a turn may still be open here; it is stopped while the server
    // and the services are alive.
    void TearDown() override { controller.stopStreaming(); }

    // Builds and shows the bar. The collapsed flag and templateMode go into the constructor, so a
    // test sets templateMode before calling this.
    AiChatActionsBar *makeBar(bool collapsed = false) {
        bar = std::make_unique<AiChatActionsBar>(&controller, kBarInk, kBarPaper, collapsed, [this] { ++pickerShown; },
                                                 templateMode);
        bar->resize(420, 160);
        bar->show();
        // Simulated clicks need a window that is on screen. EXPECT is used because the fatal
        // ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
        return bar.get();
    }
    void click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
    // Searches from the newest message back. The pointer refers to an element of the controller's
    // list, so read it before anything else is sent.
    const ChatMessage *lastUser() const {
        for (auto it = controller.messages().crbegin(); it != controller.messages().crend(); ++it)
            if (it->role == ChatMessageRole::user)
                return &*it;
        return nullptr;
    }
    // Searches the raw request bodies, prompt text included. A quote or line break in the text
    // would be escaped in the JSON and would not match, so pass plain words.
    bool sentContains(const QString &text) const {
        for (const QByteArray &b : server.bodies)
            if (QString::fromUtf8(b).contains(text))
                return true;
        return false;
    }

    // Members are destroyed in reverse order: the bar goes first, then the controller it points
    // to, then the services, and last the server they talk to. Keep that order when adding
    // members.
    test::LoopbackAiServer server;
    AiService service;
    AiWritingService writing{nullptr, &service};
    AiExtractionService extraction{&service};
    test::FakeChatHost chatHost;
    AiChatController controller;
    QString editorSelection;
    QString savedCode = QStringLiteral("en");
    QStringList savedCodes;
    int pickerShown = 0;
    bool templateMode = false;
    std::unique_ptr<AiChatActionsBar> bar;
};

// With neither a chip nor an editor selection there is no text to rewrite or translate, while the
// other actions stay available.
TEST_F(ActionsBarTest, WithoutASelectionRewriteAndTranslateAreDisabled) {
    makeBar();
    EXPECT_TRUE(bar->pill(QStringLiteral("continueWriting"))->isEnabled());
    EXPECT_TRUE(bar->pill(QStringLiteral("summarize"))->isEnabled());
    EXPECT_TRUE(bar->pill(QStringLiteral("more"))->isEnabled());
    EXPECT_FALSE(bar->pill(QStringLiteral("rewrite"))->isEnabled());
    EXPECT_FALSE(bar->translateButton()->mainPart()->isEnabled());
    EXPECT_FALSE(bar->translateButton()->arrowPart()->isEnabled());
    // Clicks on disabled parts must have no effect: no language row opens and no message is added.
    click(bar->translateButton()->arrowPart());
    click(bar->pill(QStringLiteral("rewrite")));
    EXPECT_FALSE(bar->languagePickerOpen());
    EXPECT_TRUE(controller.messages().isEmpty());
    EXPECT_EQ(bar->pill(QStringLiteral("continueWriting"))->toolTip(), QStringLiteral("Continue Writing"));
}

// editorSelection stays empty, so the text sent can come from nowhere but the chip, which is still
// attached afterwards.
TEST_F(ActionsBarTest, RewriteSendsTheSelectionChipsTextWhenTheEditorHasNone) {
    controller.addChip(barSelectionChip(QStringLiteral("rough draft sentence")));
    makeBar();
    ASSERT_TRUE(bar->pill(QStringLiteral("rewrite"))->isEnabled());
    click(bar->pill(QStringLiteral("rewrite")));
    const ChatMessage *sent = lastUser();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->actionType, QStringLiteral("rewrite"));
    EXPECT_EQ(sent->content, QStringLiteral("rough draft sentence"));
    ASSERT_TRUE(controller.hasChip(ContextChipType::selection));
    EXPECT_EQ(controller.chips()[0].label, QStringLiteral("Selected Text"));
    // The message is in the list as soon as the click returns, but the request reaches the server
    // later, so this has to wait.
    ASSERT_TRUE(test::waitUntil([&] { return sentContains(QStringLiteral("rough draft sentence")); }));
}

// "xx" matches no offered language, so the bar falls back to English instead of showing an empty
// target.
TEST_F(ActionsBarTest, AnUnknownSavedTargetShowsAndUsesEnglish) {
    savedCode = QStringLiteral("xx");
    editorSelection = QStringLiteral("Hallo Welt");
    makeBar();
    EXPECT_EQ(bar->savedLanguage(), AiTranslateLanguage::english);
    EXPECT_EQ(bar->translateButton()->mainPart()->toolTip(), QStringLiteral("Translate → English"));
    savedCode = QStringLiteral("ja");
    // The saved code was changed without the bar knowing; the controller's notification makes it
    // read the host again.
    controller.notifyListeners();
    EXPECT_EQ(bar->translateButton()->mainPart()->toolTip(), QStringLiteral("Translate → 日本語"));
}

// The chip is enough to enable the arrow, but opening the row captures the editor's selection,
// which is empty here. Picking a language then saves the target and sends nothing.
TEST_F(ActionsBarTest, ChoosingALanguageWithNothingCapturedOnlySavesTheTarget) {
    controller.addChip(barSelectionChip(QStringLiteral("chip text")));
    makeBar();
    click(bar->translateButton()->arrowPart());
    ASSERT_TRUE(bar->languagePickerOpen());
    EXPECT_TRUE(bar->languageRow()->isVisible());
    EXPECT_EQ(bar->capturedSelection(), QString());
    ASSERT_EQ(bar->languageChips().size(), 6);
    EXPECT_EQ(bar->languageChips()[2]->text(), QStringLiteral("日本語"));
    // The saved code is "en", so the chip at index 1, English, carries the mark.
    EXPECT_TRUE(bar->languageChips()[1]->property("marked").toBool());
    click(bar->languageChips()[2]);
    EXPECT_EQ(savedCodes, QStringList{QStringLiteral("ja")});
    EXPECT_FALSE(bar->languagePickerOpen());
    EXPECT_TRUE(controller.messages().isEmpty());
    // The mark has moved to Japanese because the host callback stored "ja" as the saved target.
    EXPECT_TRUE(bar->languageChips()[2]->property("marked").toBool());
}

// The text to translate is fixed when the row opens, so a selection that changes before the
// language is picked does not alter what is sent.
TEST_F(ActionsBarTest, ChoosingALanguageTranslatesTheSelectionCapturedWhenTheRowOpened) {
    editorSelection = QStringLiteral("Good morning");
    makeBar();
    click(bar->translateButton()->arrowPart());
    EXPECT_EQ(bar->capturedSelection(), QStringLiteral("Good morning"));
    editorSelection = QStringLiteral("something else later");
    click(bar->languageChips()[5]); // Español
    const ChatMessage *sent = lastUser();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->actionType, QStringLiteral("translate"));
    EXPECT_EQ(sent->content, QStringLiteral("Good morning"));
    // The request names the language in English, although its chip shows the language's own name.
    ASSERT_TRUE(test::waitUntil([&] { return sentContains(QStringLiteral("Spanish")); }));
}

// Covers both sides of the rule: with no chips the click attaches the current note, and with
// another chip present it does not.
TEST_F(ActionsBarTest, SummarizeAttachesTheCurrentNoteOnlyWithoutOtherChips) {
    makeBar();
    click(bar->pill(QStringLiteral("summarize")));
    EXPECT_TRUE(controller.hasChip(ContextChipType::currentNote));
    ASSERT_NE(lastUser(), nullptr);
    EXPECT_EQ(lastUser()->actionType, QStringLiteral("summarize"));
    // The pills are disabled while a reply streams, so the stalled turn must end before the second
    // click can count.
    controller.stopStreaming();

    ContextChip all;
    all.type = ContextChipType::allNotes;
    all.label = QStringLiteral("All Notes");
    controller.addChip(all);
    // The two are the current note attached by the first click and the chip just added. Removing
    // the note leaves one other chip, the state the second click is meant to test.
    ASSERT_EQ(controller.chips().size(), 2);
    controller.removeChip(ContextChipType::currentNote);
    click(bar->pill(QStringLiteral("summarize")));
    EXPECT_FALSE(controller.hasChip(ContextChipType::currentNote));
    EXPECT_TRUE(controller.hasChip(ContextChipType::allNotes));
}

// When both sources exist the editor's selection wins over the older chip, and the chip is
// removed.
TEST_F(ActionsBarTest, TranslateWithAChipAndAnEditorSelectionTogglesTheChipAwayAndSendsTheSelection) {
    controller.addChip(barSelectionChip(QStringLiteral("old chip")));
    editorSelection = QStringLiteral("Fresh selection");
    savedCode = QStringLiteral("ko");
    makeBar();
    click(bar->translateButton()->mainPart());
    EXPECT_FALSE(controller.hasChip(ContextChipType::selection));
    ASSERT_NE(lastUser(), nullptr);
    EXPECT_EQ(lastUser()->actionType, QStringLiteral("translate"));
    EXPECT_EQ(lastUser()->content, QStringLiteral("Fresh selection"));
    ASSERT_TRUE(test::waitUntil([&] { return sentContains(QStringLiteral("Korean")); }));
}

// The counterpart of the case above: with no editor selection the chip supplies the text and stays
// attached.
TEST_F(ActionsBarTest, TranslateWithOnlyAChipTranslatesTheChipIntoTheSavedTarget) {
    controller.addChip(barSelectionChip(QStringLiteral("chip words")));
    savedCode = QStringLiteral("fr");
    makeBar();
    ASSERT_TRUE(bar->translateButton()->mainPart()->isEnabled());
    click(bar->translateButton()->mainPart());
    EXPECT_TRUE(controller.hasChip(ContextChipType::selection));
    ASSERT_NE(lastUser(), nullptr);
    EXPECT_EQ(lastUser()->content, QStringLiteral("chip words"));
    ASSERT_TRUE(test::waitUntil([&] { return sentContains(QStringLiteral("French")); }));
}

// Template mode appears as " ON" at the end of the tooltip, and the suffix goes when the mode is
// switched off.
TEST_F(ActionsBarTest, TheTemplatePillShowsTemplateModeAndOpensThePicker) {
    templateMode = true;
    makeBar();
    click(bar->pill(QStringLiteral("more")));
    ASSERT_TRUE(bar->moreOpen());
    EXPECT_TRUE(bar->moreRow()->isVisible());
    EXPECT_EQ(bar->pill(QStringLiteral("more"))->glyph(), ChatGlyph::expandLess);
    EXPECT_EQ(bar->pill(QStringLiteral("more"))->toolTip(), QStringLiteral("More ON"));
    EXPECT_EQ(bar->pill(QStringLiteral("template"))->toolTip(), QStringLiteral("AI Template... ON"));
    click(bar->pill(QStringLiteral("template")));
    // The bar opens nothing itself; it calls the callback given by makeBar, which counts the
    // calls.
    EXPECT_EQ(pickerShown, 1);
    bar->setTemplateMode(false);
    EXPECT_EQ(bar->pill(QStringLiteral("template"))->toolTip(), QStringLiteral("AI Template..."));
}

// Both rows are opened before the message is sent, since the arrow and the pill that open them are
// disabled once streaming starts.
TEST_F(ActionsBarTest, WhileAReplyStreamsEveryPillIsDisabledButTheLanguageChipsAreNot) {
    editorSelection = QStringLiteral("text");
    makeBar();
    click(bar->translateButton()->arrowPart());
    click(bar->pill(QStringLiteral("more")));
    click(bar->pill(QStringLiteral("continueWriting")));
    ASSERT_TRUE(test::waitUntil([&] { return controller.isStreaming(); }));
    for (const char *id : {"continueWriting", "rewrite", "summarize", "more", "extractKeyPoints", "template",
                           "findRelatedNotes"})
        EXPECT_FALSE(bar->pill(QString::fromLatin1(id))->isEnabled()) << id;
    EXPECT_FALSE(bar->translateButton()->mainPart()->isEnabled());
    EXPECT_FALSE(bar->translateButton()->arrowPart()->isEnabled());
    for (QToolButton *chip : bar->languageChips())
        EXPECT_TRUE(chip->isEnabled());
    // The open rows stay open.
    EXPECT_TRUE(bar->languagePickerOpen());
    EXPECT_TRUE(bar->moreOpen());
}

// Collapsing hides the second row without closing it, so moreOpen stays true and expanding brings
// the row back.
TEST_F(ActionsBarTest, ACollapsedBarDrawsNothingAndKeepsItsRows) {
    makeBar();
    click(bar->pill(QStringLiteral("more")));
    bar->setCollapsed(true);
    EXPECT_EQ(bar->sizeHint(), QSize(0, 0));
    EXPECT_FALSE(bar->moreRow()->isVisible());
    bar->setCollapsed(false);
    EXPECT_TRUE(bar->moreOpen());
    EXPECT_TRUE(bar->moreRow()->isVisible());
}

} // namespace
} // namespace zd
