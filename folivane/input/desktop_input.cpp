/*
 * Plugs keyboard, input-method and mouse handling into an editor view. useDesktopInput stores two
 * builders in the view configuration; each later receives a view and its context and makes one
 * handler, which wires an interactor to them and passes events on to it. The handlers own separate
 * focus nodes over the same viewport and share only the options. Interactors and policies receive
 * raw pointers to members of their handler, which is why the destructors tear things down in a
 * fixed order.
 */
#include "folivane/input/desktop_input.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"

namespace folivane {

const FolivaneSelectionPolicies defaultSelectionPolicies{};
const FolivaneImePolicies defaultImePolicies{};

namespace {

// Brings the layout up to date before handing it out, so that code mapping between positions and
// pixels does not work from stale geometry.
VisualDocumentLayout *laidOutLayout(FolivaneView &view) {
    view.ensureLaidOut();
    return &view.documentLayout();
}

} // namespace

// The policy and the interactor keep pointers to the focus node, the keyboard controller and the
// connection flag. Those members are declared ahead of them in the class, so they are already
// constructed here. The lambdas capture the raw view pointer, so the view has to outlive this
// handler.
FolivaneDesktopTextInput::FolivaneDesktopTextInput(FolivaneView &view, FolivaneContext &context,
                                                   const FolivaneDesktopInputOptions &options)
    : m_focus(std::make_unique<FocusNode>(view.viewport())) {
    FolivaneView *v = &view;
    EditorSelectionAndFocusPolicyConfig policy;
    // Only asks whether layout is pending and never triggers it, unlike getDocumentLayout below,
    // which lays out on demand.
    policy.isDocumentLayoutAvailable = [v] { return !v->documentLayout().needsLayout(); };
    policy.focusNode = m_focus.get();
    policy.editor = context.editor;
    policy.document = context.document;
    policy.selectionNotifier = &context.composer->selectionNotifier();
    policy.getDocumentLayout = [v] { return laidOutLayout(*v); };
    policy.placeCaretAtEndOnFocusGain = defaultSelectionPolicies.placeCaretAtEndOnFocusGain;
    policy.restoreSelectionOnFocusGain = defaultSelectionPolicies.restoreSelectionOnFocusGain;
    policy.clearSelectionOnFocusLoss = defaultSelectionPolicies.clearSelectionOnFocusLoss;
    m_policy = std::make_unique<EditorSelectionAndFocusPolicy>(policy);

    FolivaneImeInteractorConfig ime;
    ime.focusNode = m_focus.get();
    ime.editContext = &context;
    ime.selectionOffWithoutFocus = defaultSelectionPolicies.clearSelectionWhenEditorLosesFocus;
    ime.selectionOffWithoutIme = defaultSelectionPolicies.clearSelectionWhenImeConnectionCloses;
    ime.softwareKeyboardController = &m_softwareKeyboardController;
    ime.inputName = view.config().inputName;
    ime.imePolicies = defaultImePolicies;
    ime.imeConfiguration = options.imeConfiguration;
    ime.clientDecorator = options.clientDecorator;
    ime.isImeConnected = &m_isImeConnected;
    // A copy of the list, so the interactor does not depend on the shared options for its actions.
    ime.keyboardActions = std::vector<KeyboardAction>(options.keyboardActions.begin(), options.keyboardActions.end());
    ime.selectorActions = defaultFolivaneImeSelectorHandlers();
    // Events reach the interactor through handleEvent, so it is told not to filter the widget's
    // events itself.
    ime.filterWidgetEvents = false;
    // Edits and caret moves may need line geometry, so pending layout is finished before input is
    // processed.
    ime.beforeInput = [v] { v->ensureLaidOut(); };
    m_ime = std::make_unique<FolivaneImeInteractor>(std::move(ime));
    // The interactor is the context object of the connection, so Qt drops the connection when
    // m_ime is destroyed and the lambda cannot run with a dead interactor.
    QObject::connect(&view, &FolivaneView::documentLaidOut, m_ime.get(), [this] { m_ime->scheduleVisualReport(); });
}

FolivaneDesktopTextInput::~FolivaneDesktopTextInput() {
    // The interactor goes first and the policy second, while the focus node, controller and flag
    // they point to still exist.
    m_ime.reset();
    m_policy.reset();
}

bool FolivaneDesktopTextInput::handleEvent(QEvent *event) { return m_ime->handleEvent(event); }

QVariant FolivaneDesktopTextInput::inputMethodQuery(Qt::InputMethodQuery query, const QVariant &argument) const {
    Q_UNUSED(argument)
    return m_ime->inputMethodQuery(query);
}

void FolivaneDesktopTextInput::openSoftwareKeyboard() {
    // Does nothing until a delegate is attached to the controller.
    if (m_softwareKeyboardController.delegate())
        m_softwareKeyboardController.open();
}

// The view's auto-scroll controller as the mouse interactor sees it.
class FolivaneDesktopGestures::AutoScroll final : public DragAutoScroller {
public:
    explicit AutoScroll(AutoScrollController &controller) : m_controller(controller) {}
    void enableAutoScrolling() override { m_controller.enableAutoScrolling(); }
    void disableAutoScrolling() override { m_controller.disableAutoScrolling(); }
    void setGlobalAutoScrollRegion(const QRectF &region) override { m_controller.setGlobalAutoScrollRegion(region); }
    double autoScrollDelta() const override { return m_controller.autoScrollDelta(); }
    void ensureGlobalRectIsVisible(const QRectF &rect) override { m_controller.ensureGlobalRectIsVisible(rect); }
    int addListener(std::function<void()> listener) override { return m_controller.addListener(std::move(listener)); }
    void removeListener(int handle) override { m_controller.removeListener(handle); }

private:
    // Not owned: the controller belongs to the view, which must outlive this adapter.
    AutoScrollController &m_controller;
};

FolivaneDesktopGestures::FolivaneDesktopGestures(FolivaneView &view, FolivaneContext &context,
                                                 const FolivaneDesktopInputOptions &options)
    : m_focus(std::make_unique<FocusNode>(view.viewport())),
      m_autoScroll(std::make_unique<AutoScroll>(view.autoScrollController())) {
    // Empty factories are skipped. The delegates are created before the interactor because it is
    // given pointers to them.
    for (const auto &factory : options.contentTapDelegateFactories)
        if (factory)
            m_delegates.emplace_back(factory(context));
    FolivaneView *v = &view;
    DocumentMouseInteractorConfig mouse;
    mouse.focusNode = m_focus.get();
    mouse.editor = context.editor;
    mouse.document = context.document;
    mouse.getDocumentLayout = [v] { return laidOutLayout(*v); };
    mouse.composer = context.composer;
    // Handlers are listed in the order of the factories in the options. The interactor gets plain
    // pointers while m_delegates keeps ownership.
    for (const auto &delegate : m_delegates)
        mouse.contentTapHandlers.push_back(delegate.get());
    mouse.autoScroller = m_autoScroll.get();
    mouse.fillViewport = true;
    mouse.child = view.viewport();
    mouse.clock = options.clock;
    mouse.filterWidgetEvents = false;
    m_mouse = std::make_unique<DocumentMouseInteractor>(std::move(mouse));
}

FolivaneDesktopGestures::~FolivaneDesktopGestures() {
    // The interactor holds raw pointers to the delegates, so it has to be gone before they are
    // disposed. The delegates themselves are freed afterwards with the member vector.
    m_mouse.reset();
    for (auto &delegate : m_delegates)
        delegate->dispose();
}

bool FolivaneDesktopGestures::handleEvent(QEvent *event) { return m_mouse->handleEvent(event); }

void useDesktopInput(Folivane &config, FolivaneDesktopInputOptions options) {
    // Both builders capture the same shared options, so these live as long as either builder does
    // and can serve several views. The clock and the client decorator inside are plain pointers
    // and must be kept alive by the caller.
    auto shared = std::make_shared<FolivaneDesktopInputOptions>(std::move(options));
    config.gestureMode = DocumentGestureMode::mouse;
    config.textInputSystemBuilder = [shared](FolivaneView &view, FolivaneContext &context) {
        return std::unique_ptr<DocumentInputHandler>(new FolivaneDesktopTextInput(view, context, *shared));
    };
    config.gestureInteractorBuilder = [shared](FolivaneView &view, FolivaneContext &context) {
        return std::unique_ptr<DocumentInputHandler>(new FolivaneDesktopGestures(view, context, *shared));
    };
}

} // namespace folivane
