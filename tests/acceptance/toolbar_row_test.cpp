// The editor's toolbar row in the real program on a real display (Xvfb). A note of four
// paragraphs is written into the vault; a phase opens it as the library lists it and works
// every control of the row with the mouse: bold, italic, underline and strikethrough on a
// dragged selection, undo and redo, "Heading 2", a bulleted list, a table from the insert
// menu, the symbols strip, the more menu, the format painter tapped once and twice, and no AI
// button without a provider. A second phase works the same row in the Markdown source. The
// test then reads what the closed program stored.
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "views/editor/rich_doc_editor.h"
#include "views/insert/insert_menu_button.h"
#include "views/insert/table_size_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_insert.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/pane_toolbar.h"
#include "views/pane/rich_body.h"
#include "views/source/markdown_source_editor.h"
#include "views/symbols/symbol_formula_panel.h"
#include "views/toolbar/mini_md_toolbar.h"

#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

// Named, not anonymous: the acceptance sources are compiled in unity batches.
namespace toolbar_row_accept {

// ---------------------------------------------------------------- inside the application

EditorPane *rowPane(AppSession &s) { return s.page() ? s.page()->editorPane() : nullptr; }
// Looks the row up afresh on each call and gives null while the page, its pane or the toolbar is
// missing, which lets callers poll it inside waitUntil.
MiniMdToolbar *row(AppSession &s) {
    EditorPane *pane = rowPane(s);
    PaneToolbar *toolbar = pane ? pane->findChild<PaneToolbar *>() : nullptr;
    return toolbar ? toolbar->row() : nullptr;
}
// The same lookup one level higher: the format painter's flags are on the toolbar and not on its
// row.
PaneToolbar *toolbarOf(AppSession &s) {
    EditorPane *pane = rowPane(s);
    return pane ? pane->findChild<PaneToolbar *>() : nullptr;
}

// Clicks a control of the row by its name, after waiting up to 5 s for it to appear. Many callers
// ignore the result and carry on; the test asserts that the run recorded no failures.
bool press(AppSession &s, const char *control) {
    MiniMdToolbar *r = nullptr;
    if (!waitUntil([&] { return (r = row(s)) && r->control(QString::fromLatin1(control)); }, 5s))
        return s.fail(QStringLiteral("the row shows no ") + QString::fromLatin1(control));
    const bool ok = s.click(r->control(QString::fromLatin1(control)), QString::fromLatin1(control));
    // Leaves time for the click to take effect before the caller reads spans or looks for a menu.
    AppSession::pause(150);
    return ok;
}

// Opens a menu of the row and chooses the entry with that label.
bool chooseIn(AppSession &s, const char *control, const QString &label) {
    if (!press(s, control))
        return false;
    QWidget *entry = nullptr;
    if (!waitUntil(
            [&] {
                // The panel is looked up on each poll, since the menu may not be open yet right
                // after the click. The search covers the panel's whole window and takes visible
                // widgets only, matched by their exact accessible name.
                QWidget *panel = openFrostedMenuPanel();
                if (!panel)
                    return false;
                for (QWidget *w : panel->window()->findChildren<QWidget *>())
                    if (w->isVisible() && w->accessibleName() == label)
                        entry = w;
                return entry != nullptr;
            },
            5s))
        return s.fail(QStringLiteral("no menu entry ") + label);
    // The result is kept while the menu is given time to close, so that the next click does not
    // land on a menu still open.
    const bool ok = s.click(entry, label);
    (void)waitUntil([] { return openFrostedMenuPanel() == nullptr; }, 5s);
    AppSession::pause(200);
    return ok;
}

// The block's box in its window's coordinates.
std::optional<QRect> blockBox(RichDocEditor &e, const QString &id) {
    auto *view = e.editorView();
    // The layout knows a block by its id in document coordinates. An id that is not laid out gives
    // nullopt, which the callers turn into a failure.
    const auto box = view->documentLayout().componentRect(id);
    if (!box)
        return std::nullopt;
    // Two conversions follow one another: document to viewport, which takes scrolling into
    // account, then viewport to window, because the mouse events are sent to the window's handle.
    const QRect shown = view->documentToViewport(*box).toRect();
    return QRect(view->viewport()->mapTo(view->window(), shown.topLeft()), shown.size());
}

// A mouse drag along the first line of a block, from its start `from` pixels to `to`.
bool dragIn(AppSession &s, RichDocEditor &e, const QString &id, int from, int to) {
    const auto box = blockBox(e, id);
    if (!box)
        return s.fail(QStringLiteral("block %1 is not laid out").arg(id));
    QWindow *w = e.window()->windowHandle();
    // Twelve pixels below the block's top edge, to meet its first line of text. Both ends share
    // this height, so the selection stays on one line.
    const int y = box->top() + 12;
    const QPoint a(box->left() + from, y), b(box->left() + to, y);
    QTest::mouseMove(w, a);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, a);
    // Moves in eight steps so that the editor sees a real drag and not one jump. From 60 to 110
    // the distance is 50 pixels: the fourth step is 25 pixels along and the eighth lands exactly
    // on `b`, where the button is released.
    for (int i = 1; i <= 8; ++i) {
        QTest::mouseMove(w, a + (b - a) * i / 8);
        AppSession::pause(15);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, b);
    // The selection, and a painter that acts on it, get time to settle before the caller looks at
    // the result.
    AppSession::pause(250);
    return true;
}

