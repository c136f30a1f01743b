/*
 * Synchronises the document with the platform input method in both directions. Selection or
 * composing changes serialize the selected content and send it out; incoming deltas are applied to
 * the stored platform value, then to the document, and the result is serialized again.
 * m_applyingDeltas and m_sending stop one direction from setting off the other halfway through.
 */
#include "folivane/input/document_ime_input_client.h"

#include "folivane/model/editor_log.h"

namespace folivane {

DocumentImeInputClient::DocumentImeInputClient(
    PausableValueNotifier<std::optional<DocumentSelection>> &selectionNotifier,
    PausableValueNotifier<std::optional<DocumentRange>> &composingRegionNotifier, ConnectionNotifier &connectionNotifier,
    std::function<void(const QString &)> onPerformSelector,
    std::unique_ptr<TextDeltasDocumentEditor> textDeltasDocumentEditor)
    : m_selection(selectionNotifier), m_composingRegion(composingRegionNotifier),
      m_connectionNotifier(connectionNotifier), m_onPerformSelector(std::move(onPerformSelector)),
      m_deltaEditor(std::move(textDeltasDocumentEditor)) {
    // The listener reports only later changes, so a connection that already exists is picked up
    // here.
    setConnection(m_connectionNotifier.value());
    m_selectionListener = m_selection.addListener([this] { onContentChange(); });
    m_composingListener = m_composingRegion.addListener([this] { onContentChange(); });
    m_connectionListener = m_connectionNotifier.addListener([this] { onConnectionChange(); });
    if (attached())
        sendDocumentToIme();
}

DocumentImeInputClient::~DocumentImeInputClient() { dispose(); }

// Runs its body once, so an explicit call followed by the destructor is fine. The notifiers are
// held by reference and must still exist at the first call.
void DocumentImeInputClient::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_selection.removeListener(m_selectionListener);
    m_composingRegion.removeListener(m_composingListener);
    m_connectionNotifier.removeListener(m_connectionListener);
}

void DocumentImeInputClient::sendDocumentToIme() {
    if (m_applyingDeltas || m_sending)
        return;
    const auto selection = m_selection.value();
    // With no selection nothing is sent, and the input method keeps the last value it had.
    if (!selection)
        return;
    m_sending = true;
    try {
        DocumentImeSerializer serializer(m_deltaEditor->document(), *selection, m_composingRegion.value());
        setEditingState(serializer.toTextEditingValue());
    } catch (const std::exception &e) {
        // A selection that names a node no longer in the document: nothing to send.
        qCWarning(lcEditor).noquote() << "[DocumentImeInputClient] sendDocumentToIme:" << e.what();
    }
    m_sending = false;
}

void DocumentImeInputClient::setEditingState(const TextEditingValue &value) {
    if (m_applyingDeltas)
        return;
    // Compares with what the input method already holds, not with the last value sent. If it typed
    // "a" after "hi", its deltas have made m_platformValue "hia"; when the document serializes to
    // the same value, nothing is echoed back.
    if (value != m_platformValue) {
        if (auto connection = m_connectionNotifier.value())
            connection->setEditingState(value);
    }
    m_currentValue = value;
    m_platformValue = value;
}

// Whole values are ignored; text changes come in through the deltas.
void DocumentImeInputClient::updateEditingValue(const TextEditingValue &value) { Q_UNUSED(value) }

void DocumentImeInputClient::updateEditingValueWithDeltas(const std::vector<TextEditingDelta> &deltas) {
    if (deltas.empty())
        return;
    if (m_floatingCursorActive) {
        const bool onlyNonText = std::all_of(deltas.begin(), deltas.end(), [](const TextEditingDelta &d) {
            return d.kind == TextEditingDelta::Kind::nonTextUpdate;
        });
        // While the floating cursor is dragged, a batch of pure selection or composing updates is
        // dropped. A batch with at least one text change is applied in full.
        if (onlyNonText)
            return;
    }
    m_applyingDeltas = true;
    // The input method has already made these changes on its side, so its copy is advanced before
    // the document is edited.
    for (const auto &delta : deltas)
        m_platformValue = delta.apply(m_platformValue);
    try {
        m_deltaEditor->applyDeltas(deltas);
    } catch (...) {
        // Left set, the flag would block every later send.
        m_applyingDeltas = false;
        throw;
    }
    m_applyingDeltas = false;
    // Has to follow the clearing of the flag, or it would return at once. It corrects the input
    // method when the editor's result differs from the plain deltas.
    sendDocumentToIme();
}

void DocumentImeInputClient::performAction(TextInputAction action) {
    if (action == TextInputAction::newline)
        m_deltaEditor->insertNewline();
}

void DocumentImeInputClient::performSelector(const QString &selectorName) {
    if (m_onPerformSelector)
        m_onPerformSelector(selectorName);
}

void DocumentImeInputClient::updateFloatingCursor(const RawFloatingCursorPoint &point) {
    if (!m_floatingCursorController)
        return;
    switch (point.state) {
    case FloatingCursorDragState::start:
        m_floatingCursorActive = true;
        m_floatingCursorController->onStart();
        // The starting offset is delivered as a first move, so the controller has a position
        // before any update arrives.
        m_floatingCursorController->onMove(point.offset);
        break;
    case FloatingCursorDragState::update:
        m_floatingCursorController->onMove(point.offset);
        break;
    case FloatingCursorDragState::end:
        m_floatingCursorActive = false;
        m_floatingCursorController->onStop();
        break;
    }
}

void DocumentImeInputClient::onConnectionChange() {
    setConnection(m_connectionNotifier.value());
    if (attached()) {
        // A new connection knows nothing of the earlier text. Clearing both copies keeps the
        // comparison in setEditingState from suppressing the first send.
        m_currentValue = {};
        m_platformValue = {};
        sendDocumentToIme();
    }
}

void DocumentImeInputClient::onContentChange() {
    if (!attached() || m_applyingDeltas)
        return;
    sendDocumentToIme();
}

} // namespace folivane
