/*
 * Maps input-method edits onto the document by sending requests to the editor. applyDeltas()
 * starts a batch by building m_serializedDoc from the current selection and composing region, then
 * hands each delta to the method for its kind, which translates offsets through that serializer
 * and executes requests. Insertions and replacements rebuild it afterwards, since their edits
 * shift the offsets that later deltas use. The composing region is settled last, from the final
 * delta, before the transaction ends. insert(), deleteRange() and replace() carry out the edits,
 * and the last two need the serializer to exist.
 */
#include "folivane/input/text_deltas_document_editor.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/model/editor_log.h"
#include "folivane/model/mutable_document.h"

namespace folivane {

TextDeltasDocumentEditor::TextDeltasDocumentEditor(
    Editor &editor, MutableDocument &document, PausableValueNotifier<std::optional<DocumentSelection>> &selection,
    PausableValueNotifier<std::optional<DocumentRange>> &composingRegion, ComposerPreferences &composerPreferences)
    : m_editor(editor), m_document(document), m_selection(selection), m_composingRegion(composingRegion),
      m_preferences(composerPreferences) {}

void TextDeltasDocumentEditor::applyDeltas(const std::vector<TextEditingDelta> &deltas) {
    const auto selection = m_selection.value();
    if (!selection)
        return; // a batch that arrives without a selection has nothing to apply to
    m_serializedDoc = std::make_unique<DocumentImeSerializer>(m_document, *selection, m_composingRegion.value());

    // Opened after the early return, so a batch without a selection starts no transaction.
    EditTransaction transaction(m_editor);
    for (const auto &delta : deltas) {
        switch (delta.kind) {
        case TextEditingDelta::Kind::insertion: applyInsertion(delta); break;
        case TextEditingDelta::Kind::replacement: applyReplacement(delta); break;
        case TextEditingDelta::Kind::deletion: applyDeletion(delta); break;
        case TextEditingDelta::Kind::nonTextUpdate: applyNonTextChange(delta); break;
        }
    }
    // Has to follow the loop: the last delta's composing range is measured against the serializer
    // as the loop left it. The comparison below spares a request when the region is unchanged.
    const auto composing = calculateNewComposingRegion(deltas);
    if (composing != m_composingRegion.value())
        m_editor.execute(std::make_shared<ChangeComposingRegionRequest>(composing));
    transaction.end();
}

void TextDeltasDocumentEditor::rebuildSerializer() {
    const auto selection = m_selection.value();
    // Read before the old serializer is replaced. If the batch began with prefix characters, the
    // offsets of its remaining deltas count them too; were the new text to lose the prefix, those
    // offsets would point too far along by the prefix's length. With no previous serializer the
    // prefix is excluded.
    const bool prefix = m_serializedDoc && m_serializedDoc->didPrependPlaceholder();
    if (!selection) {
        // A null serializer stops the rest of the batch from editing: the apply methods test for
        // it first, and calculateNewComposingRegion() then answers nullopt.
        m_serializedDoc.reset();
        return;
    }
    m_serializedDoc = std::make_unique<DocumentImeSerializer>(
        m_document, *selection, m_composingRegion.value(),
        prefix ? PrependedCharacterPolicy::include : PrependedCharacterPolicy::exclude);
}

void TextDeltasDocumentEditor::applyInsertion(const TextEditingDelta &delta) {
    if (!m_serializedDoc)
        return;
    // Matches only a text that is exactly one newline; "a\n" goes on to be inserted.
    if (delta.text == QLatin1String("\n"))
        return;
    if (delta.text == QLatin1String(" ") && m_serializedDoc->isPositionInsidePlaceholder(delta.insertionOffset))
        return;
    std::optional<DocumentSelection> selection;
    try {
        selection = m_serializedDoc->imeToDocumentSelection(TextSelection::collapsed(delta.insertionOffset));
    } catch (const std::runtime_error &e) {
        // An offset outside the serialized content: the delta is dropped.
        qCWarning(lcEditor).noquote() << "[TextDeltasDocumentEditor] insertion dropped:" << e.what();
        return;
    }
    if (!selection)
        return; // text inside the invisible prefix
    insert(*selection, delta.text);
    rebuildSerializer();
}

void TextDeltasDocumentEditor::insert(const DocumentSelection &selection, const QString &text) {
    // Captured before the attempt because insertPlainText() can return false after it has already
    // executed a newline request, which may have moved the caret. The failure branch puts this
    // selection back.
    const auto remembered = m_selection.value();
    if (!insertPlainText(selection.extent(), text)) {
        m_editor.execute(std::make_shared<ChangeSelectionRequest>(remembered, SelectionChangeType::placeCaret,
                                                                  SelectionReason::contentChange));
    }
}

bool TextDeltasDocumentEditor::insertPlainText(const DocumentPosition &position, const QString &text) {
    DocumentPosition insertionPosition = position;
    auto node = m_document.getNodeById(insertionPosition.nodeId());
    if (!node)
        return false;
    // An edge position sits beside a block, not inside text. The newline request runs at once
    // instead of joining the list below, because the node it leaves the caret in can only be found
    // by reading the selection afterwards. The text is then aimed at the end of that node.
    if (insertionPosition.nodePosition().isEdge()) {
        m_editor.execute(std::make_shared<InsertNewlineAtCaretRequest>(Editor::createNodeId()));
        const auto now = m_selection.value();
        if (!now)
            return false;
        node = m_document.getNodeById(now->extent().nodeId());
        if (!node)
            return false;
        insertionPosition = DocumentPosition(node->id(), node->endPosition());
    }
    // Checked after the newline step so that it covers both paths: the node must be a text node
    // and the position a text position.
    if (!nodeAs<TextNode>(node) || !insertionPosition.nodePosition().isText())
        return false;

    EditRequests requests;
    const DocumentSelection caret = DocumentSelection::collapsed(insertionPosition);
    // With no selection the comparison is unequal too, so the caret request is added. It goes
    // ahead of the text request so that the caret is already at the insertion point when the text
    // goes in.
    if (m_selection.value() != std::optional<DocumentSelection>(caret))
        requests.push_back(std::make_shared<ChangeSelectionRequest>(caret, SelectionChangeType::placeCaret,
                                                                    SelectionReason::userInteraction));
    // The current attributions are read while the list is built, before the caret request in the
    // same list runs.
    requests.push_back(std::make_shared<InsertTextRequest>(insertionPosition, text,
                                                           m_preferences.currentAttributions()));
    m_editor.execute(requests);
    return true;
}

void TextDeltasDocumentEditor::applyDeletion(const TextEditingDelta &delta) {
    if (!m_serializedDoc)
        return;
    deleteRange(delta.range);
}

// Needs m_serializedDoc to be set, which applyDeletion() checks. The range's start becomes the
// selection's base and its end the extent.
void TextDeltasDocumentEditor::deleteRange(const TextEditingRange &range) {
    std::optional<DocumentSelection> selection;
    try {
        selection = m_serializedDoc->imeToDocumentSelection({range.start, range.end, TextAffinity::downstream});
    } catch (const std::runtime_error &e) {
        qCWarning(lcEditor).noquote() << "[TextDeltasDocumentEditor] deleteRange dropped:" << e.what();
        return;
    }
    if (!selection) {
        // The deletion lies in the prefix: a backspace at the very start of the node.
        const auto current = m_selection.value();
        if (!current)
            return;
        auto node = m_document.getNodeById(current->extent().nodeId());
        if (!node)
            return;
        m_editor.execute(std::make_shared<DeleteUpstreamAtBeginningOfNodeRequest>(node));
        return;
    }
    // DeleteSelectionRequest carries an affinity but no range, so the mapped range has to be
    // selected first, in the same list.
    m_editor.execute(requests(
        std::make_shared<ChangeSelectionRequest>(*selection,
                                                 selection->isCollapsed() ? SelectionChangeType::collapseSelection
                                                                          : SelectionChangeType::expandSelection,
                                                 SelectionReason::contentChange),
        std::make_shared<DeleteSelectionRequest>(TextAffinity::upstream)));
}

void TextDeltasDocumentEditor::applyReplacement(const TextEditingDelta &delta) {
    if (!m_serializedDoc)
        return;
    if (delta.text == QLatin1String("\n"))
        return;
    replace(delta.range, delta.text);
    rebuildSerializer();
}

// Dereferences m_serializedDoc without a test, so it has to be set, as applyReplacement() makes
// sure.
void TextDeltasDocumentEditor::replace(const TextEditingRange &range, const QString &text) {
    std::optional<DocumentSelection> selection;
    try {
        selection = m_serializedDoc->imeToDocumentSelection({range.start, range.end, TextAffinity::downstream});
    } catch (const std::runtime_error &e) {
        qCWarning(lcEditor).noquote() << "[TextDeltasDocumentEditor] replace dropped:" << e.what();
        return;
    }
    EditRequests list;
    // Without a mapped selection the current one stays in place, and the text request, which
    // carries no position of its own, works from there.
    if (selection)
        list.push_back(std::make_shared<ChangeSelectionRequest>(*selection, SelectionChangeType::expandSelection,
                                                                SelectionReason::contentChange));
    list.push_back(std::make_shared<InsertPlainTextAtCaretRequest>(text));
    m_editor.execute(list);
}

void TextDeltasDocumentEditor::applyNonTextChange(const TextEditingDelta &delta) {
    if (!m_serializedDoc)
        return;
    // A selection that cannot be mapped drops the whole delta, composing region included. A
    // composing range that cannot be mapped does not: nullopt is sent along with the new
    // selection.
    const auto selection = calculateNewDocumentSelection(delta);
    const auto composing = calculateNewComposingRegion({delta});
    if (!selection)
        return;
    m_editor.execute(requests(
        std::make_shared<ChangeSelectionRequest>(*selection,
                                                 selection->isCollapsed() ? SelectionChangeType::placeCaret
                                                                          : SelectionChangeType::expandSelection,
                                                 SelectionReason::userInteraction),
        std::make_shared<ChangeComposingRegionRequest>(composing)));
}

std::optional<DocumentSelection>
TextDeltasDocumentEditor::calculateNewDocumentSelection(const TextEditingDelta &delta) const {
    try {
        return m_serializedDoc->imeToDocumentSelection(delta.selection);
    } catch (const std::runtime_error &e) {
        // A failed mapping ends up as nullopt, just like a selection the serializer has no
        // document position for, and applyNonTextChange() skips both.
        qCWarning(lcEditor).noquote() << "[TextDeltasDocumentEditor] calculateNewDocumentSelection:" << e.what();
        return std::nullopt;
    }
}

std::optional<DocumentRange>
TextDeltasDocumentEditor::calculateNewComposingRegion(const std::vector<TextEditingDelta> &deltas) const {
    if (deltas.empty() || !m_serializedDoc)
        return std::nullopt;
    const TextEditingRange composing = deltas.back().composing;
    // The end is exclusive, so it may equal the text's length: with 5 characters an end of 5
    // passes and 6 gives nullopt.
    if (composing.end > int(m_serializedDoc->imeText().size()))
        return std::nullopt;
    try {
        return m_serializedDoc->imeToDocumentRange(composing);
    } catch (const std::runtime_error &e) {
        qCWarning(lcEditor).noquote() << "[TextDeltasDocumentEditor] calculateNewComposingRegion:" << e.what();
        return std::nullopt;
    }
}

void TextDeltasDocumentEditor::insertNewline() {
    m_editor.execute(std::make_shared<InsertNewlineAtCaretRequest>(Editor::createNodeId()));
}

} // namespace folivane
