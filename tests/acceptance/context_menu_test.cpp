// The editor's context menu in the real application on a real display (Xvfb). A note with a
// paragraph, a numbered list and a closing paragraph is written into the vault; a phase opens
// it as the library lists it and right-clicks with the pointer (xdotool): the menu opens at
// the pointer, and near the window's bottom-right corner wholly inside it; without an AI
// provider it has no AI entry. Copy and Cut go to the X clipboard (read back with xclip) and
// Paste brings the cut words back; Format, Paragraph and Insert submenus make a word bold, a
// paragraph a heading and insert a rule; the start value dialog refuses "0", "-3" and "1e9"
// and takes 5. The test then reads what the closed application stored.
#include "app_session.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "views/context_menu/context_menu_widgets.h"
#include "views/context_menu/editor_context_menu.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/rich_body.h"

#include "core/editor/task_registries.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Runs a helper program while the application goes on answering the display (xclip asks the
// application for the clipboard); its output, or none.
std::optional<QString> ctxRunTool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5'000))
        return std::nullopt;
    // Waiting with waitForFinished would block this thread: xclip would be asking this very
    // process for the clipboard while it could not answer, until the timeout.
    if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20s)) {
        // The killed process is given a moment to end, so that the QProcess is not destroyed while
        // its program is still running.
        p.kill();
        p.waitForFinished(2'000);
        return std::nullopt;
    }
    // A crash or a non-zero exit code gives no value, whereas a successful run that prints nothing
    // gives an empty string. Callers can tell the two apart.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Null when the editor has no context menu or one of another class; the phase checks for this
// before it uses the menu.
EditorContextMenu *ctxMenuOf(RichDocEditor &editor) { return dynamic_cast<EditorContextMenu *>(editor.contextMenu()); }

// A right click of the real pointer at a point of the window.
bool ctxRightClick(AppSession &s, QWidget &window, QPoint inWindow) {
    // xdotool moves the pointer in screen coordinates, while the callers work in those of the
    // window.
    const QPoint screen = window.mapToGlobal(inWindow);
    if (!ctxRunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y()),
                                                QStringLiteral("click"), QStringLiteral("3")}))
        return s.fail(QStringLiteral("xdotool could not right-click"));
    return true;
}

// Finds a row by its exact accessible name, so the labels passed in must match the interface's
// language, here English. Rows of a submenu are found the same way once they are visible.
ContextMenuCell *ctxRow(QWidget &window, const QString &label) {
    for (auto *cell : window.findChildren<ContextMenuCell *>(QStringLiteral("editorContextMenuRow")))
        if (cell->isVisible() && cell->accessibleName() == label)
            return cell;
    return nullptr;
}

bool ctxTap(AppSession &s, QWidget &window, const QString &label) {
    // Rows of a submenu appear only after their parent row was clicked, hence the wait. Its result
    // is dropped because the pointer itself tells: it stays null if the row never showed.
    ContextMenuCell *cell = nullptr;
    (void)waitUntil([&] { return (cell = ctxRow(window, label)) != nullptr; }, 5s);
    return s.click(cell, QStringLiteral("the menu row ") + label);
}

// Gives the centre of the character at the offset, in window coordinates. When the editor has no
// rectangle for it the result is a default point, which is 0,0, the window's top-left corner.
QPoint ctxTextPoint(RichDocEditor &editor, QWidget &window, const QString &id, int offset) {
    const auto rect = editor.globalRectForTextSpan(id, offset, offset + 1);
    return rect ? window.mapFromGlobal(rect->center().toPoint()) : QPoint();
}

// Selects `count` characters from the start of a block: a click into it, Home, Shift+Right.
void ctxSelectFromStart(AppSession &s, QWidget &window, RichDocEditor &editor, const QString &id, int count) {
    // The click puts the caret into the block and drops an earlier selection; Home then goes to
    // the start of the line. Clicking on the second character keeps the pointer well within the
    // text.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, ctxTextPoint(editor, window, id, 1));
    AppSession::pause(100);
    s.key(Qt::Key_Home);
    for (int i = 0; i < count; ++i)
        s.key(Qt::Key_Right, Qt::ShiftModifier);
    AppSession::pause(100);
}

