/*
 * Checks the chat's message views: how Markdown is split and rendered, which body an assistant
 * reply takes, what a user message shows, and which action buttons appear. Most tests build a
 * ChatMessage and its inputs, construct the widget, and read its state through accessors; some
 * then click or move the mouse. Passing a changed message or inputs to setMessage checks that an
 * existing bubble follows along. The last test repeats some labels in several interface languages,
 * which are process-wide state and so are installed and removed by a scoped helper. Widgets need a
 * running QApplication.
 */
#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/ai_chat_markdown_view.h"
#include "views/ai/chat/assistant_message_bubble.h"
#include "views/ai/chat/assistant_reply_actions.h"
#include "views/ai/chat/chat_tap_card.h"
#include "views/ai/chat/code_block_view.h"
#include "views/ai/chat/markdown_prose_view.h"
#include "views/ai/chat/context_chip_badge.h"
#include "views/ai/chat/hover_reveal.h"
#include "views/ai/chat/streaming_caret.h"
#include "views/ai/chat/user_message_bubble.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWindow>

using namespace zd;

namespace {

// The ink and the paper differ, so a check against kInk fails if a view mixes up the two colours.
const QColor kInk(0x2A, 0x34, 0x20);
const QColor kPaper(0xEF, 0xF3, 0xE8);

// The id stays the same on each call, so two replies passed to one bubble stand for successive
// states of a single message, as during streaming.
ChatMessage reply(const QString &content, bool streaming = false) {
    ChatMessage m(QStringLiteral("m1"), ChatMessageRole::assistant, content);
    m.isStreaming = streaming;
    return m;
}

// Sets only the colours and leaves the callbacks to each test. The button tests compare complete
// label lists, so a callback added here would make extra buttons appear there and break them.
AssistantBubbleInputs inputs() {
    AssistantBubbleInputs in;
    in.foreground = kInk;
    in.background = kPaper;
    return in;
}

// Shows a bubble in a window of its own so that layout and mouse events are real.
template <typename W>
W *shown(W *w) {
    // The 40 extra pixels leave room below the hinted height. The widget is not owned here:
    // callers pass the address of a local object. A window that is never exposed records a
    // failure, but the test carries on because EXPECT does not stop it.
    w->resize(480, w->sizeHint().height() + 40);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
}

} // namespace

// An odd number of fence marks means that one is open, and a closing mark is added; an even number
// leaves the text alone.
TEST(SanitizePartialMarkdown, ClosesAnOpenFenceOnly) {
    struct Case {
        QString in, out;
    };
    // In the first case the text ends inside a line, so a line feed goes before the added mark. In
    // the second it already ends with one, so only the three backquotes are added and no blank
    // line slips into the code.
    const Case cases[] = {
        {QStringLiteral("Text\n```cpp\nint a;"), QStringLiteral("Text\n```cpp\nint a;\n```")},
        {QStringLiteral("```\ncode\n"), QStringLiteral("```\ncode\n```")},
        {QStringLiteral("```\na\n```"), QStringLiteral("```\na\n```")},
        {QStringLiteral("no fences"), QStringLiteral("no fences")},
        // Occurrences do not overlap: four backquotes hold one fence mark, six hold two.
        {QStringLiteral("````"), QStringLiteral("````\n```")},
        {QStringLiteral("``````"), QStringLiteral("``````")},
    };
    // Printing the input with a failure tells which row of the table broke.
    for (const Case &c : cases)
        EXPECT_EQ(AssistantMessageBubble::sanitizePartialMarkdown(c.in), c.out) << c.in.toStdString();
}

// Neither the fence lines nor the language word belong to a part's text, while blank lines inside
// the code do: the code part here is print(1) followed by two line feeds.
TEST(MarkdownSplit, CutsAtFencesAndKeepsElementText) {
    const auto s = splitMarkdownAtCodeFences(QStringLiteral("Intro **bold**\n\n```python\nprint(1)\n\n```\nAfter"));
    // ASSERT rather than EXPECT, because the lines below index the list and would read past its
    // end if the split gave fewer parts. The same holds for the other size and null checks in
    // these tests.
    ASSERT_EQ(s.size(), 3);
    EXPECT_FALSE(s[0].code);
    EXPECT_TRUE(s[1].code);
    EXPECT_EQ(s[1].text, QStringLiteral("print(1)\n\n"));
    EXPECT_EQ(s[2].text, QStringLiteral("After"));
    // A fence that is not closed runs to the end; a longer closing fence closes; a shorter does not.
    const auto open = splitMarkdownAtCodeFences(QStringLiteral("````\na\n```\nb\n`````\nc"));
    // The opening fence has four backquotes. The line of three is too short to close it and stays
    // in the code; the line of five closes it, which leaves two parts.
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[0].text, QStringLiteral("a\n```\nb\n"));
    EXPECT_EQ(open[1].text, QStringLiteral("c"));
}

