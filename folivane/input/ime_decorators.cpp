/*
 * Implements two pass-through wrappers, one around a text input client and one around a text input
 * connection. Calls from the platform travel through the first towards the editor, and calls from
 * the editor travel through the second towards the platform. Each method checks for a wrapped
 * object and otherwise does nothing, so a wrapper can exist before or after the object it forwards
 * to.
 */
#include "folivane/input/ime_decorators.h"

namespace folivane {

// Hands on the client's own pointer and not a copy. Null is the answer while no client is set, so
// callers have to check it.
TextEditingValue *DeltaTextInputClientDecorator::currentTextEditingValue() {
    return m_client ? m_client->currentTextEditingValue() : nullptr;
}
void DeltaTextInputClientDecorator::updateEditingValue(const TextEditingValue &value) {
    if (m_client) m_client->updateEditingValue(value);
}
void DeltaTextInputClientDecorator::updateEditingValueWithDeltas(const std::vector<TextEditingDelta> &deltas) {
    if (m_client) m_client->updateEditingValueWithDeltas(deltas);
}
void DeltaTextInputClientDecorator::performAction(TextInputAction action) {
    if (m_client) m_client->performAction(action);
}
void DeltaTextInputClientDecorator::performSelector(const QString &selectorName) {
    if (m_client) m_client->performSelector(selectorName);
}
void DeltaTextInputClientDecorator::performPrivateCommand(const QString &action) {
    if (m_client) m_client->performPrivateCommand(action);
}
void DeltaTextInputClientDecorator::updateFloatingCursor(const RawFloatingCursorPoint &point) {
    if (m_client) m_client->updateFloatingCursor(point);
}
void DeltaTextInputClientDecorator::showAutocorrectionPromptRect(int start, int end) {
    if (m_client) m_client->showAutocorrectionPromptRect(start, end);
}
void DeltaTextInputClientDecorator::showToolbar() {
    if (m_client) m_client->showToolbar();
}
void DeltaTextInputClientDecorator::insertTextPlaceholder(const QSizeF &size) {
    if (m_client) m_client->insertTextPlaceholder(size);
}
void DeltaTextInputClientDecorator::removeTextPlaceholder() {
    if (m_client) m_client->removeTextPlaceholder();
}
void DeltaTextInputClientDecorator::didChangeInputControl() {
    if (m_client) m_client->didChangeInputControl();
}
// The wrapper keeps its reference to the client here; it only passes the news on.
void DeltaTextInputClientDecorator::connectionClosed() {
    if (m_client) m_client->connectionClosed();
}

void TextInputConnectionDecorator::show() {
    if (m_connection) m_connection->show();
}
// Closing doesn't drop the wrapped connection, so later calls are still forwarded to it.
void TextInputConnectionDecorator::close() {
    if (m_connection) m_connection->close();
}
void TextInputConnectionDecorator::setEditingState(const TextEditingValue &value) {
    if (m_connection) m_connection->setEditingState(value);
}
void TextInputConnectionDecorator::updateConfig(const TextInputConfiguration &configuration) {
    if (m_connection) m_connection->updateConfig(configuration);
}
void TextInputConnectionDecorator::setCaretRect(const QRectF &rect) {
    if (m_connection) m_connection->setCaretRect(rect);
}
void TextInputConnectionDecorator::setEditableSizeAndTransform(const QSizeF &size, const QTransform &transform) {
    if (m_connection) m_connection->setEditableSizeAndTransform(size, transform);
}

// The callback is stored by the wrapped connection, not here: set while there is none, it is
// discarded and isn't applied to a connection supplied later.
void TextInputConnectionDecorator::setOnClosedByPlatform(std::function<void()> callback) {
    if (m_connection) m_connection->setOnClosedByPlatform(std::move(callback));
}

} // namespace folivane
