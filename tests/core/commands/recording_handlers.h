#pragma once
// Providers of every command handler that record which ran.
#include "core/commands/command_binding_context.h"

namespace zd::test {

// The override on each method makes the compiler refuse one that matches no virtual method of
// GlobalCommandHandlers. A rename or changed signature in the base therefore shows up as a build
// error here, and not as a call that silently goes unrecorded.
struct RecordingGlobalHandlers : GlobalCommandHandlers {
    // Entries stand in call order and repeats are kept: newNote() twice leaves "file.newNote"
    // twice. No method empties the list, so a test that reuses one object must clear it or compare
    // against everything run so far.
    QStringList ran;
    void newNote() override { ran << QStringLiteral("file.newNote"); }
    void saveNote() override { ran << QStringLiteral("file.save"); }
    void exportNote() override { ran << QStringLiteral("file.export"); }
    void printNote() override { ran << QStringLiteral("file.print"); }
    // The method speaks of a device and the id of nearby, here and in the next one, so a search
    // for the method's own words does not find the string.
    void sendToDevice() override { ran << QStringLiteral("file.nearbySend"); }
    void receiveFromDevice() override { ran << QStringLiteral("file.nearbyReceive"); }
    void viewHistory() override { ran << QStringLiteral("file.viewHistory"); }
    void openSettings() override { ran << QStringLiteral("app.settings"); }
    void nextTab() override { ran << QStringLiteral("tab.next"); }
    void previousTab() override { ran << QStringLiteral("tab.previous"); }
    void closeTab() override { ran << QStringLiteral("tab.close"); }
    // This and the next two handlers record under the list prefix, although their names speak of a
    // note: renameNote() gives "list.rename", and an expectation of "file.rename" would never
    // match.
    void renameNote() override { ran << QStringLiteral("list.rename"); }
    void copyNoteLink() override { ran << QStringLiteral("list.copyLink"); }
    void duplicateNote() override { ran << QStringLiteral("list.duplicate"); }
    void toggleSidebar() override { ran << QStringLiteral("view.toggleSidebar"); }
    void toggleFocusMode() override { ran << QStringLiteral("view.toggleFocusMode"); }
    void toggleToolbox() override { ran << QStringLiteral("view.toggleToolbox"); }
    void toggleFilterPanel() override { ran << QStringLiteral("view.toggleFilterPanel"); }
    void quickOpen() override { ran << QStringLiteral("navigate.quickOpen"); }
    void showGraphView() override { ran << QStringLiteral("navigate.graphView"); }
    void switchVault() override { ran << QStringLiteral("vault.switch"); }
    void createVault() override { ran << QStringLiteral("vault.create"); }
    void syncVault() override { ran << QStringLiteral("vault.sync"); }
    void backupVault() override { ran << QStringLiteral("vault.backup"); }
    void openKnowledgeOrganizer() override { ran << QStringLiteral("vault.knowledgeOrganizer"); }
    void lockAllNotes() override { ran << QStringLiteral("security.lockAllNotes"); }
    void manageTags() override { ran << QStringLiteral("tag.manage"); }
    void addTagToNote() override { ran << QStringLiteral("tag.addToNote"); }
    void showCommandPalette() override { ran << QStringLiteral("help.commandPalette"); }
    void showShortcuts() override { ran << QStringLiteral("help.shortcuts"); }
    // The verb is dropped here, giving "help.userGuide", while openExampleLibrary() keeps it in
    // "help.openExampleLibrary". Copy the id as it stands when writing an expectation.
    void openUserGuide() override { ran << QStringLiteral("help.userGuide"); }
    void showAbout() override { ran << QStringLiteral("help.about"); }
    void openExampleLibrary() override { ran << QStringLiteral("help.openExampleLibrary"); }
    // The one ai id that lands in the global list; the other ai strings are recorded by
    // RecordingEditorHandlers.
    void openAiSettings() override { ran << QStringLiteral("ai.openSettings"); }
};

// The same pattern for the editor's interface. The calls touch no document and do not act on each
// other: toggleBold() followed by undo() leaves both "editor.toggleBold" and "editor.undo", since
// undo() takes no entry back.
struct RecordingEditorHandlers : EditorCommandHandlers {
    // Separate from the list in RecordingGlobalHandlers. To show that a command reached one side
    // and not the other, a test has to look at both lists.
    QStringList ran;
    void undo() override { ran << QStringLiteral("editor.undo"); }
    void redo() override { ran << QStringLiteral("editor.redo"); }
    void toggleBold() override { ran << QStringLiteral("editor.toggleBold"); }
    void toggleItalic() override { ran << QStringLiteral("editor.toggleItalic"); }
    void toggleUnderline() override { ran << QStringLiteral("editor.toggleUnderline"); }
    void toggleStrikethrough() override { ran << QStringLiteral("editor.toggleStrikethrough"); }
    void toggleCode() override { ran << QStringLiteral("editor.toggleCode"); }
    void toggleSuperscript() override { ran << QStringLiteral("editor.toggleSuperscript"); }
    void toggleSubscript() override { ran << QStringLiteral("editor.toggleSubscript"); }
    void toggleHighlight() override { ran << QStringLiteral("editor.toggleHighlight"); }
    void textColor() override { ran << QStringLiteral("editor.textColor"); }
    // Handlers take no argument, so the level is part of the method and of the id; a further level
    // would need its own method and string. The column counts of the section handlers work the
    // same way.
    void heading1() override { ran << QStringLiteral("editor.heading1"); }
    void heading2() override { ran << QStringLiteral("editor.heading2"); }
    void heading3() override { ran << QStringLiteral("editor.heading3"); }
    void bulletList() override { ran << QStringLiteral("editor.bulletList"); }
    void numberedList() override { ran << QStringLiteral("editor.numberedList"); }
    void taskList() override { ran << QStringLiteral("editor.taskList"); }
    void blockquote() override { ran << QStringLiteral("editor.blockquote"); }
    void indent() override { ran << QStringLiteral("editor.indent"); }
    void outdent() override { ran << QStringLiteral("editor.outdent"); }
    void moveBlockUp() override { ran << QStringLiteral("editor.moveBlockUp"); }
    void moveBlockDown() override { ran << QStringLiteral("editor.moveBlockDown"); }
    void sectionColumns2() override { ran << QStringLiteral("editor.sectionColumns2"); }
    void sectionColumns3() override { ran << QStringLiteral("editor.sectionColumns3"); }
    void sectionDissolve() override { ran << QStringLiteral("editor.sectionDissolve"); }
    void sectionFree() override { ran << QStringLiteral("editor.sectionFree"); }
    void sectionExportCanvas() override { ran << QStringLiteral("editor.sectionExportCanvas"); }
    void insertLink() override { ran << QStringLiteral("editor.insertLink"); }
    void insertImage() override { ran << QStringLiteral("editor.insertImage"); }
    void insertTable() override { ran << QStringLiteral("editor.insertTable"); }
    void insertCodeBlock() override { ran << QStringLiteral("editor.insertCodeBlock"); }
    void insertMathInline() override { ran << QStringLiteral("editor.insertMathInline"); }
    void insertMathBlock() override { ran << QStringLiteral("editor.insertMathBlock"); }
    void insertDiagram() override { ran << QStringLiteral("editor.insertDiagram"); }
    void insertCanvas() override { ran << QStringLiteral("editor.insertCanvas"); }
    void insertInkCanvas() override { ran << QStringLiteral("editor.insertInkCanvas"); }
    void insertHorizontalRule() override { ran << QStringLiteral("editor.insertHorizontalRule"); }
    void insertCollapsible() override { ran << QStringLiteral("editor.insertCollapsible"); }
    void insertAttachment() override { ran << QStringLiteral("editor.insertAttachment"); }
    void insertTemplate() override { ran << QStringLiteral("editor.insertTemplate"); }
    void insertMathFormula() override { ran << QStringLiteral("editor.insertMathFormula"); }
    void insertDecoration() override { ran << QStringLiteral("editor.insertDecoration"); }
    // Compare whole entries here: "editor.find" is also the start of the three ids that follow, so
    // a substring search such as QStringList::filter would match all four.
    void find() override { ran << QStringLiteral("editor.find"); }
    void findReplace() override { ran << QStringLiteral("editor.findReplace"); }
    void findNext() override { ran << QStringLiteral("editor.findNext"); }
    void findPrevious() override { ran << QStringLiteral("editor.findPrevious"); }
    void increaseFontSize() override { ran << QStringLiteral("editor.increaseFontSize"); }
    void decreaseFontSize() override { ran << QStringLiteral("editor.decreaseFontSize"); }
    void resetFontSize() override { ran << QStringLiteral("editor.resetFontSize"); }
    void pageZoomIn() override { ran << QStringLiteral("editor.pageZoomIn"); }
    void pageZoomOut() override { ran << QStringLiteral("editor.pageZoomOut"); }
    void pageZoomReset() override { ran << QStringLiteral("editor.pageZoomReset"); }
    void clearFormatting() override { ran << QStringLiteral("editor.clearFormatting"); }
    // The prefix does not tell which struct records an id: "view.togglePreview" lands in this
    // list, "view.toggleSidebar" in the global one. The navigate ids are split in the same way.
    void togglePreview() override { ran << QStringLiteral("view.togglePreview"); }
    void togglePenMode() override { ran << QStringLiteral("editor.togglePenMode"); }
    void showBacklinks() override { ran << QStringLiteral("navigate.backlinks"); }
    void changeKind() override { ran << QStringLiteral("editor.changeKind"); }
    void aiContinueWriting() override { ran << QStringLiteral("ai.continueWriting"); }
    void aiRewrite() override { ran << QStringLiteral("ai.rewrite"); }
    void aiTranslate() override { ran << QStringLiteral("ai.translate"); }
    void aiSummarize() override { ran << QStringLiteral("ai.summarize"); }
    void aiExplain() override { ran << QStringLiteral("ai.explain"); }
    void aiCustomInstruction() override { ran << QStringLiteral("ai.custom"); }
    void aiTemplate() override { ran << QStringLiteral("ai.template"); }
    void aiExtractActionItems() override { ran << QStringLiteral("ai.extractActionItems"); }
    void aiExtractKeyPoints() override { ran << QStringLiteral("ai.extractKeyPoints"); }
    void aiExtractOutline() override { ran << QStringLiteral("ai.extractOutline"); }
    void aiExtractSummaryCard() override { ran << QStringLiteral("ai.extractSummaryCard"); }
    void openAiChatPanel() override { ran << QStringLiteral("ai.openChatPanel"); }
    void openAiPopover() override { ran << QStringLiteral("ai.openPopover"); }
    // Toggles record the call and no state: two calls leave two equal entries, with nothing to
    // tell switching on from switching off.
    void aiToggleGhostText() override { ran << QStringLiteral("ai.toggleGhostText"); }
    void aiToggleRagWriting() override { ran << QStringLiteral("ai.toggleRagWriting"); }
    void aiToggleTagAssistant() override { ran << QStringLiteral("ai.toggleTagAssistant"); }
    // These last two ids have three parts, and their endings, thisNote and kindTheme, cannot be
    // worked out from the method names.
    void noteStyle() override { ran << QStringLiteral("note.style.thisNote"); }
    void kindStyle() override { ran << QStringLiteral("note.style.kindTheme"); }
};

} // namespace zd::test