// Follows one reply through three states: streaming with an open fence, streaming with more text,
// and finished. The closing fence is a display aid during streaming only; the finished reply is
// passed on exactly as stored, even though its fence is still open.
TEST(AssistantMessageBubble, StreamingReplyClosesItsFenceAndFinishedReplyRendersAsStored) {
    const QString stored = QStringLiteral("Here:\n```js\nlet x = 1;");
    AssistantMessageBubble bubble(reply(stored, true), inputs());
    shown(&bubble);
    ASSERT_EQ(bubble.body(), AssistantMessageBubble::Body::markdown);
    EXPECT_EQ(bubble.markdownBody()->markdown(), stored + QStringLiteral("\n```"));
    ASSERT_EQ(bubble.markdownBody()->codeBlocks().size(), 1);
    // The added fence puts a line feed after the last code line. The code view drops it, so the
    // user sees and copies just the code.
    EXPECT_EQ(bubble.markdownBody()->codeBlocks()[0]->code(), QStringLiteral("let x = 1;"));
    ASSERT_NE(bubble.caret(), nullptr);
    EXPECT_TRUE(bubble.caret()->animating());
    EXPECT_EQ(bubble.actions(), nullptr);

    // More text arrives: the same views render it again.
    AiChatMarkdownView *view = bubble.markdownBody();
    // Comparing the pointer afterwards proves that the Markdown view was kept and not rebuilt for
    // the new text. The code block is fetched again through the view, since nothing here promises
    // that an earlier block pointer stays valid.
    bubble.setMessage(reply(stored + QStringLiteral("\nlet y = 2;"), true), inputs());
    EXPECT_EQ(bubble.markdownBody(), view);
    EXPECT_EQ(view->codeBlocks()[0]->code(), QStringLiteral("let x = 1;\nlet y = 2;"));

    // The end of streaming swaps the caret for the action row. The row object exists even though
    // these inputs give no callbacks.
    bubble.setMessage(reply(stored), inputs());
    EXPECT_EQ(bubble.markdownBody()->markdown(), stored);
    EXPECT_EQ(bubble.caret(), nullptr);
    EXPECT_NE(bubble.actions(), nullptr);
}

TEST(AssistantMessageBubble, ProseIsRenderedFromMarkdownInTheInkColour) {
    AssistantBubbleInputs in = inputs();
    AssistantMessageBubble bubble(reply(QStringLiteral("# Title\n\nSome **bold** and `code`, see https://example.org\n\n"
                                                       "| a | b |\n|---|---|\n| 1 | 2 |\n\n> quoted")),
                                  in);
    shown(&bubble);
    const auto prose = bubble.markdownBody()->proseViews();
    // Only code fences split the text, so the heading, paragraph, table and quote all land in one
    // prose view.
    ASSERT_EQ(prose.size(), 1);
    const QString text = prose[0]->plainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Some bold and code")));
    EXPECT_FALSE(text.contains(QStringLiteral("**")));
    // The delimiter row of a table is syntax. Finding it in the plain text would mean that the
    // table was not recognised.
    EXPECT_FALSE(text.contains(QStringLiteral("|---|")));
    // The bare address became a link, drawn underlined in the ink.
    bool link = false;
    // Walks every text fragment of every block, since the link's format sits on a fragment and not
    // on the block. The flag is needed because the checks inside the loop would pass unnoticed if
    // there were no link at all.
    for (QTextBlock b = prose[0]->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor()) {
                link = true;
                EXPECT_TRUE(it.fragment().charFormat().fontUnderline());
                EXPECT_EQ(it.fragment().charFormat().foreground().color(), kInk);
            }
    EXPECT_TRUE(link);
}

