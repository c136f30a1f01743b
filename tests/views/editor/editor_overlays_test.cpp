// The editor's toast, one-line prompt, overlay closing, coalesced cursor and small overlay
// views, on a real editor inside a real window, driven with real events.
#include "views/editor/editor_overlays.h"
#include "views/editor/rich_doc_editor.h"

#include "core/clipboard/editor_clipboard.h"
#include "theme/colors.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

// The window owns the editor as its child, so resetting the window destroys both. The tests loop
// over cases by resetting the window and opening again, which gives each case a fresh editor.
class EditorOverlaysTest : public ::testing::Test {
protected:
    std::unique_ptr<QWidget> window;
    // Not an owner: it dangles after window.reset() until the next open() sets it again.
    RichDocEditor *editor = nullptr;

    // A 1000 x 800 window with the editor 600 px tall starting at y = 100.
    void open(const QString &paperHex = QStringLiteral("#FDF6E3")) {
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.paperColorHex = paperHex;
        editor = new RichDocEditor(std::move(params), window.get());
        editor->setGeometry(0, 100, 1000, 600);
        window->show();
        // Key events and focus need an active window; the prompt test waits for its field to gain
        // focus.
        QApplication::setActiveWindow(window.get());
        // Replaces the markdown's content with one paragraph whose id is known, so that tests can
        // address positions in "p".
        editor->state().open().initEditorWithNodes({std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("hello")))});
        QTest::qWait(30);
    }
    void TearDown() override {
        window.reset();
    }
    // Null when no toast is up, since qobject_cast passes a null entry through.
    EditorToastLayer *toast() { return qobject_cast<EditorToastLayer *>(editor->state().overlays().toastEntry()); }
    InlineTextPrompt *prompt() { return window->findChild<InlineTextPrompt *>(); }
};

TEST_F(EditorOverlaysTest, ToastSitsOverTheEditorInThePaperColours) {
    struct Case {
        QString paper;
        bool darkInk;
    };
    for (const Case &c : {Case{QStringLiteral("#FDF6E3"), true}, Case{QStringLiteral("#202124"), false}, Case{QString(), true}}) {
        SCOPED_TRACE(c.paper.toStdString());
        open(c.paper);
        // Matters for the case with no paper colour, where the toast falls back to the editor's
        // palette; the light palette is why that case expects dark ink.
        window->setPalette(QPalette(QColor(0xF5, 0xF5, 0xF5)));
        editor->state().overlays().showEditorToast(QStringLiteral("Copied to clipboard"), kIconCopy);
        EditorToastLayer *layer = toast();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->parentWidget(), window.get());
        // The layer is a child of the window, so this is in window coordinates: the editor starts
        // at y = 100 and the layer 240 px below that.
        EXPECT_EQ(layer->geometry().topLeft(), QPoint(0, 340));
        EXPECT_EQ(layer->width(), 1000);
        // The toast is centred and sized to its content.
        const QRect card = layer->toast()->geometry();
        EXPECT_LT(card.width(), 1000);
        EXPECT_NEAR(card.center().x(), 500, 1);
        EXPECT_EQ(layer->message(), QStringLiteral("Copied to clipboard"));
        const QColor expected = c.paper.isEmpty() ? editor->palette().color(QPalette::Window) : colorOfHex(c.paper);
        EXPECT_EQ(layer->background(), expected);
        EXPECT_EQ(layer->ink(), getHighContrastInkColor(expected));
        // Checks the ink against the table as well, because the line above would also pass if
        // getHighContrastInkColor itself picked the wrong side.
        EXPECT_EQ(isLightColor(layer->ink()), !c.darkInk);
        window.reset();
    }
}

