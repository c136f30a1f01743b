#pragma once
// The rich editor's side of the selection toolbar for text and mixed selections: what the
// rows read at each build (the formatting and styles at the selection, the body size, the
// alignment) and what their buttons run, through the pane's controller and the editor's own
// clipboard.
#include "views/links/selection_toolbar_rows.h"

#include <QColor>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace zd {

class RichDocEditor;

// The commands of the toolbar's buttons on one editor; nothing once the editor is gone.
std::shared_ptr<SelectionToolbarCommands> makeRichEditorToolbarCommands(RichDocEditor &editor);
// What the rows read now.
SelectionToolbarRowsInput richEditorToolbarInput(RichDocEditor &editor);
// The rows for the editor's text or mixed selection; null for any other.
QWidget *buildRichEditorTextToolbar(RichDocEditor &editor, const QColor &ink, const QColor &surface);

} // namespace zd
