// Links, connection ownership, the platform closing the connection, editing selectors and
// scrolling keys, driven through the editor view with real events.
#include "editor_harness.h"

#include <gtest/gtest.h>

#include "folivane/editor/requests.h"
#include "folivane/input/qt_text_input.h"
#include "test_nodes.h"

#include <QClipboard>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>

using namespace folivane;
using folivane::testing::EditorHarness;

using folivane::testing::paragraph;
using folivane::testing::at;

namespace {

// The span's end is inclusive: 4-10 covers the seven letters of "example", so offsets 6 and 8 fall
// inside the link and 14 falls in "here". The address has no scheme on purpose of the later check,
// which expects the opened URL to have gained https.
DocumentNodePtr linkParagraph() {
    AttributedText text(QStringLiteral("see example here"));
    text.addAttribution(folivane::makeAttribution<LinkAttribution>(QStringLiteral("example.com")), SpanRange{4, 10});
    return std::make_shared<ParagraphNode>(QStringLiteral("p"), text);
}

// Swaps the process-wide launcher for one that records URLs, and puts the old one back on
// destruction so that later tests are unaffected. The installed lambda captures this, so the spy
// has to stay in place for as long as clicks can reach the launcher.
struct LauncherSpy {
    std::vector<QUrl> opened;
    // Default member initialisers run before the constructor body, so this saves the launcher
    // before it is replaced.
    std::function<void(const QUrl &)> previous = FolivaneLaunchLinkTapHandler::urlLauncher();
    LauncherSpy() {
        FolivaneLaunchLinkTapHandler::urlLauncher() = [this](const QUrl &url) { opened.push_back(url); };
    }
    ~LauncherSpy() { FolivaneLaunchLinkTapHandler::urlLauncher() = previous; }
};

} // namespace

TEST(LinkTapTest, LinkOpensOnlyInInteractionModeAndCursorFollowsTheMode) {
    LauncherSpy launcher;
    EditorHarness h({linkParagraph()}, {folivaneLaunchLinkTapHandlerFactory});
    h.focusEditor();
    const QPoint onLink = h.pointOf(at("p", 6));

    // Without interaction mode the click places the caret.
    QTest::mouseClick(h.target(), Qt::LeftButton, {}, onLink);
    h.clock.advance(400);
    EXPECT_EQ(h.dump(), "paragraph#p: see ex|ample here {[LinkAttribution]: example.com 4-10}");
    EXPECT_TRUE(launcher.opened.empty());

    // Hovering, then holding Command over the resting pointer turns the cursor into a hand.
    QTest::mouseMove(h.target(), onLink);
    EXPECT_EQ(h.gestures().mouseInteractor().mouseCursor(), Qt::IBeamCursor);
    // No mouse move follows the key press, so the hand cursor can only come from the mode change
    // being applied to the pointer's last position. On macOS Qt reports the Command key as
    // Key_Control.
    QTest::keyPress(h.target(), Qt::Key_Control);
    EXPECT_TRUE(h.composer->isInInteractionMode().value());
    EXPECT_EQ(h.gestures().mouseInteractor().mouseCursor(), Qt::PointingHandCursor);

    // A click on the link opens it and leaves the caret where it was.
    QTest::mouseClick(h.target(), Qt::LeftButton, Qt::ControlModifier, h.pointOf(at("p", 8)));
    h.clock.advance(400);
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0], QUrl("https://example.com"));
    EXPECT_EQ(h.dump(), "paragraph#p: see ex|ample here {[LinkAttribution]: example.com 4-10}");

    // A click beside the link still places the caret.
    QTest::mouseClick(h.target(), Qt::LeftButton, Qt::ControlModifier, h.pointOf(at("p", 14)));
    h.clock.advance(400);
    EXPECT_EQ(h.dump(), "paragraph#p: see example he|re {[LinkAttribution]: example.com 4-10}");

    // The count checked after the release is still 1, which also proves that the click beside the
    // link launched nothing.
    QTest::keyRelease(h.target(), Qt::Key_Control);
    EXPECT_FALSE(h.composer->isInInteractionMode().value());
    EXPECT_EQ(launcher.opened.size(), 1u);
}

