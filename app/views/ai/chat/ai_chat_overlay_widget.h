#pragma once
// The view the chat overlay manager places in the window's overlay. It covers the window,
// follows the manager's values and shows the open chat panel in a floating frosted frame:
// placed top right or where the user left it, moved by the panel's title bar, resized from
// five handles, kept inside the window, and its rectangle published to the manager.
// The minimised capsule and the compact forms for very narrow windows are not shown here:
// while the panel is closed, or the window is narrower than the panel's minimum, the view
// shows nothing and lets every pointer event through.
#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

class QPropertyAnimation;

namespace zd {

class AiChatController;
class AiChatOverlayManager;
class AiChatPanel;
class FrostedPanel;

// The diagonal grip of the bottom-right corner: three short strokes.
class ResizeHandlePainter {
public:
    explicit ResizeHandlePainter(const QColor &color) : m_color(color) {}
    void paint(QPainter &painter, const QSizeF &size) const;

private:
    QColor m_color;
};

// One of the frame's resize handles; reports the pointer's global position.
class AiChatResizeHandle : public QWidget {
    Q_OBJECT
public:
    enum class Kind { right, bottom, bottomRight, left, bottomLeft };
    AiChatResizeHandle(Kind kind, QWidget *parent);
    Kind kind() const { return m_kind; }
    void setGripColor(const QColor &color) { m_grip = color; update(); }

    std::function<void(QPoint)> onStart;
    std::function<void(QPoint)> onMove;
    std::function<void()> onEnd;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Kind m_kind;
    QColor m_grip;
    bool m_pressed = false;
};

class AiChatOverlayWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{520, 640};
    static constexpr QSize kMinSize{360, 400};
    static constexpr QSize kMaxSize{800, 900};
    static constexpr int kRightGap = 16;
    static constexpr int kTopGap = 48;
    static constexpr int kRefitMargin = 8;
    static constexpr int kDragKeepVisible = 120;
    static constexpr int kDragTopReserve = 44;
    static constexpr int kWideFrom = 500;
    static constexpr int kCompactBelow = 360;
    static constexpr int kSideHandle = 6;
    static constexpr int kCornerHandle = 20;
    static constexpr int kShellRadius = 14;
    static constexpr int kFadeMs = 180;

    struct Inputs {
        std::function<void()> onClose;
        std::function<void()> onMinimize;
        std::function<void()> onRestore;
        std::function<void()> onHideCapsule;
        std::optional<QPoint> initialOffset;
        std::function<void(QPoint)> onOffsetChanged;
        std::optional<QSize> initialSize;
        std::function<void(QSize)> onSizeChanged;
    };

    AiChatOverlayWidget(AiChatOverlayManager &manager, Inputs inputs, QWidget *overlay);
    ~AiChatOverlayWidget() override;

    // Stops following the manager (it is removing this view).
    void detach();

    QPoint panelOffset() const { return m_panelOffset; }
    std::optional<QSize> panelSize() const { return m_panelSize; }
    bool customPosition() const { return m_customPosition; }
    // The panel's size in the window as it is now.
    QSize effectiveSize() const { return effectiveSizeFor(windowSize()); }
    QSize effectiveSizeFor(const QSize &window) const;
    // The frame around the chat panel (shown only while the panel form is on screen).
    QWidget *panelFrame() const { return m_frame; }
    AiChatPanel *chatPanel() const { return m_panel; }
    AiChatResizeHandle *handle(AiChatResizeHandle::Kind kind) const;
    // Whether the open panel is on screen.
    bool panelShown() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QSize windowSize() const;
    void rebuildForm();
    void rebuildContent();
    void placeFrame();
    void updateMask();
    void firstPlacement(const QSize &window, const QSize &effective);
    void clampOffsetToScreen(const QSize &window, const QSize &size);
    void publishPanelRect(std::optional<QSize> size);
    void moveBy(QPointF delta);
    void moveEnd();
    void startResize(QPoint global, bool fromLeft);
    void resizeTo(AiChatResizeHandle::Kind kind, QPoint global);
    void endResize(bool fromLeft);
    void setPanelOffset(QPoint offset);

    AiChatOverlayManager &m_manager;
    Inputs m_inputs;
    QPointer<QWidget> m_overlay;
    bool m_detached = false;

    QPoint m_panelOffset{0, 0};
    bool m_positionInitialised = false;
    bool m_customPosition = false;
    std::optional<QSize> m_panelSize;
    std::optional<QPoint> m_dragStartPointer;
    std::optional<QSize> m_dragStartSize;
    std::optional<QPoint> m_dragStartOffset;
    QSize m_lastWindow;
    QSize m_lastEffective;

    QWidget *m_frame = nullptr;
    FrostedPanel *m_shell = nullptr;
    QWidget *m_stack = nullptr;
    AiChatPanel *m_panel = nullptr;
    AiChatController *m_panelController = nullptr;
    AiChatResizeHandle *m_handles[5] = {};
    QPropertyAnimation *m_fade = nullptr;
};

} // namespace zd
