/*
 * Folds pen mode and embedded focus into one flag, recomputed whenever either source signals a
 * change.
 */
#include "views/pane/pane_chrome_gate.h"

#include "views/ink_canvas/page_ink_layer.h"

namespace zd {

PaneChromeGate::PaneChromeGate(PageInkPenMode &penMode, QObject *parent) : QObject(parent), m_penMode(&penMode) {
    connect(&penMode, &PageInkPenMode::changed, this, [this] { recomputeChromeDisabled(); });
    connect(&m_embeddedFocusActive, &FlagNotifier::changed, this, [this] { recomputeChromeDisabled(); });
    // Picks up a pen mode that was already on before the connections existed.
    recomputeChromeDisabled();
}

void PaneChromeGate::recomputeChromeDisabled() {
    // The QPointer turns null once the pen mode is destroyed, which then counts as off.
    m_chromeDisabled.setValue((m_penMode && m_penMode->value()) || m_embeddedFocusActive.value());
}

} // namespace zd
