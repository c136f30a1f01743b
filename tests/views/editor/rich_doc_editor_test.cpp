// The rich editor view driven with real key, mouse and input-method events: typing and its
// draft, the Escape ladder, undo and redo, Enter in a code block, block and heading keys,
// font zoom, composition, and the caret guards around the header, footer and hidden markup.
#include "views/editor/rich_doc_editor.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/input/focus_node.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace zd {
namespace {

using namespace folivane;

DocumentNodePtr para(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}

DocumentNodePtr kind(const QString &id, const QString &k, const QString &text, QVariantMap meta = {}) {
    meta.insert(QStringLiteral("qxBlockType"), k);
    return para(id, text, meta);
}

class RichDocEditorTest : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> editor;
    std::vector<QString> drafts;
    std::vector<double> reportedSizes;

    void open(NodeList nodes, RichDocEditorParams params = {}) {
        params.markdown = QStringLiteral("x");
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        params.onFontSizeChanged = [this](double size) { reportedSizes.push_back(size); };
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 600);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        if (!nodes.empty()) {
            state().open().initEditorWithNodes(nodes);
        }
        QTest::qWait(30);
        focus();
    }

    RichDocEditorState &state() { return editor->state(); }
    QWidget *input() { return editor->inputWidget(); }
    MutableDocumentComposer &composer() { return *state().composer(); }

    void focus() {
        editor->activateWindow();
        input()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }

    void caret(const QString &id, int offset) {
        composer().setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(offset))));
    }

    QString text(const QString &id) {
        auto t = nodeAs<TextNode>(state().tryGetDocumentOrNull()->getNodeById(id));
        return t ? t->text().text() : QStringLiteral("<none>");
    }

    QString bodyText() {
        QStringList lines;
        for (const auto &n : state().tryGetDocumentOrNull()->nodes())
            if (auto t = nodeAs<TextNode>(n); t && n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId)
                lines << t->text().text();
        while (!lines.isEmpty() && KeyHandler::isEffectivelyEmptyText(lines.last()))
            lines.removeLast();
        return lines.join(QLatin1Char('|'));
    }

    // "id:offset" of a collapsed caret, "id:a-id:b" of a range, "none".
    QString where() {
        const auto s = composer().selection();
        if (!s)
            return QStringLiteral("none");
        auto pos = [](const DocumentPosition &p) {
            const auto &np = p.nodePosition();
            return p.nodeId() + QLatin1Char(':') +
                   (np.isText() ? QString::number(np.asText().offset()) : np.asEdge().isUpstream() ? QStringLiteral("up") : QStringLiteral("down"));
        };
        return s->isCollapsed() ? pos(s->extent()) : pos(s->base()) + QLatin1Char('-') + pos(s->extent());
    }

    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(input(), Qt::Key(k), m);
        QApplication::processEvents();
    }
};

TEST_F(RichDocEditorTest, TypedTextReachesTheDocumentAndTheDraft) {
    open({para("p", "Hello")});
    caret("p", 5);
    QTest::keyClicks(input(), QStringLiteral(" world"));
    EXPECT_EQ(text("p"), QStringLiteral("Hello world"));
    ASSERT_TRUE(zd::test::waitUntil([&] { return !drafts.empty() && drafts.back().contains(QStringLiteral("Hello world")); }));
    EXPECT_TRUE(state().input().lastUserInputAt().has_value());
}

// A second note opened in a window of its own while the first is open: it takes the focus,
// and when the user comes back to the first window, keys go to the first editor again.
TEST_F(RichDocEditorTest, TheFirstEditorTakesKeysAgainAfterASecondIsOpened) {
    open({para("p", "first")});
    caret("p", 5);
    QTest::keyClicks(input(), QStringLiteral("1"));
    ASSERT_EQ(text("p"), QStringLiteral("first1"));

    RichDocEditorParams params;
    params.markdown = QStringLiteral("x");
    auto second = std::make_unique<RichDocEditor>(std::move(params));
    second->resize(800, 600);
    second->show();
    second->state().open().initEditorWithNodes({para("q", "second")});
    QTest::qWait(30);
    const auto bringForward = [](QWidget *window, QWidget *input) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));
        input->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    };
    const auto secondText = [&] {
        auto t = nodeAs<TextNode>(second->state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("q")));
        return t ? t->text().text() : QStringLiteral("<none>");
    };
    bringForward(second.get(), second->inputWidget());
    second->state().composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(QStringLiteral("q"), TextNodePosition(6))));
    QTest::keyClicks(second->inputWidget(), QStringLiteral("2"));
    ASSERT_EQ(secondText(), QStringLiteral("second2"));

    bringForward(editor.get(), input());
    caret("p", 0);
    QTest::keyClicks(input(), QStringLiteral("go"));
    EXPECT_EQ(text("p"), QStringLiteral("gofirst1"));
    EXPECT_EQ(secondText(), QStringLiteral("second2"));
}

