// The note header in the real editor pane, driven by key events: it comes first, Enter in the
// title splits it into the body, Up and Down cross the header fields and the body, a new title
// renames the note, the stored block JSON never holds the virtual ids, the academic style
// shows its three fields, the header's height snaps to ruled lines, and 1 MB header fields
// open.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_mini_header.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"
#include "views/header/header_text_field.h"
#include "views/header/editor_header.h"
#include "views/header/header_meta_row.h"
#include "views/header/note_header_state.h"
#include "ui/common/frosted_menu.h"

#include "core/tags/tag_service.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "vault_note_test.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QScrollBar>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;
using Field = NoteHeaderComponentState::Field;

// Each test opens a real EditorPane in a shown window for the fixture's note, drives it with key,
// mouse and wheel events, and reads the result back from the header widgets, the document nodes
// and the note entry. The host callbacks only record what the pane asked for in m_renames,
// m_changes and m_reminderRequests. open() has to run first, because the accessors below use
// m_pane without a null check. Focus, layout and scrolling settle through the event loop, so such
// changes are mostly polled with waitUntil.
class PaneHeaderTest : public test::VaultNoteTest {
protected:
    PaneHeaderTest() : VaultNoteTest(QStringLiteral("Hello world")) {}
    // The window owns the pane, so deleting it here ends the pane before the base teardown and
    // before the members its callbacks write to are gone. A test that never reached open() deletes
    // a null pointer, which does nothing.
    void TearDown() override {
        delete m_window;
        VaultNoteTest::TearDown();
    }

    // `meta` edits the note's metadata before the pane is built, so the first header already shows
    // it; `more` runs after the defaults are set and can override them. A failed ASSERT in here
    // only returns from this function, so a caller needs ASSERT_NO_FATAL_FAILURE to stop as well.
    void open(std::function<void(NoteMeta &)> meta = {}, std::function<void(EditorPaneInputs &)> more = {}) {
        if (meta)
            meta(m_note.entry->meta());
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        // With no margins the pane gets the full window width, so a window resized to 500 gives a
        // pane of exactly 500, which the top margin test waits for.
        layout->setContentsMargins(0, 0, 0, 0);
        EditorPaneInputs inputs;
        inputs.settings.editorFontSize = 16;
        inputs.onRenameNote = [this](const QString &previous, const QString &next) { m_renames << QStringList{previous, next}; };
        inputs.onChanged = [this] { ++m_changes; };
        inputs.onOpenReminder = [this](std::shared_ptr<NoteEntry> note) { m_reminderRequests << note->id(); };
        inputs.vault = zd::test::openedPaneVault();
        if (more)
            more(inputs);
        // The layout mode is read before `inputs` is moved into the pane, since its settings
        // cannot be relied on afterwards.
        const bool modern = inputs.settings.editorLayoutMode == QLatin1String("modern");
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(1000, 800);
        m_window->show();
        // Keyboard focus needs an active window; without one the hasFocus() and focusWidget()
        // waits in the tests would run out.
        QApplication::setActiveWindow(m_window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window, 5000));
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        // The classic layout has no virtual header, so waiting for one there would only time out.
        if (modern)
            ASSERT_TRUE(waitUntil([&] { return header() && header()->isVisible(); }, 10s));
    }
    RichDocEditor *editor() const { return m_pane->body()->editor(); }
    // The widget is searched for on every call, so a header that was replaced in the meantime is
    // still found. The result is null before the body exists and in the classic layout; field()
    // does not check for that.
    NoteHeaderComponentState *header() const {
        return m_pane->body() ? editor()->findChild<NoteHeaderComponentState *>() : nullptr;
    }
    HeaderTextField *field(Field which) const { return header()->field(which); }
    folivane::MutableDocument &doc() const { return *editor()->state().tryGetDocumentOrNull(); }
    // A first body node that is not text gives a marker instead of an empty string, so a failed
    // comparison can be told apart from an empty paragraph.
    QString firstBodyText() const {
        const auto node = folivane::nodeAs<folivane::TextNode>(editor()->state().caretGuards().firstBodyNode());
        return node ? node->text().text() : QStringLiteral("<not text>");
    }
    std::optional<folivane::DocumentSelection> selection() const { return editor()->state().composer()->selection(); }
    // The click goes to the viewport, which is where a scrolling text widget takes its mouse
    // events. It lands near the top left corner, so a test that needs a certain caret or selection
    // sets it afterwards.
    void clickInto(Field which) {
        QTest::mouseClick(field(which)->viewport(), Qt::LeftButton, {}, QPoint(3, 3));
        ASSERT_TRUE(waitUntil([&] { return field(which)->hasFocus(); }));
    }
    bool bodyHasFocus() const { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }

    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
    // One {previous, next} pair for each rename the pane reported, in order.
    QList<QStringList> m_renames;
    QStringList m_reminderRequests;
    // Counts the onChanged calls. Tests only compare it with an earlier value or zero, as the
    // exact number of calls is not fixed.
    int m_changes = 0;
};

