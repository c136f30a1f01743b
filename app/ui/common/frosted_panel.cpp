/*
 * Paints a rounded, tinted sheet over a filtered snapshot of the window beneath it, with a sibling
 * widget for the shadow. Widget events drive it: showing, moving, resizing, restacking or
 * reparenting first puts the shadow back in step, then queues a snapshot for a later turn of the
 * event loop. The snapshot is cached and painting only composes it with the colours, so a repaint
 * never captures the window. The host's availability flag governs both halves: when it goes false
 * the picture is dropped and the fill turns opaque.
 */
#include "ui/common/frosted_panel.h"

#include "theme/colors.h"
#include "ui/common/backdrop_blur.h"
#include "ui/common/native_surface_host.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace zd {

// Top and bottom are blended over the base after its alpha is set, so they follow the backdrop's
// availability too. A dark surface keeps 0.6 of the sheen: a sheen of 1 gives a rim of 0.6 and a
// top tinted with white at 0.084, against 0.14 on a light surface. With no sheen or no shade, that
// end equals the base.
FrostedPanelColors frostedPanelColors(const QColor &surface, const QColor &onSurface, const FrostStyle &style,
                                      bool backdropAvailable) {
    FrostedPanelColors c;
    c.isDark = !isLightColor(surface);
    c.ink = c.isDark ? QColor(Qt::black) : onSurface;
    c.base = surface;
    c.base.setAlphaF(static_cast<float>(backdropAvailable ? style.fillAlpha : 1.0));
    c.rim = c.isDark ? style.sheen * 0.6 : style.sheen;
    c.top = c.rim > 0 ? alphaBlend(colorWithOpacity(Qt::white, 0.14 * c.rim), c.base) : c.base;
    c.bottom = style.shade > 0 ? alphaBlend(colorWithOpacity(c.ink, style.shade * 0.1), c.base) : c.base;
    return c;
}

void paintGlassEdge(QPainter &painter, const QRectF &rect, double radius, double strength) {
    // Written as a negation so that NaN is turned away along with zero and negative strengths.
    if (!(strength > 0))
        return;
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    gradient.setColorAt(0.0, colorWithOpacity(Qt::white, 0.55 * strength));
    gradient.setColorAt(0.4, colorWithOpacity(Qt::white, 0.14 * strength));
    gradient.setColorAt(1.0, colorWithOpacity(Qt::white, 0.02 * strength));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(gradient), 1.2));
    painter.setBrush(Qt::NoBrush);
    // Half the 1.2 pen width: the stroke is centred on its path, so this inset keeps its outer
    // edge on the given rectangle. The radius shrinks by the same amount to keep the corners
    // concentric.
    const QRectF shrunk = rect.adjusted(0.6, 0.6, -0.6, -0.6);
    painter.drawRoundedRect(shrunk, std::max(0.0, radius - 0.6), std::max(0.0, radius - 0.6));
    painter.restore();
}

// The drop shadow, drawn by a sibling stacked just below the panel so that it takes no
// clicks and is not clipped by the panel's rectangle.
class FrostedPanel::Shadow : public QWidget {
public:
    explicit Shadow(FrostedPanel *panel) : QWidget(panel->parentWidget()), m_panel(panel) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setProperty("zdNoBackdrop", true);
        setObjectName(QStringLiteral("frostedPanelShadow"));
    }
    // Room needed on each side for the blur to fade out, taken as three sigma plus the larger
    // offset. A blur of 20 with offset (0, 8) gives sigma 12.047, so 36.14 + 8 rounds up to 45.
    // Both the geometry and the painting use this value and must agree on it.
    int margin() const {
        const double sigma = m_panel->m_shadowBlur * 0.57735 + 0.5;
        return static_cast<int>(std::ceil(3 * sigma + std::max(std::abs(m_panel->m_shadowOffset.x()),
                                                               std::abs(m_panel->m_shadowOffset.y()))));
    }
    // The panel's geometry can be used directly, and stacking beneath it works, only because both
    // widgets have the same parent; after a reparenting the shadow hides until it is replaced.
    void follow() {
        if (!m_panel->isVisible() || m_panel->parentWidget() != parentWidget() || !(m_panel->m_shadowAlpha > 0)) {
            hide();
            return;
        }
        const int m = margin();
        setGeometry(m_panel->geometry().adjusted(-m, -m, m, m));
        stackUnder(m_panel);
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const QSize panelSize = m_panel->size();
        const QColor ink = m_panel->colors().ink;
        const QColor color = colorWithOpacity(ink, m_panel->m_shadowAlpha);
        // Blurring is costly, so the picture is kept until the panel's size or the shadow colour
        // changes. The radius, blur and offset are fixed at construction and need no check.
        if (m_cache.isNull() || m_cacheSize != panelSize || m_cacheColor != color) {
            const int m = margin();
            const qreal dpr = devicePixelRatioF();
            QImage shape(size() * dpr, QImage::Format_ARGB32_Premultiplied);
            shape.setDevicePixelRatio(dpr);
            shape.fill(Qt::transparent);
            QPainter p(&shape);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            const double r = m_panel->borderRadius();
            p.drawRoundedRect(QRectF(QPointF(m, m) + m_panel->m_shadowOffset, QSizeF(panelSize)), r, r);
            p.end();
            // The image holds device pixels, so sigma grows with the pixel ratio to look the same
            // on every screen.
            m_cache = gaussianBlur(shape, (m_panel->m_shadowBlur * 0.57735 + 0.5) * dpr);
            m_cacheSize = panelSize;
            m_cacheColor = color;
        }
        QPainter p(this);
        p.drawImage(QPoint(0, 0), m_cache);
    }