// The body's margins are chosen by width: a change of height alone (an on-screen keyboard)
// keeps the stylesheet as built, a change of width builds a new one.
TEST_F(RichDocEditorTest, OnlyAWidthChangeRebuildsTheBodysMargins) {
    open({para("a", "hello")});
    const auto built = [&] { return editor->editorView()->config().stylesheet.get(); };
    const auto *first = built();
    ASSERT_NE(first, nullptr);
    struct Step {
        QSize size;
        bool rebuilt;
    };
    const Step steps[] = {{{800, 300}, false}, {{800, 900}, false}, {{500, 900}, true}, {{500, 400}, false}, {{800, 400}, true}};
    for (const Step &step : steps) {
        const auto *before = built();
        editor->resize(step.size);
        QApplication::processEvents();
        EXPECT_EQ(built() != before, step.rebuilt) << step.size.width() << "x" << step.size.height();
    }
    EXPECT_EQ(WidthLayoutInfo::of(INFINITY), (WidthLayoutInfo{INFINITY, false})) << "an unbounded width is no bound";
    EXPECT_TRUE(WidthLayoutInfo::of(320).hasBoundedWidth);
}

TEST_F(RichDocEditorTest, UndoAndRedoKeysRestoreSnapshots) {
    open({para("p", "abc")});
    QTest::qWait(50);
    caret("p", 3);
    key(Qt::Key_Return);
    QTest::keyClicks(input(), QStringLiteral("def"));
    QTest::qWait(50);
    ASSERT_EQ(bodyText(), QStringLiteral("abc|def"));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(bodyText(), QStringLiteral("abc"));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(bodyText(), QStringLiteral("abc|def"));
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(bodyText(), QStringLiteral("abc|def"));
    // The key reached no text input: no "z" or "y" was typed.
    EXPECT_FALSE(bodyText().contains(QLatin1Char('z')));
}

TEST_F(RichDocEditorTest, UndoGoesToPageInkWhenThePaneTakesIt) {
    int inkUndos = 0;
    RichDocEditorParams params;
    params.onUndoInkOrDecoration = [&] { return ++inkUndos > 0; };
    open({para("p", "abc")}, params);
    QTest::qWait(50);
    caret("p", 3);
    key(Qt::Key_Return);
    QTest::keyClicks(input(), QStringLiteral("def"));
    QTest::qWait(50);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(inkUndos, 1);
    EXPECT_EQ(bodyText(), QStringLiteral("abc|def"));
}

TEST_F(RichDocEditorTest, WithoutTheProductClipboardTheLibrarysCopyAndPasteServe) {
    open({para("p", "copy me")});
    composer().setSelectionWithReason(DocumentSelection(DocumentPosition("p", TextNodePosition(0)),
                                                        DocumentPosition("p", TextNodePosition(4))));
    key(Qt::Key_C, Qt::ControlModifier);
    caret("p", 7);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(zd::test::waitUntil([&] { return text("p") == QStringLiteral("copy mecopy"); }))
        << text("p").toStdString();
}

TEST_F(RichDocEditorTest, EscapeSelectsTheBlockThenClears) {
    open({para("a", "one"), para("b", "two")});
    caret("b", 1);
    key(Qt::Key_Escape);
    EXPECT_EQ(where(), QStringLiteral("b:0-b:3"));
    key(Qt::Key_Escape);
    EXPECT_EQ(where(), QStringLiteral("none"));
}

TEST_F(RichDocEditorTest, EscapeInAnEmptyParagraphIsNotUsed) {
    open({para("a", "one"), para("e", "")});
    caret("e", 0);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(state().keys().onKeyEvent(esc));
    EXPECT_EQ(where(), QStringLiteral("e:0"));
}

TEST_F(RichDocEditorTest, DoubleEscapeInACaptionLeavesItThenSelectsImageAndCaption) {
    QVariantMap forImage{{QStringLiteral("_captionFor"), QStringLiteral("img")}};
    open({kind("img", QStringLiteral("asset"), QString(QChar(0x200B))),
          kind("cap", QStringLiteral("image_caption"), QStringLiteral("cap"), forImage), para("after", "next")});
    const int count = state().tryGetDocumentOrNull()->nodeCount();
    caret("cap", 2);
    key(Qt::Key_Escape);
    EXPECT_EQ(where(), QStringLiteral("after:0"));
    EXPECT_EQ(state().tryGetDocumentOrNull()->nodeCount(), count);
    key(Qt::Key_Escape);
    EXPECT_EQ(where(), QStringLiteral("img:0-cap:3"));
}

TEST_F(RichDocEditorTest, EscapeAfterACaptionWithoutAPlainParagraphInsertsOneAndTakesItBack) {
    QVariantMap forImage{{QStringLiteral("_captionFor"), QStringLiteral("img")}};
    open({kind("img", QStringLiteral("asset"), QString(QChar(0x200B))),
          kind("cap", QStringLiteral("image_caption"), QStringLiteral("cap"), forImage),
          kind("rule", QStringLiteral("hr"), QString(QChar(0x200B))), para("p", "end")});
    const auto *doc = state().tryGetDocumentOrNull();
    const int count = doc->nodeCount();
    caret("cap", 1);
    key(Qt::Key_Escape);
    ASSERT_EQ(state().tryGetDocumentOrNull()->nodeCount(), count + 1);
    const auto landing = state().tryGetDocumentOrNull()->getNodeAt(2);
    EXPECT_EQ(where(), landing->id() + QStringLiteral(":0"));
    EXPECT_TRUE(KeyHandler::isZwspPlaceholderNode(landing));
    ASSERT_TRUE(state().keys().captionEscapeMemo().has_value());
    EXPECT_TRUE(state().keys().captionEscapeMemo()->insertedPlaceholder);
    key(Qt::Key_Escape);
    EXPECT_EQ(state().tryGetDocumentOrNull()->nodeCount(), count);
    EXPECT_EQ(where(), QStringLiteral("img:0-cap:3"));
}