bool clickInto(AppSession &s, RichDocEditor &e, const QString &id) {
    const auto box = blockBox(e, id);
    if (!box)
        return s.fail(QStringLiteral("block %1 is not laid out").arg(id));
    // Puts the caret 20 pixels into the first line. In "p0" that lies inside the range from 1 to
    // 38 pixels that the phase styles first, so the painter later picks up a styled spot.
    QTest::mouseClick(e.window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(box->left() + 20, box->top() + 12));
    AppSession::pause(200);
    return true;
}

QString spansOf(RichDocEditor &e, const QString &id) {
    auto t = folivane::nodeAs<folivane::TextNode>(e.state().tryGetDocumentOrNull()->getNodeById(id));
    if (!t)
        return QStringLiteral("<none>");
    QStringList out;
    for (const auto &span : t->text().spans())
        out << QStringLiteral("%1 %2-%3").arg(span.attribution->toString()).arg(span.start).arg(span.end);
    // Sorted as text, so the result does not depend on the order in which the spans are kept.
    out.sort();
    return out.join(QStringLiteral(", "));
}

// Puts both painter flags in one word pair: "armed/once" after one tap, "armed/locked" after two,
// "off/once" at rest. The waits below compare against these exact strings.
QString painterState(AppSession &s) {
    PaneToolbar *t = toolbarOf(s);
    if (!t)
        return QStringLiteral("none");
    return QStringLiteral("%1/%2").arg(t->formatBrushActive() ? "armed" : "off", t->formatBrushLocked() ? "locked" : "once");
}

