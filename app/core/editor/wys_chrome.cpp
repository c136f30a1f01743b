/*
 * Forwards painter and overlay requests to the attached editor state, while the suppression flag
 * and the two ink texts are kept here and so outlast a detach.
 */
#include "core/editor/wys_chrome.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"

namespace zd {

bool WysChrome::toggleFormatPainter(bool locked) {
    RichDocEditorState *s = m_controller.state();
    return s ? s->formatPainter().toggle(locked) : false;
}

bool WysChrome::isFormatPainterLocked() const {
    RichDocEditorState *s = m_controller.state();
    return s && s->formatPainter().locked();
}

bool WysChrome::isFormatPainterArmed() const {
    RichDocEditorState *s = m_controller.state();
    return s && s->formatPainter().armed();
}

void WysChrome::setFloatingChromeSuppressed(bool value) {
    // The flag is stored even without an attached state. Turning it on also closes what is open;
    // turning it off reopens nothing.
    m_floatingChromeSuppressed = value;
    if (value)
        dismissFloatingOverlays();
}

void WysChrome::dismissFloatingOverlays() {
    if (RichDocEditorState *s = m_controller.state())
        s->overlays().dismissAllFloatingOverlays();
}

void WysChrome::setInkCountText(const QString &text, const QString &handwriting) {
    // Stored before the equality check, so new handwriting is kept even when the count text is
    // unchanged.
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