TEST_F(PaneHeaderTest, HeaderComesFirstAndEnterInTheTitleSplitsItIntoTheBody) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Node 0 is the header, so a count above 1 means there is at least one body node behind it.
    ASSERT_GT(doc().nodeCount(), 1);
    const auto first = folivane::nodeAs<NoteHeaderNode>(doc().getNodeAt(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id(), kNoteHeaderNodeId);
    EXPECT_EQ(first->title(), QStringLiteral("Hello world"));
    EXPECT_EQ(field(Field::title)->text(), QStringLiteral("Hello world"));
    // On screen the header sits above the first body block.
    auto *view = editor()->editorView();
    const auto bodyRect = view->documentLayout().componentRect(editor()->state().caretGuards().firstBodyNode()->id());
    ASSERT_TRUE(bodyRect);
    // The body rectangle is in document coordinates and the header's geometry in the editor's. The
    // rectangle is taken to the viewport and then shifted by the viewport's place in the editor,
    // so the two can be compared; one pixel is left for rounding.
    const QPoint viewportOrigin = view->viewport()->mapTo(editor(), QPoint(0, 0));
    const QRectF bodyInEditor = view->documentToViewport(*bodyRect).translated(viewportOrigin);
    EXPECT_LE(header()->geometry().bottom(), bodyInEditor.top() + 1);
    EXPECT_GE(header()->geometry().top(), viewportOrigin.y() - 1);
    EXPECT_GT(header()->height(), field(Field::title)->height());

    ASSERT_NO_FATAL_FAILURE(clickInto(Field::title));
    // Caret 5 stands between "Hello" and " world". Enter keeps "Hello" as the title and sends the
    // rest to the body, where it arrives as "world" without the leading space.
    field(Field::title)->setCaret(5);
    QTest::keyClick(field(Field::title), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return firstBodyText() == QStringLiteral("world"); })) << firstBodyText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return bodyHasFocus(); }));
    const auto caret = selection();
    ASSERT_TRUE(caret);
    EXPECT_TRUE(caret->isCollapsed());
    EXPECT_EQ(caret->extent().nodeId(), editor()->state().caretGuards().firstBodyNode()->id());
    // Offset 0 puts the caret in front of "world", so typing goes on at the start of the moved
    // text.
    EXPECT_EQ(caret->extent().nodePosition().asText().offset(), 0);
    // The kept part is the note's new name.
    EXPECT_EQ(m_note.entry->title(), QStringLiteral("Hello"));
    EXPECT_EQ(m_renames, (QList<QStringList>{{QStringLiteral("Hello world"), QStringLiteral("Hello")}}));
    ASSERT_TRUE(waitUntil([&] { return field(Field::title)->text() == QStringLiteral("Hello"); }));
    // The node is fetched again because `first` was read before the rename; this checks the
    // document's own header node and not just the text field.
    const auto shown = folivane::nodeAs<NoteHeaderNode>(doc().getNodeAt(0));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title(), QStringLiteral("Hello")) << "the header shows the renamed note";

    // The stored block JSON holds the body only.
    editor()->state().drafts().flushDraftNow();
    // The draft was flushed just before, so this text already has the split in it. Finding "world"
    // shows the draft holds the body, which gives the two checks for missing header and footer ids
    // their meaning.
    const QString draft = editor()->state().drafts().lastDraftText();
    ASSERT_FALSE(draft.isEmpty());
    EXPECT_TRUE(draft.contains(QStringLiteral("world")));
    EXPECT_FALSE(draft.contains(QStringLiteral("__qx_virtual_header__")));
    EXPECT_FALSE(draft.contains(QStringLiteral("__qx_virtual_footer__")));
}

