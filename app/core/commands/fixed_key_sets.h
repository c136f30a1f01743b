#pragma once
// The window's fixed key sets: a few combinations the home page serves itself, in the Control
// and the Meta form alike, for the presses that neither the focused view nor the registry's
// combinations used (Control+S on macOS, whose registry form is Command+S, and the like).
#include "core/commands/command_registry.h"

#include <QMap>
#include <QObject>

#include <functional>

namespace zd {

// What a fixed key set asks for.
enum class ShortcutIntent {
    newNote,
    openVault,
    saveNote,
    focusSearch,
    openSearchActivity,
    toggleSidebar,
    toggleFocusMode,
    openTagPalette,
    openCommandPalette,
    showShortcuts,
    quickReminder,
};

struct FixedKeySet {
    KeyCombination keys;
    ShortcutIntent intent;
};

// The 19 fixed key sets in the order they are tried (a new list on every call).
QList<FixedKeySet> appShortcutIntents();

// Runs the action of the first fixed key set a key press matches (exactly its keys, Alt and
// the other modifiers included). An intent without an action leaves its keys alone, so they
// go on to whoever else wants them; a failing action is told, not fatal. Installed on a
// container after the registry's layer, so that layer sees a press first.
class FixedKeyLayer : public QObject {
public:
    using Actions = QMap<ShortcutIntent, std::function<void()>>;
    static inline const QString kObjectName = QStringLiteral("fixedKeyLayer");

    // `blocked` (when given) says that something covers the container, and no set runs then.
    FixedKeyLayer(Actions actions, std::function<bool()> blocked, QObject *parent);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Actions m_actions;
    std::function<bool()> m_blocked;
};

} // namespace zd
