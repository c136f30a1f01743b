/*
 * Opens and closes the input-method connection shared through FolivaneIme::instance(), in answer
 * to explicit requests, focus changes and selection changes. Each user carries an owner id, and
 * ownership is taken under that id before a connection is asked for. The two policies put the
 * opening off through Scheduler::runAsSoonAsPossible and hold themselves by QPointer there,
 * because they may be destroyed before the callback runs. Control also flows back: the selection
 * policy listens to FolivaneIme::changed, and a lost connection can clear the document selection
 * and drop focus.
 */
#include "folivane/input/ime_policies.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/layout/notifiers.h"

#include <QTimer>

namespace folivane {

// A request with no opener attached is dropped silently. A destroyed opener counts as none,
// because m_delegate is a QPointer.
void SoftwareKeyboardController::open() {
    if (m_delegate)
        m_delegate->open();
}

bool SoftwareKeyboardController::isConnectedToIme() const { return m_delegate && m_delegate->isConnectedToIme(); }

SoftwareKeyboardOpener::SoftwareKeyboardOpener(SoftwareKeyboardController *controller, FolivaneImeInputId imeInputId,
                                               ImeClientFactory imeClientFactory,
                                               TextInputConfigurationFactory configurationFactory, QObject *parent)
    : QObject(parent), m_controller(controller), m_id(std::move(imeInputId)),
      m_clientFactory(std::move(imeClientFactory)), m_configurationFactory(std::move(configurationFactory)) {
    if (m_controller)
        m_controller->attach(this);
}

SoftwareKeyboardOpener::~SoftwareKeyboardOpener() {
    // Detach at the next frame, and only when no newer opener has attached meanwhile.
    if (QPointer<SoftwareKeyboardController> controller = m_controller) {
        // Kept for the address comparison and never dereferenced, since the opener no longer
        // exists when the callback runs.
        const SoftwareKeyboardOpener *self = this;
        // The controller is the timer's context, so the callback is dropped if the controller dies
        // first. If this opener was still the delegate, the controller's QPointer has become null
        // by then, hence the test for null as well as for self.
        QTimer::singleShot(0, controller, [controller, self] {
            if (controller && (controller->delegate() == self || controller->delegate() == nullptr))
                controller->detach();
        });
    }
}

void SoftwareKeyboardOpener::setController(SoftwareKeyboardController *controller) {
    if (controller == m_controller)
        return;
    if (m_controller)
        m_controller->detach();
    m_controller = controller;
    if (m_controller)
        m_controller->attach(this);
}

void SoftwareKeyboardOpener::open() {
    auto &ime = FolivaneIme::instance();
    if (!ownsIme())
        ime.takeOwnership(m_id);
    // Both factories run on each call, so the client and the configuration are those of the moment
    // of opening.
    ime.openConnection(m_id, m_clientFactory(), m_configurationFactory());
}

bool SoftwareKeyboardOpener::isConnectedToIme() const { return FolivaneIme::instance().isInputAttachedToOS(m_id); }

bool SoftwareKeyboardOpener::ownsIme() const { return FolivaneIme::instance().isOwner(m_id); }

// --- focus policy ---------------------------------------------------------------------------

ImeFocusPolicy::ImeFocusPolicy(FocusNode *focusNode, FolivaneImeInputId imeInputId, ImeClientFactory imeClientFactory,
                               TextInputConfigurationFactory platformConfiguration, ImeFocusPolicyFlags flags,
                               QObject *parent)
    : QObject(parent), m_id(std::move(imeInputId)), m_clientFactory(std::move(imeClientFactory)),
      m_configuration(std::move(platformConfiguration)), m_flags(flags) {
    setFocusNode(focusNode);
    // The node may already have focus when the listener is added, and that earlier change is not
    // announced again. One evaluation on the next frame picks it up.
    Frames::onNextFrame(this, [this] { onFocusChange(); });
}

ImeFocusPolicy::~ImeFocusPolicy() {
    if (m_focusNode)
        m_focusNode->removeListener(m_listener);
}

// The old listener has to be removed before m_focusNode is overwritten, because m_listener is an
// id issued by that node. A null node leaves the policy idle: onFocusChange then returns at once.
void ImeFocusPolicy::setFocusNode(FocusNode *focusNode) {
    if (m_focusNode)
        m_focusNode->removeListener(m_listener);
    m_focusNode = focusNode;
    if (m_focusNode)
        m_listener = m_focusNode->addListener([this] { onFocusChange(); });
}

void ImeFocusPolicy::openWhenPossible() {
    QPointer<ImeFocusPolicy> self(this);
    Scheduler::runAsSoonAsPossible(
        [self] {
            if (self)
                FolivaneIme::instance().openConnection(self->m_id, self->m_clientFactory(), self->m_configuration());
        },
        QStringLiteral("Open IME Connection on Primary Focus Change"));
}

// Tells apart primary focus, focus without primary focus, and no focus. With the default flags the
// first two open a missing connection, and the last closes the connection and gives up ownership.
void ImeFocusPolicy::onFocusChange() {
    if (!m_focusNode)
        return;
    auto &ime = FolivaneIme::instance();
    const bool focused = m_focusNode->hasFocus();
    const bool primary = m_focusNode->hasPrimaryFocus();
    if (focused && !ime.isOwner(m_id))
        ime.takeOwnership(m_id);
    if (primary && m_flags.imeOnPrimaryFocus && !ime.isInputAttachedToOS(m_id)) {
        openWhenPossible();
    } else if (focused && !primary) {
        // Closing wins over opening: when both flags are set and this id is the owner, the
        // connection is cleared and not reopened.
        if (m_flags.imeOffWithoutPrimaryFocus && ime.isOwner(m_id))
            ime.clearConnection(m_id);
        else if (m_flags.imeOnNonPrimaryFocus && !ime.isInputAttachedToOS(m_id))
            openWhenPossible();
    }
    // The ownership test matters when another input has already taken over: its connection must
    // not be closed by this node's late loss of focus.
    if (!focused && m_flags.imeOffWithoutFocus && ime.isOwner(m_id)) {
        // Cleared while this id is still the owner, and released afterwards.
        ime.clearConnection(m_id);
        ime.releaseOwnership(m_id);
    }
}

// --- selection policy -----------------------------------------------------------------------

DocumentSelectionOpenAndCloseImePolicy::DocumentSelectionOpenAndCloseImePolicy(
    FocusNode *focusNode, Editor &editor, PausableValueNotifier<std::optional<DocumentSelection>> &selectionNotifier,
    FolivaneImeInputId imeInputId, ImeClientFactory imeClientFactory,
    TextInputConfigurationFactory platformConfiguration, SelectionImePolicyFlags flags, QObject *parent)
    : QObject(parent), m_focusNode(focusNode), m_editor(editor), m_selection(selectionNotifier),
      m_id(std::move(imeInputId)), m_clientFactory(std::move(imeClientFactory)),
      m_configuration(std::move(platformConfiguration)), m_flags(flags) {
    // Sampled before the signal is connected, so the first onConnectionChange compares against the
    // real starting state.
    m_wasAttached = FolivaneIme::instance().isInputAttachedToOS(m_id);
    connect(&FolivaneIme::instance(), &FolivaneIme::changed, this,
            &DocumentSelectionOpenAndCloseImePolicy::onConnectionChange);
    if (m_focusNode)
        m_focusListener = m_focusNode->addListener([this] { onFocusChange(); });
    m_selectionListener = m_selection.addListener([this] { onSelectionChange(); });
    // A selection that already exists sends no notification, so both handlers are run by hand.
    if (m_selection.value()) {
        onSelectionChange();
        onConnectionChange();
    }
}

DocumentSelectionOpenAndCloseImePolicy::~DocumentSelectionOpenAndCloseImePolicy() {
    if (m_focusNode)
        m_focusNode->removeListener(m_focusListener);
    m_selection.removeListener(m_selectionListener);
}

void DocumentSelectionOpenAndCloseImePolicy::setImeInputId(const FolivaneImeInputId &id) {
    if (id == m_id)
        return;
    m_id = id;
    // Until this check runs, m_wasAttached still describes the previous id. Going from an attached
    // id to an unattached one therefore counts as a lost connection.
    Frames::onNextFrame(this, [this] { onConnectionChange(); });
}

void DocumentSelectionOpenAndCloseImePolicy::onSelectionChange() {
    auto &ime = FolivaneIme::instance();
    const bool hasSelection = m_selection.value().has_value();
    if (hasSelection && m_focusNode && m_focusNode->hasPrimaryFocus() && m_flags.imeOnSelection) {
        if (!ime.isOwner(m_id))
            ime.takeOwnership(m_id);
        // An attached connection is kept and only asked to show itself, so no new client or
        // configuration is built.
        if (ime.isInputAttachedToOS(m_id)) {
            if (auto connection = ime.getImeConnectionForOwner(m_id))
                connection->show();
        } else {
            QPointer<DocumentSelectionOpenAndCloseImePolicy> self(this);
            Scheduler::runAsSoonAsPossible(
                [self] {
                    if (!self)
                        return;
                    auto &ime = FolivaneIme::instance();
                    // Ownership and attachment may have changed since scheduling. Two quick
                    // selection changes can queue two callbacks, and the second does nothing once
                    // the first has attached.
                    if (ime.isOwner(self->m_id) && !ime.isInputAttachedToOS(self->m_id))
                        ime.openConnection(self->m_id, self->m_clientFactory(), self->m_configuration());
                },
                QStringLiteral("Open IME Connection on Selection Change"));
        }
        return;
    }
    // Also reached when a selection exists without primary focus, so the missing selection is
    // tested again here.
    if (ime.isInputAttachedToOS(m_id) && !hasSelection && m_flags.imeOffWithoutSelection)
        ime.clearConnection(m_id);
}

void DocumentSelectionOpenAndCloseImePolicy::onConnectionChange() {
    const bool attached = FolivaneIme::instance().isInputAttachedToOS(m_id);
    if (m_wasAttached && !attached && m_flags.selectionOffWithoutIme) {
        // Focus without primary focus keeps the selection, even though the connection went away.
        const bool keep = m_focusNode && m_focusNode->hasFocus() && !m_focusNode->hasPrimaryFocus();
        if (!keep) {
            // Stored before the edit, because clearing the selection notifies listeners and can
            // lead back here. The nested call then sees no new loss of connection.
            m_wasAttached = attached;
            m_editor.execute(std::make_shared<ClearSelectionRequest>());
            if (m_focusNode)
                m_focusNode->unfocus();
            return;
        }
    }
    m_wasAttached = attached;
}

void DocumentSelectionOpenAndCloseImePolicy::onFocusChange() {
    // Tests hasFocus(), so losing just the primary focus leaves the selection and the composing
    // region alone.
    if (m_focusNode && !m_focusNode->hasFocus() && m_flags.selectionOffWithoutFocus) {
        m_editor.execute(std::make_shared<ClearSelectionRequest>());
        m_editor.execute(std::make_shared<ClearComposingRegionRequest>());
    }
}

} // namespace folivane