// The header names the note's tags by the pane's vault: a tag id shows as the vault's name
// for it.
TEST_F(PaneHeaderTest, HeaderShowsTheNoteTagsByTheVaultsNames) {
    // TagService is a singleton that outlives the test. The destructor unloads it even when an
    // ASSERT returns early, so the tag does not leak into later tests.
    struct Unload {
        ~Unload() { TagService::instance().unload(); }
    } unload;
    // The tag is loaded before the pane opens, because the header node is checked right after
    // open() without a further wait.
    TagService::instance().load({{QStringLiteral("tag-travel"), QStringLiteral("Travel"), {}, std::nullopt}}, {});
    ASSERT_NO_FATAL_FAILURE(open([&](NoteMeta &meta) {
        // The note stores only the id "tag-travel"; the name "Travel" can only come from the
        // loaded tags.
        NoteTags v2;
        v2.addUserTag(QStringLiteral("tag-travel"));
        meta.tagsV2 = v2;
    }));
    const auto first = folivane::nodeAs<NoteHeaderNode>(doc().getNodeAt(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->tags(), QStringList{QStringLiteral("Travel")});
}

// Each of the three rounds edits the title and then moves the focus to the body, since leaving the
// field is what commits it. The rounds share m_renames, so a size of 1 at the end also shows that
// the unchanged and the empty title added nothing.
TEST_F(PaneHeaderTest, RenamesOnlyWhenTheTitleChangesAndAnEmptyTitleIsRefused) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(clickInto(Field::title));
    field(Field::title)->selectAll();
    QTest::keyClicks(field(Field::title), QStringLiteral("  Hello world "));
    m_pane->body()->inputWidget()->setFocus();
    // Body focus is waited for first, so the check that nothing was renamed runs after the title
    // field was really left.
    ASSERT_TRUE(waitUntil([&] { return bodyHasFocus(); }));
    EXPECT_TRUE(m_renames.isEmpty()) << "the same title after trimming renames nothing";

    ASSERT_NO_FATAL_FAILURE(clickInto(Field::title));
    field(Field::title)->selectAll();
    QTest::keyClick(field(Field::title), Qt::Key_Backspace);
    m_pane->body()->inputWidget()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return bodyHasFocus(); }));
    EXPECT_TRUE(m_renames.isEmpty());
    EXPECT_EQ(m_note.entry->title(), QStringLiteral("Hello world"));
    EXPECT_EQ(field(Field::title)->text(), QStringLiteral("Hello world")) << "the header shows the kept title again";

    ASSERT_NO_FATAL_FAILURE(clickInto(Field::title));
    field(Field::title)->selectAll();
    QTest::keyClicks(field(Field::title), QStringLiteral("Renamed"));
    m_pane->body()->inputWidget()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return m_renames.size() == 1; }));
    EXPECT_EQ(m_note.entry->title(), QStringLiteral("Renamed"));
    EXPECT_GT(m_changes, 0);
}

TEST_F(PaneHeaderTest, AcademicShowsThreeFieldsAndArrowsCrossFieldsAndBody) {
    ASSERT_NO_FATAL_FAILURE(open([](NoteMeta &m) {
        m.headerPresetId = QStringLiteral("academic");
        m.subtitle = QStringLiteral("A subtitle");
        m.authorLine = QStringLiteral("An Author");
    }));
    // The abstract has to be visible too, although the metadata set above gives it no text: the
    // preset decides which fields show, not their content.
    for (const Field f : {Field::subtitle, Field::authorLine, Field::abstractText})
        EXPECT_TRUE(field(f)->isVisible()) << int(f);
    EXPECT_EQ(field(Field::subtitle)->text(), QStringLiteral("A subtitle"));
    EXPECT_EQ(field(Field::authorLine)->text(), QStringLiteral("An Author"));

    ASSERT_NO_FATAL_FAILURE(clickInto(Field::title));
    for (const Field next : {Field::subtitle, Field::authorLine, Field::abstractText}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // The next Down is sent to whichever widget has the focus, so the loop waits until the
        // field has it and the transfer between fields has ended. Otherwise a key could reach the
        // field before.
        ASSERT_TRUE(waitUntil([&] { return field(next)->hasFocus() && !header()->fieldTransfer(); })) << int(next);
    }
    EXPECT_TRUE(editor()->state().ime().caretSuppressed()) << "the document caret hides while a header field is edited";
    QTest::keyClick(field(Field::abstractText), Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return bodyHasFocus(); }));
    auto caret = selection();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->extent().nodeId(), editor()->state().caretGuards().firstBodyNode()->id());
    EXPECT_FALSE(editor()->state().ime().caretSuppressed());

    // Up on the first body line goes back into the last header field.
    QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] { return field(Field::abstractText)->hasFocus(); }));
    // Only one caret may be live: with the focus in a header field the document must not keep a
    // selection of its own.
    EXPECT_FALSE(selection().has_value()) << "the document selection is cleared";

    // An abstract typed in the header reaches the note when the field is left.
    QTest::keyClicks(field(Field::abstractText), QStringLiteral("Short abstract"));
    QTest::keyClick(field(Field::abstractText), Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return bodyHasFocus(); }));
    ASSERT_TRUE(waitUntil([&] { return m_note.entry->meta().abstractText == std::optional<QString>(QStringLiteral("Short abstract")); }));
}

