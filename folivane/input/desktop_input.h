#pragma once
// How the editor view takes input on the desktop: the selection and focus policy around the
// document, the mouse interactor as gesture interactor and the input-method interactor as
// text input system, filled into the view's input slots.
#include "folivane/input/block_keyboard_actions.h"
#include "folivane/input/editor_selection_and_focus_policy.h"
#include "folivane/input/ime_interactor.h"
#include "folivane/input/mouse_interactor.h"
#include "folivane/view/folivane_view.h"

#include <memory>

namespace folivane {

struct FolivaneDesktopInputOptions {
    FolivaneImeConfiguration imeConfiguration;
    // The input-delta interceptor between the input method and the document's client.
    DeltaTextInputClientDecorator *clientDecorator = nullptr;
    std::vector<KeyboardAction> keyboardActions = defaultImeKeyboardActions();
    std::vector<ContentTapDelegateFactory> contentTapDelegateFactories;
    // Time for the click sequences; the system clock when none is given.
    InputClock *clock = nullptr;
};

extern const FolivaneSelectionPolicies defaultSelectionPolicies;
extern const FolivaneImePolicies defaultImePolicies;

// The view's text input system: the input-method interactor, with the selection and focus
// policy, the software keyboard controller and the connection flag it reports.
class FolivaneDesktopTextInput final : public DocumentInputHandler {
public:
    FolivaneDesktopTextInput(FolivaneView &view, FolivaneContext &context, const FolivaneDesktopInputOptions &options);
    ~FolivaneDesktopTextInput() override;

    bool handleEvent(QEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query, const QVariant &argument) const override;

    // Opens the software keyboard when an input-method interactor is attached to the controller.
    void openSoftwareKeyboard();
    FocusNode &focusNode() { return *m_focus; }
    SoftwareKeyboardController &softwareKeyboardController() { return m_softwareKeyboardController; }
    BoolNotifier &isImeConnected() { return m_isImeConnected; }
    FolivaneImeInteractor &imeInteractor() { return *m_ime; }
    EditorSelectionAndFocusPolicy &selectionAndFocusPolicy() { return *m_policy; }

private:
    std::unique_ptr<FocusNode> m_focus;
    SoftwareKeyboardController m_softwareKeyboardController;
    BoolNotifier m_isImeConnected{false};
    std::unique_ptr<EditorSelectionAndFocusPolicy> m_policy;
    std::unique_ptr<FolivaneImeInteractor> m_ime;
};

// The view's gesture interactor in the mouse mode, with the content tap delegates.
class FolivaneDesktopGestures final : public DocumentInputHandler {
public:
    FolivaneDesktopGestures(FolivaneView &view, FolivaneContext &context, const FolivaneDesktopInputOptions &options);
    ~FolivaneDesktopGestures() override;

    bool handleEvent(QEvent *event) override;
    DocumentMouseInteractor &mouseInteractor() { return *m_mouse; }
    const std::vector<std::unique_ptr<ContentTapDelegate>> &contentTapDelegates() const { return m_delegates; }

private:
    class AutoScroll;
    std::unique_ptr<FocusNode> m_focus;
    std::unique_ptr<AutoScroll> m_autoScroll;
    std::vector<std::unique_ptr<ContentTapDelegate>> m_delegates;
    std::unique_ptr<DocumentMouseInteractor> m_mouse;
};

// Fills the view configuration's text input and gesture slots for the desktop.
void useDesktopInput(Folivane &config, FolivaneDesktopInputOptions options = {});

} // namespace folivane
