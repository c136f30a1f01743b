// The floating selection toolbar in the real program on a real display (Xvfb). A note of five
// paragraphs is written into the vault before the program starts; the phase selects text by a
// mouse drag and by Shift and the arrow keys, presses the toolbar's buttons (bold, highlight,
// text colour, a preset font size, the custom size dialog with refused and accepted entries,
// alignment) with the pointer and hides the toolbar with Escape, reporting what the screen
// showed; the test then reads what the closed program left in the vault.
#include "app_session.h"
#include "stored_vault.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/links/selection_toolbar.h"
#include "main/home/home_page.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "views/editor/rich_doc_editor.h"
#include "views/links/rich_doc_links.h"
#include "views/pane/rich_body.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- inside the application

RichDocEditor *seltbEditor(AppSession &s) { return s.body() ? s.body()->editor() : nullptr; }

// Looks through the top-level windows for a toolbar row container that is really on screen, since
// isVisible() is false as soon as an ancestor is hidden. A null result is an answer in itself: the
// phase reads it as "no toolbar" while the mouse button is held and again after Escape.
QWidget *seltbShownRows() {
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QWidget *w : top->findChildren<QWidget *>(QStringLiteral("selToolbarRows")))
            if (w->isVisible())
                return w;
    return nullptr;
}

// The shown toolbar button with a label (a swatch when `swatch`), waited for.
QToolButton *seltbButton(const QString &label, bool swatch = false) {
    // Polled for up to 10 s, as a button may appear only after an earlier click has opened its
    // panel. When the time runs out the result stays null.
    QToolButton *found = nullptr;
    (void)waitUntil(
        [&] {
            // Cleared on each poll, so a button seen earlier that has since gone is not returned.
            found = nullptr;
            // The property test reads both ways: with swatch false the button must have no
            // seltbHex, with swatch true it must have one, so a plain button and a colour swatch
            // of the same label are kept apart. Buttons directly inside seltbRecentColors are
            // skipped, because a colour used before could show there under the same name as its
            // palette swatch.
            if (QWidget *rows = seltbShownRows())
                for (QToolButton *b : rows->findChildren<QToolButton *>())
                    if (b->accessibleName() == label && b->isVisible() && b->property("seltbHex").isNull() != swatch &&
                        b->parentWidget()->objectName() != QLatin1String("seltbRecentColors"))
                        found = b;
            return found != nullptr;
        },
        10s);
    return found;
}

// Where a paragraph starts and its middle height, in the main window.
QPoint seltbParagraphStart(RichDocEditor &editor, QWidget &window, const QString &id) {
    // The result is in window coordinates, because the callers send their mouse events to the
    // window's handle. A paragraph without a layout box gives a null point, that is (0, 0).
    folivane::FolivaneView *view = editor.editorView();
    const auto box = view->documentLayout().componentRect(id);
    if (!box)
        return {};
    // The rectangle goes from document to viewport coordinates, which takes the scrolling into
    // account. One pixel in from the left edge keeps the point inside the box while still before
    // the middle of the first letter.
    const QRectF shown = view->documentToViewport(*box);
    return view->viewport()->mapTo(&window, QPointF(shown.left() + 1, shown.center().y()).toPoint());
}

// Lets the toolbar follow the last selection change (its report waits 150 ms).
void seltbSettle() { AppSession::pause(450); }

// Puts the caret at the start of a paragraph by a click and selects five characters with
// Shift and the right arrow.
bool seltbSelectByKeys(AppSession &s, QWidget &window, const QString &id) {
    // The editor is used unchecked here; the phase makes sure that it exists before the first
    // call.
    RichDocEditor *editor = seltbEditor(s);
    const QPoint at = seltbParagraphStart(*editor, window, id);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    // Waits until the caret itself is in the paragraph. Shift and an arrow extend whatever
    // selection there is, so keys sent too early would stretch the previous paragraph's selection.
    if (!waitUntil([&] {
            const auto sel = editor->state().composer()->selection();
            return sel && sel->isCollapsed() && sel->extent().nodeId() == id;
        }, 10s))
        return s.fail(QStringLiteral("the caret did not go into ") + id);
    AppSession::pause(300);
    // From offset 0 five steps select characters 0 to 4, which is the range the test expects in
    // the stored spans.
    for (int i = 0; i < 5; ++i)
        s.key(Qt::Key_Right, Qt::ShiftModifier);
    seltbSettle();
    return true;
}

