// The formula preview cards in the real application on a real display (Xvfb). A note with one
// paragraph is opened; "$x^2$" is typed at its end through the window system and the caret
// moved back into it: the card shows the typeset formula below the line, the pin keeps it while
// the caret leaves, Ctrl+wheel zooms it and the close button removes it. The pane is then
// switched to the Markdown source, where a click into the formula opens the source's card.
// The closed application's stored note holds the typed source.
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "support/wait_until.h"
#include "views/editor/latex_caret_preview.h"
#include "views/editor/rich_doc_editor.h"
#include "views/math/latex_preview_card.h"
#include "views/math/markdown_latex_hover_preview.h"
#include "views/math/math_edit_dialog.h"
#include "views/math/math_formula_view.h"
#include "views/math/math_symbol_section.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/rich_body.h"
#include "views/source/markdown_source_editor.h"

#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- inside the application

LatexPreviewCard *formulaCardShown(QWidget &window) {
    // Hidden cards may stay in the window's tree, so visibility decides. Null means that no card
    // is on show, and the waits below rely on that for both appearing and vanishing.
    for (LatexPreviewCard *card : window.findChildren<LatexPreviewCard *>())
        if (card->isVisible())
            return card;
    return nullptr;
}

// A press through the window system at a point of `widget`.
void formulaClickAt(QWidget *widget, QPoint at) {
    // The point is given in the widget's own coordinates and mapped to its top-level window, which
    // is a dialog's own window when the widget sits in one. Qt then chooses the receiver by
    // position, so a widget lying on top would get the press. Handling the events here lets
    // callers read the result right after.
    QWidget *top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, at));
    QApplication::processEvents();
}