// The body is chosen in the constructor, so these checks need no visible window.
TEST(AssistantMessageBubble, EmptyStreamingReplyShowsOnlyTheCaret) {
    AssistantMessageBubble bubble(reply({}, true), inputs());
    EXPECT_EQ(bubble.body(), AssistantMessageBubble::Body::empty);
    EXPECT_EQ(bubble.markdownBody(), nullptr);
    EXPECT_NE(bubble.caret(), nullptr);
    EXPECT_EQ(bubble.actions(), nullptr);
}

// The error takes precedence over the content: the partial text is present but no Markdown view is
// built, and there are no actions to use on it.
TEST(AssistantMessageBubble, FailedReplyShowsOnlyTheErrorBox) {
    ChatMessage m = reply(QStringLiteral("partial text"));
    m.hasError = true;
    m.errorMessage = QStringLiteral("Request failed (401)");
    AssistantMessageBubble bubble(m, inputs());
    EXPECT_EQ(bubble.body(), AssistantMessageBubble::Body::error);
    ASSERT_NE(bubble.errorLabel(), nullptr);
    EXPECT_EQ(bubble.errorLabel()->text(), QStringLiteral("Request failed (401)"));
    EXPECT_EQ(bubble.markdownBody(), nullptr);
    EXPECT_EQ(bubble.actions(), nullptr);

    // Without a message of its own, a failed reply shows a general word, so the box is never blank
    // here.
    m.errorMessage.reset();
    bubble.setMessage(m, inputs());
    EXPECT_EQ(bubble.errorLabel()->text(), QStringLiteral("Error"));
}

// A reason is what follows the bold title and a dash on a numbered line. An en dash and a hyphen
// both work here, and the trailing spaces of the first line are trimmed. A colon does not count,
// so Other gives no reason, just like a title that is not in the text.
TEST(AssistantMessageBubble, TitleReasonsComeFromNumberedLines) {
    const QString content = QStringLiteral("Ideas:\n1. **Spring Plans** – a season overview  \n2. **Other**: none\n"
                                           "3. **Garden Log** - daily notes");
    struct Case {
        const char *title;
        std::optional<QString> reason;
    };
    const Case cases[] = {
        {"Spring Plans", QStringLiteral("a season overview")},
        {"Garden Log", QStringLiteral("daily notes")},
        {"Other", std::nullopt},
        {"Missing", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AssistantMessageBubble::titleReason(content, QString::fromUtf8(c.title)), c.reason) << c.title;
}

// The cards come from the suggestion list, and the reply text only supplies the subtitles. Spring
// Plans has a line with an em dash and so gets its reason; Plain has none and still gets a card,
// with an empty subtitle.
TEST(AssistantMessageBubble, TitleCardsApplyTheTitleOnClick) {
    ChatMessage m = reply(QStringLiteral("1. **Spring Plans** — a season overview"));
    m.messageType = ChatMessageType::titleSuggestion;
    AssistantBubbleInputs in = inputs();
    in.titleSuggestions = QStringList{QStringLiteral("Spring Plans"), QStringLiteral("Plain")};
    // Declared before the bubble so that it is destroyed after it; the callback holds a reference
    // to this list.
    QStringList applied;
    in.onApplyTitle = [&](const QString &t) { applied << t; };
    AssistantMessageBubble bubble(m, in);
    shown(&bubble);
    ASSERT_EQ(bubble.body(), AssistantMessageBubble::Body::titleSuggestions);
    EXPECT_EQ(bubble.heading()->text(), QStringLiteral("Suggested titles for this note:"));
    ASSERT_EQ(bubble.cards().size(), 2);
    EXPECT_EQ(bubble.cards()[0]->subtitle(), QStringLiteral("a season overview"));
    EXPECT_EQ(bubble.cards()[1]->subtitle(), QString());
    QTest::mouseClick(bubble.cards()[1], Qt::LeftButton);
    EXPECT_EQ(applied, QStringList{QStringLiteral("Plain")});

    // Once the suggestions are gone the reply shows as Markdown.
    in.titleSuggestions.reset();
    bubble.setMessage(m, in);
    EXPECT_EQ(bubble.body(), AssistantMessageBubble::Body::markdown);
}

// The score is rounded here: 0.876 is 87.6 percent and shows as 88%. The tag chips below cut the
// same number to 87, so the two conversions must not be merged.
TEST(AssistantMessageBubble, RelatedNotesShowDashForEmptyTitleAndRoundedPercent) {
    ChatMessage m = reply(QStringLiteral("related"));
    m.messageType = ChatMessageType::relatedNotes;
    AssistantBubbleInputs in = inputs();
    in.relatedNotes = QList<RelatedNoteView>{{QStringLiteral("n1"), QString(), 0.876},
                                             {QStringLiteral("n2"), QStringLiteral("Garden"), 0.5}};
    QStringList opened;
    in.onOpenNote = [&](const QString &id) { opened << id; };
    AssistantMessageBubble bubble(m, in);
    shown(&bubble);
    ASSERT_EQ(bubble.cards().size(), 2);
    EXPECT_EQ(bubble.heading()->text(), QStringLiteral("AI Related Notes"));
    EXPECT_EQ(bubble.cards()[0]->title(), QStringLiteral("—"));
    EXPECT_EQ(bubble.cards()[0]->badge(), QStringLiteral("88%"));
    QTest::mouseClick(bubble.cards()[0], Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("n1")});

    // Without a callback the rows are shown but do nothing.
    in.onOpenNote = nullptr;
    bubble.setMessage(m, in);
    EXPECT_FALSE(bubble.cards()[0]->tappable());
}

