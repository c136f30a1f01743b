#pragma once
// The editor's side of the input method: sends the selected content to the input method as
// a plain-text value and turns the deltas that come back into document edits, keeping both
// copies of the value in step without feedback loops.
#include "folivane/editor/pausable_value_notifier.h"
#include "folivane/input/ime_decorators.h"
#include "folivane/input/text_deltas_document_editor.h"

#include <functional>

namespace folivane {

// Receives floating-cursor gestures (touch keyboards only).
class FloatingCursorController {
public:
    virtual ~FloatingCursorController() = default;
    virtual void onStart() = 0;
    virtual void onMove(QPointF offset) = 0;
    virtual void onStop() = 0;
};

// The shared connection while this editor owns an attached one, else none.
using ConnectionNotifier = PausableValueNotifier<std::shared_ptr<TextInputConnection>>;

class DocumentImeInputClient final : public TextInputConnectionDecorator, public DeltaTextInputClient {
public:
    DocumentImeInputClient(PausableValueNotifier<std::optional<DocumentSelection>> &selectionNotifier,
                           PausableValueNotifier<std::optional<DocumentRange>> &composingRegionNotifier,
                           ConnectionNotifier &connectionNotifier,
                           std::function<void(const QString &)> onPerformSelector,
                           std::unique_ptr<TextDeltasDocumentEditor> textDeltasDocumentEditor);
    ~DocumentImeInputClient() override;

    void sendDocumentToIme();
    void setEditingState(const TextEditingValue &value) override;

    TextEditingValue *currentTextEditingValue() override { return &m_currentValue; }
    const TextEditingValue &platformValue() const { return m_platformValue; }
    void updateEditingValue(const TextEditingValue &value) override;
    void updateEditingValueWithDeltas(const std::vector<TextEditingDelta> &deltas) override;
    void performAction(TextInputAction action) override;
    void performSelector(const QString &selectorName) override;
    void updateFloatingCursor(const RawFloatingCursorPoint &point) override;
    void connectionClosed() override {}

    void setFloatingCursorController(FloatingCursorController *controller) { m_floatingCursorController = controller; }
    TextDeltasDocumentEditor &textDeltasDocumentEditor() { return *m_deltaEditor; }
    void dispose();

private:
    void onConnectionChange();
    void onContentChange();

    PausableValueNotifier<std::optional<DocumentSelection>> &m_selection;
    PausableValueNotifier<std::optional<DocumentRange>> &m_composingRegion;
    ConnectionNotifier &m_connectionNotifier;
    std::function<void(const QString &)> m_onPerformSelector;
    std::unique_ptr<TextDeltasDocumentEditor> m_deltaEditor;
    FloatingCursorController *m_floatingCursorController = nullptr;
    bool m_floatingCursorActive = false;
    TextEditingValue m_currentValue;
    TextEditingValue m_platformValue;
    bool m_applyingDeltas = false;
    bool m_sending = false;
    int m_selectionListener = 0;
    int m_composingListener = 0;
    int m_connectionListener = 0;
    bool m_disposed = false;
};

} // namespace folivane