// Only reports values for the test to compare, and fails where going on makes no sense. The steps
// share one note and one caret: the formula typed at the start is the one pinned, closed, pinned
// again and at last looked up in the Markdown source.
void formulaPreviewPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *editor = s.body() ? s.body()->editor() : nullptr;
    if (!editor || !s.giveKeyboardTo(window)) {
        s.fail(QStringLiteral("no rich editor with the keyboard"));
        return;
    }
    s.body()->focusAtEnd();
    AppSession::pause(100);
    s.type(QStringLiteral(" $x^2$"));
    // The typed text makes "Area $x^2$", with the caret at offset 10. One step left puts it at 9,
    // before the closing dollar sign, and the second at 8, between "^" and "2", well inside the
    // formula.
    s.key(Qt::Key_Left);
    s.key(Qt::Key_Left);
    (void)waitUntil([&] { return formulaCardShown(window) != nullptr; }, 10s);
    LatexPreviewCard *card = formulaCardShown(window);
    AppSession::report(QStringLiteral("CARD"), card ? card->formula()->source() : QStringLiteral("<none>"));
    if (!card) {
        s.fail(QStringLiteral("no card for the caret inside the formula"));
        return;
    }
    (void)waitUntil([&] { return !card->formula()->isPending(); }, 20s);
    // Without an image the card's error text is reported in place of "yes", so a failed comparison
    // shows why typesetting failed.
    AppSession::report(QStringLiteral("TYPESET"), card->formula()->hasImage() ? QStringLiteral("yes") : card->formula()->shownError());
    // Below the caret's line.
    const QRect caretBox = editor->inputWidget() ? editor->inputWidget()->inputMethodQuery(Qt::ImCursorRectangle).toRect() : QRect();
    // The caret's rectangle comes in the input widget's coordinates, so it is mapped to the
    // window, as is the card's corner below. y grows downwards: a card whose top is greater than
    // the caret's bottom lies beneath the line.
    const int caretBottom = editor->inputWidget() ? editor->inputWidget()->mapTo(&window, caretBox.bottomLeft()).y() : 0;
    AppSession::report(QStringLiteral("BELOW"), card->mapTo(&window, QPoint(0, 0)).y() > caretBottom ? QStringLiteral("yes")
                                                                                                    : QStringLiteral("no"));
    s.screenshot(QStringLiteral("1-caret-card"));
    // Ctrl+wheel over the formula enlarges it.
    {
        QWidget *area = card->formulaScroll()->viewport();
        const QPointF at(area->rect().center());
        // An angle of 120 is one notch of a common mouse wheel, and one notch is expected to take
        // the scale from 1.00 to 1.10. Control has to be set in the event itself, as no key is
        // held down. sendEvent delivers it before returning, so the scale can be read at once.
        QWheelEvent wheel(at, area->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &wheel);
        AppSession::report(QStringLiteral("ZOOM"), QString::number(editor->latexPreview().scale(), 'f', 2));
    }
    // Fetched again so that the press goes to the card on show after the zoom.
    card = formulaCardShown(window);
    formulaClickAt(card->pinButton(), card->pinButton()->rect().center());
    (void)waitUntil([&] { return editor->latexPreview().pinned(); }, 5s);
    AppSession::report(QStringLiteral("PINNED"), editor->latexPreview().pinned() ? QStringLiteral("yes") : QStringLiteral("no"));
    // The press on the pin was outside the text, so the keyboard is handed back to the window
    // before the caret is moved with keys.
    if (!s.giveKeyboardTo(window))
        return;
    s.body()->focusAtEnd();
    // Home moves the caret in front of "Area", outside the formula, where only the pin can keep
    // the card.
    s.key(Qt::Key_Home);
    // There is no change to wait for when a card is meant to stay. The pause gives a card that
    // would wrongly close the time to do so; a check made at once could pass too early.
    AppSession::pause(300);
    AppSession::report(QStringLiteral("PINNED_AFTER_LEAVING"), formulaCardShown(window) ? QStringLiteral("shown") : QStringLiteral("gone"));
    card = formulaCardShown(window);
    // The card may already be gone if the pin did not hold. The report above has recorded that,
    // and the phase goes on without a press.
    if (card)
        formulaClickAt(card->closeButton(), card->closeButton()->rect().center());
    (void)waitUntil([&] { return formulaCardShown(window) == nullptr; }, 5s);
    AppSession::report(QStringLiteral("AFTER_CLOSE"), formulaCardShown(window) ? QStringLiteral("shown") : QStringLiteral("gone"));

    // Pinned again, the card goes with the rich editor when the pane shows the source.
    s.body()->focusAtEnd();
    AppSession::pause(100);
    // The same two steps as before put the caret back inside the formula, since the closed card
    // has to be called up again by the caret.
    s.key(Qt::Key_Left);
    s.key(Qt::Key_Left);
    (void)waitUntil([&] { return formulaCardShown(window) != nullptr; }, 10s);
    if ((card = formulaCardShown(window)))
        formulaClickAt(card->pinButton(), card->pinButton()->rect().center());
    (void)waitUntil([&] { return editor->latexPreview().pinned(); }, 5s);
    AppSession::report(QStringLiteral("PINNED_AGAIN"), editor->latexPreview().pinned() ? QStringLiteral("yes") : QStringLiteral("no"));

    // The Markdown source: a click into the formula opens its card.
    EditorPane *pane = s.page()->editorPane();
    // A copy is changed in one field and handed back whole, so every other setting keeps its
    // value.
    AppSettings settings = s.page()->state().settings();
    settings.previewMode = QStringLiteral("markdown");
    s.page()->state().setSettings(settings);
    MarkdownSourceEditor *source = pane->sourceMode()->editor();
    // Both conditions are needed: an editor that is visible but not yet filled would make the
    // search for the formula below fail.
    if (!waitUntil([&] { return pane->sourceMode()->filled() && source->isVisible(); }, 10s)) {
        s.fail(QStringLiteral("the source editor did not show the note"));
        return;
    }
    // The card was pinned just before the switch, so "gone" shows that the pin does not hold it
    // once the rich editor has given way to the source.
    AppSession::report(QStringLiteral("RICH_CARD_IN_SOURCE"), formulaCardShown(window) ? QStringLiteral("shown") : QStringLiteral("gone"));
    const qsizetype at = source->text().indexOf(QStringLiteral("x^2"));
    if (at < 0) {
        s.fail(QStringLiteral("the source lacks the formula: ") + escapeLine(source->text()));
        return;
    }
    QTextCursor cursor(source->document());
    // One past the "x" is between "x" and "^", so the click falls inside the formula and not on
    // its edge.
    cursor.setPosition(static_cast<int>(at) + 1);
    // cursorRect answers in viewport coordinates, which is why the press is aimed at the viewport
    // and not at the editor around it.
    formulaClickAt(source->viewport(), source->cursorRect(cursor).center());
    (void)waitUntil([&] { return pane->sourceMode()->latexPreview()->shown(); }, 5s);
    AppSession::report(QStringLiteral("SOURCE_CARD"), pane->sourceMode()->latexPreview()->formulaText().value_or(QStringLiteral("<none>")));
    AppSession::pause(300);
    s.screenshot(QStringLiteral("2-source-card"));
    // A click on plain text after it closes the card.
    cursor.movePosition(QTextCursor::End);
    // The click goes 30 pixels to the right of the last caret position, past the final character,
    // so that it cannot touch the formula's own letters.
    formulaClickAt(source->viewport(), source->cursorRect(cursor).center() + QPoint(30, 0));
    (void)waitUntil([&] { return !pane->sourceMode()->latexPreview()->shown(); }, 5s);
    AppSession::report(QStringLiteral("SOURCE_AFTER_PLAIN"), pane->sourceMode()->latexPreview()->shown() ? QStringLiteral("shown")
                                                                                                          : QStringLiteral("gone"));
    closeMainWindow(s, window);
}

