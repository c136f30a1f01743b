/*
 * Holds the state of the one chat overlay and decides when its widget is created and destroyed.
 * Callers change the open flag, the controller and the colours through setters that emit a signal
 * only on a real change. Opening and closing the panel mostly flips the flag while the widget
 * stays; `hide` is what removes it. Changes that must not land in the middle of a frame are posted
 * to the event loop. A new widget gets its callbacks and its starting place from the installed
 * hooks.
 */
#include "views/ai/chat/ai_chat_overlay_manager.h"

#include "core/ai/ai_service.h"
#include "ui/common/overlay_layer.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_overlay_widget.h"

#include <QDebug>
#include <QTimer>
#include <QWidget>

namespace zd {

namespace {
// A count rather than a flag, because scopes can nest: with two alive it is 2, and the frame is
// over only when both are gone.
int g_framePhase = 0;
}

AiChatOverlayManager::FrameScope::FrameScope() { ++g_framePhase; }
AiChatOverlayManager::FrameScope::~FrameScope() { --g_framePhase; }
bool AiChatOverlayManager::inFrame() { return g_framePhase > 0; }

AiChatOverlayManager &AiChatOverlayManager::instance() {
    // Created on first use and never deleted, so it stays valid during static destruction at exit.
    static auto *manager = new AiChatOverlayManager();
    return *manager;
}

AiChatOverlayManager::AiChatOverlayManager() {
    // A controller still shown here keeps its conversation when its owner disposes it.
    AiChatController::setShownControllerQuery([this]() -> const AiChatController * { return activeController(); });
}

void AiChatOverlayManager::afterFrame(std::function<void()> step) {
    QTimer::singleShot(0, this, std::move(step));
}

void AiChatOverlayManager::setPanelOpen(bool open) {
    if (m_panelOpen == open)
        return;
    m_panelOpen = open;
    emit panelOpenChanged(open);
}

// The weak pointer tells whether the controller still exists and the raw one supplies its type, so
// the raw pointer is handed out only while the object lives.
AiChatController *AiChatOverlayManager::activeController() const { return m_controller ? m_controllerRaw : nullptr; }

void AiChatOverlayManager::setController(AiChatController *controller) {
    if (activeController() == controller)
        return;
    // Without this, the later destruction of the previous controller would clear the raw pointer
    // of the new one and announce that none is shown.
    disconnect(m_controllerGone);
    m_controller = controller;
    m_controllerRaw = controller;
    if (controller)
        // An owner that goes while its controller is shown takes it off the panel.
        m_controllerGone = connect(controller, &QObject::destroyed, this, [this] {
            m_controllerRaw = nullptr;
            emit controllerChanged(nullptr);
        });
    emit controllerChanged(controller);
}

void AiChatOverlayManager::setPaperColor(const QColor &paper) {
    if (m_paperColor == paper)
        return;
    m_paperColor = paper;
    emit paperColorChanged(paper);
}

void AiChatOverlayManager::setInkColor(const QColor &ink) {
    if (m_inkColor == ink)
        return;
    m_inkColor = ink;
    emit inkColorChanged(ink);
}

void AiChatOverlayManager::installHostHooks(AiChatOverlayHostHooks hooks) { m_hooks = std::move(hooks); }

bool AiChatOverlayManager::aiConfigured() const {
    if (m_aiProbe)
        return m_aiProbe();
    return AiService::instance().provider() != nullptr;
}

AiChatOverlayWidget *AiChatOverlayManager::entry() const { return m_entry; }

void AiChatOverlayManager::insertEntry(QWidget *context) {
    QWidget *overlay = overlayFor(context);
    if (!overlay) {
        qWarning().noquote() << "[AiChatOverlay] no window overlay above the given screen; the chat overlay is not shown";
        return;
    }
    AiChatOverlayWidget::Inputs inputs;
    // The restore and capsule callbacks look up the hooks when they fire, so hooks installed later
    // take effect. The offset and size callbacks are copied below and stay as they are for the
    // life of this widget.
    inputs.onClose = [this] { hide(); };
    inputs.onMinimize = [this] { minimize(); };
    inputs.onRestore = [this] {
        if (m_hooks.onRestorePanel)
            m_hooks.onRestorePanel();
    };
    inputs.onHideCapsule = [this] {
        if (m_hooks.onHideCapsule)
            m_hooks.onHideCapsule();
    };
    if (m_hooks.panelOffsetGetter)
        inputs.initialOffset = m_hooks.panelOffsetGetter();
    inputs.onOffsetChanged = m_hooks.onPanelOffsetChanged;
    if (m_hooks.panelSizeGetter)
        inputs.initialSize = m_hooks.panelSizeGetter();
    inputs.onSizeChanged = m_hooks.onPanelSizeChanged;
    m_entry = new AiChatOverlayWidget(*this, std::move(inputs), overlay);
    m_entry->raise();
    m_entry->show();
}

void AiChatOverlayManager::show(QWidget *context, AiChatController *controller, const QColor &ink,
                                const QColor &paper) {
    // All values are set before the widget is created, so it starts from the right state. If one
    // already exists, the signals alone bring it up to date.
    setController(controller);
    setPaperColor(paper);
    setInkColor(ink);
    setPanelOpen(true);
    if (m_entry)
        return;
    insertEntry(context);
}

void AiChatOverlayManager::showCapsule(QWidget *context, const QColor &ink, const QColor &paper) {
    setPaperColor(paper);
    setInkColor(ink);
    // With an overlay already present only the colours change; a panel that is open stays open.
    if (m_entry)
        return;
    setPanelOpen(false);
    insertEntry(context);
}

void AiChatOverlayManager::toggle(QWidget *context, AiChatController *controller, const QColor &ink,
                                  const QColor &paper) {
    if (isPanelOpen())
        closePanel();
    else
        show(context, controller, ink, paper);
}

// The overlay stays as a capsule only when AI is configured and the capsule is enabled. If either
// is missing, the whole overlay goes, and the controller is released with it.
void AiChatOverlayManager::closePanel() {
    setPanelOpen(false);
    if (!aiConfigured() || !m_hooks.capsuleEnabled)
        hide();
}

void AiChatOverlayManager::minimize() { setPanelOpen(false); }

void AiChatOverlayManager::hide() {
    // Listeners may rebuild on these two changes, so during a frame both wait for the event loop.
    // The widget itself is taken off the screen right away in either case.
    if (inFrame()) {
        afterFrame([this] {
            setPanelOpen(false);
            setController(nullptr);
        });
    } else {
        setPanelOpen(false);
        setController(nullptr);
    }
    if (m_entry) {
        // Gone from the screen at once; destroyed once the event that led here is over,
        // since the close button inside the overlay may be what called.
        AiChatOverlayWidget *entry = m_entry;
        // Cleared before the deferred deletion, so a following `show` creates a new widget instead
        // of finding the one on its way out.
        m_entry = nullptr;
        entry->detach();
        entry->hide();
        entry->deleteLater();
    }
    setPanelRect(std::nullopt);
}

void AiChatOverlayManager::assignPanelRect(std::optional<QRect> rect) {
    if (m_panelRect == rect)
        return;
    m_panelRect = rect;
    emit panelRectChanged();
}

void AiChatOverlayManager::setPanelRect(std::optional<QRect> rect) {
    if (m_panelRect == rect)
        return;
    // A deferred write carries its own copy of the rectangle. `assignPanelRect` compares again
    // when it runs, since the stored value may have changed in the meantime.
    if (inFrame())
        afterFrame([this, rect] { assignPanelRect(rect); });
    else
        assignPanelRect(rect);
}

void AiChatOverlayManager::handOverConversation(AiChatController &from, AiChatController &to) {
    if (&from == &to || from.messages().isEmpty())
        return;
    // Quiet: the panel shows the new controller because the shown controller changes.
    to.appendMessagesQuietly(from.messages());
    to.setSessionIdentity(from.currentSessionId(), from.sessionCreatedAt());
    // Without a title of its own on the moved session, the receiving controller keeps its own.
    if (from.customTitle() && from.currentSessionId())
        to.applyCustomTitleIfActive(*from.currentSessionId(), *from.customTitle());
    // Comes last, because the steps above still read the messages from `from`.
    from.takeMessages();
}

void AiChatOverlayManager::updateController(AiChatController *controller) {
    AiChatController *old = activeController();
    // The conversation moves before the switch is announced, so listeners find it already in the
    // new controller. Passing null moves nothing, and the old controller keeps its messages.
    if (old && controller)
        handOverConversation(*old, *controller);
    setController(controller);
}

void AiChatOverlayManager::updateColors(const QColor &ink, const QColor &paper) {
    setPaperColor(paper);
    setInkColor(ink);
}

// Records and announces the wish only; the widget and the open flag are not touched, so lifting
// the suppression needs no rebuilding here.
void AiChatOverlayManager::setCapsuleSuppressed(bool suppressed) {
    if (m_capsuleSuppressed == suppressed)
        return;
    m_capsuleSuppressed = suppressed;
    emit capsuleSuppressedChanged(suppressed);
}

} // namespace zd
