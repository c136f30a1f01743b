#pragma once
// The frosted-glass surface on which menus, dialogs, sheets and toasts are drawn: what lies
// behind it blurred and saturated, a tinted fill with a light top and a shaded bottom, a
// thin light rim along the top, an optional border and a soft shadow. While the backdrop is
// unavailable (a native surface is on screen) the fill is opaque and nothing is blurred.
#include "core/overlay/frost_style.h"

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace zd {

class NativeSurfaceHost;

struct FrostedPanelOptions {
    std::optional<QColor> borderColor;
    double borderRadius = 16;
    std::optional<QMarginsF> padding;
    std::optional<double> shadowAlpha;
    std::optional<double> shadowBlur;
    std::optional<QPointF> shadowOffset;
};

// The colours a panel paints with, from its surface and the backdrop's availability.
struct FrostedPanelColors {
    bool isDark = false;
    QColor ink;    // shade and shadow colour
    QColor base;   // surface at the fill opacity (opaque without backdrop)
    QColor top;    // base with the white sheen
    QColor bottom; // base with the shade
    double rim = 0;
};
FrostedPanelColors frostedPanelColors(const QColor &surface, const QColor &onSurface, const FrostStyle &style,
                                      bool backdropAvailable);

// Strokes the rim: a 1.2-wide rounded outline, bright at the top and fading down.
void paintGlassEdge(QPainter &painter, const QRectF &rect, double radius, double strength);

class FrostedPanel : public QWidget {
    Q_OBJECT
public:
    static FrostedPanel *level(const FrostStyle &style, QWidget *child, const QColor &onSurface,
                               const QColor &surface, const FrostedPanelOptions &options = {},
                               QWidget *parent = nullptr);
    ~FrostedPanel() override;

    QWidget *child() const { return m_child; }
    const FrostStyle &style() const { return m_style; }
    double shadowAlpha() const { return m_shadowAlpha; }
    double shadowBlur() const { return m_shadowBlur; }
    QPointF shadowOffset() const { return m_shadowOffset; }
    double borderRadius() const { return m_options.borderRadius; }
    std::optional<QColor> borderColor() const { return m_options.borderColor; }
    bool backdropAvailable() const { return m_available; }
    FrostedPanelColors colors() const;
    // The blurred picture of what lies behind (empty while unavailable or not yet taken).
    const QImage &backdrop() const { return m_backdrop; }
    // Takes the backdrop again (it is taken when the panel shows, moves or resizes).
    void refreshBackdrop();

signals:
    void backdropRefreshed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Watches the content as it grows, so that nothing in it claims a ground it does not paint.
    void watchContent(QWidget *widget);
    FrostedPanel(const FrostStyle &style, QWidget *child, const QColor &onSurface, const QColor &surface,
                 const FrostedPanelOptions &options, QWidget *parent);
    void attachToHost();
    void scheduleBackdrop();
    void syncShadow();

    FrostStyle m_style;
    QWidget *m_child;
    QColor m_onSurface;
    QColor m_surface;
    FrostedPanelOptions m_options;
    double m_shadowAlpha;
    double m_shadowBlur;
    QPointF m_shadowOffset;
    bool m_available = true;
    QPointer<NativeSurfaceHost> m_host;
    QImage m_backdrop;
    bool m_backdropPending = false;
    class Shadow;
    QPointer<Shadow> m_shadow;
};

} // namespace zd
