#pragma once

#include "folivane/view/scroll_position.h"

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <optional>

namespace folivane {

// A fading overlay scrollbar along the right edge of its parent. Thumb drags ask the
// custom physics (not the position's own) whether the user may move the content.
class RawScrollbarWithCustomPhysics : public QWidget {
    Q_OBJECT
public:
    struct Config {
        std::shared_ptr<ScrollPhysics> physics = std::make_shared<ScrollPhysics>();
        std::optional<bool> thumbVisibility;
        std::optional<double> radius;
        std::optional<double> thickness;
        int fadeDurationMs = 300;
        int timeToFadeMs = 600;
        int pressDurationMs = 0;
    };

    RawScrollbarWithCustomPhysics(ScrollController *controller, Config config, QWidget *parent = nullptr);
    ~RawScrollbarWithCustomPhysics() override;

    // Geometry of the painted bar, in this widget's coordinates.
    QRectF trackRect() const;
    QRectF thumbRect() const;
    double thumbScrollOffset() const;
    double trackToScroll(double trackDistance) const;

    double opacity() const { return m_opacity; }
    bool isFadingIn() const { return m_fadeForward; }
    bool isFadeOutTimerActive() const { return m_fadeOutTimer.isActive(); }
    bool isThumbDragging() const { return m_thumbDragging; }
    bool isHoverActive() const { return m_hoverActive; }
    double paintedThickness() const { return m_thickness; }
    double paintedRadius() const { return m_radius; }
    double crossAxisMargin() const { return m_crossAxisMargin; }
    QColor thumbColor() const { return m_thumbColor; }
    const Config &config() const { return m_config; }

    // Re-reads metrics of the controller's position and places the bar along the parent's right edge.
    void syncGeometry();

protected:
    // Pushes colours, sizes and margins into the painter; the styled variants supply them.
    virtual void updateScrollbarPainter();
    virtual bool gesturesEnabled() const { return true; }
    virtual bool resolvedThumbVisibility() const { return m_config.thumbVisibility.value_or(false); }
    virtual void handleThumbPress();
    virtual void handleThumbPressStart(QPointF local);
    virtual void handleThumbPressUpdate(QPointF local);
    virtual void handleThumbPressEnd(QPointF local, double velocity);
    virtual void handleTrackTapDown(QPointF local);
    virtual void handleHover(QPointF local);
    virtual void handleHoverExit();

    void maybeStartFadeoutTimer();
    void fadeIn();
    void fadeOut();
    std::optional<AxisDirection> getScrollbarDirection() const;

    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

    // Painter settings.
    double m_thickness = 6;
    double m_radius = 0;
    double m_crossAxisMargin = 0;
    double m_mainAxisMargin = 0;
    double m_minThumbLength = 18;
    QColor m_thumbColor = QColor(0, 0, 0, 0x59);
    QColor m_trackColor = Qt::transparent;

    ScrollController *m_controller;
    Config m_config;
    bool m_hoverActive = false;
    bool m_pointerOverThumb = false;
    bool m_thumbDragging = false;

private:
    // What the bar showed when last synced: it paints again only when that changes.
    struct Shown {
        QRect geometry;
        QRectF thumb;
        double thickness = 0;
        double radius = 0;
        QRgb thumbColor = 0;
        QRgb trackColor = 0;
        bool operator==(const Shown &) const = default;
    };
    std::optional<Shown> m_shown;
    void onScrollNotification(ScrollNotificationKind kind, const ScrollPosition &position);
    void attachToPosition();
    void updateScrollPosition(QPointF p);

    QPointer<ScrollPosition> m_position;
    int m_notificationId = 0;
    QTimer m_fadeOutTimer;
    QTimer m_pressTimer;
    QVariantAnimation m_fade;
    double m_opacity = 0;
    bool m_fadeForward = false;
    std::optional<QPointF> m_dragStart;
    std::optional<QPointF> m_lastDragUpdate;
    std::optional<double> m_thumbOffsetAtDragStart;
    std::optional<QPointF> m_pendingPress;
};

// The desktop look: 8 px thick, radius 8, 2 px from the edge, thumb colour by hover and drag.
class MaterialScrollbar : public RawScrollbarWithCustomPhysics {
    Q_OBJECT
public:
    MaterialScrollbar(ScrollController *controller, std::shared_ptr<ScrollPhysics> physics, QWidget *parent = nullptr,
                      bool darkTheme = false);
    double hoverValue() const { return m_hoverValue; }

protected:
    void updateScrollbarPainter() override;
    void handleHover(QPointF local) override;
    void handleHoverExit() override;
    void handleThumbPressStart(QPointF local) override;
    void handleThumbPressEnd(QPointF local, double velocity) override;

private:
    QVariantAnimation m_hoverAnimation;
    double m_hoverValue = 0;
    bool m_dragActive = false;
    bool m_dark;
};

// The iOS look: thin bar that thickens while the thumb is pressed.
class CupertinoScrollbarWithCustomPhysics : public RawScrollbarWithCustomPhysics {
    Q_OBJECT
public:
    CupertinoScrollbarWithCustomPhysics(ScrollController *controller, std::shared_ptr<ScrollPhysics> physics,
                                        QWidget *parent = nullptr, bool darkTheme = false);
    double thicknessValue() const { return m_thicknessValue; }

protected:
    void updateScrollbarPainter() override;
    void handleThumbPress() override;
    void handleThumbPressEnd(QPointF local, double velocity) override;

private:
    QVariantAnimation m_thicknessAnimation;
    double m_thicknessValue = 0;
    bool m_dark;
};

enum class TargetPlatform { android, iOS, macOS, linuxDesktop, windows };

// Chooses the styled variant by platform: iOS gets the Cupertino bar, every other the Material bar.
RawScrollbarWithCustomPhysics *createScrollbarWithCustomPhysics(ScrollController *controller,
                                                               std::shared_ptr<ScrollPhysics> physics,
                                                               TargetPlatform platform, QWidget *parent);

} // namespace folivane
