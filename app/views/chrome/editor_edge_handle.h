#pragma once
// The narrow tab on the editor's right edge: a zone that opens and closes the toolbox drawer
// and a zone that opens the assistant. At rest a translucent strip with a dot per zone; under
// the pointer it widens and the hovered zone shows its icon.
#include <QEasingCurve>
#include <QImage>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace zd {

// The toolbox drawer as the handle reaches it.
class ToolboxDrawerControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isOpen() const = 0;
    virtual void toggle() = 0;
signals:
    void changed();
};

struct EditorEdgeHandleConfig {
    // None: no toolbox zone.
    ToolboxDrawerControl *toolbox = nullptr;
    QString paperColorHex;
    bool showToolboxZone = true;
    bool showAiZone = false;
    bool aiOn = false;
    // Called with the AI zone's rectangle in window coordinates.
    std::function<void(const QRect &zoneInWindow)> onAiTap;
};

class EditorEdgeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kToolboxZoneHeight = 48;
    static constexpr int kAiZoneHeight = 36;

    explicit EditorEdgeHandle(EditorEdgeHandleConfig config, QWidget *parent = nullptr);

    void setConfig(EditorEdgeHandleConfig config);
    const EditorEdgeHandleConfig &config() const { return m_config; }
    bool toolboxZoneShown() const { return m_config.showToolboxZone && m_config.toolbox; }
    bool aiZoneShown() const { return m_config.showAiZone; }
    bool darkLook() const;
    bool handleHovered() const { return m_handleHovered; }
    bool toolboxZoneHovered() const { return m_toolboxHovered; }
    bool aiZoneHovered() const { return m_aiHovered; }
    // In the handle's coordinates; empty when the zone is not shown.
    QRect toolboxZoneRect() const;
    QRect aiZoneRect() const;
    QColor bodyColor() const;
    // The width the handle draws its body at (12 at rest, 14 hovered or with the toolbox open).
    int bodyWidth() const;
    // What the zone shows: "dot", "chevron-left", "chevron-right" or "sparkle".
    QString toolboxZoneContent() const;
    QString aiZoneContent() const;
    QString zoneTooltipAt(const QPoint &p) const;
    // What is drawn while the changes run: the body's colour and width follow in 150 ms, a
    // zone's highlight in 120 ms, and a zone's new content cross-fades in 150 ms.
    QColor shownBodyColor() const;
    double shownBodyWidth() const;
    double shownHighlight(bool toolboxZone) const;
    bool animating() const { return m_frames.isActive(); }
    static constexpr int kBodyMs = 150;
    static constexpr int kHighlightMs = 120;
    static constexpr int kContentFadeMs = 150;
    // The handle's whole height and its place against the right edge of `area`.
    int bodyHeight() const;
    void placeIn(const QRect &area);
    // The height drawn while a change of zones runs: it follows `bodyHeight` in 150 ms, the
    // zones held at the top; the handle stays centred in the area it was placed in.
    double shownBodyHeight() const;
    static constexpr int kHeightMs = 150;
    // What lies behind the handle, blurred (sigma 6), drawn inside the body's shape; null
    // until the handle is shown. Taken again whenever the handle shows, moves or resizes.
    const QImage &backdrop() const { return m_backdrop; }
    static constexpr double kBackdropSigma = 6;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    bool event(QEvent *) override;
    void showEvent(QShowEvent *) override;
    void moveEvent(QMoveEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    // A value easing from what was drawn towards its target.
    struct Tween {
        double from = 0;
        double to = 0;
        qint64 start = -1;
        int ms = 0;
        QEasingCurve::Type curve = QEasingCurve::Linear;
        double at(qint64 now) const;
        bool running(qint64 now) const { return start >= 0 && now - start < ms; }
        void retarget(double target, qint64 now);
    };
    // A zone's content and the one it replaces while it cross-fades.
    struct ZoneContent {
        QString shown;
        QString previous;
        Tween fade;
    };
    void listen();
    void setHover(bool toolbox, bool ai);
    // Starts the changes towards the present state.
    void follow();
    bool anyRunning(qint64 t) const;
    qint64 now() const { return m_clock.elapsed(); }
    // The widget takes the height drawn now and keeps its place in the area.
    void applyShownHeight();
    void queueBackdrop();
    void refreshBackdrop();

    EditorEdgeHandleConfig m_config;
    QPointer<ToolboxDrawerControl> m_listening;
    QMetaObject::Connection m_toolboxChanged;
    bool m_handleHovered = false;
    bool m_toolboxHovered = false;
    bool m_aiHovered = false;
    QElapsedTimer m_clock;
    QTimer m_frames;
    Tween m_bodyAlpha;
    Tween m_width;
    Tween m_height;
    // The area of the last placing (none before it).
    QRect m_area;
    QImage m_backdrop;
    bool m_backdropQueued = false;
    Tween m_toolboxHighlight;
    Tween m_aiHighlight;
    ZoneContent m_toolboxContent;
    ZoneContent m_aiContent;
};

} // namespace zd
