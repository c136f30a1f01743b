#pragma once

#include "folivane/layout/notifiers.h"

#include <QAbstractSlider>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <vector>

namespace folivane {

class ScrollPosition;

enum class AxisDirection { up, right, down, left };
enum class ScrollNotificationKind { start, update, end, overscroll, metrics };

// Decides whether the user may move a scroll position, and how far past its ends.
class ScrollPhysics {
public:
    virtual ~ScrollPhysics() = default;
    virtual bool shouldAcceptUserOffset(const ScrollPosition &position) const;
    // How much of `value` lies beyond what the position allows (0 when nothing does).
    virtual double applyBoundaryConditions(const ScrollPosition &position, double value) const;
};

// Physics that never let the user move the content.
class NeverScrollableScrollPhysics : public ScrollPhysics {
public:
    bool shouldAcceptUserOffset(const ScrollPosition &) const override { return false; }
};

// One scroll offset with its extents; listeners hear every change of the offset, and
// notification listeners hear start/update/end/metrics of scroll activity.
class ScrollPosition : public QObject, public ChangeNotifier {
    Q_OBJECT
public:
    explicit ScrollPosition(std::shared_ptr<ScrollPhysics> physics = std::make_shared<ScrollPhysics>());

    double pixels() const { return m_pixels; }
    double minScrollExtent() const { return m_min; }
    double maxScrollExtent() const { return m_max; }
    double viewportDimension() const { return m_viewport; }
    AxisDirection axisDirection() const { return AxisDirection::down; }
    bool isVertical() const { return true; }
    const ScrollPhysics &physics() const { return *m_physics; }
    void setPhysics(std::shared_ptr<ScrollPhysics> physics) { m_physics = std::move(physics); }

    // Set by the view after layout. Keeps pixels inside the new extents.
    void applyDimensions(double viewportDimension, double maxScrollExtent);

    void jumpTo(double value);
    // Moves the position by `delta` because the content above moved by as much (a far block
    // was laid out for real): a running animation keeps going, shifted alike.
    void correctBy(double delta);
    void animateTo(double value, int durationMs, QEasingCurve curve);
    // Animates towards an offset that may move while the animation runs (content above it
    // taking its real height): `target` is asked again at every step, and when the time is up
    // the position settles on it (asked again until it holds still, a few times at most).
    void animateTo(std::function<double()> target, int durationMs, QEasingCurve curve);
    bool isAnimating() const { return m_animation && m_animation->state() == QAbstractAnimation::Running; }
    // An animation to a moving target runs (a reveal that follows its block).
    bool isFollowingTarget() const { return m_movingTarget && isAnimating(); }
    // Scrolls by `delta` (a wheel), clamped to the extents.
    void pointerScroll(double delta);
    // One page in the given direction, as a track tap asks for it.
    double pageIncrement() const { return m_viewport * 0.8; }

    // Mirrors an outer scroll bar (a scroll view around the editor): reads follow the bar
    // and moves are handed to it. Null unbinds.
    void bindToScrollBar(QAbstractSlider *bar);
    QAbstractSlider *boundScrollBar() const { return m_bar; }

    using NotificationListener = std::function<void(ScrollNotificationKind, const ScrollPosition &)>;
    int addNotificationListener(NotificationListener l);
    void removeNotificationListener(int id);

private:
    void setPixels(double v);
    void sendNotification(ScrollNotificationKind kind);

    std::shared_ptr<ScrollPhysics> m_physics;
    double m_pixels = 0;
    double m_min = 0;
    double m_max = 0;
    double m_viewport = 0;
    QPointer<QVariantAnimation> m_animation;
    // The target of the running animation when it may move; empty otherwise.
    std::function<double()> m_movingTarget;
    void settleOnMovingTarget();
    QPointer<QAbstractSlider> m_bar;
    QMetaObject::Connection m_barConnection;
    std::map<int, NotificationListener> m_notificationListeners;
    int m_nextNotificationId = 1;
};

// Controls the scroll positions of one scroll view; usually exactly one. Its listeners hear
// every change of the offset of any attached position.
class ScrollController : public ChangeNotifier {
public:
    ScrollController() = default;
    ScrollController(const ScrollController &) = delete;
    ScrollController &operator=(const ScrollController &) = delete;
    ~ScrollController() override;
    void attach(ScrollPosition *position);
    void detach(ScrollPosition *position);
    bool hasClients() const { return !m_positions.empty(); }
    const std::vector<ScrollPosition *> &positions() const { return m_positions; }
    // The single position; null when there is none.
    ScrollPosition *position() const { return m_positions.size() == 1 ? m_positions.front() : nullptr; }
    double offset() const { return position() ? position()->pixels() : 0; }

private:
    struct Link {
        int listenerId = 0;
        QMetaObject::Connection destroyed;
    };
    std::vector<ScrollPosition *> m_positions;
    // A position destroyed while attached is forgotten (its listeners went with it).
    std::map<ScrollPosition *, Link> m_links;
};

} // namespace folivane