TEST_F(RichDocEditorTest, EscapeClosesTheToolbarBeforeThePainterBeforeTheSelection) {
    open({para("p", "text")});
    int toolbar = 1, painter = 1;
    state().keys().keyHooks.removeSelectionToolbar = [&] { return toolbar-- > 0; };
    state().keys().keyHooks.disarmFormatPainter = [&] { return painter-- > 0; };
    caret("p", 2);
    key(Qt::Key_Escape);
    EXPECT_EQ(toolbar, 0);
    EXPECT_EQ(painter, 1);
    EXPECT_EQ(where(), QStringLiteral("p:2"));
    key(Qt::Key_Escape);
    EXPECT_EQ(painter, 0);
    EXPECT_EQ(where(), QStringLiteral("p:2"));
    key(Qt::Key_Escape);
    EXPECT_EQ(where(), QStringLiteral("p:0-p:4"));
    int pen = 0;
    state().keys().keyHooks.togglePenMode = [&] { ++pen; };
    key(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pen, 1);
}

TEST_F(RichDocEditorTest, TypingBetweenTwoEscapesDropsTheCaptionMemo) {
    QVariantMap forImage{{QStringLiteral("_captionFor"), QStringLiteral("img")}};
    open({kind("img", QStringLiteral("asset"), QString(QChar(0x200B))),
          kind("cap", QStringLiteral("image_caption"), QStringLiteral("cap"), forImage), para("after", "next")});
    caret("cap", 1);
    key(Qt::Key_Escape);
    QTest::keyClicks(input(), QStringLiteral("x"));
    caret("after", 0);
    key(Qt::Key_Escape);
    // The later rung takes it: the landing paragraph alone is selected.
    EXPECT_EQ(where(), QStringLiteral("after:0-after:5"));
}

TEST_F(RichDocEditorTest, EnterInACodeBlockBreaksTheLineInsideIt) {
    open({kind("code", QStringLiteral("code_block"), QStringLiteral("abc")), para("p", "after")});
    const int count = state().tryGetDocumentOrNull()->nodeCount();
    caret("code", 2);
    key(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(text("code"), QStringLiteral("ab\nc"));
    EXPECT_EQ(state().tryGetDocumentOrNull()->nodeCount(), count);
    EXPECT_EQ(where(), QStringLiteral("code:3"));
    // A held Enter repeats: nothing more happens in the block.
    QTest::sendKeyEvent(QTest::Press, input(), Qt::Key_Return, QString(), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Press, input(), Qt::Key_Return, QString(), Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(input(), &repeat);
    QTest::sendKeyEvent(QTest::Release, input(), Qt::Key_Return, QString(), Qt::NoModifier);
    QTest::qWait(20);
    EXPECT_EQ(state().tryGetDocumentOrNull()->nodeCount(), count);
}

TEST_F(RichDocEditorTest, EnterInADiagramChangesNothing) {
    open({kind("dia", QStringLiteral("diagram"), QStringLiteral("graph")), para("p", "after")});
    const QString before = bodyText();
    caret("dia", 2);
    key(Qt::Key_Return);
    EXPECT_EQ(bodyText(), before);
}

TEST_F(RichDocEditorTest, BlockAndHeadingKeysReachTheirCommands) {
    open({para("p", "text")});
    std::vector<QString> calls;
    auto &h = state().keys().keyHooks;
    h.safeHeading = [&](int level) { calls.push_back(QStringLiteral("h%1").arg(level)); };
    h.toggleBlockquoteNode = [&] { calls.push_back(QStringLiteral("quote")); };
    h.toggleUnorderedListNode = [&] { calls.push_back(QStringLiteral("bullets")); };
    h.toggleOrderedListNode = [&] { calls.push_back(QStringLiteral("numbers")); };
    h.toggleTaskNode = [&] { calls.push_back(QStringLiteral("task")); };
    h.toggleCodeBlockNode = [&] { calls.push_back(QStringLiteral("code")); };
    h.toggleInlineAttribution = [&](const QString &a) { calls.push_back(a); };
    h.setBlockAlign = [&](const QString &a) { calls.push_back(a); };
    caret("p", 1);
    const auto cmd = Qt::ControlModifier;
    const auto cmdAlt = Qt::ControlModifier | Qt::AltModifier;
    const auto cmdShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char *expected; // empty: not used
    };
    const Case cases[] = {
        {Qt::Key_1, cmdAlt, "h1"},         {Qt::Key_6, cmdAlt, "h6"},     {Qt::Key_0, cmdAlt, "h0"},
        {Qt::Key_7, cmdAlt, ""},           {Qt::Key_Q, cmd, "quote"},      {Qt::Key_8, cmdShift, "bullets"},
        {Qt::Key_7, cmdShift, "numbers"},  {Qt::Key_T, cmd, "task"},       {Qt::Key_QuoteLeft, cmd, "inline_code"},
        {Qt::Key_QuoteLeft, cmdShift, "code"}, {Qt::Key_L, cmdShift, "left"}, {Qt::Key_E, cmdShift, "center"},
        {Qt::Key_R, cmdShift, "right"},    {Qt::Key_1, Qt::AltModifier, ""}, {Qt::Key_1, Qt::MetaModifier | Qt::AltModifier, ""},
    };
    for (const auto &c : cases) {
        calls.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        const bool used = state().keys().onKeyEvent(press);
        const QString expected = QString::fromLatin1(c.expected);
        EXPECT_EQ(used, !expected.isEmpty()) << c.key << " " << int(c.mods);
        EXPECT_EQ(calls.empty() ? QString() : calls.front(), expected) << c.key;
    }
    // Through the real event path the heading key is taken before the chain: nothing typed.
    calls.clear();
    key(Qt::Key_2, cmdAlt);
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("h2")});
    EXPECT_EQ(text("p"), QStringLiteral("text"));
}