private:
    FrostedPanel *m_panel;
    QImage m_cache;
    QSize m_cacheSize;
    QColor m_cacheColor;
};

namespace {

// A scroll area turns on the background fill of the content it is given; on a frosted panel
// that content sits on the frost. Left on, Qt takes the content for opaque and paints nothing
// beneath it: the window's content shows sharp through the panel and scrolled rows smear.
void dropScrolledContentFill(QWidget *widget) {
    QWidget *viewport = widget->parentWidget();
    auto *area = viewport ? qobject_cast<QAbstractScrollArea *>(viewport->parentWidget()) : nullptr;
    // The grandparent alone proves little, as a scroll area has other nested children; only a
    // widget directly inside its viewport counts as scrolled content.
    if (area && area->viewport() == viewport && widget->autoFillBackground())
        widget->setAutoFillBackground(false);
}

} // namespace

FrostedPanel *FrostedPanel::level(const FrostStyle &style, QWidget *child, const QColor &onSurface,
                                  const QColor &surface, const FrostedPanelOptions &options, QWidget *parent) {
    return new FrostedPanel(style, child, onSurface, surface, options, parent);
}

FrostedPanel::FrostedPanel(const FrostStyle &style, QWidget *child, const QColor &onSurface, const QColor &surface,
                           const FrostedPanelOptions &options, QWidget *parent)
    : QWidget(parent), m_style(style), m_child(child), m_onSurface(onSurface), m_surface(surface),
      m_options(options), m_shadowAlpha(options.shadowAlpha.value_or(style.shadowAlpha)),
      m_shadowBlur(options.shadowBlur.value_or(style.shadowBlur)),
      m_shadowOffset(options.shadowOffset.value_or(style.shadowOffset)) {
    setObjectName(QStringLiteral("frostedPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    const QMarginsF pad = options.padding.value_or(QMarginsF());
    layout->setContentsMargins(qRound(pad.left()), qRound(pad.top()), qRound(pad.right()), qRound(pad.bottom()));
    // A panel without content is allowed and paints just the frost.
    if (child) {
        layout->addWidget(child);
        watchContent(child);
    }
    attachToHost();
}

// Descends through the whole existing subtree; later additions arrive through the event filter.
// Reaching a widget twice is harmless, since Qt moves an already installed filter instead of
// adding a second. Separate windows are skipped because they do not sit on the frost.
void FrostedPanel::watchContent(QWidget *widget) {
    widget->installEventFilter(this);
    dropScrolledContentFill(widget);
    for (QObject *o : widget->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow())
            watchContent(w);
}

bool FrostedPanel::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ChildAdded) {
        auto *w = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child());
        if (w && !w->isWindow())
            watchContent(w);
    } else if (event->type() == QEvent::Show) {
        // A scroll area has set its new content's fill by the time it shows it.
        if (auto *w = qobject_cast<QWidget *>(watched))
            dropScrolledContentFill(w);
    }
    return QWidget::eventFilter(watched, event);
}

FrostedPanel::~FrostedPanel() {
    // The shadow belongs to the panel's parent, so it would outlive the panel. The guarded pointer
    // is null if the parent has already destroyed it.
    if (m_shadow)
        m_shadow->deleteLater();
}

