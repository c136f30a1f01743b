/*
 * Defines the switches and the collaborators of a QObject that ties selection to focus. A config
 * is passed at construction and replaced as a whole through update(), which moves the listeners
 * over; the handlers then act on the stored config and the remembered selection.
 */
#pragma once
// Keeps the document selection in step with keyboard focus: the selection is cleared when
// the editor loses all focus and the user's last selection comes back when focus returns.
#include "folivane/editor/composer.h"
#include "folivane/input/focus_node.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace folivane {

class VisualDocumentLayout;
class Editor;
class MutableDocument;

struct FolivaneSelectionPolicies {
    bool placeCaretAtEndOnFocusGain = false;
    bool restoreSelectionOnFocusGain = true;
    bool clearSelectionOnFocusLoss = true;
    bool clearSelectionWhenEditorLosesFocus = true;
    bool clearSelectionWhenImeConnectionCloses = true;

    bool operator==(const FolivaneSelectionPolicies &) const = default;
};

// The pointers are borrowed. The focus node and notifier must live until the policy is destroyed
// or update() has replaced them, as listeners are removed from them then.
struct EditorSelectionAndFocusPolicyConfig {
    // An empty function counts as "available"; one that returns false postpones placing the caret.
    std::function<bool()> isDocumentLayoutAvailable;
    FocusNode *focusNode = nullptr;
    Editor *editor = nullptr;
    MutableDocument *document = nullptr;
    PausableValueNotifier<std::optional<DocumentSelection>> *selectionNotifier = nullptr;
    // May be empty or return null, in which case no caret is placed at the end.
    std::function<VisualDocumentLayout *()> getDocumentLayout;
    bool placeCaretAtEndOnFocusGain = false;
    bool restoreSelectionOnFocusGain = true;
    bool clearSelectionOnFocusLoss = true;
};

class EditorSelectionAndFocusPolicy final : public QObject {
    Q_OBJECT
public:
    explicit EditorSelectionAndFocusPolicy(EditorSelectionAndFocusPolicyConfig config, QObject *parent = nullptr);
    ~EditorSelectionAndFocusPolicy() override;

    void update(EditorSelectionAndFocusPolicyConfig config);
    void onFocusChange();
    void onSelectionChange();
    const std::optional<DocumentSelection> &previousSelection() const { return m_previousSelection; }

private:
    void listen();
    void unlisten();

    EditorSelectionAndFocusPolicyConfig m_config;
    bool m_wasFocused = false;
    // The last selection that wasn't empty; it outlives the clearing of the document's own
    // selection.
    std::optional<DocumentSelection> m_previousSelection;
    // Zero stands for no listener; FocusNode hands out ids from 1.
    FocusNode::ListenerId m_focusListener = 0;
    int m_selectionListener = 0;
};

} // namespace folivane