TEST_F(PaneHeaderTest, ACaretLandingInTheHeaderGoesToTheEndOfTheTitle) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The body takes the focus first, so the later focus on the title can only come from the
    // selection set below.
    m_pane->body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return bodyHasFocus(); }));
    // The selection is placed on the header node itself, which has no text position for a document
    // caret. It has to be turned into focus on the title with the caret behind the last character,
    // at 11 for "Hello world".
    editor()->state().caretGuards().setSelection(folivane::DocumentSelection::collapsed(
        folivane::DocumentPosition(kNoteHeaderNodeId, folivane::UpstreamDownstreamNodePosition::upstream())));
    ASSERT_TRUE(waitUntil([&] { return field(Field::title)->hasFocus(); }));
    EXPECT_EQ(field(Field::title)->textCursor().position(), field(Field::title)->text().size());
    EXPECT_TRUE(editor()->state().ime().caretSuppressed());
    // Down from the one-line title goes back to the body.
    QTest::keyClick(field(Field::title), Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return bodyHasFocus(); }));
    const auto caret = selection();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->extent().nodeId(), editor()->state().caretGuards().firstBodyNode()->id());
}

TEST_F(PaneHeaderTest, HeaderFollowsThePageZoomWithoutCoveringTheBody) {
    ASSERT_NO_FATAL_FAILURE(open());
    const int titleAtOne = field(Field::title)->font().pixelSize();
    // The zoom grows, shrinks and returns to 1, so a size left over from the previous factor would
    // show up in the next round.
    for (const double zoom : {2.0, 0.5, 1.0}) {
        SCOPED_TRACE(zoom);
        m_pane->setPageZoom(zoom);
        // placement().scale() divided by pageZoom() is the part of the scale that does not come
        // from the zoom. Multiplied by the wanted zoom it gives the expected page scale; once
        // pageZoom() equals `zoom`, the two cancel and the placement's scale remains.
        ASSERT_TRUE(waitUntil([&] { return std::abs(editor()->pageScale() - zoom * m_pane->placement().scale() / m_pane->pageZoom()) < 1e-6; }));
        const double scale = editor()->pageScale();
        ASSERT_TRUE(waitUntil([&] { return std::abs(header()->displayScale() - scale) < 1e-9; }));
        QApplication::processEvents();
        auto *view = editor()->editorView();
        // The layout is forced to be current before its rectangles are read, and the events after
        // it let the header widget take over the new geometry.
        view->ensureLaidOut();
        QApplication::processEvents();
        // The font's pixel size is a whole number, so the scaled value may be off by up to one
        // pixel.
        EXPECT_NEAR(field(Field::title)->font().pixelSize(), titleAtOne * scale, 1.0);
        const auto headerRect = view->documentLayout().componentRect(kNoteHeaderNodeId);
        const auto bodyRect = view->documentLayout().componentRect(editor()->state().caretGuards().firstBodyNode()->id());
        ASSERT_TRUE(headerRect && bodyRect);
        const QPoint origin = view->viewport()->mapTo(editor(), QPoint(0, 0));
        const QRectF bodyInEditor = view->documentToViewport(*bodyRect).translated(origin);
        // The layout reserves the height in document units while the widget is measured in screen
        // pixels, hence the factor `scale`.
        EXPECT_NEAR(header()->height(), headerRect->height() * scale, 2.0) << "the widget fills the reserved space";
        EXPECT_LE(header()->geometry().bottom(), bodyInEditor.top() + 1);
        // The field's geometry is relative to the header, so it is moved by the header's position
        // to be compared with the body in editor coordinates.
        const QRect title = field(Field::title)->geometry().translated(header()->pos());
        EXPECT_LE(title.bottom(), bodyInEditor.top() + 1) << "the title never covers the body";
    }
}

// The header's top margin follows the pane's width of now (less room above the title in a
// narrow pane, more in a wide one), whatever width came before.
TEST_F(PaneHeaderTest, TheTopMarginFollowsTheWidthTheWindowWasJustGiven) {
    open();
    // Reads through header() at each call, so the polling below sees the current header even if
    // the resize replaced it.
    const auto shownMargin = [&] { return header()->viewModel().values.topMargin; };
    EXPECT_DOUBLE_EQ(shownMargin(), 40) << "1000 wide";
    struct Step {
        int width;
        double margin;
    } steps[] = {{500, 32}, {1300, 48}, {500, 32}, {1000, 40}, {1300, 48}};
    // The widths go up and down and also jump between 500 and 1300 past the middle value. A margin
    // that lags one step behind, such as 32 still shown at 1300, fails here.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.width);
        m_window->resize(step.width, 800);
        ASSERT_TRUE(waitUntil([&] { return m_pane->width() == step.width; }));
        ASSERT_TRUE(waitUntil([&] { return header() && header()->isVisible(); }));
        EXPECT_TRUE(waitUntil([&] { return shownMargin() == step.margin; }, 3s)) << shownMargin();
    }
}