TEST_F(RichDocEditorTest, FontZoomKeysChangeTheLaidOutSizeAndReportIt) {
    RichDocEditorParams params;
    params.fontSize = 18;
    open({para("p", "Zoomed text")}, params);
    caret("p", 0);
    auto lineHeight = [&] {
        editor->editorView()->ensureLaidOut();
        const auto r = editor->editorView()->documentLayout().getRectForPosition(DocumentPosition("p", TextNodePosition(0)));
        return r ? r->height() : 0.0;
    };
    const double before = lineHeight();
    key(Qt::Key_Equal, Qt::ControlModifier);
    key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(state().keys().runtimeFontSize(), 20);
    EXPECT_EQ(reportedSizes, (std::vector<double>{19, 20}));
    EXPECT_GT(lineHeight(), before);
    key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(state().keys().runtimeFontSize(), 19);
    key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(state().keys().runtimeFontSize(), 18);
    EXPECT_NEAR(lineHeight(), before, 0.5);
    // At the bounds the key is used and nothing is reported.
    state().keys().setRuntimeFontSize(128);
    reportedSizes.clear();
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_TRUE(state().keys().onKeyEvent(up));
    EXPECT_TRUE(reportedSizes.empty());
    EXPECT_EQ(text("p"), QStringLiteral("Zoomed text"));
}

TEST_F(RichDocEditorTest, AFontSizeSettingIsClampedAndAZoomOutlivesAnUnchangedSetting) {
    RichDocEditorParams params;
    params.fontSize = 1;
    open({para("p", "x")}, params);
    EXPECT_EQ(state().keys().runtimeFontSize(), 2);
    RichDocEditorParams next = editor->params();
    next.fontSize = 200;
    editor->setParams(next);
    EXPECT_EQ(state().keys().runtimeFontSize(), 128);
    key(Qt::Key_Minus, Qt::ControlModifier);
    editor->setParams(editor->params());
    EXPECT_EQ(state().keys().runtimeFontSize(), 127);
}

TEST_F(RichDocEditorTest, CompositionCommitsThroughTheInterceptor) {
    open({para("p", "ab")});
    caret("p", 2);
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(input(), &preedit);
    EXPECT_TRUE(composer().composingRegion().value().has_value());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(input(), &commit);
    EXPECT_EQ(text("p"), QStringLiteral("ab你"));
    EXPECT_FALSE(composer().composingRegion().value().has_value());
    EXPECT_FALSE(editor->imeInterceptor().applyingTextBatch);
}

TEST_F(RichDocEditorTest, SmartPunctuationFollowsTheSetting) {
    struct Case {
        bool smart;
        QString typed;
        QString expected;
    };
    const Case cases[] = {
        {false, QString(QChar(0x2014)), QStringLiteral("--")},
        {false, QString(QChar(0x2026)), QStringLiteral("...")},
        {false, QString(QChar(0x2019)), QStringLiteral("'")},
        {true, QString(QChar(0x2014)), QString(QChar(0x2014))},
    };
    for (const auto &c : cases) {
        RichDocEditorParams params;
        params.smartPunctuation = c.smart;
        open({para("p", "a")}, params);
        caret("p", 1);
        QInputMethodEvent commit;
        commit.setCommitString(c.typed);
        QApplication::sendEvent(input(), &commit);
        EXPECT_EQ(text("p"), QStringLiteral("a") + c.expected);
        EXPECT_EQ(where(), QStringLiteral("p:%1").arg(1 + c.expected.size()));
        editor.reset();
    }
}

