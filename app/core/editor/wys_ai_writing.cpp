/*
 * Passes the pane's AI writing calls on, either to the hooks its owner filled or to the state of
 * the mounted editor. Launching a tool without a mounted editor or its hook is silently dropped,
 * whereas writing text or canvas data logs a warning and returns false. Queries fall back to empty
 * or false. Both text insertions note user input on the state before they hand the text over.
 */
#include "core/editor/wys_ai_writing.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"
#include "utils/json_util.h"

#include <QDebug>
#include <nlohmann/json.hpp>

namespace zd {

// The requests and panels belong to the AI tools the owner hooks in; without them (or without
// a shown editor) nothing happens.

void WysAiWriting::showCustomInstructionDialog() {
    if (m_controller.mounted() && hooks.customInstruction)
        hooks.customInstruction();
}
void WysAiWriting::showTranslateDialog() {
    if (m_controller.mounted() && hooks.translate)
        hooks.translate();
}
void WysAiWriting::launchExtraction(const QString &kind) {
    if (m_controller.mounted() && hooks.extraction)
        hooks.extraction(kind);
}
// The callback is moved into the hook, which then owns it; when the call is dropped, the callback
// is destroyed without having run.
void WysAiWriting::showTemplateDialog(std::function<void(const QString &)> onNewNote) {
    if (m_controller.mounted() && hooks.templateDialog)
        hooks.templateDialog(std::move(onNewNote));
}
void WysAiWriting::launchWriting(const QString &action) {
    if (m_controller.mounted() && hooks.launchWriting)
        hooks.launchWriting(action);
}

bool WysAiWriting::applyWriteback(const std::optional<folivane::DocumentSelection> &at, const QString &text) {
    if (!m_controller.mounted()) {
        qWarning().noquote() << QStringLiteral("[WysController] AI result not written: the editor is not shown");
        return false;
    }
    RichDocEditorState &s = *m_controller.state();
    // Noted before the writeback runs, so the input counts even when applyAiWriteback returns
    // false.
    s.noteUserInput();
    return s.outside().applyAiWriteback(at, text);
}

QString WysAiWriting::ghostTextContext() const {
    const RichDocEditorState *s = m_controller.state();
    // The state is used only behind mounted(); when detached, the selection stays empty and the
    // next line stops before touching s.
    const auto selection = m_controller.mounted() ? s->caretGuards().getCurrentSelection() : std::nullopt;
    return selection && selection->isCollapsed() ? s->ghost().getGhostTextContext(selection->extent()) : QString();
}

bool WysAiWriting::caretAtLineOrParagraphEnd() const {
    const RichDocEditorState *s = m_controller.state();
    const auto selection = m_controller.mounted() ? s->caretGuards().getCurrentSelection() : std::nullopt;
    // A selected range gives false even if its extent ends a line, because only a collapsed caret
    // qualifies.
    return selection && selection->isCollapsed() && s->ghost().isCaretAtLineOrParagraphEnd(selection->extent());
}

bool WysAiWriting::acceptGhostText(const QString &text) {
    if (!m_controller.mounted()) {
        qWarning().noquote() << QStringLiteral("[WysController] ghost text not inserted: the editor is not shown");
        return false;
    }
    RichDocEditorState &s = *m_controller.state();
    s.noteUserInput();
    return s.ghost().acceptGhostText(text);
}

QString WysAiWriting::extractionInputText() const {
    return m_controller.mounted() ? m_controller.state()->ghost().aiExtractionInputText() : QString();
}

QStringList WysAiWriting::canvasLabels() const {
    const RichDocEditorState *s = m_controller.state();
    return m_controller.mounted() && s->blockInsertHooks.canvasLabels ? s->blockInsertHooks.canvasLabels() : QStringList();
}

// Goes through the Json overload, so the mounted and hook checks are kept in one place.
bool WysAiWriting::addCanvasData(const QVariantMap &data) { return addCanvasData(variantToJson(QVariant(data))); }

bool WysAiWriting::addCanvasData(const Json &data) {
    // The state is read only after mounted() passes; a detached editor and an unset hook both end
    // in false.
    if (!m_controller.mounted() || !m_controller.state()->blockInsertHooks.addAiCanvasData) {
        qWarning().noquote() << QStringLiteral("[WysController] AI canvas data not added: the editor is not shown");
        return false;
    }
    return m_controller.state()->blockInsertHooks.addAiCanvasData(data);
}

} // namespace zd