FrostedPanelColors FrostedPanel::colors() const {
    return frostedPanelColors(m_surface, m_onSurface, m_style, m_available);
}

void FrostedPanel::attachToHost() {
    NativeSurfaceHost *host = BackdropAvailabilityScope::hostOf(parentWidget());
    // Reconnecting only on a change keeps repeated show events from stacking up duplicate
    // connections. Availability is read again at the end in either case.
    if (host != m_host) {
        if (m_host)
            disconnect(m_host, nullptr, this, nullptr);
        m_host = host;
        if (host) {
            connect(host, &NativeSurfaceHost::backdropAvailabilityChanged, this, [this](bool available) {
                m_available = available;
                if (!available)
                    m_backdrop = QImage();
                else
                    scheduleBackdrop();
                update();
                if (m_shadow)
                    m_shadow->update();
            });
        }
    }
    m_available = BackdropAvailabilityScope::of(parentWidget());
}

void FrostedPanel::syncShadow() {
    if (!parentWidget())
        return;
    // A shadow left under the former parent cannot be stacked below the panel, so a new one is
    // made. A panel without a parent gets none.
    if (!m_shadow || m_shadow->parentWidget() != parentWidget()) {
        if (m_shadow)
            m_shadow->deleteLater();
        m_shadow = new Shadow(this);
    }
    m_shadow->follow();
}

bool FrostedPanel::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        attachToHost();
        syncShadow();
        scheduleBackdrop();
        break;
    case QEvent::Show:
        attachToHost(); // an ancestor may have moved under another host meanwhile
        syncShadow();
        scheduleBackdrop();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange:
        syncShadow();
        scheduleBackdrop();
        break;
    case QEvent::Hide:
        if (m_shadow)
            m_shadow->hide();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Merges a burst of events into one capture: a move and a resize in the same turn set the flag
// once and run one refresh, after both have taken effect. The panel is the timer's context, so
// destroying it cancels the call.
void FrostedPanel::scheduleBackdrop() {
    if (m_backdropPending || !m_available)
        return;
    m_backdropPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh so that a change arriving during it can queue another.
        m_backdropPending = false;
        refreshBackdrop();
    });
}

void FrostedPanel::refreshBackdrop() {
    // Checked again because the panel may have been hidden or lost its backdrop since the refresh
    // was queued.
    if (!m_available || !isVisible() || size().isEmpty()) {
        m_backdrop = QImage();
        return;
    }
    // Take a margin around the panel so that its edges blur with what lies beside them.
    const int pad = static_cast<int>(std::ceil(2 * m_style.blurSigma));
    const QWidget *top = window();
    const QRect inWindow(mapTo(top, QPoint(0, 0)), size());
    const QRect area = inWindow.adjusted(-pad, -pad, pad, pad) & top->rect();
    const QImage beneath = renderBeneath(this, area);
    const qreal dpr = beneath.devicePixelRatio();
    const QImage filtered = glassBackdropFilter(beneath, colors().isDark, m_style.blurSigma, dpr);
    // The captured area is cut to the window, so the panel's place in it is computed and not
    // assumed to be the margin. With a panel at (10, 50) and a margin of 40, the area starts at
    // (0, 10); the offset is (10, 40), or (20, 80) in pixels at ratio 2.
    const QPoint at = (inWindow.topLeft() - area.topLeft()) * dpr;
    m_backdrop = filtered.copy(QRect(at, size() * dpr));
    m_backdrop.setDevicePixelRatio(dpr);
    update();
    emit backdropRefreshed();
}

void FrostedPanel::paintEvent(QPaintEvent *) {
    const FrostedPanelColors c = colors();
    const QRectF r = QRectF(rect());
    const double radius = m_options.borderRadius;
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(clip);
    // Until the first snapshot arrives, the translucent fill is painted alone.
    if (m_available && !m_backdrop.isNull())
        p.drawImage(QPointF(0, 0), m_backdrop);
    QLinearGradient fill(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
    fill.setColorAt(0.0, c.top);
    fill.setColorAt(0.55, c.base);
    fill.setColorAt(1.0, c.bottom);
    p.fillRect(r, fill);
    // The rim and border are already inset to stay within the panel, so they are stroked without
    // the clip, the border last and over the rim.
    p.setClipping(false);
    paintGlassEdge(p, r, radius, c.rim);
    if (m_options.borderColor) {
        p.setPen(QPen(*m_options.borderColor, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}

} // namespace zd
