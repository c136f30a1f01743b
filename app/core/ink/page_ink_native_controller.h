#pragma once
// The link between the page ink layer and a native pen-drawing view laid over the page, on
// hosts that offer one. One controller per editor pane, shared by the layer and the surface
// that hosts the native view. This desktop host has no native pen view: no channel is ever
// set, every call through the controller is skipped and its geometry keeps its first values,
// so the layer captures and paints all page ink itself.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

// The message channel of one native view: calls to the view and a handler of its calls.
class PageInkNativeChannel {
public:
    using CallHandler = std::function<void(const QString &method, const QVariant &arguments)>;
    virtual ~PageInkNativeChannel() = default;
    virtual void invoke(const QString &method, const QVariant &arguments) = 0;
    virtual void setCallHandler(CallHandler handler) = 0;
};

// An integer that tells its listeners when it changes.
class PageInkRevisionNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int value() const { return m_value; }
    void bump() {
        ++m_value;
        emit changed(m_value);
    }
signals:
    void changed(int value);

private:
    int m_value = 0;
};

class PageInkNativeController {
public:
    using CallHandler = PageInkNativeChannel::CallHandler;

    PageInkNativeController();
    ~PageInkNativeController();
    PageInkNativeController(const PageInkNativeController &) = delete;
    PageInkNativeController &operator=(const PageInkNativeController &) = delete;

    // Drops the channel (removing its call handler first) and the surface's callbacks. The
    // layer's `onCall` and `onAttached` stay: the layer clears them itself.
    void detach();
    // A call to the native view; skipped while there is no channel.
    void invoke(const QString &method, const QVariant &arguments = {});
    bool hasChannel() const { return channel != nullptr; }

    std::shared_ptr<PageInkNativeChannel> channel;
    QPointer<QObject> referenceBox;
    QPointF originOffset;
    double scrollOffset = 0;
    double contentHeight = 0;
    double windowOriginY = 0;
    double windowHeight = 0;
    CallHandler onCall;
    // The owner of `onCall`, so that only that layer clears it.
    const void *onCallOwner = nullptr;
    std::function<void()> onAttached;
    std::function<void()> requestPush;
    std::function<double()> computeWindowOriginY;
    std::function<QObject *(double width, double height)> overlayBuilder;
    PageInkRevisionNotifier revision;
};

// What the surface over a native pen view remembers of the viewport and size it last sent.
// 2^30 stands for "nothing sent yet": no real value takes it, so the first ones always go.
struct PageInkNativeSurfaceState {
    static constexpr int kNothingSent = 1 << 30;
    int lastScaleKey = kNothingSent;
    int lastTx = kNothingSent;
    int lastTy = kNothingSent;
    int lastWidth = kNothingSent;
    int lastHeight = kNothingSent;
    bool pushScheduled = false;
    // Stops the listener of the page's horizontal scrolling; set by the surface.
    std::function<void()> stopScrollListener;

    // Whether a viewport differs from the one last sent (and records it when it does).
    bool takeViewport(double scale, double tx, double ty);
    // A new logical size forgets the sent viewport, so that it is sent again after the size.
    bool takeSize(double width, double height);
    void dispose(PageInkNativeController &controller);
};

} // namespace zd