// Finds an entry of the open font size menu by its accessible name. The panel is asked for again
// on each poll, because it may not be open yet right after the click on the size control.
QWidget *seltbMenuEntry(const QString &label) {
    QWidget *found = nullptr;
    (void)waitUntil(
        [&] {
            found = nullptr;
            if (QWidget *panel = openFrostedMenuPanel())
                for (QWidget *w : panel->findChildren<QWidget *>(QStringLiteral("fontSizeEntry")))
                    if (w->accessibleName() == label)
                        found = w;
            return found != nullptr;
        },
        10s);
    return found;
}

QString seltbYesNo(bool v) { return v ? QStringLiteral("yes") : QStringLiteral("no"); }

// Runs inside the program and hands its findings over as named reports, which the test reads by
// the same names. Each formatting step has a paragraph of its own, so the stored spans can be
// traced to one step. A failed step returns at once, as the later ones build on its state.
void seltbPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *editor = seltbEditor(s);
    if (!editor || !editor->editorView())
        return (void)s.fail(QStringLiteral("no rich editor"));
    // The stored size is a ratio to the body size, so the test needs this number to work out the
    // expected scale.
    AppSession::report(QStringLiteral("BODY_SIZE"), QString::number(editor->state().keys().runtimeFontSize()));

    // 1. A mouse drag over the first paragraph; nothing while the button is held.
    const QPoint from = seltbParagraphStart(*editor, window, QStringLiteral("p0"));
    // 90 pixels is meant to cover only part of the line; the test checks that the bold span ends
    // before the paragraph does.
    const QPoint to = from + QPoint(90, 0);
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
    // The pointer travels in eight steps, so the editor sees a drag and not a single jump: 11
    // pixels at i = 1, 45 at i = 4, the full 90 at i = 8.
    for (int i = 1; i <= 8; ++i) {
        QTest::mouseMove(window.windowHandle(), from + (to - from) * i / 8);
        AppSession::pause(20);
    }
    // Longer than the 150 ms the selection report waits, so a toolbar that wrongly came up during
    // the drag would be visible by now.
    AppSession::pause(400);
    AppSession::report(QStringLiteral("TOOLBAR_WHILE_HELD"), seltbYesNo(seltbShownRows() != nullptr));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, to);
    const bool afterDrag = waitUntil([] { return seltbShownRows() != nullptr; }, 10s);
    AppSession::report(QStringLiteral("TOOLBAR_AFTER_DRAG"), seltbYesNo(afterDrag));
    if (QWidget *rows = seltbShownRows()) {
        // The rows are mapped into the main window so that they can be compared with the
        // paragraph's point; mapTo() needs that window to be their ancestor.
        const QRect box(rows->mapTo(&window, QPoint(0, 0)), rows->size());
        AppSession::report(QStringLiteral("TOOLBAR_NEAR_DRAG"), seltbYesNo(std::abs(box.center().y() - from.y()) < 120));
    }
    s.screenshot(QStringLiteral("1-after-drag"));
    seltbSettle();
    if (!s.click(seltbButton(QStringLiteral("Bold")), QStringLiteral("Bold")))
        return;
    AppSession::pause(300);

    // 2. Shift and arrows over the second paragraph: highlight and text colour.
    if (!seltbSelectByKeys(s, window, QStringLiteral("p1")))
        return;
    AppSession::report(QStringLiteral("TOOLBAR_AFTER_KEYS"), seltbYesNo(waitUntil([] { return seltbShownRows() != nullptr; }, 10s)));
    if (QWidget *rows = seltbShownRows()) {
        const QRect box(rows->mapTo(&window, QPoint(0, 0)), rows->size());
        // Measured afresh, as p1 may have moved since the first paragraph was formatted.
        const QPoint p1 = seltbParagraphStart(*editor, window, QStringLiteral("p1"));
        AppSession::report(QStringLiteral("TOOLBAR_NEAR_KEYS"), seltbYesNo(std::abs(box.center().y() - p1.y()) < 120));
    }
    // The operands run from left to right, so the swatch is looked for only after the click that
    // opens its panel. The same holds for the other chained clicks.
    if (!s.click(seltbButton(QStringLiteral("Highlight")), QStringLiteral("Highlight")) ||
        !s.click(seltbButton(QStringLiteral("Yellow"), true), QStringLiteral("the yellow swatch")))
        return;
    seltbSettle();
    // No new selection is made: the text colour must land on the same five characters as the
    // highlight, so the selection has to survive the first button.
    if (!s.click(seltbButton(QStringLiteral("Selected Text Color")), QStringLiteral("Selected Text Color")) ||
        !s.click(seltbButton(QStringLiteral("Blue"), true), QStringLiteral("the blue swatch")))
        return;
    seltbSettle();
    s.screenshot(QStringLiteral("2-colours"));

    // 3. A preset size for the third paragraph.
    if (!seltbSelectByKeys(s, window, QStringLiteral("p2")) ||
        !s.click(seltbButton(QStringLiteral("Font Size")), QStringLiteral("the font size control")) ||
        !s.click(seltbMenuEntry(QStringLiteral("24")), QStringLiteral("the size 24")))
        return;
    seltbSettle();

    // 4. The custom dialog for the fourth: 7 and "abc" are refused, 96 is taken.
    if (!seltbSelectByKeys(s, window, QStringLiteral("p3")) ||
        !s.click(seltbButton(QStringLiteral("Font Size")), QStringLiteral("the font size control")) ||
        !s.click(seltbMenuEntry(QStringLiteral("...")), QStringLiteral("the custom size entry")))
        return;
    // The dialog's widgets go with it once it closes.
    QPointer<QLineEdit> field = s.waitForShown<QLineEdit>(QStringLiteral("customFontSizeField"), 10s);
    // QPointer turns null when its widget is destroyed, which lets the code below tell a closed
    // dialog from an open one without touching a dead widget.
    QPointer<QPushButton> ok = field ? s.waitForShown<QPushButton>(QStringLiteral("customFontSizeOk"), 5s) : nullptr;
    if (!field || !ok)
        return;
    // One refused entry: the report's name, the text typed, and whether it is confirmed with
    // Return or with the OK button. The two entries cover both ways.
    struct Entry {
        const char *tag;
        const char *typed;
        bool enter;
    };
    for (const Entry &e : {Entry{"DIALOG_AFTER_7", "7", false}, Entry{"DIALOG_AFTER_ABC", "abc", true}}) {
        // Selects the old text so that typing replaces it; otherwise the second entry would read
        // "7abc".
        s.key(Qt::Key_A, Qt::ControlModifier);
        s.type(QString::fromLatin1(e.typed));
        if (e.enter)
            s.key(Qt::Key_Return);
        else if (!s.click(ok, QStringLiteral("OK")))
            return;
        AppSession::pause(300);
        if (!field)
            return (void)s.fail(QStringLiteral("the dialog closed on ") + QString::fromLatin1(e.typed));
        // Reports visibility and text together, such as "yes 7", which shows that the refused
        // entry was also left in the field.
        AppSession::report(QString::fromLatin1(e.tag), seltbYesNo(field->isVisible()) + QLatin1Char(' ') + field->text());
        (void)s.giveKeyboardTo(*field->window());
        // The click on OK may have taken the focus, and the next Ctrl+A and typing must reach the
        // field.
        field->setFocus(Qt::MouseFocusReason);
    }
    s.screenshot(QStringLiteral("3-custom-refused"));
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.type(QStringLiteral("96"));
    if (!s.click(ok, QStringLiteral("OK")))
        return;
    // The wait is negated because the report says whether the dialog is still open: "no" means it
    // closed. A destroyed field and a hidden one both count as closed.
    AppSession::report(QStringLiteral("DIALOG_AFTER_96"),
                       seltbYesNo(!waitUntil([&] { return !field || !field->isVisible(); }, 10s)));
    seltbSettle();

    // 5. The fifth paragraph centred through the second row's alignment panel.
    if (!seltbSelectByKeys(s, window, QStringLiteral("p4")))
        return;
    // The order matters, as each click brings up the control that the next one looks for.
    for (const char *label : {"More", "Align", "Align Center"}) {
        if (!s.click(seltbButton(QString::fromLatin1(label)), QString::fromLatin1(label)))
            return;
        AppSession::pause(200);
    }
    seltbSettle();

    // 6. Escape hides the toolbar.
    if (!seltbSelectByKeys(s, window, QStringLiteral("p0")))
        return;
    // Without this check a toolbar that never appeared would pass as hidden by Escape.
    const bool before = waitUntil([] { return seltbShownRows() != nullptr; }, 10s);
    s.key(Qt::Key_Escape);
    const bool hidden = waitUntil([] { return seltbShownRows() == nullptr; }, 5s);
    AppSession::report(QStringLiteral("ESCAPE_HIDES"), seltbYesNo(before && hidden));
    closeMainWindow(s, window);
}