// The bubble does not build the chip itself but calls a factory from the inputs with the
// percentage and two callbacks. The test's factory stores these so that it can fire them later
// without a real chip.
TEST(AssistantMessageBubble, TagChipsGetTheCutPercentageAndTheTagId) {
    ChatMessage m = reply(QStringLiteral("tags"));
    m.messageType = ChatMessageType::tagSuggestion;
    AssistantBubbleInputs in = inputs();
    TagRecommendationView rec;
    rec.tagId = QStringLiteral("t-garden");
    rec.label = QStringLiteral("garden");
    rec.confidence = 0.876;
    in.tagSuggestions = QList<TagRecommendationView>{rec};
    QList<int> percents;
    QStringList accepted;
    in.onAcceptTag = [&](const QString &id) { accepted << id; };
    std::function<void()> confirm, reject;
    in.tagSuggestionChip = [&](const TagRecommendationView &, int percent, const QColor &, const QColor &,
                               std::function<void()> onConfirm, std::function<void()> onReject) -> QWidget * {
        percents << percent;
        confirm = std::move(onConfirm);
        reject = std::move(onReject);
        return new QLabel(QStringLiteral("chip"));
    };
    AssistantMessageBubble bubble(m, in);
    ASSERT_EQ(bubble.body(), AssistantMessageBubble::Body::tagSuggestions);
    // One entry proves that the factory ran once for the single suggestion, and 87 that the
    // fraction was cut off, not rounded.
    EXPECT_EQ(percents, QList<int>{87});
    ASSERT_TRUE(confirm);
    EXPECT_FALSE(reject); // no reject callback given
    // The chip's callback takes no argument, so the tag id seen below must have been bound by the
    // bubble.
    confirm();
    EXPECT_EQ(accepted, QStringList{QStringLiteral("t-garden")});
}

