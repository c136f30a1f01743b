/*
 * Catches key presses as a Qt event filter and runs the action of the first key set that matches.
 * The table pairs combinations with intents, and the layer holds a map from intent to action, so
 * the same key list can serve with different actions. A press passes the repeat and blocking
 * checks, then the table in order, then the map; it is consumed only when an action was found.
 */
#include "core/commands/fixed_key_sets.h"

#include "core/commands/command_keys.h"

#include <QKeyEvent>

namespace zd {

namespace {

KeyCombination control(int key, bool shift = false) { return KeyCombination{key, true, shift, false, false}; }
KeyCombination meta(int key, bool shift = false) { return KeyCombination{key, false, shift, false, true}; }

} // namespace

QList<FixedKeySet> appShortcutIntents() {
    using I = ShortcutIntent;
    return {
        {control(Qt::Key_S), I::saveNote},
        {meta(Qt::Key_S), I::saveNote},
        {control(Qt::Key_P), I::openSearchActivity},
        {meta(Qt::Key_P), I::openSearchActivity},
        {control(Qt::Key_F), I::focusSearch},
        {meta(Qt::Key_F), I::focusSearch},
        {control(Qt::Key_O), I::openVault},
        {meta(Qt::Key_O), I::openVault},
        {control(Qt::Key_B, true), I::toggleSidebar},
        {meta(Qt::Key_B, true), I::toggleSidebar},
        {KeyCombination{Qt::Key_F11, false, false, false, false}, I::toggleFocusMode},
        {meta(Qt::Key_F, true), I::toggleFocusMode},
        {control(Qt::Key_F, true), I::toggleFocusMode},
        {control(Qt::Key_T, true), I::openTagPalette},
        {meta(Qt::Key_T, true), I::openTagPalette},
        {control(Qt::Key_P, true), I::openCommandPalette},
        {meta(Qt::Key_P, true), I::openCommandPalette},
        {control(Qt::Key_R, true), I::quickReminder},
        {meta(Qt::Key_R, true), I::quickReminder},
    };
}

FixedKeyLayer::FixedKeyLayer(Actions actions, std::function<bool()> blocked, QObject *parent)
    : QObject(parent), m_actions(std::move(actions)), m_blocked(std::move(blocked)) {
    setObjectName(kObjectName);
}

bool FixedKeyLayer::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Returning false lets the press travel on to the watched object, so a held key runs its
    // action once and a covered container still gets its keys.
    if (key->isAutoRepeat() || (m_blocked && m_blocked()))
        return false;
    for (const FixedKeySet &set : appShortcutIntents()) {
        if (!accepts(set.keys, *key))
            continue;
        // A copy of the action is run, so the call does not depend on the map entry while it
        // lasts.
        const std::function<void()> action = m_actions.value(set.intent);
        // The search ends at the first match even without an action; later sets are not tried.
        if (!action)
            return false;
        runHandlerFromUser(QStringLiteral("key ") + keySequenceOf(set.keys).toString(), action);
        return true;
    }
    return false;
}

} // namespace zd