// Registered while static objects are initialised, before main() runs. The name must match the one
// the test gives to runApplicationPhase().
const bool kSeltbPhases = registerPhase(QStringLiteral("selection-toolbar"), seltbPhase);

// ---------------------------------------------------------------- the test's side

Json seltbParagraph(const std::string &id, const std::string &text) {
    // The span list is an explicit Json::array(), since empty braces would become null instead of
    // an empty list.
    return {{"id", id}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}};
}

// The pointer leads into doc and is valid only as long as doc is; an unknown id gives null.
const Json *seltbBlock(const Json &doc, const std::string &id) {
    if (doc.contains("blocks") && doc["blocks"].contains(id))
        return &doc["blocks"][id];
    return nullptr;
}

// The spans of a stored block of one kind ("bold", "highlight", "font_size", ...).
std::vector<Json> seltbSpans(const Json &doc, const std::string &id, const std::string &kind) {
    std::vector<Json> out;
    const Json *b = seltbBlock(doc, id);
    if (b && b->contains("content") && (*b)["content"].contains("spans"))
        for (const Json &span : (*b)["content"]["spans"])
            if (span.value("kind", std::string()) == kind)
                out.push_back(span);
    return out;
}

class SelectionToolbarInTheApp : public ::testing::Test {
protected:
    // Old screenshots are removed and the vault folder is made per test name, so nothing from an
    // earlier run can be taken for this one's result.
    void SetUp() override {
        ASSERT_TRUE(kSeltbPhases);
        const QString name = currentTestName();
        m_shots = QStringLiteral(ZD_ACCEPT_SCREENSHOTS) + QStringLiteral("/SelectionToolbarInTheApp/") + name;
        QDir(m_shots).removeRecursively();
        m_vault = freshVaultFolder(QStringLiteral("SelectionToolbar"), name);
    }
    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(SelectionToolbarInTheApp, DragAndKeySelectionsShowItAndItsButtonsReachTheStoredNote) {
    const Json root = {"p0", "p1", "p2", "p3", "p4"};
    // The blocks are keyed by id, and root gives their order on the page.
    Json blocks = Json::object();
    const std::vector<std::string> texts{"Bold words come first here", "Colours go on these words",
                                         "Sized by the preset menu", "Sized by the custom dialog", "Centred by the panel"};
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string id = "p" + std::to_string(i);
        blocks[id] = seltbParagraph(id, texts[i]);
    }
    openVaultService(m_vault);
    const StoredNote note = createStoredNote(QStringLiteral("Toolbar"), root, blocks, Json::object());
    // The service is closed in this process before the program starts and works on the same vault.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun run = runApplicationPhase(QStringLiteral("selection-toolbar"), {QStringLiteral("note=") + note.file}, m_shots);
    // Stops here on a failed run, because the reports and the stored note would then be
    // incomplete.
    ASSERT_EQ(run.exitCode, 0) << run.all();
    EXPECT_EQ(run.value("TOOLBAR_WHILE_HELD"), QStringLiteral("no")) << run.all();
    EXPECT_EQ(run.value("TOOLBAR_AFTER_DRAG"), QStringLiteral("yes"));
    EXPECT_EQ(run.value("TOOLBAR_NEAR_DRAG"), QStringLiteral("yes"));
    EXPECT_EQ(run.value("TOOLBAR_AFTER_KEYS"), QStringLiteral("yes"));
    EXPECT_EQ(run.value("TOOLBAR_NEAR_KEYS"), QStringLiteral("yes"));
    EXPECT_EQ(run.value("DIALOG_AFTER_7"), QStringLiteral("yes 7")) << "7 is refused and the dialog kept";
    EXPECT_EQ(run.value("DIALOG_AFTER_ABC"), QStringLiteral("yes abc")) << "abc is refused and the dialog kept";
    EXPECT_EQ(run.value("DIALOG_AFTER_96"), QStringLiteral("no")) << "96 is taken";
    EXPECT_EQ(run.value("ESCAPE_HIDES"), QStringLiteral("yes"));
    const double body = run.number("BODY_SIZE");
    // The body size is the divisor for the scales below.
    ASSERT_GT(body, 0);