// Covers two messages. The first has chips but no text, and its selection chip has no content, so
// it gets two badges, no quote and no text label. The second has all three elements, plus an
// action pill.
TEST(UserMessageBubble, ShowsChipsPillQuotesAndPlainText) {
    ChatMessage m(QStringLiteral("u1"), ChatMessageRole::user, QString());
    ContextChip note;
    note.type = ContextChipType::currentNote;
    note.label = QStringLiteral("Garden");
    ContextChip emptySelection;
    emptySelection.type = ContextChipType::selection;
    emptySelection.label = QStringLiteral("Selected Text");
    m.contextChips = {note, emptySelection};
    UserMessageBubble onlyChips(m, kInk, kPaper);
    EXPECT_EQ(onlyChips.chipBadges().size(), 2);
    // The type is passed in explicitly, so this checks the mapping from type to glyph and not
    // which chip the badge belongs to.
    EXPECT_EQ(onlyChips.chipBadges()[0]->glyphFor(ContextChipType::currentNote), ChatGlyph::description);
    EXPECT_EQ(onlyChips.textLabel(), nullptr);
    EXPECT_TRUE(onlyChips.quotes().isEmpty());

    ContextChip selection = emptySelection;
    // 301 characters is one more than a quote keeps, the smallest length that is cut: 300 remain
    // and an ellipsis is added.
    selection.content = QString(301, QLatin1Char('x'));
    m.contextChips = {selection};
    m.content = QStringLiteral("**not markdown**");
    m.actionType = QStringLiteral("customThing");
    UserMessageBubble full(m, kInk, kPaper);
    ASSERT_EQ(full.quotes().size(), 1);
    EXPECT_EQ(full.quotes()[0]->text(), QString(300, QLatin1Char('x')) + QStringLiteral("…"));
    ASSERT_NE(full.textLabel(), nullptr);
    EXPECT_EQ(full.textLabel()->text(), QStringLiteral("**not markdown**"));
    // Plain text format keeps QLabel from guessing at markup in what the user typed, so the
    // asterisks stay visible.
    EXPECT_EQ(full.textLabel()->textFormat(), Qt::PlainText);
    ASSERT_NE(full.actionPill(), nullptr);
    EXPECT_EQ(full.actionPill()->text(), QStringLiteral("customThing"));
}

// Known action names map to a label; an unknown one comes back unchanged, which is why the pill
// above can read customThing. No interface language is installed here, and English is expected.
TEST(UserMessageBubble, ActionLabels) {
    EXPECT_EQ(UserMessageBubble::actionLabel(QStringLiteral("extractKeyPoints")), QStringLiteral("AI: Extract Key Points"));
    EXPECT_EQ(UserMessageBubble::actionLabel(QStringLiteral("template_apply")), QStringLiteral("Template Upgrade"));
    EXPECT_EQ(UserMessageBubble::actionLabel(QStringLiteral("other")), QStringLiteral("other"));
}