// Both editors live in one process and compete for a single input connection. The first has to be
// attached before the second takes focus, otherwise there would be no takeover to observe.
TEST(ImeOwnershipTest, SecondEditorTakesTheConnectionFromTheFirst) {
    EditorHarness first({paragraph("a", "one")});
    EditorHarness second({paragraph("b", "two")});
    first.focusEditor();
    first.select(DocumentSelection::collapsed(at("a", 3)));
    EXPECT_TRUE(first.isAttachedToIme());
    EXPECT_TRUE(first.textInput().isImeConnected().value());

    second.focusEditor();
    second.select(DocumentSelection::collapsed(at("b", 0)));
    EXPECT_TRUE(second.isAttachedToIme());
    EXPECT_FALSE(first.isAttachedToIme());
    EXPECT_FALSE(first.textInput().isImeConnected().value());
    EXPECT_TRUE(second.textInput().isImeConnected().value());
    // Typing checks where text really goes, beyond what the flags report: the letter enters the
    // second document at offset 0 and the first one stays as it was.
    QTest::keyClicks(second.target(), "x");
    EXPECT_EQ(second.dump(), "paragraph#b: x|two");
    EXPECT_EQ(first.dump(), "paragraph#a: one");
}

TEST(ImeOwnershipTest, PlatformClosingTheConnectionClearsSelectionAndFocus) {
    EditorHarness h({paragraph("p", "text")});
    h.focusEditor();
    h.select(DocumentSelection::collapsed(at("p", 2)));
    // Stops here if no connection was opened, because the checks after the close would then prove
    // nothing about closing it.
    ASSERT_TRUE(h.isAttachedToIme());
    QtTextInputService::instance().closeFromPlatform();
    EXPECT_FALSE(h.composer->selection());
    EXPECT_FALSE(h.textInput().focusNode().hasFocus());
}

// Calls selectors directly on the input method interactor, each step starting from the text the
// previous one left. From "one| two", moving forward gives offset 4, and deleting backward then
// removes the space, leaving "one|two".
TEST(SelectorTest, AliasesAndEdgesBehaveAsTheirTargets) {
    EditorHarness h({paragraph("p", "one two")});
    h.focusEditor();
    auto &ime = h.textInput().imeInteractor();
    h.select(DocumentSelection::collapsed(at("p", 3)));
    ime.onPerformSelector("moveForward:");
    EXPECT_EQ(h.dump(), "paragraph#p: one |two");
    ime.onPerformSelector("deleteBackwardByDecomposingPreviousCharacter:");
    EXPECT_EQ(h.dump(), "paragraph#p: one|two");
    // An unknown selector name has to be ignored without touching text or caret.
    ime.onPerformSelector("noSuchSelector:");
    EXPECT_EQ(h.dump(), "paragraph#p: one|two");
    h.select(DocumentSelection::collapsed(at("p", 0)));
    // At offset 0 there is no word before the caret, so nothing is deleted. The forward deletion
    // that follows takes all of "onetwo", since the earlier step removed the space that separated
    // the words.
    ime.onPerformSelector("deleteWordBackward:");
    EXPECT_EQ(h.dump(), "paragraph#p: |onetwo");
    ime.onPerformSelector("deleteWordForward:");
    EXPECT_EQ(h.dump(), "paragraph#p: |");
    // Pins the size of the default handler table, so adding or removing a selector requires
    // changing this number too.
    EXPECT_EQ(defaultFolivaneImeSelectorHandlers().size(), 40u);
}

TEST(ScrollKeysTest, PageDownStopsAtTheEndAndPageUpAtTheStart) {
    std::vector<DocumentNodePtr> nodes;
    for (int i = 0; i < 200; ++i)
        nodes.push_back(paragraph(QStringLiteral("p%1").arg(i), QStringLiteral("line %1").arg(i)));
    EditorHarness h(std::move(nodes));
    h.focusEditor();
    QApplication::processEvents(); // the scroller attaches after the first frame
    h.select(DocumentSelection::collapsed(at("p0", 0)));
    auto &position = h.view->scrollPosition();
    // The document must be much taller than one page, or the first page down would already hit the
    // end and the page-size check would mean nothing.
    ASSERT_GT(position.maxScrollExtent(), 800);
    QTest::keyClick(h.target(), Qt::Key_PageDown);
    // Waits in real time so that the scrolling has come to rest before the offset is read.
    QTest::qWait(300);
    // Starting from the top, one page equals one viewport height, with a pixel of tolerance.
    EXPECT_NEAR(position.pixels(), position.viewportDimension(), 1);
    QTest::keyClick(h.target(), Qt::Key_End, Qt::ControlModifier);
    QTest::qWait(300);
    EXPECT_NEAR(position.pixels(), position.maxScrollExtent(), 1);
    // Already at the end, another page down must be clamped. It goes in as a selector this time,
    // so the limit is checked on that path as well as for keys.
    h.textInput().imeInteractor().onPerformSelector("scrollPageDown:");
    QTest::qWait(300);
    EXPECT_NEAR(position.pixels(), position.maxScrollExtent(), 1) << "never past the end";
    QTest::keyClick(h.target(), Qt::Key_Home, Qt::ControlModifier);
    QTest::qWait(300);
    EXPECT_NEAR(position.pixels(), position.minScrollExtent(), 1);
    EXPECT_EQ(h.composer->selection(), DocumentSelection::collapsed(at("p0", 0))) << "scrolling keeps the selection";
}

