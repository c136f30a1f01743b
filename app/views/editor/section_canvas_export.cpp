/*
 * Builds the JSON Canvas text of a free section and offers it to a save dialog, for the section at
 * the caret or for a given header id. Both commands return as soon as a detached coroutine has
 * been launched; the coroutine builds the canvas, waits for the dialog and ends in a toast. The
 * editor can go away during that wait, so the steps after it reach the editor through a guarded
 * pointer.
 */
#include "views/editor/section_canvas_export.h"

#include "views/dialogs/document_output.h"
#include "views/editor/free_region_queries.h"
#include "views/editor/rich_doc_editor.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/rich_doc_editor_state.h"
#include "l10n/localization_scope.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include "folivane/view/folivane_view.h"

#include <QPointer>

namespace zd {

namespace {

// Glyphs of the icon font: done, error.
constexpr int kIconSaved = 0xE876;
constexpr int kIconFailed = 0xE000;

// Without a mounted editor there is no overlay to show a toast on, so the reason goes to the
// diagnostic log instead of being lost.
void tellFailure(const QPointer<RichDocEditor> &editor, const QString &reason) {
    if (editor && editor->state().mounted())
        editor->state().overlays().showEditorToast(S::current().section_canvas_export_failed(reason), kIconFailed);
    else
        DiagnosticLog::instance().record(QStringLiteral("[Sections] saving a section as a canvas file failed: ") + reason);
}

} // namespace

SectionCanvasBuild sectionCanvasBuildOf(RichDocEditor &editor) {
    const auto &t = S::current();
    QPointer<RichDocEditor> guard(&editor);
    return SectionCanvasBuild(editor.state(), {t.section_canvas_image(), t.section_canvas_attachment()},
                              [guard](const QString &cardId) -> std::optional<double> {
                                  // Looked up on each call: once the editor or its view is gone
                                  // the height is simply absent, and nothing stale is
                                  // dereferenced.
                                  if (!guard || !guard->editorView())
                                      return std::nullopt;
                                  return FreeRegionQueries(guard->editorView()->documentLayout()).freeCardStorageHeight(cardId);
                              });
}

bool SectionCanvasExport::exportCurrentSectionJsonCanvas() {
    const auto header = sectionCanvasBuildOf(m_editor).currentFreeSection();
    return header && exportSectionJsonCanvasOf(*header);
}

// True means that the export was started, not that a file was written; the outcome is told later
// by the coroutine.
bool SectionCanvasExport::exportSectionJsonCanvasOf(const QString &headerId) {
    if (headerId.isEmpty())
        return false;
    runDetachedTask(exportSectionJsonCanvas(headerId), QStringLiteral("Saving a section as a canvas file"));
    return true;
}

QCoro::Task<void> SectionCanvasExport::exportSectionJsonCanvas(QString headerId) {
    // The id is a parameter by value and the editor is held weakly because both are used across a
    // suspension, when the caller's string may be gone.
    QPointer<RichDocEditor> editor(&m_editor);
    std::optional<Json> canvas;
    try {
        canvas = sectionCanvasBuildOf(m_editor).buildSectionJsonCanvas(headerId);
    } catch (const std::exception &e) {
        tellFailure(editor, errorMessage(e));
        co_return;
    }
    if (!canvas)
        co_return;
    TextExportRequest request;
    request.allowedExtensions = {QStringLiteral("canvas"), QStringLiteral("json")};
    request.dialogTitle = S::current().section_canvas_export_title();
    request.fileName = QStringLiteral("section.canvas");
    request.text = QString::fromStdString(canvas->dump(2));
    request.qtDialog = true;
    std::optional<QString> path;
    try {
        QCoro::Task<std::optional<QString>> saving = saveTextExport(editor.data(), std::move(request));
        path = co_await std::move(saving);
    } catch (const std::exception &e) {
        tellFailure(editor, errorMessage(e));
        co_return;
    }
    // Checked again after the wait: the file may have been saved although the editor has closed
    // meanwhile, and then no toast is shown.
    if (!path || !editor || !editor->state().mounted())
        co_return;
    editor->state().overlays().showEditorToast(S::current().section_canvas_saved_to(*path), kIconSaved);
}

} // namespace zd
