#pragma once

#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QSizeF>
#include <QTransform>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

namespace folivane {

// Listeners identified by the id that addListener returns. Notification walks a snapshot,
// so listeners may add or remove listeners while being called.
class ChangeNotifier {
public:
    using Listener = std::function<void()>;
    virtual ~ChangeNotifier() = default;

    int addListener(Listener listener) {
        const int id = m_nextId++;
        m_listeners.emplace(id, std::move(listener));
        return id;
    }
    void removeListener(int id) { m_listeners.erase(id); }
    bool hasListeners() const { return !m_listeners.empty(); }
    void disposeListeners() { m_listeners.clear(); }

protected:
    void notify() {
        const auto snapshot = m_listeners;
        for (const auto &[id, listener] : snapshot)
            if (m_listeners.count(id)) listener();
    }

private:
    std::map<int, Listener> m_listeners;
    int m_nextId = 1;
};

// A notifier without a value that anyone holding it may fire.
class SignalNotifier : public ChangeNotifier {
public:
    void notifyListeners() { notify(); }
};

// An anchor that overlays follow: holds the rectangle of the leader placed on it, in
// document coordinates (absent while no leader is placed).
class LayerLink : public ChangeNotifier {
public:
    const std::optional<QRectF> &leaderRect() const { return m_rect; }
    void setLeaderRect(std::optional<QRectF> rect) {
        if (rect == m_rect) return;
        m_rect = rect;
        notify();
    }

private:
    std::optional<QRectF> m_rect;
};

// The four anchors overlay controls attach to.
class SelectionLayerLinks {
public:
    SelectionLayerLinks()
        : caretLink(std::make_shared<LayerLink>()), upstreamLink(std::make_shared<LayerLink>()),
          downstreamLink(std::make_shared<LayerLink>()), expandedSelectionBoundsLink(std::make_shared<LayerLink>()) {}

    const std::shared_ptr<LayerLink> caretLink;
    const std::shared_ptr<LayerLink> upstreamLink;
    const std::shared_ptr<LayerLink> downstreamLink;
    const std::shared_ptr<LayerLink> expandedSelectionBoundsLink;
};

// Deferring work to the end of the current frame. A "frame" here is one pass of the event
// loop: the callbacks run once control returns to it, after the current layout and paint.
class Frames {
public:
    // Runs `callback` after the current frame if `state` still exists then.
    static void onNextFrame(QObject *state, std::function<void()> callback);
    // Asks for one more build of the view (its "update" slot) after the current frame.
    static void scheduleBuildAfterBuild(QObject *state);
};

class Scheduler {
public:
    // While set, the view tree is being built, laid out or painted.
    static bool inPersistentCallbacksPhase();
    // Runs now, or after the frame when called while the view is building, laying out or painting.
    static void runAsSoonAsPossible(std::function<void()> action, const QString &debugLabel = QStringLiteral("anonymous action"));

    // Marks the build/layout/paint phase for its lifetime.
    class PhaseScope {
    public:
        PhaseScope();
        ~PhaseScope();
        PhaseScope(const PhaseScope &) = delete;
        PhaseScope &operator=(const PhaseScope &) = delete;
    };
};

// A glass that shows an enlarged copy of what lies under it, as the mobile magnifiers use.
struct MagnifyingGlass {
    QPointF offsetFromFocalPoint;
    QPainterPath shape;
    QSizeF size;
    double magnificationScale = 1;

    // Maps the backdrop into the glass's own coordinates: shifted by the offset from the
    // focal point, then enlarged about the glass's centre.
    QTransform createMagnificationFilter() const;
};

// A box shadow painted only outside its box.
struct OuterBoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;

    // Standard deviation of the outer blur: blur radius × 0.57735 + 0.5, or 0 without blur.
    double sigma() const { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }
};

} // namespace folivane