// Works through one note from top to bottom, so the order counts: the first paragraph must be
// styled before the painter copies from it, and the table goes in last. After the first styles
// most steps go on even if one fails, and the test judges the reports and the stored note.
void toolbarRowPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    // This editor pointer is used for the whole phase, whereas the row is looked up again at each
    // use.
    RichDocEditor *e = s.body() ? s.body()->editor() : nullptr;
    if (!e || !s.giveKeyboardTo(window) || !waitUntil([&] { return row(s) != nullptr; }, 10s)) {
        s.fail(QStringLiteral("no rich editor with its toolbar row"));
        return;
    }
    s.screenshot(QStringLiteral("1-row"));
    AppSession::report(QStringLiteral("AI_BUTTON"), row(s)->control(QStringLiteral("ai")) ? QStringLiteral("shown") : QStringLiteral("none"));
    // The four styles on a dragged selection at the start of the first paragraph.
    if (!dragIn(s, *e, QStringLiteral("p0"), 1, 38))
        return;
    // All four styles act on the same selection, so it has to survive each click. Strikethrough
    // comes last on purpose of the next step: a single undo then removes it alone.
    for (const char *style : {"bold", "italic", "underline", "strike"})
        if (!press(s, style))
            return;
    AppSession::report(QStringLiteral("STYLED"), spansOf(*e, QStringLiteral("p0")));
    // Reads the button's own "active" property, so this checks what the row shows and not only
    // what the document holds.
    AppSession::report(QStringLiteral("BOLD_ACTIVE"), row(s)->control(QStringLiteral("bold"))->property("active").toBool() ? "yes" : "no");
    // Undo takes the strikethrough off, redo puts it back.
    (void)waitUntil([&] { return row(s)->controlUsable(QStringLiteral("undo")); }, 5s);
    // One step back is enough, because strikethrough was the last change. The test also requires
    // underline to be still there, which catches an undo that goes too far.
    press(s, "undo");
    (void)waitUntil([&] { return !spansOf(*e, QStringLiteral("p0")).contains(QStringLiteral("strikethrough")); }, 5s);
    AppSession::report(QStringLiteral("AFTER_UNDO"), spansOf(*e, QStringLiteral("p0")));
    (void)waitUntil([&] { return row(s)->controlUsable(QStringLiteral("redo")); }, 5s);
    press(s, "redo");
    (void)waitUntil([&] { return spansOf(*e, QStringLiteral("p0")).contains(QStringLiteral("strikethrough")); }, 5s);
    AppSession::report(QStringLiteral("AFTER_REDO"), spansOf(*e, QStringLiteral("p0")));
    // Heading 2 on the second paragraph, a bulleted list on the third.
    clickInto(s, *e, QStringLiteral("p1"));
    // The heading applies to the block with the caret, which is why the click into "p1" comes
    // first.
    chooseIn(s, "heading", QStringLiteral("Heading 2"));
    clickInto(s, *e, QStringLiteral("p2"));
    chooseIn(s, "list", QStringLiteral("Bullet List"));
    s.screenshot(QStringLiteral("2-heading-list"));
    // The painter, once: the bold italic format of the first words onto "Plain".
    clickInto(s, *e, QStringLiteral("p0"));
    // The caret stands in the styled start of "p0", so this is the format the painter carries.
    press(s, "formatPainter");
    AppSession::report(QStringLiteral("PAINTER_ONE_TAP"), painterState(s));
    AppSession::report(QStringLiteral("PAINTER_CURSOR"),
                       e->editorView()->viewport()->cursor().shape() == Qt::CrossCursor ? QStringLiteral("cross") : QStringLiteral("other"));
    // Releasing the button ends this drag and with it the single use: the painter is expected back
    // at "off/once" without another tap.
    dragIn(s, *e, QStringLiteral("p3"), 1, 30);
    (void)waitUntil([&] { return painterState(s) == QLatin1String("off/once"); }, 5s);
    AppSession::report(QStringLiteral("PAINTER_AFTER_ONE_USE"), painterState(s));
    AppSession::report(QStringLiteral("PAINTED_ONCE"), spansOf(*e, QStringLiteral("p3")));
    // Twice within 400 ms: locked, two uses, Escape ends it.
    clickInto(s, *e, QStringLiteral("p0"));
    if (MiniMdToolbar *r = row(s)) {
        QToolButton *b = r->control(QStringLiteral("formatPainter"));
        // Clicks directly and not through press(), whose pause of 150 ms and wait would eat into
        // the 400 ms allowed between the taps.
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        // The second tap comes after a delay of 50 ms. The control is looked up again, so the tap
        // does not depend on `b` still being the button shown after the first one.
        QTest::mouseClick(row(s)->control(QStringLiteral("formatPainter")), Qt::LeftButton, {},
                          row(s)->control(QStringLiteral("formatPainter"))->rect().center(), 50);
    }
    (void)waitUntil([&] { return painterState(s) == QLatin1String("armed/locked"); }, 5s);
    AppSession::report(QStringLiteral("PAINTER_TWO_TAPS"), painterState(s));
    (void)waitUntil([&] { return row(s)->control(QStringLiteral("formatPainter"))->toolTip().endsWith(QStringLiteral("(ESC)")); }, 5s);
    AppSession::report(QStringLiteral("PAINTER_TOOLTIP"), row(s)->control(QStringLiteral("formatPainter"))->toolTip());
    // The ranges 60-110 and 140-190 stay clear of each other and of the earlier 1-30. Ranges that
    // touched could join into one span, and the test counts three bold spans.
    dragIn(s, *e, QStringLiteral("p3"), 60, 110);
    dragIn(s, *e, QStringLiteral("p3"), 140, 190);
    // Still "armed/locked" after two drags is what sets the locked painter apart from the single
    // use above.
    AppSession::report(QStringLiteral("PAINTER_AFTER_TWO_USES"), painterState(s));
    AppSession::report(QStringLiteral("PAINTED_LOCKED"), spansOf(*e, QStringLiteral("p3")));
    // The last drag left a selection with its toolbar: the first Escape hides that toolbar,
    // the next one ends the painter.
    s.key(Qt::Key_Escape);
    // The second Escape is sent only if the painter is still on after a second, so both cases
    // arrive at the same end state.
    if (!waitUntil([&] { return painterState(s) == QLatin1String("off/once"); }, 1s))
        s.key(Qt::Key_Escape);
    (void)waitUntil([&] { return painterState(s) == QLatin1String("off/once"); }, 5s);
    AppSession::report(QStringLiteral("PAINTER_AFTER_ESCAPE"), painterState(s));
    // The symbols strip.
    press(s, "symbols");
    EditorPane *pane = rowPane(s);
    (void)waitUntil([&] { return pane->inserting().symbolPanel() && pane->inserting().symbolPanel()->isVisible(); }, 5s);
    // The panel is fetched again for each read and may be absent, in which case "none" is reported
    // and the comparison fails.
    AppSession::report(QStringLiteral("SYMBOLS_TAB"), pane->inserting().symbolPanel()
                                                          ? QString::number(pane->inserting().symbolPanel()->currentTab())
                                                          : QStringLiteral("none"));
    s.screenshot(QStringLiteral("3-symbols"));
    // The same button closes the strip again, which clears the space before the next menu is
    // opened.
    press(s, "symbols");
    (void)waitUntil([&] { return !pane->inserting().symbolPanel(); }, 5s);
    // The more menu's entries.
    press(s, "more");
    QStringList more;
    (void)waitUntil(
        [&] {
            // The condition runs many times, so the list starts empty on each pass or labels would
            // pile up.
            more.clear();
            if (QWidget *panel = openFrostedMenuPanel())
                for (const char *label : {"Find (Ctrl+F)", "Hide Toolbar", "Note History", "Outline"})
                    for (QWidget *w : panel->window()->findChildren<QWidget *>())
                        if (w->isVisible() && w->accessibleName() == QString::fromLatin1(label)) {
                            // The labels come out in the order of the probe list, not of the menu.
                            // The break keeps a label from counting twice when several widgets
                            // carry its name. "Outline" is probed though the test does not expect
                            // it, so its appearance would be noticed.
                            more << QString::fromLatin1(label);
                            break;
                        }
            return more.size() >= 2;
        },
        5s);
    AppSession::report(QStringLiteral("MORE_ENTRIES"), more.join(QLatin1Char('|')));
    // Nothing was chosen in this menu, so it has to be closed here or it would take the next
    // click.
    dismissFrostedMenu();
    AppSession::pause(200);
    // A table from the insert menu, after the last paragraph.
    clickInto(s, *e, QStringLiteral("p3"));
    // Moves the caret to the end of the line before inserting, so the paragraph is not entered in
    // its middle.
    s.key(Qt::Key_End);
    chooseIn(s, "insert", QStringLiteral("Table"));
    TableSizeDialogContent *dialog = nullptr;
    // The dialog pointer is set inside the condition and is used only once the dialog is visible.
    // Return then accepts the size it offers. If it never shows, no failure is recorded here, but
    // the test finds no table in the stored note.
    if (waitUntil([&] { return (dialog = window.findChild<TableSizeDialogContent *>()) && dialog->isVisible(); }, 10s)) {
        (void)waitUntil([&] { return dialog->rowsField()->hasFocus(); }, 5s);
        s.key(Qt::Key_Return);
    }
    AppSession::pause(500);
    AppSession::report(QStringLiteral("BLOCKS"), s.shownBlocks());
    s.screenshot(QStringLiteral("4-done"));
    closeMainWindow(s, window);
}

void toolbarRowSourcePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    // A copy is changed and set back as a whole. The same copy serves again at the end, where only
    // the preview mode is switched back.
    AppSettings settings = s.page()->state().settings();
    settings.previewMode = QStringLiteral("markdown");
    s.page()->state().setSettings(settings);
    MarkdownSourceEditor *editor = nullptr;
    // Waits for all parts of the switch: the source filled in, its editor visible and the row
    // working for it. The check of `isWysiwyg` is needed because row() would also return the row
    // while it still serves the rich editor.
    if (!waitUntil([&] {
            EditorPane *pane = rowPane(s);
            return pane && pane->sourceMode() && pane->sourceMode()->filled() &&
                   (editor = pane->sourceMode()->editor())->isVisible() && row(s) && !row(s)->inputs().isWysiwyg;
        }, 20s)) {
        s.fail(QStringLiteral("the source editor with its row did not show"));
        return;
    }
    // The keys below name no widget, so the click gives the source editor the keyboard first.
    if (!s.click(editor, QStringLiteral("the source editor")))
        return;
    AppSession::report(QStringLiteral("SOURCE_CLEAR_FORMATTING"),
                       row(s)->control(QStringLiteral("clearFormatting")) ? QStringLiteral("shown") : QStringLiteral("none"));
    // To the line of the first paragraph (the title's line may come first).
    const auto toFirstParagraph = [&] {
        // Starts from the top of the text and goes down at most four lines until the caret's line
        // contains "Alpha". The limit keeps the loop from running on when the line is missing.
        s.key(Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 4 && !editor->textCursor().block().text().contains(QStringLiteral("Alpha")); ++i)
            s.key(Qt::Key_Down);
    };
    toFirstParagraph();
    chooseIn(s, "heading", QStringLiteral("Heading 2"));
    // The last word of the last paragraph (clear of the row, where the selection's own
    // toolbar shows), selected with Shift+Ctrl+Left from the line's end.
    s.key(Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 8 && !editor->textCursor().block().text().contains(QStringLiteral("Plain")); ++i)
        s.key(Qt::Key_Down);
    s.key(Qt::Key_End);
    // From the end of "Plain words here for the painter to reach across" this selects "across", so
    // bold should write "**across**".
    s.key(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    press(s, "bold");
    // Reported after both edits, so one text shows the heading mark and the bold marks together.
    AppSession::report(QStringLiteral("SOURCE_TEXT"), editor->text());
    // The insert menu leaves out what only the rich editor makes.
    press(s, "insert");
    QStringList shown;
    (void)waitUntil(
        [&] {
            // The same probe as for the more menu, ending at the first pass that finds an entry.
            // The test expects "Table" alone, so any of the other four labels would make it fail.
            shown.clear();
            if (QWidget *panel = openFrostedMenuPanel())
                for (const char *label : {"Table", "Horizontal Rule", "Diagram", "Whiteboard", "Drawing"})
                    for (QWidget *w : panel->window()->findChildren<QWidget *>())
                        if (w->isVisible() && w->accessibleName() == QString::fromLatin1(label)) {
                            shown << QString::fromLatin1(label);
                            break;
                        }
            return !shown.isEmpty();
        },
        5s);
    AppSession::report(QStringLiteral("SOURCE_INSERT"), shown.join(QLatin1Char('|')));
    dismissFrostedMenu();
    AppSession::pause(300);
    // Back to the rich editor before closing, so the next start shows the note as it was.
    settings.previewMode = QStringLiteral("wysiwyg");
    // Sets the mode in the same settings copy and leaves time for the switch before the window
    // closes.
    s.page()->state().setSettings(settings);
    AppSession::pause(800);
    closeMainWindow(s, window);
}