// The one way the phase opens the menu. It returns true only once the panel exists, so callers may
// use menuPanel() right after it.
bool ctxOpenAt(AppSession &s, QWidget &window, EditorContextMenu &menu, QPoint at) {
    if (!ctxRightClick(s, window, at))
        return false;
    if (!waitUntil([&] { return menu.menuPanel() != nullptr; }, 5s))
        return s.fail(QStringLiteral("the context menu did not open"));
    AppSession::pause(150);
    return true;
}

QString ctxClipboard() {
    // The fallback text equals none of the expected clipboard contents, so a failed tool cannot
    // pass for a copied word.
    return ctxRunTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")})
        .value_or(QStringLiteral("<xclip failed>"));
}

QString ctxText(RichDocEditor &editor, const QString &id) {
    auto node = folivane::nodeAs<folivane::TextNode>(editor.state().tryGetNodeById(id));
    return node ? node->text().text() : QStringLiteral("<none>");
}

// The steps build on each other's edits: the cut shortens the paragraph that the paste then
// lengthens, and the same paragraph later becomes the heading. Moving a step changes the texts and
// offsets that those after it rely on.
void contextMenuPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *e = s.body() ? s.body()->editor() : nullptr;
    EditorContextMenu *menu = e ? ctxMenuOf(*e) : nullptr;
    if (!e || !menu) {
        s.fail(QStringLiteral("no rich editor with its context menu"));
        return;
    }
    if (!s.giveKeyboardTo(window))
        return;
    AppSession::pause(300);
    // At the pointer.
    const QPoint at = ctxTextPoint(*e, window, QStringLiteral("p0"), 8);
    if (!ctxOpenAt(s, window, *menu, at))
        return;
    // The panel's corner is brought into window coordinates like the click point, so a menu opened
    // exactly at the pointer reports "0,0".
    const QPoint corner = menu->menuPanel()->mapTo(&window, QPoint(0, 0));
    AppSession::report(QStringLiteral("MENU_OFFSET"),
                       QString::number(corner.x() - at.x()) + QLatin1Char(',') + QString::number(corner.y() - at.y()));
    AppSession::report(QStringLiteral("AI_ROW"), ctxRow(window, QStringLiteral("AI Operations")) ? QStringLiteral("shown") : QStringLiteral("absent"));
    // A missing row leaves an empty string in its place: without "Paragraph" the result has two
    // spaces between the other names and fails the comparison. This also proves that the menu was
    // showing its rows when the AI row was found absent.
    AppSession::report(QStringLiteral("SUBMENU_ROWS"), QStringList{ctxRow(window, QStringLiteral("Format")) ? "Format" : "",
                                                                   ctxRow(window, QStringLiteral("Paragraph")) ? "Paragraph" : "",
                                                                   ctxRow(window, QStringLiteral("Insert")) ? "Insert" : ""}
                                                           .join(QLatin1Char(' ')));
    s.screenshot(QStringLiteral("1-at-pointer"));
    // A press beside the menu only closes it.
    const QString before = ctxText(*e, QStringLiteral("p1"));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, ctxTextPoint(*e, window, QStringLiteral("p1"), 2));
    (void)waitUntil([&] { return menu->menuEntry() == nullptr; }, 5s);
    AppSession::report(QStringLiteral("CLOSED_BY_PRESS"), menu->menuEntry() ? QStringLiteral("no") : QStringLiteral("yes"));
    // Near the bottom-right corner of the page (of the window, but for the status row): the
    // menu lies wholly inside the window.
    QWidget *page = e->editorView()->viewport();
    // Only 14 pixels remain to the page's right and bottom edges, so a menu with its corner at the
    // pointer would run out of the page and has to be moved.
    const QPoint nearCorner = page->mapTo(&window, QPoint(page->width() - 14, page->height() - 14));
    AppSession::report(QStringLiteral("CORNER_GAP"), QString::number(window.width() - nearCorner.x()) + QLatin1Char(',') +
                                                         QString::number(window.height() - nearCorner.y()));
    if (!ctxOpenAt(s, window, *menu, nearCorner))
        return;
    // Both the position and the size are needed, since contains() is true only if the whole
    // rectangle lies within the window.
    const QRect panel(menu->menuPanel()->mapTo(&window, QPoint(0, 0)), menu->menuPanel()->size());
    AppSession::report(QStringLiteral("CORNER_INSIDE"), window.rect().contains(panel) ? QStringLiteral("yes") : QStringLiteral("no"));
    s.screenshot(QStringLiteral("2-corner"));
    // A press low in the middle of the window, away from the text, closes the menu before the next
    // step selects something.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(window.width() / 2, window.height() - 20));
    (void)waitUntil([&] { return menu->menuEntry() == nullptr; }, 5s);

    // Copy "Alpha", cut "Alpha " ... through the X clipboard.
    ctxSelectFromStart(s, window, *e, QStringLiteral("p0"), 5);
    // The right click lands on the third character, inside the selected "Alpha". Copy yields the
    // whole word only if that click leaves the selection alone.
    if (!ctxOpenAt(s, window, *menu, ctxTextPoint(*e, window, QStringLiteral("p0"), 2)) || !ctxTap(s, window, QStringLiteral("Copy")))
        return;
    AppSession::pause(200);
    AppSession::report(QStringLiteral("COPIED"), ctxClipboard());
    // Four characters of "Last words" are "Last", so the cut leaves " words" with its leading
    // space.
    ctxSelectFromStart(s, window, *e, QStringLiteral("p1"), 4);
    if (!ctxOpenAt(s, window, *menu, ctxTextPoint(*e, window, QStringLiteral("p1"), 1)) || !ctxTap(s, window, QStringLiteral("Cut")))
        return;
    AppSession::pause(200);
    AppSession::report(QStringLiteral("CUT"), ctxClipboard());
    AppSession::report(QStringLiteral("AFTER_CUT"), ctxText(*e, QStringLiteral("p1")));
    // Paste at the end of the closing paragraph.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, ctxTextPoint(*e, window, QStringLiteral("p1"), 1));
    s.key(Qt::Key_End);
    AppSession::pause(100);
    // The right click falls on the "o" of " words" while the caret stands at the end. The expected
    // " wordsLast" therefore also shows that opening the menu does not move the caret; pasting at
    // the pointer would split the word.
    if (!ctxOpenAt(s, window, *menu, ctxTextPoint(*e, window, QStringLiteral("p1"), 2)) || !ctxTap(s, window, QStringLiteral("Paste")))
        return;
    (void)waitUntil([&] { return ctxText(*e, QStringLiteral("p1")).endsWith(QStringLiteral("Last")); }, 5s);
    AppSession::report(QStringLiteral("AFTER_PASTE"), ctxText(*e, QStringLiteral("p1")));

    // Format > Bold on "Alpha"; Paragraph > Heading 2 on the closing paragraph; Insert > rule.
    ctxSelectFromStart(s, window, *e, QStringLiteral("p0"), 5);
    if (!ctxOpenAt(s, window, *menu, ctxTextPoint(*e, window, QStringLiteral("p0"), 2)) || !ctxTap(s, window, QStringLiteral("Format")))
        return;
    s.screenshot(QStringLiteral("3-format"));
    if (!ctxTap(s, window, QStringLiteral("Bold")))
        return;
    AppSession::pause(200);
    // A plain click leaves a caret and no selection in the closing paragraph, which is the block
    // the heading command is meant for.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, ctxTextPoint(*e, window, QStringLiteral("p1"), 1));
    AppSession::pause(100);
    if (!ctxOpenAt(s, window, *menu, ctxTextPoint(*e, window, QStringLiteral("p1"), 2)) || !ctxTap(s, window, QStringLiteral("Paragraph")))
        return;
    s.screenshot(QStringLiteral("4-paragraph"));
    if (!ctxTap(s, window, QStringLiteral("Heading 2")))
        return;
    AppSession::pause(300);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, ctxTextPoint(*e, window, QStringLiteral("p0"), 3));
    s.key(Qt::Key_End);
    AppSession::pause(100);
    if (!ctxOpenAt(s, window, *menu, ctxTextPoint(*e, window, QStringLiteral("p0"), 3)) || !ctxTap(s, window, QStringLiteral("Insert")))
        return;
    s.screenshot(QStringLiteral("5-insert"));
    if (!ctxTap(s, window, QStringLiteral("Horizontal Rule")))
        return;
    AppSession::pause(300);

    // The start value of the numbered list: three refusals, then 5.
    QStringList refused;
    // The accepted value comes last. Once 5 is stored the list has a start number, and a refused
    // entry tried after it would report 5 instead of "none".
    for (const QString &typed : {QStringLiteral("0"), QStringLiteral("-3"), QStringLiteral("1e9"), QStringLiteral("5")}) {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, ctxTextPoint(*e, window, QStringLiteral("l1"), 1));
        AppSession::pause(100);
        if (!ctxOpenAt(s, window, *menu, ctxTextPoint(*e, window, QStringLiteral("l1"), 2)) ||
            !ctxTap(s, window, QStringLiteral("List Number")) || !ctxTap(s, window, QStringLiteral("Set Start Value...")))
            return;
        auto *field = s.waitForShown<QLineEdit>(QStringLiteral("listStartNumberField"), 5s);
        if (!field)
            return;
        (void)waitUntil([&] { return field->hasFocus(); }, 3s);
        // Selects what the field already holds, so that the typed value replaces it rather than
        // being added to it.
        s.key(Qt::Key_A, Qt::ControlModifier);
        s.type(typed);
        QPushButton *ok = nullptr;
        // The button is looked up by its text among the children of the field's parent. With no
        // such button the pointer stays null.
        for (auto *b : field->parentWidget()->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("OK"))
                ok = b;
        if (!s.click(ok, QStringLiteral("the OK button")))
            return;
        AppSession::pause(300);
        // Reads the number from the editor's state, not from the dialog, so a refusal counts only
        // if the list itself has no start value.
        const auto start = e->state().listTasks().listStartNumberOf(QStringLiteral("l1"));
        refused << typed + QLatin1Char('=') + (start ? QString::number(*start) : QStringLiteral("none"));
    }
    AppSession::report(QStringLiteral("START_VALUES"), refused.join(QLatin1Char(' ')));
    s.screenshot(QStringLiteral("6-numbered"));
    AppSession::report(QStringLiteral("BLOCKS"), s.shownBlocks());
    // Control+W closes the note's tab while the menu is open: the menu goes with its editor
    // and no barrier is left over the window.
    if (!ctxOpenAt(s, window, *menu, ctxTextPoint(*e, window, QStringLiteral("p0"), 2)))
        return;
    // Closing the tab may delete the editor, which would leave the plain pointer dangling. The
    // QPointer turns null in that case, so both a deleted and a hidden editor count as gone.
    QPointer<RichDocEditor> closing(e);
    s.key(Qt::Key_W, Qt::ControlModifier);
    // The tab asks whether to keep the edits: Save.
    if (auto *save = s.waitForShown<QPushButton>(QStringLiteral("unsavedTabSave"), 10s); !save || !s.click(save, QStringLiteral("Save")))
        return;
    (void)waitUntil([&] { return closing.isNull() || !closing->isVisible(); }, 10s);
    AppSession::pause(300);
    int barriers = 0;
    // Adds one for each layer still visible. Layers that exist but are hidden do not matter, since
    // they take no clicks.
    for (auto *layer : window.findChildren<ContextMenuLayer *>())
        barriers += layer->isVisible();
    AppSession::report(QStringLiteral("EDITOR_GONE"), closing.isNull() || !closing->isVisible() ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("LAYERS_AFTER_CLOSE"), QString::number(barriers));
    // childAt gives the visible child that lies under the point, so a barrier left over the page
    // would be found here in place of the page's own widget.
    QWidget *hit = window.childAt(window.rect().center());
    AppSession::report(QStringLiteral("CENTRE_TAKES_CLICKS"),
                       hit && !qobject_cast<ContextMenuLayer *>(hit) ? QStringLiteral("yes") : QStringLiteral("no"));
    s.screenshot(QStringLiteral("7-tab-closed"));
    closeMainWindow(s, window);
}

