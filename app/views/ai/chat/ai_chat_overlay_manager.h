#pragma once
// The one owner of the floating chat overlay above the window. Hosts (the editor pane, the
// home page, the slide presentation screen) show, toggle, minimise, hide, suppress and
// recolour it and tell it which chat controller to show; the overlay view watches the
// manager's values and reports the open panel's rectangle back through `setPanelRect`.
// Every value notifies only when it really changes. Writes that views react to by rebuilding
// (`panelOpen` and `controller` in `hide`, `panelRect`) wait for the end of a frame when one
// is being built, laid out or painted (see `FrameScope`).
//
// A host wires it like this: when it sets up its controller it installs its hooks
// (`installHostHooks(aiChatOverlaySettingsHooks(settings, reopen))` keeps the panel's place in
// the settings file); one turn after it appears it calls `showCapsule` when AI is configured
// and the capsule is on and no overlay exists, else `updateController` with its controller
// while an overlay exists; its open command calls `toggle`; new settings call `updateColors`.
#include <QColor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class QWidget;

namespace zd {

class AiChatController;
class AiChatOverlayWidget;

// What a host installs when it wires its controller: how the panel's position and size are
// read and saved, how the panel is reopened and how the capsule is switched off.
struct AiChatOverlayHostHooks {
    std::function<std::optional<QPoint>()> panelOffsetGetter;
    std::function<void(QPoint)> onPanelOffsetChanged;
    std::function<std::optional<QSize>()> panelSizeGetter;
    std::function<void(QSize)> onPanelSizeChanged;
    std::function<void()> onRestorePanel;
    std::function<void()> onHideCapsule;
    bool capsuleEnabled = true;
};

class AiChatOverlayManager : public QObject {
    Q_OBJECT
public:
    static AiChatOverlayManager &instance();

    // Marks the building, laying out or painting of a frame of the overlay; while one is
    // alive, the manager's deferred writes wait until the event loop turns.
    class FrameScope {
    public:
        FrameScope();
        ~FrameScope();
        FrameScope(const FrameScope &) = delete;
        FrameScope &operator=(const FrameScope &) = delete;
    };
    static bool inFrame();

    void show(QWidget *context, AiChatController *controller, const QColor &ink, const QColor &paper);
    void toggle(QWidget *context, AiChatController *controller, const QColor &ink, const QColor &paper);
    void showCapsule(QWidget *context, const QColor &ink, const QColor &paper);
    void minimize();
    void closePanel();
    void hide();
    void updateController(AiChatController *controller);
    void updateColors(const QColor &ink, const QColor &paper);
    void setCapsuleSuppressed(bool suppressed);
    void setPanelRect(std::optional<QRect> rect);

    bool isPanelOpen() const { return m_panelOpen; }
    AiChatController *activeController() const;
    QColor paperColor() const { return m_paperColor; }
    QColor inkColor() const { return m_inkColor; }
    bool capsuleSuppressed() const { return m_capsuleSuppressed; }
    std::optional<QRect> panelRect() const { return m_panelRect; }
    // The overlay view while there is one.
    AiChatOverlayWidget *entry() const;

    // The host's callbacks and capsule switch; the host wired last wins.
    void installHostHooks(AiChatOverlayHostHooks hooks);
    const AiChatOverlayHostHooks &hostHooks() const { return m_hooks; }
    bool capsuleEnabled() const { return m_hooks.capsuleEnabled; }
    void setCapsuleEnabled(bool enabled) { m_hooks.capsuleEnabled = enabled; }

    // Whether the AI service has a primary provider; tests may answer it themselves.
    bool aiConfigured() const;
    void setAiConfiguredProbeForTesting(std::function<bool()> probe) { m_aiProbe = std::move(probe); }

    // Moves the conversation of `from` to the end of `to`: its messages, session id and
    // creation time and, when set, its custom title; `from` is left with no messages.
    // Nothing moves when `from` has no messages or is `to`.
    static void handOverConversation(AiChatController &from, AiChatController &to);

signals:
    void panelOpenChanged(bool open);
    void controllerChanged(zd::AiChatController *controller);
    void paperColorChanged(const QColor &paper);
    void inkColorChanged(const QColor &ink);
    void capsuleSuppressedChanged(bool suppressed);
    void panelRectChanged();

private:
    AiChatOverlayManager();

    void setPanelOpen(bool open);
    void setController(AiChatController *controller);
    void setPaperColor(const QColor &paper);
    void setInkColor(const QColor &ink);
    void assignPanelRect(std::optional<QRect> rect);
    void insertEntry(QWidget *context);
    void afterFrame(std::function<void()> step);

    QPointer<AiChatOverlayWidget> m_entry;
    bool m_panelOpen = false;
    // The controller shown (held weakly: its owner may go first).
    QPointer<QObject> m_controller;
    AiChatController *m_controllerRaw = nullptr;
    QMetaObject::Connection m_controllerGone;
    QColor m_paperColor = QColor::fromRgba(0xFFFFFFFF);
    QColor m_inkColor = QColor::fromRgba(0xFF000000);
    bool m_capsuleSuppressed = false;
    std::optional<QRect> m_panelRect;
    AiChatOverlayHostHooks m_hooks;
    std::function<bool()> m_aiProbe;
};

} // namespace zd