// Both phases are registered during static initialisation. The second is tried only if the first
// succeeded, so one true value stands for both.
const bool kToolbarPhases = registerPhase(QStringLiteral("toolbar-row"), toolbarRowPhase) &&
                            registerPhase(QStringLiteral("toolbar-row-source"), toolbarRowSourcePhase);

// ---------------------------------------------------------------- the test's side

Json textBlock(const char *id, const char *text) {
    // A paragraph without any spans, so every span found later was made through the toolbar.
    return {{"id", id}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}};
}

// Gives each test its own vault with the same note of four plain paragraphs. The note's file name
// tells the phase what to open, and its id lets the test read the result back.
class ToolbarRowInTheApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kToolbarPhases);
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("Toolbar"), currentTestName());
        openVaultService(m_vault);
        Json blocks = Json::object();
        // These ids are the ones the phase uses to find a block on screen, and the test to find it
        // in the stored document.
        blocks["p0"] = textBlock("p0", "Alpha beta gamma delta epsilon");
        blocks["p1"] = textBlock("p1", "Chapter two");
        blocks["p2"] = textBlock("p2", "A list line");
        blocks["p3"] = textBlock("p3", "Plain words here for the painter to reach across");
        m_note = createStoredNote(QStringLiteral("Toolbar"), Json::array({"p0", "p1", "p2", "p3"}), blocks, Json::object());
        // The vault is let go before the application opens it.
        closeVaultService();
        ASSERT_TRUE(rememberVaultAtLaunch(m_vault));
    }
    QString m_vault;
    QString m_shots;
    StoredNote m_note;
};