TEST(CodeBlockView, DropsOneTrailingLineFeedAndCopiesWithACheckForAWhile) {
    AiChatMarkdownView view(kInk, kPaper);
    // The code between the fences is an a and two line feeds. One is dropped and the other kept,
    // since the blank line belongs to the code.
    view.setMarkdown(QStringLiteral("```\na\n\n```"));
    ASSERT_EQ(view.codeBlocks().size(), 1);
    CodeBlockView *block = view.codeBlocks()[0];
    EXPECT_EQ(block->code(), QStringLiteral("a\n"));
    shown(&view);
    EXPECT_EQ(block->copyButton()->toolTip(), QStringLiteral("Copy code"));
    QElapsedTimer clock;
    // Started before the click, so the measured time covers the whole period in which the check
    // mark shows. The 20 ms allowance below is for timers that fire slightly early.
    clock.start();
    QTest::mouseClick(block->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a\n"));
    EXPECT_TRUE(block->copied());
    EXPECT_EQ(block->copyButton()->glyph(), ChatGlyph::check);
    ASSERT_TRUE(test::waitUntil([&] { return !block->copied(); }));
    EXPECT_GE(clock.elapsed(), CodeBlockView::kCopiedMs - 20);
    EXPECT_EQ(block->copyButton()->glyph(), ChatGlyph::contentCopy);
}

// The bubble sits in the top 120 pixels of a window 300 high, so the point (200, 280) is inside
// the window but off the bubble, and (20, 10) is on it. The window is the parent and deletes the
// bubble.
TEST(AssistantMessageBubble, ActionRowShowsOnHoverOnDesktopAndAlwaysOnMobile) {
    AssistantBubbleInputs in = inputs();
    int inserted = 0;
    in.onInsert = [&] { ++inserted; };
    QWidget window;
    auto *bubble = new AssistantMessageBubble(reply(QStringLiteral("Done.")), in, &window);
    bubble->setGeometry(0, 0, 400, 120);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_NE(bubble->actions(), nullptr);
    // Pointer moves go through the window, as the platform delivers them.
    QWindow *handle = window.windowHandle();
    // Puts the pointer in a known place first, so that the later move really enters the bubble
    // wherever the cursor was before.
    QTest::mouseMove(handle, QPoint(200, 280));
    ASSERT_TRUE(test::waitUntil([&] { return !bubble->reveal()->hovering(); }));
    EXPECT_FALSE(bubble->reveal()->revealedShown());
    // A faded row still occupies its place, so it must also let mouse events through; otherwise
    // unseen buttons could be clicked.
    EXPECT_TRUE(bubble->actions()->testAttribute(Qt::WA_TransparentForMouseEvents));

    QTest::mouseMove(handle, QPoint(20, 10));
    ASSERT_TRUE(test::waitUntil([&] { return bubble->reveal()->hovering(); }));
    EXPECT_FALSE(bubble->actions()->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto *effect = static_cast<QGraphicsOpacityEffect *>(bubble->actions()->graphicsEffect());
    // The hover state changes before the fade is finished, so the opacity has to be waited for
    // separately.
    ASSERT_TRUE(test::waitUntil([&] { return effect->opacity() == 1.0; }));
    AiChatIconButton *insert = bubble->actions()->buttonLabelled(QStringLiteral("Insert"));
    ASSERT_NE(insert, nullptr);
    QTest::mouseClick(insert, Qt::LeftButton);
    EXPECT_EQ(inserted, 1);

    QTest::mouseMove(handle, QPoint(200, 280));
    ASSERT_TRUE(test::waitUntil([&] { return !bubble->reveal()->hovering(); }));
    ASSERT_TRUE(test::waitUntil([&] { return effect->opacity() == 0.0; }));

    // This bubble is never shown or hovered, which proves that on mobile the row is usable without
    // a pointer.
    in.mobile = true;
    AssistantMessageBubble mobile(reply(QStringLiteral("Done.")), in);
    EXPECT_TRUE(mobile.reveal()->revealedShown());
    EXPECT_FALSE(mobile.actions()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(AssistantReplyActions, ButtonsFollowTheGivenCallbacks) {
    struct Case {
        const char *name;
        std::function<void(AssistantBubbleInputs &, ChatMessage &)> setup;
        bool apply;
        QStringList labels;
    };
    // Sets every callback used in the full row except onReplace, and leaves canReplace alone, so
    // each case decides for itself about Replace and Apply to Note.
    const auto all = [](AssistantBubbleInputs &in) {
        in.onInsert = [] {};
        in.onCopy = [] {};
        in.onNewNote = [] {};
        in.onAppend = [] {};
        in.onWord = [] {};
        in.onReminder = [] {};
        in.showReplyMoreMenu = [](QWidget *, const QString &, const QString &) {};
    };
    const QStringList full{"Insert", "Replace", "Copy", "New Note with Content", "Append to Note", "Word",
                           "Create Reminder", "More"};
    // Each case names its setup, whether the apply button is expected, and the exact labels in
    // order. A template reply loses Insert, Append to Note and Create Reminder although their
    // callbacks are set. An ordinary reply in template mode keeps the full row and gains the apply
    // button. Channel sc loses only More.
    const Case cases[] = {
        {"everything", [&](auto &in, auto &) { all(in); in.canReplace = true; in.onReplace = [] {}; }, false, full},
        {"no selection", [&](auto &in, auto &) { all(in); },
         false, {"Insert", "Copy", "New Note with Content", "Append to Note", "Word", "Create Reminder", "More"}},
        {"template reply",
         [&](auto &in, auto &m) { all(in); in.canReplace = true; in.onApplyTemplate = [] {}; m.actionType = QStringLiteral("template_apply"); },
         true, {"Copy", "New Note with Content", "Word", "More"}},
        {"template mode, ordinary reply",
         [&](auto &in, auto &) { all(in); in.canReplace = true; in.onReplace = [] {}; in.onApplyTemplate = [] {}; }, true, full},
        {"channel sc", [&](auto &in, auto &) { all(in); in.channel = DistributionChannel::sc; },
         false, {"Insert", "Copy", "New Note with Content", "Append to Note", "Word", "Create Reminder"}},
        {"only the panel's constant callbacks", [](auto &in, auto &) { in.onInsert = [] {}; in.onCopy = [] {}; },
         false, {"Insert", "Copy"}},
    };
    for (const Case &c : cases) {
        // Inputs and message are built afresh in each round, so callbacks set by one case cannot
        // leak into the next.
        AssistantBubbleInputs in = inputs();
        ChatMessage m = reply(QStringLiteral("Reply text"));
        c.setup(in, m);
        AssistantReplyActions row(m, in);
        EXPECT_EQ(row.applyButton() != nullptr, c.apply) << c.name;
        // The guard keeps the label check from dereferencing null in the cases without an apply
        // button.
        if (row.applyButton())
            EXPECT_EQ(row.applyButton()->trailingText(), QStringLiteral("Apply to Note")) << c.name;
        EXPECT_EQ(row.buttonLabels(), c.labels) << c.name;
    }
}

// The feature name depends on the message's action type, not on the mode: with onApplyTemplate set
// but an ordinary message it is chat, and with template_apply it is template.
TEST(AssistantReplyActions, ReportMenuGetsTheFeatureAndTheReply) {
    AssistantBubbleInputs in = inputs();
    QStringList calls;
    in.showReplyMoreMenu = [&](QWidget *, const QString &feature, const QString &content) {
        calls << feature + QLatin1Char(':') + content;
    };
    int applied = 0;
    in.onApplyTemplate = [&] { ++applied; };
    ChatMessage m = reply(QStringLiteral("Reply text"));
    {
        AssistantReplyActions row(m, in); // template mode: still the chat feature
        QTest::mouseClick(row.buttonLabelled(QStringLiteral("More")), Qt::LeftButton);
        QTest::mouseClick(row.applyButton(), Qt::LeftButton);
        EXPECT_EQ(applied, 1);
    }
    m.actionType = QStringLiteral("template_apply");
    {
        AssistantReplyActions row(m, in);
        QTest::mouseClick(row.buttonLabelled(QStringLiteral("More")), Qt::LeftButton);
    }
    // The list also fixes the order and the number of calls: one for each click on More, and none
    // for the click on the apply button.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("chat:Reply text"), QStringLiteral("template:Reply text")}));
}

#include "l10n/localization_scope.h"

namespace {

// Offers the interface language of a test and forgets it afterwards.
class InterfaceLanguage {
public:
    // The scope is built on the root object, so m_root must stay declared before m_scope: members
    // are created in that order and destroyed in reverse. The language is loaded before S is given
    // the root.
    explicit InterfaceLanguage(const QLocale &locale) : m_scope(&m_root) {
        m_scope.load(locale);
        S::init(&m_root);
    }
    // The destructor body runs before the members go away, so S is reset while the root still
    // exists. Tests that run afterwards do not inherit the language.
    ~InterfaceLanguage() { S::resetForTesting(); }

private:
    QObject m_root;
    LocalizationScope m_scope;
};

} // namespace

TEST(ChatViewLabels, FollowTheInterfaceLanguageWithFrenchShowingEnglish) {
    struct Case {
        QLocale::Language language;
        const char *rewrite, *insert, *heading;
    };
    // French expects the same texts as English in all three columns, so this row checks the
    // fallback and the others check real translations.
    const Case cases[] = {
        {QLocale::Chinese, "改写", "插入到笔记", "AI 关联推荐"},
        {QLocale::German, "Umschreiben", "Einfügen", "Ähnliche Notizen (KI)"},
        {QLocale::French, "Rewrite", "Insert", "AI Related Notes"},
        {QLocale::English, "Rewrite", "Insert", "AI Related Notes"},
    };
    for (const Case &c : cases) {
        // Lives for one round of the loop and is declared before the widgets, so the language is
        // in place when they read their labels and outlasts them.
        InterfaceLanguage language{QLocale(c.language)};
        EXPECT_EQ(UserMessageBubble::actionLabel(QStringLiteral("rewrite")), QString::fromUtf8(c.rewrite));
        AssistantBubbleInputs in = inputs();
        in.onInsert = [] {};
        ChatMessage m = reply(QStringLiteral("x"));
        // Only onInsert is set, so Insert is the first label. value(0) gives empty text if the
        // list is empty, which makes the check fail instead of reading out of range.
        EXPECT_EQ(AssistantReplyActions(m, in).buttonLabels().value(0), QString::fromUtf8(c.insert));
        m.messageType = ChatMessageType::relatedNotes;
        in.relatedNotes = QList<RelatedNoteView>{{QStringLiteral("n"), QStringLiteral("t"), 0.5}};
        AssistantMessageBubble bubble(m, in);
        EXPECT_EQ(bubble.heading()->text(), QString::fromUtf8(c.heading));
    }
}