// Searches every top-level window, since a dialog need not be a child of the main window. A dialog
// state that exists but is hidden does not count, so null can be used to wait for the closing.
MathEditDialogState *formulaDialogShown() {
    for (QWidget *top : QApplication::topLevelWidgets())
        for (auto *state : top->findChildren<MathEditDialogState *>())
            if (state->isVisible())
                return state;
    return nullptr;
}

// Two presses on the note's formula object open the formula dialog.
bool openFormulaDialog(AppSession &s, RichDocEditor &editor) {
    const auto node = editor.state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("p0"));
    const auto *text = dynamic_cast<const folivane::TextNode *>(node.get());
    // An inline object takes up one character in the text, U+FFFC, and its index is the formula's
    // offset. A block that is not text gives -1 just as a text without such an object does.
    const int at = text ? static_cast<int>(text->text().text().indexOf(QChar(0xFFFC))) : -1;
    if (at < 0) {
        s.fail(QStringLiteral("the note holds no formula object"));
        return false;
    }
    // Positions can be turned into rectangles only after layout, so this comes before the two
    // lookups.
    editor.editorView()->ensureLaidOut();
    const auto &layout = editor.editorView()->documentLayout();
    // The caret places before and after the object, offsets 4 and 5 in the test's note, mark its
    // left and right edges. The middle of their union is a point on the formula itself.
    const auto before = layout.getRectForPosition(folivane::DocumentPosition(QStringLiteral("p0"), folivane::TextNodePosition(at)));
    const auto after = layout.getRectForPosition(folivane::DocumentPosition(QStringLiteral("p0"), folivane::TextNodePosition(at + 1)));
    if (!before || !after) {
        s.fail(QStringLiteral("the formula has no place on the page"));
        return false;
    }
    const QPoint centre = editor.editorView()->documentToViewport(before->united(*after)).center().toPoint();
    QWidget *viewport = editor.editorView()->viewport();
    formulaClickAt(viewport, centre);
    formulaClickAt(viewport, centre);
    if (!waitUntil([] { return formulaDialogShown() != nullptr; }, 10s)) {
        s.fail(QStringLiteral("two presses on the formula opened no dialog"));
        return false;
    }
    AppSession::pause(200);
    return true;
}

