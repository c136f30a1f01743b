/*
 * Connects command ids to the methods of two handler providers. Each bind method walks a table of
 * ids and member pointers, asks the provider through offers whether it has the command, and gives
 * the registry a closure for those it accepts. Editor ids are also recorded in m_contexts, while
 * window-wide ids go to the registry alone. The provider must be owned elsewhere, since the
 * closures hold it weakly. This code asks offers only while binding, so a changed answer needs a
 * new bind to take effect.
 */
#include "core/commands/command_binding_context.h"

namespace zd {

namespace {

// Wraps a member pointer as a handler without arguments. Handlers is deduced from the arguments,
// so one template serves both interfaces, and a call through a pointer to a virtual method runs
// the provider's override.
template <typename Handlers>
CommandHandler call(const std::shared_ptr<Handlers> &handlers, void (Handlers::*method)()) {
    // A captured shared_ptr would keep the provider alive for as long as the registry holds the
    // closure.
    return [weak = std::weak_ptr<Handlers>(handlers), method] {
        // The locked pointer keeps the provider alive until the method returns, even if the method
        // makes its last owner let go. With the provider already gone, the closure does nothing.
        if (const std::shared_ptr<Handlers> h = weak.lock())
            ((*h).*method)();
    };
}

} // namespace

CommandBindingContext &CommandBindingContext::instance() {
    static CommandBindingContext context;
    return context;
}

void CommandBindingContext::bindGlobalCommands(const std::shared_ptr<GlobalCommandHandlers> &h) {
    using G = GlobalCommandHandlers;
    CommandRegistry &registry = CommandRegistry::instance();
    // The compiler checks the method, but the id is plain text and a misspelt one still compiles,
    // so it must equal the id in the catalogue letter for letter. A new command needs a row in
    // both places.
    const std::pair<const char *, void (G::*)()> bindings[] = {
        {"file.newNote", &G::newNote},
        {"file.save", &G::saveNote},
        {"file.export", &G::exportNote},
        {"file.print", &G::printNote},
        {"file.nearbySend", &G::sendToDevice},
        {"file.nearbyReceive", &G::receiveFromDevice},
        {"file.viewHistory", &G::viewHistory},
        {"app.settings", &G::openSettings},
        {"tab.next", &G::nextTab},
        {"tab.previous", &G::previousTab},
        {"tab.close", &G::closeTab},
        {"list.rename", &G::renameNote},
        {"list.copyLink", &G::copyNoteLink},
        {"list.duplicate", &G::duplicateNote},
        {"view.toggleSidebar", &G::toggleSidebar},
        {"view.toggleFocusMode", &G::toggleFocusMode},
        {"view.toggleToolbox", &G::toggleToolbox},
        {"view.toggleFilterPanel", &G::toggleFilterPanel},
        {"navigate.quickOpen", &G::quickOpen},
        {"navigate.graphView", &G::showGraphView},
        {"vault.switch", &G::switchVault},
        {"vault.create", &G::createVault},
        {"vault.sync", &G::syncVault},
        {"vault.backup", &G::backupVault},
        {"vault.knowledgeOrganizer", &G::openKnowledgeOrganizer},
        {"security.lockAllNotes", &G::lockAllNotes},
        {"tag.manage", &G::manageTags},
        {"tag.addToNote", &G::addTagToNote},
        {"help.commandPalette", &G::showCommandPalette},
        {"help.shortcuts", &G::showShortcuts},
        {"help.userGuide", &G::openUserGuide},
        {"help.about", &G::showAbout},
        {"help.openExampleLibrary", &G::openExampleLibrary},
        {"ai.openSettings", &G::openAiSettings},
    };
    for (const auto &[id, method] : bindings) {
        const QString name = QString::fromLatin1(id);
        // The provider is asked with the same id text that is then bound; a refused id is passed
        // over, and this loop does nothing to the registry for it.
        if (h->offers(name))
            registry.bindHandler(name, call(h, method));
    }
}

void CommandBindingContext::bindEditorCommands(const std::shared_ptr<EditorCommandHandlers> &h) {
    using E = EditorCommandHandlers;
    // The index operator creates the entry on the first bind. The reference stays valid through
    // the loop because the loop inserts nothing more into m_contexts.
    ContextBindings &context = m_contexts[kMainEditor];
    // Empties the id list before the loop appends to it, so binding a second provider leaves no
    // ids of the first in the record.
    context = ContextBindings{};
    // Ids stand here by who handles them, not by their prefix or scope: view.togglePreview,
    // navigate.backlinks and ai.toggleGhostText have global scope in the catalogue, yet their
    // handlers come from the editor.
    const std::pair<const char *, void (E::*)()> bindings[] = {
        {"editor.undo", &E::undo},
        {"editor.redo", &E::redo},
        {"editor.toggleBold", &E::toggleBold},
        {"editor.toggleItalic", &E::toggleItalic},
        {"editor.toggleUnderline", &E::toggleUnderline},
        {"editor.toggleStrikethrough", &E::toggleStrikethrough},
        {"editor.toggleCode", &E::toggleCode},
        {"editor.toggleSuperscript", &E::toggleSuperscript},
        {"editor.toggleSubscript", &E::toggleSubscript},
        {"editor.toggleHighlight", &E::toggleHighlight},
        {"editor.textColor", &E::textColor},
        {"editor.heading1", &E::heading1},
        {"editor.heading2", &E::heading2},
        {"editor.heading3", &E::heading3},
        {"editor.bulletList", &E::bulletList},
        {"editor.numberedList", &E::numberedList},
        {"editor.taskList", &E::taskList},
        {"editor.blockquote", &E::blockquote},
        {"editor.indent", &E::indent},
        {"editor.outdent", &E::outdent},
        {"editor.moveBlockUp", &E::moveBlockUp},
        {"editor.moveBlockDown", &E::moveBlockDown},
        {"editor.sectionColumns2", &E::sectionColumns2},
        {"editor.sectionColumns3", &E::sectionColumns3},
        {"editor.sectionDissolve", &E::sectionDissolve},
        {"editor.sectionFree", &E::sectionFree},
        {"editor.sectionExportCanvas", &E::sectionExportCanvas},
        {"editor.insertLink", &E::insertLink},
        {"editor.insertImage", &E::insertImage},
        {"editor.insertTable", &E::insertTable},
        {"editor.insertCodeBlock", &E::insertCodeBlock},
        {"editor.insertMathInline", &E::insertMathInline},
        {"editor.insertMathBlock", &E::insertMathBlock},
        {"editor.insertDiagram", &E::insertDiagram},
        {"editor.insertCanvas", &E::insertCanvas},
        {"editor.insertInkCanvas", &E::insertInkCanvas},
        {"editor.insertHorizontalRule", &E::insertHorizontalRule},
        {"editor.insertCollapsible", &E::insertCollapsible},
        {"editor.insertAttachment", &E::insertAttachment},
        {"editor.insertTemplate", &E::insertTemplate},
        {"editor.insertMathFormula", &E::insertMathFormula},
        {"editor.insertDecoration", &E::insertDecoration},
        {"editor.find", &E::find},
        {"editor.findReplace", &E::findReplace},
        {"editor.findNext", &E::findNext},
        {"editor.findPrevious", &E::findPrevious},
        {"editor.increaseFontSize", &E::increaseFontSize},
        {"editor.decreaseFontSize", &E::decreaseFontSize},
        {"editor.resetFontSize", &E::resetFontSize},
        {"editor.pageZoomIn", &E::pageZoomIn},
        {"editor.pageZoomOut", &E::pageZoomOut},
        {"editor.pageZoomReset", &E::pageZoomReset},
        {"editor.clearFormatting", &E::clearFormatting},
        {"view.togglePreview", &E::togglePreview},
        {"editor.togglePenMode", &E::togglePenMode},
        {"navigate.backlinks", &E::showBacklinks},
        {"editor.changeKind", &E::changeKind},
        {"ai.continueWriting", &E::aiContinueWriting},
        {"ai.rewrite", &E::aiRewrite},
        {"ai.translate", &E::aiTranslate},
        {"ai.summarize", &E::aiSummarize},
        {"ai.explain", &E::aiExplain},
        {"ai.custom", &E::aiCustomInstruction},
        {"ai.template", &E::aiTemplate},
        {"ai.extractActionItems", &E::aiExtractActionItems},
        {"ai.extractKeyPoints", &E::aiExtractKeyPoints},
        {"ai.extractOutline", &E::aiExtractOutline},
        {"ai.extractSummaryCard", &E::aiExtractSummaryCard},
        {"ai.openChatPanel", &E::openAiChatPanel},
        {"ai.openPopover", &E::openAiPopover},
        {"ai.toggleGhostText", &E::aiToggleGhostText},
        {"ai.toggleRagWriting", &E::aiToggleRagWriting},
        {"ai.toggleTagAssistant", &E::aiToggleTagAssistant},
        {"note.style.thisNote", &E::noteStyle},
        {"note.style.kindTheme", &E::kindStyle},
    };
    for (const auto &[id, method] : bindings) {
        const QString name = QString::fromLatin1(id);
        if (h->offers(name))
            bindWithContext(context, name, call(h, method));
    }
}

// Records an id and binds it in one step, so boundIds holds just the ids the provider offered, in
// table order.
void CommandBindingContext::bindWithContext(ContextBindings &context, const QString &id, CommandHandler handler) {
    context.boundIds << id;
    CommandRegistry::instance().bindHandler(id, std::move(handler));
}

} // namespace zd