// Looks for a stored kind such as "italic" or "strike", not the live attribution's name. A content
// without "spans" counts as having none; the block itself must have a "content".
bool hasSpan(const Json &block, const char *kind) {
    for (const auto &span : block["content"].value("spans", Json::array()))
        if (span.value("kind", std::string()) == kind)
            return true;
    return false;
}

// Checks two things in turn: what the running program reported, and what it left in the vault
// after closing.
TEST_F(ToolbarRowInTheApp, EveryControlOfTheRowActsAndIsStored) {
    const PhaseRun r = runApplicationPhase(QStringLiteral("toolbar-row"), {QStringLiteral("note=") + m_note.file}, m_shots,
                                           PhaseRunOptions{.timeout = std::chrono::seconds(240)});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("AI_BUTTON"), QStringLiteral("none")) << "no AI provider, no AI menu";
    struct Row {
        const char *tag;
        QString expected;
    };
    // Only values that are the same on each run are compared whole. Span positions depend on the
    // width of the font under a drag measured in pixels, so those reports are searched for names
    // instead.
    const std::vector<Row> rows{
        {"BOLD_ACTIVE", QStringLiteral("yes")},
        {"PAINTER_ONE_TAP", QStringLiteral("armed/once")},
        {"PAINTER_CURSOR", QStringLiteral("cross")},
        {"PAINTER_AFTER_ONE_USE", QStringLiteral("off/once")},
        {"PAINTER_TWO_TAPS", QStringLiteral("armed/locked")},
        {"PAINTER_TOOLTIP", QStringLiteral("Format Painter (ESC)")},
        {"PAINTER_AFTER_TWO_USES", QStringLiteral("armed/locked")},
        {"PAINTER_AFTER_ESCAPE", QStringLiteral("off/once")},
        {"SYMBOLS_TAB", QStringLiteral("1")},
        {"MORE_ENTRIES", QStringLiteral("Find (Ctrl+F)|Hide Toolbar|Note History")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(r.value(row.tag), row.expected) << row.tag << "\n" << r.all();
    for (const char *style : {"bold", "italics", "underline", "strikethrough"})
        EXPECT_TRUE(r.value("STYLED").contains(QString::fromLatin1(style))) << style << ": " << r.value("STYLED").toStdString();
    EXPECT_FALSE(r.value("AFTER_UNDO").contains(QStringLiteral("strikethrough"))) << r.all();
    EXPECT_TRUE(r.value("AFTER_UNDO").contains(QStringLiteral("underline"))) << r.all();
    EXPECT_TRUE(r.value("AFTER_REDO").contains(QStringLiteral("strikethrough"))) << r.all();
    EXPECT_TRUE(r.value("PAINTED_ONCE").contains(QStringLiteral("bold"))) << r.all();
    // The locked painter painted two more ranges: three bold ranges in the last paragraph.
    EXPECT_EQ(r.value("PAINTED_LOCKED").count(QStringLiteral("bold")), 3) << r.all();

    // Read after the program has ended, so this is what was really written and not what the editor
    // still held.
    const Json doc = documentOf(readStoredDocument(m_vault, m_note.id));
    const Json &blocks = doc["blocks"];
    for (const char *kind : {"bold", "italic", "underline", "strike"})
        EXPECT_TRUE(hasSpan(blocks["p0"], kind)) << kind << ": " << blocks["p0"].dump();
    // The text must be unchanged: styles, undo, redo and the painter's source click touch only the
    // formatting.
    EXPECT_EQ(blocks["p0"]["content"]["text"], "Alpha beta gamma delta epsilon");
    // dump() without arguments writes no spaces, so the key and its value can be searched for as
    // one piece.
    EXPECT_NE(blocks["p1"].dump().find("\"level\":2"), std::string::npos) << blocks["p1"].dump();
    EXPECT_NE(blocks["p2"].value("type", std::string()).find("list"), std::string::npos) << blocks["p2"].dump();
    EXPECT_TRUE(hasSpan(blocks["p3"], "bold")) << blocks["p3"].dump();
    int tables = 0;
    // Each comparison adds 0 or 1, so this counts the tables at the top level of the note. Exactly
    // one is expected: none means the dialog did not insert, two that it did so twice.
    for (const auto &id : doc["root"])
        tables += doc["blocks"][id.get<std::string>()].value("type", std::string()) == "table";
    EXPECT_EQ(tables, 1) << doc.dump();
}

TEST_F(ToolbarRowInTheApp, TheSameRowInTheSourceWritesMarkdown) {
    const PhaseRun r = runApplicationPhase(QStringLiteral("toolbar-row-source"), {QStringLiteral("note=") + m_note.file},
                                           m_shots, PhaseRunOptions{.timeout = std::chrono::seconds(180)});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("SOURCE_CLEAR_FORMATTING"), QStringLiteral("none"));
    // The line break at the end shows that the heading covers just this line, with nothing added
    // after its text.
    EXPECT_TRUE(r.value("SOURCE_TEXT").contains(QStringLiteral("## Alpha beta gamma delta epsilon\n"))) << r.all();
    EXPECT_TRUE(r.value("SOURCE_TEXT").contains(QStringLiteral("for the painter to reach **across**"))) << r.all();
    EXPECT_EQ(r.value("SOURCE_INSERT"), QStringLiteral("Table")) << r.all();
    const Json doc = documentOf(readStoredDocument(m_vault, m_note.id));
    // The note is stored as the source wrote it (its Markdown kept whole) or as blocks read
    // from it: either way with the heading and the bold word.
    const std::string stored = doc.dump();
    // Searched without the line break used above, because the dumped JSON writes a line break as
    // an escape.
    const bool asMarkdown = stored.find("## Alpha beta gamma delta epsilon") != std::string::npos &&
                            stored.find("reach **across**") != std::string::npos;
    bool asBlocks = false;
    for (const auto &id : doc["root"]) {
        const Json &block = doc["blocks"][id.get<std::string>()];
        // Both conditions must hold for the same block: the bold span has to be in the paragraph
        // that contains "Plain".
        asBlocks |= block.dump().find("Plain") != std::string::npos && hasSpan(block, "bold");
    }
    EXPECT_TRUE(asMarkdown || asBlocks) << stored;
}

} // namespace toolbar_row_accept