// Opens the same formula twice. The first round inserts a symbol and confirms with OK; the second
// shows what was kept, both in the note's formula and in the list of recent symbols.
void formulaPalettePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *editor = s.body() ? s.body()->editor() : nullptr;
    if (!editor || !s.giveKeyboardTo(window)) {
        s.fail(QStringLiteral("no rich editor with the keyboard"));
        return;
    }
    AppSession::pause(800); // the formula is typeset and laid out
    if (!openFormulaDialog(s, *editor))
        return;
    MathEditDialogState *dialog = formulaDialogShown();
    MathSymbolSection *symbols = dialog->symbolSection();
    // The press gives the search field the keyboard; otherwise "alpha" could end up in the
    // formula's source.
    formulaClickAt(symbols->searchField(), symbols->searchField()->rect().center());
    s.type(QStringLiteral("alpha"));
    (void)waitUntil([&] { return symbols->symbolQuery() == QStringLiteral("alpha"); }, 5s);
    DialogSymbolChip *alpha = nullptr;
    // Read only after the query has taken effect, as the chips follow the search. A search can
    // list several symbols, so the chip is picked by its exact id and not by its place.
    for (DialogSymbolChip *chip : symbols->gridChips())
        if (chip->entry().id == QStringLiteral("alpha"))
            alpha = chip;
    if (!alpha) {
        s.fail(QStringLiteral("the search found no alpha"));
        return;
    }
    // At the end of the formula's source.
    QTextCursor end = dialog->input()->textCursor();
    // Moving this cursor changes only a copy until it is set back on the input. At the end, the
    // chip's command follows the "y" and gives y\alpha; at the start it would come before it.
    end.movePosition(QTextCursor::End);
    dialog->input()->setTextCursor(end);
    formulaClickAt(alpha, alpha->rect().center());
    AppSession::report(QStringLiteral("INPUT"), dialog->input()->toPlainText());
    s.screenshot(QStringLiteral("3-palette"));
    formulaClickAt(dialog->okButton(), dialog->okButton()->rect().center());
    (void)waitUntil([] { return formulaDialogShown() == nullptr; }, 5s);
    AppSession::pause(900); // a dialog just closed does not reopen at once
    // The formula's place is worked out anew on this call, because the longer source can change
    // its width.
    if (!openFormulaDialog(s, *editor))
        return;
    // The first dialog is closed by now, so its pointer must not be used again.
    dialog = formulaDialogShown();
    QStringList recent;
    for (DialogSymbolChip *chip : dialog->symbolSection()->recentChips())
        recent << chip->entry().id;
    // A single "alpha" is expected: the chip pressed in the first dialog is remembered in the next
    // one, and listed once.
    AppSession::report(QStringLiteral("RECENT"), recent.join(u' '));
    AppSession::report(QStringLiteral("REOPENED_INPUT"), dialog->input()->toPlainText());
    // Left without pressing OK, so the stored source is the one confirmed in the first dialog.
    s.key(Qt::Key_Escape);
    (void)waitUntil([] { return formulaDialogShown() == nullptr; }, 5s);
    closeMainWindow(s, window);
}

// One constant stands for both phases: it is true only if both registrations succeed, and the
// second is not tried when the first fails.
const bool kFormulaPreviewPhases = registerPhase(QStringLiteral("formula-preview"), formulaPreviewPhase) &&
                                   registerPhase(QStringLiteral("formula-palette"), formulaPalettePhase);

// ---------------------------------------------------------------- the test's side

