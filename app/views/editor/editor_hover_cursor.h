#pragma once
// The editor alone decides the mouse cursor over its body. Views inside the document ask for
// one through the editor's `EditorHoverCursorController`, found with `EditorHoverCursorScope`:
// a hover cursor for the region under the pointer, or a cursor held by an owner for the length
// of a drag (a resize handle, a drag strip), which wins even after the pointer left the region.
// In force: the most recent hold, else the hover cursor, else the editor's own default.
//
// `EdgeResizeHandle` is the pill on the edge of a resizable block; a primary press on it holds
// the resize cursor until that button is released. `EditorViewportScope` publishes the
// editor's viewport width to the views inside it.
#include <QColor>
#include <QCursor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMouseEvent;
class QVariantAnimation;

namespace zd {

class EditorHoverCursorController {
public:
    EditorHoverCursorController() = default;
    ~EditorHoverCursorController();
    EditorHoverCursorController(const EditorHoverCursorController &) = delete;
    EditorHoverCursorController &operator=(const EditorHoverCursorController &) = delete;

    // The hover cursor set by the region under the pointer.
    std::optional<Qt::CursorShape> value() const { return m_value; }
    // The cursor of the most recent hold, if any.
    std::optional<Qt::CursorShape> held() const;
    // Takes, replaces (moving it last) or, with none, releases the owner's hold.
    void hold(const void *owner, std::optional<Qt::CursorShape> cursor);
    // Sets the hover cursor when it differs.
    void set(std::optional<Qt::CursorShape> cursor);
    // For owners going away: their hold is released after the current frame.
    void releaseAfterDispose(const void *owner);
    // For regions going away under the pointer: the hover cursor is cleared after the frame.
    void clearAfterDispose();
    void dispose();
    bool disposed() const { return m_disposed; }
    // Expires when the controller is destroyed: objects that may outlive it (hover regions torn
    // down after their editor's members, a hold waiting for a release) check it before calling in.
    std::weak_ptr<const bool> life() const { return m_life; }

    // What shows: held, else hover, else `editorDefault`.
    Qt::CursorShape inForce(Qt::CursorShape editorDefault) const;

    // Listeners hear of every change of what is held or hovered.
    int addListener(std::function<void()> listener);
    void removeListener(int id);

    // While a frame's layout and paint run, notifications wait until after it.
    class FramePhase {
    public:
        explicit FramePhase(EditorHoverCursorController &controller);
        ~FramePhase();

    private:
        EditorHoverCursorController &m_controller;
    };
    bool inFramePhase() const { return m_framePhase > 0; }
    void beginFramePhase() { ++m_framePhase; }
    void endFramePhase() { m_framePhase = std::max(0, m_framePhase - 1); }

private:
    void notify();
    void notifyAfterFrame();

    std::optional<Qt::CursorShape> m_value;
    std::vector<std::pair<const void *, Qt::CursorShape>> m_holds;
    bool m_disposed = false;
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
    int m_framePhase = 0;
    int m_nextListener = 1;
    std::vector<std::pair<int, std::function<void()>>> m_listeners;
    // Shared with deferred work, which finds it gone after disposal.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The controller a widget's editor publishes to its subtree.
namespace EditorHoverCursorScope {
void install(QWidget *host, EditorHoverCursorController *controller);
// The controller of the nearest enclosing scope, or null.
EditorHoverCursorController *maybeRead(const QWidget *widget);
} // namespace EditorHoverCursorScope

// The width the editor's viewport offers the views inside it, in logical pixels.
namespace EditorViewportScope {
void install(QWidget *host, double width);
std::optional<double> maybeOf(const QWidget *widget);
// Whether a dependant must be rebuilt: the width differs (a width that is not a number
// always counts as different).
bool updateShouldNotify(double oldWidth, double newWidth);
} // namespace EditorViewportScope

// A region that asks for `cursor` while the pointer is over `target`: enter sets the hover
// cursor, exit clears it, a new cursor while inside sets it; deleted while inside, it clears
// the hover cursor after the frame. The target keeps showing the cursor itself too.
class EditorHoverCursorRegion final : public QObject {
public:
    EditorHoverCursorRegion(QWidget *target, Qt::CursorShape cursor, std::function<void()> onEnter = {},
                            std::function<void()> onExit = {});
    ~EditorHoverCursorRegion() override;
    void setCursorShape(Qt::CursorShape cursor);
    bool inside() const { return m_inside; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_target;
    Qt::CursorShape m_cursor;
    std::function<void()> m_onEnter;
    std::function<void()> m_onExit;
    bool m_inside = false;
    EditorHoverCursorController *m_controller = nullptr;
    std::weak_ptr<const bool> m_controllerLife;
    // The controller entered through, while it still exists.
    EditorHoverCursorController *liveController() const {
        return m_controllerLife.expired() ? nullptr : m_controller;
    }
};

// On a press with exactly the primary button: holds `cursor` in `context`'s editor until that
// pointer's release (or a cancelled press). Answers whether a hold was taken.
bool holdCursorUntilUp(const QWidget *context, const QMouseEvent &press, Qt::CursorShape cursor);

class EdgeResizeHandle final : public QWidget {
public:
    enum class Axis { vertical, horizontal };
    static constexpr double kLength = 48;
    static constexpr int kAnimationMs = 100;

    struct Params {
        std::function<void(QMouseEvent &)> onPointerDown;
        QColor color;
        std::optional<QColor> fillColor;
        bool active = false;
        Axis axis = Axis::vertical;
        double hitThickness = 16;
        double thickness = 4;
    };

    explicit EdgeResizeHandle(Params params, QWidget *parent = nullptr);
    void setActive(bool active);
    const Params &params() const { return m_params; }
    // The pill's current thickness (animating towards thickness, + 2 while active).
    double pillThickness() const { return m_pill; }
    QColor pillFill() const;
    QColor pillBorder() const;
    Qt::CursorShape resizeCursor() const;
    // The pill's box inside the handle.
    QRectF pillRect() const;
    // What lies behind the pill, blurred (sigma 5); taken when the handle shows or moves.
    const QImage &backdrop() const { return m_backdrop; }
    void refreshBackdrop();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    Params m_params;
    double m_pill;
    QVariantAnimation *m_animation = nullptr;
    std::unique_ptr<EditorHoverCursorRegion> m_region;
    QImage m_backdrop;
    bool m_backdropQueued = false;
};

} // namespace zd
