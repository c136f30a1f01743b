#pragma once
// The home page's fixed key sets (save, search, open a vault, the sidebar, the command
// palette) for the presses nothing else on the page used, and the window-wide observer that
// toggles the sidebar once per Control/Meta+Shift+B wherever the keyboard is.
#include <QPointer>

class QObject;

namespace zd {

class HomePage;

// Whether a dialog, sheet or popup covers the page (its keys are the dialog's then).
bool homePageCovered(const QPointer<HomePage> &page);

// Puts the fixed key sets on the page (at its set-up, so they work before the registry's
// handlers are bound). The returned layer is the page's child.
QObject *installHomeShortcutKeys(HomePage &page);

} // namespace zd
