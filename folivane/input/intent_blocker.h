#pragma once
// Keeps the application's generic text-editing and focus-traversal shortcuts from taking
// keys away from the editor: a key that the editor leaves unconsumed and that such a
// shortcut would turn into one of the blocked intents goes to the platform text input
// instead of moving focus, scrolling the page or activating another control.
#include <QObject>

#include <optional>
#include <vector>

class QKeyEvent;

namespace folivane {

enum class Intent {
    extendSelectionByCharacter,
    extendSelectionVerticallyToAdjacentLine,
    scroll,
    scrollToDocumentBoundary,
    nextFocus,
    previousFocus,
    activate,
    prioritizedIntents,
};

extern const std::vector<Intent> appleBlockedIntents;

// The intent the toolkit's default desktop shortcuts map a key to, if any.
std::optional<Intent> defaultIntentForKey(int key, Qt::KeyboardModifiers modifiers);

// The action for a prioritized group of intents: never consumes the key, enabled only
// while some widget holds focus.
struct BlockIntentInsideGroupAction {
    bool isEnabled() const;
    bool consumesKey() const { return false; }
    void invoke() const {}
};

class IntentBlocker final : public QObject {
    Q_OBJECT
public:
    explicit IntentBlocker(std::vector<Intent> intents, QObject *parent = nullptr);

    // True when `event`'s intent is one of the blocked ones.
    bool blocks(const QKeyEvent &event) const;
    // Installed on the editor widget: blocked keys are claimed in the shortcut-override
    // phase so no application shortcut acts on them.
    bool eventFilter(QObject *watched, QEvent *event) override;

    const std::vector<Intent> &intents() const { return m_intents; }

private:
    std::vector<Intent> m_intents;
};

} // namespace folivane
