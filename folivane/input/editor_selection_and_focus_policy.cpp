/*
 * Listens to a focus node and a selection notifier and issues editor requests when focus comes or
 * goes. Selection changes feed a remembered last selection; a focus gain puts it back, or places a
 * caret at the end if none is known, and a focus loss clears the current one. Gains are found by
 * comparing the node's state with the one stored at the previous pass.
 */
#include "folivane/input/editor_selection_and_focus_policy.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/layout/document_layout.h"
#include "folivane/layout/notifiers.h"
#include "folivane/model/mutable_document.h"

#include <QTimer>

namespace folivane {

EditorSelectionAndFocusPolicy::EditorSelectionAndFocusPolicy(EditorSelectionAndFocusPolicyConfig config,
                                                             QObject *parent)
    : QObject(parent), m_config(std::move(config)) {
    listen();
    // Records the starting state without acting on it, so a node that already has focus doesn't
    // count as a gain.
    m_wasFocused = m_config.focusNode && m_config.focusNode->hasFocus();
    if (m_config.selectionNotifier)
        m_previousSelection = m_config.selectionNotifier->value();
}

EditorSelectionAndFocusPolicy::~EditorSelectionAndFocusPolicy() { unlisten(); }

void EditorSelectionAndFocusPolicy::listen() {
    if (m_config.focusNode)
        m_focusListener = m_config.focusNode->addListener([this] { onFocusChange(); });
    if (m_config.selectionNotifier)
        m_selectionListener = m_config.selectionNotifier->addListener([this] { onSelectionChange(); });
}

void EditorSelectionAndFocusPolicy::unlisten() {
    if (m_config.focusNode)
        m_config.focusNode->removeListener(m_focusListener);
    if (m_config.selectionNotifier)
        m_config.selectionNotifier->removeListener(m_selectionListener);
}

void EditorSelectionAndFocusPolicy::update(EditorSelectionAndFocusPolicyConfig config) {
    const bool newFocus = config.focusNode != m_config.focusNode;
    const bool newSelection = config.selectionNotifier != m_config.selectionNotifier;
    // Must run before the config is replaced, since the listener ids belong to the old node and
    // notifier.
    unlisten();
    m_config = std::move(config);
    listen();
    // A new node may differ in focus from the old one without sending any notification, so the
    // change is evaluated at once.
    if (newFocus)
        onFocusChange();
    if (newSelection)
        onSelectionChange();
}

void EditorSelectionAndFocusPolicy::onSelectionChange() {
    // An empty selection is not stored: otherwise the clearing on focus loss would erase the very
    // value needed for the next gain.
    if (m_config.selectionNotifier && m_config.selectionNotifier->value())
        m_previousSelection = m_config.selectionNotifier->value();
}

void EditorSelectionAndFocusPolicy::onFocusChange() {
    if (!m_config.focusNode)
        return;
    const bool focused = m_config.focusNode->hasFocus();
    if (!m_wasFocused && focused) {
        if (m_config.restoreSelectionOnFocusGain && m_previousSelection) {
            const auto &previous = *m_previousSelection;
            auto baseNode = m_config.document->getNodeById(previous.base().nodeId());
            auto extentNode = m_config.document->getNodeById(previous.extent().nodeId());
            // The document may have changed while focus was away; a selection whose nodes are gone
            // can't be restored.
            if (!baseNode || !extentNode)
                return;
            if (m_config.selectionNotifier->value() == m_previousSelection)
                return;
            // A node can survive while its content shrinks, so both ends must also still lie
            // inside their nodes.
            if (!baseNode->containsPosition(previous.base().nodePosition()) ||
                !extentNode->containsPosition(previous.extent().nodePosition()))
                return;
            m_config.editor->execute(std::make_shared<ChangeSelectionRequest>(
                previous, previous.isCollapsed() ? SelectionChangeType::placeCaret : SelectionChangeType::expandSelection,
                SelectionReason::contentChange));
        } else if (!m_previousSelection && m_config.placeCaretAtEndOnFocusGain) {
            if (m_config.isDocumentLayoutAvailable && !m_config.isDocumentLayoutAvailable()) {
                // Retries on the next frame, once layout may exist. Returning before m_wasFocused
                // is updated lets the retry still count as a focus gain.
                QPointer<EditorSelectionAndFocusPolicy> self(this);
                Frames::onNextFrame(this, [this, self] {
                    if (self)
                        onFocusChange();
                });
                return;
            }
            auto *layout = m_config.getDocumentLayout ? m_config.getDocumentLayout() : nullptr;
            if (layout) {
                if (const auto position = layout->findLastSelectablePosition())
                    m_config.editor->execute(std::make_shared<ChangeSelectionRequest>(
                        DocumentSelection::collapsed(*position), SelectionChangeType::placeCaret,
                        SelectionReason::contentChange));
            }
        }
    }
    if (!focused && m_config.clearSelectionOnFocusLoss)
        m_config.editor->execute(std::make_shared<ClearSelectionRequest>());
    // Read again instead of reusing `focused`, because the requests executed above may themselves
    // have moved the focus.
    m_wasFocused = m_config.focusNode->hasFocus();
}

} // namespace folivane
