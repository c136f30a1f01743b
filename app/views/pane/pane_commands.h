#pragma once
// What the editor commands do on one editor pane. The pane that holds the keyboard (or was
// shown last) is the active editor: its commands are the ones the registry runs, from a key,
// the palette or a menu. The pane's key layer runs the editor-scope combinations its body
// leaves unused.
#include "core/commands/command_binding_context.h"

#include <QPointer>

#include <memory>

namespace zd {

class EditorPane;
class WysController;

class PaneCommands final : public EditorCommandHandlers, public std::enable_shared_from_this<PaneCommands> {
public:
    explicit PaneCommands(EditorPane &pane) : m_pane(&pane) {}

    // Gives the pane its commands and its key layer, and makes it the active editor now and
    // whenever the keyboard focus enters it. The pane keeps the returned object; once the pane
    // is gone its commands do nothing.
    static std::shared_ptr<PaneCommands> install(EditorPane &pane);
    // Binds this pane's commands unless they are the bound ones already.
    void activate();

    // Commands whose screens this editor does not have yet: the kind picker, the backlinks
    // panel, the style dialogs, AI templates, and collapsible and decoration blocks.
    static const QSet<QString> &notYetOffered();
    bool offers(const QString &id) const override { return !notYetOffered().contains(id); }

    void undo() override;
    void redo() override;
    void toggleBold() override;
    void toggleItalic() override;
    void toggleUnderline() override;
    void toggleStrikethrough() override;
    void toggleCode() override;
    void toggleSuperscript() override;
    void toggleSubscript() override;
    void toggleHighlight() override;
    void textColor() override;
    void heading1() override { heading(1); }
    void heading2() override { heading(2); }
    void heading3() override { heading(3); }
    void bulletList() override;
    void numberedList() override;
    void taskList() override;
    void blockquote() override;
    void indent() override;
    void outdent() override;
    void moveBlockUp() override;
    void moveBlockDown() override;
    void sectionColumns2() override;
    void sectionColumns3() override;
    void sectionDissolve() override;
    void sectionFree() override;
    void sectionExportCanvas() override;
    void insertLink() override;
    void insertImage() override;
    void insertTable() override;
    void insertCodeBlock() override;
    void insertMathInline() override;
    void insertMathBlock() override;
    void insertDiagram() override;
    void insertCanvas() override;
    void insertInkCanvas() override;
    void insertHorizontalRule() override;
    void insertCollapsible() override;
    void insertAttachment() override;
    void insertTemplate() override;
    void insertMathFormula() override;
    void insertDecoration() override;
    void find() override;
    void findReplace() override { find(); }
    void findNext() override;
    void findPrevious() override;
    void increaseFontSize() override { fontSizeBy(1); }
    void decreaseFontSize() override { fontSizeBy(-1); }
    void resetFontSize() override { fontSizeBy(0); }
    void pageZoomIn() override;
    void pageZoomOut() override;
    void pageZoomReset() override;
    void clearFormatting() override;
    void togglePreview() override;
    void togglePenMode() override;
    void showBacklinks() override;
    void changeKind() override {}
    void aiContinueWriting() override { aiAction("continueWriting"); }
    void aiRewrite() override { aiAction("rewrite"); }
    void aiTranslate() override { aiAction("translate"); }
    void aiSummarize() override { aiAction("summarize"); }
    void aiExplain() override { aiAction("explain"); }
    void aiCustomInstruction() override { aiAction("custom"); }
    void aiTemplate() override {}
    void aiExtractActionItems() override { aiAction("extractActionItems"); }
    void aiExtractKeyPoints() override { aiAction("extractKeyPoints"); }
    void aiExtractOutline() override { aiAction("extractOutline"); }
    void aiExtractSummaryCard() override { aiAction("extractSummaryCard"); }
    void openAiChatPanel() override;
    void openAiPopover() override;
    void aiToggleGhostText() override { aiAction("toggleGhostText"); }
    void aiToggleRagWriting() override { aiAction("toggleRag"); }
    void aiToggleTagAssistant() override { aiAction("toggleTagAssistant"); }
    void noteStyle() override;
    void kindStyle() override;

private:
    // The rich editor's controller while the note shows in it; none in source mode.
    WysController *rich() const;
    // Runs `format` (a source format name) in source mode; false in the rich editor.
    bool inSource(const char *format) const;
    void heading(int level);
    void fontSizeBy(int delta);
    void aiAction(const char *id);

    QPointer<EditorPane> m_pane;
};

} // namespace zd
