/*
 * Forwards insert commands to the attached editor state. Nearly all of them are lambdas handed to
 * the controller's safeExecute, which passes in the state they work on. Block and formula commands
 * then call a hook that the view has to fill in, so each hook is tested before it is called.
 * Characters and Markdown go straight to the state's own typing and outside parts. Nothing is
 * returned, so a caller does not learn whether an insert took place.
 */
#include "core/editor/wys_inserts.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"

#include <QDebug>

namespace zd {

// Formulas go through the editor view's formula tools, tables and rules through its block
// insertions; the other block insertions are not part of this editor yet: those commands go
// through the wrapper and change nothing.

void WysInserts::hrBlock() {
    // The hook is an optional function, and calling an empty std::function throws, so a view
    // without it leaves a warning in the log and the document as it was.
    m_controller.safeExecute([](RichDocEditorState &s) {
        if (s.blockInsertHooks.insertHrBlock)
            s.blockInsertHooks.insertHrBlock();
        else
            qWarning().noquote() << QStringLiteral("[WysController] insertHrBlock: no block insertion in this view");
    });
}
void WysInserts::diagramBlock() {
    m_controller.safeExecute([](RichDocEditorState &s) {
        if (s.blockInsertHooks.insertDiagramBlock)
            s.blockInsertHooks.insertDiagramBlock();
        else
            qWarning().noquote() << QStringLiteral("[WysController] insertDiagramBlock: no block insertion in this view");
    });
}
void WysInserts::appendTodoSkeleton() { m_controller.safeExecute([](RichDocEditorState &) {}); }
void WysInserts::table(int columns, int rows) {
    // columns and rows are copied into the command and passed on in that order, with no range
    // check here.
    m_controller.safeExecute([columns, rows](RichDocEditorState &s) {
        if (s.blockInsertHooks.insertTable)
            s.blockInsertHooks.insertTable(columns, rows);
        else
            qWarning().noquote() << QStringLiteral("[WysController] insertTable: no block insertion in this view");
    });
}
void WysInserts::inkCanvasBlock() {
    m_controller.safeExecute([](RichDocEditorState &s) {
        if (s.blockInsertHooks.insertInkCanvasBlock)
            s.blockInsertHooks.insertInkCanvasBlock();
        else
            qWarning().noquote() << QStringLiteral("[WysController] insertInkCanvasBlock: no block insertion in this view");
    });
}
void WysInserts::canvasBlock() {
    m_controller.safeExecute([](RichDocEditorState &s) {
        if (s.blockInsertHooks.insertCanvasBlock)
            s.blockInsertHooks.insertCanvasBlock();
        else
            qWarning().noquote() << QStringLiteral("[WysController] insertCanvasBlock: no block insertion in this view");
    });
}
void WysInserts::foldMarker() {
    m_controller.safeExecute([](RichDocEditorState &s) {
        if (s.blockInsertHooks.insertFoldMarker)
            s.blockInsertHooks.insertFoldMarker();
        else
            qWarning().noquote() << QStringLiteral("[WysController] insertFoldMarker: no block insertion in this view");
    });
}
// Shares one hook with mathInline; the second argument, true here and false there, is what
// separates a block formula from an inline one. A missing hook is passed over without a warning.
void WysInserts::mathBlock(const QString &latex) {
    m_controller.safeExecute([latex](RichDocEditorState &s) {
        if (s.mathHooks.insertLatexFromToolbar)
            s.mathHooks.insertLatexFromToolbar(latex, true);
    });
}
void WysInserts::mathInline(const QString &latex) {
    m_controller.safeExecute([latex](RichDocEditorState &s) {
        if (s.mathHooks.insertLatexFromToolbar)
            s.mathHooks.insertLatexFromToolbar(latex, false);
    });
}
void WysInserts::asset(const QString &, const QString &, bool isImage, std::optional<qint64>) {
    if (isImage && !m_controller.mounted())
        return;
    m_controller.safeExecute([](RichDocEditorState &) {});
}

void WysInserts::character(const QString &text) {
    m_controller.safeExecute([text](RichDocEditorState &s) { s.typing().insertCharacter(text); });
}

void WysInserts::markdownAtCursor(const QString &markdown) {
    m_controller.safeExecute([markdown](RichDocEditorState &s) { s.outside().insertMarkdownAtCursorFromOutside(markdown); });
}

void WysInserts::replaceAllMarkdown(const QString &markdown) {
    m_controller.safeExecute([markdown](RichDocEditorState &s) { s.outside().replaceAllMarkdownFromOutside(markdown); });
}

void WysInserts::paragraphAtBodyStart(const QString &bodyText, const std::optional<QString> &titleAfter,
                                      const std::optional<QString> &titleBefore) {
    // Calls the typing part directly instead of going through safeExecute, so the mounted test
    // here is what guards the state pointer. An absent title stays an empty optional and is not
    // turned into an empty string.
    if (m_controller.mounted())
        m_controller.state()->typing().insertParagraphAtBodyStart(bodyText, titleAfter, titleBefore);
}

void WysInserts::paragraphsAfterBlocks(const std::vector<std::pair<std::optional<QString>, QString>> &items) {
    // An empty list ends here, before the wrapper runs, so recognition without a result does not
    // touch the editor at all.
    if (items.empty())
        return;
    // The list is captured by reference to spare a copy, so the command has to run before this
    // call returns. The false argument is the one that leaves the caret alone.
    m_controller.safeExecute([&items](RichDocEditorState &s) {
        if (s.blockInsertHooks.insertParagraphsAfterBlocks)
            s.blockInsertHooks.insertParagraphsAfterBlocks(items, false);
        else
            qWarning().noquote() << QStringLiteral("[WysController] insertParagraphsAfterBlocks: no block insertion in this view");
    });
}

} // namespace zd