TEST_F(RichDocEditorTest, TheCaretNeverRestsInTheHeaderOrFooter) {
    RichDocEditorParams params;
    params.headerNode = para(kVirtualHeaderId, "Title");
    params.footerNode = para(kVirtualFooterId, "Footer");
    open({}, params);
    state().open().initEditorWithNodes({para("a", "first"), para("b", "last")});
    QTest::qWait(20);
    caret(kVirtualHeaderId, 2);
    EXPECT_EQ(where(), QStringLiteral("a:0"));
    caret(kVirtualFooterId, 1);
    const auto last = state().caretGuards().getLastBodyPosition();
    ASSERT_TRUE(last.has_value());
    EXPECT_NE(last->nodeId(), kVirtualFooterId);
    EXPECT_EQ(composer().selection(), std::optional<DocumentSelection>(DocumentSelection::collapsed(*last)));
    // A click on the header lands in the body.
    editor->editorView()->ensureLaidOut();
    const auto rect = editor->editorView()->documentLayout().getRectForPosition(
        DocumentPosition(kVirtualHeaderId, TextNodePosition(1)));
    ASSERT_TRUE(rect.has_value());
    const QPoint p = editor->editorView()->documentToViewport(rect->center()).toPoint();
    QTest::mouseClick(input(), Qt::LeftButton, Qt::NoModifier, p);
    QApplication::processEvents();
    EXPECT_EQ(where(), QStringLiteral("a:0"));
    // Select-all covers the body only.
    key(Qt::Key_A, Qt::ControlModifier);
    const auto s = composer().selection();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->base().nodeId(), QStringLiteral("a"));
    EXPECT_NE(s->extent().nodeId(), kVirtualFooterId);
    EXPECT_NE(s->extent().nodeId(), kVirtualHeaderId);
}

TEST_F(RichDocEditorTest, ArrowKeysStepOverHiddenMarkup) {
    open({});
    const auto hidden = named(QStringLiteral("md_prefix"));
    state().caretGuards().caretHooks.hiddenAttributions = [hidden] { return std::vector<AttributionPtr>{hidden}; };
    AttributedText heading(QStringLiteral("## Title"));
    heading.addAttribution(hidden, {0, 2});
    state().open().initEditorWithNodes({std::make_shared<ParagraphNode>(QStringLiteral("h"), heading), para("p", "body")});
    QTest::qWait(20);
    focus();
    caret("h", 0);
    EXPECT_EQ(where(), QStringLiteral("h:0"));
    key(Qt::Key_Right);
    EXPECT_EQ(where(), QStringLiteral("h:3"));
    key(Qt::Key_Right);
    EXPECT_EQ(where(), QStringLiteral("h:4"));
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(where(), QStringLiteral("h:0"));
    // A caret dropped inside the prefix with no earlier caret there goes to the nearer edge.
    caret("p", 1);
    caret("h", 1);
    EXPECT_EQ(where(), QStringLiteral("h:0"));
    caret("p", 1);
    caret("h", 2);
    EXPECT_EQ(where(), QStringLiteral("h:3"));
    // An expanded selection over hidden characters stays.
    composer().setSelectionWithReason(DocumentSelection(DocumentPosition("h", TextNodePosition(1)),
                                                        DocumentPosition("h", TextNodePosition(5))));
    EXPECT_EQ(where(), QStringLiteral("h:1-h:5"));
}

TEST_F(RichDocEditorTest, ACaretAtTheEdgeOfAWikiLinkSelectsTheLink) {
    open({});
    AttributedText t(QStringLiteral("see Page now"));
    t.addAttribution(folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("Page")), {4, 7});
    state().open().initEditorWithNodes({std::make_shared<ParagraphNode>(QStringLiteral("p"), t)});
    QTest::qWait(20);
    caret("p", 6);
    EXPECT_EQ(where(), QStringLiteral("p:4-p:8"));
    caret("p", 4);
    EXPECT_EQ(where(), QStringLiteral("p:4"));
}

TEST_F(RichDocEditorTest, ASuppressedCaretIgnoresUndoAndComesBackInText) {
    open({kind("code", QStringLiteral("code_block"), QStringLiteral("abc")),
          kind("canvas", QStringLiteral("canvas"), QString(QChar(0x200B))), para("p", "text")});
    caret("p", 2);
    QTest::keyClicks(input(), QStringLiteral("X"));
    state().ime().setSuppressEditorCaret(true);
    EXPECT_EQ(where(), QStringLiteral("none"));
    QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(state().keys().onKeyEvent(undo));
    EXPECT_EQ(text("p"), QStringLiteral("teXxt"));
    caret("canvas", 0);
    EXPECT_EQ(where(), QStringLiteral("none"));
    EXPECT_TRUE(state().ime().caretSuppressed());
    caret("code", 1);
    EXPECT_FALSE(state().ime().caretSuppressed());
    EXPECT_EQ(where(), QStringLiteral("code:1"));
}

TEST_F(RichDocEditorTest, AnOutsideMarkdownChangeReloadsOnlyWithoutFocus) {
    open({}, {});
    QTest::qWait(50);
    RichDocEditorParams next = editor->params();
    next.markdown = QStringLiteral("changed while typing");
    editor->setParams(next);
    QTest::qWait(50);
    EXPECT_FALSE(bodyText().contains(QStringLiteral("changed while typing")));
    // Focus elsewhere and no recent key: the document is rebuilt from it.
    QLineEdit other;
    other.show();
    other.setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(state().caretGuards().isFocusWithinThisEditor());
    next.markdown = QStringLiteral("from outside");
    editor->setParams(next);
    ASSERT_TRUE(zd::test::waitUntil([&] { return !editor->reloading(); }));
    EXPECT_EQ(bodyText(), QStringLiteral("from outside"));
    ASSERT_FALSE(state().history().undoStack().empty());
    EXPECT_TRUE(state().history().undoStack().back().draftJson.contains(QStringLiteral("from outside")));
}

