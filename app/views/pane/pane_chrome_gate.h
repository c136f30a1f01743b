#pragma once

// The pane's chrome gate: while pen mode is on or an embedded block of the rich editor holds the
// keyboard focus, the pane's chrome (the toolbar row) is dimmed and takes no input.
#include "views/editor/embedded_focus.h"

#include <QObject>
#include <QPointer>

namespace zd {

class PageInkPenMode;

class PaneChromeGate : public QObject {
    Q_OBJECT
public:
    PaneChromeGate(PageInkPenMode &penMode, QObject *parent);

    // Set by the rich editor while one of its embedded blocks holds the keyboard focus.
    FlagNotifier &embeddedFocusActive() { return m_embeddedFocusActive; }
    // Pen mode on, or an embedded block focused.
    FlagNotifier &chromeDisabled() { return m_chromeDisabled; }

private:
    void recomputeChromeDisabled();

    QPointer<PageInkPenMode> m_penMode;
    FlagNotifier m_embeddedFocusActive;
    FlagNotifier m_chromeDisabled;
};

} // namespace zd