TEST(KeyRoutingTest, TabStaysInTheEditorAndCopyWithCaretLeavesClipboard) {
    EditorHarness h({paragraph("p", "ab")});
    // Gives Qt's focus traversal somewhere to go, so a Tab that escaped the editor would be
    // noticed. It is declared after the harness so that it is destroyed first; a parent view
    // deletes the children it still has, and this one lives on the stack.
    QLineEdit next(h.view.get());
    next.show();
    h.focusEditor();
    h.select(DocumentSelection::collapsed(at("p", 1)));
    QTest::keyClick(h.target(), Qt::Key_Tab);
    EXPECT_TRUE(h.textInput().focusNode().hasPrimaryFocus());
    EXPECT_EQ(h.dump(), "paragraph#p indent=1: a|b");

    // Seeds the clipboard with known text: copying with a mere caret has nothing to copy and must
    // leave "kept" there instead of clearing it.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::keyClick(h.target(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    h.select(DocumentSelection(at("p", 0), at("p", 2)));
    QTest::keyClick(h.target(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ab"));
    h.select(DocumentSelection::collapsed(at("p", 2)));
    QTest::keyClick(h.target(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(h.dump(), "paragraph#p indent=1: abab|");
}

// The second opener takes over the controller while the first still exists, as when a widget is
// rebuilt. The first one's detach runs later from the event loop, and it must not remove a
// delegate that is no longer its own.
TEST(SoftwareKeyboardTest, ReplacedOpenerStaysAttachedAfterTheOldOnesDelayedDetach) {
    SoftwareKeyboardController controller;
    // Only the address of this variable is used, as part of the input id; both openers share the
    // label and the address, so their ids cannot tell them apart.
    int owner = 0;
    auto first = std::make_unique<SoftwareKeyboardOpener>(&controller, FolivaneImeInputId("a", &owner), [] {
        return static_cast<DeltaTextInputClient *>(nullptr);
    }, [] { return TextInputConfiguration{}; });
    auto second = std::make_unique<SoftwareKeyboardOpener>(&controller, FolivaneImeInputId("a", &owner), [] {
        return static_cast<DeltaTextInputClient *>(nullptr);
    }, [] { return TextInputConfiguration{}; });
    first.reset();
    // Lets the delayed detach run; checking the delegate before this would pass even if the detach
    // removed the wrong opener.
    QApplication::processEvents();
    EXPECT_EQ(controller.delegate(), second.get());
    second.reset();
    QApplication::processEvents();
    EXPECT_EQ(controller.delegate(), nullptr);
    EXPECT_FALSE(controller.isConnectedToIme());
}

TEST(AutoScrollDragTest, DragBelowTheViewportScrollsAndKeepsExtendingTheSelection) {
    std::vector<DocumentNodePtr> nodes;
    for (int i = 0; i < 200; ++i)
        nodes.push_back(paragraph(QStringLiteral("p%1").arg(i), QStringLiteral("line %1").arg(i)));
    EditorHarness h(std::move(nodes));
    h.focusEditor();
    QApplication::processEvents(); // the scroller attaches after the first frame
    auto &position = h.view->scrollPosition();
    const QPoint start = h.pointOf(at("p1", 2));
    // Two pixels above the bottom edge, so the pointer rests close to the edge while still inside
    // the view.
    const QPoint nearBottom(start.x(), h.target()->height() - 2);
    QTest::mousePress(h.target(), Qt::LeftButton, {}, start);
    // Moves in quarters of the distance, so the drag is made of several events; the last step,
    // 4/4, lands exactly on nearBottom.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(h.target(), start + (nearBottom - start) * i / 4);
    // Remembers how far the selection reached before the wait. No mouse event is sent during it,
    // so a later extent further down can only come from the scrolling.
    const auto firstExtent = h.composer->selection()->extent();
    QTest::qWait(400); // the pointer rests near the edge while the document scrolls
    EXPECT_GT(position.pixels(), 0);
    const auto selection = *h.composer->selection();
    EXPECT_EQ(selection.base(), at("p1", 2));
    EXPECT_GT(h.document->getNodeIndexById(selection.extent().nodeId()),
              h.document->getNodeIndexById(firstExtent.nodeId()));
    QTest::mouseRelease(h.target(), Qt::LeftButton, {}, nearBottom);
    QTest::qWait(300); // bringing the extent into view may still finish
    // Two readings 300 ms apart must be exactly equal; a scroll timer that outlived the release
    // would move the second one.
    const double settled = position.pixels();
    QTest::qWait(300);
    EXPECT_EQ(position.pixels(), settled) << "auto-scrolling ends with the drag";
}

// Qt offers a key to the focused widget as a ShortcutOverride event before it fires a QShortcut. A
// widget that accepts the offer keeps the key, and one that declines leaves it to the shortcut.
TEST(ShortcutTest, EditorKeysComeBeforeApplicationShortcutsAndUnconsumedKeysReachThem) {
    EditorHarness h({paragraph("p", "bold me")});
    int boldShortcut = 0, linkShortcut = 0;
    QShortcut bold(QKeySequence(Qt::CTRL | Qt::Key_B), h.view.get());
    QObject::connect(&bold, &QShortcut::activated, [&] { ++boldShortcut; });
    QShortcut link(QKeySequence(Qt::CTRL | Qt::Key_K), h.view.get());
    QObject::connect(&link, &QShortcut::activated, [&] { ++linkShortcut; });
    h.focusEditor();
    h.select(DocumentSelection(at("p", 0), at("p", 4)));

    QTest::keyClick(h.target(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(boldShortcut, 0) << "the editor's own action took the key";
    // The selection 0 to 4 excludes its end while the attribution span includes it, hence "bold
    // 0-3".
    EXPECT_EQ(h.dump(), "paragraph#p: [bold] me {bold 0-3}");

    QTest::keyClick(h.target(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(linkShortcut, 1) << "a key the editor leaves alone reaches the application";
    EXPECT_EQ(h.dump(), "paragraph#p: [bold] me {bold 0-3}");
}

TEST(ImeOwnershipTest, RenamingTheInputKeepsOwnershipUnderTheNewName) {
    EditorHarness h({paragraph("p", "text")});
    h.focusEditor();
    h.select(DocumentSelection::collapsed(at("p", 1)));
    auto &ime = h.textInput().imeInteractor();
    ASSERT_TRUE(ime.isAttachedToIme());
    // Works on a copy of the configuration; the new name takes effect only through update().
    auto config = ime.config();
    config.inputName = QStringLiteral("renamed");
    ime.update(config);
    EXPECT_EQ(ime.imeId().label(), QStringLiteral("renamed"));
    // Ownership and the open connection are separate states: after the rename the interactor owns
    // the input under its new id while nothing is attached to the platform.
    EXPECT_TRUE(FolivaneIme::instance().isOwner(ime.imeId()));
    EXPECT_FALSE(FolivaneIme::instance().isAttachedToOS()) << "the old name's connection is closed";
    // Focus and a selection open a connection for the new name.
    h.focusEditor();
    h.select(DocumentSelection::collapsed(at("p", 2)));
    EXPECT_TRUE(ime.isAttachedToIme());
    QTest::keyClicks(h.target(), "!");
    EXPECT_EQ(h.dump(), "paragraph#p: te!|xt");
}

TEST(FocusPolicyTest, NothingIsRestoredWhenTheRememberedSelectionNoLongerFits) {
    EditorHarness h({paragraph("a", "hello"), paragraph("b", "world")});
    QLineEdit other;
    other.show();
    h.focusEditor();
    h.select(DocumentSelection::collapsed(at("a", 4)));
    // Moving focus to another window makes the editor drop its selection, and that dropped
    // selection is the one a later focus tries to restore.
    QApplication::setActiveWindow(&other);
    other.setFocus();
    ASSERT_FALSE(h.composer->selection());
    // The paragraph shrinks below the remembered offset while the editor is unfocused.
    h.editor->execute(std::make_shared<ReplaceNodeRequest>(QStringLiteral("a"), paragraph("a", "he")));
    ASSERT_FALSE(h.composer->selection());
    h.focusEditor();
    EXPECT_FALSE(h.composer->selection());

    // A selection that still fits comes back, as a range, with the reason "contentChange".
    h.select(DocumentSelection(at("b", 4), at("b", 1)));
    QApplication::setActiveWindow(&other);
    other.setFocus();
    std::optional<DocumentSelectionChange> change;
    // Connected only after focus has left, so the clearing of the selection is not recorded. Each
    // change overwrites the last, and the events are processed before the reason is read.
    QObject::connect(h.composer.get(), &MutableDocumentComposer::selectionChanges,
                     [&](const DocumentSelectionChange &c) { change = c; });
    h.focusEditor();
    EXPECT_EQ(h.composer->selection(), DocumentSelection(at("b", 4), at("b", 1)));
    QApplication::processEvents();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->reason, SelectionReason::contentChange);
}