class FormulaPreviews : public ::testing::Test {
protected:
    // Runs before each test, so the two tests share neither vault nor note. The assertion comes
    // first because without registration neither phase could be started by name.
    void SetUp() override {
        ASSERT_TRUE(kFormulaPreviewPhases);
        const QString name = currentTestName();
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("FormulaPreviews"), name);
    }
    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(FormulaPreviews, TypedFormulaShowsItsCardAndTheSourceShowsItOnAClick) {
    openVaultService(m_vault);
    // With this JSON library a braced list holding one string becomes an array of one element, as
    // the list of blocks needs, and not a plain string.
    const Json root = {"p0"};
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "Area"}, {"spans", Json::array()}}}};
    const StoredNote note = createStoredNote(QStringLiteral("Formulas"), root, blocks, Json::object());
    // Closed before the application starts, so the test does not keep the vault open beside it.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("formula-preview"), {QStringLiteral("note=") + note.file}, m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("CARD"), QStringLiteral("x^2"));
    EXPECT_EQ(r.value("TYPESET"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("BELOW"), QStringLiteral("yes"));
    // Compared as text: the phase writes the scale with two decimals, so 1.1 arrives as "1.10".
    EXPECT_EQ(r.value("ZOOM"), QStringLiteral("1.10"));
    EXPECT_EQ(r.value("PINNED"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("PINNED_AFTER_LEAVING"), QStringLiteral("shown"));
    EXPECT_EQ(r.value("AFTER_CLOSE"), QStringLiteral("gone"));
    EXPECT_EQ(r.value("PINNED_AGAIN"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("RICH_CARD_IN_SOURCE"), QStringLiteral("gone"));
    EXPECT_EQ(r.value("SOURCE_CARD"), QStringLiteral("x^2"));
    EXPECT_EQ(r.value("SOURCE_AFTER_PLAIN"), QStringLiteral("gone"));

    // The stored note holds the typed source.
    const Json doc = documentOf(readStoredDocument(m_vault, note.id));
    // The dump is searched as a whole, so the check holds wherever the source is stored, as plain
    // text or as a formula's data.
    EXPECT_NE(doc.dump().find("x^2"), std::string::npos) << doc.dump();
}

TEST_F(FormulaPreviews, PaletteSearchAlphaInsertsTheCommandAndKeepsItRecent) {
    openVaultService(m_vault);
    const Json root = {"p0"};
    Json blocks = Json::object();
    // "Let ", a formula object holding y, " be".
    const Json formula = {{"kind", "math_inline_new"}, {"start", 4}, {"end", 4}, {"data", {{"latex", "y"}}}};
    // The three escaped bytes are U+FFFC in UTF-8. "Let " fills offsets 0 to 3, so the object sits
    // at 4, and the span's start and end both name that one character. The space after the last
    // escape matters: a "b" directly behind it would be read as another hex digit.
    blocks["p0"] = {{"id", "p0"},
                    {"type", "paragraph"},
                    {"content", {{"text", "Let \xEF\xBF\xBC be"}, {"spans", Json::array({formula})}}}};
    const StoredNote note = createStoredNote(QStringLiteral("Palette"), root, blocks, Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("formula-palette"), {QStringLiteral("note=") + note.file}, m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    // In memory this is y\alpha with one backslash; the literal doubles it for C++.
    EXPECT_EQ(r.value("INPUT"), QStringLiteral("y\\alpha")) << r.all();
    EXPECT_EQ(r.value("RECENT"), QStringLiteral("alpha")) << r.all();
    EXPECT_EQ(r.value("REOPENED_INPUT"), QStringLiteral("y\\alpha")) << r.all();
    const Json doc = documentOf(readStoredDocument(m_vault, note.id));
    // The dump is JSON, which writes the single backslash as two, and the C++ literal doubles each
    // of those, hence four here against two in the checks above.
    EXPECT_NE(doc.dump().find("y\\\\alpha"), std::string::npos) << doc.dump();
}