TEST_F(RichDocEditorTest, RecoveriesRebuildTheViewAtMostOncePerHalfSecond) {
    open({para("p", "text")});
    auto *first = editor->editorView();
    const int ticks = ImeServices::imeCorruptionDetectedTick();
    state().ime().recoverImeAfterCorruption(QStringLiteral("guard: test"));
    state().ime().recoverImeAfterCorruption(QStringLiteral("guard: test"));
    QTest::qWait(50);
    auto *second = editor->editorView();
    EXPECT_NE(second, first);
    EXPECT_EQ(ImeServices::imeCorruptionDetectedTick(), ticks + 2);
    QTest::qWait(30);
    EXPECT_EQ(editor->editorView(), second);
    QTest::qWait(500);
    state().ime().recoverImeAfterCorruption(QStringLiteral("guard: test"));
    QTest::qWait(50);
    EXPECT_NE(editor->editorView(), second);
    // The rebuilt view still types into the document.
    focus();
    caret("p", 4);
    QTest::keyClicks(input(), QStringLiteral("!"));
    EXPECT_EQ(text("p"), QStringLiteral("text!"));
}

TEST_F(RichDocEditorTest, NestedOverlaysKeepTheCaretSuppressedUntilTheLastCloses) {
    open({para("p", "text")});
    state().ime().suspendImeForOverlay();
    state().ime().suspendImeForOverlay();
    state().ime().resumeImeAfterOverlay();
    EXPECT_TRUE(state().ime().caretSuppressed());
    state().ime().resumeImeAfterOverlay();
    EXPECT_FALSE(state().ime().caretSuppressed());
    ASSERT_TRUE(zd::test::waitUntil([&] { return editor->focusNode()->hasFocus(); }));
}

TEST_F(RichDocEditorTest, PointerTestsTellHeaderTextAndCheckbox) {
    RichDocEditorParams params;
    params.headerNode = para(kVirtualHeaderId, "Title");
    std::vector<double> wheel;
    params.onWheelZoom = [&](double d) { wheel.push_back(d); };
    open({}, params);
    state().open().initEditorWithNodes({para("a", "body text"), std::make_shared<TaskNode>(QStringLiteral("t"), AttributedText(QStringLiteral("task")), false)});
    QTest::qWait(20);
    auto &layout = editor->editorView()->documentLayout();
    editor->editorView()->ensureLaidOut();
    auto global = [&](QPointF doc) {
        return editor->editorView()->viewport()->mapToGlobal(editor->editorView()->documentToViewport(doc).toPoint());
    };
    const auto header = layout.componentRect(kVirtualHeaderId);
    const auto body = layout.getRectForPosition(DocumentPosition("a", TextNodePosition(2)));
    const auto task = layout.componentRect(QStringLiteral("t"));
    const auto taskText = layout.getRectForPosition(DocumentPosition("t", TextNodePosition(1)));
    ASSERT_TRUE(header.has_value());
    ASSERT_TRUE(body.has_value());
    ASSERT_TRUE(task.has_value());
    ASSERT_TRUE(taskText.has_value());
    EXPECT_TRUE(editor->isPositionOverHeaderNode(global(header->center())));
    EXPECT_FALSE(editor->isPositionInEditableContent(global(header->center())));
    EXPECT_FALSE(editor->isPositionOverHeaderNode(global(body->center())));
    EXPECT_TRUE(editor->isPositionInEditableContent(global(body->center())));
    EXPECT_FALSE(editor->isPositionOverEmbeddedBlock(global(body->center())));
    EXPECT_TRUE(editor->isPositionOverEmbeddedBlock(global(QPointF(task->left() + 1, task->center().y()))));
    EXPECT_FALSE(editor->isPositionOverEmbeddedBlock(global(taskText->center())));
    // Hovering the header shows the arrow, the text the I-beam.
    const QPoint headerPoint = editor->editorView()->documentToViewport(header->center()).toPoint();
    QTest::mouseMove(input(), headerPoint);
    QApplication::processEvents();
    EXPECT_EQ(input()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(input(), editor->editorView()->documentToViewport(body->center()).toPoint());
    QApplication::processEvents();
    EXPECT_EQ(input()->cursor().shape(), Qt::IBeamCursor);
    // A wheel turned with Control zooms the page instead of scrolling.
    QWheelEvent zoom(QPointF(10, 10), QPointF(input()->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, 120),
                     Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(input(), &zoom);
    EXPECT_EQ(wheel, std::vector<double>{120});
}

TEST_F(RichDocEditorTest, EnterBackspaceAndDeleteLeaveASnapshotOfTheStateAfterTheKey) {
    open({para("p", "abc")});
    QTest::qWait(50);
    caret("p", 3);
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        bool snapshot;
    };
    const Case cases[] = {{Qt::Key_Backspace, Qt::NoModifier, true},
                          {Qt::Key_Return, Qt::ShiftModifier, true},
                          {Qt::Key_Return, Qt::ControlModifier, false},
                          {Qt::Key_Delete, Qt::NoModifier, true}};
    for (const auto &c : cases) {
        QTest::keyClicks(input(), QStringLiteral("k"));
        QTest::qWait(20);
        const size_t before = state().history().undoStack().size();
        key(c.key, c.mods);
        QTest::qWait(20);
        EXPECT_EQ(state().history().undoStack().size() > before, c.snapshot) << c.key << " " << int(c.mods);
        if (c.snapshot) {
            EXPECT_EQ(state().history().undoStack().back().draftJson, state().history().captureDraftJsonForSnapshot()) << c.key;
        }
    }
}

// A draft payload of n paragraphs, as the editor writes them.
QString draftOf(int n) {
    RichDocEditorState writer;
    NodeList nodes;
    for (int i = 0; i < n; ++i)
        nodes.push_back(para(QStringLiteral("n%1").arg(i), QStringLiteral("line %1").arg(i)));
    writer.open().initEditorWithNodes(nodes);
    return writer.history().captureDraftJsonForSnapshot();
}

TEST_F(RichDocEditorTest, LargeDraftsOpenBehindAPlaceholderAndThenTakeTyping) {
    struct Case {
        int blocks;
        bool placeholder;
    };
    for (const Case c : {Case{200, false}, Case{201, true}}) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.draftJson = draftOf(c.blocks);
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        editor = std::make_unique<RichDocEditor>(params);
        editor->resize(800, 600);
        editor->show();
        EXPECT_EQ(editor->loading(), c.placeholder) << c.blocks;
        EXPECT_EQ(state().tryGetNodeById(QStringLiteral("n0")) == nullptr, c.placeholder) << c.blocks;
        ASSERT_TRUE(zd::test::waitUntil([&] { return !editor->loading(); }));
        ASSERT_TRUE(state().tryGetNodeById(QStringLiteral("n0"))) << c.blocks;
        focus();
        caret(QStringLiteral("n0"), 0);
        QTest::keyClicks(input(), QStringLiteral(">"));
        EXPECT_EQ(text(QStringLiteral("n0")), QStringLiteral(">line 0")) << c.blocks;
        editor.reset();
    }
}