TEST_F(EditorOverlaysTest, ClicksOnTheToastReachTheEditor) {
    open();
    editor->state().overlays().showEditorToast(QStringLiteral("Copied to clipboard"), kIconCopy);
    ASSERT_NE(toast(), nullptr);
    // The card's geometry is relative to the layer, so its centre is mapped from the layer to the
    // window, where the click is sent.
    const QPoint onToast = toast()->mapTo(window.get(), toast()->toast()->geometry().center());
    QObject *receiver = nullptr;
    struct Spy : QObject {
        QObject **out;
        explicit Spy(QObject **o) : out(o) {}
        bool eventFilter(QObject *watched, QEvent *event) override {
            // Keeps the first widget that sees the press. The filter also sees the window object,
            // which is not a widget, and parents that get the press after a child ignored it;
            // neither may replace the real target.
            if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && !*out)
                *out = watched;
            return false;
        }
    } spy(&receiver);
    qApp->installEventFilter(&spy);
    // The click goes to the native window handle so that Qt itself looks up the widget under the
    // point. Sent straight to a widget, it would skip the lookup this test is about.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onToast);
    QApplication::processEvents();
    qApp->removeEventFilter(&spy);
    ASSERT_NE(receiver, nullptr);
    auto *widget = static_cast<QWidget *>(receiver);
    EXPECT_TRUE(editor->isAncestorOf(widget)) << widget->metaObject()->className();
    EXPECT_FALSE(toast()->isAncestorOf(widget));
}

TEST_F(EditorOverlaysTest, ToastLeavesAfterItsTimeAndASecondReplacesTheFirst) {
    open();
    QElapsedTimer clock;
    editor->state().overlays().showEditorToast(QStringLiteral("first"), kIconCopy);
    // A QPointer turns null when its object is deleted, so it follows this particular toast even
    // after another takes its place.
    QPointer<QObject> first = editor->state().overlays().toastEntry();
    ASSERT_FALSE(first.isNull());
    QTest::qWait(1000);
    ASSERT_FALSE(first.isNull());
    editor->state().overlays().showEditorToast(QStringLiteral("second"), kIconCut);
    // Started after the second toast is shown, so the clock can read slightly less than the
    // toast's real age. The lower bound of 1450 below leaves 50 ms for that.
    clock.start();
    // The first goes at once; the second runs its own 1500 ms.
    EXPECT_TRUE(first.isNull());
    QPointer<QObject> second = editor->state().overlays().toastEntry();
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(toast()->message(), QStringLiteral("second"));
    // By the end of this wait the first toast would be 2000 ms old. A timer left over from it
    // would have fired about 500 ms into the second toast's life and taken that one down.
    QTest::qWait(1000);
    EXPECT_FALSE(second.isNull()) << "the second toast went with the first one's timer";
    ASSERT_TRUE(test::waitUntil([&] { return second.isNull(); }));
    EXPECT_GE(clock.elapsed(), 1450);
    EXPECT_EQ(editor->state().overlays().toastEntry(), nullptr);
}

TEST_F(EditorOverlaysTest, ClearingFormattingWithNothingSelectedSaysSoOnTheEditorToast) {
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    open();
    // A collapsed selection at offset 2 is a caret inside "hello", so there is a position but
    // nothing selected.
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(QStringLiteral("p"), TextNodePosition(2))));
    editor->state().inlineFormatting().clearInlineFormatting();
    ASSERT_NE(toast(), nullptr);
    EXPECT_FALSE(toast()->message().isEmpty());
}

TEST_F(EditorOverlaysTest, AnEditorWithoutSizeShowsNoToastAndDropsTheShownOne) {
    open();
    editor->state().overlays().showEditorToast(QStringLiteral("first"), kIconCopy);
    QPointer<QObject> first = editor->state().overlays().toastEntry();
    // The width stays at 1000; a height of zero is enough to count as having no size.
    editor->resize(1000, 0);
    editor->state().overlays().showEditorToast(QStringLiteral("second"), kIconCopy);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(editor->state().overlays().toastEntry(), nullptr);
}