TEST_F(PaneHeaderTest, SelectAllAndDeleteInTheBodyKeepsTheHeader) {
    ASSERT_NO_FATAL_FAILURE(open());
    m_pane->body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return bodyHasFocus(); }));
    // Two paragraphs are typed so that the selection made by Ctrl+A spans more than one body
    // block.
    QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("first words"));
    QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Return);
    QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("second line"));
    QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Backspace);
    QApplication::processEvents();
    EXPECT_FALSE(m_pane->body()->shownText().contains(QStringLiteral("words"))) << m_pane->body()->shownText().toStdString();
    ASSERT_TRUE(folivane::nodeAs<NoteHeaderNode>(doc().getNodeAt(0)));
    EXPECT_EQ(field(Field::title)->text(), QStringLiteral("Hello world"));
    // Typing again shows that a body block with a caret is left after the deletion; an exact match
    // with "after" shows that nothing of the old text stayed.
    QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("after"));
    EXPECT_EQ(m_pane->body()->shownText(), QStringLiteral("after"));
    EXPECT_TRUE(folivane::nodeAs<NoteHeaderNode>(doc().getNodeAt(0)));
}

TEST_F(PaneHeaderTest, AWheelOverTheHeaderScrollsTheDocument) {
    ASSERT_NO_FATAL_FAILURE(open());
    m_pane->body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return bodyHasFocus(); }));
    // Sixty lines make the document taller than the 800 pixel window, so there is something to
    // scroll.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("line %1").arg(i));
        QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Return);
    }
    // Typing leaves the caret at the end of the document, so the view is put back to the top to
    // bring the header in sight before the wheel turns.
    m_pane->jumpScroll(0);
    ASSERT_TRUE(waitUntil([&] { return m_pane->scrollOffset() && *m_pane->scrollOffset() == 0; }));
    QApplication::processEvents();
    ASSERT_TRUE(header()->isVisible());
    QWidget *target = field(Field::title)->viewport();
    const QPoint local(10, 5);
    // An angle delta of -240 is two usual wheel notches of 120 downwards.
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    // The offset is optional; value_or(0) counts a missing one as not scrolled, so the wait cannot
    // pass by accident.
    ASSERT_TRUE(waitUntil([&] { return m_pane->scrollOffset().value_or(0) > 10; })) << m_pane->scrollOffset().value_or(-1);
    // The header moves up with the document.
    ASSERT_TRUE(waitUntil([&] { return header()->geometry().top() < 0 || !header()->isVisible(); }));
}

// Scrolled past the header the pane shows the title pill with the note's marks; a click on
// it goes back to the top, where the pill goes. A rename while it shows reaches it.
TEST_F(PaneHeaderTest, TheCompactHeaderShowsOnceTheHeaderScrolledAwayAndTakesBackToTheTop) {
    ASSERT_NO_FATAL_FAILURE(open([](NoteMeta &m) {
        m.pinned = true;
        // 3600 * 1000 milliseconds is one hour ahead, so the reminder is still due while the test
        // runs.
        m.remindAtMs = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    }));
    m_pane->body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return bodyHasFocus(); }));
    for (int i = 0; i < 60; ++i) {
        QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("line %1").arg(i));
        QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Return);
    }
    m_pane->jumpScroll(0);
    ASSERT_TRUE(waitUntil([&] { return m_pane->scrollOffset() && *m_pane->scrollOffset() == 0; }));
    EXPECT_FALSE(m_pane->miniHeader().bar()) << "the header is in sight: no pill";
    // An offset of 50 stays under the 72 pixels and must show no pill, while the 400 used next is
    // well beyond them.
    m_pane->jumpScroll(50);
    QApplication::processEvents();
    EXPECT_FALSE(m_pane->miniHeader().bar()) << "72 pixels must scroll away first";
    m_pane->jumpScroll(400);
    ASSERT_TRUE(waitUntil([&] { return m_pane->miniHeader().bar() && m_pane->miniHeader().bar()->isVisible(); }));
    MiniHeaderBar *bar = m_pane->miniHeader().bar();
    EXPECT_EQ(bar->geometry().top(), 4);
    // The bar is centred in the pane; one pixel is allowed because integer centres round.
    EXPECT_NEAR(bar->geometry().center().x(), m_pane->width() / 2, 1);
    EXPECT_EQ(bar->titleLabel()->text(), QStringLiteral("Hello world"));
    QStringList marks;
    for (QWidget *icon : bar->statusIcons())
        marks << icon->objectName();
    // The order counts as well as the set: the alarm mark comes before the pin.
    EXPECT_EQ(marks, (QStringList{QStringLiteral("miniHeaderAlarm"), QStringLiteral("miniHeaderPin")}));
    // The title is changed on the note entry and not through the pane, so the pill has to follow
    // the entry itself.
    m_note.entry->setTitle(QStringLiteral("Renamed"));
    ASSERT_TRUE(waitUntil([&] {
        return m_pane->miniHeader().bar() && m_pane->miniHeader().bar()->titleLabel()->text() == QStringLiteral("Renamed");
    }));
    // The bar is fetched again because the rename may have replaced the widget, which would leave
    // the old pointer dangling.
    bar = m_pane->miniHeader().bar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rect().center());
    ASSERT_TRUE(waitUntil([&] { return m_pane->scrollOffset().value_or(-1) == 0; })) << m_pane->scrollOffset().value_or(-1);
    ASSERT_TRUE(waitUntil([&] { return !m_pane->miniHeader().bar(); }));
}

