/*
 * Opens the formula dialog for existing formulas or new ones and writes its result into the
 * document through the editor's math editing or a block insertion. The tap handlers and the menu
 * entry go through one dialog function, which builds the colours and turns a failure into an empty
 * result. The toolbar path works the other way round: it inserts first, finds the new formula near
 * the caret, then hands it to the matching tap handler. These are coroutines that wait on a dialog
 * or a timer, so the editor pointer is tested again after each wait before the document is
 * touched.
 */
#include "views/editor/math_document_tools.h"

#include "views/editor/rich_doc_editor.h"
#include "views/links/rich_doc_links.h"

#include "core/clipboard/block_insertion.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/inline_attributions.h"
#include "theme/colors.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"

#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

namespace zd {

using folivane::DocumentPosition;
using folivane::DocumentSelection;
using folivane::ParagraphNode;
using folivane::TextNode;
using folivane::TextNodePosition;

namespace {

// Waits `ms` on the event loop.
QCoro::Task<> mathToolsPause(int ms) {
    // The timer lives in the coroutine's frame, so it stays alive until its timeout resumes the
    // wait.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer, &QTimer::timeout);
}

// The pointer test must come first, since the other two read the editor's state. Callers repeat
// this after a wait, because the view can be unmounted while the editor object still exists.
bool mathToolsMounted(const QPointer<RichDocEditor> &editor) {
    return editor && editor->state().mounted() && editor->state().editor();
}

// The editor's clock: the one its caret and key times are read on.
qint64 mathToolsNow(const QPointer<RichDocEditor> &editor) { return editor->state().clock().nowMs(); }

// The dialog's result, or none when it failed (logged) or was cancelled.
QCoro::Task<std::optional<MathEditResult>> awaitMathDialog(QWidget *context, MathEditDialog config) {
    // Declared outside the try block so that a caught exception leaves it empty, which callers
    // treat just like a cancelled dialog.
    std::optional<MathEditResult> result;
    try {
        QCoro::Task<std::optional<MathEditResult>> dialog = showMathEditDialog(context, std::move(config));
        result = co_await dialog;
    } catch (const std::exception &error) {
        DiagnosticLog::instance().record(
            QStringLiteral("[RichDocEditor] the formula dialog failed: %1").arg(QString::fromUtf8(error.what())));
    }
    co_return result;
}

} // namespace

// The strings and the guarded pointer are taken by value because a coroutine outlives the
// expression that started it; references could dangle once the dialog suspends it.
QCoro::Task<std::optional<MathEditResult>> showMathEditDialogFor(QPointer<RichDocEditor> editor,
                                                               std::optional<QRectF> anchor, QString latex,
                                                               bool isBlock) {
    if (!editor)
        co_return std::nullopt;
    MathEditDialog config;
    config.latex = latex;
    config.isBlock = isBlock;
    // The paper's colour (white when it does not read), the surface colour without a paper.
    const QString paper = editor->params().paperColorHex;
    QColor panel = QGuiApplication::palette().color(QPalette::Base);
    if (!paper.isEmpty())
        panel = QColor::isValidColorName(paper) ? QColor::fromString(paper) : QColor(Qt::white);
    config.surfaceColor = panel;
    config.inkColor = getHighContrastInkColor(panel);
    // The border is the ink colour at 12% opacity, so it contrasts with a light or a dark surface
    // without a colour of its own.
    QColor accent = config.inkColor;
    accent.setAlphaF(0.12f);
    config.borderColor = accent;
    config.anchorRect = anchor;
    std::optional<MathEditResult> result = co_await awaitMathDialog(editor.data(), std::move(config));
    co_return result;
}

// Brackets the dialog between beginInlineDialog and endInlineDialog. Once begin has succeeded,
// each way out with a live editor must call end.
QCoro::Task<> onInlineMathPlaceholderTap(QPointer<RichDocEditor> editor, InlineMathRef placeholder) {
    if (!editor)
        co_return;
    // A refusal here drops the tap before a dialog opens, and end is not called for it.
    if (!editor->mathEditing().beginInlineDialog())
        co_return;
    // Looks the placeholder up again instead of relying on the reference passed in; the offset,
    // node id and source used from here on come from the match.
    const std::optional<InlineMathRef> found = editor->mathEditing().findInlinePlaceholder(placeholder);
    if (!found) {
        editor->mathEditing().endInlineDialog(mathToolsNow(editor));
        co_return;
    }
    // The formula takes one character in the text, so the span from offset to offset + 1 covers
    // it: offset 4 gives the range 4 to 5.
    const std::optional<QRectF> anchor = editor->globalRectForTextSpan(found->nodeId, found->offset, found->offset + 1);
    std::optional<MathEditResult> result = co_await showMathEditDialogFor(editor, anchor, found->latex, false);
    if (!editor)
        co_return;
    // Runs before the result is examined, so cancelling the dialog or a failure in it also ends
    // the inline dialog state. The null test above is needed because the clock is read through the
    // editor.
    editor->mathEditing().endInlineDialog(mathToolsNow(editor));
    if (!result || !mathToolsMounted(editor))
        co_return;
    if (result->isBlock)
        editor->mathEditing().convertInlinePlaceholderToBlock(found->offset, result->latex, found->nodeId);
    else
        editor->mathEditing().replaceInlineMathPlaceholderContent(found->offset, MathEditing::inlineCleaned(result->latex),
                                                                  found->nodeId);
}

// Needs no null test at the start: the dialog function returns an empty result for a null editor,
// and that ends this handler too.
QCoro::Task<> onInlineMathTap(QPointer<RichDocEditor> editor, QRectF anchor, int offset, QString latex,
                                QString nodeId) {
    std::optional<MathEditResult> result = co_await showMathEditDialogFor(editor, anchor, latex, false);
    if (!result || !mathToolsMounted(editor))
        co_return;
    // The user can switch the kind in the dialog, so the result's own flag decides between
    // replacing the inline formula and converting it. Just the inline form goes through
    // inlineCleaned.
    if (result->isBlock)
        editor->mathEditing().convertInlineMathToBlock(offset, result->latex, nodeId);
    else
        editor->mathEditing().replaceInlineMathContent(offset, MathEditing::inlineCleaned(result->latex), nodeId);
}

QCoro::Task<> onBlockMathTap(QPointer<RichDocEditor> editor, QRectF anchor, QString latex, QString nodeId) {
    std::optional<MathEditResult> result = co_await showMathEditDialogFor(editor, anchor, latex, true);
    if (!result || !mathToolsMounted(editor))
        co_return;
    // The node may have been removed while the dialog was open, so the id must still name a
    // paragraph before it is written to.
    if (!nodeAs<ParagraphNode>(editor->state().tryGetNodeById(nodeId))) {
        DiagnosticLog::instance().record(
            QStringLiteral("[RichDocEditor] the edited formula's block %1 is gone; its result is dropped").arg(nodeId));
        co_return;
    }
    if (result->isBlock)
        editor->mathEditing().replaceBlockMathContent(result->latex, nodeId);
    else
        editor->mathEditing().convertBlockMathToInline(MathEditing::inlineCleaned(result->latex), nodeId);
}

QCoro::Task<> insertToolbarLatex(QPointer<RichDocEditor> editor, QString latex, bool isBlock) {
    if (!editor)
        co_return;
    // This reference is used just before the first wait; afterwards the state is fetched again
    // through the guarded pointer, as the editor may be gone by then.
    RichDocEditorState &state = editor->state();
    editor->links().toolbar().removeSelectionToolbarWys();
    if (isBlock) {
        BlockInsertion(state).insertMathBlockNodeAtCaret(latex);
        // Gives the event loop 100 ms after the insertion before the selection, the document and
        // the block's rectangle are read.
        co_await mathToolsPause(100);
        if (!mathToolsMounted(editor))
            co_return;
        const auto selection = editor->state().composer() ? editor->state().composer()->selection() : std::nullopt;
        const auto *document = editor->state().tryGetDocumentOrNull();
        if (!selection || !document)
            co_return;
        // The new block is looked for directly before the caret's node: with the caret in node 3,
        // node 2 is examined. Index 0 has nothing before it, so the dialog is not opened.
        const int index = document->getNodeIndexById(selection->extent().nodeId());
        if (index <= 0)
            co_return;
        const auto before = nodeAs<ParagraphNode>(document->getNodeAt(index - 1));
        // A math block is recognised by its block type or by its metadata; either one is enough.
        if (!before || (before->blockType() != u"math_block" &&
                        before->getMetadataValue(QStringLiteral("qxBlockType")).toString() != u"math_block"))
            co_return;
        QString source = before->text().text();
        // Zero-width spaces are taken out so that they do not reach the dialog as part of the
        // source.
        source.remove(QChar(0x200B));
        const QRectF anchor = editor->globalRectForTextSpan(before->id(), 0).value_or(QRectF());
        co_await onBlockMathTap(editor, anchor, source.trimmed(), before->id());
        co_return;
    }
    BlockInsertion(state).insertMathInlineAtCaret(latex);
    co_await mathToolsPause(100);
    if (!mathToolsMounted(editor))
        co_return;
    const auto selection = editor->state().composer() ? editor->state().composer()->selection() : std::nullopt;
    if (!selection || !selection->extent().nodePosition().isText())
        co_return;
    const QString nodeId = selection->extent().nodeId();
    const auto node = nodeAs<TextNode>(editor->state().tryGetNodeById(nodeId));
    if (!node)
        co_return;
    const int caret = selection->extent().nodePosition().asText().offset();
    const QString &plain = node->text().text();
    // Searches up to three characters back from the caret for U+FFFC, the object replacement
    // character. With the caret at 5, offsets 4, 3 and 2 are tried in that order; offsets outside
    // the text are skipped.
    for (int back = 1; back <= 3; ++back) {
        const int i = caret - back;
        if (i < 0 || i >= plain.size() || plain.at(i) != QChar(0xFFFC))
            continue;
        // A placeholder is tried before a formula attribution, because it needs the handler that
        // brackets the dialog.
        if (const auto placeholder = editor->mathEditing().placeholderAt(nodeId, i)) {
            co_await onInlineMathPlaceholderTap(editor, *placeholder);
            co_return;
        }
        for (const AttributionPtr &a : node->text().getAllAttributionsAt(i)) {
            if (const auto *math = attrAs<MathInlineAttribution>(a)) {
                const QRectF anchor = editor->globalRectForTextSpan(nodeId, i, i + 1).value_or(QRectF());
                co_await onInlineMathTap(editor, anchor, i, math->latex(), nodeId);
                co_return;
            }
        }
        // The nearest object character settles the search: if it carries no formula, those further
        // back are not tried.
        co_return;
    }
}

QCoro::Task<> openMenuFormulaEditor(QPointer<RichDocEditor> editor) {
    if (!editor)
        co_return;
    // Taken before the dialog opens, both to anchor it and to put the caret back if the selection
    // is lost meanwhile.
    const auto remembered = editor->state().composer() ? editor->state().composer()->selection() : std::nullopt;
    std::optional<QRectF> anchor;
    if (remembered && remembered->extent().nodePosition().isText())
        anchor = editor->globalRectForTextSpan(remembered->extent().nodeId(),
                                               remembered->extent().nodePosition().asText().offset());
    std::optional<MathEditResult> result = co_await showMathEditDialogFor(editor, anchor, QString(), false);
    if (!result || result->latex.isEmpty() || !mathToolsMounted(editor))
        co_return;
    // A selection that still exists is left alone, so a caret moved in the meantime wins over the
    // remembered one.
    const bool lost = !editor->state().composer() || !editor->state().composer()->selection();
    if (lost && remembered) {
        editor->state().caretGuards().setSelection(remembered);
        // Lets the event loop run after the selection is restored, before the insertion reads the
        // caret; the wait makes another mounted test necessary.
        co_await mathToolsPause(50);
        if (!mathToolsMounted(editor))
            co_return;
    }
    if (result->isBlock)
        BlockInsertion(editor->state()).insertMathBlockNodeAtCaret(result->latex);
    else
        BlockInsertion(editor->state()).insertMathInlineAtCaret(MathEditing::inlineCleaned(result->latex));
}

} // namespace zd