    const Json stored = readStoredDocument(m_vault, note.id);
    ASSERT_FALSE(stored.is_null());
    const Json &doc = documentOf(stored);
    const auto bold = seltbSpans(doc, "p0", "bold");
    ASSERT_EQ(bold.size(), 1u) << doc.dump();
    EXPECT_EQ(bold[0].value("start", -1), 0);
    EXPECT_GT(bold[0].value("end", -1), 0);
    // The text has 26 characters and the end is inclusive, so an end below 25 leaves out at least
    // the last letter. The default of 99 makes a missing end fail.
    EXPECT_LT(bold[0].value("end", 99), int(texts[0].size()) - 1) << "only the dragged words";

    struct Span {
        const char *block, *kind, *field;
        std::string value;
    };
    // Both spans are on p1 and must cover the same range. The colours are compared in lower case,
    // so the case of the stored hex digits does not matter.
    for (const Span &c : {Span{"p1", "highlight", "color", "#ffeb3b"}, Span{"p1", "text_color", "color", "#2196f3"}}) {
        SCOPED_TRACE(std::string(c.block) + " " + c.kind);
        const auto spans = seltbSpans(doc, c.block, c.kind);
        ASSERT_EQ(spans.size(), 1u) << doc.dump();
        QString value = QString::fromStdString(spans[0].value("data", Json::object()).value(c.field, std::string()));
        EXPECT_EQ(value.toLower().toStdString(), c.value);
        EXPECT_EQ(spans[0].value("start", -1), 0);
        EXPECT_EQ(spans[0].value("end", -1), 4) << "the five selected characters (the end is the last one)";
    }
    struct Size {
        const char *block;
        double size;
    };
    // The scale is the chosen size over the body size: with a body of 16, 24 would be stored as
    // 1.5 and 96 as 6. A missing scale reads as 0 and fails.
    for (const Size &c : {Size{"p2", 24}, Size{"p3", 96}}) {
        SCOPED_TRACE(c.block);
        const auto spans = seltbSpans(doc, c.block, "font_size");
        ASSERT_EQ(spans.size(), 1u) << doc.dump();
        EXPECT_NEAR(spans[0].value("data", Json::object()).value("scale", 0.0), c.size / body, 1e-6);
    }
    const Json *centred = seltbBlock(doc, "p4");
    ASSERT_NE(centred, nullptr);
    EXPECT_EQ(centred->value("attrs", Json::object()).value("align", std::string()), "center") << centred->dump();
    // The alignment must stay with p4. This includes p0, which was selected again after the
    // centring for the Escape step.
    for (const char *other : {"p0", "p1", "p2", "p3"})
        EXPECT_NE(seltbBlock(doc, other)->value("attrs", Json::object()).value("align", std::string()), "center") << other;
}
