#include "core/editor/wys_chrome.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"

namespace zd {

// The format painter and floating overlays come with the editor menus; without them there is
// nothing to toggle or close.

bool WysChrome::toggleFormatPainter(bool) { return false; }
bool WysChrome::isFormatPainterLocked() const { return false; }

void WysChrome::setFloatingChromeSuppressed(bool value) {
    m_floatingChromeSuppressed = value;
    if (value)
        dismissFloatingOverlays();
}

void WysChrome::dismissFloatingOverlays() {
    if (RichDocEditorState *s = m_controller.state())
        s->overlays().dismissAllFloatingOverlays();
}

void WysChrome::setInkCountText(const QString &text, const QString &handwriting) {
    m_handwriting = handwriting;
    if (text == m_inkCountText)
        return;
    m_inkCountText = text;
    if (m_controller.mounted())
        m_controller.state()->liveText().setInkCountText(text);
}

QString WysChrome::getLivePlainText() const {
    return m_controller.mounted() ? m_controller.state()->liveText().computeLivePlainText() : QString();
}

} // namespace zd