TEST_F(PaneHeaderTest, TheCompactHeadersReminderMarkAsksForTheNotesReminder) {
    ASSERT_NO_FATAL_FAILURE(open([](NoteMeta &m) { m.remindAtMs = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000; }));
    m_pane->body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return bodyHasFocus(); }));
    for (int i = 0; i < 60; ++i) {
        QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("line %1").arg(i));
        QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Return);
    }
    m_pane->jumpScroll(400);
    ASSERT_TRUE(waitUntil([&] { return m_pane->miniHeader().bar() && m_pane->miniHeader().bar()->isVisible(); }));
    QWidget *alarm = m_pane->miniHeader().bar()->findChild<QWidget *>(QStringLiteral("miniHeaderAlarm"));
    ASSERT_NE(alarm, nullptr);
    // Neither opening nor scrolling may ask for the reminder, so the request found after the click
    // comes from the click.
    EXPECT_TRUE(m_reminderRequests.isEmpty());
    QTest::mouseClick(alarm, Qt::LeftButton, {}, alarm->rect().center());
    ASSERT_TRUE(waitUntil([&] { return !m_reminderRequests.isEmpty(); }, 5s));
    EXPECT_EQ(m_reminderRequests, QStringList{m_note.entry->id()});
}

TEST_F(PaneHeaderTest, OneMegabyteHeaderFieldsOpen) {
    // 1 << 20 is 1,048,576 characters without a single space, so this text has no word break to
    // wrap at, unlike `words`.
    const QString big(1 << 20, QChar(u'x'));
    QString words;
    // Each round adds 12 characters, so the loop ends after 87,382 rounds with 1,048,584, the
    // first multiple of 12 that is not below 1 << 20.
    while (words.size() < (1 << 20))
        words += QStringLiteral("lorem ipsum ");
    ASSERT_NO_FATAL_FAILURE(open([&](NoteMeta &m) {
        m.title = words;
        m.headerPresetId = QStringLiteral("academic");
        m.subtitle = big;
        m.authorLine = big;
        m.abstractText = words;
    }));
    // `words` ends in one space: trimming gives 1,048,583 and the added 1 brings back 1,048,584.
    // The field must therefore show the title in full, with its trailing space.
    EXPECT_EQ(field(Field::title)->text().size(), words.trimmed().size() + (words.endsWith(' ') ? 1 : 0));
    EXPECT_EQ(field(Field::subtitle)->text().size(), big.size());
    editor()->state().drafts().flushDraftNow();
    // The short body stays far below 10,000 characters, whereas any one of the four header values
    // would exceed it about a hundredfold.
    EXPECT_LT(editor()->state().drafts().lastDraftText().size(), 10000) << "header values never reach the block JSON";
    EXPECT_GT(header()->height(), 1000);
}

