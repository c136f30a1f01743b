#pragma once
// The editor pane's hold on the keyboard focus, the caret and the selection: focusing the
// editor (at its start, back where the caret was, or under a horizontal position), hiding the
// caret, the input method around overlays, selecting everything and reading the selection.
// Without a shown editor commands are dropped and queries give their neutral values. The
// controller owns it.
#include "folivane/model/document_position.h"

#include <optional>

namespace zd {

class WysController;

class WysCaret {
public:
    explicit WysCaret(WysController &controller) : m_controller(controller) {}
    WysCaret(const WysCaret &) = delete;
    WysCaret &operator=(const WysCaret &) = delete;

    void requestFocus();
    // Gives the editor the keyboard back after a dialog or panel of the pane: the caret stays
    // where it was (or where the last command left it); only a note without one starts at the top.
    void returnFocus();
    void requestFocusAtX(double globalX);
    void suppressCaret(bool value);
    bool editorHasFocus() const;
    bool hasSelection() const;
    void dropFocusIfSoftKeyboardDismissed() {}
    void suspendImeForOverlay();
    void resumeImeAfterOverlay();
    void selectAll();
    // The selection now (none while detached or without one).
    std::optional<folivane::DocumentSelection> currentSelection() const;

private:
    WysController &m_controller;
};

} // namespace zd