const bool kContextMenuPhases = registerPhase(QStringLiteral("context-menu"), contextMenuPhase);

// ---------------------------------------------------------------- the test's side

class EditorContextMenuInTheApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kContextMenuPhases);
        // The program's mere start is tested, as execute() gives a negative result when it cannot
        // be started. Skipping in SetUp keeps the test body from running at all.
        if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0 ||
            QProcess::execute(QStringLiteral("xclip"), {QStringLiteral("-version")}) != 0)
            GTEST_SKIP() << "xdotool and xclip are needed";
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("Menus"), currentTestName());
    }
    QString m_vault;
    QString m_shots;
};

// Builds a block without any formatting: its spans are empty, so a bold span found in the stored
// note can only come from the menu.
Json ctxTextBlock(const char *id, const char *type, const char *text, Json attrs = Json::object()) {
    return {{"id", id}, {"type", type}, {"content", {{"text", text}, {"spans", Json::array()}}}, {"attrs", attrs}};
}

} // namespace

TEST_F(EditorContextMenuInTheApp, RightClicksOpenTheMenuWhoseRowsReachTheClipboardAndTheNote) {
    openVaultService(m_vault);
    const Json root = {"p0", "l1", "l2", "p1"};
    Json blocks = Json::object();
    blocks["p0"] = ctxTextBlock("p0", "paragraph", "Alpha beta gamma");
    // Neither list item has a start number, which is why the three refused entries are expected to
    // report "none".
    blocks["l1"] = ctxTextBlock("l1", "list_item", "first", {{"list_type", "ordered"}, {"indent", 0}});
    blocks["l2"] = ctxTextBlock("l2", "list_item", "second", {{"list_type", "ordered"}, {"indent", 0}});
    blocks["p1"] = ctxTextBlock("p1", "paragraph", "Last words");
    const StoredNote note = createStoredNote(QStringLiteral("Menus"), root, blocks, Json::object());
    // The test's own service lets go of the vault before the application is started on it.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("context-menu"), {QStringLiteral("note=") + note.file}, m_shots);
    // Failures reported by the phase are checked first, since a phase that stopped early leaves
    // later values missing and the comparisons below would only hide the cause.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("MENU_OFFSET"), QStringLiteral("0,0")) << r.all();
    EXPECT_EQ(r.value("AI_ROW"), QStringLiteral("absent"));
    EXPECT_EQ(r.value("SUBMENU_ROWS"), QStringLiteral("Format Paragraph Insert"));
    EXPECT_EQ(r.value("CLOSED_BY_PRESS"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("CORNER_INSIDE"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("COPIED"), QStringLiteral("Alpha"));
    EXPECT_EQ(r.value("CUT"), QStringLiteral("Last"));
    EXPECT_EQ(r.value("AFTER_CUT"), QStringLiteral(" words"));
    EXPECT_EQ(r.value("AFTER_PASTE"), QStringLiteral(" wordsLast"));
    EXPECT_EQ(r.value("START_VALUES"), QStringLiteral("0=none -3=none 1e9=none 5=5"));
    EXPECT_EQ(r.value("EDITOR_GONE"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("LAYERS_AFTER_CLOSE"), QStringLiteral("0"));
    EXPECT_EQ(r.value("CENTRE_TAKES_CLICKS"), QStringLiteral("yes"));

    // From here on the evidence is the stored document rather than the editor's state, so these
    // checks also cover the Save given when the tab was closed.
    const Json doc = documentOf(readStoredDocument(m_vault, note.id));
    QStringList types;
    // Follows the root list, so a rule counts only if it has a place in the note's order and not
    // merely an entry among the blocks.
    for (const auto &id : doc["root"])
        types << QString::fromStdString(doc["blocks"][id.get<std::string>()].value("type", std::string()));
    EXPECT_TRUE(types.contains(QStringLiteral("hr"))) << doc.dump(1);
    const Json &p0 = doc["blocks"]["p0"];
    bool bold = false;
    // Looks for a bold span starting at offset 0, where "Alpha" begins. The default of -1 keeps a
    // span without a start from matching, and the span's end is not checked.
    for (const auto &span : p0["content"].value("spans", Json::array()))
        bold = bold || (span.value("kind", std::string()) == "bold" && span.value("start", -1) == 0);
    EXPECT_TRUE(bold) << p0.dump(1);
    // The paragraph is looked up by its old id, so the change to a heading must have kept the
    // block and altered only its type.
    EXPECT_EQ(doc["blocks"]["p1"].value("type", std::string()), "heading") << doc["blocks"]["p1"].dump(1);
    EXPECT_EQ(doc["blocks"]["l1"]["attrs"].value("start_number", 0), 5) << doc["blocks"]["l1"].dump(1);
}