// A wheel turned over the header of an editor on its own scrolls the document under it.
TEST(HeaderInEditor, AWheelOverTheHeaderScrollsTheDocument) {
    RichDocEditorParams p;
    QStringList lines;
    for (int i = 0; i < 80; ++i)
        lines << QStringLiteral("Paragraph %1").arg(i);
    // The blank line between the entries makes each one a Markdown paragraph of its own, which
    // gives a document much taller than the 400 pixel editor.
    p.markdown = lines.join(QStringLiteral("\n\n"));
    p.noteId = QStringLiteral("wheel");
    NoteHeaderNode::Values v;
    v.title = QStringLiteral("Wheel");
    p.headerNode = std::make_shared<NoteHeaderNode>(v);
    // There is no pane here: the header node and its builder go straight into the editor, with
    // default settings and no callbacks.
    p.headerBuilder = std::make_shared<NoteHeaderComponentBuilder>(NoteHeaderComponentBuilder::Settings{}, NoteHeaderCallbacks{});
    RichDocEditor editor(p);
    editor.resize(700, 400);
    editor.show();
    ASSERT_TRUE(waitUntil([&] { return !editor.loading() && editor.editorView(); }, 10s));
    NoteHeaderComponentState *state = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        state = editor.findChild<NoteHeaderComponentState *>();
        return state && state->isVisible();
    }));
    auto &position = editor.editorView()->documentScrollPosition();
    ASSERT_EQ(position.pixels(), 0);
    // The title field never takes the wheel: a real (spontaneous) wheel goes on up to the header.
    QWidget *field = state->titleField()->viewport();
    const QPoint local(10, 5);
    QWheelEvent overField(local, field->mapToGlobal(local), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
    QApplication::sendEvent(field, &overField);
    // The event sent to the field is left unaccepted and moves neither the field nor the document.
    // This tests the field's part alone; the header's part follows with an event of its own.
    EXPECT_FALSE(overField.isAccepted());
    EXPECT_EQ(state->titleField()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(position.pixels(), 0);
    // The header hands it to the document view.
    const QPoint inHeader = state->titleField()->mapTo(state, local);
    // The same spot as before, now in the header's coordinates, so that only the receiving widget
    // differs.
    QWheelEvent overHeader(inHeader, state->mapToGlobal(inHeader), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
    QApplication::sendEvent(state, &overHeader);
    EXPECT_TRUE(overHeader.isAccepted());
    ASSERT_TRUE(waitUntil([&] { return position.pixels() > 10; })) << position.pixels();
}

// The header inside an editor on ruled paper: its height is a whole number of rows and the
// first body line starts on a row.
TEST(HeaderOnRuledPaper, HeightSnapsToTheRows) {
    for (const double rowHeight : {24.0, 31.0}) {
        SCOPED_TRACE(rowHeight);
        RichDocEditorParams p;
        p.markdown = QStringLiteral("Body line");
        p.noteId = QStringLiteral("ruled");
        NoteHeaderNode::Values v;
        v.title = QStringLiteral("Ruled");
        v.headerStyle = HeaderStyle::academic;
        p.headerNode = std::make_shared<NoteHeaderNode>(v);
        NoteHeaderComponentBuilder::Settings s;
        // A margin of 40 is a multiple of neither 24 nor 31, so an inset that was not snapped
        // would be noticed.
        s.topMargin = 40;
        s.baseFontSize = 16;
        p.headerBuilder = std::make_shared<NoteHeaderComponentBuilder>(s, NoteHeaderCallbacks{});
        EditorPaper paper;
        paper.background.paperStyle = QStringLiteral("lined");
        LinedBgPainter rows;
        rows.lineHeight = rowHeight;
        rows.baseline = rowHeight - 4;
        // `rows` is copied into the paper, but the copies share this notifier. The height the
        // editor reports through its copy can therefore be read back below through the local one.
        rows.skipDocTop = std::make_shared<HeightNotifier>();
        paper.rows = rows;
        p.paper = paper;
        RichDocEditor editor(p);
        editor.resize(900, 700);
        editor.show();
        ASSERT_TRUE(waitUntil([&] { return !editor.loading() && editor.editorView(); }, 10s));
        NoteHeaderComponentState *state = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            state = editor.findChild<NoteHeaderComponentState *>();
            return state && state->isVisible();
        }));
        const auto rect = editor.editorView()->documentLayout().componentRect(kNoteHeaderNodeId);
        ASSERT_TRUE(rect);
        const double h = rect->height();
        EXPECT_NEAR(std::fmod(h, rowHeight), 0.0, 0.01) << h;
        // The top margin is rounded up to whole rows: 40 / 24 and 40 / 31 both round up to 2,
        // which gives 48 and 62.
        EXPECT_NEAR(state->scaffold().topInset, rowHeight * std::ceil(40 / rowHeight), 0.01);
        ASSERT_TRUE(rows.skipDocTop->value());
        EXPECT_DOUBLE_EQ(*rows.skipDocTop->value(), h) << "the ruled background learns the header's height";
        EXPECT_TRUE(state->field(Field::abstractText)->isVisible());
    }
}

