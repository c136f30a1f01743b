/*
 * Borrows the editor's state and owns nothing but the serializer. applyDeltas() is the entry point
 * for batches and sets up the serializer that deleteRange() and replace() read, while insert() and
 * insertNewline() work without one.
 */
#pragma once
// Turns a batch of input-method deltas into edit requests, one transaction per batch, with a
// serializer of the editor's state to map input-method offsets to document positions.
#include "folivane/editor/composer.h"
#include "folivane/input/document_ime_serializer.h"

#include <memory>
#include <optional>
#include <vector>

namespace folivane {

class Editor;
class MutableDocument;

class TextDeltasDocumentEditor {
public:
    TextDeltasDocumentEditor(Editor &editor, MutableDocument &document,
                             PausableValueNotifier<std::optional<DocumentSelection>> &selection,
                             PausableValueNotifier<std::optional<DocumentRange>> &composingRegion,
                             ComposerPreferences &composerPreferences);

    Editor &editor() const { return m_editor; }
    MutableDocument &document() const { return m_document; }

    void applyDeltas(const std::vector<TextEditingDelta> &deltas);
    void insertNewline();

    void insert(const DocumentSelection &selection, const QString &text);
    void deleteRange(const TextEditingRange &range);
    void replace(const TextEditingRange &range, const QString &text);

private:
    void applyInsertion(const TextEditingDelta &delta);
    void applyDeletion(const TextEditingDelta &delta);
    void applyReplacement(const TextEditingDelta &delta);
    void applyNonTextChange(const TextEditingDelta &delta);
    // False means the text was not inserted, though a newline request may already have run.
    bool insertPlainText(const DocumentPosition &position, const QString &text);
    std::optional<DocumentSelection> calculateNewDocumentSelection(const TextEditingDelta &delta) const;
    std::optional<DocumentRange> calculateNewComposingRegion(const std::vector<TextEditingDelta> &deltas) const;
    void rebuildSerializer();

    // This and the four references below are borrowed, so what they refer to must outlive this
    // object.
    Editor &m_editor;
    MutableDocument &m_document;
    PausableValueNotifier<std::optional<DocumentSelection>> &m_selection;
    PausableValueNotifier<std::optional<DocumentRange>> &m_composingRegion;
    ComposerPreferences &m_preferences;
    // Null until the first batch that has a selection, and again after a rebuild without one. It
    // outlives the batch, so between batches it describes the state at its last build.
    std::unique_ptr<DocumentImeSerializer> m_serializedDoc;
};

} // namespace folivane
