#pragma once
// The one entry through which the home page hands its handlers to the command registry: one
// interface of handlers for the window-wide commands and one for the editor commands, so the set
// of ids a provider must cover is fixed by the compiler.
#include "core/commands/command_registry.h"

#include <memory>

namespace zd {

class GlobalCommandHandlers {
public:
    virtual ~GlobalCommandHandlers() = default;
    // Whether the provider offers the command now; a command it does not offer (its screen is
    // not there) gets no handler, so the palette lists it disabled and no key runs it.
    virtual bool offers(const QString &id) const {
        Q_UNUSED(id);
        return true;
    }
    virtual void newNote() = 0; // file.newNote
    virtual void saveNote() = 0; // file.save
    virtual void exportNote() = 0; // file.export
    virtual void printNote() = 0; // file.print
    virtual void sendToDevice() = 0; // file.nearbySend
    virtual void receiveFromDevice() = 0; // file.nearbyReceive
    virtual void viewHistory() = 0; // file.viewHistory
    virtual void openSettings() = 0; // app.settings
    virtual void nextTab() = 0; // tab.next
    virtual void previousTab() = 0; // tab.previous
    virtual void closeTab() = 0; // tab.close
    virtual void renameNote() = 0; // list.rename
    virtual void copyNoteLink() = 0; // list.copyLink
    virtual void duplicateNote() = 0; // list.duplicate
    virtual void toggleSidebar() = 0; // view.toggleSidebar
    virtual void toggleFocusMode() = 0; // view.toggleFocusMode
    virtual void toggleToolbox() = 0; // view.toggleToolbox
    virtual void toggleFilterPanel() = 0; // view.toggleFilterPanel
    virtual void quickOpen() = 0; // navigate.quickOpen
    virtual void showGraphView() = 0; // navigate.graphView
    virtual void switchVault() = 0; // vault.switch
    virtual void createVault() = 0; // vault.create
    virtual void syncVault() = 0; // vault.sync
    virtual void backupVault() = 0; // vault.backup
    virtual void openKnowledgeOrganizer() = 0; // vault.knowledgeOrganizer
    virtual void lockAllNotes() = 0; // security.lockAllNotes
    virtual void manageTags() = 0; // tag.manage
    virtual void addTagToNote() = 0; // tag.addToNote
    virtual void showCommandPalette() = 0; // help.commandPalette
    virtual void showShortcuts() = 0; // help.shortcuts
    virtual void openUserGuide() = 0; // help.userGuide
    virtual void showAbout() = 0; // help.about
    virtual void openExampleLibrary() = 0; // help.openExampleLibrary
    virtual void openAiSettings() = 0; // ai.openSettings
};

class EditorCommandHandlers {
public:
    virtual ~EditorCommandHandlers() = default;
    // As GlobalCommandHandlers::offers: a command the editor does not offer gets no handler.
    virtual bool offers(const QString &id) const {
        Q_UNUSED(id);
        return true;
    }
    virtual void undo() = 0; // editor.undo
    virtual void redo() = 0; // editor.redo
    virtual void toggleBold() = 0; // editor.toggleBold
    virtual void toggleItalic() = 0; // editor.toggleItalic
    virtual void toggleUnderline() = 0; // editor.toggleUnderline
    virtual void toggleStrikethrough() = 0; // editor.toggleStrikethrough
    virtual void toggleCode() = 0; // editor.toggleCode
    virtual void toggleSuperscript() = 0; // editor.toggleSuperscript
    virtual void toggleSubscript() = 0; // editor.toggleSubscript
    virtual void toggleHighlight() = 0; // editor.toggleHighlight
    virtual void textColor() = 0; // editor.textColor
    virtual void heading1() = 0; // editor.heading1
    virtual void heading2() = 0; // editor.heading2
    virtual void heading3() = 0; // editor.heading3
    virtual void bulletList() = 0; // editor.bulletList
    virtual void numberedList() = 0; // editor.numberedList
    virtual void taskList() = 0; // editor.taskList
    virtual void blockquote() = 0; // editor.blockquote
    virtual void indent() = 0; // editor.indent
    virtual void outdent() = 0; // editor.outdent
    virtual void moveBlockUp() = 0; // editor.moveBlockUp
    virtual void moveBlockDown() = 0; // editor.moveBlockDown
    virtual void sectionColumns2() = 0; // editor.sectionColumns2
    virtual void sectionColumns3() = 0; // editor.sectionColumns3
    virtual void sectionDissolve() = 0; // editor.sectionDissolve
    virtual void sectionFree() = 0; // editor.sectionFree
    virtual void sectionExportCanvas() = 0; // editor.sectionExportCanvas
    virtual void insertLink() = 0; // editor.insertLink
    virtual void insertImage() = 0; // editor.insertImage
    virtual void insertTable() = 0; // editor.insertTable
    virtual void insertCodeBlock() = 0; // editor.insertCodeBlock
    virtual void insertMathInline() = 0; // editor.insertMathInline
    virtual void insertMathBlock() = 0; // editor.insertMathBlock
    virtual void insertDiagram() = 0; // editor.insertDiagram
    virtual void insertCanvas() = 0; // editor.insertCanvas
    virtual void insertInkCanvas() = 0; // editor.insertInkCanvas
    virtual void insertHorizontalRule() = 0; // editor.insertHorizontalRule
    virtual void insertCollapsible() = 0; // editor.insertCollapsible
    virtual void insertAttachment() = 0; // editor.insertAttachment
    virtual void insertTemplate() = 0; // editor.insertTemplate
    virtual void insertMathFormula() = 0; // editor.insertMathFormula
    virtual void insertDecoration() = 0; // editor.insertDecoration
    virtual void find() = 0; // editor.find
    virtual void findReplace() = 0; // editor.findReplace
    virtual void findNext() = 0; // editor.findNext
    virtual void findPrevious() = 0; // editor.findPrevious
    virtual void increaseFontSize() = 0; // editor.increaseFontSize
    virtual void decreaseFontSize() = 0; // editor.decreaseFontSize
    virtual void resetFontSize() = 0; // editor.resetFontSize
    virtual void pageZoomIn() = 0; // editor.pageZoomIn
    virtual void pageZoomOut() = 0; // editor.pageZoomOut
    virtual void pageZoomReset() = 0; // editor.pageZoomReset
    virtual void clearFormatting() = 0; // editor.clearFormatting
    virtual void togglePreview() = 0; // view.togglePreview
    virtual void togglePenMode() = 0; // editor.togglePenMode
    virtual void showBacklinks() = 0; // navigate.backlinks
    virtual void changeKind() = 0; // editor.changeKind
    virtual void aiContinueWriting() = 0; // ai.continueWriting
    virtual void aiRewrite() = 0; // ai.rewrite
    virtual void aiTranslate() = 0; // ai.translate
    virtual void aiSummarize() = 0; // ai.summarize
    virtual void aiExplain() = 0; // ai.explain
    virtual void aiCustomInstruction() = 0; // ai.custom
    virtual void aiTemplate() = 0; // ai.template
    virtual void aiExtractActionItems() = 0; // ai.extractActionItems
    virtual void aiExtractKeyPoints() = 0; // ai.extractKeyPoints
    virtual void aiExtractOutline() = 0; // ai.extractOutline
    virtual void aiExtractSummaryCard() = 0; // ai.extractSummaryCard
    virtual void openAiChatPanel() = 0; // ai.openChatPanel
    virtual void openAiPopover() = 0; // ai.openPopover
    virtual void aiToggleGhostText() = 0; // ai.toggleGhostText
    virtual void aiToggleRagWriting() = 0; // ai.toggleRagWriting
    virtual void aiToggleTagAssistant() = 0; // ai.toggleTagAssistant
    virtual void noteStyle() = 0; // note.style.thisNote
    virtual void kindStyle() = 0; // note.style.kindTheme
};

// The ids bound through one named context, in binding order.
struct ContextBindings {
    QStringList boundIds;
};

class CommandBindingContext {
public:
    static inline const QString kMainEditor = QStringLiteral("main_editor");

    static CommandBindingContext &instance();

    // Binds the 34 window-wide handlers. The registry holds them weakly: once the provider is gone
    // a command of these ids does nothing.
    void bindGlobalCommands(const std::shared_ptr<GlobalCommandHandlers> &handlers);
    // Binds the 75 editor handlers and records their ids under "main_editor" (replacing an earlier record).
    void bindEditorCommands(const std::shared_ptr<EditorCommandHandlers> &handlers);

    const QHash<QString, ContextBindings> &contexts() const { return m_contexts; }

private:
    void bindWithContext(ContextBindings &context, const QString &id, CommandHandler handler);

    QHash<QString, ContextBindings> m_contexts;
};

} // namespace zd
