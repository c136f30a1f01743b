/*
 * Declares the layer between key handlers or input-method code and the editor. FolivaneContext
 * hands out pointers to the shared editing objects, while CommonEditorOperations holds references
 * to its editor, document and composer and reaches the layout through a resolver. Clipboard access
 * comes in as a pair of functions, so it can be replaced without changing the operations.
 * PasteEditorCommand is a separate edit command that carries its text and target position until it
 * is executed.
 */
#pragma once

#include "folivane/editor/document_layout.h"
#include "folivane/editor/edit_pipeline.h"
#include "folivane/model/attribution.h"
#include "folivane/model/document_node.h"
#include "folivane/model/document_position.h"

#include <functional>
#include <optional>

namespace folivane {

class Editor;
class MutableDocument;
class MutableDocumentComposer;
class DocumentScroller;
class CommonEditorOperations;

// Plain-text clipboard access; the default uses the system clipboard when a GUI application
// runs and a process-local buffer otherwise.
struct ClipboardAccess {
    // Both functions need a target before use: calling an empty std::function throws
    // std::bad_function_call.
    std::function<void(const QString &)> setText;
    std::function<QString()> text;
    static ClipboardAccess system();
};

// What key handlers and input-method code are handed.
struct FolivaneContext {
    // The struct deletes none of these pointers, and they start as null, so a context may be only
    // partly filled.
    Editor *editor = nullptr;
    MutableDocument *document = nullptr;
    DocumentLayoutResolver layoutResolver;
    MutableDocumentComposer *composer = nullptr;
    DocumentScroller *scroller = nullptr;
    CommonEditorOperations *commonOps = nullptr;
    // Asks the resolver again on each call instead of caching the layout. Without a resolver the
    // result is null, so check it before use.
    DocumentLayout *documentLayout() const { return layoutResolver ? layoutResolver() : nullptr; }
};

// Turns user intents (backspace, arrows, select all, clipboard, indents, style toggles) into
// requests. Operations answer whether they handled the intent; false lets the next key
// handler try.
class CommonEditorOperations {
public:
    using MovementModifier = DocumentComponent::MovementModifier;

    CommonEditorOperations(Editor &editor, MutableDocument &document, MutableDocumentComposer &composer,
                           DocumentLayoutResolver layoutResolver, ClipboardAccess clipboard = ClipboardAccess::system());

    bool moveCaretUpstream(bool expand = false, MovementModifier movementModifier = MovementModifier::none);
    bool moveCaretDownstream(bool expand = false, MovementModifier movementModifier = MovementModifier::none);
    bool moveCaretUp(bool expand = false);
    bool moveCaretDown(bool expand = false);
    bool moveSelectionToBeginningOfDocument(bool expand = false);
    bool moveSelectionToEndOfDocument(bool expand = false);
    bool selectAll();

    bool deleteUpstream();
    bool deleteDownstream();
    bool deleteSelection(TextAffinity affinity);
    bool deleteNonSelectedNode(const DocumentNode &node);
    bool replaceBlockNodeWithEmptyParagraphAndCollapsedSelection(const QString &nodeId);
    bool mergeTextNodeWithUpstreamTextNode();
    bool mergeTextNodeWithDownstreamTextNode();
    bool moveSelectionToEndOfPrecedingNode();
    // Static, so it depends only on the document and selection passed in. The result may be empty
    // and must be checked.
    static std::optional<DocumentPosition> getDocumentPositionAfterExpandedDeletion(const MutableDocument &document,
                                                                                    const DocumentSelection &selection);

    bool indentListItem();
    bool unindentListItem();
    bool convertToParagraph();
    bool toggleAttributionsOnSelection(const AttributionSet &attributions);
    bool toggleComposerAttributions(const AttributionSet &attributions);

    void copy();
    void cut();
    void paste();
    // Plain text of the selection, one line per node.
    static QString textInSelection(const MutableDocument &document, const DocumentSelection &selection);

    // Inside this class an unqualified call finds these members, not the free functions of the
    // same names in composer_commands.cpp.
    DocumentNodePtr getUpstreamSelectableNodeBefore(const DocumentNode &node) const;
    DocumentNodePtr getDownstreamSelectableNodeAfter(const DocumentNode &node) const;

private:
    bool moveCaretVertically(bool expand, bool down);
    bool moveCaretHorizontally(bool downstream, bool expand, MovementModifier modifier);
    DocumentComponent *component(const QString &nodeId) const;
    // changeType is a plain int, so the compiler does not reject a number that matches no change
    // type.
    void changeSelection(const DocumentSelection &selection, int changeType, bool clearComposing = true);

    // Held by reference: the editor, document and composer must outlive this object.
    Editor &m_editor;
    MutableDocument &m_document;
    MutableDocumentComposer &m_composer;
    DocumentLayoutResolver m_layoutResolver;
    ClipboardAccess m_clipboard;
};

// Pastes plain text: each line becomes a paragraph, web addresses become links.
class PasteEditorCommand final : public EditCommand {
public:
    PasteEditorCommand(QString content, DocumentPosition pastePosition)
        : m_content(std::move(content)), m_position(std::move(pastePosition)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    const std::vector<std::shared_ptr<const ParagraphNode>> &parseContent();

    QString m_content;
    DocumentPosition m_position;
    // Being optional, it can tell text not yet parsed from text that gave no paragraphs.
    std::optional<std::vector<std::shared_ptr<const ParagraphNode>>> m_parsed;
};

} // namespace folivane
