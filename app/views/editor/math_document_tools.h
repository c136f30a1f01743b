#pragma once
// The editor's formula tools: the formula dialog opened for an inline formula or a math block
// and its result written back, and new formulas from the pane's formula tools and the context
// menu. Each takes a guarded editor: the dialog is awaited, and a result is dropped when the
// editor went away meanwhile.
#include "core/editor/math_editing.h"
#include "views/math/math_edit_dialog.h"

#include <QPointer>
#include <QRectF>

#include <QCoro/QCoroTask>

#include <optional>

namespace zd {

class RichDocEditor;

// The formula dialog in the paper's colours, anchored at `anchor` (global) when given.
QCoro::Task<std::optional<MathEditResult>> showMathEditDialogFor(QPointer<RichDocEditor> editor,
                                                               std::optional<QRectF> anchor, QString latex,
                                                               bool isBlock);
QCoro::Task<> onInlineMathPlaceholderTap(QPointer<RichDocEditor> editor, InlineMathRef placeholder);
QCoro::Task<> onInlineMathTap(QPointer<RichDocEditor> editor, QRectF anchor, int offset, QString latex,
                                QString nodeId);
QCoro::Task<> onBlockMathTap(QPointer<RichDocEditor> editor, QRectF anchor, QString latex, QString nodeId);
QCoro::Task<> insertToolbarLatex(QPointer<RichDocEditor> editor, QString latex, bool isBlock);
QCoro::Task<> openMenuFormulaEditor(QPointer<RichDocEditor> editor);

} // namespace zd
