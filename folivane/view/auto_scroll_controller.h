#pragma once

#include "folivane/layout/notifiers.h"
#include "folivane/view/scroll_position.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace folivane {

// Calls its callback once per frame while started.
class Ticker {
public:
    virtual ~Ticker() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class TickerProvider {
public:
    virtual ~TickerProvider() = default;
    virtual std::unique_ptr<Ticker> createTicker(std::function<void()> onTick) = 0;
};

// Frames at about 60 per second from a timer.
class TimerTickerProvider : public TickerProvider {
public:
    std::unique_ptr<Ticker> createTicker(std::function<void()> onTick) override;
};

// Scrolls the document while a drag selection runs and the pointer nears or leaves the
// viewport's top or bottom edge, and scrolls rectangles into view.
class AutoScrollController : public QObject, public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr double gutter = 12;

    ~AutoScrollController() override;

    // `scaleGetter` gives how many viewport pixels one unit of the scroll position takes (the
    // view's content scale); none means one.
    void attachScrollable(TickerProvider *tickerProvider, std::function<QWidget *()> viewportGetter,
                          std::function<ScrollPosition *()> scrollPositionGetter, std::function<double()> scaleGetter = {});
    void detachScrollable();
    bool isAttached() const { return bool(m_positionGetter); }

    void enableAutoScrolling();
    void disableAutoScrolling();
    bool isAutoScrollingEnabled() const { return m_enabled; }
    void setGlobalAutoScrollRegion(const QRectF &globalRegion);
    void ensureGlobalRectIsVisible(const QRectF &globalRect);
    double autoScrollDelta() const { return m_autoScrollDelta; }
    bool isTicking() const { return m_ticker && m_ticker->isActive(); }

    void dispose();

private:
    void onTick();
    void scrollBy(double distance, bool up);
    double scale() const;

    std::unique_ptr<Ticker> m_ticker;
    std::function<QWidget *()> m_viewportGetter;
    std::function<ScrollPosition *()> m_positionGetter;
    std::function<double()> m_scaleGetter;
    QPointer<ScrollPosition> m_listenedPosition;
    int m_positionListener = 0;
    bool m_enabled = false;
    std::optional<double> m_offsetWhenAutoScrollBegan;
    std::optional<QRectF> m_region;
    double m_autoScrollDelta = 0;
};

} // namespace folivane