TEST_F(EditorOverlaysTest, PromptSitsClampedAndCompletesAsTheUserEnds) {
    struct Case {
        QPointF at;
        QPoint panel;
        QString typed;
        int endKey; // 0: a click outside the panel
        std::optional<QString> result;
    };
    // The first point is above the upper limit, so y moves from 5 to 8 while x stays at 10. The
    // second would run off the far corner and is pulled back to 216 px from the right edge and 64
    // px from the bottom. The third fits and is left alone. The first result keeps its trailing
    // space, so the text is handed over untrimmed.
    const Case cases[] = {
        {{10, 5}, {10, 8}, QStringLiteral(" Intro "), Qt::Key_Return, QStringLiteral("Old Intro ")},
        {{950, 790}, {784, 736}, QStringLiteral("x"), Qt::Key_Escape, std::nullopt},
        {{300, 300}, {300, 300}, QStringLiteral("!"), 0, QStringLiteral("Old!")},
    };
    for (const Case &c : cases) {
        open();
        // The outer optional tells whether the callback has run, the inner one is what it
        // delivered. Escape sets the outer one and leaves the inner one empty, which a single
        // optional could not tell from no answer yet.
        std::optional<std::optional<QString>> result;
        editor->state().overlays().promptInlineText(c.at, QStringLiteral("Section title"), QStringLiteral("Old"),
                                         [&](std::optional<QString> text) { result = text; });
        InlineTextPrompt *p = prompt();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->panel()->pos(), c.panel);
        EXPECT_EQ(p->field()->placeholderText(), QStringLiteral("Section title"));
        ASSERT_TRUE(test::waitUntil([&] { return p->field()->hasFocus(); }));
        // Puts the caret behind "Old" and drops any selection, so the typed text is appended and
        // does not replace it.
        QTest::keyClick(p->field(), Qt::Key_End);
        QTest::keyClicks(p->field(), c.typed);
        if (c.endKey)
            QTest::keyClick(p->field(), Qt::Key(c.endKey));
        else
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(900, 100));
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.result);
        // The answer may arrive before the prompt widget is gone, so its removal is waited for
        // separately.
        ASSERT_TRUE(test::waitUntil([&] { return prompt() == nullptr; }));
        window.reset();
    }
    // At 200 px wide the window is too narrow to satisfy both sides, and the left limit of 8 wins.
    EXPECT_EQ(InlineTextPrompt::clampedPosition({500, 500}, QSize(200, 800)).x(), 8);
}

TEST_F(EditorOverlaysTest, ClosingAllOverlaysEmptiesTheFindFieldsAndKeepsTheToast) {
    open();
    editor->state().find().findFieldText = QStringLiteral("needle");
    editor->state().find().replaceFieldText = QStringLiteral("thread");
    editor->state().overlays().showEditorToast(QStringLiteral("kept"), kIconCopy);
    bool toolbarClosed = false;
    // Stands in for the real hook, so the test sees that closing the overlays also asks for the
    // toolbar to be hidden.
    editor->state().formattingHooks.hideSelectionToolbar = [&] { toolbarClosed = true; };
    editor->state().overlays().dismissAllFloatingOverlays();
    EXPECT_TRUE(toolbarClosed);
    EXPECT_TRUE(editor->state().find().findFieldText.isEmpty());
    EXPECT_TRUE(editor->state().find().replaceFieldText.isEmpty());
    EXPECT_NE(toast(), nullptr);
}

TEST_F(EditorOverlaysTest, CursorRequestsWithinOneFrameCoalesce) {
    open();
    RichDocEditorState &state = editor->state();
    QList<Qt::CursorShape> applied;
    // The original hook is kept and called from the wrapper. Without that call the requests would
    // be recorded but the viewport's cursor, checked further down, would never change.
    auto apply = state.overlays().overlayHooks.applyMouseCursor;
    state.overlays().overlayHooks.applyMouseCursor = [&](Qt::CursorShape shape) {
        applied << shape;
        apply(shape);
    };
    // The rest relies on this start: because the I-beam is in force, the second request below is
    // dropped and does not cancel the pending pointing hand.
    ASSERT_EQ(state.overlays().mouseCursor(), Qt::IBeamCursor);
    state.overlays().scheduleCursorUpdate(Qt::PointingHandCursor);
    state.overlays().scheduleCursorUpdate(Qt::IBeamCursor); // the cursor in force: ignored
    EXPECT_TRUE(applied.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !state.overlays().cursorUpdateScheduled(); }));
    QApplication::processEvents();
    EXPECT_EQ(applied, QList<Qt::CursorShape>{Qt::PointingHandCursor});
    EXPECT_EQ(editor->editorView()->viewport()->cursor().shape(), Qt::PointingHandCursor);
    // The same cursor again changes nothing.
    state.overlays().scheduleCursorUpdate(Qt::PointingHandCursor);
    // Asking for the cursor already in force does not even schedule an update, so there is nothing
    // to wait for.
    EXPECT_FALSE(state.overlays().cursorUpdateScheduled());
    // Many hover moves over the text in one frame make one change.
    applied.clear();
    const QPoint inText = editor->editorView()->viewport()->mapTo(window.get(), QPoint(80, 30));
    for (int i = 0; i < 20; ++i)
        QTest::mouseMove(window->windowHandle(), inText + QPoint(i, 0));
    // Having nothing scheduled is also true before the first move is handled, so the wait needs a
    // recorded change as well.
    ASSERT_TRUE(test::waitUntil([&] { return !state.overlays().cursorUpdateScheduled() && !applied.isEmpty(); }));
    // Leaves time for a surplus second change to turn up before the count is checked.
    QTest::qWait(30);
    EXPECT_EQ(applied.size(), 1);
    EXPECT_EQ(state.overlays().mouseCursor(), applied.value(0));
}