TEST_F(RichDocEditorTest, OnlyTheNewerOfTwoQuickOutsideChangesApplies) {
    open({}, {});
    QTest::qWait(50);
    QLineEdit other;
    other.show();
    other.setFocus();
    QApplication::processEvents();
    RichDocEditorParams next = editor->params();
    next.markdown = QStringLiteral("older");
    editor->setParams(next);
    next.markdown = QStringLiteral("newer");
    editor->setParams(next);
    EXPECT_TRUE(editor->reloading());
    ASSERT_TRUE(zd::test::waitUntil([&] { return !editor->reloading(); }));
    EXPECT_EQ(bodyText(), QStringLiteral("newer"));
    EXPECT_EQ(editor->loadGeneration(), 2);
}

TEST_F(RichDocEditorTest, EnterWhileComposingOrInsideAFormulaIsLeftAlone) {
    open({para("p", QStringLiteral("a") + QChar(0x2066) + QStringLiteral("x^2") + QChar(0x2066) + QStringLiteral("b"))});
    QTest::qWait(50);
    const size_t snapshots = state().history().undoStack().size();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    for (int offset : {1, 3, 6}) {
        caret("p", offset);
        EXPECT_FALSE(state().keys().onKeyEvent(enter)) << offset;
    }
    caret("p", 7);
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(input(), &preedit);
    EXPECT_FALSE(state().keys().onKeyEvent(enter));
    QTest::qWait(30);
    EXPECT_EQ(state().history().undoStack().size(), snapshots);
}

TEST_F(RichDocEditorTest, SuppressingTheCaretTwiceActsOnceAndDropsTheFocusAfterAFrame) {
    open({para("p", "text")});
    caret("p", 1);
    ASSERT_TRUE(editor->focusNode()->hasPrimaryFocus());
    state().ime().setSuppressEditorCaret(true);
    EXPECT_EQ(where(), QStringLiteral("none"));
    caret("p", 2);
    state().ime().setSuppressEditorCaret(true);
    EXPECT_EQ(where(), QStringLiteral("none"));
    ASSERT_TRUE(zd::test::waitUntil([&] { return !editor->focusNode()->hasFocus(); }));
}

TEST_F(RichDocEditorTest, ADisposedEditorNoLongerSeesTheApplicationsKeys) {
    open({para("p", "text")});
    EXPECT_TRUE(editor->keyboardHandlerRegistered());
    editor.reset();
    QLineEdit other;
    other.show();
    QApplication::setActiveWindow(&other);
    other.setFocus();
    QTest::keyClicks(&other, QStringLiteral("ok"));
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_EQ(other.text(), QStringLiteral("ok"));
}

