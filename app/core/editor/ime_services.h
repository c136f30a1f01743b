#pragma once
// The input-method services of a rich editor: the composing flag the view reports, the stale
// composing-region drop, the recovery after a batch the editor could not apply, the soft end
// of a composition, the overlay depth and caret suppression. The state owns it and lends it
// the document, composer and editor; the view's seams stay in the state's imeHooks.
#include "folivane/editor/composer.h"

#include <QString>
#include <QStringList>

namespace zd {

class RichDocEditorState;

class ImeServices {
public:
    explicit ImeServices(RichDocEditorState &state) : m_state(state) {}
    ImeServices(const ImeServices &) = delete;
    ImeServices &operator=(const ImeServices &) = delete;

    void setImeComposing(bool composing) { m_composing = composing; }
    bool isMacOSImeComposingActive() const { return m_composing; }
    void dropStaleComposingRegion();
    static bool composingRegionIsStale(const folivane::DocumentRange &region, const QStringList &ids);
    void recoverImeAfterCorruption(const QString &reason);
    void captureFocusBeforeOverlay() {}
    void breakImeCompositionSoft();
    int imeOverlayDepth() const { return m_overlayDepth; }
    // Process-wide count of detected input-method corruptions.
    static int imeCorruptionDetectedTick();
    void setSuppressEditorCaret(bool value);
    // The caret hidden (and the selection cleared) or shown again, without telling the view.
    void setCaretSuppressed(bool on);
    bool caretSuppressed() const { return m_caretSuppressed; }
    // Overlay suspension: the caret hidden and the focus taken while an overlay is open; the
    // last resume gives the focus back after the next frame.
    void suspendImeForOverlay();
    void resumeImeAfterOverlay();

private:
    RichDocEditorState &m_state;
    bool m_composing = false;
    bool m_caretSuppressed = false;
    int m_overlayDepth = 0;
    qint64 m_lastRecoveryMs = 0;
};

} // namespace zd
