/*
 * Runs each command only when a state is attached and the pane has set its op; both are tested at
 * every call, because calling an empty std::function throws.
 */
#include "core/editor/wys_clipboard.h"

#include "core/editor/wys_controller.h"

namespace zd {

void WysClipboard::cut() {
    if (m_controller.state() && ops.cut)
        ops.cut();
}
void WysClipboard::copy() {
    if (m_controller.state() && ops.copy)
        ops.copy();
}
void WysClipboard::paste() {
    if (m_controller.state() && ops.paste)
        ops.paste();
}
void WysClipboard::pasteAsPlainText() {
    if (m_controller.state() && ops.pasteAsPlainText)
        ops.pasteAsPlainText();
}
QString WysClipboard::getSelectedTextMultiNode() const {
    return m_controller.state() && ops.selectedTextMultiNode ? ops.selectedTextMultiNode() : QString();
}

std::vector<std::pair<QString, QString>> WysClipboard::getImageResources() const { return {}; }

} // namespace zd
