/*
 * Connects the rich editor's context menu to one pane: install() builds the menu with its host,
 * and the host then tells the menu which entries apply and runs them on the pane. The host belongs
 * to the menu and only watches the pane, so its methods first check that the pane exists and is
 * not marked disposed. showHistory() and editReminder() repeat their own availability test, so a
 * call made after the conditions changed does nothing.
 */
#include "views/pane/pane_context_menu.h"

#include "core/editor/wys_controller.h"
#include "views/context_menu/editor_context_menu.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_ai.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_print.h"

namespace zd {

PaneContextMenuHost::PaneContextMenuHost(EditorPane &pane, QObject *parent) : QObject(parent), m_pane(&pane) {}

void PaneContextMenuHost::install(EditorPane &pane, RichDocEditor &editor) {
    // The menu starts without a host because the host needs the menu as its parent; setHost() then
    // joins the two.
    auto *menu = new EditorContextMenu(editor, nullptr);
    auto *host = new PaneContextMenuHost(pane, menu);
    menu->setHost(host);
    // The sections setting decides whether blocks can be made into sections in this editor.
    editor.state().sections().hooks.sectionsEnabled = [p = QPointer<EditorPane>(&pane)] {
        // The hook is stored in the editor's state and may be asked after the pane is gone, hence
        // the guarded pointer. The setting is read at each call, so a change needs no new install.
        return p && !p->m_disposed && p->settings().sectionsEnabled;
    };
}

bool PaneContextMenuHost::sectionsEnabled() const {
    return m_pane && !m_pane->m_disposed && m_pane->settings().sectionsEnabled;
}

void PaneContextMenuHost::find() {
    if (m_pane && !m_pane->m_disposed)
        m_pane->m_header->controller().find().open();
}

void PaneContextMenuHost::print() {
    if (m_pane && !m_pane->m_disposed && m_pane->print())
        m_pane->print()->handlePrint();
}

bool PaneContextMenuHost::canShowHistory() const {
    // Needs a handler and a note, and is refused in a child window. The reminder below has no
    // child window condition.
    return m_pane && !m_pane->m_disposed && m_pane->m_inputs.onShowHistory && !m_pane->m_inputs.childWindow &&
           m_pane->m_note;
}

void PaneContextMenuHost::showHistory() {
    if (canShowHistory())
        m_pane->m_inputs.onShowHistory(m_pane->m_note);
}

bool PaneContextMenuHost::hasReminderAction() const {
    return m_pane && !m_pane->m_disposed && m_pane->m_inputs.onOpenReminder && m_pane->m_note;
}

void PaneContextMenuHost::editReminder() {
    if (hasReminderAction())
        m_pane->m_inputs.onOpenReminder(m_pane->m_note);
}

bool PaneContextMenuHost::aiAvailable() const {
    return m_pane && !m_pane->m_disposed && m_pane->ai().aiWritingAvailable();
}

void PaneContextMenuHost::runAiAction(EditorMenuAiAction action) {
    if (!m_pane || m_pane->m_disposed)
        return;
    PaneAi &ai = m_pane->ai();
    switch (action) {
    case EditorMenuAiAction::continueWriting: ai.onAiPopoverSelected(QStringLiteral("continueWriting")); break;
    case EditorMenuAiAction::rewrite: ai.onAiPopoverSelected(QStringLiteral("rewrite")); break;
    // Translate and askAi open their dialogs directly, whereas the matching commands in
    // PaneCommands pass "translate" and "custom" to the popover handler.
    case EditorMenuAiAction::translate: ai.showAiTranslateDialog(); break;
    case EditorMenuAiAction::summarize: ai.onAiPopoverSelected(QStringLiteral("summarize")); break;
    case EditorMenuAiAction::explain: ai.onAiPopoverSelected(QStringLiteral("explain")); break;
    case EditorMenuAiAction::askAi: ai.showAiCustomInstructionDialog(); break;
    case EditorMenuAiAction::aiTemplate: ai.onAiPopoverSelected(QStringLiteral("aiTemplate")); break;
    case EditorMenuAiAction::actionItems: ai.onAiPopoverSelected(QStringLiteral("extractActionItems")); break;
    case EditorMenuAiAction::keyPoints: ai.onAiPopoverSelected(QStringLiteral("extractKeyPoints")); break;
    case EditorMenuAiAction::outline: ai.onAiPopoverSelected(QStringLiteral("extractOutline")); break;
    case EditorMenuAiAction::summaryCard: ai.onAiPopoverSelected(QStringLiteral("extractSummaryCard")); break;
    }
}

} // namespace zd