TEST_F(RichDocEditorTest, InlineRunsTakeTheTextColourAndMissingWikiTargetsShowDimmed) {
    RichDocEditorParams params;
    params.fontColor = QStringLiteral("#204080");
    params.noteTitles = {QStringLiteral("Existing Note")};
    open({para("p", "x")}, params);
    const auto styler = editor->editorView()->config().stylesheet->inlineTextStyler();
    const QColor ink = QColor::fromString(QStringLiteral("#204080"));
    auto colourOf = [&](AttributionSet set) { return styler(set, TextStyle()).color.value_or(QColor()); };
    EXPECT_EQ(colourOf({}), ink);
    const auto existing = folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("existing note#Part"));
    const auto missing = folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("Nowhere"));
    EXPECT_EQ(colourOf({existing}).alpha(), 255);
    EXPECT_LT(colourOf({missing}).alpha(), 200);
    const TextStyle syntax = styler({WikiSyntaxAttribution::shared()}, TextStyle());
    EXPECT_EQ(syntax.color->alpha(), 0);
    EXPECT_LT(*syntax.fontSize, 0.01);
    const auto red = folivane::makeAttribution<TextColorAttribution>(QStringLiteral("#ff0000"));
    EXPECT_EQ(colourOf({missing, red}).alpha(), colourOf({red}).alpha());
}

// A heading typed or loaded carries "h<level>_body" over its text and "h<level>_prefix" over a
// hidden "#" prefix: the body shows at the level's size, line height and weight, the prefix not at
// all. Links show in the link colour, underlined.
TEST_F(RichDocEditorTest, HeadingRunsTakeTheirLevelsSizeAndLinksTheLinkColour) {
    RichDocEditorParams params;
    params.fontColor = QStringLiteral("#204080");
    open({para("p", "x")}, params);
    const auto styler = editor->editorView()->config().stylesheet->inlineTextStyler();
    const double body = state().keys().runtimeFontSize();
    const struct {
        int level;
        double ratio;
        double height;
        int weight;
    } levels[] = {{1, 2.0, 1.25, 800}, {2, 1.5, 1.3, 700}, {3, 1.25, 1.35, 700}, {4, 1.125, 1.6, 700}, {5, 1.1, 1.6, 700}, {6, 1.0, 1.6, 600}};
    for (const auto &l : levels) {
        SCOPED_TRACE(l.level);
        const auto mark = folivane::makeAttribution<NamedAttribution>(QStringLiteral("h%1_body").arg(l.level));
        const TextStyle heading = styler({mark}, TextStyle());
        EXPECT_DOUBLE_EQ(heading.fontSize.value_or(0), body * l.ratio);
        EXPECT_DOUBLE_EQ(heading.height.value_or(0), l.height);
        EXPECT_EQ(heading.fontWeight.value_or(0), l.weight);
        const TextStyle prefix = styler({folivane::makeAttribution<NamedAttribution>(QStringLiteral("h%1_prefix").arg(l.level))}, TextStyle());
        EXPECT_LT(prefix.fontSize.value_or(1), 0.01);
    }
    const QColor ink = QColor::fromString(QStringLiteral("#204080"));
    const TextStyle plain = styler({}, TextStyle());
    EXPECT_FALSE(plain.fontWeight.has_value());
    EXPECT_EQ(plain.color.value_or(QColor()), ink);
    for (const AttributionPtr &link : {AttributionPtr(folivane::makeAttribution<LinkAttribution>(QStringLiteral("https://example.org"))),
                                       AttributionPtr(folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("x")))}) {
        const TextStyle linked = styler({link}, TextStyle());
        EXPECT_NE(linked.color.value_or(ink).rgb(), ink.rgb());
        EXPECT_TRUE(linked.decoration.value_or(0) & decorationUnderline);
    }
}

TEST_F(RichDocEditorTest, ANewHeaderNodeReplacesTheVirtualHeader) {
    RichDocEditorParams params;
    params.headerNode = para(kVirtualHeaderId, "Old title");
    open({}, params);
    ASSERT_EQ(text(kVirtualHeaderId), QStringLiteral("Old title"));
    RichDocEditorParams next = editor->params();
    next.headerNode = para(kVirtualHeaderId, "New title");
    editor->setParams(next);
    EXPECT_EQ(text(kVirtualHeaderId), QStringLiteral("New title"));
    EXPECT_EQ(state().tryGetDocumentOrNull()->first()->id(), kVirtualHeaderId);
}

// Without a list from the paragraph styles, the guard hides what the display reader hides.
TEST_F(RichDocEditorTest, WikiLinkSyntaxReadFromMarkdownIsSteppedOver) {
    open({});
    state().open().buildFromMarkdown(QStringLiteral("see [[Page]] now"), true);
    QTest::qWait(30);
    focus();
    const auto first = state().caretGuards().firstBodyNode();
    ASSERT_TRUE(first);
    auto t = nodeAs<TextNode>(first);
    ASSERT_TRUE(t);
    QString shape;
    for (int i = 0; i < t->text().length(); ++i) {
        bool hidden = false;
        for (const auto &a : t->text().getAllAttributionsAt(i))
            hidden = hidden || isHiddenAttribution(a);
        shape += hidden ? QLatin1Char('h') : QLatin1Char('.');
    }
    ASSERT_EQ(shape, QStringLiteral("....hh....hh...."));
    const QString id = first->id();
    caret(id, 3);
    key(Qt::Key_Right);
    EXPECT_EQ(where(), id + QStringLiteral(":6"));
    // One more step lands inside the link, which is then selected whole.
    key(Qt::Key_Right);
    EXPECT_EQ(where(), id + QStringLiteral(":6-") + id + QStringLiteral(":10"));
    caret(id, 12);
    key(Qt::Key_Left);
    EXPECT_EQ(where(), id + QStringLiteral(":10"));
}

} // namespace
} // namespace zd