TEST_F(PaneHeaderTest, TheKindMenuStoresTheKindAndTheHeadersReminderAsksTheHost) {
    ASSERT_NO_FATAL_FAILURE(open());
    HeaderMetaRow *row = header()->metaRow();
    ASSERT_TRUE(row && row->kindIcon() && row->kindIcon()->isVisible());
    // Opening the pane may already have reported changes, so the count is compared with this value
    // and not with zero.
    const int changesBefore = m_changes;
    QTest::mouseClick(row->kindIcon(), Qt::LeftButton);
    QWidget *project = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The menu panel is absent until it has opened, so panel and entry are searched again on
        // each poll. The entry is found by its accessible name among all children of the panel's
        // window, and a hidden one is passed over.
        if (QWidget *panel = openFrostedMenuPanel())
            for (QWidget *w : panel->window()->findChildren<QWidget *>())
                if (w->accessibleName() == QStringLiteral("Project") && w->isVisible())
                    project = w;
        return project != nullptr;
    }, 5s));
    QTest::mouseClick(project, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_note.entry->meta().kind == NoteKind::Project; }, 5s));
    EXPECT_GT(m_changes, changesBefore) << "the change goes to the save road";
    EXPECT_TRUE(m_note.entry->dirty());
    // The row is fetched again on each poll instead of using `row`, which may be gone once the new
    // kind is shown.
    ASSERT_TRUE(waitUntil([&] { return header()->metaRow()->kindIcon() && header()->metaRow()->kindIcon()->toolTip() == QStringLiteral("Project"); }, 5s));

    // Over the actions area the reminder is offered; it asks the host for the shown note.
    HeaderActionsArea *actions = header()->actionsArea();
    ASSERT_TRUE(actions);
    // The enter event is sent directly, so the hover does not depend on where the real mouse
    // pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), actions->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(actions, &enter);
    HeaderGlyphButton *remind = nullptr;
    // The lambda stores the button it finds, so `remind` is set for the click as soon as the wait
    // succeeds.
    ASSERT_TRUE(waitUntil([&] { return (remind = header()->actionsArea()->button(QStringLiteral("headerQuickReminder"))) != nullptr; }, 5s));
    QTest::mouseClick(remind, Qt::LeftButton);
    EXPECT_EQ(m_reminderRequests, QStringList{m_note.entry->id()});
}

TEST_F(PaneHeaderTest, TheClassicLayoutShowsTheEditorHeaderWhoseTitleEditRenamesTheNote) {
    // Setting the classic mode through `more` also makes open() skip its wait for the virtual
    // header.
    ASSERT_NO_FATAL_FAILURE(open({}, [](EditorPaneInputs &in) { in.settings.editorLayoutMode = QStringLiteral("classic"); }));
    EXPECT_FALSE(header()) << "no virtual header in the classic layout";
    ASSERT_TRUE(waitUntil([&] { return m_pane->editorHeader() && m_pane->editorHeader()->titleLabel(); }, 10s));
    EditorHeader *strip = m_pane->editorHeader();
    EXPECT_EQ(strip->titleLabel()->text(), m_note.entry->title());
    QStringList values;
    // Only the values are compared, in menu order; the labels are left out.
    for (const auto &[value, label] : strip->menuEntries())
        values << value;
    EXPECT_EQ(values, (QStringList{QStringLiteral("reminder"), QStringLiteral("print")}))
        << "without pin, lock and preview targets only what is built is offered";
    QTest::mouseClick(strip->titleLabel(), Qt::LeftButton);
    // The title is a label until it is clicked and a line edit while it is edited. Both accessors
    // can return null, so the test waits for the field here and for the label again after Return.
    ASSERT_TRUE(waitUntil([&] { return m_pane->editorHeader()->titleField() && m_pane->editorHeader()->titleField()->hasFocus(); }, 5s));
    QLineEdit *field = m_pane->editorHeader()->titleField();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Renamed"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !m_renames.isEmpty(); }, 5s));
    // last().last() is the new title in the latest {previous, next} pair.
    EXPECT_EQ(m_renames.last().last(), QStringLiteral("Renamed"));
    EXPECT_EQ(m_note.entry->title(), QStringLiteral("Renamed"));
    ASSERT_TRUE(waitUntil([&] { return m_pane->editorHeader()->titleLabel() != nullptr; }, 5s));
    EXPECT_EQ(m_pane->editorHeader()->titleLabel()->text(), QStringLiteral("Renamed"));
}

} // namespace
} // namespace zd
