/*
 * Maps a key press to the intent that default shortcuts would give it, and claims the key when
 * that intent is on the blocked list. The event filter acts in Qt's ShortcutOverride phase, before
 * any shortcut fires, so the key then arrives as an ordinary key press.
 */
#include "folivane/input/intent_blocker.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <optional>

namespace folivane {

const std::vector<Intent> appleBlockedIntents = {
    Intent::extendSelectionByCharacter, Intent::extendSelectionVerticallyToAdjacentLine,
    Intent::scroll, Intent::scrollToDocumentBoundary, Intent::nextFocus, Intent::previousFocus,
    Intent::activate,
};

std::optional<Intent> defaultIntentForKey(int key, Qt::KeyboardModifiers modifiers) {
    // Drops other flags such as the keypad modifier, which would defeat the exact comparisons
    // below. Shift+Left with the keypad flag set still compares equal to Shift alone.
    const auto mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (mods == Qt::ShiftModifier)
            return Intent::extendSelectionByCharacter;
        return std::nullopt;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (mods == Qt::ShiftModifier)
            return Intent::extendSelectionVerticallyToAdjacentLine;
        if (mods == Qt::NoModifier)
            return Intent::scroll;
        return std::nullopt;
    // Paging keys, like Home and End below, give their intent under any modifiers.
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return Intent::scroll;
    case Qt::Key_Home:
    case Qt::Key_End:
        return Intent::scrollToDocumentBoundary;
    case Qt::Key_Tab:
        if (mods == Qt::NoModifier)
            return Intent::nextFocus;
        if (mods == Qt::ShiftModifier)
            return Intent::previousFocus;
        return std::nullopt;
    // Qt usually reports Shift+Tab as this key, so it needs no modifier test.
    case Qt::Key_Backtab:
        return Intent::previousFocus;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier)
            return Intent::activate;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

bool BlockIntentInsideGroupAction::isEnabled() const { return QApplication::focusWidget() != nullptr; }

IntentBlocker::IntentBlocker(std::vector<Intent> intents, QObject *parent)
    : QObject(parent), m_intents(std::move(intents)) {}

bool IntentBlocker::blocks(const QKeyEvent &event) const {
    const auto intent = defaultIntentForKey(event.key(), event.modifiers());
    return intent && std::find(m_intents.begin(), m_intents.end(), *intent) != m_intents.end();
}

bool IntentBlocker::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepting tells Qt that the widget wants the key itself. The base filter's result is
        // still returned, so the event goes on to the widget.
        if (blocks(*key))
            key->accept();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace folivane