TEST_F(EditorOverlaysTest, LoadingOverlayTitleCountsUtf16CodeUnits) {
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(FloatingOverlays::loadingTitle(0), QStringLiteral("Loading document…"));
    EXPECT_EQ(FloatingOverlays::loadingTitle(1536), QStringLiteral("Loading document · 1.5 KB…"));
    // Each of these characters is one UTF-16 unit but three bytes in UTF-8. 1536 units / 1024 give
    // 1.5 KB, where counting UTF-8 bytes would give 4608 / 1024 = 4.5 KB.
    std::unique_ptr<QWidget> hud(buildLoadingHudOverlay(Qt::black, Qt::white, QString(1536, QChar(0x4E2D)).size()));
    auto *title = hud->findChild<QLabel *>(QStringLiteral("loadingHudTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Loading document · 1.5 KB…"));
    EXPECT_TRUE(hud->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Builds the draft with an editor state of its own and no widget, so the JSON comes from the same
// code that captures real drafts. Ids and texts are numbered to keep the blocks distinct.
QString largeDraftOf(int blocks) {
    RichDocEditorState writer;
    NodeList nodes;
    for (int i = 0; i < blocks; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("n%1").arg(i), AttributedText(QStringLiteral("line %1").arg(i))));
    writer.open().initEditorWithNodes(nodes);
    return writer.history().captureDraftJsonForSnapshot();
}

TEST_F(EditorOverlaysTest, LoadingOverlayCoversTheEditorWhileALargeDraftOpens) {
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large);
        // Set up by hand because open() passes no draft and puts its own paragraph into the
        // document.
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.draftJson = largeDraftOf(large ? 400 : 20);
        editor = new RichDocEditor(std::move(params), window.get());
        editor->setGeometry(0, 100, 1000, 600);
        window->show();
        QApplication::processEvents();
        // Fetched after a single round of events, while a large draft is still loading. The
        // QPointer later shows that the overlay was deleted and not merely hidden.
        QPointer<QWidget> hud = editor->loadingHud();
        ASSERT_EQ(!hud.isNull(), large);
        if (large) {
            // Equality with rect() means the overlay sits at (0, 0) in the editor's own
            // coordinates, not at the editor's y = 100 in the window.
            EXPECT_EQ(hud->geometry(), editor->rect());
            EXPECT_TRUE(hud->isVisible());
            // Clicks pass through to the editor below.
            EXPECT_TRUE(hud->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
        ASSERT_TRUE(test::waitUntil([&] { return !editor->loading(); }));
        QApplication::processEvents();
        EXPECT_TRUE(hud.isNull());
        EXPECT_EQ(editor->loadingHud(), nullptr);
        window.reset();
    }
}

TEST_F(EditorOverlaysTest, NoticeButtonAndRadioRowAnswerTaps) {
    QWidget host;
    host.resize(300, 100);
    int taps = 0;
    auto *button = new NoticeActionButton(QStringLiteral("OK"), Qt::darkBlue, [&] { ++taps; }, &host);
    button->setGeometry(10, 10, 60, 28);
    std::optional<QString> chosen;
    // The option's own value is "embed" while the current choice is "reference", so the row starts
    // unchecked, as asserted below.
    QWidget *row = buildRadioOption<QString>(QStringLiteral("embed"), QStringLiteral("reference"), QStringLiteral("Embed"),
                                             Qt::black, Qt::blue, [&](const QString &v) { chosen = v; });
    row->setParent(&host);
    row->setGeometry(10, 50, 200, 28);
    host.show();
    QTest::qWait(20);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(30, 14));
    EXPECT_EQ(taps, 1);
    auto *label = row->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(row->findChild<QRadioButton *>()->isChecked());
    // The click lands where the label is but is delivered to the row, so the row itself has to
    // answer and not just the radio button.
    QTest::mouseClick(row, Qt::LeftButton, {}, label->geometry().center());
    EXPECT_EQ(chosen, QStringLiteral("embed"));
}

} // namespace
} // namespace zd
